#pragma once
// Opening a file or folder with the user's preferred program (the desktop's
// "open" action), the stand-in for the system shell's open verb.
#include <string>

namespace plat {

/* Starts `xdg-open target` from an argument vector (no shell; xdg-open is looked
   up in the absolute folders of PATH) in a session of its own with standard input
   on /dev/null, and returns without waiting for it (a background thread reaps
   it). True when it started; false when the target is empty or begins with '-'
   (it would read as an option), or xdg-open cannot be found or started. */
bool ShellOpen(const std::string& target);

}  // namespace plat

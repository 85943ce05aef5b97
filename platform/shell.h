#pragma once
// Opening a file or folder with the user's preferred program (the desktop's
// "open" action), the stand-in for the system shell's open verb.
#include <string>
#include <vector>

namespace plat {

/* Starts `xdg-open target` from an argument vector (no shell; xdg-open is looked
   up in the absolute folders of PATH) in a session of its own with standard input
   on /dev/null, and returns without waiting for it (a background thread reaps
   it). True when it started; false when the target is empty or begins with '-'
   (it would read as an option), or xdg-open cannot be found or started. */
bool ShellOpen(const std::string& target);

// The fallback when the shell cannot open a link: the desktop's default program
// for HTML ("xdg-mime query default text/html" names its desktop entry; the
// entry's Exec line is the command, run from an argument vector, never a shell).

/* The argument vector of a desktop entry's Exec value (the key file's value
   escapes already undone) for one target. Blanks separate arguments; double
   quotes group, and inside them a backslash takes the next character literally.
   Each field code %u %U %f %F stands for `target` (an argument that is only the
   code becomes the target itself); "%%" is a '%'; the other codes (%i %c %k and
   the deprecated ones) are dropped, and an argument made only of them goes. When
   the line has no target code, the target is appended as the last argument.
   Empty when the line has no program or its quotes are unbalanced. */
std::vector<std::string> ExecLineArgv(const std::string& exec, const std::string& target);

/* The value of the first "Exec" key of the "[Desktop Entry]" group of the desktop
   file at `path`, its escapes (\s \n \t \r \\) undone; empty when there is none or
   the file cannot be read. */
std::string DesktopEntryExec(const std::string& path);

/* The file of the desktop entry `desktop_id` (such as "firefox-esr.desktop") in the
   "applications/" folders of $XDG_DATA_HOME (default ~/.local/share) and then
   $XDG_DATA_DIRS (default /usr/local/share:/usr/share); relative folders are
   ignored. An id "vendor-app.desktop" is also found as "vendor/app.desktop". Empty
   when none exists or the id is not a plain file name ending in ".desktop". */
std::string FindDesktopEntry(const std::string& desktop_id);

/* Starts the desktop's default HTML program on `target` without waiting for it
   (xdg-mime is looked up like xdg-open). True when the program started; false
   when the target is empty or begins with '-', or no handler, entry, Exec line
   or program could be found or started. */
bool OpenWithHtmlHandler(const std::string& target);

}  // namespace plat

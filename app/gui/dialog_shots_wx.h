#pragma once
// Pictures of the settings sheet and the About dialog for the smoke test: the
// dialog is shown without a modal loop, captured from the screen and closed.
// One picture per process: the screen device context of wx on GTK 3 keeps
// showing its first capture.
#include <string>

class wxWindow;

/* Shows the dialog named by `what` and writes its picture to the PNG file `png`:
   "about" the About dialog, "settings0" to "settings3" the settings sheet over
   `profile_path` with that page selected. Nothing is saved to the profile.
   False for an unknown name or when the picture could not be taken or written. */
bool SaveDialogScreenshot(wxWindow* parent, const std::string& what,
                          const std::string& profile_path, const std::string& png);

/* The hidden command "quillcraft --dialog-shot WHAT PNG" of the smoke test:
   opens the display, takes the picture of SaveDialogScreenshot over the
   Profile.ini beside the executable, and returns the process's exit code (0
   when the picture was written, 1 otherwise). Needs no engine and no lock. */
int DialogShotMain(const std::string& what, const std::string& png);

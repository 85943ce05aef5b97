#pragma once
// The About dialog: product title, version, the Help button and two link labels.
class wxDialog;
class wxWindow;

// The About dialog's two links open files installed beside the program: the
// help page and the project's README.
inline constexpr const char* kHelpFileName = "help.html";
inline constexpr const char* kReadmeFileName = "README.md";

inline constexpr const char* kVersionText = "Version: 10.9.712";

/* Shows the About dialog modally; it closes with its close box or Escape. Its
   links show and open "help.html" and "README.md" beside the executable. */
void ShowAboutDialog(wxWindow* parent);

/* The About dialog, not shown yet; the caller shows and destroys it. */
wxDialog* CreateAboutDialog(wxWindow* parent);

/* Opens "help.html" beside the executable with the shell; the result is not
   looked at (a missing file or handler does nothing). */
void OpenHelpFile();

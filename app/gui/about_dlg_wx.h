#pragma once
// The About dialog: product title, version, the Help button and two link labels.
class wxDialog;
class wxWindow;

// PLACEHOLDERS until the project publishes a home page and a support mailbox:
// the web page is where the project's README will be read, the mail address is
// not a real mailbox. Both links of the About dialog come from here only.
struct AboutLinks {
    const char* web_page;      // shown as it stands, opened with the shell
    const char* support_mail;  // shown as it stands, opened as "mailto:" + it
};
inline constexpr AboutLinks kAboutLinks = {"https://quillcraft.example.org/README.md",
                                           "support@quillcraft.example.org"};

inline constexpr const char* kVersionText = "Version: 10.9.712";

/* Shows the About dialog modally; it closes with its close box or Escape. */
void ShowAboutDialog(wxWindow* parent);

/* The About dialog, not shown yet; the caller shows and destroys it. */
wxDialog* CreateAboutDialog(wxWindow* parent);

/* Opens "help.html" beside the executable with the shell; the result is not
   looked at (a missing file or handler does nothing). */
void OpenHelpFile();

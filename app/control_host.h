#pragma once
// What the conversion logic needs of the main dialog's window. The window
// implements it; tests implement it with a recording fake. The worker thread
// calls it too: an implementation hands those calls to the user-interface thread
// and must not make the worker wait for that thread, which may be waiting for the
// worker to end.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Control ids of the main dialog.
enum ControlId : int {
    kIdAdd = 1000,            // button "Add"
    kIdAddFolder = 1001,      // button "Add Folder"
    kIdRemove = 1002,         // button "Remove"
    kIdSettings = 1003,       // button "Settings"
    kIdFileList = 1004,       // the file list (column 0 path, column 2 status)
    kIdAbout = 1005,          // button "About/Help"
    kIdOutputPath = 1008,     // output path edit
    kIdProgress = 1009,       // progress bar, 0 to 100
    kIdStartStop = 1010,      // button Start/Stop
    kIdBrowse = 1011,         // button "Browse..."
    kIdExplore = 1012,        // button "Explore..."
    kIdCreateNew = 1023,      // radio "Create new file"
    kIdOutputMode = 1040,     // output-mode combo
    kIdCountLabel = 1047,     // label "Files Count: %d"
    kIdSelectedLabel = 1048,  // label "Selected: %d"
    kIdOverwrite = 1051,      // radio "Overwrite"
    kIdExistsLabel = 1053,    // label "If file exists"
    kIdSkip = 1054,           // radio "Skip"
};

// Commands of the file list's context menu.
enum MenuId : int {
    kMenuAddFiles = 32771,     // "Add File(s)..."
    kMenuAddFolder = 32772,    // "Add Folder..."
    kMenuDelete = 32773,       // "Delete Selected Items            Del"
    kMenuClearAll = 32774,     // "Clear All Items"
    kMenuViewOriginal = 32775, // "View Original File"
};

// The application's icons.
enum IconId : int {
    kIconApp = 128,       // the application (window and task bar)
    kIconAdd = 130,       // "Add"
    kIconStart = 131,     // shown with "Start Converting"
    kIconAddFolder = 132, // "Add Folder"
    kIconAbout = 133,     // About/Help
    kIconRemove = 136,    // "Remove"
    kIconSettings = 137,  // "Settings"
    kIconStop = 138,      // shown with "Stop Converting"
};

// Keys the file list passes on.
enum ListKey : int {
    kKeyOther = 0,
    kKeyDelete = 1,      // Del
    kKeySelectAll = 2,   // Ctrl+A (both keys down)
};

class ControlHost {
public:
    virtual ~ControlHost() = default;
    /* Number of rows of the file list. */
    virtual int RowCount() = 0;
    /* Column 0 of a row: the input file's full path. */
    virtual std::string RowPath(int row) = 0;
    /* Writes column 2 of a row: its status text. */
    virtual void SetRowStatus(int row, const std::string& status) = 0;
    /* Focuses the list, clears the selection, selects `row` and scrolls to it. */
    virtual void SelectRow(int row) = 0;
    /* Moves the progress bar (0 to 100). */
    virtual void SetProgress(int pos) = 0;
    /* Shows or hides the progress bar. */
    virtual void ShowProgress(bool show) = 0;
    /* Sets the text of a label or of the output edit. */
    virtual void SetLabelText(int id, const std::string& text) = 0;
    /* Sets a button's icon and text. */
    virtual void SetButton(int id, int icon, const std::string& text) = 0;
    /* Enables or disables a control. */
    virtual void EnableControl(int id, bool enable) = 0;
    /* Transfers the output-mode combo and the if-file-exists radios into the
       given values (0 to 2 each). */
    virtual void ReadModeAndPolicy(int32_t* mode, int32_t* policy) = 0;
    /* Runs `work` on the user-interface thread behind every call made to the
       window before it: at once when called on that thread, else queued after
       the calls queued already. */
    virtual void RunOnUiThread(std::function<void()> work) = 0;

    // Everything below is called on the user-interface thread only.

    /* Appends a row (path, size, status); returns its index. */
    virtual int AppendRow(const std::string& path, const std::string& size,
                          const std::string& status) = 0;
    /* Deletes one row; the rows after it move up. */
    virtual void DeleteRow(int row) = 0;
    /* Deletes every row. */
    virtual void DeleteAllRows() = 0;
    /* The selected rows in ascending order. */
    virtual std::vector<int> SelectedRows() = 0;
    /* Selects every row. */
    virtual void SelectAllRows() = 0;
    /* The text of a label or of the output edit. */
    virtual std::string ControlText(int id) = 0;
    /* Transfers mode and policy (0 to 2 each) into the combo and the radios. */
    virtual void ShowModeAndPolicy(int32_t mode, int32_t policy) = 0;
    /* Enables or disables the whole window (input is refused while disabled). */
    virtual void EnableWindow(bool enable) = 0;
    /* Handles the pending window events, so the window stays drawn during long work. */
    virtual void PumpMessages() = 0;

    /* The open-file dialog for input files (several at once); `initial` is the
       last file added. The chosen paths; none when cancelled. */
    virtual std::vector<std::string> ChooseInputFiles(const std::string& initial) = 0;
    /* The save-file dialog for the combined output. The chosen path; empty when cancelled. */
    virtual std::string ChooseOutputFile() = 0;
    /* A folder browser titled `title`. The chosen folder; empty when cancelled. */
    virtual std::string ChooseFolder(const std::string& title) = 0;
    /* Shows the file list's context menu with its items enabled as given;
       returns the chosen MenuId, or 0. */
    virtual int TrackContextMenu(bool can_delete, bool can_clear, bool can_view) = 0;
    /* An error message box with the product title as caption. */
    virtual void ShowError(const std::string& text) = 0;
    /* Opens an existing file or folder with the desktop's default program. */
    virtual void OpenWithShell(const std::string& path) = 0;
    /* The settings sheet for `profile_path`; true when it was confirmed. */
    virtual bool ShowSettingsSheet(const std::string& profile_path) = 0;
    /* The About dialog, modal. */
    virtual void ShowAbout() = 0;
};

#pragma once
// What the conversion logic needs of the main dialog's window. The window
// implements it; tests implement it with a recording fake. The worker thread
// calls it too: an implementation hands those calls to the user-interface thread
// and must not make the worker wait for that thread, which may be waiting for the
// worker to end.
#include <cstdint>
#include <string>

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
    kIdSelectedLabel = 1048,  // label "Selected: %d"
    kIdOverwrite = 1051,      // radio "Overwrite"
    kIdExistsLabel = 1053,    // label "If file exists"
    kIdSkip = 1054,           // radio "Skip"
};

// Icons of the Start/Stop button.
enum IconId : int {
    kIconStart = 131,  // shown with "Start Converting"
    kIconStop = 138,   // shown with "Stop Converting"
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
    /* Sets the text of a label. */
    virtual void SetLabelText(int id, const std::string& text) = 0;
    /* Sets a button's icon and text. */
    virtual void SetButton(int id, int icon, const std::string& text) = 0;
    /* Enables or disables a control. */
    virtual void EnableControl(int id, bool enable) = 0;
    /* Transfers the output-mode combo and the if-file-exists radios into the
       given values (0 to 2 each). */
    virtual void ReadModeAndPolicy(int32_t* mode, int32_t* policy) = 0;
};

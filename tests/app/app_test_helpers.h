#pragma once
// Fakes shared by the converter's tests: a recording window, a sleep that
// returns at once, a process table, a scratch folder and a dialog whose engine
// is a function.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/convert_dlg.h"
#include "platform/process_table.h"

#include "support/scoped_env.h"

namespace qctest {

// A scratch folder removed with everything in it when the test ends.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }  // ends in '/'
    std::string operator/(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

/* Writes `bytes` bytes ('x') into `path`. */
void WriteBytes(const std::string& path, size_t bytes);
/* Writes `text` into `path`. */
void WriteText(const std::string& path, const std::string& text);
/* The names in `folder` of the temporary files the job makes beside its outputs. */
std::vector<std::string> TemporaryFiles(const std::string& folder);

// Makes `folder` the current folder for its lifetime.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::string& folder);
    ~CurrentFolder();

private:
    std::string saved_;
};

// Every call of the window, in order, as one line each: "status 0 Converting.",
// "progress 25", "select 0", "show 1", "label 1048 Selected: 1",
// "button 1010 131 Start Converting", "enable 1000 0".
// The list keeps its rows in `paths` and its selection in `selected`; labels and
// the output edit keep their last text in `texts`. The dialogs answer with the
// values below and record "append PATH SIZE", "delete ROW", "clear", "selectall",
// "modes M P", "window 0|1", "pump", "choose-files INITIAL", "choose-output",
// "choose-folder TITLE", "menu D C V", "error TEXT", "open PATH", "settings PATH",
// "about".
class FakeHost : public ControlHost {
public:
    std::vector<std::string> paths;
    std::set<int> selected;
    std::map<int, std::string> texts;
    int32_t mode = 1;
    int32_t policy = 0;
    std::vector<std::string> chosen_files;  // answer of the open-file dialog
    std::string chosen_output;              // answer of the save-file dialog
    std::string chosen_folder;              // answer of the folder browser
    int menu_choice = 0;                    // answer of the context menu
    bool settings_confirmed = false;        // answer of the settings sheet

    int RowCount() override;
    std::string RowPath(int row) override;
    void SetRowStatus(int row, const std::string& status) override;
    void SelectRow(int row) override;
    void SetProgress(int pos) override;
    void ShowProgress(bool show) override;
    void SetLabelText(int id, const std::string& text) override;
    void SetButton(int id, int icon, const std::string& text) override;
    void EnableControl(int id, bool enable) override;
    void ReadModeAndPolicy(int32_t* m, int32_t* p) override;
    void RunOnUiThread(std::function<void()> work) override;  // runs it at once
    int AppendRow(const std::string& path, const std::string& size,
                  const std::string& status) override;
    void DeleteRow(int row) override;
    void DeleteAllRows() override;
    std::vector<int> SelectedRows() override;
    void SelectAllRows() override;
    std::string ControlText(int id) override;
    void ShowModeAndPolicy(int32_t m, int32_t p) override;
    void EnableWindow(bool enable) override;
    void PumpMessages() override;
    std::vector<std::string> ChooseInputFiles(const std::string& initial) override;
    std::string ChooseOutputFile() override;
    std::string ChooseFolder(const std::string& title) override;
    int TrackContextMenu(bool can_delete, bool can_clear, bool can_view) override;
    void ShowError(const std::string& text) override;
    void OpenWithShell(const std::string& path) override;
    bool ShowSettingsSheet(const std::string& profile_path) override;
    void ShowAbout() override;

    /* Back to a fresh window: no rows, texts or calls, the default answers. */
    void Reset();
    /* The recorded calls that begin with `prefix` (with the prefix and its blank
       cut off; "" for a call without arguments). */
    std::vector<std::string> Calls(const std::string& prefix) const;
    /* The last status of each row ("" when none). */
    std::vector<std::string> LastStatuses() const;

private:
    void Record(const std::string& line);
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// Replaces the pause for its lifetime; records the pauses taken on the thread
// that made it.
class FakeSleep {
public:
    FakeSleep();
    ~FakeSleep();
    std::vector<unsigned> Pauses() const;

private:
    mutable std::mutex mutex_;
    std::vector<unsigned> pauses_;
};

class FakeProcessTable : public plat::ProcessTable {
public:
    pid_t self = 100;
    std::vector<plat::ProcessEntry> processes;

    std::vector<plat::ProcessEntry> Snapshot() override;
    bool Terminate(pid_t pid) override;
    pid_t Self() override { return self; }
    std::vector<pid_t> Terminated() const;
    int snapshots() const;

private:
    mutable std::mutex mutex_;
    std::vector<pid_t> terminated_;
    int snapshots_ = 0;
};

// What the fake engine does with one run.
struct FakeRun {
    long output_bytes = 1000;   // bytes written to the output (-1: nothing written)
    plat::RunResult result = {1, true, 0, false, 0, false};
};

// The dialog with its engine replaced: records every command and every stamped
// path; the engine writes the file named by its "-sOutputFile=" argument (the
// temporary file beside the output).
class TestDlg : public CConvertDlg {
public:
    explicit TestDlg(ControlHost* host, plat::ProcessTable* table = nullptr);
    ~TestDlg() override;

    std::function<FakeRun(const EngineCommand&)> engine;  // default: 1000 bytes, exit 0
    std::vector<EngineCommand> runs;
    std::vector<std::string> stamped;     // the files stamped (temporary names)
    std::vector<std::string> stamped_as;  // the output names they were to get

    plat::RunResult RunEngine(const EngineCommand& command) override;
    /* Records the file; every file counts as a PDF. */
    std::string StampPdf(const std::string& path) override;
};

/* The file the engine writes: its "-sOutputFile=" argument, '%%' undone. */
std::string OutputOf(const EngineCommand& command);
/* The output the command line names: the "-sOutputFile=" piece of its text,
   without the quotes, '%%' undone. */
std::string NamedOutputOf(const EngineCommand& command);

}  // namespace qctest

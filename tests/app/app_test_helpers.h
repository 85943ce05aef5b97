#pragma once
// Fakes shared by the converter's tests: a recording window, a sleep that
// returns at once, a process table, a scratch folder and a dialog whose engine
// is a function.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/convert_dlg.h"
#include "platform/process_table.h"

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

// Every call of the window, in order, as one line each: "status 0 Converting.",
// "progress 25", "select 0", "show 1", "label 1048 Selected: 1",
// "button 1010 131 Start Converting", "enable 1000 0".
class FakeHost : public ControlHost {
public:
    std::vector<std::string> paths;
    int32_t mode = 1;
    int32_t policy = 0;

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

    /* The recorded calls that begin with `prefix` (with the prefix and its blank cut off). */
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
// path; the engine writes the output named by "-sOutputFile=".
class TestDlg : public CConvertDlg {
public:
    explicit TestDlg(ControlHost* host, plat::ProcessTable* table = nullptr);
    ~TestDlg() override;

    std::function<FakeRun(const EngineCommand&)> engine;  // default: 1000 bytes, exit 0
    std::vector<EngineCommand> runs;
    std::vector<std::string> stamped;

    plat::RunResult RunEngine(const EngineCommand& command) override;
    void StampPdf(const std::string& path) override;
};

/* The output path of a command (the argument after "-sOutputFile=", '%%' undone). */
std::string OutputOf(const EngineCommand& command);

}  // namespace qctest

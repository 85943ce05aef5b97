/*
 * Implements the fakes shared by the converter tests. FakeHost records every window call as one
 * text line under a single mutex, keeps its rows, selection and label texts in public fields, and
 * answers its dialogs from those fields; Calls and LastStatuses read the recorded lines back.
 * FakeSleep and FakeProcessTable stand in for the pause and the process list. TestDlg replaces the
 * engine run and the stamping of the real dialog. OutputOf and NamedOutputOf take the output name
 * from a command's argument vector and from its text pieces, with doubled percent signs made
 * single.
 */
#include "app_test_helpers.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/clock.h"

namespace qctest {

TempDir::TempDir()
{
    // mkdtemp replaces the trailing XXXXXX in place, which works because the string's buffer is
    // writable; when it fails, path_ keeps the unreplaced template.
    std::string tmpl = (std::filesystem::temp_directory_path() / "qcapp-XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    // The trailing '/' lets operator/ join a name by plain concatenation.
    path_ = std::string(made ? made : tmpl.c_str()) + "/";
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when the folder is already gone
    // or cannot be removed.
    std::filesystem::remove_all(path_, ec);
}

void WriteBytes(const std::string& path, size_t bytes)
{
    WriteText(path, std::string(bytes, 'x'));
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::vector<std::string> TemporaryFiles(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    // With the error_code overload, a missing or unreadable folder gives no names instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 only matches at the start, so this is a prefix test for ".qc-".
        if (name.rfind(".qc-", 0) == 0)
            names.push_back(name);
    }
    return names;
}

CurrentFolder::CurrentFolder(const std::string& folder)
{
    saved_ = std::filesystem::current_path().string();
    // The overload without an error_code throws when the folder cannot be entered, so the guard is
    // not built and the destructor never runs.
    std::filesystem::current_path(folder);
}

CurrentFolder::~CurrentFolder()
{
    std::error_code ec;
    // Restores the folder saved in the constructor without throwing.
    std::filesystem::current_path(saved_, ec);
}

int FakeHost::RowCount()
{
    return static_cast<int>(paths.size());
}

std::string FakeHost::RowPath(int row)
{
    return paths.at(row);
}

void FakeHost::SetRowStatus(int row, const std::string& status)
{
    Record("status " + std::to_string(row) + " " + status);
}

void FakeHost::SelectRow(int row)
{
    Record("select " + std::to_string(row));
    std::lock_guard<std::mutex> lock(mutex_);
    // A click selects one row only, so any earlier selection is replaced.
    selected = {row};
}

void FakeHost::SetProgress(int pos)
{
    Record("progress " + std::to_string(pos));
}

void FakeHost::ShowProgress(bool show)
{
    Record(std::string("show ") + (show ? "1" : "0"));
}

void FakeHost::SetLabelText(int id, const std::string& text)
{
    Record("label " + std::to_string(id) + " " + text);
    std::lock_guard<std::mutex> lock(mutex_);
    texts[id] = text;
}

void FakeHost::SetButton(int id, int icon, const std::string& text)
{
    Record("button " + std::to_string(id) + " " + std::to_string(icon) + " " + text);
}

void FakeHost::EnableControl(int id, bool enable)
{
    Record("enable " + std::to_string(id) + (enable ? " 1" : " 0"));
}

void FakeHost::ReadModeAndPolicy(int32_t* m, int32_t* p)
{
    *m = mode;
    *p = policy;
}

// The status argument is ignored. The result is the index of the new last row, as the real list
// would give.
int FakeHost::AppendRow(const std::string& path, const std::string& size, const std::string&)
{
    Record("append " + path + " " + size);
    paths.push_back(path);
    return static_cast<int>(paths.size()) - 1;
}

void FakeHost::DeleteRow(int row)
{
    Record("delete " + std::to_string(row));
    // Keeps the selection in step with the rows. Selected rows after the deleted one move down by
    // one, and the deleted row leaves the selection: deleting row 3 from {1, 3, 4} gives {1, 3}.
    paths.erase(paths.begin() + row);
    std::set<int> moved;
    for (int r : selected)
        if (r != row)
            moved.insert(r > row ? r - 1 : r);
    selected = moved;
}

void FakeHost::DeleteAllRows()
{
    Record("clear");
    paths.clear();
    selected.clear();
}

std::vector<int> FakeHost::SelectedRows()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<int>(selected.begin(), selected.end());
}

void FakeHost::SelectAllRows()
{
    Record("selectall");
    std::lock_guard<std::mutex> lock(mutex_);
    selected.clear();
    for (int r = 0; r < static_cast<int>(paths.size()); ++r)
        selected.insert(r);
}

std::string FakeHost::ControlText(int id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // operator[] inserts an empty text for an id never set, so an unset control reads as "".
    return texts[id];
}

void FakeHost::ShowModeAndPolicy(int32_t m, int32_t p)
{
    // Stores the values so a later ReadModeAndPolicy returns what was shown.
    Record("modes " + std::to_string(m) + " " + std::to_string(p));
    mode = m;
    policy = p;
}

void FakeHost::EnableWindow(bool enable)
{
    Record(std::string("window ") + (enable ? "1" : "0"));
}

void FakeHost::RunOnUiThread(std::function<void()> work)
{
    // Runs on the calling thread, often the job's worker thread, which is why the state it touches
    // is guarded by mutex_.
    work();
}

void FakeHost::PumpMessages()
{
    Record("pump");
}

std::vector<std::string> FakeHost::ChooseInputFiles(const std::string& initial)
{
    Record("choose-files " + initial);
    return chosen_files;
}

std::string FakeHost::ChooseOutputFile()
{
    Record("choose-output");
    return chosen_output;
}

std::string FakeHost::ChooseFolder(const std::string& title)
{
    Record("choose-folder " + title);
    return chosen_folder;
}

int FakeHost::TrackContextMenu(bool can_delete, bool can_clear, bool can_view)
{
    Record(std::string("menu ") + (can_delete ? "1" : "0") + (can_clear ? " 1" : " 0") +
           (can_view ? " 1" : " 0"));
    return menu_choice;
}

void FakeHost::ShowError(const std::string& text)
{
    Record("error " + text);
}

void FakeHost::OpenWithShell(const std::string& path)
{
    Record("open " + path);
}

bool FakeHost::ShowSettingsSheet(const std::string& profile_path)
{
    Record("settings " + profile_path);
    return settings_confirmed;
}

void FakeHost::ShowAbout()
{
    Record("about");
}

void FakeHost::Reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    paths.clear();
    selected.clear();
    texts.clear();
    // These are the same defaults as the member initializers in the header.
    mode = 1;
    policy = 0;
    chosen_files.clear();
    chosen_output.clear();
    chosen_folder.clear();
    menu_choice = 0;
    settings_confirmed = false;
    calls_.clear();
}

void FakeHost::Record(const std::string& line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(line);
}

std::vector<std::string> FakeHost::Calls(const std::string& prefix) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    // An exact match stands for a call without arguments. Otherwise the prefix must be followed by
    // a blank, so "show" does not match "showx". For example, "status 0 Converting." with the
    // prefix "status" gives "0 Converting.".
    for (const std::string& call : calls_)
        if (call == prefix)
            out.push_back("");  // a call without arguments
        else if (call.rfind(prefix + " ", 0) == 0)
            out.push_back(call.substr(prefix.size() + 1));
    return out;
}

std::vector<std::string> FakeHost::LastStatuses() const
{
    std::vector<std::string> last(paths.size());
    for (const std::string& call : Calls("status")) {
        const size_t blank = call.find(' ');
        // The row number comes before the first blank and the status after it, so a later call for
        // a row overwrites an earlier one. at() throws for a row at or beyond the current number
        // of paths.
        last.at(std::stoul(call.substr(0, blank))) = call.substr(blank + 1);
    }
    return last;
}

FakeSleep::FakeSleep()
{
    const std::thread::id owner = std::this_thread::get_id();
    // The hook never waits, so the job's pauses return at once. Only pauses on the thread that
    // built the object are recorded.
    plat::SetSleepHook([this, owner](unsigned ms) {
        if (std::this_thread::get_id() == owner) {
            std::lock_guard<std::mutex> lock(mutex_);
            pauses_.push_back(ms);
        } else {
            // A yield keeps polling loops on other threads from spinning flat out while no real
            // sleep happens.
            std::this_thread::yield();  // other threads poll; let them not starve the test
        }
    });
}

FakeSleep::~FakeSleep()
{
    plat::SetSleepHook(nullptr);
}

std::vector<unsigned> FakeSleep::Pauses() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pauses_;
}

std::vector<plat::ProcessEntry> FakeProcessTable::Snapshot()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++snapshots_;
    return processes;
}

bool FakeProcessTable::Terminate(pid_t pid)
{
    std::lock_guard<std::mutex> lock(mutex_);
    terminated_.push_back(pid);
    // Every pid asked for is recorded, even one not in the table. Only the first matching entry is
    // removed, and false means none matched.
    for (auto it = processes.begin(); it != processes.end(); ++it) {
        if (it->pid == pid) {
            processes.erase(it);
            return true;
        }
    }
    return false;
}

std::vector<pid_t> FakeProcessTable::Terminated() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return terminated_;
}

int FakeProcessTable::snapshots() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return snapshots_;
}

TestDlg::TestDlg(ControlHost* host, plat::ProcessTable* table) : CConvertDlg(host, table) {}

TestDlg::~TestDlg()
{
    // Joining here, before TestDlg's members are destroyed, keeps worker threads from calling the
    // overridden RunEngine on a half-destroyed object. By the time the base destructor runs, the
    // override is already gone.
    JoinThreads();
}

plat::RunResult TestDlg::RunEngine(const EngineCommand& command)
{
    runs.push_back(command);
    // Without an engine function the default FakeRun applies: 1000 bytes written and the default
    // result.
    const FakeRun run = engine ? engine(command) : FakeRun{};
    // An output_bytes of -1 writes nothing, leaving the engine's file absent.
    if (run.output_bytes >= 0)
        WriteBytes(OutputOf(command), static_cast<size_t>(run.output_bytes));
    return run.result;
}

std::string TestDlg::StampPdf(const std::string& path)
{
    stamped.push_back(path);
    // Pairs each stamped temporary file with the output name the dialog was writing at that
    // moment.
    stamped_as.push_back(current_output);
    // Answers with the empty string, as the real StampPdf does for a file it takes as a PDF.
    return std::string();
}

namespace {

// Turns each "%%" into a single '%', while a lone '%' stays: "100%%done" becomes "100%done".
std::string SinglePercent(const std::string& value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        out += value[i];
        if (value[i] == '%' && i + 1 < value.size() && value[i + 1] == '%')
            ++i;
    }
    return out;
}

}  // namespace

std::string OutputOf(const EngineCommand& command)
{
    static const std::string key = "-sOutputFile=";
    for (const std::string& arg : command.argv)
        if (arg.rfind(key, 0) == 0)
            return SinglePercent(arg.substr(key.size()));
    return std::string();
}

std::string NamedOutputOf(const EngineCommand& command)
{
    // The text piece holds the name in quotes followed by a blank, as in -sOutputFile="/x/a.pdf"
    // followed by a space. The two characters after the name, the closing quote and the blank, are
    // cut off below.
    static const std::string key = "-sOutputFile=\"";
    for (const std::string& piece : command.pieces)
        if (piece.rfind(key, 0) == 0 && piece.size() >= key.size() + 2)
            return SinglePercent(piece.substr(key.size(), piece.size() - key.size() - 2));
    return std::string();
}

}  // namespace qctest

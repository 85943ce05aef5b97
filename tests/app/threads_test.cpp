// Start/Stop, the worker, the watchdog and the enabling of controls, with a
// fake window, engine, pause and process table.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <future>
#include <thread>

#include "app_test_helpers.h"

namespace {

using qctest::FakeHost;
using qctest::FakeProcessTable;
using qctest::FakeRun;
using qctest::FakeSleep;
using qctest::TempDir;
using qctest::TestDlg;
using Strings = std::vector<std::string>;

struct ThreadFixture : ::testing::Test {
    TempDir dir;
    FakeSleep sleep;
    FakeHost host;
    FakeProcessTable table;
    TestDlg dlg{&host, &table};

    void SetUp() override
    {
        host.mode = 2;
        for (const char* name : {"a.pcl", "b.pcl", "c.pcl"}) {
            qctest::WriteText(dir / name, "x");
            host.paths.push_back(dir / name);
        }
    }
};

TEST_F(ThreadFixture, RunToTheEnd)
{
    dlg.OnStartConverting();
    dlg.JoinThreads();
    EXPECT_EQ(host.LastStatuses(), (Strings{"Succeed", "Succeed", "Succeed"}));
    EXPECT_EQ(host.Calls("progress"), (Strings{"33", "66", "100", "0"}));
    EXPECT_EQ(host.Calls("button"), (Strings{"1010 138 Stop Converting", "1010 131 Start Converting"}));
    EXPECT_EQ(host.Calls("label"), Strings{"1048 Selected: 1"});
    EXPECT_EQ(host.Calls("show"), (Strings{"1", "0"}));
    EXPECT_EQ(host.Calls("select").back(), "0");
    EXPECT_EQ(dlg.busy.load(), 0);
    EXPECT_EQ(dlg.stop_request.load(), 0);
}

// The second press only asks for a stop: the current row ends, no other row is
// converted, the bar goes back to 0 and hides, the button reads Start again.
TEST_F(ThreadFixture, StopDuringTheFirstRow)
{
    std::promise<void> engine_started;
    std::promise<void> pressed;
    std::shared_future<void> pressed_future = pressed.get_future().share();
    dlg.engine = [&](const EngineCommand&) {
        if (dlg.runs.size() == 1) {
            engine_started.set_value();
            pressed_future.wait();
        }
        return FakeRun{};
    };
    dlg.OnStartConverting();
    engine_started.get_future().wait();
    dlg.OnStartConverting();  // second press
    EXPECT_EQ(dlg.busy.load(), 1);
    EXPECT_EQ(dlg.stop_request.load(), 1);
    pressed.set_value();
    dlg.JoinThreads();

    EXPECT_EQ(dlg.runs.size(), 1u);
    EXPECT_EQ(host.LastStatuses(), (Strings{"Succeed", "", ""}));
    EXPECT_EQ(host.Calls("progress").back(), "0");
    EXPECT_EQ(host.Calls("show").back(), "0");
    EXPECT_EQ(host.Calls("button").size(), 2u);  // the second press changed nothing
    EXPECT_EQ(host.Calls("button").back(), "1010 131 Start Converting");
    EXPECT_EQ(host.Calls("label").back(), "1048 Selected: 1");
    EXPECT_EQ(host.Calls("select").back(), "0");
    EXPECT_EQ(dlg.busy.load(), 0);
    EXPECT_EQ(dlg.stop_request.load(), 0);

    // Idle again: the next press starts a new run over every row.
    dlg.OnStartConverting();
    dlg.JoinThreads();
    EXPECT_EQ(dlg.runs.size(), 4u);
}

// In the combined mode a stop request that comes once the engine runs is read
// by nobody but the engine runner; the run goes to its end and the request is
// cleared there.
TEST_F(ThreadFixture, StopInCombinedMode)
{
    host.mode = 0;
    dlg.path0 = dir / "all.pdf";
    dlg.engine = [&](const EngineCommand&) {
        dlg.stop_request.store(1);
        return FakeRun{};
    };
    dlg.OnStartConverting();
    dlg.JoinThreads();
    EXPECT_EQ(dlg.runs.size(), 1u);
    EXPECT_EQ(host.LastStatuses(), (Strings{"Succeed", "Succeed", "Succeed"}));
    EXPECT_EQ(dlg.stop_request.load(), 0);
}

// A window that tells the test of every row status the job sets.
struct StatusHookHost : FakeHost {
    std::function<void(int, const std::string&)> on_status;
    void SetRowStatus(int row, const std::string& status) override
    {
        FakeHost::SetRowStatus(row, status);
        if (on_status)
            on_status(row, status);
    }
};

// Stop while the combined mode collects its rows was once not heard until the
// engine had run on every row. Now no engine run starts, the rows taken so far
// read "Ready" again, the output from before stays and the run ends at once.
TEST(CombinedStop, StopWhileTheRowsAreCollected)
{
    TempDir dir;
    FakeSleep sleep;
    StatusHookHost host;
    FakeProcessTable table;
    TestDlg dlg{&host, &table};
    host.mode = 0;
    for (const char* name : {"a.pcl", "b.pcl", "c.pcl", "d.pcl"}) {
        qctest::WriteText(dir / name, "x");
        host.paths.push_back(dir / name);
    }
    qctest::WriteText(dir / "all.pdf", "the output from before");
    dlg.path0 = dir / "all.pdf";
    host.on_status = [&dlg](int row, const std::string& status) {
        if (row == 1 && status == "Added")
            dlg.OnStartConverting();  // Stop
    };
    dlg.OnStartConverting();
    dlg.JoinThreads();

    EXPECT_TRUE(dlg.runs.empty());
    EXPECT_EQ(host.Calls("status"), (Strings{"0 Added", "1 Added", "0 Ready", "1 Ready"}));
    EXPECT_EQ(host.Calls("progress").back(), "0");
    EXPECT_EQ(host.Calls("button").back(), "1010 131 Start Converting");
    std::ifstream output(dir / "all.pdf");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(output), {}), "the output from before");
    EXPECT_TRUE(qctest::TemporaryFiles(dir.path()).empty());
    EXPECT_EQ(dlg.busy.load(), 0);
    EXPECT_EQ(dlg.stop_request.load(), 0);
}

// A window whose calls from other threads wait in a queue until the test,
// acting as the window's thread, runs them (as CallAfter does). Each call
// that runs is logged with the dialog's busy flag at that moment.
class QueuedHost : public FakeHost {
public:
    const std::atomic<int>* busy = nullptr;
    std::vector<std::string> ran;  // "<call> busy=<flag>", in the order the calls ran

    void SetRowStatus(int row, const std::string& status) override
    {
        Queue("status", [=, this] { FakeHost::SetRowStatus(row, status); });
    }
    void SelectRow(int row) override
    {
        Queue("select " + std::to_string(row), [=, this] { FakeHost::SelectRow(row); });
    }
    void SetProgress(int pos) override
    {
        Queue("progress " + std::to_string(pos), [=, this] { FakeHost::SetProgress(pos); });
    }
    void ShowProgress(bool show) override
    {
        Queue(show ? "show 1" : "show 0", [=, this] { FakeHost::ShowProgress(show); });
    }
    void SetLabelText(int id, const std::string& text) override
    {
        Queue("label " + text, [=, this] { FakeHost::SetLabelText(id, text); });
    }
    void SetButton(int id, int icon, const std::string& text) override
    {
        Queue("button " + text, [=, this] { FakeHost::SetButton(id, icon, text); });
    }
    void EnableControl(int id, bool enable) override
    {
        Queue("enable " + std::to_string(id) + (enable ? " 1" : " 0"),
              [=, this] { FakeHost::EnableControl(id, enable); });
    }
    void RunOnUiThread(std::function<void()> work) override { Queue("work", std::move(work)); }

    /* Waits until a call named one of `names` waits in the queue. */
    void WaitFor(const Strings& names)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] {
            for (const auto& entry : queue_)
                for (const std::string& name : names)
                    if (entry.first == name)
                        return true;
            return false;
        });
    }
    /* Runs the queued calls in order, on this thread. */
    void Drain()
    {
        for (;;) {
            std::pair<std::string, std::function<void()>> entry;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (queue_.empty())
                    return;
                entry = std::move(queue_.front());
                queue_.pop_front();
            }
            Run(entry.first, entry.second);
        }
    }

private:
    void Queue(const std::string& name, std::function<void()> call)
    {
        if (std::this_thread::get_id() == ui_thread_) {
            Run(name, call);
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.emplace_back(name, std::move(call));
        changed_.notify_all();
    }
    void Run(const std::string& name, const std::function<void()>& call)
    {
        ran.push_back(name + " busy=" + std::to_string(busy ? busy->load() : -1));
        call();
    }

    const std::thread::id ui_thread_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<std::string, std::function<void()>>> queue_;
};

// The worker once cleared the busy flag before its queued window calls had
// run: a Start pressed in that gap began a new run, and the old run's "Start
// Converting" and enabled controls then landed in it. Now the flag clears on
// the window's thread after the button and the controls, so a press in the
// gap is a stop request of the ending run and starts nothing.
TEST(EndOfRun, BusyClearsOnTheWindowsThreadAfterTheButton)
{
    TempDir dir;
    FakeSleep sleep;
    QueuedHost host;
    FakeProcessTable table;
    TestDlg dlg(&host, &table);
    host.busy = &dlg.busy;
    host.mode = 2;
    for (const char* name : {"a.pcl", "b.pcl"}) {
        qctest::WriteText(dir / name, "x");
        host.paths.push_back(dir / name);
    }

    dlg.OnStartConverting();
    // The worker's last call (the button's, once, when the worker restored it itself).
    host.WaitFor({"work", "button Start Converting"});
    EXPECT_EQ(dlg.busy.load(), 1);
    dlg.OnStartConverting();  // pressed in the gap
    EXPECT_EQ(dlg.stop_request.load(), 1);
    host.Drain();
    EXPECT_EQ(dlg.busy.load(), 0);
    EXPECT_EQ(dlg.stop_request.load(), 0);
    dlg.JoinThreads();

    EXPECT_EQ(dlg.runs.size(), 2u);  // no second run began
    EXPECT_EQ(host.LastStatuses(), (Strings{"Succeed", "Succeed"}));
    EXPECT_EQ(host.Calls("button"), (Strings{"1010 138 Stop Converting", "1010 131 Start Converting"}));
    // The end of the run in the order it ran: the worker's last queued calls,
    // then in one turn the button, the controls and row 0 while still busy.
    ASSERT_GE(host.ran.size(), 14u);
    const Strings tail(host.ran.end() - 14, host.ran.end());
    EXPECT_EQ(tail, (Strings{"progress 0 busy=1", "work busy=1", "button Start Converting busy=1",
                             "show 0 busy=1", "enable 1000 1 busy=1", "enable 1001 1 busy=1",
                             "enable 1002 1 busy=1", "enable 1003 1 busy=1", "enable 1040 1 busy=1",
                             "enable 1053 1 busy=1", "enable 1051 1 busy=1", "enable 1023 1 busy=1",
                             "enable 1054 1 busy=1", "select 0 busy=1"}));
}

TEST_F(ThreadFixture, EnableControls)
{
    const Strings all = {"1000", "1001", "1002", "1003", "1040", "1011", "1012",
                         "1053", "1051", "1023", "1054"};
    for (int mode : {1, 2}) {
        FakeHost h;
        TestDlg d(&h, &table);
        d.output_mode = mode;
        d.EnableControls(0);
        d.EnableControls(1);
        Strings expected;
        for (const char* state : {" 0", " 1"})
            for (const std::string& id : all)
                if (mode != 2 || (id != "1011" && id != "1012"))
                    expected.push_back(id + state);
        EXPECT_EQ(h.Calls("enable"), expected) << mode;
        EXPECT_EQ(h.Calls("show"), (Strings{"1", "0"}));
    }
}

// Ends only crash reporters of ours, then (only then) our engines; names are
// compared exactly and other programs' processes stay.
TEST_F(ThreadFixture, Watchdog)
{
    table.self = 100;
    table.processes = {
        {1, 0, "init"},
        {100, 1, "quillcraft"},
        {200, 100, "proc.dll"},       // our engine
        {201, 200, "WerFault.exe"},   // reporting our engine's crash
        {300, 1, "WerFault.exe"},     // another program's
        {301, 1, "proc.dll"},         // not ours
        {202, 100, "werfault.exe"},   // case differs
        {203, 100, "Proc.dll"},
    };
    dlg.engine = [&](const EngineCommand&) {
        while (table.Terminated().size() < 2)
            std::this_thread::yield();
        return FakeRun{};
    };
    host.paths.resize(1);
    dlg.OnStartConverting();
    dlg.JoinThreads();
    EXPECT_EQ(table.Terminated(), (std::vector<pid_t>{201, 200}));
}

TEST_F(ThreadFixture, WatchdogWithoutReporterEndsNothing)
{
    table.processes = {{100, 1, "quillcraft"}, {200, 100, "proc.dll"}};
    dlg.engine = [&](const EngineCommand&) {
        const int seen = table.snapshots();
        while (table.snapshots() < seen + 3)
            std::this_thread::yield();
        return FakeRun{};
    };
    host.paths.resize(1);
    dlg.OnStartConverting();
    dlg.JoinThreads();
    EXPECT_TRUE(table.Terminated().empty());
}

TEST(KillProcessesByName, OnlyOurDescendants)
{
    FakeProcessTable table;
    table.self = 10;
    table.processes = {{10, 1, "app"}, {11, 10, "sh"}, {12, 11, "x"}, {13, 1, "x"}, {14, 10, "X"}};
    CAppUtility util;
    EXPECT_EQ(util.KillProcessesByName("x", table), 1);
    EXPECT_EQ(table.Terminated(), std::vector<pid_t>{12});
    EXPECT_EQ(util.KillProcessesByName("x", table), 0);   // 13 is not ours
    EXPECT_EQ(util.KillProcessesByName("app", table), 0); // not our own descendant
    EXPECT_EQ(util.KillProcessesByName("nobody", table), 0);
}

}  // namespace

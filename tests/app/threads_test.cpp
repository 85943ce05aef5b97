// Start/Stop, the worker, the watchdog and the enabling of controls, with a
// fake window, engine, pause and process table.
#include <gtest/gtest.h>

#include <future>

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

// In the combined mode the stop request is read by nobody but the engine runner;
// it is cleared at the end.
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

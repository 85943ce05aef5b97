/*
 * Checks the process-table helpers two ways: DescendsFrom against a hand-built table, and the live
 * system table against a real child. The second test runs a shell through RunProcess on its own
 * thread, polls Snapshot until a sleep descended from this process appears, ends it with
 * Terminate, then joins the runner to see how the run was reported.
 */
#include "platform/process_table.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

#include "platform/process.h"

namespace {

using plat::DescendsFrom;
using plat::ProcessEntry;

TEST(ProcessTable, DescendsFromWalksParents)
{
    // 1 <- 10 <- 11 <- 12;  1 <- 20;  30 <-> 31 form a cycle.
    const std::vector<ProcessEntry> table = {
        {1, 0, "init"},   {10, 1, "app"},  {11, 10, "proc.dll"}, {12, 11, "gs"},
        {20, 1, "other"}, {30, 31, "x"},   {31, 30, "y"},
    };
    // Each case asks whether pid descends from ancestor; the answers show the walk follows parent
    // links only and the start itself never counts.
    struct Case {
        pid_t pid, ancestor;
        bool want;
    } cases[] = {
        {11, 10, true}, {12, 10, true}, {12, 1, true},
        {20, 10, false}, {10, 10, false},  // not its own descendant
        {10, 11, false}, {99, 10, false},  // unknown pid
        {30, 10, false}, {30, 31, true},   // the cycle ends the walk
    };
    for (const Case& c : cases)
        EXPECT_EQ(DescendsFrom(table, c.pid, c.ancestor), c.want) << c.pid << " from " << c.ancestor;
}

TEST(ProcessTable, RealSnapshotSeesUsAndOurChild)
{
    plat::ProcessTable& table = plat::SystemProcessTable();
    EXPECT_EQ(table.Self(), getpid());

    // A child started by the runner: a real process of ours to find and end.
    std::atomic<int> stop{0};
    std::atomic<bool> started{false};
    plat::RunOptions options;
    options.stop_request = &stop;
    // Output means the shell has run, so polling starts only once the child exists.
    options.on_output = [&](const char*, size_t) { started = true; };
    plat::RunResult result;
    std::thread runner([&] {
        result = plat::RunProcess("/bin/sh", {"sh", "-c", "echo up; exec /bin/sleep 30"}, options);
    });
    while (!started)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    pid_t child = 0;
    std::vector<ProcessEntry> snapshot;
    // The shell is named sleep only after its exec, so the table is read again every 10 ms, for
    // about 4 s at most.
    for (int tries = 0; tries < 400 && child == 0; ++tries) {  // until exec has happened
        snapshot = table.Snapshot();
        for (const ProcessEntry& e : snapshot) {
            // Requiring descent from this process skips any other sleep on the machine.
            if (e.name == "sleep" && DescendsFrom(snapshot, e.pid, getpid()))
                child = e.pid;
        }
        if (child == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bool found_self = false;
    for (const ProcessEntry& e : snapshot) {
        if (e.pid == getpid()) {
            found_self = true;
            EXPECT_EQ(e.parent, getppid());
        }
    }
    EXPECT_TRUE(found_self);
    ASSERT_NE(child, 0);
    EXPECT_TRUE(table.Terminate(child));
    runner.join();
    EXPECT_TRUE(result.signaled);
    EXPECT_FALSE(result.ended_by_us);  // the process table ended it, not the runner
    EXPECT_FALSE(table.Terminate(0));
}

}  // namespace

#include "platform/process.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "temp_dir.h"

namespace {

using plat::RunOptions;
using plat::RunProcess;
using plat::RunResult;

TEST(SplitCommandLine, WindowsRules)
{
    using Args = std::vector<std::string>;
    struct Case {
        const char* line;
        Args want;
    } cases[] = {
        {"proc.dll -dNOPAUSE -dBATCH ", {"proc.dll", "-dNOPAUSE", "-dBATCH"}},
        {"proc.dll -sOutputFile=\"/out/My Doc/a.pdf\" \"/in/x y.pcl\" ",
         {"proc.dll", "-sOutputFile=/out/My Doc/a.pdf", "/in/x y.pcl"}},
        {"\"C:\\Program Files\\a\\proc.dll\" x", {"C:\\Program Files\\a\\proc.dll", "x"}},
        {"C:\\dir\\\"a b\"\\ c", {"C:\\dir\\a b\\", "c"}},  // the program: no escapes
        {"p a\\\\\\b \"c\\\\\" d", {"p", "a\\\\\\b", "c\\", "d"}},  // 2n + quote: n, toggles
        {"p a\\\"b", {"p", "a\"b"}},                      // 2n+1 + quote: literal quote
        {"p a\\\\\\\"b", {"p", "a\\\"b"}},
        {"p \"a\"\"b\" c", {"p", "a\"b", "c"}},           // "" inside quotes: a quote
        {"p \"\" x", {"p", "", "x"}},                     // an empty argument
        {"p \t x\ty  ", {"p", "x", "y"}},
        {"   lead", {"lead"}},
        {"", {}},
        {"p \"open end", {"p", "open end"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::SplitCommandLine(c.line), c.want) << c.line;
}

int OpenFdCount()
{
    int count = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++count;
        closedir(d);
    }
    return count;
}

// A file under /proc, or "" when it cannot be read. Any process of the machine
// may exit while its files are read, and the read then fails with ESRCH: a
// stream iterator would throw at that moment, so plain reads are used.
std::string ReadProcFile(const std::string& path)
{
    std::string data;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return data;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return data;
}

// Processes of `group` that are still running (zombies waiting for init do not count).
int LiveMembers(pid_t group)
{
    int live = 0;
    DIR* d = opendir("/proc");
    if (!d)
        return -1;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9')
            continue;
        std::string stat = ReadProcFile(std::string("/proc/") + e->d_name + "/stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int ppid = 0, pgrp = 0;
        if (sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &ppid, &pgrp) == 3 &&
            pgrp == group && state != 'Z')
            ++live;
    }
    closedir(d);
    return live;
}

// Waits (generously) for a group to be gone: killed processes leave at once,
// but their reaping by init is not ours to time.
bool GroupGone(pid_t group)
{
    for (int i = 0; i < 200; ++i) {
        if (LiveMembers(group) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

RunResult RunSh(const std::string& script, RunOptions options = {}, std::string* out = nullptr)
{
    if (out) {
        options.on_output = [out](const char* data, size_t len) { out->append(data, len); };
    }
    return RunProcess("/bin/sh", {"sh", "-c", script}, options);
}

TEST(RunProcess, ReadsOutputInBlocksAndReportsTheExit)
{
    const int fds = OpenFdCount();
    size_t total = 0, largest = 0;
    RunOptions options;
    options.on_output = [&](const char*, size_t len) {
        total += len;
        largest = std::max(largest, len);
    };
    RunResult r = RunProcess("/usr/bin/head", {"head", "-c", "5000000", "/dev/zero"}, options);
    EXPECT_EQ(r.result, 1);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_FALSE(r.ended_by_us);
    EXPECT_EQ(total, 5000000u);
    EXPECT_LE(largest, 1024u);

    r = RunProcess("/bin/true", {"true"});
    EXPECT_EQ(r.result, 1);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 0);

    std::string text;
    r = RunSh("echo \"$0|$1\"; exit 3", {}, &text);
    EXPECT_EQ(text, "sh|\n");
    EXPECT_EQ(r.exit_code, 3);

    // Arguments arrive as given: no shell sees them.
    text.clear();
    RunOptions capture;
    capture.on_output = [&](const char* data, size_t len) { text.append(data, len); };
    RunProcess("/bin/echo", {"echo", "a b", "$HOME", "`x`;|"}, capture);
    EXPECT_EQ(text, "a b $HOME `x`;|\n");

    // Standard input is a pipe that delivers nothing and ends.
    text.clear();
    RunSh("if read line; then echo got; else echo eof; fi", {}, &text);
    EXPECT_EQ(text, "eof\n");
    EXPECT_EQ(OpenFdCount(), fds);
}

TEST(RunProcess, CannotStart)
{
    const int fds = OpenFdCount();
    RunResult r = RunProcess("/no/such/program", {"program"});
    EXPECT_EQ(r.result, -2);
    EXPECT_EQ(r.start_error, ENOENT);  // the cause the converter's log gives
    EXPECT_FALSE(r.exited);
    r = RunProcess("proc.dll-not-in-path", {});  // no PATH search
    EXPECT_EQ(r.result, -2);
    r = RunProcess("", {});
    EXPECT_EQ(r.result, -2);
    EXPECT_EQ(OpenFdCount(), fds);
}

TEST(RunProcess, CrashIsReportedAsSignal)
{
    RunResult r = RunSh("kill -SEGV $$");
    EXPECT_EQ(r.result, 1);
    EXPECT_TRUE(r.signaled);
    EXPECT_EQ(r.signal, SIGSEGV);
    EXPECT_FALSE(r.ended_by_us);
}

TEST(RunProcess, LateExitAfterClosingOutputIsEndedAfterTheGrace)
{
    RunOptions options;
    options.exit_grace_ms = 300;
    std::string pid;
    RunResult r = RunSh("echo $$; exec >&-; sleep 30", options, &pid);
    EXPECT_EQ(r.result, 1);
    EXPECT_TRUE(r.ended_by_us);
    EXPECT_TRUE(r.signaled);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_TRUE(GroupGone(std::atoi(pid.c_str())));  // the sleep went with it
}

TEST(RunProcess, GrandchildHoldingTheOutputCannotHangTheReader)
{
    RunOptions options;
    options.exit_grace_ms = 300;
    std::string pid;
    const auto start = std::chrono::steady_clock::now();
    RunResult r = RunSh("echo $$; sleep 30 & exit 0", options, &pid);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.result, 1);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_FALSE(r.ended_by_us);                // the child itself exited
    EXPECT_LT(took, std::chrono::seconds(20));  // did not wait for the sleep
    EXPECT_TRUE(GroupGone(std::atoi(pid.c_str())));

    // One that let go of the output is ended too once the child has exited.
    pid.clear();
    r = RunSh("echo $$; sleep 30 >/dev/null & exit 0", options, &pid);
    EXPECT_TRUE(r.exited);
    EXPECT_TRUE(GroupGone(std::atoi(pid.c_str())));
}

TEST(RunProcess, StopRequestEndsAHangingChildAndItsGroup)
{
    const int fds = OpenFdCount();
    std::atomic<int> stop{0};
    RunOptions options;
    options.stop_request = &stop;
    std::string pid;
    std::atomic<bool> started{false};
    options.on_output = [&](const char* data, size_t len) {
        pid.append(data, len);
        started = true;
    };
    RunResult r;
    std::thread worker([&] { r = RunProcess("/bin/sh", {"sh", "-c", "echo $$; sleep 30 & sleep 30"}, options); });
    while (!started)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = 1;
    worker.join();
    EXPECT_EQ(r.result, 1);
    EXPECT_TRUE(r.ended_by_us);
    EXPECT_TRUE(r.signaled);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_TRUE(GroupGone(std::atoi(pid.c_str())));

    // A flood ended the same way.
    stop = 0;
    size_t total = 0;
    options.on_output = [&](const char*, size_t len) {
        total += len;
        if (total > 1000000)
            stop = 1;
    };
    r = RunProcess("/usr/bin/yes", {"yes"}, options);
    EXPECT_TRUE(r.ended_by_us);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_EQ(OpenFdCount(), fds);
}

// With a stop grace, a stop request lets the child finish its work; only one
// still running when the grace has passed is ended, and said to be stopped.
TEST(RunProcess, StopGraceLetsTheChildFinish)
{
    std::atomic<int> stop{0};
    RunOptions options;
    options.stop_request = &stop;
    options.stop_grace_ms = 20000;
    std::string text;
    options.on_output = [&](const char* data, size_t len) {
        text.append(data, len);
        stop = 1;  // asked to stop as soon as the child speaks
    };
    RunResult r = RunProcess("/bin/sh", {"sh", "-c", "echo start; sleep 0.3; echo done"}, options);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_FALSE(r.ended_by_us);
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(text, "start\ndone\n");

    stop = 0;
    text.clear();
    options.stop_grace_ms = 200;
    r = RunProcess("/bin/sh", {"sh", "-c", "echo $$; sleep 30 & sleep 30"}, options);
    EXPECT_TRUE(r.ended_by_us);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_TRUE(GroupGone(std::atoi(text.c_str())));
}

}  // namespace

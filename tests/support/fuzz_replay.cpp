/*
 * Replays each kept fuzzing input of a folder through a command, each in a child process of its
 * own under a time limit. KeptInputs gives the inputs in sorted order. RunWithLimit starts the
 * child while a timer thread shares a stop flag, a mutex and a condition variable with it.
 * ExpectKeptInputsEndCleanly turns each run's result into test expectations.
 */
#include "support/fuzz_replay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/process.h"

namespace fs = std::filesystem;

namespace qctest {
namespace {

std::vector<fs::path> KeptInputs(const fs::path& folder)
{
    std::vector<fs::path> inputs;
    std::error_code ec;
    // The error_code overload keeps a missing or unreadable folder from throwing: the loop then
    // sees no entries, the list comes back empty, and the caller's emptiness assertion reports it.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
            inputs.push_back(entry.path());
    }
    // Sorting fixes the replay order by path, whatever order the directory yields.
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

// Runs `argv` (its program first); a stop request ends it when `limit` runs
// out first.
plat::RunResult RunWithLimit(const std::vector<std::string>& argv, std::chrono::seconds limit,
                             std::string* output)
{
    std::atomic<int> stop{0};
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    // The timer waits on `done` for at most `limit`; the predicate guards against spurious
    // wake-ups, and a timeout with `finished` still false raises the stop flag that RunProcess
    // reads.
    std::thread timer([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!done.wait_for(lock, limit, [&] { return finished; }))
            stop = 1;
    });
    plat::RunOptions options;
    options.stop_request = &stop;
    options.on_output = [output](const char* bytes, size_t n) { output->append(bytes, n); };
    plat::RunResult result = plat::RunProcess(argv[0], argv, options);
    {
        // Setting `finished` under the lock before notifying means the timer either sees it in its
        // predicate or gets the wake-up, so it never sleeps out the full limit; join must come
        // before return because the lambda refers to these locals.
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    done.notify_one();
    timer.join();
    return result;
}

}  // namespace

void ExpectKeptInputsEndCleanly(const std::vector<std::string>& command, const fs::path& folder,
                                std::chrono::seconds limit)
{
    const std::vector<fs::path> inputs = KeptInputs(folder);
    ASSERT_FALSE(inputs.empty()) << "no kept inputs in " << folder;
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.filename().string());
        std::vector<std::string> argv = command;
        argv.push_back(input.string());
        std::string output;
        const plat::RunResult run = RunWithLimit(argv, limit, &output);
        // An ASSERT leaves the whole function, so once a run cannot start, the remaining inputs
        // are not run.
        ASSERT_EQ(run.result, 1) << "the replay program could not be started";
        EXPECT_FALSE(run.ended_by_us) << "hang: still running after the time limit";
        EXPECT_TRUE(run.exited) << "ended by signal " << run.signal;
        EXPECT_EQ(run.exit_code, 0) << output;
    }
}

}  // namespace qctest

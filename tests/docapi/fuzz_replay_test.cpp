// Every input the stamping fuzzer (scripts/fuzz.sh) ever found crashing or
// hanging is kept in tests/docapi/fuzz_crashes/ (beside the slowest inputs of
// its corpus, named slow-*) and replayed here through the same harness: each
// file runs in a child process of its own (the replay program qc_fuzz_replay)
// with a time limit, and must be stamped or refused with a clean exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

// A pass over one small input takes well under a second; the limit leaves
// room for a slow sanitizer build and a busy machine, and still ends a hang.
constexpr auto kPerInputLimit = std::chrono::seconds(60);

std::vector<fs::path> KeptInputs()
{
    std::vector<fs::path> inputs;
    const fs::path folder = fs::path(QC_SOURCE_DIR) / "tests/docapi/fuzz_crashes";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
            inputs.push_back(entry.path());
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

// Runs the replay program on `input`; a stop request ends it when the limit
// runs out first.
plat::RunResult ReplayWithLimit(const fs::path& input, std::string* output)
{
    std::atomic<int> stop{0};
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread timer([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!done.wait_for(lock, kPerInputLimit, [&] { return finished; }))
            stop = 1;
    });
    plat::RunOptions options;
    options.stop_request = &stop;
    options.on_output = [output](const char* bytes, size_t n) { output->append(bytes, n); };
    plat::RunResult result =
        plat::RunProcess(QC_FUZZ_REPLAY, {QC_FUZZ_REPLAY, input.string()}, options);
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    done.notify_one();
    timer.join();
    return result;
}

TEST(FuzzReplay, EveryKeptInputIsStampedOrRefusedWithoutCrashOrHang)
{
    const std::vector<fs::path> inputs = KeptInputs();
    ASSERT_FALSE(inputs.empty()) << "no kept fuzzing inputs found";
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.filename().string());
        std::string output;
        const plat::RunResult run = ReplayWithLimit(input, &output);
        ASSERT_EQ(run.result, 1) << "the replay program could not be started";
        EXPECT_FALSE(run.ended_by_us) << "hang: still running after the time limit";
        EXPECT_TRUE(run.exited) << "ended by signal " << run.signal;
        EXPECT_EQ(run.exit_code, 0) << output;
    }
}

}  // namespace

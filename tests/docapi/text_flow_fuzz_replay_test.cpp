// Every input the text-flow fuzzer (scripts/fuzz.sh: textflow) found
// crashing, hanging or breaking a promise of the reader is kept in
// tests/docapi/fuzz_text_flow/, beside the seeds of its shapes (encodings with
// and without marks, line endings, tabs, form feeds, zero characters, binary
// bytes), and replayed here through the same harness: each file runs in a
// child process of its own (the replay program qc_text_flow_fuzz_replay) with
// a time limit, and must be read with a clean exit.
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

// A pass over one small input takes milliseconds; the limit leaves room for a
// sanitizer build on a busy machine and still ends a hang.
constexpr auto kPerInputLimit = std::chrono::seconds(60);

std::vector<fs::path> KeptInputs()
{
    std::vector<fs::path> inputs;
    const fs::path folder = fs::path(QC_SOURCE_DIR) / "tests/docapi/fuzz_text_flow";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
            inputs.push_back(entry.path());
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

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
    plat::RunResult result = plat::RunProcess(
        QC_TEXT_FLOW_FUZZ_REPLAY, {QC_TEXT_FLOW_FUZZ_REPLAY, input.string()}, options);
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    done.notify_one();
    timer.join();
    return result;
}

TEST(TextFlowFuzzReplay, EveryKeptInputIsReadWithoutCrashHangOrBrokenPromise)
{
    const std::vector<fs::path> inputs = KeptInputs();
    ASSERT_FALSE(inputs.empty()) << "no kept text-flow inputs";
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

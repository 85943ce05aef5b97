// Every input the image-loader fuzzers (scripts/fuzz.sh: jpeg, gif, png, tiff)
// found crashing or hanging is kept in tests/writer/fuzz_images/<loader>/,
// beside a few seeds of each loader, and replayed here through the same harness: each
// file runs in a child process of its own (the replay program
// qc_image_fuzz_replay) with a time limit, and must be read or refused with a
// clean exit.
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

// One pass over a small input takes milliseconds; the limit leaves room for a
// sanitizer build on a busy machine and still ends a hang.
constexpr auto kPerInputLimit = std::chrono::seconds(30);

std::vector<fs::path> KeptInputs(const std::string& reader)
{
    std::vector<fs::path> inputs;
    const fs::path folder = fs::path(QC_SOURCE_DIR) / "tests/writer/fuzz_images" / reader;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
            inputs.push_back(entry.path());
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

plat::RunResult ReplayWithLimit(const std::string& reader, const fs::path& input,
                                std::string* output)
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
        QC_IMAGE_FUZZ_REPLAY, {QC_IMAGE_FUZZ_REPLAY, reader, input.string()}, options);
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    done.notify_one();
    timer.join();
    return result;
}

class ImageFuzzReplay : public ::testing::TestWithParam<const char*> {};

TEST_P(ImageFuzzReplay, EveryKeptInputIsReadOrRefusedWithoutCrashOrHang)
{
    const std::vector<fs::path> inputs = KeptInputs(GetParam());
    ASSERT_FALSE(inputs.empty()) << "no kept inputs for " << GetParam();
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.filename().string());
        std::string output;
        const plat::RunResult run = ReplayWithLimit(GetParam(), input, &output);
        ASSERT_EQ(run.result, 1) << "the replay program could not be started";
        EXPECT_FALSE(run.ended_by_us) << "hang: still running after the time limit";
        EXPECT_TRUE(run.exited) << "ended by signal " << run.signal;
        EXPECT_EQ(run.exit_code, 0) << output;
    }
}

INSTANTIATE_TEST_SUITE_P(Images, ImageFuzzReplay,
                         ::testing::Values("jpeg", "gif", "png", "tiff"));

}  // namespace

// Every input the text-flow fuzzer (scripts/fuzz.sh: textflow) found
// crashing, hanging or breaking a promise of the reader is kept in
// tests/docapi/fuzz_text_flow/, beside the seeds of its shapes (encodings with
// and without marks, line endings, tabs, form feeds, zero characters, binary
// bytes), and replayed here through the same harness: each file runs in a
// child process of its own (the replay program qc_fuzz_replay) with
// a time limit, and must be read with a clean exit.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "support/fuzz_replay.h"

namespace {

// A pass over one small input takes milliseconds; the limit leaves room for a
// sanitizer build on a busy machine and still ends a hang.
constexpr auto kPerInputLimit = std::chrono::seconds(60);

TEST(TextFlowFuzzReplay, EveryKeptInputIsReadWithoutCrashHangOrBrokenPromise)
{
    qctest::ExpectKeptInputsEndCleanly({QC_FUZZ_REPLAY, "textflow"},
                                       std::filesystem::path(QC_SOURCE_DIR) / "tests/docapi/fuzz_text_flow",
                                       kPerInputLimit);
}

}  // namespace

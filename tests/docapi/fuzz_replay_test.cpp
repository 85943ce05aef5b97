// Every input the stamping fuzzer (scripts/fuzz.sh) ever found crashing or
// hanging is kept in tests/docapi/fuzz_crashes/ (beside the slowest inputs of
// its corpus, named slow-*) and replayed here through the same harness: each
// file runs in a child process of its own (the replay program qc_fuzz_replay)
// with a time limit, and must be stamped or refused with a clean exit.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "support/fuzz_replay.h"

namespace {

// A pass over one small input takes well under a second; the limit leaves
// room for a slow sanitizer build and a busy machine, and still ends a hang.
constexpr auto kPerInputLimit = std::chrono::seconds(60);

TEST(FuzzReplay, EveryKeptInputIsStampedOrRefusedWithoutCrashOrHang)
{
    qctest::ExpectKeptInputsEndCleanly({QC_FUZZ_REPLAY, "stamp"},
                                       std::filesystem::path(QC_SOURCE_DIR) / "tests/docapi/fuzz_crashes",
                                       kPerInputLimit);
}

}  // namespace

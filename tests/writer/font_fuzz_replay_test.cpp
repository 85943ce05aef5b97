// Every input the font-reader fuzzers (scripts/fuzz.sh: afm, pfm, sfnt, cmap,
// subset, type1) found crashing or hanging is kept in tests/writer/fuzz_fonts/<reader>/,
// beside a few seeds of each reader, and replayed here through the same harness: each
// file runs in a child process of its own (the replay program
// qc_fuzz_replay) with a time limit, and must be read or refused with a
// clean exit.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "support/fuzz_replay.h"

namespace {

// One pass over a small input takes milliseconds; the limit leaves room for a
// sanitizer build on a busy machine and still ends a hang.
constexpr auto kPerInputLimit = std::chrono::seconds(30);

class FontFuzzReplay : public ::testing::TestWithParam<const char*> {};

TEST_P(FontFuzzReplay, EveryKeptInputIsReadOrRefusedWithoutCrashOrHang)
{
    qctest::ExpectKeptInputsEndCleanly(
        {QC_FUZZ_REPLAY, GetParam()},
        std::filesystem::path(QC_SOURCE_DIR) / "tests/writer/fuzz_fonts" / GetParam(), kPerInputLimit);
}

INSTANTIATE_TEST_SUITE_P(Readers, FontFuzzReplay,
                         ::testing::Values("afm", "pfm", "sfnt", "cmap", "subset", "type1"));

}  // namespace

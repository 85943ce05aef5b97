// libFuzzer entry point of the installed-font loader and TrueType subset builder. Built only by scripts/fuzz.sh
// (clang with -fsanitize=fuzzer).
#include <cstddef>
#include <cstdint>

#include "tools/fuzz/font_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    qc_fuzz_font_one(QC_FUZZ_SUBSET, data, size);
    return 0;
}

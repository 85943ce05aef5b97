// libFuzzer entry point of the Type 1 program readers (PFB, PFA and the
// ".t1" form), through the writer of an embedded Type 1 font. Built only by
// scripts/fuzz.sh (clang with -fsanitize=fuzzer).
#include <cstddef>
#include <cstdint>

#include "tools/fuzz/font_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    qc_fuzz_font_one(QC_FUZZ_TYPE1, data, size);
    return 0;
}

// libFuzzer entry point of the stamping road: open for update, stamp every
// page, save. Built only by scripts/fuzz.sh (clang with -fsanitize=fuzzer).
#include <cstddef>
#include <cstdint>

#include "tools/fuzz/stamp_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    qc_fuzz_stamp_one(data, size);
    return 0;
}

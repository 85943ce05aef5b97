// libFuzzer entry point of the TIFF loader. Built only by scripts/fuzz.sh
// (clang with -fsanitize=fuzzer).
#include <cstddef>
#include <cstdint>

#include "tools/fuzz/image_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    qc_fuzz_image_one(QC_FUZZ_TIFF, data, size);
    return 0;
}

// libFuzzer entry point of the text-flow reader (bytes in, lines out, then
// wrapped, paginated and drawn). Built only by scripts/fuzz.sh (clang with
// -fsanitize=fuzzer).
#include <cstddef>
#include <cstdint>

#include "tools/fuzz/text_flow_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    qc_fuzz_text_flow_one(data, size);
    return 0;
}

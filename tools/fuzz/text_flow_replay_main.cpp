// Runs the text-flow reader once over each file named on the command line (a
// kept fuzzing input). Exits 0 when every file was read; a broken promise, a
// crash or a sanitizer report ends it otherwise. The replay test runs it in a
// child process per file so that a hang is cut off by a time limit.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "tools/fuzz/text_flow_harness.h"

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 2;
        }
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                              std::istreambuf_iterator<char>()};
        const int result = qc_fuzz_text_flow_one(bytes.data(), bytes.size());
        std::printf("%s: %d\n", argv[i], result);
        if (result < 0)
            return 1;
    }
    return 0;
}

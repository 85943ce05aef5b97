// Runs one image loader over each file named on the command line (kept
// fuzzing inputs): image_replay jpeg|gif|png|tiff FILE... Exits 0 when every file
// was read or refused; a crash or a sanitizer report ends it otherwise. The
// replay test runs it in a child process per file so that a hang is cut off
// by a time limit.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "tools/fuzz/image_harness.h"

int main(int argc, char** argv)
{
    const int kind = argc > 1 ? qc_fuzz_image_kind(argv[1]) : -1;
    if (kind < 0) {
        std::fprintf(stderr, "usage: %s jpeg|gif|png|tiff FILE...\n", argv[0]);
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 2;
        }
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                              std::istreambuf_iterator<char>()};
        const int result = qc_fuzz_image_one(kind, bytes.data(), bytes.size());
        std::printf("%s: %d\n", argv[i], result);
    }
    return 0;
}

// Replays kept fuzzing inputs through the harness of one fuzz target:
//   qc_fuzz_replay TARGET FILE...
// TARGET is a target of scripts/fuzz.sh; each file goes through the same pass
// as under the fuzzer and its result is printed. Exits 0 when every file was
// read, stamped or refused, 2 on a bad call or an unreadable file, and 1 when
// a text-flow pass could not run; a crash, a sanitizer report or a broken
// promise of the text-flow reader ends it otherwise. The replay tests run it
// in a child process per file so that a hang is cut off by a time limit.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "tools/fuzz/font_harness.h"
#include "tools/fuzz/image_harness.h"
#include "tools/fuzz/stamp_harness.h"
#include "tools/fuzz/text_flow_harness.h"

namespace {

using Pass = int (*)(const std::uint8_t* data, std::size_t size);

struct Target {
    const char* name;        // as scripts/fuzz.sh names it
    Pass pass;
    bool negative_fails;     // a negative result: the pass could not run at all
};

template <int Kind>
int font_pass(const std::uint8_t* data, std::size_t size)
{
    return qc_fuzz_font_one(Kind, data, size);
}

template <int Kind>
int image_pass(const std::uint8_t* data, std::size_t size)
{
    return qc_fuzz_image_one(Kind, data, size);
}

// The stamping road answers -1 and -2 for files it refuses: only the text
// flow's negative result means that its pass did not run.
const Target kTargets[] = {
    {"stamp", qc_fuzz_stamp_one, false},
    {"afm", font_pass<QC_FUZZ_AFM>, false},
    {"pfm", font_pass<QC_FUZZ_PFM>, false},
    {"sfnt", font_pass<QC_FUZZ_SFNT>, false},
    {"cmap", font_pass<QC_FUZZ_CMAP>, false},
    {"subset", font_pass<QC_FUZZ_SUBSET>, false},
    {"type1", font_pass<QC_FUZZ_TYPE1>, false},
    {"jpeg", image_pass<QC_FUZZ_JPEG>, false},
    {"gif", image_pass<QC_FUZZ_GIF>, false},
    {"png", image_pass<QC_FUZZ_PNG>, false},
    {"tiff", image_pass<QC_FUZZ_TIFF>, false},
    {"textflow", qc_fuzz_text_flow_one, true},
};

const Target* find_target(const char* name)
{
    for (const Target& target : kTargets) {
        if (std::strcmp(target.name, name) == 0)
            return &target;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    const Target* target = argc > 1 ? find_target(argv[1]) : nullptr;
    if (!target) {
        std::fprintf(stderr, "usage: %s TARGET FILE...\ntargets:", argv[0]);
        for (const Target& t : kTargets)
            std::fprintf(stderr, " %s", t.name);
        std::fprintf(stderr, "\n");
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
        const int result = target->pass(bytes.data(), bytes.size());
        std::printf("%s: %d\n", argv[i], result);
        if (result < 0 && target->negative_fails)
            return 1;
    }
    return 0;
}

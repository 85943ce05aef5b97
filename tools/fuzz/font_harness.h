// One pass of a font-file reader over arbitrary bytes, shared by the libFuzzer
// targets (built by scripts/fuzz.sh with clang) and the replay runner of the
// normal test run (built with the project's compiler). The installed-font
// passes serve the bytes through a host of their own in place of the
// system's.
#pragma once

#include <cstddef>
#include <cstdint>

// The readers a pass can run.
enum QcFuzzFontKind : int {
    QC_FUZZ_AFM = 0,    // AFM metrics, as winansi and as the font's own encoding
    QC_FUZZ_PFM = 1,    // PFM metrics
    QC_FUZZ_SFNT = 2,   // TrueType/OpenType, as builtin, winansi and macroman, embedded
    QC_FUZZ_CMAP = 3,   // a cmap table: the format-4 lookup through the installed-font host
    QC_FUZZ_SUBSET = 4, // an installed font, loaded, embedded as a subset and written
    QC_FUZZ_TYPE1 = 5,  // a Type 1 program file (PFB, PFA or ".t1"), embedded and written
};

/* Reads `size` bytes of `data` (borrowed; null only with size 0) with the
   reader of `kind` into fresh records of a document in memory, then writes
   every record that loaded as font objects. Returns the number of records
   that loaded, or -1 for an unknown kind or when no context could be made. */
int qc_fuzz_font_one(int kind, const std::uint8_t* data, std::size_t size);

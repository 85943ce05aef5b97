// One pass of an image loader over arbitrary bytes, shared by the libFuzzer
// targets (built by scripts/fuzz.sh with clang) and the replay runner of the
// normal test run (built with the project's compiler).
#pragma once

#include <cstddef>
#include <cstdint>

// The loaders a pass can run.
enum QcFuzzImageKind : int {
    QC_FUZZ_JPEG = 0,   // the JPEG loader
    QC_FUZZ_GIF = 1,    // the GIF loader (codes re-packed, or decoded)
    QC_FUZZ_PNG = 2,    // the PNG loader (IDAT data passed through, or decoded by libpng)
    QC_FUZZ_TIFF = 3,   // the TIFF loader (strips passed through, or decoded by libtiff)
};

/* Writes `size` bytes of `data` to a scratch file, opens it with the loader
   of `kind` on a page of a new document in memory (plain, then with the
   loader's option), places and closes the image, and ends the document.
   Returns the number of opens that gave a handle, or -1 for an unknown kind
   or when no context could be made. */
int qc_fuzz_image_one(int kind, const std::uint8_t* data, std::size_t size);

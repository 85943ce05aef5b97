// One pass of the text-flow reader over arbitrary bytes (bytes in, lines
// out), shared by the libFuzzer target (built by scripts/fuzz.sh with clang)
// and the replay runner of the normal test run (built with the project's
// compiler).
#pragma once

#include <cstddef>
#include <cstdint>

/* Splits `size` bytes of `data` into text-flow lines (two tab widths, form
   feeds on and off), wraps them at word boundaries and at the character on a
   page with room and one with none, paginates them, and flows them from a
   scratch file onto pages of a new document in memory. Aborts when a result
   breaks the reader's promises (an empty line, a line ending, a zero byte or
   a form feed inside a line, wrapping that loses or adds a byte or makes an
   empty piece). Returns the number of lines first read, or -1 when the
   scratch file or a context could not be made. */
int qc_fuzz_text_flow_one(const std::uint8_t* data, std::size_t size);

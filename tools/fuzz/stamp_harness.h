// One pass of the stamping road over arbitrary bytes, shared by the libFuzzer
// target (built by scripts/fuzz.sh with clang) and the replay runner of the
// normal test run (built with the project's compiler).
#pragma once

#include <cstddef>
#include <cstdint>

// Most pages one pass stamps: a fuzzed page tree can claim millions of pages,
// and the road per page is the same after the first few.
constexpr std::int32_t kFuzzStampPageCap = 50;

// Owner and user passwords of the second open attempt; seed files encrypted
// with them get past the password check.
constexpr const char* kFuzzOwnerPassword = "opass";
constexpr const char* kFuzzUserPassword = "upass";

/* Writes `size` bytes of `data` (borrowed; null only with size 0) to a fresh
   temporary file, opens it for update through a Document (no passwords, then
   kFuzzOwnerPassword / kFuzzUserPassword), stamps a text watermark onto every
   page up to kFuzzStampPageCap, saves, destroys the document and removes the
   file. Returns the last open result (1 opened and saved, 0, -1 or -2 refused),
   or -3 when the temporary file could not be written. */
int qc_fuzz_stamp_one(const std::uint8_t* data, std::size_t size);

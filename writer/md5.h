// MD5 message digest (RFC 1321) for the writer: the file identifier /ID, the
// resource-name tag and the standard security handler's keys.
#pragma once

#include <cstddef>
#include <cstdint>

// Running state of one digest. Plain data: callers may keep it on the stack.
struct Md5Context {
    std::uint32_t state[4];     // A, B, C, D
    std::uint32_t count[2];     // bits hashed so far, low word first (modulo 2^64)
    unsigned char buffer[64];   // input not yet making up a whole block
};

/* Starts a digest: the RFC's initial words, nothing counted. Null is ignored. */
void md5_init(Md5Context* context);

/* Adds `length` bytes of `data` (borrowed); null context or data is ignored. */
void md5_update(Md5Context* context, const void* data, std::size_t length);

/* Pads, writes the 16-byte digest to `digest` (skipped when null) and then
   zeroes the whole context; a null context is ignored. */
void md5_final(unsigned char digest[16], Md5Context* context);

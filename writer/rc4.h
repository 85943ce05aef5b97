// RC4 stream cipher for the writer's standard security handler (strings and
// streams of RC4-encrypted documents).
#pragma once

#include <cstddef>
#include <cstdint>

// Key state: the permutation and its two indices. The state advances with every
// byte crypted, so one key serves one string or stream at a time.
struct Rc4Key {
    std::uint32_t x;            // first index, 0 after the key schedule
    std::uint32_t y;            // second index, 0 after the key schedule
    std::uint32_t data[256];    // permutation of 0..255
};

/* Runs the key schedule over `length` bytes of `keyBytes` (used cyclically);
   x = y = 0 afterwards. Null or empty key bytes leave the identity permutation;
   a null key is ignored. */
void rc4_set_key(Rc4Key* key, std::size_t length, const void* keyBytes);

/* XORs `length` keystream bytes into `output` from `input`; the two may be the
   same buffer (in place). The key's state carries over to the next call. */
void rc4_crypt(Rc4Key* key, std::size_t length, const void* input, void* output);

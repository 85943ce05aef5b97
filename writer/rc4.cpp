// RC4 key schedule and keystream generator.
#include "writer/rc4.h"

void rc4_set_key(Rc4Key* key, std::size_t length, const void* keyBytes)
{
    if (key == nullptr)
        return;
    // The identity permutation and zero indices are set before the key check, so a null or empty
    // key still leaves a fresh state.
    for (std::uint32_t i = 0; i < 256; ++i)
        key->data[i] = i;
    key->x = 0;
    key->y = 0;
    if (keyBytes == nullptr || length == 0)
        return;

    const auto* bytes = static_cast<const unsigned char*>(keyBytes);
    std::uint32_t j = 0;
    std::size_t k = 0;
    for (std::uint32_t i = 0; i < 256; ++i) {
        j = (j + key->data[i] + bytes[k]) & 0xff;
        const std::uint32_t t = key->data[i];
        key->data[i] = key->data[j];
        key->data[j] = t;
        // Key bytes are reused cyclically: a 5-byte key feeds indices 0..4, then 0..4 again,
        // across the 256 steps.
        if (++k == length)
            k = 0;
    }
}

void rc4_crypt(Rc4Key* key, std::size_t length, const void* input, void* output)
{
    if (key == nullptr || input == nullptr || output == nullptr)
        return;
    const auto* in = static_cast<const unsigned char*>(input);
    auto* out = static_cast<unsigned char*>(output);

    // Indices are masked so a damaged state can never index outside the table.
    std::uint32_t x = key->x & 0xff;
    std::uint32_t y = key->y & 0xff;
    std::uint32_t* s = key->data;
    for (std::size_t n = 0; n < length; ++n) {
        x = (x + 1) & 0xff;
        const std::uint32_t sx = s[x];
        y = (y + sx) & 0xff;
        const std::uint32_t sy = s[y];
        s[x] = sy;
        s[y] = sx;
        // Each output byte is the input byte XORed with the table entry at (sx + sy) mod 256,
        // taken after the swap.
        out[n] = static_cast<unsigned char>(in[n] ^ s[(sx + sy) & 0xff]);
    }
    // The indices are stored back so the next call continues the same keystream.
    key->x = x;
    key->y = y;
}

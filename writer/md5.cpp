// MD5 as defined in RFC 1321. Words are assembled from bytes explicitly, so the
// digest does not depend on the host's byte order or on buffer alignment.
#include "writer/md5.h"

#include <bit>
#include <cstring>

namespace {

// T[i] = floor(2^32 * |sin(i + 1)|), i in radians.
constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee,
    0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be,
    0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa,
    0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c,
    0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05,
    0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039,
    0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1,
    0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left-rotation amounts, four per round.
constexpr int kShift[4][4] = {
    {7, 12, 17, 22},
    {5, 9, 14, 20},
    {4, 11, 16, 23},
    {6, 10, 15, 21},
};

/* Writes `count` words to `output` as little-endian bytes (4 per word). */
void md5_encode(unsigned char* output, const std::uint32_t* input, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        output[4 * i] = static_cast<unsigned char>(input[i]);
        output[4 * i + 1] = static_cast<unsigned char>(input[i] >> 8);
        output[4 * i + 2] = static_cast<unsigned char>(input[i] >> 16);
        output[4 * i + 3] = static_cast<unsigned char>(input[i] >> 24);
    }
}

/* Reads `count` little-endian words from `input` (4 bytes per word). */
void md5_decode(std::uint32_t* output, const unsigned char* input, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        output[i] = static_cast<std::uint32_t>(input[4 * i])
                    | (static_cast<std::uint32_t>(input[4 * i + 1]) << 8)
                    | (static_cast<std::uint32_t>(input[4 * i + 2]) << 16)
                    | (static_cast<std::uint32_t>(input[4 * i + 3]) << 24);
    }
}

/* Mixes one 64-byte block into `state`: four rounds of sixteen steps. */
void md5_transform(std::uint32_t state[4], const unsigned char block[64])
{
    std::uint32_t x[16];
    md5_decode(x, block, 16);

    std::uint32_t a = state[0];
    std::uint32_t b = state[1];
    std::uint32_t c = state[2];
    std::uint32_t d = state[3];

    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        std::uint32_t f;
        int k;
        switch (round) {
        case 0:
            f = (b & c) | (~b & d);
            k = i;
            break;
        case 1:
            f = (b & d) | (c & ~d);
            k = (5 * i + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            k = (3 * i + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            k = (7 * i) % 16;
            break;
        }
        const std::uint32_t sum = a + f + kSine[i] + x[k];
        a = d;
        d = c;
        c = b;
        b = b + std::rotl(sum, kShift[round][i % 4]);
    }

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;

    // The message words of a key derivation should not linger on the stack.
    std::memset(x, 0, sizeof x);
}

} // namespace

void md5_init(Md5Context* context)
{
    if (context == nullptr)
        return;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    context->count[0] = 0;
    context->count[1] = 0;
    std::memset(context->buffer, 0, sizeof context->buffer);
}

void md5_update(Md5Context* context, const void* data, std::size_t length)
{
    if (context == nullptr || data == nullptr || length == 0)
        return;
    const auto* input = static_cast<const unsigned char*>(data);

    // Bytes already waiting in the buffer, from the bit count.
    std::size_t index = (context->count[0] >> 3) & 0x3f;

    // 64-bit bit count kept as two words; wraps modulo 2^64 as the RFC's does.
    const std::uint32_t low_bits = static_cast<std::uint32_t>(length << 3);
    context->count[0] += low_bits;
    if (context->count[0] < low_bits)
        ++context->count[1];
    context->count[1] += static_cast<std::uint32_t>(length >> 29);

    const std::size_t space = 64 - index;
    std::size_t i = 0;
    if (length >= space) {
        std::memcpy(context->buffer + index, input, space);
        md5_transform(context->state, context->buffer);
        for (i = space; i + 64 <= length; i += 64)
            md5_transform(context->state, input + i);
        index = 0;
    }
    std::memcpy(context->buffer + index, input + i, length - i);
}

void md5_final(unsigned char digest[16], Md5Context* context)
{
    if (context == nullptr)
        return;

    unsigned char bits[8];
    md5_encode(bits, context->count, 2);

    // Pad to 56 bytes modulo 64, then the bit count of the message itself.
    static const unsigned char padding[64] = {0x80};
    const std::size_t index = (context->count[0] >> 3) & 0x3f;
    const std::size_t pad_length = index < 56 ? 56 - index : 120 - index;
    md5_update(context, padding, pad_length);
    md5_update(context, bits, 8);

    if (digest != nullptr)
        md5_encode(digest, context->state, 4);

    std::memset(context, 0, sizeof *context);
}

#pragma once
// Big-endian reads of the numbers in font and image files (sfnt tables, PNG
// chunk lengths, JPEG markers), from bytes the caller has checked are there.
#include <cstdint>

namespace plat {

/* The unsigned 16-bit number at `p`, most significant byte first. */
inline std::uint16_t Be16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

/* The two's-complement 16-bit number at `p`, most significant byte first. */
inline std::int16_t SignedBe16(const unsigned char* p)
{
    return static_cast<std::int16_t>(Be16(p));
}

/* The unsigned 32-bit number at `p`, most significant byte first. */
inline std::uint32_t Be32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(Be16(p)) << 16 | Be16(p + 2);
}

}  // namespace plat

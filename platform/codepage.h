#pragma once
// Conversion between UTF-8 (this platform's text) and Windows-1252 ("WinAnsi",
// the encoding of the texts handed to the PDF writer's host encoding), and
// from UTF-16 (text files written on Windows) to Windows-1252.
#include <string>
#include <string_view>

namespace plat {

/* Converts UTF-8 to Windows-1252. Characters with no Windows-1252 byte and every
   invalid UTF-8 sequence (overlong, surrogate, truncated, beyond U+10FFFF) become
   one '?' each. The five bytes Windows-1252 leaves undefined (0x81, 0x8D, 0x8F,
   0x90, 0x9D) come from U+0081 etc., as Windows itself maps them. */
std::string Utf8ToWindows1252(std::string_view utf8);

/* Converts UTF-16 code units (two bytes each, little-endian, or big-endian
   when `big_endian` is true) to Windows-1252, every unit to the end (a zero
   unit becomes a zero byte). Characters with no Windows-1252 byte, a
   surrogate pair (one '?' for the pair), a lone surrogate and an odd last
   byte become one '?' each. */
std::string Utf16ToWindows1252(std::string_view bytes, bool big_endian);

/* Converts Windows-1252 to UTF-8 (every byte has a character; the five undefined
   bytes become the C1 controls of the same number). */
std::string Windows1252ToUtf8(std::string_view text);

}  // namespace plat

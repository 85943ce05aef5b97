/*
 * Table tests for conversion between UTF-8 or UTF-16 and Windows-1252. Each character with no
 * Windows-1252 byte becomes one '?', and so does each broken input sequence. The UTF-16 cases run
 * in both byte orders. A full 256-byte round trip shows that the two directions are inverses.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

TEST(Codepage, Utf8ToWindows1252Table)
{
    // One '?' replaces each lead byte that can never start a sequence, so 0xC0 0xAF gives two. A
    // sequence that is well formed but decodes to an overlong form, a surrogate or a value past
    // U+10FFFF gives a single '?' for all its bytes. A truncated sequence also gives one '?', and
    // the byte that cut it short is read afresh.
    struct Case {
        std::string utf8;
        std::string want;
    } cases[] = {
        {"plain ASCII", "plain ASCII"},
        {"caf\xC3\xA9 \xC2\xA9", "caf\xE9 \xA9"},              // Latin-1 part
        {"\xE2\x82\xAC", "\x80"},                               // euro sign
        {"\xE2\x80\x9C" "q" "\xE2\x80\x9D", "\x93q\x94"},       // curly quotes
        {"\xC5\xB8\xE2\x84\xA2\xC5\xA0", "\x9F\x99\x8A"},       // Y diaeresis, trade mark, S caron
        {"\xC2\x81", "\x81"},                                   // an undefined byte, as Windows maps it
        {"\xC2\x80", "?"},                                      // other C1 controls have no byte
        {"\xE4\xB8\xAD\xF0\x9F\x98\x80", "??"},                 // CJK, emoji
        {"a\xFF" "b", "a?b"},                                   // invalid byte
        {"a\xC3", "a?"},                                        // truncated at the end
        {"\xC3(", "?("},                                        // broken sequence resumes
        {"\xC0\xAF", "??"},                                     // overlong lead C0 is invalid
        {"\xE0\x80\xAF", "?"},                                  // overlong three-byte
        {"\xED\xA0\x80", "?"},                                  // surrogate
        {"\xF4\x90\x80\x80", "?"},                              // beyond U+10FFFF
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::Utf8ToWindows1252(c.utf8), c.want) << c.utf8;
}

TEST(Codepage, Utf16ToWindows1252Table)
{
    // A surrogate pair counts as one character, and so gives one '?'. A lone surrogate also
    // becomes '?', while zero units are copied through.
    struct Case {
        const char* name;
        std::string le;   // little-endian units
        std::string want;
    } cases[] = {
        {"Latin-1 part", std::string("c\0a\0f\0\xE9\0", 8), "caf\xE9"},
        {"euro and curly quote", std::string("\xAC\x20\x1C\x20", 4), "\x80\x93"},
        {"CJK has no byte", std::string("\x2D\x4E", 2), "?"},
        {"a surrogate pair is one character", std::string("\x3D\xD8\x00\xDE" "a\0", 6), "?a"},
        {"a lone low surrogate", std::string("\x00\xDE" "a\0", 4), "?a"},
        {"a lone high surrogate before a letter", std::string("\x3D\xD8" "a\0", 4), "?a"},
        {"zero units are kept, the text read to its end", std::string("a\0\0\0b\0", 6),
         std::string("a\0b", 3)},
        {"half a unit at the end", std::string("a\0b", 3), "a?"},
        {"nothing", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plat::Utf16ToWindows1252(c.le, false), c.want);
        // The same units big-endian.
        std::string be = c.le;
        // Swapping each pair gives the big-endian form. For "a\0b" only the first pair swaps,
        // giving "\0ab". The odd trailing byte stays put and must still count as half a unit.
        for (size_t i = 0; i + 1 < be.size(); i += 2)
            std::swap(be[i], be[i + 1]);
        EXPECT_EQ(plat::Utf16ToWindows1252(be, true), c.want);
    }
}

TEST(Codepage, EveryByteRoundTrips)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    std::string utf8 = plat::Windows1252ToUtf8(all);
    // Every byte must come back unchanged, including those Windows-1252 leaves undefined. So each
    // byte needs its own code point, such as 0x81 mapping to the C1 control U+0081.
    EXPECT_EQ(plat::Utf8ToWindows1252(utf8), all);
    EXPECT_EQ(plat::Windows1252ToUtf8("\x80\xE9\x9C"), "\xE2\x82\xAC\xC3\xA9\xC5\x93");
}

}  // namespace

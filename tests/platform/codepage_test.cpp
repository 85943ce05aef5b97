#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace {

TEST(Codepage, Utf8ToWindows1252Table)
{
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

TEST(Codepage, EveryByteRoundTrips)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    std::string utf8 = plat::Windows1252ToUtf8(all);
    EXPECT_EQ(plat::Utf8ToWindows1252(utf8), all);
    EXPECT_EQ(plat::Windows1252ToUtf8("\x80\xE9\x9C"), "\xE2\x82\xAC\xC3\xA9\xC5\x93");
}

}  // namespace

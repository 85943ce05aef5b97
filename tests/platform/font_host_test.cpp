// The installed-font host: reads with GetFontData's rules over font bytes in
// memory, the character set GDI gives a font's code pages, and the system's
// host finding installed fonts by their exact names through fontconfig.
#include "platform/font_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kDejaVuBold[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const char kDroid[] = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
const char kSungti[] = "/usr/share/fonts/truetype/arphic-gbsn00lp/gbsn00lp.ttf";

std::string U16(unsigned v)
{
    return {static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)};
}

std::string U32(unsigned long v)
{
    return U16(v >> 16 & 0xFFFF) + U16(v & 0xFFFF);
}

// An sfnt file of `tables` in directory order by tag; `lengths` overrides a
// directory length.
std::string Sfnt(const std::map<std::string, std::string>& tables,
                 const std::map<std::string, unsigned long>& lengths = {})
{
    std::string file = U32(0x10000) + U16(static_cast<unsigned>(tables.size())) + U16(0) + U16(0) + U16(0);
    std::string data;
    const std::size_t base = 12 + 16 * tables.size();
    for (const auto& [tag, bytes] : tables) {
        const auto declared = lengths.count(tag) ? lengths.at(tag) : bytes.size();
        file += tag + U32(0) + U32(base + data.size()) + U32(declared);
        data += bytes;
    }
    return file + data;
}

std::string Os2(unsigned version, unsigned long code_pages)
{
    std::string os2 = U16(version) + std::string(76, '\x11');
    if (version >= 1)
        os2 += U32(code_pages) + U32(0);
    return os2;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::uint32_t Tag(const char* t)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(t[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(t[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(t[2])) << 8 |
           static_cast<unsigned char>(t[3]);
}

// Whole file through a host font.
std::string WholeFile(plat::HostFont& font)
{
    const std::int64_t size = font.ReadData(0, 0, nullptr, 0);
    std::string bytes(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    EXPECT_EQ(font.ReadData(0, 0, bytes.data(), static_cast<std::uint32_t>(bytes.size())), size);
    return bytes;
}

class SystemCharsetScope {
public:
    explicit SystemCharsetScope(int charset) { plat::SetSystemCharset(charset); }
    ~SystemCharsetScope() { plat::SetSystemCharset(0); }
};

TEST(MemoryHostFont, ReadsFollowGetFontData)
{
    const std::string head = std::string(50, 'h') + "TAIL";   // 54 bytes, as a head table is
    const std::string file = Sfnt({{"cvt ", "cvtcvt"}, {"head", head}, {"long", "short"}},
                                  {{"long", 1000}});
    plat::MemoryHostFont font(file);
    struct Case {
        const char* what;
        const char* tag;        // null: the whole file
        std::uint32_t offset;
        std::uint32_t size;
        bool buffer;
        std::int64_t result;
        std::string bytes;
    } cases[] = {
        {"the whole file", nullptr, 0, 100000, true, static_cast<std::int64_t>(file.size()), file},
        {"the size of the whole file", nullptr, 0, 0, false, static_cast<std::int64_t>(file.size()), ""},
        {"head asked for 56 bytes gives its 54", "head", 0, 56, true, 54, head},
        {"a piece of a table", "head", 48, 4, true, 4, "hhTA"},
        {"a piece clamped to the table's end", "head", 50, 10, true, 4, "TAIL"},
        {"the size from an offset", "head", 4, 0, false, 50, ""},
        {"an offset at the table's end", "head", 54, 8, true, 0, ""},
        {"an offset past the table's end", "head", 55, 8, true, -1, ""},
        {"a table the font lacks", "glyf", 0, 8, true, -1, ""},
        {"tags are four bytes: 'cvt ' is not 'cvt'", "cvt\0", 0, 8, true, -1, ""},
        {"'cvt ' itself", "cvt ", 0, 8, true, 6, "cvtcvt"},
        {"a table running past the file ends with it", "long", 0, 1000, true, 5, "short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out(c.size, '\0');
        const std::int64_t n = font.ReadData(c.tag ? Tag(c.tag) : 0, c.offset,
                                             c.buffer ? out.data() : nullptr, c.size);
        EXPECT_EQ(n, c.result);
        if (n > 0 && c.buffer) {
            EXPECT_EQ(out.substr(0, static_cast<std::size_t>(n)), c.bytes);
        }
    }

    // A collection holds fonts, not tables: only its whole file can be read.
    plat::MemoryHostFont collection("ttcf" + file.substr(4));
    char b[8];
    EXPECT_EQ(collection.ReadData(Tag("head"), 0, b, sizeof b), -1);
    EXPECT_EQ(WholeFile(collection).substr(0, 4), "ttcf");
    // Bytes too short for a directory have no tables.
    plat::MemoryHostFont stub(std::string("\0\1\0\0", 4));
    EXPECT_EQ(stub.ReadData(Tag("head"), 0, b, sizeof b), -1);
    EXPECT_EQ(stub.ReadData(0, 0, b, sizeof b), 4);
}

TEST(MemoryHostFont, CharsetFromTheCodePages)
{
    struct Case {
        unsigned long code_pages;
        int system;
        int charset;
    } cases[] = {
        {0x600001FF, 0, 0},        // DejaVu Sans
        {0x203F01FF, 0, 0},        // Droid Sans Fallback on an ANSI system
        {0x203F01FF, 128, 128},    // ... and on a Japanese one
        {0x00040000, 0, 134},      // AR PL SungtiL GB: GB 2312 only
        {0x00040000, 128, 134},    // the system's set is not among its code pages
        {0x00000002, 0, 238},
        {0x00020004, 0, 204},      // the first set bit in GDI's order
        {0x00200000, 0, 130},
        {0x80000000, 0, 2},        // symbol
        {0x00000000, 0, 0},        // no code page at all
        {0x00000200, 0, 0},        // bit 9 stands for no character set
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::CharsetFromCodePages(c.code_pages, c.system), c.charset)
            << std::hex << c.code_pages << " system " << std::dec << c.system;

    // A host font reads them from its OS/2 table (version 1 and later) with
    // the system's character set of the moment; a chosen set stands.
    plat::MemoryHostFont droid_like(Sfnt({{"OS/2", Os2(1, 0x203F01FF)}}));
    EXPECT_EQ(droid_like.Charset(), 0);
    {
        SystemCharsetScope japanese(128);
        EXPECT_EQ(droid_like.Charset(), 128);
    }
    EXPECT_EQ(plat::MemoryHostFont(Sfnt({{"OS/2", Os2(0, 0)}})).Charset(), 0);
    EXPECT_EQ(plat::MemoryHostFont(Sfnt({{"OS/2", Os2(3, 0x00040000)}})).Charset(), 134);
    EXPECT_EQ(plat::MemoryHostFont(Sfnt({{"OS/2", Os2(3, 0x00040000)}}), 129).Charset(), 129);
    EXPECT_EQ(plat::MemoryHostFont(Sfnt({})).Charset(), 0);
}

TEST(SystemFontHost, FindsInstalledFacesByTheirExactNames)
{
    if (!std::filesystem::exists(kDejaVu) || !std::filesystem::exists(kDejaVuBold))
        GTEST_SKIP() << "fonts-dejavu-core not installed";
    plat::FontHost& host = plat::SystemFontHost();
    const std::string regular = ReadFile(kDejaVu);
    const std::string bold = ReadFile(kDejaVuBold);
    struct Case {
        const char* face;
        int weight;
        bool italic;
        const std::string* file;   // null: not found
    } cases[] = {
        {"DejaVu Sans", 0, false, &regular},
        {"dejavu sans", 0, false, &regular},          // case is ignored, as GDI does
        {"DEJAVU SANS", 400, false, &regular},
        {"DejaVu Sans", 700, false, &bold},           // the weight chooses the face
        {"DejaVu Sans Bold", 0, false, &bold},        // a full name
        {"DejaVuSans", 0, false, nullptr},            // blanks count
        {"DejaVu Sans:bold", 0, false, nullptr},      // no pattern syntax
        {"DejaVu", 0, false, nullptr},
        {"Times-Roman", 0, false, nullptr},           // no substitution
        {"Helvetica", 0, false, nullptr},
        {"NoSuchFace123", 0, false, nullptr},
        {"", 0, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        std::unique_ptr<plat::HostFont> font = host.Open(c.face, c.weight, c.italic);
        ASSERT_EQ(font != nullptr, c.file != nullptr);
        if (font) {
            EXPECT_TRUE(WholeFile(*font) == *c.file);
            EXPECT_EQ(font->Charset(), 0);
        }
    }
    // An italic request takes the upright face when the family has no other.
    EXPECT_NE(host.Open("DejaVu Sans", 0, true), nullptr);
    // Type 1 faces of a family are passed over; its OpenType faces are read.
    if (std::unique_ptr<plat::HostFont> nimbus = host.Open("Nimbus Sans", 0, false)) {
        EXPECT_EQ(WholeFile(*nimbus).substr(0, 4), "OTTO");
    }
    // The host in use is the system's unless replaced.
    EXPECT_EQ(&plat::CurrentFontHost(), &host);
}

TEST(SystemFontHost, ChineseFontsAnswerTheirCharacterSet)
{
    plat::FontHost& host = plat::SystemFontHost();
    if (std::filesystem::exists(kSungti)) {
        std::unique_ptr<plat::HostFont> sungti = host.Open("AR PL SungtiL GB", 0, false);
        ASSERT_NE(sungti, nullptr);
        EXPECT_EQ(sungti->Charset(), 134);
    }
    if (std::filesystem::exists(kDroid)) {
        std::unique_ptr<plat::HostFont> droid = host.Open("Droid Sans Fallback", 0, false);
        ASSERT_NE(droid, nullptr);
        EXPECT_EQ(droid->Charset(), 0);
        SystemCharsetScope japanese(128);
        EXPECT_EQ(droid->Charset(), 128);
    }
}

}  // namespace

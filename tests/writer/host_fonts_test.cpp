// Installed fonts read through the installed-font host: the loader's cases on
// small fonts of our own making served by a fake host, the format-4 cmap
// lookup on synthetic cmap tables, TrueType subsets of DejaVu Sans loaded
// back with FreeType and fontTools, new PDF files with subset, whole and
// unembedded installed fonts judged by qpdf, pdffonts, pdftotext, mutool and
// Ghostscript, the system's fontconfig host behind the lookup, and the
// allocation-failure sweep over the whole road.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fonts/detail/host_font_tables.h"
#include "fonts/font_files.h"
#include "fonts/font_objects.h"
#include "fonts/font_record.h"
#include "fonts/host_fonts.h"
#include "font_bytes.h"
#include "minimal_pdf_helpers.h"
#include "platform/font_host.h"
#include "support/counting_heap.h"
#include "writer/save.h"
#include "writer/text.h"
#include "writer/writer_context.h"

namespace {

namespace fs = std::filesystem;

// Builds small sfnt fonts byte by byte (TinyFont through SfntFile, SimpleGlyph and CompositeGlyph)
// and serves them through FakeHost, then checks what the installed-font loader, the cmap lookups
// and the TrueType subsetter make of them. Subsets and written PDFs are read back with outside
// readers and compared with the source fonts. While it lives, FakeHost is the process-wide font
// host, so each case constructs it before any lookup, and faces other than kFace fall through to
// the system host. Cases that need a font file or tool missing from the fixed paths skip rather
// than fail. Most cases start from NewDocument, and subsets come back through BuildSubset, which
// frees the subsetter's buffers with the context's own free procedure.
const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kSungti[] = "/usr/share/fonts/truetype/arphic-gbsn00lp/gbsn00lp.ttf";
const char kNimbusOtf[] = "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf";
// The only face FakeHost answers from its own bytes; any other name goes to the system host, and
// the loader stores this name as the record's name.
const char kFace[] = "Test Face";

using minipdf::ContextPtr;
using minipdf::TempDir;

// Reads a whole file as bytes; a path that cannot be opened gives an empty string, which is why
// callers check fs::exists first.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Every case that needs a writer context gets a reset one here; a reset that does not answer 1 is
// reported, but the context is still returned.
ContextPtr NewDocument()
{
    ContextPtr ctx(pw_new_document());
    EXPECT_EQ(pw_reset_document(ctx.get()), 1);
    return ctx;
}

// ---------------------------------------------------------------------------
// Font bytes

using namespace fontbytes;   // U16, U32, Segment, Format4, Format4Run, Subtable, Cmap, Record

// Reads a big-endian 16-bit value; each char is cast to unsigned char first so that bytes of 0x80
// and above are not sign-extended, e.g. bytes 0xFF 0x38 give 0xFF38.
unsigned Be16(const std::string& s, std::size_t at)
{
    return static_cast<unsigned char>(s[at]) << 8 | static_cast<unsigned char>(s[at + 1]);
}

// Two Be16 reads joined high word first, e.g. 00 01 00 00 gives 0x10000; at + 3 must lie inside s.
unsigned long Be32(const std::string& s, std::size_t at)
{
    return static_cast<unsigned long>(Be16(s, at)) << 16 | Be16(s, at + 2);
}

// An sfnt file of `tables` (directory in tag order), tables 4-byte aligned.
std::string SfntFile(const std::map<std::string, std::string>& tables, unsigned long version = 0x10000)
{
    // The header leaves searchRange, entrySelector and rangeShift at zero, and each directory
    // checksum is zero; std::map iterates tags in byte order, so 'OS/2' sorts before the
    // all-lowercase tags.
    std::string file = U32(version) + U16(static_cast<unsigned>(tables.size())) + U16(0) + U16(0) + U16(0);
    std::string data;
    // Table data starts after the 12-byte header and the 16-byte entries: three tables give 12 +
    // 48 = 60.
    const std::size_t base = 12 + 16 * tables.size();
    for (const auto& [tag, bytes] : tables) {
        // Padding goes before each table rather than after it, so every offset is a multiple of 4
        // and the last table ends unpadded.
        while (data.size() % 4 != 0)
            data += '\0';
        file += tag + U32(0) + U32(base + data.size()) + U32(bytes.size());
        data += bytes;
    }
    return file + data;
}

// A simple glyph: one contour of `points` on-curve points.
std::string SimpleGlyph(unsigned points, int x0 = 10)
{
    // Header: one contour, bbox 0,0,500,700, endPtsOfContours points-1 and no instruction bytes;
    // the glyph takes 14 + 5 * points bytes, 29 for 3 points and 6014 for 1200.
    std::string g = U16(1) + U16(0) + U16(0) + U16(500) + U16(700) + U16(points - 1) + U16(0);
    // Flag 0x01 marks each point on-curve with no short-vector bits, so every x and y delta is a
    // full 16-bit word.
    g += std::string(points, '\x01');
    for (unsigned i = 0; i < points; ++i)
        g += U16(i == 0 ? static_cast<unsigned>(x0) : 1);
    for (unsigned i = 0; i < points; ++i)
        g += U16(i % 2 ? 3u : 0xFFFDu);
    return g;
}

// A composite glyph of `components` (glyph numbers), each offset by words.
std::string CompositeGlyph(const std::vector<unsigned>& components)
{
    // numberOfContours 0xFFFF (-1) marks a composite, followed by the same bbox as SimpleGlyph.
    std::string g = U16(0xFFFF) + U16(0) + U16(0) + U16(500) + U16(700);
    for (std::size_t i = 0; i < components.size(); ++i) {
        // 0x0001 and 0x0002 give word-sized x/y offsets; 0x0020 (more components) is set on all
        // but the last, so a reader stops after the final one.
        const unsigned flags = 0x0001 | 0x0002 | (i + 1 < components.size() ? 0x0020 : 0);
        // Each component is 8 bytes after the 10-byte header, so component i's glyph number sits
        // at bytes 12+8i and 13+8i; the low bytes for components 0 and 1 are 13 and 21, which the
        // malformed-source case rewrites.
        g += U16(flags) + U16(components[i]) + U16(static_cast<unsigned>(10 * i)) + U16(0);
    }
    return g;
}

// A small TrueType font: glyph 0 .notdef, glyphs 1.. for the codes of its
// cmap; every part can be changed by a case.
struct TinyFont {
    // Written into head; the loader refuses a font whose value is 0.
    unsigned units_per_em = 1000;
    // Glyph 0 (3 points) is .notdef, 1 and 2 are simple and 3 is a composite of 1 and 2; in glyf
    // they take 30, 34, 40 and 26 bytes after even padding.
    std::vector<std::string> glyphs = {SimpleGlyph(3), SimpleGlyph(4), SimpleGlyph(5),
                                       CompositeGlyph({1, 2})};
    // Indexed by glyph number for the long metrics, so it needs at least as many entries as the
    // numberOfHMetrics in use.
    std::vector<unsigned> advances = {500, 600, 700, 800};
    // A value below the glyph count leaves the remaining glyphs with only a left side bearing in
    // hmtx.
    unsigned long_metrics = 0;          // 0: one per glyph
    // One (3,1) format-4 run mapping 'A'..'C' to glyphs 1..3.
    std::vector<Subtable> cmaps = {{3, 1, Format4Run(0x41, 0x43)}};
    // true writes loca as 16-bit halved offsets and sets head's indexToLocFormat to 0.
    bool short_loca = false;
    // Replaces every offset, the closing one too, so a case can make a glyph's range run
    // backwards.
    std::vector<unsigned long> loca;    // as given, else from the glyphs
    // Adds fpgm, cvt and prep together; false leaves out all three.
    bool hinting = true;
    // OS/2 usFirstCharIndex; the symbol case sets it to 0xF020.
    unsigned first_char = 0x20;
    // For example -819200 is -12.5 * 65536; the cast keeps its 32-bit two's-complement form,
    // 0xFFF38000.
    long italic_angle = 0;              // 16.16
    // Name IDs 1, 4 and 6; the loader needs 4 or 6 and takes the PostScript name from 6.
    std::map<unsigned, std::string> names = {{1, "Tiny"}, {4, "Tiny Regular"}, {6, "Tiny-Regular"}};
    std::string name_tail;              // bytes after the strings (to give the table any length)
    // The first four bytes of the sfnt; the CFF and collection cases put other tags here.
    unsigned long version = 0x10000;
    // Applied after every table is built: replace first, then drop, so a dropped tag stays dropped
    // even if replaced.
    std::map<std::string, std::string> replace;
    std::vector<std::string> drop;

    // A format-0 name table of Windows (3,1,0x409) records; each ASCII byte is widened to one
    // UTF-16BE unit, so "Tiny" takes 8 bytes.
    std::string Name() const
    {
        std::string records, strings;
        for (const auto& [id, text] : names) {
            std::string utf16;
            for (char ch : text)
                utf16 += U16(static_cast<unsigned char>(ch));
            records += U16(3) + U16(1) + U16(0x409) + U16(id) + U16(static_cast<unsigned>(utf16.size())) +
                       U16(static_cast<unsigned>(strings.size()));
            strings += utf16;
        }
        const unsigned count = static_cast<unsigned>(names.size());
        // stringOffset is 6 + 12 * count: three names put their strings at 42, and the default
        // strings take 56 bytes, 99 in all with a one-byte tail.
        return U16(0) + U16(count) + U16(6 + 12 * count) + records + strings + name_tail;
    }

    // Builds each table from the fields, applies replace and drop, then lays the tables out
    // through SfntFile.
    std::string bytes() const
    {
        std::map<std::string, std::string> t;
        const unsigned n = static_cast<unsigned>(glyphs.size());
        // hm becomes numberOfHMetrics: the given long_metrics, else one long metric per glyph.
        const unsigned hm = long_metrics ? long_metrics : n;
        // head: version, revision, checkSumAdjustment 0x12345678, magic, flags, unitsPerEm, 16
        // bytes of dates, bbox -50,-200,900,800, macStyle, lowest ppem 8, direction hint 2, then
        // indexToLocFormat at byte 50 and glyphDataFormat, 54 bytes in all.
        std::string head = U32(0x10000) + U32(0x10000) + U32(0x12345678) + U32(0x5F0F3CF5) + U16(0) +
                           U16(units_per_em) + std::string(16, '\x01') + U16(0xFFCE) + U16(0xFF38) +
                           U16(900) + U16(800) + U16(0) + U16(8) + U16(2) + U16(short_loca ? 0 : 1) + U16(0);
        t["head"] = head;
        // hhea: ascender 800, descender -200, 26 zero bytes, then numberOfHMetrics at byte 34.
        t["hhea"] = U32(0x10000) + U16(800) + U16(0xFF38) + std::string(26, '\0') + U16(hm);
        // numGlyphs, maxPoints, maxContours, maxCompositePoints, maxCompositeContours,
        // maxZones, maxTwilightPoints, maxStorage, maxFunctionDefs, maxInstructionDefs,
        // maxStackElements, maxSizeOfInstructions, maxComponentElements, maxComponentDepth
        t["maxp"] = U32(0x10000) + U16(n) + U16(1200) + U16(1) + U16(8) + U16(2) + U16(2) + U16(0) +
                    U16(0) + U16(2) + U16(0) + U16(16) + U16(8) + U16(2) + U16(1);
        std::string hmtx;
        for (unsigned g = 0; g < n; ++g)
            hmtx += g < hm ? U16(advances[g]) + U16(g) : U16(g);
        t["hmtx"] = hmtx;
        std::string glyf;
        std::vector<unsigned long> offsets;
        for (const std::string& g : glyphs) {
            offsets.push_back(glyf.size());
            glyf += g;
            // Each glyph is padded to even length so that halved short-loca offsets stay exact.
            if (glyf.size() % 2)
                glyf += '\0';
        }
        // The closing offset gives n+1 loca entries; the default font has 5.
        offsets.push_back(glyf.size());
        if (!loca.empty())
            offsets = loca;
        std::string l;
        for (unsigned long o : offsets)
            l += short_loca ? U16(static_cast<unsigned>(o / 2)) : U32(o);
        t["glyf"] = glyf;
        t["loca"] = l;
        t["cmap"] = Cmap(cmaps);
        t["name"] = Name();
        // post format 2.0: italic angle, underline position -100 and thickness 50, four 32-bit
        // fields, and a glyph-name count of 0.
        t["post"] = U32(0x20000) + U32(static_cast<unsigned long>(italic_angle)) + U16(0xFF9C) + U16(50) +
                    U32(0) + U32(1) + U32(2) + U32(3) + U32(4) + U16(0);
        // OS/2 version 3: average width 500, weight 400, zeroed size fields, panose and ranges,
        // vendor "TINY", fsSelection 0x40, first and last char, typo ascender 750 and descender
        // -250, win metrics, code pages, xHeight 480 and capHeight 690; the loader's ascent,
        // descent, x_height and cap_height match these.
        t["OS/2"] = U16(3) + U16(500) + U16(400) + U16(5) + U16(0) + std::string(22, '\0') +
                    std::string(10, '\0') + std::string(16, '\0') + "TINY" + U16(0x40) + U16(first_char) +
                    U16(0xFFFF) + U16(750) + U16(0xFF06) + U16(0) + U16(900) + U16(300) + U32(1) + U32(0) +
                    U16(480) + U16(690) + U16(0) + U16(32) + U16(2);
        if (hinting) {
            t["fpgm"] = "\xB0\x01\x2C\x2D\x01";   // PUSHB 1, FDEF, ENDF: 5 bytes
            // Three cvt entries, so the loader reports cvt_count 3.
            t["cvt "] = U16(100) + U16(200) + U16(300);
            // The explicit length keeps the second byte, a NUL.
            t["prep"] = std::string("\xB0\x00", 2);
        }
        for (const auto& [tag, b] : replace)
            t[tag] = b;
        for (const std::string& tag : drop)
            t.erase(tag);
        return SfntFile(t, version);
    }
};

// ---------------------------------------------------------------------------
// A fake host: one face, font bytes in memory, a chosen character set. Other
// faces go to the system's host.

class FakeHost : public plat::FontHost {
public:
    // The last FakeHost constructed is the host in effect; destroying any FakeHost clears the
    // host, whichever one is in effect.
    FakeHost(std::string data, int charset = 0) : data_(std::move(data)), charset_(charset)
    {
        plat::SetFontHost(this);
    }
    ~FakeHost() override { plat::SetFontHost(nullptr); }
    // Copies are deleted: a copy's destructor would clear the registration a second time.
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    // Records each face asked for, in order, before answering; kFace is served from data_ with the
    // chosen character set, and any other face is opened by the system host.
    std::unique_ptr<plat::HostFont> Open(const std::string& face, int weight, bool italic) override
    {
        requests.push_back(face);
        if (face != kFace)
            return plat::SystemFontHost().Open(face, weight, italic);
        return std::make_unique<plat::MemoryHostFont>(data_, charset_);
    }
    // The names the loader passed on, in order; FaceNamesAndLookups uses them to see which names
    // reached the host.
    std::vector<std::string> requests;

private:
    std::string data_;
    int charset_;
};


// ---------------------------------------------------------------------------
// The loader

TEST(HostFontLoad, CasesOfTheLoader)
{
    // Each case changes a default TinyFont, picks the character set the host reports, and says
    // whether pf_find_host_font gives a handle; check runs only for a loaded font.
    struct Case {
        const char* what;
        std::function<void(TinyFont&)> change;
        int charset;
        bool loads;
        std::function<void(const FontRecord*)> check;
    };
    const Case cases[] = {
        {"Unicode (3,1) subtable", [](TinyFont&) {}, 0, true,
         [](const FontRecord* r) {
             EXPECT_EQ(r->kind, PF_KIND_TRUETYPE);
             EXPECT_EQ(r->encoding_index, 0);
             EXPECT_STREQ(r->name, kFace);
             EXPECT_STREQ(r->postscript_name, "Tiny-Regular");
             EXPECT_STREQ(r->encoding_scheme, "AdobeStandardEncoding");
             // Bit 32 (nonsymbolic) is set and bit 4 (symbolic) clear for a (3,1) font.
             EXPECT_EQ(r->flags & (4 | 32), 32);
             // 'A' maps to glyph 1, whose advance is 600 in the 1000-unit em.
             EXPECT_EQ(r->widths[int{'A'}], 600);
             EXPECT_EQ(r->widths[int{'C'}], 800);
             EXPECT_EQ(r->widths[int{'D'}], 500);                    // unmapped: glyph 0
             EXPECT_EQ(r->ascent, 750);
             EXPECT_EQ(r->descent, -250);
             EXPECT_EQ(r->cap_height, 690);
             EXPECT_EQ(r->x_height, 480);
             EXPECT_EQ(r->stem_v, 87);
             EXPECT_EQ(r->bbox[0], -50);
             // Each of the 256 single-byte codes gets a width.
             EXPECT_EQ(r->char_metrics_count, 256);
             EXPECT_EQ(r->windows_charset, 0);
             EXPECT_EQ(r->double_byte, 0);
             ASSERT_NE(r->host_tables, nullptr);
             EXPECT_STREQ(r->host_tables->face, kFace);
             EXPECT_EQ(r->host_tables->fpgm_length, 5u);
             EXPECT_EQ(r->host_tables->cvt_count, 3);
             EXPECT_EQ(r->host_tables->prep_length, 2u);
             // Four glyphs give five loca entries, the last closing glyph 3.
             EXPECT_EQ(r->host_tables->loca_count, 5);
         }},
        {"(3,0) before (3,1): symbol font",
         [](TinyFont& f) {
             f.first_char = 0xF020;
             // With the (3,0) record listed first, that subtable is the one taken, and single-byte
             // code 0x41 gets its width through code 0xF041.
             f.cmaps = {{3, 0, Format4Run(0xF041, 0xF043)}, {3, 1, Format4Run(0x41, 0x43)}};
         },
         0, true,
         [](const FontRecord* r) {
             EXPECT_EQ(r->encoding_index, -1);
             EXPECT_EQ(r->flags & 4, 4);
             EXPECT_STREQ(r->encoding_scheme, "FontSpecific");
             EXPECT_EQ(r->widths[0x41], 600);                   // through 0xF041
         }},
        {"(3,1) before (3,0): the first platform-3 record counts",
         [](TinyFont& f) { f.cmaps = {{3, 1, Format4Run(0x41, 0x43)}, {3, 0, Format4Run(0xF041, 0xF043)}}; },
         0, true, [](const FontRecord* r) { EXPECT_EQ(r->encoding_index, 0); }},
        {"short loca offsets are doubled and head says long",
         [](TinyFont& f) { f.short_loca = true; }, 0, true,
         [](const FontRecord* r) {
             // The loader keeps long offsets: the padded default glyphs of 30, 34, 40 and 26 bytes
             // give 0, 30, 64 and 104 whatever format the source used.
             const HostFontTables* t = r->host_tables;
             ASSERT_EQ(t->loca_count, 5);
             TinyFont plain;
             std::size_t at = 0;
             for (int g = 0; g < 4; ++g) {
                 EXPECT_EQ(t->loca[g], at) << g;
                 at += plain.glyphs[g].size() + plain.glyphs[g].size() % 2;
             }
             // The stored head says indexToLocFormat 1 (long) at bytes 50-51, matching the doubled
             // offsets.
             EXPECT_EQ(t->head[50], 0);
             EXPECT_EQ(t->head[51], 1);
         }},
        {"no fpgm, cvt or prep", [](TinyFont& f) { f.hinting = false; }, 0, true,
         [](const FontRecord* r) {
             // Absent hinting tables are null pointers with zero lengths and count.
             const HostFontTables* t = r->host_tables;
             EXPECT_EQ(t->fpgm, nullptr);
             EXPECT_EQ(t->cvt, nullptr);
             EXPECT_EQ(t->prep, nullptr);
             EXPECT_EQ(t->fpgm_length + t->prep_length + static_cast<unsigned>(t->cvt_count), 0u);
         }},
        {"no loca: loads without glyph locations", [](TinyFont& f) { f.drop = {"loca"}; }, 0, true,
         [](const FontRecord* r) { EXPECT_EQ(r->host_tables->loca, nullptr); }},
        {"32 encoding records", [](TinyFont& f) { f.cmaps.insert(f.cmaps.begin(), 31, {1, 0, U16(0)}); },
         0, true, nullptr},
        {"33 encoding records", [](TinyFont& f) { f.cmaps.insert(f.cmaps.begin(), 32, {1, 0, U16(0)}); },
         0, false, nullptr},
        {"no platform-3 record", [](TinyFont& f) { f.cmaps = {{1, 0, U16(0) + U16(262) + U16(0) + std::string(256, '\1')}}; },
         0, false, nullptr},
        {"a format-6 Windows subtable",
         [](TinyFont& f) { f.cmaps = {{3, 1, U16(6) + U16(12) + U16(0) + U16(0x41) + U16(1) + U16(1)}}; }, 0,
         false, nullptr},
        {"a format-4 length too short for its segments: every code is glyph 0",
         [](TinyFont& f) {
             // The length is 20, while two segments need 14 header bytes plus 18 bytes of arrays
             // and pad (32), so no segment is kept and 'A' gets glyph 0's 500.
             f.cmaps = {{3, 1, Format4({{0x41, 0x43, 0xFFC0, 0}, {0xFFFF, 0xFFFF, 1, 0}}, {}, 20)}};
         },
         0, true,
         [](const FontRecord* r) {
             EXPECT_EQ(r->host_tables->cmap.seg_count, 0);
             EXPECT_EQ(r->widths[int{'A'}], 500);
         }},
        {"a cmap glyph beyond the glyph count is glyph 0",
         [](TinyFont& f) { f.cmaps = {{3, 1, Format4({{0x41, 0x41, 100, 0}, {0xFFFF, 0xFFFF, 1, 0}})}}; }, 0,
         true, [](const FontRecord* r) { EXPECT_EQ(r->widths[int{'A'}], 500); }},
        {"unitsPerEm 0", [](TinyFont& f) { f.units_per_em = 0; }, 0, false, nullptr},
        {"numberOfHMetrics 0", [](TinyFont& f) { f.long_metrics = 0; f.replace["hhea"] = U32(0x10000) + std::string(32, '\0'); },
         0, false, nullptr},
        {"neither a full nor a PostScript name", [](TinyFont& f) { f.names = {{1, "Tiny"}}; }, 0, false, nullptr},
        {"a PostScript name only", [](TinyFont& f) { f.names = {{6, "Only-PS"}}; }, 0, true,
         [](const FontRecord* r) { EXPECT_STREQ(r->postscript_name, "Only-PS"); }},
        {"no OS/2", [](TinyFont& f) { f.drop = {"OS/2"}; }, 0, false, nullptr},
        {"a collection", [](TinyFont& f) { f.version = 0x74746366; }, 0, false, nullptr},
        {"CFF outlines", [](TinyFont& f) {
             f.version = 0x4F54544F;
             f.drop = {"glyf", "loca"};
             f.replace["CFF "] = std::string("\x01\x00\x04\x01", 4) + std::string(12, '\0');
         },
         0, true,
         [](const FontRecord* r) {
             EXPECT_EQ(r->kind, PF_KIND_OPENTYPE_CFF);
             EXPECT_EQ(r->cff_length, 16);
             EXPECT_EQ(std::memcmp(r->font_data + r->cff_offset, "\x01\x00\x04\x01", 4), 0);
         }},
        {"character set 129 is double-byte", [](TinyFont&) {}, 129, true,
         [](const FontRecord* r) {
             EXPECT_EQ(r->windows_charset, 129);
             EXPECT_EQ(r->double_byte, 1);
         }},
        {"character set 130 is not", [](TinyFont&) {}, 130, true,
         [](const FontRecord* r) { EXPECT_EQ(r->double_byte, 0); }},
    };
    // Each case gets a fresh font, host and document, so no record or host registration carries
    // over to the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TinyFont font;
        c.change(font);
        FakeHost host(font.bytes(), c.charset);
        ContextPtr ctx = NewDocument();
        // Embedding is not asked (0), so the loader cases run without a glyph list.
        const int handle = pf_find_host_font(ctx.get(), kFace, 0);
        EXPECT_EQ(handle >= 0, c.loads);
        if (handle >= 0 && c.check)
            c.check(pf_font(ctx.get(), handle));
        if (!c.loads) {
            // A refused font adds no record to the document.
            EXPECT_EQ(ctx->font_count, 0);
            // A failed load leaves nothing on the record.
            Record r(ctx.get());
            EXPECT_EQ(pf_read_host_font(ctx.get(), kFace, r.get()), 0);
            EXPECT_EQ(r->host_tables, nullptr);
            EXPECT_EQ(r->font_data, nullptr);
            EXPECT_EQ(r->font_data_length, 0);
            EXPECT_EQ(r->name, nullptr);
        }
        // A font the loader refuses is not a writer failure; the document stays usable.
        EXPECT_EQ(pw_failed(ctx.get()), 0);
    }
}

TEST(HostFontLoad, FaceNamesAndLookups)
{
    TinyFont font;
    FakeHost host(font.bytes());
    ContextPtr ctx = NewDocument();
    WriterContext* c = ctx.get();
    // 31 characters is the longest name passed to the host; a 32-character name is refused before
    // the host is asked, as requests shows.
    const std::string name31(31, 'n');
    const std::string name32(32, 'n');
    Record r31(c);
    Record r32(c);
    EXPECT_EQ(pf_read_host_font(c, name31.c_str(), r31.get()), 0);   // asked, not found
    EXPECT_EQ(pf_read_host_font(c, name32.c_str(), r32.get()), 0);   // never asked
    EXPECT_EQ(host.requests, std::vector<std::string>{name31});

    // A record is reused by name; embedding gives it a used-glyph set and a list.
    const int plain = pf_find_host_font(c, kFace, 0);
    // The first host font of a fresh document takes handle 0.
    ASSERT_EQ(plain, 0);
    // Asking again for the same face with embedding set gives the same handle rather than a second
    // record, and the record made without embedding still has no used-glyph set.
    EXPECT_EQ(pf_find_host_font(c, kFace, 1), 0);
    EXPECT_EQ(pf_font(c, plain)->used_glyphs, nullptr);
    EXPECT_EQ(c->font_count, 1);

    // The character code of the glyph through the loaded cmap; a code above
    // the last endCode has none.
    const HostFontTables* t = pf_font(c, plain)->host_tables;
    // The default run maps 0x41..0x43 to 1..3, so 0x42 is glyph 2 and 0x40 lies below every
    // segment.
    EXPECT_EQ(pf_host_format4_glyph(t, 0x42), 2);
    EXPECT_EQ(pf_host_format4_glyph(t, 0x40), 0);
    TinyFont open_ended;
    // A format-4 subtable without the closing 0xFFFF segment.
    open_ended.cmaps = {{3, 1, Format4({{0x41, 0x43, 0xFFC0, 0}})}};
    FakeHost second(open_ended.bytes());
    Record r(c);
    // The second FakeHost replaces the first, so this read gets the open-ended cmap.
    ASSERT_EQ(pf_read_host_font(c, kFace, r.get()), 1);
    EXPECT_EQ(pf_host_format4_glyph(r->host_tables, 0x43), 3);
    EXPECT_EQ(pf_host_format4_glyph(r->host_tables, 0x44), 0);
    // This lookup gives 0 for a code above 0xFFFF, where pf_host_char_to_glyph in
    // SyntheticSubtables keeps the low 16 bits.
    EXPECT_EQ(pf_host_format4_glyph(r->host_tables, 0x10041), 0);
    // Widths of glyphs beyond the long metrics take the last one; beyond the font, glyph 0's.
    EXPECT_EQ(pf_host_glyph_width(r->host_tables, 3), 800);
    EXPECT_EQ(pf_host_glyph_width(r->host_tables, 4), 500);
    // No tables: width 0.
    EXPECT_EQ(pf_host_glyph_width(nullptr, 1), 0);
}

TEST(HostFontLoad, HelpersByteCases)
{
    ContextPtr ctx = NewDocument();
    WriterContext* c = ctx.get();
    // Only the bytes written after this point are compared.
    const std::size_t before = static_cast<std::size_t>(c->output.write - c->output.start);
    pf_write_name_escaped(c, "A B", 3);
    pf_write_name_escaped(c, "a/b", 3);
    pf_write_name_escaped(c, "(#)%", 4);
    // Letters pass as they are; space, '/', '(', '#', ')' and '%' each become '#' and two
    // uppercase hex digits.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c->output.start) + before,
                          static_cast<std::size_t>(c->output.write - c->output.start) - before),
              "A#20Ba#2Fb#28#23#29#25");

    // A set of 65535 bits: a 4-byte count in machine order, then 8192 zeroed bytes (65535 / 8
    // rounded up).
    unsigned char* set = pf_new_bitset(c, 65535);
    ASSERT_NE(set, nullptr);
    std::uint32_t count = 0;
    std::memcpy(&count, set, sizeof count);
    EXPECT_EQ(count, 65535u);
    EXPECT_EQ(std::vector<unsigned char>(set + 4, set + 4 + 8192), std::vector<unsigned char>(8192, 0));
    pf_bitset_set(set, 0);
    // Bit 65534 is bit 6 of byte 8191 (65534 = 8 * 8191 + 6), hence 0x40 in that byte: bits fill
    // each byte from the low end.
    pf_bitset_set(set, 65534);
    pf_bitset_set(set, 65535);   // beyond the set: ignored
    EXPECT_EQ(pf_bitset_test(set, 0) + pf_bitset_test(set, 65534), 2);
    // An unset bit, a bit past the count and a null set all test 0.
    EXPECT_EQ(pf_bitset_test(set, 1) + pf_bitset_test(set, 65535) + pf_bitset_test(nullptr, 0), 0);
    EXPECT_EQ(set[4 + 8191], 0x40);
    c->free_proc(c, set);

    unsigned char two[2] = {0x12, 0x34};
    unsigned char four[4] = {0x12, 0x34, 0x56, 0x78};
    // Both turn big-endian bytes into machine order in place, so reading them back natively gives
    // 0x1234 and 0x12345678 on either byte order.
    pf_swap16(two);
    pf_swap32(four);
    std::uint16_t v16 = 0;
    std::uint32_t v32 = 0;
    std::memcpy(&v16, two, 2);
    std::memcpy(&v32, four, 4);
    EXPECT_EQ(v16, 0x1234);
    EXPECT_EQ(v32, 0x12345678u);

    char* copy = pf_strdup(c, "copy");
    EXPECT_STREQ(copy, "copy");
    c->free_proc(c, copy);
    // A null string gives null rather than an empty copy.
    EXPECT_EQ(pf_strdup(c, nullptr), nullptr);

    TinyFont font;
    FakeHost host(font.bytes());
    Record r(c);
    ASSERT_EQ(pf_read_host_font(c, kFace, r.get()), 1);
    // The directory is in tag order: OS/2 cmap cvt fpgm glyf head ...
    EXPECT_EQ(pf_find_sfnt_table(r->host_tables, "OS/2"), 0);
    EXPECT_EQ(pf_find_sfnt_table(r->host_tables, "cvt "), 2);
    // Tags match on all four bytes, so 'cvt' without its space is not found.
    EXPECT_EQ(pf_find_sfnt_table(r->host_tables, "cvt"), -1);
    EXPECT_EQ(pf_find_sfnt_table(r->host_tables, "zzzz"), -1);
    EXPECT_EQ(pf_find_sfnt_table(nullptr, "cmap"), -1);
}

// ---------------------------------------------------------------------------
// The cmap lookup through the host

TEST(CmapLookup, SyntheticSubtables)
{
    const std::string run = Format4Run(0x41, 0x5A);          // A..Z -> 1..26
    // The same run moved to 0xF041..0xF05A, the range the (3,0) cases ask for.
    const std::string symbols = Format4Run(0xF041, 0xF05A);
    // idDelta 0xFFE3 is -29, so 0x100 maps to 0xE3 and the whole segment shifts down by 29.
    const std::string delta = Format4({{0x100, 0x1FF, 0xFFE3, 0}, {0xFFFF, 0xFFFF, 1, 0}});
    // Segment 0 through the glyph index array: 0x30..0x32 -> 7, 0 (unmapped), 9 (+ delta 1).
    const std::string ranged = Format4({{0x30, 0x32, 1, 4}, {0xFFFF, 0xFFFF, 1, 0}}, {6, 0, 8});
    // idRangeOffset 4 reaches a two-entry array, so code 0x35 (position 5) lands past the
    // subtable's end.
    const std::string past_end = Format4({{0x30, 0x40, 0, 4}, {0xFFFF, 0xFFFF, 1, 0}}, {6, 7});
    // Each case builds a font of one cmap table from its subtables and asks for one code.
    struct Case {
        const char* what;
        std::vector<Subtable> subtables;
        std::uint32_t code;
        unsigned glyph;
    } cases[] = {
        {"(0,3), (1,0), (3,1) selects (3,1)",
         {{0, 3, symbols}, {1, 0, U16(0) + U16(262) + U16(0) + std::string(256, '\7')}, {3, 1, run}}, 0x42, 2},
        {"(3,0) then (3,1) selects (3,1)", {{3, 0, symbols}, {3, 1, run}}, 0x42, 2},
        {"(3,1) then (3,10) selects (3,1)", {{3, 1, run}, {3, 10, symbols}}, 0x42, 2},
        {"a (3,0) subtable alone", {{3, 0, symbols}}, 0xF042, 2},
        {"no (3,0) or (3,1)", {{3, 10, run}, {0, 3, run}}, 0x42, 0},
        {"idDelta -29 at the segment's start", {{3, 1, delta}}, 0x100, 0x100 - 29},
        {"0xFFFF in the closing segment of delta 1", {{3, 1, run}}, 0xFFFF, 0},
        {"only the low 16 bits of a code", {{3, 1, run}}, 0x10042, 2},
        {"below the segment's start", {{3, 1, run}}, 0x40, 0},
        {"through the glyph index array", {{3, 1, ranged}}, 0x30, 7},
        {"an index array entry of 0", {{3, 1, ranged}}, 0x31, 0},
        {"the last index array entry", {{3, 1, ranged}}, 0x32, 9},
        {"a position past the subtable's end", {{3, 1, past_end}}, 0x35, 0},
        {"a length too short for the segment arrays",
         {{3, 1, Format4({{0x41, 0x5A, 0xFFC0, 0}, {0xFFFF, 0xFFFF, 1, 0}}, {}, 30)}}, 0x42, 0},
        {"a length shorter than the header", {{3, 1, Format4({}, {}, 10)}}, 0x42, 0},
        {"a subtable of format 6", {{3, 1, U16(6) + U16(12) + U16(0) + U16(0x41) + U16(1) + U16(5)}}, 0x41, 0},
        {"a record pointing past the table", {{3, 1, ""}}, 0x42, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // MemoryHostFont serves an sfnt that holds only a cmap, so these cases reach the lookup
        // without the loader's checks on other tables.
        plat::MemoryHostFont font(SfntFile({{"cmap", Cmap(c.subtables)}}));
        EXPECT_EQ(pf_host_char_to_glyph(&font, c.code), c.glyph);
    }

    // A buffer smaller than the subtable: 0, with the length needed.
    plat::MemoryHostFont font(SfntFile({{"cmap", Cmap({{3, 1, run}})}}));
    std::uint32_t size = 0;
    std::vector<unsigned char> buffer(run.size());
    // A null buffer of size 0 only asks for the length: 0 is answered and size is set to the
    // subtable's byte count, as it is for a buffer one byte short.
    EXPECT_EQ(pf_read_host_cmap_format4(&font, nullptr, 0, &size), 0);
    EXPECT_EQ(size, run.size());
    EXPECT_EQ(pf_read_host_cmap_format4(&font, buffer.data(), static_cast<std::uint32_t>(run.size() - 1), &size), 0);
    EXPECT_EQ(size, run.size());
    ASSERT_EQ(pf_read_host_cmap_format4(&font, buffer.data(), static_cast<std::uint32_t>(run.size()), &size), 1);
    std::uint16_t length = 0;
    // The subtable comes back in machine order, so its length at byte 2 reads natively.
    std::memcpy(&length, buffer.data() + 2, 2);   // machine order now
    EXPECT_EQ(length, run.size());
    int segment = -1;
    // pf_find_format4_segment works on that machine-order copy: 0x5A is the last code of segment
    // 0, 0x5B falls in the gap, and 0xFFFF hits the closing segment 1.
    EXPECT_EQ(pf_find_format4_segment(buffer.data(), 0x5A, &segment), 1);
    EXPECT_EQ(segment, 0);
    EXPECT_EQ(pf_find_format4_segment(buffer.data(), 0x5B, &segment), 0);
    EXPECT_EQ(pf_find_format4_segment(buffer.data(), 0xFFFF, &segment), 1);
    EXPECT_EQ(segment, 1);
    // No cmap at all, and a truncated one.
    plat::MemoryHostFont none(SfntFile({{"head", std::string(54, '\0')}}));
    // With no cmap table the needed size is set to 0.
    EXPECT_EQ(pf_read_host_cmap_format4(&none, nullptr, 0, &size), 0);
    EXPECT_EQ(size, 0u);
    // The cmap is cut to its first 30 bytes; the lookup then gives 0.
    plat::MemoryHostFont cut(SfntFile({{"cmap", Cmap({{3, 1, run}}).substr(0, 30)}}));
    EXPECT_EQ(pf_host_char_to_glyph(&cut, 0x42), 0);
}

// ---------------------------------------------------------------------------
// Subsets

// A document whose installed font kFace (served by `host`) is embedded, with
// the Unicode values of `text` in its glyph list. Answers the font handle.
int EmbeddedFont(WriterContext* ctx, const std::u16string& text)
{
    // Asks for kFace with embedding (1); each pf_host_glyph_code call puts its character on the
    // glyph list and answers its list position.
    const int font = pf_find_host_font(ctx, kFace, 1);
    EXPECT_GE(font, 0);
    for (char16_t ch : text)
        EXPECT_GE(pf_host_glyph_code(ctx, font, ch), 0);
    return font;
}

// Runs the subsetter and copies out the font bytes and per-glyph widths; both buffers come from
// the context's allocator and are freed here, so callers hold only the copies.
std::string BuildSubset(WriterContext* ctx, int font, std::vector<std::int32_t>* widths = nullptr)
{
    PfSubset s{};
    EXPECT_EQ(pf_build_truetype_subset(ctx, font, &s), 1);
    std::string bytes(reinterpret_cast<const char*>(s.data), static_cast<std::size_t>(s.length));
    if (widths)
        widths->assign(s.widths, s.widths + s.width_count);
    ctx->free_proc(ctx, s.data);
    ctx->free_proc(ctx, s.widths);
    return bytes;
}

struct TableSpan {
    // Offset and length of one table as read from its directory entry.
    unsigned long offset = 0, length = 0;
};

// Reads an sfnt directory: numTables at byte 4, then 16-byte entries of tag, checksum, offset (+8)
// and length (+12); a tag absent from the font reads back as a zero span through operator[].
std::map<std::string, TableSpan> Directory(const std::string& font)
{
    std::map<std::string, TableSpan> d;
    const unsigned n = Be16(font, 4);
    for (unsigned i = 0; i < n; ++i)
        d[font.substr(12 + 16 * i, 4)] = {Be32(font, 12 + 16 * i + 8), Be32(font, 12 + 16 * i + 12)};
    return d;
}

// Owns a FreeType library and one face over bytes; the string is a member because a FreeType
// memory face reads from the caller's buffer for its whole life. face stays null when FreeType
// refuses the data.
struct FreeTypeFont {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::string bytes;
    explicit FreeTypeFont(std::string data) : bytes(std::move(data))
    {
        FT_Init_FreeType(&library);
        if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                               static_cast<FT_Long>(bytes.size()), 0, &face) != 0)
            face = nullptr;
    }
    ~FreeTypeFont()
    {
        if (face)
            FT_Done_Face(face);
        // The face is released before the library that made it.
        FT_Done_FreeType(library);
    }
    FreeTypeFont(const FreeTypeFont&) = delete;
    FreeTypeFont& operator=(const FreeTypeFont&) = delete;
    // Advance and outline points of `glyph` in font units; false when it does not load.
    bool Glyph(unsigned glyph, long* advance, std::vector<FT_Vector>* points) const
    {
        // NO_SCALE gives advances and points in font units and NO_HINTING keeps fpgm and prep from
        // moving them, so subset and source compare exactly; face must not be null.
        if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0)
            return false;
        *advance = face->glyph->advance.x;
        const FT_Outline& o = face->glyph->outline;
        points->assign(o.points, o.points + o.n_points);
        return true;
    }
};

// Compares outlines point by point after checking the counts match.
bool SamePoints(const std::vector<FT_Vector>& a, const std::vector<FT_Vector>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].x != b[i].x || a[i].y != b[i].y)
            return false;
    }
    return true;
}

// The Unicode values of a record's glyph list, in list order.
std::u16string Listed(const FontRecord* r)
{
    // Each unicode value is narrowed to a char16_t.
    std::u16string values;
    for (int k = 0; k < r->glyph_list_count; ++k)
        values += static_cast<char16_t>(r->glyph_list[k].unicode);
    return values;
}

// Every glyph of the subset loads in FreeType, and glyph k has the advance
// and outline of the source's glyph for text[k].
void ExpectFreeTypeReadsLikeTheSource(const std::string& subset, const std::string& source,
                                      const std::u16string& text)
{
    // Both fonts are parsed from memory; a subset FreeType refuses ends the check at once.
    FreeTypeFont sub(subset);
    FreeTypeFont src(source);
    ASSERT_NE(sub.face, nullptr) << "FreeType refuses the subset";
    ASSERT_NE(src.face, nullptr);
    long advance = 0;
    std::vector<FT_Vector> points;
    // First every subset glyph, components pulled in beyond the listed ones included, must load.
    for (FT_Long g = 0; g < sub.face->num_glyphs; ++g)
        EXPECT_TRUE(sub.Glyph(static_cast<unsigned>(g), &advance, &points)) << "glyph " << g;
    for (std::size_t k = 0; k < text.size(); ++k) {
        long a = 0, b = 0;
        std::vector<FT_Vector> p, q;
        // Subset glyph k stands for text[k]: the subset numbers glyphs in glyph-list order, while
        // the source glyph is found through the source's own cmap.
        ASSERT_TRUE(sub.Glyph(static_cast<unsigned>(k), &a, &p));
        ASSERT_TRUE(src.Glyph(FT_Get_Char_Index(src.face, text[k]), &b, &q));
        EXPECT_EQ(a, b) << "advance of " << k;
        EXPECT_TRUE(SamePoints(p, q)) << "outline of " << k;
    }
}

// fontTools decompiles every table and every glyph (composites name their
// components); answers its report, empty when it found nothing to say.
std::string FontToolsReport(const std::string& path)
{
    const std::string script =
        "import sys, logging\n"
        "logging.basicConfig(level=logging.ERROR)\n"
        "from fontTools.ttLib import TTFont\n"
        "f = TTFont(sys.argv[1], lazy=False)\n"
        "for tag in f.keys():\n"
        "    f[tag]\n"
        "glyf = f['glyf']\n"
        "order = f.getGlyphOrder()\n"
        "assert len(order) == f['maxp'].numGlyphs\n"
        "for name in order:\n"
        "    g = glyf[name]\n"
        "    if g.isComposite():\n"
        "        for c in g.components:\n"
        "            assert c.glyphName in order, c.glyphName\n"
        "    g.recalcBounds(glyf)\n"
        "print('ok', len(order))\n";
    const minipdf::ToolResult r = minipdf::Run("python3", {"-c", script, path});
    if (!r.ran)
        return "python3 did not run";
    // The report is empty only for a zero exit whose output starts with "ok "; otherwise
    // fontTools' output becomes the failure message.
    return r.exit_code == 0 && r.output.rfind("ok ", 0) == 0 ? "" : "fontTools failed: " + r.output;
}

TEST(Subset, DejaVuGlyphsLoadInFreeTypeAndFontTools)
{
    if (!fs::exists(kDejaVu))
        GTEST_SKIP() << kDejaVu << " not installed";
    const std::string source = ReadFile(kDejaVu);
    // The host reports character set 134, under which the embedded font is written as a subset.
    FakeHost host(source, 134);
    ContextPtr ctx = NewDocument();
    const std::u16string text = u"Quillcraft: caf\u00e9 \u00c5 \u01c5 \u2116";   // é, Å, ǅ and № are composites
    const int font = EmbeddedFont(ctx.get(), text);
    std::vector<std::int32_t> widths;
    const std::string subset = BuildSubset(ctx.get(), font, &widths);
    EXPECT_NE(ctx->last_error, PW_ERR_FONT_GLYPHS);   // every character has its glyph
    const FontRecord* r = pf_font(ctx.get(), font);
    const int listed = r->glyph_list_count;
    const std::u16string values = Listed(r);
    // Repeated characters such as 'l', 'a', 'c' and the spaces take one list entry each.
    EXPECT_LT(listed, static_cast<int>(text.size()));   // repeated letters are listed once
    ASSERT_EQ(static_cast<int>(widths.size()), listed);

    // The layout: 12 tables from offset 204, one after the other.
    EXPECT_EQ(Be32(subset, 0), 0x10000ul);
    EXPECT_EQ(Be16(subset, 4), 12u);
    EXPECT_EQ(Be16(subset, 6), 128u);
    EXPECT_EQ(Be16(subset, 8), 3u);
    EXPECT_EQ(Be16(subset, 10), 64u);
    // The subsetter writes tables in this fixed order, not in tag order.
    const char* order[] = {"head", "hhea", "maxp", "fpgm", "cvt ", "prep", "post", "loca", "hmtx", "cmap", "name", "glyf"};
    unsigned long at = 204;
    // Each table starts where the previous one ends, so summing lengths from 204 must reach the
    // file's size.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(subset.substr(12 + 16 * i, 4), order[i]);
        EXPECT_EQ(Be32(subset, 12 + 16 * i + 4), 0ul);   // no checksums
        EXPECT_EQ(Be32(subset, 12 + 16 * i + 8), at) << order[i];
        at += Be32(subset, 12 + 16 * i + 12);
    }
    EXPECT_EQ(at, subset.size());
    std::map<std::string, TableSpan> d = Directory(subset);
    // The source's 54-byte head is padded with two zero bytes to 56.
    EXPECT_EQ(d["head"].length, 56ul);
    EXPECT_EQ(subset.substr(d["head"].offset + 54, 2), std::string(2, '\0'));
    EXPECT_EQ(Be16(subset, d["head"].offset + 50), 1u);             // long loca
    const unsigned glyphs = Be16(subset, d["maxp"].offset + 4);
    // The composites' components add glyphs beyond the listed ones.
    EXPECT_GT(glyphs, static_cast<unsigned>(listed));                 // components came along
    // hhea's numberOfHMetrics at byte 34 covers every glyph, so hmtx holds 4 bytes per glyph.
    EXPECT_EQ(Be16(subset, d["hhea"].offset + 34), glyphs);
    // Long loca: 4 bytes per glyph plus the closing offset.
    EXPECT_EQ(d["loca"].length, 4ul * glyphs + 4);
    EXPECT_EQ(d["hmtx"].length, 4ul * glyphs);
    // cmap: a 4-byte header, one 8-byte record and a format-6 subtable of 10 + 2 * listed bytes,
    // rounded up to 4; 14 listed glyphs give 50, written as 52.
    EXPECT_EQ(d["cmap"].length, (2ul * listed + 22 + 3) / 4 * 4);
    EXPECT_EQ(Be16(subset, d["cmap"].offset + 12 + 2), 10u + 2 * listed);   // the subtable's own length
    // post 3.0 carries no glyph names.
    EXPECT_EQ(Be32(subset, d["post"].offset), 0x30000ul);
    EXPECT_EQ(d["glyf"].offset, d["name"].offset + d["name"].length);  // name is not padded

    // Widths for /W: each listed glyph's advance in 1000-unit space.
    FreeTypeFont src(source);
    // Each width is the source advance scaled to 1000 units with truncating integer division, e.g.
    // 1303 * 1000 / 2048 = 636.
    for (int k = 0; k < listed; ++k) {
        ASSERT_EQ(FT_Load_Glyph(src.face, FT_Get_Char_Index(src.face, values[k]), FT_LOAD_NO_SCALE), 0);
        EXPECT_EQ(widths[k], src.face->glyph->advance.x * 1000 / 2048) << k;
    }

    ExpectFreeTypeReadsLikeTheSource(subset, source, values);
    TempDir dir;
    EXPECT_EQ(FontToolsReport(dir.write("subset.ttf", subset)), "");
}

TEST(Subset, EmptyAndLongGlyphLists)
{
    if (!fs::exists(kDejaVu))
        GTEST_SKIP() << kDejaVu << " not installed";
    const std::string source = ReadFile(kDejaVu);
    FakeHost host(source, 134);
    TempDir dir;
    struct Case {
        int entries;
        unsigned listed;        // entries the subset takes
        bool fonttools;
    } cases[] = {{0, 0, true}, {300, 300, true}, {40000, 32767, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        ContextPtr ctx = NewDocument();
        const int font = pf_find_host_font(ctx.get(), kFace, 1);
        ASSERT_GE(font, 0);
        std::u16string text;
        // At most 300 real characters, codes 0x20 upward; the long case fills the rest of its list
        // directly.
        for (int i = 0; i < c.entries && i < 300; ++i)
            text += static_cast<char16_t>(0x20 + i);
        for (std::size_t i = 0; i < text.size(); ++i)
            ASSERT_EQ(pf_host_glyph_code(ctx.get(), font, text[i]), static_cast<int>(i));
        FontRecord* r = pf_font(ctx.get(), font);
        if (c.entries > 300) {
            // A list longer than a subset takes, filled by a caller of its own.
            ASSERT_TRUE(pw_grow(ctx.get(), reinterpret_cast<void**>(&r->glyph_list), sizeof(FontGlyphEntry),
                                static_cast<std::size_t>(r->glyph_list_capacity), 40000, 0));
            r->glyph_list_capacity = 40000;
            for (int i = r->glyph_list_count; i < 40000; ++i)
                r->glyph_list[i] = {0, static_cast<std::uint16_t>(0x41 + i % 26)};
            // At 32767 entries a new character gets no code (-1); the count is then set back to
            // 40000 for the subset.
            r->glyph_list_count = 32767;
            EXPECT_EQ(pf_host_glyph_code(ctx.get(), font, 0x4E00), -1);   // no code past a subset's reach
            r->glyph_list_count = 40000;
        }
        const std::string subset = BuildSubset(ctx.get(), font);
        std::map<std::string, TableSpan> d = Directory(subset);
        const unsigned glyphs = Be16(subset, d["maxp"].offset + 4);
        // The format-6 entryCount at cmap offset 12 + 8 holds the entries taken: 0, 300 or 32767.
        EXPECT_EQ(Be16(subset, d["cmap"].offset + 12 + 8), c.listed);
        if (c.entries == 0) {
            // The .notdef glyph alone, so that the font has a glyph to load.
            EXPECT_EQ(glyphs, 1u);
            // Empty list: cmap 4 + 8 + 10 = 22 bytes rounded up to 24, and two long loca offsets,
            // 8 bytes, for the one glyph.
            EXPECT_EQ(d["cmap"].length, 24ul);
            EXPECT_EQ(d["loca"].length, 8ul);
        }
        if (c.entries == 300) {
            // The format-6 glyph numbers restart after 255.
            const unsigned long ids = d["cmap"].offset + 12 + 10;
            EXPECT_EQ(Be16(subset, ids + 2 * 255), 255u);
            EXPECT_EQ(Be16(subset, ids + 2 * 256), 0u);
            EXPECT_EQ(Be16(subset, ids + 2 * 299), 43u);
        }
        // The subset can hold more glyphs than list entries because components come along.
        EXPECT_GE(glyphs, c.listed);
        FreeTypeFont sub(subset);
        ASSERT_NE(sub.face, nullptr);
        EXPECT_EQ(sub.face->num_glyphs, static_cast<FT_Long>(glyphs));
        // Outline comparison needs a real character for each entry, which only the first two cases
        // have.
        if (c.entries <= 300) {
            ExpectFreeTypeReadsLikeTheSource(subset, source, text);
        }
        if (c.fonttools) {
            EXPECT_EQ(FontToolsReport(dir.write("subset.ttf", subset)), "");
        }
    }
}

TEST(Subset, MalformedSourcesNeverReadOrWriteOutOfBounds)
{
    // Glyph 1 is long (copied in pieces), glyph 3 a composite of 1 and 2,
    // glyph 4 names a component beyond the font, glyph 5 ends inside its
    // component, glyph 6 has a header and no contour, glyph 7's loca runs
    // backwards.
    TinyFont font;
    // Glyph sizes: 29, 6014, 34, 26, 26, 14, 10 and 29 bytes.
    font.glyphs = {SimpleGlyph(3), SimpleGlyph(1200), SimpleGlyph(4), CompositeGlyph({1, 2}),
                   CompositeGlyph({2, 99}), CompositeGlyph({2}).substr(0, 14), std::string(10, '\0'),
                   SimpleGlyph(3)};
    font.advances = {500, 510, 520, 530, 540, 550, 560, 570};
    // Six long metrics for eight glyphs: glyphs 6 and 7 carry no advance of their own.
    font.long_metrics = 6;
    font.hinting = false;
    font.italic_angle = -819200;   // -12.5
    font.name_tail = "x";          // a name table of odd length
    std::string glyf;
    std::vector<unsigned long> loca;
    // The same even padding as TinyFont::bytes, so these offsets match its glyf table.
    for (const std::string& g : font.glyphs) {
        loca.push_back(glyf.size());
        glyf += g + std::string(g.size() % 2, '\0');
    }
    // The closing offset is 4 below glyph 7's start, so glyph 7's range runs backwards.
    loca.push_back(loca.back() - 4);
    font.loca = loca;
    // 'A'..'H' give glyphs 1..8 (8 is beyond the font).
    font.cmaps = {{3, 1, Format4Run(0x41, 0x48)}};
    FakeHost host(font.bytes(), 136);
    ContextPtr ctx = NewDocument();
    const std::u16string text = u"ABCDEFGHZ";
    // Subset glyph k is text[k]: 'A'..'G' are source glyphs 1..7, 'H' is 8 (past the font) and 'Z'
    // is unmapped.
    const int handle = EmbeddedFont(ctx.get(), text);
    const std::string subset = BuildSubset(ctx.get(), handle);
    std::map<std::string, TableSpan> d = Directory(subset);
    // Five of the nine characters come out empty (D, E, G damaged; H, Z no
    // glyph): that is said, not left to be seen on the page.
    EXPECT_EQ(ctx->last_error, PW_ERR_FONT_GLYPHS);
    EXPECT_NE(std::string(pw_last_error_message(ctx.get())).find("Test Face: 5 of 9"), std::string::npos)
        << pw_last_error_message(ctx.get());

    const unsigned glyphs = Be16(subset, d["maxp"].offset + 4);
    EXPECT_EQ(glyphs, 9u);   // the listed glyphs; the composite's components are listed already
    // Cuts subset glyph k out of glyf through the subset's long loca; a backwards range is marked
    // rather than cut.
    auto glyph = [&](unsigned k) {
        const unsigned long from = Be32(subset, d["loca"].offset + 4 * k);
        const unsigned long to = Be32(subset, d["loca"].offset + 4 * k + 4);
        return to >= from ? subset.substr(d["glyf"].offset + from, to - from) : std::string("backwards");
    };
    // Glyph 1's 6014 bytes come through whole.
    EXPECT_EQ(glyph(0), font.glyphs[1]);               // the long glyph, whole
    EXPECT_GT(font.glyphs[1].size(), 2048u);
    // The composite's components (source 1 and 2) are subset glyphs 0 and 1.
    std::string renumbered = font.glyphs[3];
    // Component numbers 1 and 2 become subset numbers 0 and 1 (the glyphs of 'A' and 'B'), at the
    // composite's low bytes 13 and 21.
    renumbered[13] = 0;
    renumbered[21] = 1;
    EXPECT_EQ(glyph(2), renumbered);
    EXPECT_EQ(glyph(3), "");                           // component beyond the font: empty
    EXPECT_EQ(glyph(4), "");                           // cut inside a component
    EXPECT_EQ(glyph(5), font.glyphs[6]);               // no contour: as it is
    EXPECT_EQ(glyph(6), "");                           // loca backwards
    const std::string notdef = font.glyphs[0] + std::string(font.glyphs[0].size() % 2, '\0');
    EXPECT_EQ(glyph(7), notdef);                       // 'H': glyph 8 is beyond the font: .notdef
    EXPECT_EQ(glyph(8), notdef);                       // 'Z' is not mapped
    // Advances: glyphs beyond the long metrics take the last one.
    EXPECT_EQ(Be16(subset, d["hmtx"].offset + 4 * 6), 550u);
    EXPECT_EQ(Be16(subset, d["hmtx"].offset + 4 * 7), 500u);
    // Absent hinting tables are empty tables at the next table's offset.
    EXPECT_EQ(d["fpgm"].length + d["cvt "].length + d["prep"].length, 0ul);
    // Empty fpgm, cvt and prep sit at post's offset because post follows them in the fixed order.
    EXPECT_EQ(d["fpgm"].offset, d["post"].offset);
    // post's italicAngle is copied: -12.5 in 16.16 is 0xFFF38000.
    EXPECT_EQ(Be32(subset, d["post"].offset + 4), 0xFFF38000ul);
    // The name table keeps its odd length (42 + 56 + 1 = 99, so 3 mod 4), and glyf starts right
    // after it, unaligned.
    EXPECT_EQ(d["name"].length % 4, 3ul);
    EXPECT_EQ(d["glyf"].offset % 4, 3ul);
    EXPECT_EQ(Be32(subset, d["head"].offset + 8), 0x12345678ul);   // checkSumAdjustment as the source's

    FreeTypeFont sub(subset);
    ASSERT_NE(sub.face, nullptr);
    long advance = 0;
    std::vector<FT_Vector> points;
    for (unsigned g = 0; g < glyphs; ++g)
        EXPECT_TRUE(sub.Glyph(g, &advance, &points)) << g;
    // Damaged glyphs are reported through last_error, yet the writer has not failed.
    EXPECT_EQ(pw_failed(ctx.get()), 0);

    // No subset without glyph locations, and none of a record that has no tables.
    TinyFont no_loca;
    no_loca.drop = {"loca"};
    FakeHost second(no_loca.bytes(), 136);
    ContextPtr other = NewDocument();
    const int bare = pf_find_host_font(other.get(), kFace, 1);
    ASSERT_GE(bare, 0);
    PfSubset s{};
    // Without loca there is nothing to cut glyphs from, so no subset is built and no buffer is
    // handed back.
    EXPECT_EQ(pf_build_truetype_subset(other.get(), bare, &s), 0);
    EXPECT_EQ(s.data, nullptr);
    // Handle 5 names no font in this document.
    EXPECT_EQ(pf_build_truetype_subset(other.get(), 5, &s), 0);
    EXPECT_EQ(pf_host_glyph_code(other.get(), 5, 0x41), -1);
    // Its font stream stays empty: the whole font would show the wrong
    // glyphs for the subset's numbers. Its text cannot show, and that is said.
    other->last_error = 0;
    // The font stream is still written, but its /Length1 refers to an object holding 0, and the
    // error names the face.
    pf_write_all_fonts(other.get());
    EXPECT_EQ(other->last_error, PW_ERR_FONT_SUBSET);
    EXPECT_NE(std::string(pw_last_error_message(other.get())).find(kFace), std::string::npos);
    const std::string written(reinterpret_cast<const char*>(other->output.start),
                              static_cast<std::size_t>(other->output.write - other->output.start));
    // Takes the object number after /Length1 and looks for that object written as 0.
    const std::size_t key = written.find("/Length1 ");
    ASSERT_NE(key, std::string::npos);
    const std::string number = written.substr(key + 9, written.find(' ', key + 9) - key - 9);
    EXPECT_NE(written.find(number + " 0 obj 0 endobj"), std::string::npos) << written;
}

// ---------------------------------------------------------------------------
// One font by every road

// A cmap entry for a glyph the font does not have is glyph 0 whichever road
// the font came by, so one font gets one set of widths: read from its file,
// from the installed font's data through the font-file loader, by the
// installed-font loader, in the glyph list and subset of the embedded
// installed font, and through the host's own cmap lookup. The font has 4
// glyphs (advances 500, 600, 700, 800); 'D' gives glyph 4 through a delta,
// 'E' glyph 99 through the glyph index array, and the Macintosh subtable
// gives 'D' glyph 4 too.
TEST(FontRoads, AGlyphBeyondTheFontGetsOneWidthWhicheverRoadTheFontCameBy)
{
    TinyFont font;
    // Macintosh format 6: length 10 + 2 * 4, first code 0x41 and four entries mapping 'A'..'D' to
    // glyphs 1..4.
    std::string mac = U16(6) + U16(10 + 2 * 4) + U16(0) + U16(0x41) + U16(4);
    for (unsigned g : {1u, 2u, 3u, 4u})
        mac += U16(g);
    // The Windows format-4 subtable maps 'A'..'D' to 1..4 by idDelta 1 - 0x41 and 'E' through
    // idRangeOffset 4 to array entry 99; glyphs 4 and 99 both lie past the font's four.
    font.cmaps = {{1, 0, mac},
                  {3, 1, Format4({{0x41, 0x44, (1u - 0x41) & 0xFFFF, 0}, {0x45, 0x45, 0, 4}, {0xFFFF, 0xFFFF, 1, 0}},
                                 {99})}};
    const std::string bytes = font.bytes();
    FakeHost host(bytes, 134);
    TempDir dir;
    const std::string path = dir.write("tiny.ttf", bytes);
    ContextPtr ctx = NewDocument();
    WriterContext* c = ctx.get();

    // Every code the font does not show has glyph 0's width.
    std::vector<int> expected(256, 500);
    // 'A'..'C' are glyphs 1..3; all other codes, 'D' and 'E' included, stay at glyph 0's 500.
    expected['A'] = 600;
    expected['B'] = 700;
    expected['C'] = 800;
    auto widths = [](const FontRecord* r) { return std::vector<int>(r->widths, r->widths + 256); };
    struct Road {
        const char* what;
        const char* file;
        int encoding;
    } roads[] = {{"font file, winansi", path.c_str(), 0},
                 {"font file, macroman", path.c_str(), 1},
                 {"installed font's data through the font-file loader", nullptr, 0}};
    // Encodings 0 and 1 load the font file; a null file name makes the loader read kFace's bytes
    // from the host.
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        Record r(c);
        ASSERT_EQ(pf_load_truetype_font(c, r.get(), kFace, road.encoding, road.file, 0), 1);
        EXPECT_EQ(r->encoding_index, road.encoding);
        EXPECT_EQ(widths(r.get()), expected);
    }
    const int handle = EmbeddedFont(c, u"ABCDE");
    const FontRecord* installed = pf_font(c, handle);
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(widths(installed), expected);
    std::vector<int> listed;
    for (int k = 0; k < installed->glyph_list_count; ++k)
        listed.push_back(installed->glyph_list[k].glyph);
    // 'D' and 'E' are listed with glyph 0 because their cmap glyphs lie past the font.
    EXPECT_EQ(listed, (std::vector<int>{1, 2, 3, 0, 0}));
    std::vector<std::int32_t> subset_widths;
    BuildSubset(c, handle, &subset_widths);
    EXPECT_EQ(subset_widths, (std::vector<std::int32_t>{600, 700, 800, 500, 500}));

    // The host's own lookup agrees: glyphs beyond the font come back as 0.
    plat::MemoryHostFont open(bytes);
    EXPECT_EQ(pf_host_char_to_glyph(&open, 'C'), 3);
    EXPECT_EQ(pf_host_char_to_glyph(&open, 'D'), 0);
    EXPECT_EQ(pf_host_char_to_glyph(&open, 'E'), 0);
    EXPECT_EQ(pw_failed(c), 0);
}

// ---------------------------------------------------------------------------
// New PDF files

// The stream data of the object `key` refers to in `pdf` (the first one).
std::string StreamOf(const std::string& path, const std::string& file, const std::string& key)
{
    // Finds the first key followed by a space, reads the object number after it and has qpdf print
    // that object's decoded stream; a missing key gives an empty string.
    const std::size_t at = file.find(key + " ");
    if (at == std::string::npos)
        return "";
    const std::size_t begin = at + key.size() + 1;
    const std::string number = file.substr(begin, file.find(' ', begin) - begin);
    return minipdf::Run("qpdf", {"--show-object=" + number, "--filtered-stream-data", path}).output;
}

// Turns each character into its two-byte big-endian code from the font's glyph list, the form read
// with Identity-H; a -1 answer would come out as 0xFF 0xFF.
std::string Codes(WriterContext* ctx, int font, const std::u16string& text)
{
    std::string codes;
    for (char16_t ch : text) {
        const int k = pf_host_glyph_code(ctx, font, ch);
        codes += static_cast<char>(k >> 8);
        codes += static_cast<char>(k & 0xFF);
    }
    return codes;
}

TEST(HostFontPdf, SubsetWholeAndUnembeddedFontsShowTheirText)
{
    if (!fs::exists(kDejaVu) || !fs::exists(kSungti))
        GTEST_SKIP() << "fonts-dejavu-core or fonts-arphic-gbsn00lp not installed";
    for (const char* tool : {"qpdf", "pdffonts", "pdftotext", "mutool", "gs"})
        if (!minipdf::HaveTool(tool))
            GTEST_SKIP() << tool << " not installed";
    FakeHost host(ReadFile(kDejaVu), 134);   // DejaVu Sans taken for a Chinese font: a subset
    TempDir dir;
    const std::string path = dir / "installed.pdf";
    WriterContext* ctx = pw_create_writer(path.c_str(), 14);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(pw_begin_page(ctx, 612, 792, 0), 1);
    // Four fonts: kFace from the fake host as a subset, the Sungti face and DejaVu Sans through
    // the system host with embedding, and DejaVu Sans Bold without it.
    const int subset = pf_find_host_font(ctx, kFace, 1);
    const int chinese = pf_find_host_font(ctx, "AR PL SungtiL GB", 1);
    const int whole = pf_find_host_font(ctx, "DejaVu Sans", 1);
    const int plain = pf_find_host_font(ctx, "DejaVu Sans Bold", 0);
    ASSERT_GE(subset, 0);
    ASSERT_GE(chinese, 0);
    ASSERT_GE(whole, 0);
    ASSERT_GE(plain, 0);
    EXPECT_EQ(pf_font(ctx, chinese)->windows_charset, 134);
    const std::string latin = Codes(ctx, subset, u"Subset caf\u00e9 \u00e9t\u00e9 Quillcraft");
    const std::string hanzi = Codes(ctx, chinese, u"\u4e2d\u6587\u5b57\u4f53 ABC");
    // The subset and Chinese fonts are shown with two-byte codes; the whole and unembedded fonts
    // take single-byte text, 0xE9 standing for é.
    pc_set_font(ctx, subset, 20);
    pc_show_xy_len(ctx, latin.data(), latin.size(), 72, 700);
    pc_set_font(ctx, chinese, 20);
    pc_show_xy_len(ctx, hanzi.data(), hanzi.size(), 72, 650);
    pc_set_font(ctx, whole, 20);
    pc_show_xy(ctx, "Whole font embedded caf\xE9", 72, 600);
    pc_set_font(ctx, plain, 20);
    pc_show_xy(ctx, "Installed, not embedded", 72, 550);
    ASSERT_EQ(pw_end_page(ctx), 1);
    ASSERT_EQ(pw_close_document(ctx), 1);

    const minipdf::ToolResult check = minipdf::Run("qpdf", {"--check", path});
    EXPECT_EQ(check.exit_code, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;

    // name, type, encoding, emb, sub, uni
    const minipdf::ToolResult fonts = minipdf::Run("pdffonts", {path});
    ASSERT_EQ(fonts.exit_code, 0);
    // The subset fonts are CID TrueType with Identity-H and a ToUnicode map, the whole font simple
    // TrueType with WinAnsi, and the bold one is not embedded.
    const char* rows[] = {
        "ABCDEF+Test Face                     CID TrueType      Identity-H       yes yes yes",
        "ABCDEF+AR PL SungtiL GB              CID TrueType      Identity-H       yes yes yes",
        "DejaVu Sans                          TrueType          WinAnsi          yes no  no ",
        "DejaVu Sans Bold                     TrueType          WinAnsi          no  no  no ",
    };
    for (const char* row : rows)
        EXPECT_NE(fonts.output.find(row), std::string::npos) << row << "\n" << fonts.output;

    // Every font program is a subset that FreeType and fontTools read, but
    // the whole font, which is the file itself.
    const std::string file = ReadFile(path);
    std::size_t from = 0;
    int programs = 0;
    // Each /FontFile2 is searched for in the text from its own position on, so StreamOf's first
    // match is that one; the program equal to DejaVu's file is the whole font and is skipped.
    for (std::size_t at; (at = file.find("/FontFile2 ", from)) != std::string::npos; from = at + 1) {
        const std::string program = StreamOf(path, file.substr(at), "/FontFile2");
        ++programs;
        if (program == ReadFile(kDejaVu))
            continue;
        FreeTypeFont ft(program);
        EXPECT_NE(ft.face, nullptr);
        EXPECT_EQ(FontToolsReport(dir.write("program.ttf", program)), "");
    }
    EXPECT_EQ(programs, 3);
    // A /W array starting at CID 0 carries the subset's widths.
    EXPECT_NE(file.find("/W [0 ["), std::string::npos);

    // The expected text in UTF-8, as each of the three extractors prints it.
    const std::string expected[] = {"Subset caf\xC3\xA9 \xC3\xA9t\xC3\xA9 Quillcraft",
                                    "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE4\xBD\x93 ABC",
                                    "Whole font embedded caf\xC3\xA9", "Installed, not embedded"};
    const minipdf::ToolResult poppler = minipdf::Run("pdftotext", {path, "-"});
    const minipdf::ToolResult mupdf = minipdf::Run("mutool", {"draw", "-F", "txt", "-o", "-", path});
    const std::string gs_text = dir / "gs.txt";
    const minipdf::ToolResult gs = minipdf::Run(
        "gs", {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=txtwrite", "-sOutputFile=" + gs_text, path});
    EXPECT_EQ(mupdf.exit_code, 0);
    EXPECT_EQ(gs.exit_code, 0);
    EXPECT_EQ(gs.output, "");   // Ghostscript complains on standard output
    const std::string ghostscript = ReadFile(gs_text);
    for (const std::string& text : expected) {
        EXPECT_NE(poppler.output.find(text), std::string::npos) << text << "\n" << poppler.output;
        EXPECT_NE(mupdf.output.find(text), std::string::npos) << text << "\n" << mupdf.output;
        EXPECT_NE(ghostscript.find(text), std::string::npos) << text << "\n" << ghostscript;
    }
    // And they draw the page.
    const minipdf::ToolResult draw = minipdf::Run("mutool", {"draw", "-r", "36", "-o", dir / "page.png", path});
    EXPECT_EQ(draw.exit_code, 0);
    const minipdf::ToolResult gs_draw = minipdf::Run(
        "gs", {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pnggray", "-r36",
               "-sOutputFile=" + dir / "gs.png", path});
    EXPECT_EQ(gs_draw.exit_code, 0);
    EXPECT_EQ(gs_draw.output, "");
}

// ---------------------------------------------------------------------------
// The system's installed fonts behind the lookups

TEST(HostFontSystem, FontconfigFacesBehindTheLookups)
{
    if (!fs::exists(kDejaVu))
        GTEST_SKIP() << kDejaVu << " not installed";
    TempDir dir;
    const std::string path = dir / "system.pdf";
    WriterContext* ctx = pw_create_writer(path.c_str(), 14);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(pw_begin_page(ctx, 612, 792, 0), 1);
    const int dejavu = pf_find_host_font(ctx, "DejaVu Sans", 0);
    // Face names go through the real host here; a fresh document gives the first font handle 0.
    ASSERT_EQ(dejavu, 0);
    EXPECT_EQ(pf_font(ctx, dejavu)->kind, PF_KIND_TRUETYPE);
    EXPECT_EQ(pf_font(ctx, dejavu)->windows_charset, 0);
    // Times-Roman, an unknown name and a lowercase run-together spelling are all refused.
    EXPECT_EQ(pf_find_host_font(ctx, "Times-Roman", 0), -1);
    EXPECT_EQ(pf_find_host_font(ctx, "NoSuchFace123", 0), -1);
    EXPECT_EQ(pf_find_host_font(ctx, "dejavusans", 0), -1);
    // The font lookup reaches installed fonts too (as whole font data).
    const int through_lookup = pf_find_font(ctx, "DejaVu Sans Bold", "winansi", 0);
    // Handle 0 is taken already, so the lookup's font comes at 1 or later.
    EXPECT_GE(through_lookup, 1);
    pc_set_font(ctx, dejavu, 12);
    pc_show_xy(ctx, "DejaVu from fontconfig", 72, 700);
    int sungti = -1;
    if (fs::exists(kSungti)) {
        sungti = pf_find_host_font(ctx, "AR PL SungtiL GB", 0);
        ASSERT_GE(sungti, 0);
        const FontRecord* r = pf_font(ctx, sungti);
        EXPECT_EQ(r->windows_charset, 134);
        EXPECT_EQ(r->double_byte, 1);
        EXPECT_STREQ(r->postscript_name, "BousungEG-Light-GB");
    }
    ASSERT_EQ(pw_end_page(ctx), 1);
    ASSERT_EQ(pw_close_document(ctx), 1);

    const std::string file = ReadFile(path);
    // The DejaVu record is written as a simple TrueType font with the space in its name escaped as
    // #20.
    EXPECT_NE(file.find("/Subtype /TrueType /Name /F0 /BaseFont /DejaVu#20Sans  "), std::string::npos);
    if (sungti >= 0) {
        // The CJK host form: a Type0 font over GBK-EUC-H with its GB1 descendant.
        EXPECT_NE(file.find("/Subtype /Type0 /BaseFont /AR#20PL#20SungtiL#20GB /DescendantFonts"),
                  std::string::npos);
        EXPECT_NE(file.find("/Encoding /GBK-EUC-H "), std::string::npos);
        EXPECT_NE(file.find("/WinCharSet 134"), std::string::npos);
        EXPECT_NE(file.find("/Ordering(GB1) /Supplement 2"), std::string::npos);
    }
    if (minipdf::HaveTool("qpdf")) {
        const minipdf::ToolResult check = minipdf::Run("qpdf", {"--check", path});
        EXPECT_EQ(check.exit_code, 0) << check.output;
    }
    if (minipdf::HaveTool("pdftotext")) {
        EXPECT_NE(minipdf::Run("pdftotext", {path, "-"}).output.find("DejaVu from fontconfig"), std::string::npos);
    }
}

TEST(HostFontSystem, CjkFontsWithCffOutlinesAreNotEmbedded)
{
    if (!fs::exists(kNimbusOtf))
        GTEST_SKIP() << kNimbusOtf << " not installed";
    // With character set 128 and CFF outlines the record is OpenType CFF, and its embed flag comes
    // back 0 though embedding was asked.
    FakeHost host(ReadFile(kNimbusOtf), 128);
    ContextPtr ctx = NewDocument();
    const int font = pf_find_host_font(ctx.get(), kFace, 1);
    ASSERT_GE(font, 0);
    EXPECT_EQ(pf_font(ctx.get(), font)->kind, PF_KIND_OPENTYPE_CFF);
    EXPECT_EQ(pf_font(ctx.get(), font)->embed, 0);
}

// ---------------------------------------------------------------------------
// Memory failures

TEST(HostFontMemory, AllocationFailureAtEveryCall)
{
    TinyFont font;
    FakeHost host(font.bytes(), 134);
    // The body runs on the context the sweep hands it, which may be null or fail to reset; it
    // returns early then.
    qctest::SweepAllocationFailures(20, [](WriterContext* ctx) {
        if (!ctx || pw_reset_document(ctx) != 1)
            return;
        const int embedded = pf_find_host_font(ctx, kFace, 1);
        // 'A' twice gives four list entries: A, B, C and D.
        for (char16_t ch : std::u16string(u"ABCAD"))
            pf_host_glyph_code(ctx, embedded, ch);
        pf_write_all_fonts(ctx);
        // With no allocation failure the font is handle 0 with four entries; after one, the
        // context must report failure.
        if (!qctest::Heap().failed) {
            EXPECT_EQ(embedded, 0);
            EXPECT_EQ(pf_font(ctx, embedded)->glyph_list_count, 4);
        } else {
            EXPECT_TRUE(pw_failed(ctx)) << "the failure went unnoticed";
        }
    });
    // The tables of a record that is never written go with the record.
    WriterContext* ctx = qctest::NewCountingContext();
    ASSERT_EQ(pw_reset_document(ctx), 1);
    ASSERT_EQ(pf_find_host_font(ctx, kFace, 1), 0);
    ASSERT_NE(pf_font(ctx, 0)->host_tables, nullptr);
    pw_free_context(ctx);
    EXPECT_EQ(qctest::Heap().live, 0);
}

}  // namespace

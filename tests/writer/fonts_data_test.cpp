// Constant font data: the glyph list, the built-in encodings and the standard
// and CJK font tables.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "fonts/encoding_table.h"
#include "fonts/font_tables.h"
#include "fonts/glyph_list.h"
#include "writer/placement.h"

namespace {

// Finds a standard font template by exact name with strcmp. A miss records a non-fatal failure and
// returns the table's first entry, so the caller can still read fields and the test reports the
// missing name instead of crashing.
const FontTemplate& core_font(const char* name)
{
    for (const FontTemplate& t : pf_core_font_table) {
        if (std::strcmp(t.name, name) == 0)
            return t;
    }
    ADD_FAILURE() << "no standard font " << name;
    return pf_core_font_table[0];
}

// ---- Glyph list ----

TEST(GlyphList, ArraysAreStrictlyOrderedAndComplete)
{
    // Strict less-than between neighbours also proves the by-value array holds no code point
    // twice, since equal neighbours would fail.
    for (int i = 1; i < pf_glyph_count_by_unicode; ++i)
        ASSERT_LT(pf_glyphs_by_unicode[i - 1].unicode, pf_glyphs_by_unicode[i].unicode) << i;
    // The same check on names: strict order means no name repeats within the by-name array.
    for (int i = 1; i < pf_glyph_count_by_name; ++i) {
        // Unsigned byte order, which is what std::string compares.
        ASSERT_LT(std::string(pf_glyphs_by_name[i - 1].name), std::string(pf_glyphs_by_name[i].name))
            << i;
    }

    // Every name of the by-value array is in the by-name array and vice versa;
    // exactly twelve names occur twice.
    std::map<std::string, std::set<uint16_t>> values_of;
    // Maps each glyph name to the set of code points it has in the by-value array, so a name
    // listed under two values ends up with a two-element set.
    for (const GlyphListEntry& e : pf_glyphs_by_unicode)
        values_of[e.name].insert(e.unicode);
    // The number of distinct names in the by-value array must equal the by-name count. Together
    // with the ordering checks and the lookups below, this makes both arrays cover the same names,
    // each listed once in by-name.
    EXPECT_EQ(values_of.size(), static_cast<size_t>(pf_glyph_count_by_name));

    // The twelve names that carry two code points, each with the value the by-name array is
    // expected to hold. For example, mu stands at 0x00B5 and 0x03BC in the by-value array, while
    // by-name keeps 0x03BC.
    const std::map<std::string, uint16_t> doubled = {
        {"space", 0x0020},          {"hyphen", 0x002D},   {"macron", 0x00AF},
        {"mu", 0x03BC},             {"periodcentered", 0x00B7}, {"Scedilla", 0x015E},
        {"scedilla", 0x015F},       {"Tcommaaccent", 0x0162}, {"tcommaaccent", 0x0163},
        {"Delta", 0x0394},          {"Omega", 0x03A9},    {"fraction", 0x2044},
    };
    std::map<std::string, uint16_t> found;
    for (const GlyphListEntry& e : pf_glyphs_by_name) {
        // A miss would mean by-name has a name the by-value array lacks. ASSERT stops here because
        // the iterator is dereferenced on the next line.
        auto it = values_of.find(e.name);
        ASSERT_NE(it, values_of.end()) << e.name;
        EXPECT_TRUE(it->second.count(e.unicode)) << e.name;
        // Two-valued names are collected for the comparison below. Any other name must have
        // exactly one value, so a name with three or more values fails here.
        if (it->second.size() == 2)
            found[e.name] = e.unicode;
        else
            EXPECT_EQ(it->second.size(), 1u) << e.name;
    }
    // Map equality checks both which names are doubled and which of their two values by-name
    // keeps.
    EXPECT_EQ(found, doubled);
}

TEST(GlyphList, EveryEntryIsFoundByBothSearches)
{
    // Both lookups are called with a null first argument, so the plain glyph-list search must work
    // without a context. Every by-name entry must round-trip to its own value.
    for (const GlyphListEntry& e : pf_glyphs_by_name)
        ASSERT_EQ(pf_glyph_name_to_unicode(nullptr, e.name), e.unicode) << e.name;
    // For a doubled name, both of its values come back to the same name, which is what lets the
    // by-name array list it once.
    for (const GlyphListEntry& e : pf_glyphs_by_unicode) {
        const char* name = pf_unicode_to_glyph_name(nullptr, e.unicode);
        ASSERT_NE(name, nullptr) << e.unicode;
        ASSERT_STREQ(name, e.name);
    }
}

TEST(GlyphList, Lookups)
{
    struct NameCase {
        const char* name;
        uint16_t unicode;
    };
    // Every miss gives 0. The misses cover a uni-prefixed name (not parsed as a value), the empty
    // string, a prefix and an extension of "space", a single 0xFF byte that sorts after every name
    // under unsigned comparison, and a null pointer. The AEsmall case reaches a private-use value.
    const NameCase by_name[] = {
        {"p", 0x0070},      {"mu", 0x03BC},     {"space", 0x0020}, {"AEsmall", 0xF7E6},
        {"Euro", 0x20AC},   {"uni0041", 0},     {"", 0},           {"Spac", 0},
        {"spaces", 0},      {"\xff", 0},        {nullptr, 0},
    };
    for (const NameCase& c : by_name)
        EXPECT_EQ(pf_glyph_name_to_unicode(nullptr, c.name), c.unicode) << (c.name ? c.name : "(null)");

    struct ValueCase {
        uint16_t unicode;
        const char* name;
    };
    // Both values of a doubled name resolve to it (0x00B5 and 0x03BC give mu), and 0x00A0 and
    // 0x2206 are extra values for space and Delta. Zero, 0x1041 and 0xFFFF have no entry and give
    // null.
    const ValueCase by_value[] = {
        {0x0070, "p"},  {0x00B5, "mu"}, {0x03BC, "mu"}, {0x00A0, "space"}, {0x0020, "space"},
        {0x2206, "Delta"}, {0x0000, nullptr}, {0x0041 + 0x1000, nullptr}, {0xFFFF, nullptr},
    };
    for (const ValueCase& c : by_value) {
        const char* name = pf_unicode_to_glyph_name(nullptr, c.unicode);
        if (c.name == nullptr)
            EXPECT_EQ(name, nullptr) << std::hex << c.unicode;
        else
            EXPECT_STREQ(name, c.name) << std::hex << c.unicode;
    }
}

// ---- Built-in encodings ----

TEST(Encodings, BuiltInTables)
{
    // Slots 0 to 2 are fixed; any index outside them, negative ones included, gives null.
    ASSERT_EQ(pf_builtin_encoding(0), &pf_winansi_encoding);
    ASSERT_EQ(pf_builtin_encoding(1), &pf_macroman_encoding);
    ASSERT_EQ(pf_builtin_encoding(2), &pf_ebcdic_encoding);
    EXPECT_EQ(pf_builtin_encoding(3), nullptr);
    EXPECT_EQ(pf_builtin_encoding(-1), nullptr);

    EXPECT_STREQ(pf_winansi_encoding.short_name, "winansi");
    EXPECT_STREQ(pf_winansi_encoding.pdf_name, "WinAnsiEncoding");
    EXPECT_STREQ(pf_macroman_encoding.short_name, "macroman");
    EXPECT_STREQ(pf_macroman_encoding.pdf_name, "MacRomanEncoding");
    EXPECT_STREQ(pf_ebcdic_encoding.short_name, "ebcdic");
    // The third table has only a short name and no PDF name.
    EXPECT_EQ(pf_ebcdic_encoding.pdf_name, nullptr);

    struct Case {
        int slot;
        int code;
        const char* name;  // null: no glyph
        uint16_t unicode;
    };
    // Each row checks one code of one table: the glyph name (or null) and the stored value, where
    // an empty code must hold 0. For instance, slot 0 codes 127, 129 and 157 all give bullet, and
    // slot 2 codes 64 and 65 both give space.
    const Case cases[] = {
        {0, 31, nullptr, 0},        {0, 39, "quotesingle", 0x0027}, {0, 96, "grave", 0x0060},
        {0, 127, "bullet", 0x2022}, {0, 128, "Euro", 0x20AC},       {0, 129, "bullet", 0x2022},
        {0, 157, "bullet", 0x2022}, {0, 142, "Zcaron", 0x017D},     {0, 160, "space", 0x0020},
        {0, 173, "hyphen", 0x002D}, {0, 181, "mu", 0x03BC},         {0, 255, "ydieresis", 0x00FF},
        {1, 127, nullptr, 0},       {1, 165, "bullet", 0x2022},     {1, 173, nullptr, 0},
        {1, 189, nullptr, 0},       {1, 202, "space", 0x0020},      {1, 219, "currency", 0x00A4},
        {1, 222, "fi", 0xFB01},     {1, 240, nullptr, 0},           {1, 255, "caron", 0x02C7},
        {2, 63, nullptr, 0},        {2, 64, "space", 0x0020},       {2, 65, "space", 0x0020},
        {2, 96, "minus", 0x2212},   {2, 160, "mu", 0x03BC},         {2, 179, "dotaccent", 0x02D9},
        {2, 193, "A", 0x0041},      {2, 202, "hyphen", 0x002D},     {2, 240, "zero", 0x0030},
        {2, 173, "bracketleft", 0x005B}, {2, 189, "bracketright", 0x005D},
        {2, 95, "asciicircum", 0x005E},  {2, 254, "Uacute", 0x00DA},     {2, 255, nullptr, 0},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE attaches the table's short name and the code to every failure in this
        // iteration, since the EXPECT lines below carry no message of their own.
        const EncodingTable* t = pf_builtin_encoding(c.slot);
        SCOPED_TRACE(std::string(t->short_name) + " code " + std::to_string(c.code));
        if (c.name == nullptr)
            EXPECT_EQ(t->glyph_names[c.code], nullptr);
        else
            EXPECT_STREQ(t->glyph_names[c.code], c.name);
        EXPECT_EQ(t->unicode_values[c.code], c.unicode);
    }
}

TEST(Encodings, ValuesFollowTheGlyphNames)
{
    const int empty_codes[] = {32, 48, 65};  // winansi 0-31; macroman 0-31, 127, 15 symbols; ebcdic 0-63, 255
    for (int slot = 0; slot < pf_builtin_encoding_count; ++slot) {
        const EncodingTable* t = pf_builtin_encoding(slot);
        uint16_t values[256];
        // The 256 values are rebuilt from the glyph names alone. Equality with the stored
        // unicode_values then ties the two arrays together code by code.
        pf_encoding_unicode_from_names(t, values);
        int empty = 0;
        // Every named code must map to a nonzero value, and empty codes are counted for comparison
        // with the totals above.
        for (int code = 0; code < 256; ++code) {
            EXPECT_EQ(values[code], t->unicode_values[code]) << t->short_name << " " << code;
            if (t->glyph_names[code] == nullptr)
                ++empty;
            else
                EXPECT_NE(values[code], 0) << t->short_name << " " << code;
        }
        // empty_codes is indexed by slot, in the order pf_builtin_encoding hands out the tables.
        EXPECT_EQ(empty, empty_codes[slot]) << t->short_name;
    }
}

// ---- Standard fonts ----

TEST(StandardFonts, Widths)
{
    struct Case {
        const char* font;
        int code;
        int32_t width;
    };
    // Widths are read straight from each template's 256-entry array. The codes include 0, 127,
    // 128, 157 and 160, so codes outside the printable range are checked as well.
    const Case cases[] = {
        {"Helvetica", 'a', 556},       {"Helvetica", 'A', 667},       {"Helvetica", 'W', 944},
        {"Helvetica", 'i', 222},       {"Helvetica", 127, 350},       {"Helvetica", 0, 278},
        {"Helvetica-Bold", 128, 556},  {"Helvetica-Bold", 'i', 278},  {"Times-Roman", 'a', 444},
        {"Times-Roman", 'A', 722},     {"Times-Roman", 0, 250},       {"Times-Roman", 160, 250},
        {"Times-Bold", 'W', 1000},     {"Times-Italic", 'W', 833},    {"Times-BoldItalic", 128, 500},
        {"Times-Italic", 157, 350},    {"Symbol", 'a', 631},          {"Symbol", 160, 750},
        {"Symbol", 0, 250},            {"Symbol", 128, 250},          {"Symbol", 240, 250},
        {"ZapfDingbats", 33, 974},     {"ZapfDingbats", 128, 390},    {"ZapfDingbats", 0, 278},
    };
    for (const Case& c : cases)
        EXPECT_EQ(core_font(c.font).widths[c.code], c.width) << c.font << " code " << c.code;

    // The four fixed-pitch fonts must hold 600 in all 256 slots; ASSERT ends the test at the first
    // wrong slot.
    for (const char* courier : {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"}) {
        for (int code = 0; code < 256; ++code)
            ASSERT_EQ(core_font(courier).widths[code], 600) << courier << " code " << code;
    }
}

TEST(StandardFonts, Descriptors)
{
    // Descriptor fields are compared one by one against constants. The float fields use exact
    // equality, which holds because the constants are whole numbers or halves.
    const FontTemplate& t = core_font("Times-Roman");
    EXPECT_EQ(t.encoding_index, 0);
    EXPECT_STREQ(t.encoding_scheme, "AdobeStandardEncoding");
    EXPECT_EQ(t.kind, 0);
    EXPECT_EQ(t.flags, 32);
    EXPECT_EQ(t.italic_angle, 0.0f);
    EXPECT_EQ(t.fixed_pitch, 0);
    EXPECT_EQ(t.bbox[0], -168.0f);
    EXPECT_EQ(t.bbox[1], -218.0f);
    EXPECT_EQ(t.bbox[2], 1000.0f);
    EXPECT_EQ(t.bbox[3], 898.0f);
    EXPECT_EQ(t.underline_position, -100);
    EXPECT_EQ(t.underline_thickness, 50);
    EXPECT_EQ(t.cap_height, 662);
    EXPECT_EQ(t.x_height, 450);
    EXPECT_EQ(t.ascent, 683);
    EXPECT_EQ(t.descent, -217);
    EXPECT_EQ(t.stem_v, 84);
    EXPECT_EQ(t.stem_h, 28);

    const FontTemplate& cbo = core_font("Courier-BoldOblique");
    EXPECT_EQ(cbo.flags, 262241);
    EXPECT_EQ(cbo.italic_angle, -12.0f);
    EXPECT_EQ(cbo.fixed_pitch, 1);
    EXPECT_EQ(core_font("Times-Italic").italic_angle, -15.5f);

    const FontTemplate& sym = core_font("Symbol");
    // Unlike the text fonts, which use slot 0, this template has encoding index -1.
    EXPECT_EQ(sym.encoding_index, -1);
    EXPECT_STREQ(sym.encoding_scheme, "FontSpecific");
    EXPECT_EQ(sym.flags, 4);
    EXPECT_EQ(sym.cap_height, 700);
    EXPECT_EQ(sym.ascent, 800);
    EXPECT_EQ(sym.descent, -200);
}

TEST(StandardFonts, Lookups)
{
    // pf_core_font_template returns a pointer into the table, so identity with core_font's result
    // is checked. It matches only when the name equals the template's exactly (case included) and
    // the encoding index equals the template's.
    EXPECT_EQ(pf_core_font_template("Times-Roman", 0), &core_font("Times-Roman"));
    EXPECT_EQ(pf_core_font_template("Symbol", -1), &core_font("Symbol"));
    EXPECT_EQ(pf_core_font_template("ZapfDingbats", -1), &core_font("ZapfDingbats"));
    // Names exact, and only with the template's encoding.
    EXPECT_EQ(pf_core_font_template("times-roman", 0), nullptr);
    EXPECT_EQ(pf_core_font_template("Times-Roman", 1), nullptr);
    EXPECT_EQ(pf_core_font_template("Symbol", 0), nullptr);
    EXPECT_EQ(pf_core_font_template("Times", 0), nullptr);
    EXPECT_EQ(pf_core_font_template(nullptr, 0), nullptr);

    struct Case {
        const char* name;
        int32_t code;
    };
    // pw_base14_font_code ignores case (times-roman, COURIER-OBLIQUE and zapfdingbats all match)
    // but does not trim, so a trailing space fails. A family name alone, an unknown name, the
    // empty string and null all give 0.
    const Case codes[] = {
        {"Times-Roman", 100}, {"times-roman", 100}, {"Times-BoldItalic", 103},
        {"Courier", 200},     {"COURIER-OBLIQUE", 202}, {"Courier-BoldOblique", 203},
        {"Helvetica-Bold", 301}, {"Helvetica-BoldOblique", 303}, {"Symbol", 400},
        {"zapfdingbats", 500}, {"Times", 0}, {"Times-Roman ", 0}, {"Arial", 0}, {"", 0},
        {nullptr, 0},
    };
    for (const Case& c : codes)
        EXPECT_EQ(pw_base14_font_code(c.name), c.code) << (c.name ? c.name : "(null)");
    // Every standard font has a code.
    for (const FontTemplate& t : pf_core_font_table)
        EXPECT_NE(pw_base14_font_code(t.name), 0) << t.name;
}

// ---- CJK fonts, CMaps and collections ----

TEST(CjkFonts, TemplateRows)
{
    struct Row {
        const char* name;
        int32_t collection;
        int32_t flags;
        float bbox[4];
        int32_t cap_height, x_height, ascent, descent, stem_v, stem_h;
    };
    // Expected rows in table order. The four #-escaped names reuse the STSong-Light metrics row,
    // and each collection value indexes the collection table checked at the end (0 to 4).
    const Row rows[] = {
        {"HeiseiKakuGo-W5", 2, 4, {-92, -250, 1010, 922}, 737, 553, 752, -221, 114, 0},
        {"HeiseiMin-W3", 2, 6, {-123, -257, 1001, 910}, 709, 450, 723, -241, 69, 0},
        {"HYGoThic-Medium", 3, 6, {-6, -145, 1003, 880}, 737, 553, 752, -271, 58, 0},
        {"HYSMyeongJo-Medium", 3, 6, {0, -148, 1001, 880}, 737, 553, 752, -271, 58, 0},
        {"MHei-Medium", 1, 6, {-45, -250, 1015, 887}, 737, 553, 752, -271, 58, 0},
        {"MSung-Light", 1, 6, {-160, -259, 1015, 888}, 737, 553, 752, -271, 58, 0},
        {"STSong-Light", 0, 4, {-250, -143, 600, 857}, 857, 599, 857, -143, 91, 91},
        {"#B7#C2#CB#CE#5FGB2312", 0, 4, {-250, -143, 600, 857}, 857, 599, 857, -143, 91, 91},
        {"#CB#CE#CC#E5", 0, 4, {-250, -143, 600, 857}, 857, 599, 857, -143, 91, 91},
        {"#C1#A5#CA#E9", 0, 4, {-250, -143, 600, 857}, 857, 599, 857, -143, 91, 91},
        {"#BF#AC#CC#E5#5FGB2312", 0, 4, {-250, -143, 600, 857}, 857, 599, 857, -143, 91, 91},
        {"#BA#DA#CC#E5", 0, 4, {-250, -143, 600, 857}, 857, 599, 857, -143, 91, 91},
    };
    // The row count must equal the table size before rows are compared by position.
    ASSERT_EQ(std::size(rows), static_cast<size_t>(pf_cjk_font_count));
    for (int i = 0; i < pf_cjk_font_count; ++i) {
        const Row& r = rows[i];
        const FontTemplate& t = pf_cjk_font_table[i];
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(t.name, r.name);
        // These fields are the same for every CJK template, so they are compared against constants
        // rather than against the rows.
        EXPECT_EQ(t.kind, 6);
        EXPECT_EQ(t.encoding_index, -2);
        EXPECT_EQ(t.encoding_scheme, nullptr);
        EXPECT_EQ(t.fixed_pitch, 1);
        EXPECT_EQ(t.italic_angle, 0.0f);
        EXPECT_EQ(t.collection_index, r.collection);
        EXPECT_EQ(t.flags, r.flags);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(t.bbox[k], r.bbox[k]);
        EXPECT_EQ(t.cap_height, r.cap_height);
        EXPECT_EQ(t.x_height, r.x_height);
        EXPECT_EQ(t.ascent, r.ascent);
        EXPECT_EQ(t.descent, r.descent);
        EXPECT_EQ(t.stem_v, r.stem_v);
        EXPECT_EQ(t.stem_h, r.stem_h);
        EXPECT_EQ(t.underline_position, -100);
        EXPECT_EQ(t.underline_thickness, 50);
        // The widths pointer must be non-null even though each of its 256 entries is zero.
        ASSERT_NE(t.widths, nullptr);
        for (int code = 0; code < 256; ++code)
            ASSERT_EQ(t.widths[code], 0);
    }
}

TEST(CjkFonts, Lookups)
{
    // Template names match ignoring case, also in their #-escaped form.
    EXPECT_EQ(pf_cjk_font_template("HeiseiMin-W3"), &pf_cjk_font_table[1]);
    EXPECT_EQ(pf_cjk_font_template("heiseimin-w3"), &pf_cjk_font_table[1]);
    // The escaped form also matches with lowercase hex digits: this input finds entry 8.
    EXPECT_EQ(pf_cjk_font_template("#cb#ce#cc#e5"), &pf_cjk_font_table[8]);
    // A prefix of a template name is not a match.
    EXPECT_EQ(pf_cjk_font_template("HeiseiMin"), nullptr);
    EXPECT_EQ(pf_cjk_font_template(nullptr), nullptr);
    EXPECT_STREQ(pf_cjk_default_template()->name, "STSong-Light");
    EXPECT_EQ(pf_cjk_default_template()->collection_index, 0);

    struct Case {
        const char* name;
        int32_t collection;  // -1: not a predefined CMap
        int32_t min_version;
    };
    // Each CMap maps to a collection index and a minimum version in two-digit form (12, 13 or 14).
    // CMap names compare exactly: gbk2k-h misses although GBK2K-H is present, unlike the
    // case-blind template lookup above.
    const Case cmaps[] = {
        {"GB-EUC-H", 0, 12},       {"GBpc-EUC-V", 0, 13},      {"GBK2K-H", 0, 14},
        {"UniGB-UCS2-V", 0, 13},   {"HKscs-B5-H", 1, 14},      {"UniCNS-UCS2-V", 1, 13},
        {"83pv-RKSJ-H", 2, 12},    {"90ms-RKSJ-H", 2, 12},     {"H", 2, 12},
        {"UniJIS-UCS2-HW-V", 2, 13}, {"KSCpc-EUC-H", 3, 12},   {"UniKS-UCS2-V", 3, 13},
        {"Identity-H", 4, 12},     {"Identity-V", 4, 12},      {"gbk2k-h", -1, 0},
        {"Identity", -1, 0},       {"", -1, 0},                {nullptr, -1, 0},
    };
    for (const Case& c : cmaps) {
        const CMapEntry* e = pf_cmap_entry(c.name);
        SCOPED_TRACE(c.name ? c.name : "(null)");
        // Rows with collection -1 expect no entry at all.
        if (c.collection < 0) {
            EXPECT_EQ(e, nullptr);
            continue;
        }
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->collection_index, c.collection);
        EXPECT_EQ(e->min_version, c.min_version);
    }
}

TEST(CjkFonts, CMapAndCollectionTables)
{
    // Counts CMaps per collection and checks that each name is unique, since set insert answers
    // false on a repeat.
    int per_collection[pf_collection_count] = {};
    std::set<std::string> names;
    int last_collection = 0;
    for (const CMapEntry& e : pf_cmap_table) {
        ASSERT_NE(e.name, nullptr);
        EXPECT_TRUE(names.insert(e.name).second) << e.name;
        // collection_index may never drop from one entry to the next, so all CMaps of a collection
        // form one run in table order.
        ASSERT_GE(e.collection_index, last_collection) << e.name;  // grouped by collection
        last_collection = e.collection_index;
        // The index is bounds-checked before it is used to index per_collection.
        ASSERT_LT(e.collection_index, pf_collection_count);
        ++per_collection[e.collection_index];
        EXPECT_TRUE(e.min_version >= 12 && e.min_version <= 14) << e.name;
    }
    // Expected CMaps per collection are 12, 12, 18, 9 and 2, which makes 53 table entries in all.
    const int expected[pf_collection_count] = {12, 12, 18, 9, 2};
    for (int i = 0; i < pf_collection_count; ++i)
        EXPECT_EQ(per_collection[i], expected[i]) << i;

    // Ordering and supplement for collection indexes 0 to 4, in table order.
    const CharacterCollection collections[] = {
        {"GB1", 0}, {"CNS1", 1}, {"Japan1", 2}, {"Korea1", 1}, {"Identity", 0}};
    for (int i = 0; i < pf_collection_count; ++i) {
        EXPECT_STREQ(pf_collection_table[i].ordering, collections[i].ordering);
        EXPECT_EQ(pf_collection_table[i].supplement, collections[i].supplement);
    }
}

}  // namespace

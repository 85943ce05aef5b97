// Font records and lookup, the context's encoding slots, the resource
// configuration file and user encoding files, and the page font resources
// (written for new pages, merged into existing pages in three forms).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fonts/font_record.h"
#include "minimal_pdf_helpers.h"
#include "writer/resource_config.h"
#include "writer/writer_context.h"
#include "writer/update.h"

namespace {

using minipdf::ContextPtr;
using minipdf::TempDir;

// A document in memory whose configuration file is `config` (a missing file
// unless the test writes one).
ContextPtr open_document(const std::string& config)
{
    // pw_reset_document puts the fresh context into document scope; without it, font lookups fail
    // with PW_ERR_SCOPE, as BadContextsAndScopes shows. pw_set_resource_file only records the
    // path: the file is read at the first lookup that asks for loading.
    ContextPtr ctx(pw_new_document());
    EXPECT_EQ(pw_reset_document(ctx.get()), 1);
    EXPECT_EQ(pw_set_resource_file(ctx.get(), config.c_str()), 1);
    return ctx;
}

std::string output_of(WriterContext* ctx)
{
    // The bytes written so far run from output.start up to the write pointer.
    return std::string(reinterpret_cast<const char*>(ctx->output.start),
                       static_cast<std::size_t>(ctx->output.write - ctx->output.start));
}

// Fake file sources: they log every call and fail unless told otherwise.
std::vector<std::string> g_calls;
// FakeSources resets this to null for every test.
const char* g_afm_name = nullptr;   // AFM loads succeed with this FontName when set

// Logs the call, then starts the record afresh with pf_init_font_record. The failure branch leaves
// allocations in the record and returns 0, which SourcesAreTriedInOrder uses to check that a later
// record starts clean. On success it stores the given encoding index and width 600 at code 65.
int fake_afm(WriterContext* ctx, FontRecord* record, const char* name, int index,
             const char* path)
{
    g_calls.push_back(std::string("afm ") + name + " " + path);
    pf_init_font_record(ctx, record);
    record->name = pw_strdup(ctx, g_afm_name ? g_afm_name : name);
    if (!g_afm_name) {
        // Leftovers of a failed load: none may reach a later record.
        record->font_data = static_cast<unsigned char*>(pw_calloc(ctx, 16, "test"));
        record->font_data_length = 16;
        record->glyph_list = static_cast<FontGlyphEntry*>(pw_calloc(ctx, 64, "test"));
        record->glyph_list_count = 3;
        return 0;
    }
    record->encoding_index = index;
    record->widths[65] = 600;
    return 1;
}

// Logs the call and always fails, so the lookup goes on to the next source.
int fake_pfm(WriterContext*, FontRecord*, const char* name, int, const char* path)
{
    g_calls.push_back(std::string("pfm ") + name + " " + path);
    return 0;
}

// A null path stands for a lookup of an installed face and is logged as "(installed)". This source
// always fails.
int fake_truetype(WriterContext*, FontRecord*, const char* name, int, const char* path, int)
{
    g_calls.push_back(std::string("ttf ") + name + " " + (path ? path : "(installed)"));
    return 0;
}

// Installs the fake sources for one test and takes them out again.
class FakeSources {
public:
    // Saves the current pf_font_sources, empties the call log and g_afm_name, then installs the
    // three fakes with a null fourth member. The destructor puts the saved set back, so later
    // tests use the real sources.
    FakeSources() : saved_(pf_font_sources)
    {
        g_calls.clear();
        g_afm_name = nullptr;
        pf_font_sources = {fake_afm, fake_pfm, fake_truetype, nullptr};
    }
    ~FakeSources() { pf_font_sources = saved_; }

private:
    PfFontSources saved_;
};

// A "." line opens a section. An optional "/" line gives the folder prefix, followed by the
// category name and its key=value lines; "==" uses the value without the prefix. FileForms traces
// each form: for example, "/C:\fonts" with times.afm gives "C:\fonts/times.afm". The first line
// stands before any section.
const char kConfig[] =
    "Quillcraft resource configuration\n"
    ".\n"
    "/C:\\fonts\n"
    "FontAFM\n"
    "Times-Roman=times.afm\n"
    "Foo==./bar.afm\n"
    "Key = value\n"
    "Joined=one\\\n"
    "two\n"
    "Pct=50\\%off % a comment\n"
    "\n"
    "Zed=zed.afm\n"
    "MinionMM=minion.afm\n"
    ".\n"
    "//usr/share/fonts\n"
    "FontPFM\n"
    "Zed=zed.pfm\n"
    ".\n"
    "/usr/share/fonts\n"
    "FontOutline\n"
    "Zed=zed.ttf\n"
    "MinionMM==/abs/minion.pfb\n"
    ".\n"
    "/./rel\n"
    "Encoding\n"
    "mine=mine.enc\n"
    ".\n"
    "Other\n"
    "X=y\n";

}  // namespace

// ---------------------------------------------------------------------------
// Encoding slots and the configuration

TEST(EncodingSlots, BuiltInSlotsAfterReset)
{
    TempDir dir;
    // A path in the temporary folder that is never written, so no configuration file exists.
    ContextPtr ctx = open_document(dir / "none.cfg");
    WriterContext* c = ctx.get();
    // After reset, the three built-in tables sit in slots 0 to 2, and every higher slot stays
    // empty until a user encoding is loaded.
    EXPECT_EQ(pf_encoding(c, 0), &pf_winansi_encoding);
    EXPECT_EQ(pf_encoding(c, 1), &pf_macroman_encoding);
    EXPECT_EQ(pf_encoding(c, 2), &pf_ebcdic_encoding);
    EXPECT_EQ(pf_encoding(c, 3), nullptr);
    EXPECT_EQ(pf_encoding(c, 128), nullptr);
    EXPECT_EQ(pf_encoding_slot(c, "winansi"), 0);
    EXPECT_EQ(pf_encoding_slot(c, "macroman"), 1);
    EXPECT_EQ(pf_encoding_slot(c, "ebcdic"), 2);
    EXPECT_EQ(pf_encoding_slot(c, "WinAnsi"), -1);   // short names compare exactly
    EXPECT_EQ(pf_encoding_slot(c, "host"), -1);      // only the font lookup maps "host"
}

TEST(ResourceConfig, FileForms)
{
    TempDir dir;
    // dir.write returns the path of the file it wrote.
    ContextPtr ctx = open_document(dir.write("pdfwriter.cfg", kConfig));
    WriterContext* c = ctx.get();

    // Without the load flag nothing is read.
    EXPECT_EQ(pw_resource_lookup(c, "FontAFM", "Times-Roman", 0), nullptr);
    EXPECT_EQ(c->resource_loaded, 0);

    struct Case {
        const char* category;
        const char* key;
        const char* path;   // null: not found
    };
    // Each row traces one form in kConfig. For example, "Key = value" keeps its spaces on both
    // sides of "=", so only the key "Key " exists and its value starts with a space.
    const Case cases[] = {
        {"FontAFM", "Times-Roman", "C:\\fonts/times.afm"},   // drive-form prefix
        {"FontAFM", "Foo", "bar.afm"},                       // "==": no prefix, "./" dropped
        {"FontAFM", "Key ", "C:\\fonts/ value"},             // nothing trimmed
        {"FontAFM", "Key", nullptr},
        {"FontAFM", "Joined", "C:\\fonts/onetwo"},           // backslash joins lines
        {"FontAFM", "Pct", "C:\\fonts/50\\%off"},            // "\%" stays, comment cut
        {"FontAFM", "Zed", "C:\\fonts/zed.afm"},             // after an empty line
        {"FontPFM", "Zed", "/usr/share/fonts/zed.pfm"},      // doubled slash
        {"FontOutline", "Zed", "/usr/share/fonts/zed.ttf"},  // absolute folder as written
        {"FontOutline", "MinionMM", "/abs/minion.pfb"},
        {"Encoding", "mine", "rel/mine.enc"},                // "/./rel": relative folder
    };
    for (const Case& k : cases) {
        const char* path = pw_resource_lookup(c, k.category, k.key, 1);
        if (k.path)
            EXPECT_STREQ(path, k.path) << k.category << " " << k.key;
        else
            EXPECT_EQ(path, nullptr) << k.category << " " << k.key;
    }
    // A miss such as "Key" leaves last_error at 0.
    EXPECT_EQ(c->last_error, 0);

    // Sections outside the four categories are read and dropped.
    EXPECT_EQ(pw_resource_lookup(c, "Other", "X", 1), nullptr);
    // The Other section was dropped, so this lookup finds no section for its category and reports
    // PW_ERR_CONFIG_CATEGORY.
    EXPECT_EQ(c->last_error, PW_ERR_CONFIG_CATEGORY);
}

TEST(ResourceConfig, MissingFileIsReportedOnce)
{
    TempDir dir;
    ContextPtr ctx = open_document(dir / "missing.cfg");
    WriterContext* c = ctx.get();
    // The missing file sets its own error, but the category miss then overwrites it;
    // resource_loaded still becomes 1.
    EXPECT_EQ(pw_resource_lookup(c, "FontAFM", "Times-Roman", 1), nullptr);
    EXPECT_EQ(c->last_error, PW_ERR_CONFIG_CATEGORY);   // the category, after the file's
    EXPECT_EQ(c->resource_loaded, 1);
    c->last_error = 0;
    pw_load_resource_config(c);                 // not tried again
    EXPECT_EQ(c->last_error, 0);

    // Setting another file forgets the first and reads the new one.
    ASSERT_EQ(pw_set_resource_file(c, dir.write("b.cfg", ".\nFontAFM\nA=a.afm\n").c_str()), 1);
    // The new file has no folder line, so the value comes back without a prefix.
    EXPECT_STREQ(pw_resource_lookup(c, "FontAFM", "A", 1), "a.afm");
}

TEST(ResourceConfig, LogicalLines)
{
    TempDir dir;
    ContextPtr ctx = open_document(dir / "none.cfg");
    // Each line tests one rule. A whitespace-only line ending in CR is skipped. "% cut" is removed
    // together with the space before it. Trailing backslashes join "a", "b" and "c" into "abc"
    // with nothing between them. "end\" followed by an empty line still gives "end". "\%" stays
    // literal while the CR is stripped.
    const std::string path = dir.write("lines.txt",
                                       "  \t\r\n"
                                       "first % cut\n"
                                       "a\\\n"
                                       "b\\\n"
                                       "c\n"
                                       "end\\\n"
                                       "\n"
                                       "last \\% kept\r\n");
    std::FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::vector<std::string> lines;
    // pw_read_config_line returns one context-allocated string per logical line and null at end of
    // file. Each string is freed with the context's free_proc.
    while (char* line = pw_read_config_line(ctx.get(), f)) {
        lines.emplace_back(line);
        ctx->free_proc(ctx.get(), line);
    }
    std::fclose(f);
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "abc", "end", "last \\% kept"}));
}

// ---------------------------------------------------------------------------
// User encoding files

TEST(UserEncodings, FileFormsAndErrors)
{
    TempDir dir;
    ContextPtr ctx = open_document(dir / "none.cfg");
    WriterContext* c = ctx.get();

    // Glyph-name form: the first line decides; any word is a glyph name later.
    const int names = pf_load_user_encoding(
        c, dir.write("names.enc", "space 32\n0x20 0x41\nA 0x42\nB 66 % later line wins\n").c_str(),
        "names");
    ASSERT_EQ(names, 3);
    const EncodingTable* t = pf_encoding(c, names);
    EXPECT_STREQ(t->short_name, "names");
    EXPECT_EQ(t->pdf_name, nullptr);
    // The name form stores no values, so unicode_values stays null.
    EXPECT_EQ(t->unicode_values, nullptr);
    EXPECT_STREQ(t->glyph_names[32], "space");
    EXPECT_STREQ(t->glyph_names[65], "0x20");
    EXPECT_STREQ(t->glyph_names[66], "B");
    EXPECT_EQ(t->glyph_names[67], nullptr);
    EXPECT_EQ(pf_encoding_slot(c, "names"), 3);

    // Code-point form: values and the glyph list's names.
    c->last_error = 0;
    // The first line starts with a value, so this file is in code-point form and each name comes
    // from the glyph list: 0x20AC at code 128 gives Euro. The table takes slot 4.
    const int points = pf_load_user_encoding(
        c, dir.write("points.enc", "0x0041 0x41\n0x20AC 128\n0x0000 1\n").c_str(), "points");
    ASSERT_EQ(points, 4);
    t = pf_encoding(c, points);
    ASSERT_NE(t->unicode_values, nullptr);
    EXPECT_EQ(t->unicode_values[65], 0x41);
    EXPECT_STREQ(t->glyph_names[65], "A");
    EXPECT_EQ(t->unicode_values[128], 0x20AC);
    EXPECT_STREQ(t->glyph_names[128], "Euro");
    EXPECT_EQ(t->glyph_names[1], nullptr);
    EXPECT_EQ(c->last_error, 0);   // value 0: empty without a report

    c->last_error = 0;
    // U+E000 has no glyph-list name. The table is still stored in slot 5, code 2 stays empty, and
    // PW_ERR_ENCODING_GLYPH is reported.
    EXPECT_EQ(pf_load_user_encoding(c, dir.write("pua.enc", "0x0041 0x41\n0xE000 2\n").c_str(),
                                    "pua"), 5);
    EXPECT_EQ(c->last_error, PW_ERR_ENCODING_GLYPH);   // no glyph name for U+E000
    EXPECT_EQ(pf_encoding(c, 5)->glyph_names[2], nullptr);

    // Refused files store nothing and answer -3, reporting the line.
    const std::string long_name(200, 'g');
    struct Bad {
        const char* label;
        std::string text;
    };
    // Each text has one bad line: a name line after the code-point form was chosen, a code outside
    // 0 to 255, a missing code, a value above 0xFFFF, or a name longer than 127 bytes, whether it
    // is followed by a space or glued to its code.
    const Bad bad[] = {
        {"name line in code-point form", "0x0041 0x41\nspace 32\n"},
        {"code 256", "space 32\nA 256\n"},
        {"negative code", "space 32\nA -1\n"},
        {"no code", "space\n"},
        {"value above 16 bits", "0x10000 65\n"},
        {"glyph name over 127 bytes", "space 32\n" + long_name + " 65\n"},
        {"glyph name over 127 bytes, code glued on", std::string(127, 'g') + "0x41 65\n"},
    };
    // last_error is cleared each round, so every refusal must report PW_ERR_ENCODING_LINE itself.
    for (const Bad& b : bad) {
        c->last_error = 0;
        EXPECT_EQ(pf_load_user_encoding(c, dir.write("bad.enc", b.text).c_str(), "bad"), -3)
            << b.label;
        EXPECT_EQ(c->last_error, PW_ERR_ENCODING_LINE) << b.label;
    }
    // Slot 6 is still empty after all seven refusals. A missing file is refused with -3 as well,
    // and the name "bad" was never registered.
    EXPECT_EQ(pf_encoding(c, 6), nullptr);
    EXPECT_EQ(pf_load_user_encoding(c, (dir / "absent.enc").c_str(), "absent"), -3);
    EXPECT_EQ(pf_encoding_slot(c, "bad"), -1);
}

TEST(UserEncodings, FullSlotTableIsRefused)
{
    TempDir dir;
    ContextPtr ctx = open_document(dir / "none.cfg");
    WriterContext* c = ctx.get();
    const std::string path = dir.write("one.enc", "space 32\n");
    // Fills every user slot from 3 up to PW_ENCODING_SLOTS - 1 with the same file under distinct
    // names; each load answers its own slot.
    for (int slot = 3; slot < PW_ENCODING_SLOTS; ++slot)
        ASSERT_EQ(pf_load_user_encoding(c, path.c_str(), ("e" + std::to_string(slot)).c_str()),
                  slot);
    c->last_error = 0;
    // The next table finds no free slot, so the load answers -3 with PW_ERR_ENCODING_SLOTS.
    EXPECT_EQ(pf_load_user_encoding(c, path.c_str(), "one-too-many"), -3);
    EXPECT_EQ(c->last_error, PW_ERR_ENCODING_SLOTS);
    // A new document empties the loaded slots.
    ASSERT_EQ(pw_reset_document(c), 1);
    EXPECT_EQ(pf_encoding(c, 3), nullptr);
    EXPECT_EQ(pf_load_user_encoding(c, path.c_str(), "again"), 3);
}

// ---------------------------------------------------------------------------
// Font lookup

TEST(FontLookup, StandardAndCjkFonts)
{
    TempDir dir;
    ContextPtr ctx = open_document(dir / "none.cfg");
    WriterContext* c = ctx.get();

    struct Case {
        const char* label;
        const char* name;
        const char* encoding;
        int embed;
        int handle;         // expected answer
        int error;          // expected last_error (reset before each call)
    };
    const std::string long_name(64, 'T');
    // Handles count up as records are made: 0 for Times-Roman (host resolves to winansi, so the
    // next row reuses it), 1 for Symbol, 2 and 3 for HeiseiMin-W3 with two CMaps, then 4, 5 and 6.
    // Rejected arguments (an empty name or encoding, embed other than 0 or 1, a name over 63
    // bytes) answer -1 without setting last_error.
    const Case cases[] = {
        {"standard font from the table", "Times-Roman", "host", 0, 0, 0},
        {"host is winansi: reused", "Times-Roman", "winansi", 0, 0, 0},
        {"built-in encoding", "Symbol", "builtin", 0, 1, 0},
        {"Symbol has no winansi template", "Symbol", "host", 0, -1, PW_ERR_FONT_UNRESOLVED},
        {"names compare exactly", "times-roman", "host", 0, -1, PW_ERR_FONT_UNRESOLVED},
        {"other encoding needs a file", "Times-Roman", "macroman", 0, -1, PW_ERR_FONT_UNRESOLVED},
        {"unknown font", "NoSuchFont", "host", 0, -1, PW_ERR_FONT_UNRESOLVED},
        {"unknown encoding", "Times-Roman", "nosuchenc", 0, -1, PW_ERR_FONT_UNRESOLVED},
        {"empty name", "", "host", 0, -1, 0},
        {"empty encoding", "Times-Roman", "", 0, -1, 0},
        {"embed outside 0/1", "Helvetica", "host", 2, -1, 0},
        {"name over 63 bytes", long_name.c_str(), "host", 0, -1, 0},
        {"standard font embedded needs its program", "Helvetica", "host", 1, -1,
         PW_ERR_CONFIG_CATEGORY},   // no "FontOutline" category
        {"CJK template, other collection", "HeiseiMin-W3", "GBK-EUC-H", 0, 2, PW_ERR_CJK_COLLECTION},
        {"CJK reused by name and CMap", "HeiseiMin-W3", "GBK-EUC-H", 0, 2, 0},
        {"CJK template matched ignoring case", "heiseimin-w3", "UniJIS-UCS2-H", 0, 3, 0},
        {"unknown CJK name takes defaults", "SomeMing", "UniJIS-UCS2-H", 0, 4, 0},
        {"CMap above the version", "STSong-Light", "GBK2K-H", 0, 5, 0},   // version 1.4 here
        {"after all that, Helvetica", "Helvetica", "host", 0, 6, 0},
    };
    // The CMap from another collection still gives handle 2 while reporting PW_ERR_CJK_COLLECTION;
    // the same request then reuses that record without an error.
    for (const Case& k : cases) {
        c->last_error = 0;
        const int before = c->object_count;
        EXPECT_EQ(pf_find_font(c, k.name, k.encoding, k.embed), k.handle) << k.label;
        EXPECT_EQ(c->last_error, k.error) << k.label;
        // A reserved font object per new record, none for reuse or failure.
        const bool made = k.handle >= 0 && k.handle == c->font_count - 1 &&
                          c->fonts[k.handle]->object_number > before;
        // A new record is the last handle in the list, with an object number above the count
        // before the call. Only then may object_count grow, and then by exactly one.
        EXPECT_EQ(c->object_count, before + (made ? 1 : 0)) << k.label;
    }
    ASSERT_EQ(c->font_count, 7);

    // Handle 0 copied Times-Roman's template: its kind, scheme, flags and widths (722 for A, 444
    // for a).
    const FontRecord* times = pf_font(c, 0);
    EXPECT_STREQ(times->name, "Times-Roman");
    EXPECT_EQ(times->encoding_index, 0);
    EXPECT_EQ(times->kind, PF_KIND_TYPE1);
    EXPECT_STREQ(times->encoding_scheme, "AdobeStandardEncoding");
    EXPECT_EQ(times->flags, 32);
    EXPECT_EQ(times->widths[65], 722);
    EXPECT_EQ(times->widths[97], 444);
    EXPECT_EQ(times->embed, 0);
    EXPECT_EQ(times->font_file_path, nullptr);
    EXPECT_NE(times->name, pf_core_font_table[12].name);   // a copy, owned by the record
    // Symbol requested with "builtin" keeps encoding index -1.
    EXPECT_EQ(pf_font(c, 1)->encoding_index, -1);

    // Handle 3 came from the case-blind template match, so its metrics (stem_v 69) are
    // HeiseiMin-W3's, while the CMap name becomes its encoding scheme.
    const FontRecord* heisei = pf_font(c, 3);
    EXPECT_STREQ(heisei->name, "heiseimin-w3");   // the caller's spelling
    EXPECT_STREQ(heisei->encoding_scheme, "UniJIS-UCS2-H");
    EXPECT_EQ(heisei->encoding_index, PF_ENCODING_CMAP);
    EXPECT_EQ(heisei->kind, PF_KIND_CJK);
    EXPECT_EQ(heisei->collection_index, 2);
    EXPECT_EQ(heisei->stem_v, 69);
    // An unmatched CJK name takes the default template's metrics and collection 0 even with a CMap
    // of collection 2, and its widths are all zero.
    const FontRecord* ming = pf_font(c, 4);
    EXPECT_EQ(ming->collection_index, 0);   // STSong-Light metrics
    EXPECT_EQ(ming->ascent, 857);
    EXPECT_EQ(ming->widths[65], 0);
    // Handle 7 was never made, so pf_font answers null.
    EXPECT_EQ(pf_font(c, 7), nullptr);
}

TEST(FontLookup, CMapVersionCodes)
{
    TempDir dir;
    ContextPtr ctx = open_document(dir / "none.cfg");
    WriterContext* c = ctx.get();
    c->pdf_version = 12;
    // At version 12 this pair fails even though the CMap's minimum is 12. The record is kept
    // anyway and is reused as handle 0 once the version is raised to 13.
    EXPECT_EQ(pf_find_font(c, "HeiseiMin-W3", "90ms-RKSJ-H", 0), -1);
    EXPECT_EQ(c->font_count, 1);   // the record stays in the list
    // This failure adds no record: the count is 1 here and 2 at the end, after the Identity-H
    // record.
    EXPECT_EQ(pf_find_font(c, "STSong-Light", "GBK-EUC-H", 0), -1);   // needs 1.3
    c->pdf_version = 13;
    EXPECT_EQ(pf_find_font(c, "HeiseiMin-W3", "90ms-RKSJ-H", 0), 0);
    EXPECT_EQ(pf_find_font(c, "STSong-Light", "GBK2K-H", 0), -1);      // needs 1.4
    EXPECT_EQ(pf_find_font(c, "STSong-Light", "Identity-H", 0), 1);   // fits every collection
    EXPECT_EQ(c->font_count, 2);
}

TEST(FontLookup, BadContextsAndScopes)
{
    // A null context makes each entry point answer -1.
    EXPECT_EQ(pf_find_font(nullptr, "Times-Roman", "host", 0), -1);
    EXPECT_EQ(pf_find_host_font(nullptr, "Arial", 0), -1);
    EXPECT_EQ(pf_get_current_font(nullptr), -1);

    // Object scope: no document, no font list.
    ContextPtr ctx(pw_new_document());
    EXPECT_EQ(pf_find_font(ctx.get(), "Times-Roman", "host", 0), -1);
    EXPECT_EQ(ctx->last_error, PW_ERR_SCOPE);
    EXPECT_STREQ(pw_last_error_message(ctx.get()), "pf_find_font: called where it is not allowed");
    EXPECT_EQ(pf_find_cjk_font(ctx.get(), "STSong-Light", "GB-EUC-H"), -1);

    // A face the system does not have makes no record.
    TempDir dir;
    ContextPtr doc = open_document(dir / "none.cfg");
    EXPECT_EQ(pf_find_host_font(doc.get(), "NoSuchFace123", 0), -1);
    EXPECT_EQ(doc->font_count, 0);
}

TEST(FontLookup, ListGrowsAndHandlesKeepTheirMeaning)
{
    TempDir dir;
    ContextPtr ctx = open_document(dir / "none.cfg");
    WriterContext* c = ctx.get();
    // Sixteen unknown CJK names with the same CMap each make a new record, taking handles 1 to 16.
    ASSERT_EQ(pf_find_font(c, "Times-Roman", "host", 0), 0);
    for (int i = 1; i <= 16; ++i)
        ASSERT_EQ(pf_find_font(c, ("Cjk" + std::to_string(i)).c_str(), "UniGB-UCS2-H", 0), i);
    // Seventeen records have grown the list to capacity 32. Afterwards, handle 0 still resolves to
    // Times-Roman and handle 16 to the last name added.
    EXPECT_EQ(c->font_capacity, 32);
    EXPECT_EQ(pf_find_font(c, "Times-Roman", "host", 0), 0);
    EXPECT_STREQ(pf_font(c, 16)->name, "Cjk16");
}

TEST(FontLookup, SourcesAreTriedInOrder)
{
    // The destructor restores the sources when the test ends, even after a failed ASSERT.
    FakeSources fake;
    TempDir dir;
    ContextPtr ctx = open_document(dir.write("pdfwriter.cfg", kConfig));
    WriterContext* c = ctx.get();

    // The configuration is not read yet: the load-0 steps find nothing.
    EXPECT_EQ(pf_find_font(c, "Zed", "host", 0), -1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{
                           "ttf Zed (installed)",
                           "afm Zed C:\\fonts/zed.afm",
                           "pfm Zed /usr/share/fonts/zed.pfm",
                           "ttf Zed /usr/share/fonts/zed.ttf",
                       }));
    // Read now: every file step runs, twice.
    g_calls.clear();
    // With the configuration now in memory, the call makes seven attempts, starting with the AFM
    // file and ending with the outline file.
    EXPECT_EQ(pf_find_font(c, "Zed", "host", 0), -1);
    EXPECT_EQ(g_calls.size(), 7u);
    EXPECT_EQ(g_calls.front(), "afm Zed C:\\fonts/zed.afm");
    EXPECT_EQ(g_calls.back(), "ttf Zed /usr/share/fonts/zed.ttf");

    // Failed loads left nothing: the next record is clean and takes index 0.
    EXPECT_EQ(c->font_count, 0);
    EXPECT_EQ(c->fonts[0], nullptr);
    ASSERT_EQ(pf_find_font(c, "Times-Roman", "host", 0), 0);
    const FontRecord* times = pf_font(c, 0);
    EXPECT_EQ(times->font_data, nullptr);
    EXPECT_EQ(times->glyph_list, nullptr);
    EXPECT_EQ(times->glyph_list_count, 0);
}

TEST(FontLookup, FileFontsWithUserEncodingAndMultipleMaster)
{
    FakeSources fake;
    TempDir dir;
    // Appends an Encoding section whose "==" entries carry absolute paths. broken.enc holds code
    // 300, so it is refused when loaded.
    const std::string config = std::string(kConfig) + ".\nEncoding\nabs==" +
                               dir.write("abs.enc", "space 32\nA 65\n") + "\nbroken==" +
                               dir.write("broken.enc", "space 32\nA 300\n") + "\n";
    ContextPtr ctx = open_document(dir.write("pdfwriter.cfg", config));
    WriterContext* c = ctx.get();

    // The encoding comes from the configuration; the AFM file names the font.
    g_afm_name = "Zed-FromFile";
    // The encoding "abs" is not loaded yet, so this lookup loads abs.enc into slot 3 and passes
    // that index to the AFM loader, which stores it along with width 600 at code 65.
    const int zed = pf_find_font(c, "Zed", "abs", 0);
    ASSERT_EQ(zed, 0);
    EXPECT_EQ(pf_encoding_slot(c, "abs"), 3);
    EXPECT_STREQ(pf_font(c, zed)->name, "Zed-FromFile");
    EXPECT_EQ(pf_font(c, zed)->encoding_index, 3);
    EXPECT_EQ(pf_font(c, zed)->widths[65], 600);
    // The reuse check compares names, so the same request makes a second record.
    EXPECT_EQ(pf_find_font(c, "Zed", "abs", 0), 1);

    // A multiple-master instance is looked up by its base name, named in full.
    g_afm_name = "MinionMM";
    g_calls.clear();
    // The AFM file is found under the base name MinionMM and its path, while the record keeps the
    // full instance name.
    const int mm = pf_find_font(c, "MinionMM_367_400_", "host", 0);
    ASSERT_EQ(mm, 2);
    EXPECT_EQ(g_calls.front(), "afm MinionMM C:\\fonts/minion.afm");
    EXPECT_STREQ(pf_font(c, mm)->name, "MinionMM_367_400_");
    EXPECT_EQ(pf_find_font(c, "MinionMM_367_400_", "host", 1), mm);   // reused as it is
    EXPECT_EQ(pf_find_font(c, "MinionMM_400_500_", "host", 1), -1);   // instances are not embedded

    // Embedding takes the font program from "FontOutline".
    const int embedded = pf_find_font(c, "MinionMM", "host", 1);
    ASSERT_EQ(embedded, 3);
    EXPECT_EQ(pf_font(c, embedded)->embed, 1);
    // The "==" entry gives the absolute path without the FontOutline folder.
    EXPECT_STREQ(pf_font(c, embedded)->font_file_path, "/abs/minion.pfb");

    // A bad encoding file or a missing entry ends the lookup.
    c->last_error = 0;
    EXPECT_EQ(pf_find_font(c, "Zed", "broken", 0), -1);
    // The bad line in the encoding file is reported, not an unresolved font. An unknown encoding
    // name reports PW_ERR_FONT_UNRESOLVED, and neither lookup adds a record.
    EXPECT_EQ(c->last_error, PW_ERR_ENCODING_LINE);
    EXPECT_EQ(pf_find_font(c, "Zed", "nosuch", 0), -1);
    EXPECT_EQ(c->last_error, PW_ERR_FONT_UNRESOLVED);
    EXPECT_EQ(c->font_count, 4);
}

// ---------------------------------------------------------------------------
// Page font resources

TEST(PageFonts, NewPageResources)
{
    TempDir dir;
    ContextPtr ctx = open_document(dir / "none.cfg");
    WriterContext* c = ctx.get();
    ASSERT_EQ(pf_find_font(c, "Times-Roman", "host", 0), 0);
    ASSERT_EQ(pf_find_font(c, "Helvetica", "host", 0), 1);
    ASSERT_EQ(pf_find_font(c, "Courier", "host", 0), 2);

    // Nothing used: not even "/Font".
    std::size_t before = output_of(c).size();
    // No font is flagged used_on_page, so nothing at all is written.
    pf_write_page_font_resources(c);
    EXPECT_EQ(output_of(c).size(), before);

    // The six bytes copy the five-letter tag and its terminating null.
    std::memcpy(c->resource_name_tag, "XVUTE", 6);
    c->fonts[0]->used_on_page = 1;
    c->fonts[2]->used_on_page = 1;
    c->fonts[0]->object_number = 12;
    c->fonts[2]->object_number = 14;
    c->base_object_count = 100;
    pf_write_page_font_resources(c);
    // Resource names are "F", the tag and the handle. Each object number gets base_object_count
    // added: 12 + 100 gives 112. The used flags are cleared once the entries are written.
    EXPECT_EQ(output_of(c).substr(before), "/Font <</FXVUTE0 112 0 R /FXVUTE2 114 0 R >> ");
    EXPECT_EQ(c->fonts[0]->used_on_page, 0);
    EXPECT_EQ(c->fonts[2]->used_on_page, 0);

    // Through the page writer: the entry closes the page's resources.
    c->base_object_count = 0;
    ASSERT_EQ(pw_begin_page(c, 200, 200, 0), 1);
    c->fonts[1]->used_on_page = 1;
    ASSERT_EQ(pw_end_page(c), 1);
    const std::string out = output_of(c);
    const std::string entry = "/Font <</FXVUTE1 " + std::to_string(c->fonts[1]->object_number) +
                              " 0 R >> >> endobj ";
    // The output must end with font 1's entry, then one ">>" and endobj.
    EXPECT_EQ(out.compare(out.size() - entry.size(), entry.size(), entry), 0) << out;
}

TEST(PageFonts, MergeDirectAndMissingFont)
{
    TempDir dir;
    ContextPtr ctx = open_document(dir / "none.cfg");
    WriterContext* c = ctx.get();
    ASSERT_EQ(pf_find_font(c, "Times-Roman", "host", 0), 0);
    std::memcpy(c->resource_name_tag, "XVUTE", 6);
    c->fonts[0]->object_number = 12;

    struct Case {
        const char* label;
        const char* before;
        const char* after;
    };
    // Without /Font, a new dictionary is inserted just after the opening "<<". A direct /Font
    // dictionary gets the entry before its ">>". An existing /FXVUTE0 entry is left alone.
    // /FXVUTE01 is a different name, so FXVUTE0 is still added.
    const Case cases[] = {
        {"no /Font", "<< /ProcSet [/PDF /Text] >>",
         "<</Font << /FXVUTE0 12 0 R  >>  /ProcSet [/PDF /Text] >>"},
        {"direct /Font", "<< /Font << /F1 5 0 R >> >>",
         "<< /Font << /F1 5 0 R /FXVUTE0 12 0 R >> >>"},
        {"entry present already", "<< /Font << /FXVUTE0 12 0 R /F1 5 0 R >> >>",
         "<< /Font << /FXVUTE0 12 0 R /F1 5 0 R >> >>"},
        {"a longer name is another entry", "<< /Font <</FXVUTE01 9 0 R>> >>",
         "<< /Font <</FXVUTE01 9 0 R/FXVUTE0 12 0 R >> >>"},
    };
    for (const Case& k : cases) {
        char text[256] = {};
        std::strcpy(text, k.before);
        // pf_font_entries_room gives how many bytes a merge may add. The text plus that room must
        // fit in the buffer, because the merge edits it in place.
        ASSERT_LE(std::strlen(text) + static_cast<std::size_t>(pf_font_entries_room(c)), sizeof text);
        c->fonts[0]->used_on_page = 1;
        ASSERT_EQ(pf_merge_page_font_resources(c, text), 1) << k.label;
        EXPECT_STREQ(text, k.after) << k.label;
        EXPECT_EQ(c->fonts[0]->used_on_page, 0) << k.label;
        // Idempotent: a second merge with the font used again changes nothing.
        c->fonts[0]->used_on_page = 1;
        ASSERT_EQ(pf_merge_page_font_resources(c, text), 1) << k.label;
        EXPECT_STREQ(text, k.after) << k.label;
        // Nothing used: nothing happens.
        ASSERT_EQ(pf_merge_page_font_resources(c, text), 1) << k.label;
        EXPECT_STREQ(text, k.after) << k.label;
    }
}

TEST(PageFonts, MergeIntoReferencedFontObject)
{
    TempDir dir;
    ContextPtr ctx = open_document(dir / "none.cfg");
    WriterContext* c = ctx.get();
    ASSERT_EQ(pf_find_font(c, "Times-Roman", "host", 0), 0);
    std::memcpy(c->resource_name_tag, "XVUTE", 6);
    c->fonts[0]->object_number = 12;

    // The /Font object 7 of the "source": bytes already in the output.
    const std::int64_t first = pw_output_tell(c);
    pw_write_string(c, "7 0 obj << /F1 5 0 R >> endobj ");
    c->update->source_offsets[7] = first;

    char resources[128] = "<< /Font 7 0 R /ProcSet [/PDF /Text] >>";
    c->fonts[0]->used_on_page = 1;
    const std::int64_t at = pw_output_tell(c);
    // A /Font given as a reference is changed in its object rather than in the resources text. A
    // new version of object 7 with the entry added is written at the end of the output, its offset
    // is updated, and 7 is noted in noted_objects while the next entry stays -1.
    ASSERT_EQ(pf_merge_page_font_resources(c, resources), 1);
    EXPECT_STREQ(resources, "<< /Font 7 0 R /ProcSet [/PDF /Text] >>");   // left as it was
    EXPECT_EQ(output_of(c).substr(static_cast<std::size_t>(at)),
              "7 0 obj << /F1 5 0 R /FXVUTE0 12 0 R >> endobj ");
    EXPECT_EQ(c->update->source_offsets[7], at);
    EXPECT_EQ(c->update->noted_objects[0], 7);
    EXPECT_EQ(c->update->noted_objects[1], -1);
    EXPECT_EQ(c->fonts[0]->used_on_page, 0);

    // Another page sharing the object: its new version has the entry already,
    // so nothing is written again.
    const std::size_t size = output_of(c).size();
    c->fonts[0]->used_on_page = 1;
    // The merge now reads object 7 at its new offset and finds the entry, so it neither writes nor
    // notes anything.
    ASSERT_EQ(pf_merge_page_font_resources(c, resources), 1);
    EXPECT_EQ(output_of(c).size(), size);
    EXPECT_EQ(c->update->noted_objects[1], -1);
}

// Fonts read from files: AFM and PFM metrics, TrueType and OpenType fonts
// from files and from the installed-font host, their widths and metrics
// against FreeType's reading of the same font, and new PDF files with a line
// in each such font judged by qpdf, pdffonts, pdftotext and mutool.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "fonts/detail/font_files_imp.h"
#include "fonts/detail/sfnt_reader.h"
#include "fonts/encoding_table.h"
#include "fonts/font_files.h"
#include "fonts/font_record.h"
#include "font_bytes.h"
#include "writer/resource_config.h"
#include "minimal_pdf_helpers.h"
#include "platform/font_host.h"
#include "support/counting_heap.h"
#include "writer/save.h"
#include "writer/text.h"
#include "writer/writer_context.h"

namespace {

using fontbytes::Record;

namespace fs = std::filesystem;

// Installed system fonts serve as real inputs and as FreeType references; a test that needs them
// skips through REQUIRE_FILES when any one is absent.
const char kNimbusAfm[] = "/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.afm";
const char kNimbusPfb[] = "/usr/share/fonts/X11/Type1/NimbusRoman-Regular.pfb";
const char kNimbusOtf[] = "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf";
const char kEuroAfm[] = "/usr/share/groff/current/font/devps/freeeuro.afm";
const char kEuroPfa[] = "/usr/share/groff/current/font/devps/freeeuro.pfa";
const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kDroid[] = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

bool Have(const char* path)
{
    return fs::exists(path);
}

// The first of `paths` that is not installed, or "".
std::string Missing(std::initializer_list<const char*> paths)
{
    for (const char* p : paths) {
        if (!Have(p))
            return p;
    }
    return "";
}

// The do/while(0) makes the macro a single statement. GTEST_SKIP returns from the enclosing
// function, so the macro ends a test only when it is used directly in a test body, as every use
// here is.
#define REQUIRE_FILES(...)                                                  \
    do {                                                                    \
        const std::string missing = Missing({__VA_ARGS__});                 \
        if (!missing.empty())                                               \
            GTEST_SKIP() << missing << " not installed";                    \
    } while (0)

using minipdf::ContextPtr;
using minipdf::TempDir;

// Reads the whole file in binary mode, so font bytes compare exactly with the streams qpdf
// returns.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A document in memory whose configuration file is `config`.
ContextPtr OpenDocument(const std::string& config)
{
    // These are EXPECT rather than ASSERT because gtest's ASSERT macros need a void function; a
    // failed step is recorded and the context is still returned. Callers often pass dir /
    // "none.cfg", a path that is never written, and these expectations then require the setter to
    // accept it.
    ContextPtr ctx(pw_new_document());
    EXPECT_EQ(pw_reset_document(ctx.get()), 1);
    EXPECT_EQ(pw_set_resource_file(ctx.get(), config.c_str()), 1);
    return ctx;
}

// A configuration file: `entries` maps "Category" to "key==path" lines.
std::string Config(const TempDir& dir, const std::multimap<std::string, std::string>& entries)
{
    // std::multimap keeps its keys sorted and keeps equal keys in insertion order, so each
    // category is written once, followed by its lines. For example, {FontAFM: A==a, Encoding:
    // mine==m} gives the title line, ".", then "Encoding", "mine==m", ".", "FontAFM", "A==a". No
    // "." follows the last category.
    std::string text = "test configuration\n.\n";
    std::string last;
    for (const auto& [category, line] : entries) {
        if (category != last) {
            if (!last.empty())
                text += ".\n";
            text += category + "\n";
            last = category;
        }
        text += line + "\n";
    }
    // Every call writes the same pdfwriter.cfg in dir, replacing the previous one, and returns its
    // path.
    return dir.write("pdfwriter.cfg", text);
}


// ---------------------------------------------------------------------------
// FreeType, the oracle

class FreeTypeFace {
public:
    // If initialisation or loading fails, face_ stays null, which is why callers assert get()
    // before they use the face.
    explicit FreeTypeFace(const std::string& path)
    {
        if (FT_Init_FreeType(&library_) == 0)
            FT_New_Face(library_, path.c_str(), 0, &face_);
    }
    // The face is released before the library that created it.
    ~FreeTypeFace()
    {
        if (face_)
            FT_Done_Face(face_);
        if (library_)
            FT_Done_FreeType(library_);
    }
    FT_Face get() const { return face_; }

    // Returns false without a face or when the font has no charmap of that encoding; glyph() then
    // follows the charmap chosen here.
    bool select(FT_Encoding encoding) { return face_ && FT_Select_Charmap(face_, encoding) == 0; }
    // FreeType answers 0, the missing glyph, for a code that the selected charmap does not map.
    FT_UInt glyph(FT_ULong code) const { return FT_Get_Char_Index(face_, code); }

    // Advance of `glyph` in 1000-unit space, truncated.
    int width(FT_UInt glyph) const
    {
        // The advance stays 0 if FT_Get_Advance fails. FT_LOAD_NO_SCALE gives font units, and
        // integer division truncates, so 1230 units at 2048 per em gives 600, not 600.59.
        FT_Fixed advance = 0;
        FT_Get_Advance(face_, glyph, FT_LOAD_NO_SCALE, &advance);
        return static_cast<int>(advance * 1000 / face_->units_per_EM);
    }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

// S(v) of the loader: 1000-unit space, rounded half away from zero.
int Scaled(long value, int units_per_em)
{
    // For example, 3 at 2000 per em is 1.5 and gives 2; -1 is -0.5 and gives -1; -1024 at 2048 is
    // exactly -500.
    const double s = value * 1000.0 / units_per_em;
    return static_cast<int>(s >= 0 ? std::floor(s + 0.5) : std::ceil(s - 0.5));
}

// ---------------------------------------------------------------------------
// AFM

// An AFM file made of `body` between the header and the end.
std::string Afm(const std::string& body)
{
    // Cases that need a file without EndFontMetrics build their text without this wrapper.
    return "StartFontMetrics 4.1\nComment made by the test\n" + body + "EndFontMetrics\n";
}

TEST(AfmMetrics, NimbusRomanAgreesWithFreeType)
{
    // Loads Nimbus Roman's AFM twice, once as winansi and once as builtin, and compares every
    // width with FreeType's reading of the PFB program.
    REQUIRE_FILES(kNimbusAfm, kNimbusPfb);
    TempDir dir;
    ContextPtr ctx = OpenDocument(dir / "none.cfg");
    WriterContext* c = ctx.get();
    FreeTypeFace ft(kNimbusPfb);
    ASSERT_TRUE(ft.get());

    // winansi: each code's glyph name looked up by name in the font program
    // (Type 1 glyphs are known by name); a glyph the font lacks takes the
    // width of "space".
    Record winansi(c);
    // Encoding 0 is winansi. The requested name equals the file's FontName, and no error is
    // expected.
    ASSERT_EQ(pf_load_afm_font(c, winansi.get(), "NimbusRoman-Regular", 0, kNimbusAfm), 1);
    EXPECT_EQ(c->last_error, 0);
    EXPECT_STREQ(winansi->name, "NimbusRoman-Regular");
    EXPECT_EQ(winansi->char_metrics_count, 855);
    EXPECT_STREQ(winansi->encoding_scheme, "AdobeStandardEncoding");
    EXPECT_EQ(winansi->flags, 32);
    EXPECT_EQ(winansi->stem_v, 109);   // Weight Regular, no StdVW
    EXPECT_EQ(winansi->cap_height, 662);
    EXPECT_EQ(winansi->x_height, 450);
    EXPECT_EQ(winansi->underline_position, -107);
    // The four box values must equal, one for one, the bounding box that FreeType reads from the
    // PFB.
    EXPECT_EQ(winansi->bbox[0], ft.get()->bbox.xMin);
    EXPECT_EQ(winansi->bbox[1], ft.get()->bbox.yMin);
    EXPECT_EQ(winansi->bbox[2], ft.get()->bbox.xMax);
    EXPECT_EQ(winansi->bbox[3], ft.get()->bbox.yMax);
    // This is the fallback width: a code whose glyph is missing from the font is expected at the
    // width of space.
    const int space = ft.width(FT_Get_Name_Index(ft.get(), "space"));
    for (int code = 0; code < 256; ++code) {
        const char* glyph = pf_winansi_encoding.glyph_names[code];
        // A null winansi name, or a name FreeType cannot find, gives g = 0, which selects the
        // space fallback.
        const FT_UInt g = glyph ? FT_Get_Name_Index(ft.get(), glyph) : 0;
        EXPECT_EQ(winansi->widths[code], g ? ft.width(g) : space) << "code " << code;
    }

    // The font's own encoding: the codes of the "C" lines, as the program's
    // built-in encoding has them.
    Record builtin(c);
    ASSERT_EQ(pf_load_afm_font(c, builtin.get(), "NimbusRoman-Regular", -1, kNimbusAfm), 1);
    EXPECT_EQ(builtin->encoding_index, -1);
    // With Adobe's standard charmap selected, ft.glyph(code) follows the font program's built-in
    // encoding, which is the reference for encoding -1.
    ASSERT_TRUE(ft.select(FT_ENCODING_ADOBE_STANDARD));
    for (int code = 0; code < 256; ++code) {
        const FT_UInt g = ft.glyph(code);
        EXPECT_EQ(builtin->widths[code], g ? ft.width(g) : space) << "code " << code;
    }
}

TEST(AfmMetrics, FileCases)
{
    // kind is compared as a raw number: the multiple master case expects 3 and every other case
    // expects 0.
    struct Case {
        const char* label;
        std::string afm;
        int encoding;            // -1 builtin, 0 winansi
        int loaded;              // pf_load_afm_font's answer
        int error;               // last error after the load
        const char* name;
        const char* scheme;
        int flags;
        int stem_v;
        int kind;
        int metrics;             // char_metrics_count
        std::map<int, int> widths;
    };
    // These shared C lines are space at 280 and A at 700 with one ligature. In the builtin cases,
    // their C codes 32 and 65 set the widths directly.
    const std::string space = "C 32 ; WX 280 ; N space ; B 0 0 0 0 ;\n";
    const std::string a = "C 65 ; WX 700 ; N A ; B 10 0 690 700 ; L V AV ;\n";
    // Where a code has no metric and the file has no space, its width is expected at 250, as for
    // code 66 in the first case. Where space exists, unmapped codes take 280, as 128 and 160 do in
    // the second case. The case list expects flags 4 without a standard scheme and 32 with
    // StandardEncoding.
    const std::vector<Case> cases = {
        {"no EncodingScheme: FontSpecific, Symbolic", Afm("FontName T\nStartCharMetrics 1\n" + a + "EndCharMetrics\n"),
         0, 1, 0, "T", "FontSpecific", 4, 109, 0, 1, {{65, 700}, {66, 250}}},
        {"StandardEncoding: Nonsymbolic", Afm("FontName T\nEncodingScheme StandardEncoding\nStartCharMetrics 2\n" + space + a + "EndCharMetrics\n"),
         0, 1, 0, "T", "AdobeStandardEncoding", 32, 109, 0, 2, {{65, 700}, {128, 280}, {32, 280}, {160, 280}}},
        {"Weight Bold without StdVW: 165, ForceBold", Afm("FontName T\nWeight Bold\nEncodingScheme X\nStartCharMetrics 1\n" + a + "EndCharMetrics\n"),
         0, 1, 0, "T", "X", 4 | 262144, 165, 0, 1, {}},
        {"StdVW wins over Weight", Afm("FontName T\nWeight Light\nStdVW 88\nStartCharMetrics 1\n" + a + "EndCharMetrics\n"),
         0, 1, 0, "T", "FontSpecific", 4, 88, 0, 1, {}},
        {"builtin: C codes; C -1 changes nothing", Afm("FontName T\nStartCharMetrics 3\n" + space + a + "C -1 ; WX 900 ; N Aring ;\nEndCharMetrics\n"),
         -1, 1, 0, "T", "FontSpecific", 4, 109, 0, 3, {{65, 700}, {32, 280}, {0, 280}, {255, 280}}},
        {"four C lines for a count of 3: error 3, metrics kept", Afm("FontName T\nStartCharMetrics 3\n" + space + a + a + a + "EndCharMetrics\n"),
         -1, 1, PW_ERR_FONT_METRICS, "T", nullptr, 4, 109, 0, 3, {{65, 700}}},
        {"family ending in \" MM\": multiple master", Afm("FontName MinionMM\nFamilyName Minion MM\nStartCharMetrics 1\n" + a + "EndCharMetrics\n"),
         0, 1, PW_ERR_FONT_MISMATCH, "MinionMM", "FontSpecific", 4, 109, 3, 1, {}},
        {"metrics before the first C are read over", Afm("FontName T\nStartCharMetrics 1\nWX 999 ; N B ;\n" + a + "EndCharMetrics\n"),
         -1, 1, 0, "T", "FontSpecific", 4, 109, 0, 1, {{65, 700}, {66, 250}}},
        {"StartCharMetrics 0 takes no metrics", Afm("FontName T\nStartCharMetrics 0\nWX 999 ; N A ;\nEndCharMetrics\n"),
         0, 1, PW_ERR_FONT_METRICS, "T", "FontSpecific", 4, 109, 0, 0, {{65, 250}}},
        {"a negative count is refused", Afm("FontName T\nStartCharMetrics -5\n" + a + "EndCharMetrics\n"),
         0, 1, PW_ERR_FONT_METRICS, "T", nullptr, 4, 109, 0, 0, {{65, 250}}},
        {"a count the file cannot hold: unfilled entries found by no lookup",
         "FontName T\nStartCharMetrics 2000000000\n" + space + a, -1, 1, PW_ERR_FONT_METRICS, "T", nullptr, 4, 109, 0, -1,
         {{0, 280}, {65, 700}, {66, 280}}},
        {"entries left unfilled at the end of the file", "FontName T\nStartCharMetrics 5\n" + a,
         -1, 1, PW_ERR_FONT_METRICS, "T", nullptr, 4, 109, 0, 5, {{0, 250}, {65, 700}}},
        {"repeated FontName and EncodingScheme: the last wins", Afm("FontName T1\nEncodingScheme A\nFontName T2\nEncodingScheme B\nStartCharMetrics 1\n" + a + "EndCharMetrics\n"),
         0, 1, PW_ERR_FONT_MISMATCH, "T2", "B", 4, 109, 0, 1, {}},
        {"keywords CharacterSet and Characters take their value", Afm("CharacterSet FontName\nCharacters EncodingScheme\nFontName T\nStartCharMetrics 1\n" + a + "EndCharMetrics\n"),
         0, 1, 0, "T", "FontSpecific", 4, 109, 0, 1, {}},
        {"an unknown keyword among the metrics fails the section", Afm("FontName T\nStartCharMetrics 1\n" + a + "XYZ 1\nEndCharMetrics\n"),
         0, 1, PW_ERR_FONT_METRICS, "T", nullptr, 4, 109, 0, 1, {{65, 700}}},
        {"kerning and composites are read over", Afm("FontName T\nStartCharMetrics 1\n" + a + "EndCharMetrics\nStartKernData\nStartKernPairs 1\nKPX A V -80\nEndKernPairs\nEndKernData\nStartComposites 1\nCC Aring 2 ; PCC A 0 0 ; PCC ring 100 200 ;\nEndComposites\n"),
         0, 1, 0, "T", "FontSpecific", 4, 109, 0, 1, {}},
        {"EndFontMetrics inside the kerning ends the file", "FontName T\nStartCharMetrics 1\n" + a + "EndCharMetrics\nStartKernPairs 5\nKPX A V -80\nEndFontMetrics\n",
         0, 1, 0, "T", "FontSpecific", 4, 109, 0, 1, {}},
        {"no FontName: nothing loaded", Afm("StartCharMetrics 1\n" + a + "EndCharMetrics\n"),
         0, 0, PW_ERR_FONT_METRICS, nullptr, nullptr, 0, 0, 0, 0, {}},
        {"a FontName cut off by the end of the file", "StartFontMetrics 4.1\nFontName",
         0, 0, PW_ERR_FONT_METRICS, nullptr, nullptr, 0, 0, 0, 0, {}},
    };
    TempDir dir;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        ContextPtr ctx = OpenDocument(dir / "none.cfg");
        WriterContext* c = ctx.get();
        Record r(c);
        // Each case reuses t.afm in one directory but gets a fresh document, so last_error
        // reflects only this load.
        const std::string path = dir.write("t.afm", k.afm);
        EXPECT_EQ(pf_load_afm_font(c, r.get(), "T", k.encoding, path.c_str()), k.loaded);
        // This is checked after successful loads too: several cases load (1) and still expect
        // PW_ERR_FONT_METRICS or PW_ERR_FONT_MISMATCH.
        EXPECT_EQ(c->last_error, k.error);
        // None of these malformed files may set failed, whatever last_error holds.
        EXPECT_EQ(c->failed, 0);
        // A refused load leaves no record values worth comparing.
        if (!k.loaded)
            continue;
        EXPECT_STREQ(r->name, k.name);
        EXPECT_STREQ(r->encoding_scheme, k.scheme);
        EXPECT_EQ(r->flags, k.flags);
        EXPECT_EQ(r->stem_v, k.stem_v);
        EXPECT_EQ(r->kind, k.kind);
        // A metrics value of -1 skips this check; the case that announces 2000000000 entries uses
        // it, since the file cannot hold them.
        if (k.metrics >= 0) {
            EXPECT_EQ(r->char_metrics_count, k.metrics);
        }
        // Only the listed codes are compared, so a case with an empty map checks the header values
        // alone.
        for (const auto& [code, width] : k.widths)
            EXPECT_EQ(r->widths[code], width) << "code " << code;
    }
}

TEST(AfmMetrics, CharacterMetricFieldsAndLongTokens)
{
    TempDir dir;
    ContextPtr ctx = OpenDocument(dir / "none.cfg");
    WriterContext* c = ctx.get();
    // 5000 characters, longer than the token buffer, serve as both the font name and a glyph name.
    const std::string long_name(5000, 'x');
    const std::string path = dir.write(
        "t.afm", Afm("FontName " + long_name + "\nItalicAngle -12.5\nIsFixedPitch true\n"
                     "FontBBox -10 -20.5 900 800\nAscender 700\nDescender -210\n"
                     "StartCharMetrics 2\nC 65 ; W 600 30 ; N A ; B 1 -2 3 4 ; L V AV ; L W AW ;\n"
                     "C 66 ; WX 500 ; N " + long_name + " ;\nEndCharMetrics\n"));
    Record r(c);
    // Loaded with no requested name and with the builtin encoding.
    ASSERT_EQ(pf_load_afm_font(c, r.get(), nullptr, -1, path.c_str()), 1);
    EXPECT_EQ(std::strlen(r->name), 4095u);   // cut to the token buffer
    // The fractional ItalicAngle and FontBBox values are kept as floats, not rounded.
    EXPECT_FLOAT_EQ(r->italic_angle, -12.5f);
    EXPECT_EQ(r->fixed_pitch, 1);
    EXPECT_FLOAT_EQ(r->bbox[1], -20.5f);
    EXPECT_EQ(r->ascent, 700);
    EXPECT_EQ(r->descent, -210);
    EXPECT_EQ(r->flags & (1 | 64), 1 | 64);   // FixedPitch, Italic
    // W gives both wx and wy (600 and 30). The B box and both L pairs are kept in file order, V
    // before W.
    const AfmCharMetric& m = r->char_metrics[0];
    EXPECT_EQ(m.code, 65);
    EXPECT_EQ(m.wx, 600);
    EXPECT_EQ(m.wy, 30);
    EXPECT_STREQ(m.glyph_name, "A");
    EXPECT_FLOAT_EQ(m.char_bbox[1], -2);
    ASSERT_NE(m.ligatures, nullptr);
    EXPECT_STREQ(m.ligatures->successor, "V");
    EXPECT_STREQ(m.ligatures->ligature, "AV");
    ASSERT_NE(m.ligatures->next, nullptr);
    EXPECT_STREQ(m.ligatures->next->ligature, "AW");
    EXPECT_EQ(std::strlen(r->char_metrics[1].glyph_name), 4095u);
}

// Each pair used to be appended by walking the character's list to its end:
// 300,000 pairs on one character took minutes.
TEST(AfmMetrics, ManyLigaturesOfOneCharacterKeepTheirOrder)
{
    // All 300,000 L pairs sit on the metric line of f, which makes that one line several megabytes
    // long.
    constexpr int kPairs = 300000;
    std::string pairs;
    for (int i = 0; i < kPairs; ++i)
        pairs += "L s" + std::to_string(i) + " l" + std::to_string(i) + " ; ";
    TempDir dir;
    ContextPtr ctx = OpenDocument(dir / "none.cfg");
    WriterContext* c = ctx.get();
    const std::string path = dir.write(
        "t.afm", Afm("FontName T\nStartCharMetrics 2\nC 102 ; WX 300 ; N f ; " + pairs +
                     "\nC 105 ; WX 250 ; N i ; L f fi ;\nEndCharMetrics\n"));
    Record r(c);
    ASSERT_EQ(pf_load_afm_font(c, r.get(), "T", -1, path.c_str()), 1);
    EXPECT_EQ(c->last_error, 0);
    int count = 0;
    bool in_order = true;
    // Walks the list of f, counting entries and checking that entry n is s<n> with l<n>, so the
    // pairs must stay in file order.
    for (const AfmLigature* l = r->char_metrics[0].ligatures; l; l = l->next, ++count) {
        const std::string n = std::to_string(count);
        in_order = in_order && l->successor == "s" + n && l->ligature == "l" + n;
    }
    EXPECT_EQ(count, kPairs);
    EXPECT_TRUE(in_order);
    // The list of i must hold only its own pair, which shows that f's long list has not run into
    // it.
    const AfmLigature* other = r->char_metrics[1].ligatures;
    ASSERT_NE(other, nullptr);
    EXPECT_STREQ(other->ligature, "fi");
    EXPECT_EQ(other->next, nullptr);
}

TEST(AfmMetrics, FreeEuroBuiltinCodes)
{
    REQUIRE_FILES(kEuroAfm);
    TempDir dir;
    ContextPtr ctx = OpenDocument(dir / "none.cfg");
    Record r(ctx.get());
    // With the builtin encoding, the widths come from the file's own C codes.
    ASSERT_EQ(pf_load_afm_font(ctx.get(), r.get(), "FreeEuro", -1, kEuroAfm), 1);
    EXPECT_EQ(r->char_metrics_count, 16);
    EXPECT_STREQ(r->encoding_scheme, "FontSpecific");
    EXPECT_EQ(r->widths[0], 750);
    EXPECT_EQ(r->widths[5], 800);
    EXPECT_EQ(r->widths[15], 600);
    EXPECT_EQ(r->widths[16], 250);   // no "space" in the file
}

// ---------------------------------------------------------------------------
// PFM

// The bytes of a PFM file: header, extended metrics, "PostScript" device
// name at 199, the driver-info name and the extent table after it.
struct Pfm {
    // The defaults describe a small valid file: codes 32..34 with three widths, an ANSI character
    // set and a NUL-terminated name.
    unsigned version = 0x100;
    unsigned charset = 0;
    unsigned pitch_family = 0x10;
    unsigned weight = 400;
    unsigned italic = 0;
    int slant = 0;
    unsigned first = 32;
    unsigned last = 34;
    std::vector<unsigned> widths = {250, 333, 408};
    std::string name = "Pfm-Regular";
    bool name_nul = true;
    long extent_shift = 0;     // moves the extent table offset
    long driver_info = -1;     // overrides the driver-info offset
    std::size_t cut = 0;       // bytes removed from the end

    // PFM numbers are little-endian, unlike the sfnt builders below: put16 writes the low byte
    // first.
    std::string bytes() const
    {
        // The fixed part ends at 209, right after the 10-byte device name at 199. The driver-info
        // name and the extent table are appended after it.
        std::string b(209, '\0');
        auto put16 = [&](std::size_t at, unsigned v) {
            b[at] = static_cast<char>(v & 0xFF);
            b[at + 1] = static_cast<char>(v >> 8 & 0xFF);
        };
        auto put32 = [&](std::size_t at, unsigned long v) {
            put16(at, v & 0xFFFF);
            put16(at + 2, v >> 16 & 0xFFFF);
        };
        put16(0, version);
        put16(74, 720);          // dfAscent
        b[80] = static_cast<char>(italic);
        put16(83, weight);
        b[85] = static_cast<char>(charset);
        b[90] = static_cast<char>(pitch_family);
        put16(93, 1100);         // dfMaxWidth
        b[95] = static_cast<char>(first);
        b[96] = static_cast<char>(last);
        put16(161, 660);         // etmCapHeight
        put16(163, 450);         // etmXHeight
        put16(167, 215);         // etmLowerCaseDescent
        // A negative slant is written in two's complement: -120 becomes the bytes 0x88 then 0xFF.
        put16(169, static_cast<unsigned>(slant));
        put16(179, 100);         // etmUnderlineOffset
        put16(181, 50);          // etmUnderlineWidth
        std::memcpy(&b[199], "PostScript", 10);
        const std::size_t info = b.size();
        b += name;
        if (name_nul)
            b += '\0';
        const std::size_t extents = b.size();
        for (unsigned w : widths) {
            b += static_cast<char>(w & 0xFF);
            b += static_cast<char>(w >> 8);
        }
        // The offsets are written last because they depend on the name's length. With the default
        // 11-character name and its NUL, driver info is at 209, the extents are at 221, and the
        // file is 227 bytes.
        put32(139, driver_info >= 0 ? static_cast<unsigned long>(driver_info) : info);
        put32(123, static_cast<unsigned long>(static_cast<long>(extents) + extent_shift));
        // cut trims the finished file. With an empty name, its NUL and no widths, the file is 210
        // bytes; cutting 3 leaves 207, which shortens the device name to PostScri.
        b.resize(b.size() - cut);
        return b;
    }
};

TEST(PfmMetrics, Cases)
{
    struct Case {
        const char* label;
        Pfm pfm;
        int requested;
        int loaded;
        int error;
    };
    // Builds a default Pfm and applies one change, so each case differs from the plain file in a
    // single respect.
    auto with = [](auto change) {
        Pfm p;
        change(p);
        return p;
    };
    // The near-4 GB case sets the extent offset to 221 + 0xFFFFFFF0 - 240 = 0xFFFFFFDD, far beyond
    // the 227-byte file. The case without a NUL has no widths, so its name runs to the end of the
    // file.
    const std::vector<Case> cases = {
        {"a plain file", Pfm{}, 0, 1, 0},
        {"version 0x200", with([](Pfm& p) { p.version = 0x200; }), 0, 1, 0},
        {"version 0x300 refused", with([](Pfm& p) { p.version = 0x300; }), 0, 0, PW_ERR_FONT_METRICS},
        {"no PostScript device refused", with([](Pfm& p) { p.name = ""; p.widths = {}; p.last = 31; p.cut = 3; }), 0, 0, PW_ERR_FONT_METRICS},
        {"extent table one byte short refused", with([](Pfm& p) { p.cut = 1; }), 0, 0, PW_ERR_FONT_METRICS},
        {"extent table moved past the end refused", with([](Pfm& p) { p.extent_shift = 1; }), 0, 0, PW_ERR_FONT_METRICS},
        {"extent offset near 4 GB refused", with([](Pfm& p) { p.extent_shift = 0xFFFFFFF0l - 240; }), 0, 0, PW_ERR_FONT_METRICS},
        {"driver-info name without its NUL refused", with([](Pfm& p) { p.name_nul = false; p.widths = {}; p.last = 31; }), 0, 0, PW_ERR_FONT_METRICS},
        {"driver-info name beyond the file refused", with([](Pfm& p) { p.driver_info = 100000; }), 0, 0, PW_ERR_FONT_METRICS},
        {"character set 77 refused", with([](Pfm& p) { p.charset = 77; }), 0, 0, PW_ERR_FONT_METRICS},
        {"character set 0 asked as macroman: kept, error 11", Pfm{}, 1, 1, PW_ERR_FONT_MISMATCH},
        {"symbol character set asked as builtin", with([](Pfm& p) { p.charset = 2; }), -1, 1, 0},
        {"last before first: no widths", with([](Pfm& p) { p.first = 40; p.last = 39; p.widths = {}; }), 0, 1, 0},
    };
    TempDir dir;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        ContextPtr ctx = OpenDocument(dir / "none.cfg");
        WriterContext* c = ctx.get();
        Record r(c);
        const std::string path = dir.write("t.pfm", k.pfm.bytes());
        // The requested name matches the driver-info name that every case file carries by default.
        EXPECT_EQ(pf_load_pfm_font(c, r.get(), "Pfm-Regular", k.requested, path.c_str()), k.loaded);
        EXPECT_EQ(c->last_error, k.error);
    }

    // The values of a file read whole.
    ContextPtr ctx = OpenDocument(dir / "none.cfg");
    WriterContext* c = ctx.get();
    // Weight 700 and a slant of -120 tenths of a degree: the test expects stem_v 165, an italic
    // angle of -12.0, and the italic and force-bold flags.
    Pfm italic;
    italic.italic = 1;
    italic.slant = -120;
    italic.weight = 700;
    Record r(c);
    ASSERT_EQ(pf_load_pfm_font(c, r.get(), "Pfm-Regular", 0,
                               dir.write("i.pfm", italic.bytes()).c_str()), 1);
    EXPECT_STREQ(r->name, "Pfm-Regular");
    EXPECT_EQ(r->encoding_index, 0);
    EXPECT_STREQ(r->encoding_scheme, "AdobeStandardEncoding");
    EXPECT_EQ(r->stem_v, 165);
    EXPECT_FLOAT_EQ(r->italic_angle, -12.0f);
    EXPECT_EQ(r->widths[31], 250);
    EXPECT_EQ(r->widths[32], 250);
    EXPECT_EQ(r->widths[33], 333);
    EXPECT_EQ(r->widths[34], 408);
    EXPECT_EQ(r->fixed_pitch, 0);
    EXPECT_EQ(r->ascent, 720);
    // Descent and underline position are the negated etmLowerCaseDescent 215 and
    // etmUnderlineOffset 100. The box's top is dfAscent 720, its right edge dfMaxWidth 1100, and
    // its bottom the descent.
    EXPECT_EQ(r->descent, -215);
    EXPECT_EQ(r->cap_height, 660);
    EXPECT_EQ(r->x_height, 450);
    EXPECT_EQ(r->underline_position, -100);
    EXPECT_EQ(r->underline_thickness, 50);
    EXPECT_EQ(r->bbox[0], -200);
    EXPECT_EQ(r->bbox[1], -215);
    EXPECT_EQ(r->bbox[2], 1100);
    EXPECT_EQ(r->bbox[3], 720);
    EXPECT_EQ(r->flags, 2 | 32 | 64 | 262144);   // serif, nonsymbolic, italic, force bold

    // dfWeight 400 gives 87 (floating point; integer division would give 86);
    // a decorative family counts as the symbol character set.
    Pfm decorative;
    // Family 0x50 with last before first, so no widths, is loaded as builtin.
    decorative.pitch_family = 0x50;
    decorative.first = 40;
    decorative.last = 39;
    decorative.widths = {};
    Record s(c);
    ASSERT_EQ(pf_load_pfm_font(c, s.get(), "Pfm-Regular", -1,
                               dir.write("d.pfm", decorative.bytes()).c_str()), 1);
    EXPECT_EQ(s->stem_v, 87);
    EXPECT_EQ(s->encoding_index, -1);
    EXPECT_STREQ(s->encoding_scheme, "FontSpecific");
    EXPECT_EQ(s->fixed_pitch, 1);
    EXPECT_EQ(s->flags, 1 | 4);
}

// ---------------------------------------------------------------------------
// A small sfnt builder for the synthetic TrueType cases

using namespace fontbytes;   // U16, U32, Segment, Format4, Format4Run, Subtable, Cmap

// Ten header bytes (format, length, language, first code, entry count) come first, then two bytes
// per glyph id; 95 ids give a length of 200.
std::string Format6(unsigned first, const std::vector<unsigned>& ids)
{
    std::string s = U16(6) + U16(10 + 2 * static_cast<unsigned>(ids.size())) + U16(0) + U16(first) +
                    U16(static_cast<unsigned>(ids.size()));
    for (unsigned id : ids)
        s += U16(id);
    return s;
}

// Writes a minimal sfnt with the head, hhea, maxp, hmtx, name, post, OS/2 and cmap tables and, by
// flags, CFF, glyf and loca. Each field a case may alter is a member, and replace overrides a
// finished table.
struct Sfnt {
    unsigned units_per_em = 1000;
    int bbox[4] = {-100, -200, 900, 800};
    std::vector<unsigned> advances = {100, 200, 300, 400};
    unsigned num_glyphs = 96;          // the glyphs the default cmap reaches; 0: as many as advances
    unsigned fs_type = 0;
    unsigned os2_version = 3;
    unsigned first_char = 0x20;
    unsigned weight = 400;
    int cap_height = 700, x_height = 500, ascender = 800, descender = -200;
    int underline = -100, underline_thickness = 50;
    long italic_angle = 0;             // 16.16
    std::vector<Subtable> cmaps = {{3, 1, Format4Run(0x20, 0x7E)}};
    unsigned name_format = 0;
    std::string full_name = "Test Sans";
    std::string ps_name = "TestSans";
    bool cff = false, glyf = true, loca = true;
    bool short_maxp = false;
    bool maxp_last = false;            // the maxp table at the very end of the file
    std::map<std::string, std::string> replace;   // table bytes given as they stand

    // Tables go into a map keyed by tag, so the directory lists them in ascending byte order of
    // their tags; CFF and OS/2 therefore come before cmap.
    std::string bytes() const
    {
        std::map<std::string, std::string> t;
        const unsigned glyphs = num_glyphs ? num_glyphs : static_cast<unsigned>(advances.size());
        // unitsPerEm sits at offset 18, and 16 zero bytes then place the box at offset 36. The
        // trailing fields include an indexToLocFormat of 0, which matches the 2-byte loca entries
        // built below.
        std::string head = U32(0x10000) + U32(0x10000) + U32(0) + U32(0x5F0F3CF5) + U16(0) +
                           U16(units_per_em) + std::string(16, '\0');
        // Negative box values are masked to 16-bit two's complement: -100 is written as 0xFF9C.
        for (int v : bbox)
            head += U16(static_cast<unsigned>(v) & 0xFFFF);
        head += U16(0) + U16(8) + U16(2) + U16(0) + U16(0);
        t["head"] = head;
        // numberOfHMetrics, the count of advances, is the last field, at offset 34.
        t["hhea"] = U32(0x10000) + std::string(30, '\0') +
                    U16(static_cast<unsigned>(advances.size()));
        // A short maxp is the 6-byte version 0.5 (0x5000 in 16.16); otherwise the table is 32
        // bytes of version 1.0. Both carry numGlyphs at offset 4.
        t["maxp"] = short_maxp ? U32(0x5000) + U16(glyphs)
                               : U32(0x10000) + U16(glyphs) + std::string(26, '\0');
        std::string hmtx;
        // Each advance gets a zero side bearing. Glyphs past the advances get only a side bearing
        // and so share the last advance: 4 advances and 96 glyphs make 16 + 92 * 2 = 200 bytes.
        for (unsigned a : advances)
            hmtx += U16(a) + U16(0);
        for (unsigned i = static_cast<unsigned>(advances.size()); i < glyphs; ++i)
            hmtx += U16(0);
        t["hmtx"] = hmtx;
        // Windows names in US English (UTF-16), as most fonts have them.
        auto utf16 = [](const std::string& s) {
            std::string u;
            for (char ch : s)
                u += U16(static_cast<unsigned char>(ch));
            return u;
        };
        // utf16 widens each byte to a 16-bit unit with a zero high byte, so only ASCII names come
        // out as themselves.
        const std::string full = utf16(full_name), ps = utf16(ps_name);
        // stringOffset 30 is the 6-byte header plus two 12-byte records. The full name (ID 4) is
        // stored first, and the PostScript name (ID 6) right after it.
        t["name"] = U16(name_format) + U16(2) + U16(6 + 24) +
                    U16(3) + U16(1) + U16(0x409) + U16(4) + U16(static_cast<unsigned>(full.size())) + U16(0) +
                    U16(3) + U16(1) + U16(0x409) + U16(6) + U16(static_cast<unsigned>(ps.size())) +
                    U16(static_cast<unsigned>(full.size())) + full + ps;
        // Writes version 3.0, the 16.16 italic angle, the underline values masked to 16 bits,
        // isFixedPitch 0 and 16 zero bytes.
        t["post"] = U32(0x30000) + U32(static_cast<unsigned long>(italic_angle)) +
                    U16(static_cast<unsigned>(underline) & 0xFFFF) + U16(static_cast<unsigned>(underline_thickness)) +
                    U32(0) + std::string(16, '\0');
        // The version 0 part is 78 bytes. Version 1 adds 8 bytes of code page ranges, and version
        // 2 and above add 10 more holding xHeight and capHeight, so versions 3 and 99 are written
        // as 96 bytes of version-2 layout.
        std::string os2 = U16(os2_version) + U16(500) + U16(weight) + U16(5) + U16(fs_type) +
                          std::string(22, '\0') + std::string(10, '\0') + std::string(16, '\0') +
                          "TEST" + U16(0x40) + U16(first_char) + U16(0xFFFF) +
                          U16(static_cast<unsigned>(ascender) & 0xFFFF) +
                          U16(static_cast<unsigned>(descender) & 0xFFFF) + U16(0) + U16(900) + U16(300);
        if (os2_version >= 1)
            os2 += U32(1) + U32(0);
        if (os2_version >= 2)
            os2 += U16(static_cast<unsigned>(x_height)) + U16(static_cast<unsigned>(cap_height)) + U16(0) +
                   U16(32) + U16(2);
        t["OS/2"] = os2;
        t["cmap"] = Cmap(cmaps);
        // With cff set, a 16-byte CFF table is added and the header tag becomes OTTO. glyf and
        // loca keep their own flags, so a case can drop them.
        if (cff)
            t["CFF "] = "\x01\x00\x04\x01" + std::string(12, '\0');
        if (glyf)
            t["glyf"] = std::string(4, '\0');
        // One 2-byte offset per glyph plus one, all zero.
        if (loca)
            t["loca"] = std::string(2 * (glyphs + 1), '\0');
        // Applied after every table is built, so a replacement wins and may also add a tag this
        // builder does not make.
        for (const auto& [tag, b] : replace)
            t[tag] = b;

        // With maxp_last, maxp leaves its sorted place and goes last, both in the directory and in
        // the data.
        std::vector<std::string> order;
        for (const auto& [tag, b] : t) {
            if (!(maxp_last && tag == "maxp"))
                order.push_back(tag);
        }
        if (maxp_last)
            order.push_back("maxp");
        // searchRange, entrySelector and rangeShift are written as 0.
        std::string file = (cff ? std::string("OTTO") : U32(0x10000)) +
                           U16(static_cast<unsigned>(order.size())) + U16(0) + U16(0) + U16(0);
        std::string data;
        // A 12-byte header plus 16 bytes per directory entry; the default 10 tables put the first
        // table's data at 172.
        const std::size_t base = 12 + 16 * order.size();
        for (const std::string& tag : order) {
            // Each table is padded to start on a 4-byte boundary, except a maxp placed last, which
            // gets no padding and may start unaligned.
            while (data.size() % 4 != 0 && !(maxp_last && tag == "maxp"))
                data += '\0';
            // Checksums are written as 0.
            file += tag + U32(0) + U32(base + data.size()) + U32(t.at(tag).size());
            data += t.at(tag);
        }
        return file + data;
    }
};

// Loads `font` as a file with `encoding` and `embed`; answers the result.
int LoadSfnt(WriterContext* ctx, FontRecord* record, const TempDir& dir, const Sfnt& font,
             int encoding = 0, int embed = 0)
{
    // Every call rewrites t.ttf in dir, and the requested name is always Test.
    const std::string path = dir.write("t.ttf", font.bytes());
    return pf_load_truetype_font(ctx, record, "Test", encoding, path.c_str(), embed);
}

// ---------------------------------------------------------------------------
// TrueType and OpenType: real fonts against FreeType

// The record's metrics against FreeType's reading of the same tables.
void ExpectMetricsOfFreeType(const FontRecord* r, FT_Face face)
{
    const int upem = face->units_per_EM;
    const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
    ASSERT_TRUE(head && os2 && post);
    EXPECT_EQ(r->bbox[0], Scaled(head->xMin, upem));
    EXPECT_EQ(r->bbox[1], Scaled(head->yMin, upem));
    EXPECT_EQ(r->bbox[2], Scaled(head->xMax, upem));
    EXPECT_EQ(r->bbox[3], Scaled(head->yMax, upem));
    EXPECT_EQ(r->ascent, Scaled(os2->sTypoAscender, upem));
    EXPECT_EQ(r->descent, Scaled(os2->sTypoDescender, upem));
    // OS/2 versions before 2 have no capHeight, and a zero capHeight is treated the same way: 666
    // is expected in either case. xHeight is then expected as 0.
    EXPECT_EQ(r->cap_height, os2->version >= 2 && os2->sCapHeight ? Scaled(os2->sCapHeight, upem) : 666);
    EXPECT_EQ(r->x_height, os2->version >= 2 ? Scaled(os2->sxHeight, upem) : 0);
    EXPECT_EQ(r->underline_position, Scaled(post->underlinePosition, upem));
    EXPECT_EQ(r->underline_thickness, Scaled(post->underlineThickness, upem));
    // post's italic angle is 16.16 fixed point; FreeType keeps it raw, so it is divided by 65536.
    EXPECT_FLOAT_EQ(r->italic_angle, static_cast<float>(post->italicAngle / 65536.0));
    EXPECT_EQ(r->fixed_pitch, post->isFixedPitch ? 1 : 0);
    // StemV follows the weight as 50 + (weight / 65)^2 in floating point, truncated: 400 gives 87
    // and 700 gives 165.
    const float w = os2->usWeightClass * 0.015384615f;
    EXPECT_EQ(r->stem_v, static_cast<int>(50 + w * w));
    EXPECT_STREQ(r->postscript_name, FT_Get_Postscript_Name(face));
}

TEST(TrueTypeFiles, RealFontsAgreeWithFreeType)
{
    REQUIRE_FILES(kDejaVu, kNimbusOtf, kDroid);
    struct Case {
        const char* path;
        const char* name;   // name ID 4
        int kind;
        int units_per_em;
    };
    // The three fonts have different unitsPerEm (2048, 1000 and 256), so scaling is checked at
    // three sizes; the assertion on units_per_EM below confirms them.
    const Case cases[] = {
        {kDejaVu, "DejaVu Sans", PF_KIND_TRUETYPE, 2048},
        // Name ID 4 of the Macintosh records, which come first.
        {kNimbusOtf, "Nimbus Roman", PF_KIND_OPENTYPE_CFF, 1000},   // maxp of 6 bytes
        {kDroid, "Droid Sans Fallback", PF_KIND_TRUETYPE, 256},
    };
    TempDir dir;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path);
        ContextPtr ctx = OpenDocument(dir / "none.cfg");
        WriterContext* c = ctx.get();
        FreeTypeFace ft(k.path);
        ASSERT_TRUE(ft.get());
        ASSERT_EQ(ft.get()->units_per_EM, k.units_per_em);

        Record r(c);
        // Winansi with embedding requested; the whole file must then be loaded as font data.
        ASSERT_EQ(pf_load_truetype_font(c, r.get(), "Test", 0, k.path, 1), 1);
        EXPECT_EQ(c->last_error, 0);
        EXPECT_EQ(r->kind, k.kind);
        EXPECT_STREQ(r->name, k.name);
        EXPECT_EQ(r->encoding_index, 0);
        EXPECT_STREQ(r->encoding_scheme, "AdobeStandardEncoding");
        // Bit 32 must be set and bit 4 clear.
        EXPECT_EQ(r->flags & (4 | 32), 32);
        // A TrueType load fills one metric per code, 256 in all.
        EXPECT_EQ(r->char_metrics_count, 256);
        EXPECT_EQ(r->embedding_refused, 0);
        EXPECT_EQ(static_cast<std::uintmax_t>(r->font_data_length), fs::file_size(k.path));
        // For OpenType CFF, the record points at the CFF table inside the file: the bytes at
        // cff_offset start with the table's header, and the table ends within the file.
        if (k.kind == PF_KIND_OPENTYPE_CFF) {
            const std::string file = ReadFile(k.path);
            EXPECT_EQ(file.compare(static_cast<std::size_t>(r->cff_offset), 4, "\x01\x00\x04\x03", 4), 0)
                << "the CFF table starts with its header";
            EXPECT_EQ(static_cast<std::size_t>(r->cff_offset + r->cff_length) <= file.size(), true);
        }
        ExpectMetricsOfFreeType(r.get(), ft.get());

        ASSERT_TRUE(ft.select(FT_ENCODING_UNICODE));
        // Winansi widths come through the Unicode charmap: each code's Unicode value from the
        // winansi table, then that value's glyph. Unmapped values go to glyph 0.
        for (int code = 0; code < 256; ++code)
            EXPECT_EQ(r->widths[code], ft.width(ft.glyph(pf_winansi_encoding.unicode_values[code])))
                << "winansi code " << code;

        // The Macintosh subtable, where the font has one: glyph numbers above
        // 255 (DejaVu has 46 of them) are taken whole.
        if (ft.select(FT_ENCODING_APPLE_ROMAN)) {
            Record mac(c);
            ASSERT_EQ(pf_load_truetype_font(c, mac.get(), "Test", 1, k.path, 0), 1);
            EXPECT_EQ(mac->encoding_index, 1);
            for (int code = 0; code < 256; ++code)
                EXPECT_EQ(mac->widths[code], ft.width(ft.glyph(code))) << "macroman code " << code;
        }
    }
}

TEST(TrueTypeFiles, EncodingResolution)
{
    struct Case {
        const char* label;
        std::vector<Subtable> cmaps;
        int requested;
        int loaded;
        int encoding;           // resolved
        int error;
        const char* scheme;
        bool symbolic;
    };
    // Three subtables: a Unicode run over 0x20..0x7E, a symbol run over 0xF020..0xF0FF, and a
    // format-6 Macintosh table that gives codes 32..126 glyph 2.
    const std::string unicode = Format4Run(0x20, 0x7E);
    const std::string symbol = Format4Run(0xF020, 0xF0FF);
    const std::string mac = Format6(32, std::vector<unsigned>(95, 2));
    // The requested encodings are -1 builtin, 0 winansi, 1 macroman and 2 ebcdic, as the labels
    // name them; encoding is the value the record ends up with.
    const std::vector<Case> cases = {
        {"(3,1) as builtin: winansi, warning", {{3, 1, unicode}}, -1, 1, 0, PW_ERR_FONT_MISMATCH, "AdobeStandardEncoding", false},
        {"(3,1) as winansi", {{3, 1, unicode}}, 0, 1, 0, 0, "AdobeStandardEncoding", false},
        {"(3,1) as macroman: no Macintosh subtable", {{3, 1, unicode}}, 1, 0, 0, PW_ERR_FONT_ENCODING, nullptr, false},
        {"(3,1) as ebcdic", {{3, 1, unicode}}, 2, 1, 2, 0, "AdobeStandardEncoding", false},
        {"(3,0) as builtin: symbolic", {{3, 0, symbol}}, -1, 1, -1, 0, "FontSpecific", true},
        {"(3,0) as winansi: symbolic builtin, warning", {{3, 0, symbol}}, 0, 1, -1, PW_ERR_FONT_MISMATCH, "FontSpecific", true},
        {"(3,0) as ebcdic: no Symbolic flag", {{3, 0, symbol}}, 2, 1, 2, 0, "FontSpecific", false},
        {"(1,0) only as builtin: macroman, warning", {{1, 0, mac}}, -1, 1, 1, PW_ERR_FONT_MISMATCH, "FontSpecific", false},
        {"(1,0) only as winansi", {{1, 0, mac}}, 0, 0, 0, PW_ERR_FONT_ENCODING, nullptr, false},
        {"(3,0) and (3,1): refused", {{3, 0, symbol}, {3, 1, unicode}}, 0, 0, 0, PW_ERR_FONT_FILE, nullptr, false},
        {"no usable subtable", {{0, 3, unicode}, {3, 10, unicode}}, 0, 0, 0, PW_ERR_FONT_FILE, nullptr, false},
    };
    TempDir dir;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        ContextPtr ctx = OpenDocument(dir / "none.cfg");
        WriterContext* c = ctx.get();
        Sfnt font;
        font.cmaps = k.cmaps;
        Record r(c);
        // Only the cmap differs between cases; the rest is the default font.
        EXPECT_EQ(LoadSfnt(c, r.get(), dir, font, k.requested), k.loaded);
        EXPECT_EQ(c->last_error, k.error);
        // A refused font must leave no font data behind.
        if (!k.loaded) {
            EXPECT_EQ(r->font_data, nullptr);
            EXPECT_EQ(r->font_data_length, 0);
            continue;
        }
        EXPECT_EQ(r->encoding_index, k.encoding);
        EXPECT_STREQ(r->encoding_scheme, k.scheme);
        EXPECT_EQ((r->flags & 4) != 0, k.symbolic || std::strcmp(k.scheme, "FontSpecific") == 0);
    }
}

TEST(TrueTypeFiles, WidthsAndMetricsOfSyntheticFonts)
{
    TempDir dir;
    // One document serves all blocks; each load uses its own Record.
    ContextPtr ctx = OpenDocument(dir / "none.cfg");
    WriterContext* c = ctx.get();

    // A symbol font asked for winansi reads the codes 0xF000 + i (its first
    // character is 0xF020): glyph 1 at 0xF020, 2 at 0xF021, 0 below the run.
    {
        Sfnt font;
        font.cmaps = {{3, 0, Format4Run(0xF020, 0xF0FF)}};
        font.first_char = 0xF020;
        // Format4Run maps 0xF020..0xF0FF to glyphs 1..224, hence 225 glyphs. Code 0x20 reads
        // 0xF020, which is glyph 1 with advance 200; code 0x1F reads 0xF01F, which is glyph 0 with
        // advance 100.
        font.num_glyphs = 225;
        Record r(c);
        ASSERT_EQ(LoadSfnt(c, r.get(), dir, font, 0), 1);
        EXPECT_EQ(r->encoding_index, -1);
        EXPECT_EQ(r->widths[0x1F], 100);
        EXPECT_EQ(r->widths[0x20], 200);
        EXPECT_EQ(r->widths[0x21], 300);
        EXPECT_EQ(r->widths[0x22], 400);
        EXPECT_EQ(r->widths[0xFF], 400);   // beyond the long metrics: the last one
    }
    // Scaling: S() rounds half away from zero, widths truncate.
    {
        Sfnt font;
        font.units_per_em = 2048;
        font.bbox[0] = -1024;
        font.advances = {1230, 1230};
        Record r(c);
        ASSERT_EQ(LoadSfnt(c, r.get(), dir, font), 1);
        EXPECT_EQ(r->bbox[0], -500.0f);
        EXPECT_EQ(r->widths[int{'A'}], 600);   // 600.59
        // At 2000 per em, the box values -1 and 1 are -0.5 and 0.5 and round away from zero to -1
        // and 1. The underline 3 (1.5) rounds to 2, and the advance 1999 (999.5) truncates to 999.
        font.units_per_em = 2000;
        font.bbox[1] = -1;
        font.bbox[3] = 1;
        font.underline = 3;               // 1.5
        font.advances = {1999, 1999};
        Record h(c);
        ASSERT_EQ(LoadSfnt(c, h.get(), dir, font), 1);
        EXPECT_EQ(h->bbox[1], -1.0f);
        EXPECT_EQ(h->bbox[3], 1.0f);
        EXPECT_EQ(h->underline_position, 2);
        EXPECT_EQ(h->widths[int{'A'}], 999);
    }
    // OS/2 version 1: CapHeight 666 and no XHeight; italic angle from post.
    {
        Sfnt font;
        font.os2_version = 1;
        // -12 * 65536 - 32768 is -12.5 in 16.16 fixed point; a negative angle is expected to set
        // flag bit 64.
        font.italic_angle = -(12l << 16) - (1l << 15);   // -12.5
        Record r(c);
        ASSERT_EQ(LoadSfnt(c, r.get(), dir, font), 1);
        EXPECT_EQ(r->cap_height, 666);
        EXPECT_EQ(r->x_height, 0);
        EXPECT_FLOAT_EQ(r->italic_angle, -12.5f);
        EXPECT_EQ(r->flags & 64, 64);
        // A version 0 OS/2 is 78 bytes and has no capHeight, so 666 is expected again.
        font.os2_version = 0;
        Record v0(c);
        ASSERT_EQ(LoadSfnt(c, v0.get(), dir, font), 1);
        EXPECT_EQ(v0->cap_height, 666);
    }
    // Format 6: first code + entry count of 256 loads (glyph numbers whole),
    // 257 fails.
    {
        Sfnt font;
        // 0x102 = 258 glyphs, so glyph 0x101 (257) exists. The 56 ids from code 200 cover codes
        // 200..255. Code 199 is unmapped (glyph 0, width 100); 200 maps to 257 and 202..255 to
        // glyph 3, both past the 4 advances (400); 201 maps to glyph 1 (200).
        font.num_glyphs = 0x102;
        std::vector<unsigned> ids(56, 3);
        ids[0] = 0x101;   // beyond the long metrics: the last advance
        ids[1] = 1;
        font.cmaps = {{1, 0, Format6(200, ids)}};
        Record r(c);
        ASSERT_EQ(LoadSfnt(c, r.get(), dir, font, 1), 1);
        EXPECT_EQ(r->widths[199], 100);
        EXPECT_EQ(r->widths[200], 400);
        EXPECT_EQ(r->widths[201], 200);
        EXPECT_EQ(r->widths[255], 400);
        // A 57th id makes 200 + 57 = 257, one past what a first code plus entry count may reach.
        ids.push_back(3);
        font.cmaps = {{1, 0, Format6(200, ids)}};
        Record bad(c);
        // Reset so that the check sees only this load's report.
        c->last_error = 0;
        EXPECT_EQ(LoadSfnt(c, bad.get(), dir, font, 1), 0);
        EXPECT_EQ(c->last_error, PW_ERR_FONT_FILE);
    }
    // A glyph index array entry: code 0x41 through idRangeOffset.
    {
        Sfnt font;
        // Segment 0 covers 0x41..0x42 through the array; j = 4/2 - 2 + 0 + (code - 0x41).
        font.cmaps = {{3, 1, Format4({{0x41, 0x42, 0, 4}, {0xFFFF, 0xFFFF, 1, 0}}, {2, 0})}};
        Record r(c);
        ASSERT_EQ(LoadSfnt(c, r.get(), dir, font), 1);
        // Code 0x41 takes array entry 0, glyph 2 with advance 300, since the delta is 0.
        EXPECT_EQ(r->widths[int{'A'}], 300);
        EXPECT_EQ(r->widths[int{'B'}], 100);   // array entry 0: glyph 0
        // An idRangeOffset that points past the array fails the load.
        font.cmaps = {{3, 1, Format4({{0x41, 0x42, 0, 40}, {0xFFFF, 0xFFFF, 1, 0}}, {2, 0})}};
        // An offset of 40 gives index 40/2 - 2 = 18 for code 0x41, past the two-entry array.
        Record bad(c);
        // Reset so that the check sees only this load's report.
        c->last_error = 0;
        EXPECT_EQ(LoadSfnt(c, bad.get(), dir, font), 0);
        EXPECT_EQ(c->last_error, PW_ERR_FONT_FILE);
    }
}

TEST(TrueTypeFiles, MalformedFontsFail)
{
    struct Case {
        const char* label;
        Sfnt font;
        int loaded;
        int error;   // 0: none reported
        int kind;
    };
    auto with = [](auto change) {
        Sfnt s;
        change(s);
        return s;
    };
    // The boundaries: unitsPerEm 16 and 16384 load, while 15 and 16385 do not. The
    // numberOfHMetrics case rewrites hhea as 36 bytes with a count of 0. The odd-length case holds
    // one Windows record of 3 bytes with its strings at 18, after 6 header bytes and 12 record
    // bytes.
    const std::vector<Case> cases = {
        {"unitsPerEm 0", with([](Sfnt& s) { s.units_per_em = 0; }), 0, PW_ERR_FONT_FILE, 0},
        {"unitsPerEm 15", with([](Sfnt& s) { s.units_per_em = 15; }), 0, PW_ERR_FONT_FILE, 0},
        {"unitsPerEm 16", with([](Sfnt& s) { s.units_per_em = 16; }), 1, 0, 2},
        {"unitsPerEm 16384", with([](Sfnt& s) { s.units_per_em = 16384; }), 1, 0, 2},
        {"unitsPerEm 16385", with([](Sfnt& s) { s.units_per_em = 16385; }), 0, PW_ERR_FONT_FILE, 0},
        {"TrueType without loca", with([](Sfnt& s) { s.loca = false; }), 0, PW_ERR_FONT_FILE, 0},
        {"TrueType without glyf", with([](Sfnt& s) { s.glyf = false; }), 0, PW_ERR_FONT_FILE, 0},
        {"CFF needs neither", with([](Sfnt& s) { s.cff = true; s.glyf = s.loca = false; }), 1, 0, 1},
        {"CFF with a maxp of 6 bytes at the end", with([](Sfnt& s) { s.cff = true; s.short_maxp = true; s.maxp_last = true; }), 1, 0, 1},
        {"name table of format 1", with([](Sfnt& s) { s.name_format = 1; }), 0, PW_ERR_FONT_FILE, 0},
        {"no full name", with([](Sfnt& s) { s.replace["name"] = U16(0) + U16(0) + U16(6); }), 0, PW_ERR_FONT_FILE, 0},
        {"odd-length Windows name", with([](Sfnt& s) {
             s.replace["name"] = U16(0) + U16(1) + U16(18) + U16(3) + U16(1) + U16(0x409) + U16(4) + U16(3) + U16(0) + "abc"; }), 0, PW_ERR_FONT_FILE, 0},
        {"numberOfHMetrics 0", with([](Sfnt& s) { s.replace["hhea"] = U32(0x10000) + std::string(32, '\0'); }), 0, PW_ERR_FONT_FILE, 0},
        {"fewer glyphs than long metrics", with([](Sfnt& s) { s.num_glyphs = 2; }), 0, PW_ERR_FONT_FILE, 0},
        {"OS/2 of a later version read as version 2", with([](Sfnt& s) { s.os2_version = 99; }), 1, 0, 2},
        {"a subtable that is not format 4", with([](Sfnt& s) { s.cmaps = {{3, 1, Format6(32, {1})}}; }), 0, PW_ERR_FONT_FILE, 0},
        {"endCode not ending in 0xFFFF", with([](Sfnt& s) { s.cmaps = {{3, 1, Format4({{0x20, 0x7E, 0, 0}})}}; }), 0, PW_ERR_FONT_FILE, 0},
    };
    TempDir dir;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        ContextPtr ctx = OpenDocument(dir / "none.cfg");
        WriterContext* c = ctx.get();
        Record r(c);
        // Loaded with encoding 0 and without embedding.
        EXPECT_EQ(LoadSfnt(c, r.get(), dir, k.font), k.loaded);
        EXPECT_EQ(c->last_error, k.error);
        EXPECT_EQ(c->failed, 0);
        if (k.loaded) {
            EXPECT_EQ(r->kind, k.kind);
        } else {
            // A refused load leaves the record without font data.
            EXPECT_EQ(r->font_data, nullptr);
        }
    }
}

TEST(TrueTypeFiles, MissingTablesAndBadFiles)
{
    TempDir dir;
    ContextPtr ctx = OpenDocument(dir / "none.cfg");
    WriterContext* c = ctx.get();
    // The default Sfnt loads, and every case here starts from its bytes.
    const std::string good = Sfnt{}.bytes();

    // A missing cmap, head or hhea fails without a report; a missing maxp,
    // hmtx, name, post or OS/2 is a format error. A table is removed by
    // renaming its directory entry.
    for (const char* tag : {"cmap", "head", "hhea", "maxp", "hmtx", "name", "post", "OS/2"}) {
        SCOPED_TRACE(tag);
        std::string bytes = good;
        // Takes the first match of the tag; the assertion keeps it inside a directory of up to 20
        // entries, so the renamed bytes are the directory tag, not table data.
        const std::size_t at = bytes.find(tag);
        ASSERT_LT(at, 12 + 16 * 20u);
        bytes.replace(at, 4, "zzzz");
        Record r(c);
        c->last_error = 0;
        EXPECT_EQ(pf_load_truetype_font(c, r.get(), "T", 0, dir.write("m.ttf", bytes).c_str(), 0), 0);
        const bool silent = !std::strcmp(tag, "cmap") || !std::strcmp(tag, "head") || !std::strcmp(tag, "hhea");
        EXPECT_EQ(c->last_error, silent ? 0 : PW_ERR_FONT_FILE);
    }

    // Every prefix of a good font fails cleanly: no read passes the data.
    for (std::size_t n = 0; n < good.size(); n += (n < 64 ? 1 : 7)) {
        Record r(c);
        EXPECT_EQ(pf_load_truetype_font(c, r.get(), "T", 0,
                                        dir.write("p.ttf", good.substr(0, n)).c_str(), 0), 0)
            << n << " bytes";
        EXPECT_EQ(r->font_data, nullptr);
    }

    // Offsets whose sum with a length wraps in 32 bits.
    {
        std::string bytes = good;
        const std::size_t at = bytes.find("cmap");
        // The offset field is at entry + 8. 0xFFFFFFF8 plus the 44-byte cmap wraps to 36 in 32
        // bits, a position inside the file.
        bytes.replace(at + 8, 4, U32(0xFFFFFFF8ul));
        Record r(c);
        c->last_error = 0;
        EXPECT_EQ(pf_load_truetype_font(c, r.get(), "T", 0, dir.write("w.ttf", bytes).c_str(), 0), 0);
        EXPECT_EQ(c->last_error, PW_ERR_FONT_FILE);
        Sfnt cff;
        cff.cff = true;
        bytes = cff.bytes();
        const std::size_t cff_at = bytes.find("CFF ");
        // The length field is at entry + 12. The CFF table sits first, at 188, and 188 +
        // 0xFFFFFFF0 wraps to 172 in 32 bits.
        bytes.replace(cff_at + 12, 4, U32(0xFFFFFFF0ul));   // length past the end
        Record r2(c);
        c->last_error = 0;
        EXPECT_EQ(pf_load_truetype_font(c, r2.get(), "T", 0, dir.write("w.otf", bytes).c_str(), 0), 0);
        EXPECT_EQ(c->last_error, PW_ERR_FONT_FILE);
    }

    // A file of 2 GB (sparse: nothing is written) is refused before it is read.
    {
        const std::string big = dir / "big.ttf";
        // The bytes of a good font come first; resize_file then extends the file to 2^31 bytes
        // without writing them.
        std::ofstream(big, std::ios::binary) << good;
        std::error_code ec;
        fs::resize_file(big, 0x80000000ull, ec);
        // A file system that cannot make such a file sets ec, and the case is skipped.
        if (!ec) {
            Record r(c);
            c->last_error = 0;
            EXPECT_EQ(pf_load_truetype_font(c, r.get(), "T", 0, big.c_str(), 0), 0);
            EXPECT_EQ(c->last_error, PW_ERR_FONT_FILE);
            EXPECT_EQ(c->failed, 0);
            fs::remove(big, ec);
        }
    }

    // A collection, an empty file and a missing file.
    struct FileCase {
        std::string bytes;
        bool create;
    };
    // A collection header (ttcf, a version, one font at offset 12) ahead of a good font, an empty
    // file, and a path never created; each must fail with PW_ERR_FONT_FILE.
    for (const FileCase& f : {FileCase{"ttcf" + U32(0x10000) + U32(1) + U32(12) + good, true},
                              FileCase{"", true}, FileCase{"", false}}) {
        Record r(c);
        c->last_error = 0;
        const std::string path = f.create ? dir.write("f.ttf", f.bytes) : dir / "absent.ttf";
        EXPECT_EQ(pf_load_truetype_font(c, r.get(), "T", 0, path.c_str(), 0), 0);
        EXPECT_EQ(c->last_error, PW_ERR_FONT_FILE);
        EXPECT_EQ(r->font_data, nullptr);
    }
}

// A loaded encoding gets its Unicode values from its glyph names the first
// time a TrueType font needs them, and keeps them.
TEST(TrueTypeFiles, LoadedEncodingGetsUnicodeValues)
{
    TempDir dir;
    const std::string font = dir.write("t.ttf", Sfnt{}.bytes());
    // The encoding file gives A code 33, B code 34 and space code 35; the font is configured as
    // Test under FontOutline.
    const std::string config = Config(dir, {{"Encoding", "mine==" + dir.write("mine.enc", "A 33\nB 34\nspace 35\n")},
                                            {"FontOutline", "Test==" + font}});
    ContextPtr ctx = OpenDocument(config);
    WriterContext* c = ctx.get();
    // Embedding is not requested, and this is the document's first font, so its handle is 0.
    const int handle = pf_find_font(c, "Test", "mine", 0);
    ASSERT_EQ(handle, 0);
    const FontRecord* r = pf_font(c, handle);
    EXPECT_EQ(r->encoding_index, 3);
    const EncodingTable* table = pf_encoding(c, 3);
    ASSERT_NE(table->unicode_values, nullptr);
    EXPECT_EQ(table->unicode_values[33], 'A');
    EXPECT_EQ(table->unicode_values[35], ' ');
    EXPECT_EQ(table->unicode_values[65], 0);
    // Unicode A is 0x41, which the default run maps to 0x41 - 0x20 + 1 = 34.
    EXPECT_EQ(r->widths[33], 400);   // A: glyph 34, beyond the long metrics: the last one
    EXPECT_EQ(r->widths[35], 200);   // space: glyph 1
    EXPECT_EQ(r->widths[65], 100);   // no glyph name: code 0, glyph 0
}

// ---------------------------------------------------------------------------
// Embedding permission and the installed-font road

TEST(TrueTypeFiles, EmbeddingFollowsFsType)
{
    TempDir dir;
    struct Case {
        unsigned fs_type;
        int embed;
        int embedded;
        int error;
    };
    // fsType 2 with embedding requested: not embedded, and PW_ERR_FONT_EMBEDDING is reported.
    // 0x0102 embeds. fsType 2 without a request reports nothing. 0 embeds.
    for (const Case& k : {Case{2, 1, 0, PW_ERR_FONT_EMBEDDING}, Case{0x0102, 1, 1, 0}, Case{2, 0, 0, 0},
                          Case{0, 1, 1, 0}}) {
        SCOPED_TRACE(k.fs_type);
        Sfnt font;
        font.fs_type = k.fs_type;
        const std::string path = dir.write("t.ttf", font.bytes());
        ContextPtr ctx = OpenDocument(Config(dir, {{"FontOutline", "Test==" + path}}));
        WriterContext* c = ctx.get();
        const int objects = c->object_count;
        const int handle = pf_find_font(c, "Test", "winansi", k.embed);
        ASSERT_EQ(handle, 0);
        // Compares only whether the embedding error was reported.
        EXPECT_EQ(c->last_error == PW_ERR_FONT_EMBEDDING, k.error == PW_ERR_FONT_EMBEDDING);
        EXPECT_EQ(pf_font(c, handle)->embed, k.embedded);
        EXPECT_EQ(c->object_count, objects + 1);   // only the font dictionary's number
    }
}

class FakeHostFont : public plat::HostFont {
public:
    explicit FakeHostFont(std::string data) : data_(std::move(data)) {}
    // Every font reports charset 0.
    int Charset() override { return 0; }
    std::int64_t ReadData(std::uint32_t tag, std::uint32_t offset, void* buffer,
                          std::uint32_t size) override
    {
        // Only tag 0 is answered, read from the whole data; other tags and offsets past the end
        // give -1, and an offset equal to the size gives 0 bytes.
        if (tag != 0 || offset > data_.size())
            return -1;
        // With a null buffer the answer is the count of bytes from offset to the end, so a caller
        // can size its buffer first; otherwise at most size bytes are copied.
        const std::size_t n = buffer ? std::min<std::size_t>(size, data_.size() - offset)
                                     : data_.size() - offset;
        if (buffer)
            std::memcpy(buffer, data_.data() + offset, n);
        return static_cast<std::int64_t>(n);
    }

private:
    std::string data_;
};

// Knows one face; remembers every request.
class FakeHost : public plat::FontHost {
public:
    FakeHost(std::string face, std::string data) : face_(std::move(face)), data_(std::move(data))
    {
        // Installs itself as the platform host here and removes itself in the destructor, so
        // lookups reach it only while it is in scope.
        plat::SetFontHost(this);
    }
    ~FakeHost() override { plat::SetFontHost(nullptr); }
    std::unique_ptr<plat::HostFont> Open(const std::string& face, int weight, bool italic) override
    {
        // Each request is recorded as face, weight and an italic suffix before the face is
        // compared, so requests for unknown faces appear too.
        requests.push_back(face + " " + std::to_string(weight) + (italic ? " italic" : ""));
        if (face != face_)
            return nullptr;
        return std::make_unique<FakeHostFont>(data_);
    }
    std::vector<std::string> requests;

private:
    std::string face_;
    std::string data_;
};

TEST(InstalledFonts, ReadThroughTheHost)
{
    TempDir dir;
    ContextPtr ctx = OpenDocument(dir / "none.cfg");
    WriterContext* c = ctx.get();
    Sfnt font;
    font.full_name = "From Host";
    {
        FakeHost host("Host Face", font.bytes());
        const int handle = pf_find_font(c, "Host Face", "winansi", 1);
        ASSERT_EQ(handle, 0);
        const FontRecord* r = pf_font(c, handle);
        EXPECT_STREQ(r->name, "Host Face");          // the requested face, not name ID 4
        EXPECT_STREQ(r->postscript_name, "TestSans");
        EXPECT_EQ(r->embed, 1);
        EXPECT_NE(r->font_data, nullptr);
        EXPECT_EQ(r->font_file_path, nullptr);       // the data in memory is embedded
        // Bold and italic set on the context show in the next request as weight 700 and italic;
        // the first request, made without them, had weight 0.
        c->font_bold = 1;
        c->font_italic = 1;
        EXPECT_EQ(pf_find_font(c, "Other", "winansi", 0), -1);
        EXPECT_EQ(host.requests, (std::vector<std::string>{"Host Face 0", "Other 700 italic"}));

        // 31 bytes reach the host, 32 are refused before it (error 9).
        const std::string name31(31, 'n');
        const std::string name32(32, 'n');
        host.requests.clear();
        Record r31(c);
        Record r32(c);
        c->last_error = 0;
        // The 31-byte name reaches the host, which knows no such face: the answer is 0 without an
        // error.
        EXPECT_EQ(pf_read_installed_font_file(c, name31.c_str(), r31.get()), 0);
        EXPECT_EQ(c->last_error, 0);
        EXPECT_EQ(pf_read_installed_font_file(c, name32.c_str(), r32.get()), 0);
        EXPECT_EQ(c->last_error, PW_ERR_FACE_NAME);
        // Only the 31-byte request was recorded.
        EXPECT_EQ(host.requests.size(), 1u);
    }
    // Data that is not one TrueType or OpenType font is refused.
    for (const std::string& data : {"ttcf" + font.bytes(), std::string("\0\1\0\0abc", 7), std::string("OTTO")}) {
        FakeHost host("Bad", data);
        Record r(c);
        EXPECT_EQ(pf_read_installed_font_file(c, "Bad", r.get()), 0);
        EXPECT_EQ(r->font_data, nullptr);
        EXPECT_EQ(r->font_data_length, 0);
    }
    // The system's host finds an installed face by its name, no other.
    Record none(c);
    // Once the fakes are gone, the system host answers, and an unknown face gives 0.
    EXPECT_EQ(pf_read_installed_font_file(c, "NoSuchFace123", none.get()), 0);
    if (Have(kDejaVu)) {
        Record dejavu(c);
        EXPECT_EQ(pf_read_installed_font_file(c, "DejaVu Sans", dejavu.get()), 1);
        EXPECT_GT(dejavu->font_data_length, 10);
    }
}

// ---------------------------------------------------------------------------
// Refused files through the lookup

// A file the configuration names for a font and that its loader refuses is
// reported as what is wrong with it; the lookup no longer covers that with
// "cannot be found". A FIFO under a font file's name is refused without
// waiting for a writer.
TEST(FontFiles, RefusedFilesSayWhatIsWrongNotThatTheFontIsMissing)
{
    // SIGALRM's default action ends the process after 60 seconds; alarm(0) at the end cancels it.
    alarm(60);   // a reader that waits on the FIFO ends the test here, not never
    TempDir dir;
    // One FIFO serves every FIFO case, and nothing ever writes to it.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const std::string a = "C 65 ; WX 700 ; N A ;\n";
    // Builds a default Pfm named Broken with one change.
    auto pfm = [](auto change) {
        Pfm p;
        p.name = "Broken";
        change(p);
        return p.bytes();
    };
    struct Case {
        const char* label;
        const char* category;   // "" no file named
        std::string bytes;      // "fifo": the FIFO; "missing": no file
        bool found;
        int error;
        const char* message;    // a piece of the latest message; the file's path follows
                                // the cause, "@" stands for it
    };
    // found says whether the lookup still gives a handle. AFM files that have a FontName are used
    // with an error reported, while the cases without FontName, the FIFO and missing cases, and
    // the PFM and outline failures are refused.
    const Case cases[] = {
        {"AFM without FontName", "FontAFM", Afm("StartCharMetrics 1\n" + a + "EndCharMetrics\n"), false,
         PW_ERR_FONT_METRICS, "a font metrics file is malformed: @: it names no font (no FontName)"},
        {"AFM cut short: used", "FontAFM", "FontName Broken\nStartCharMetrics 1\n" + a, true,
         PW_ERR_FONT_METRICS, ": @: it ends before EndFontMetrics"},
        {"AFM with a C too many", "FontAFM", Afm("FontName Broken\nStartCharMetrics 1\n" + a + a + "EndCharMetrics\n"),
         true, PW_ERR_FONT_METRICS, ": @: more character metrics than StartCharMetrics announces"},
        {"AFM with a C too few", "FontAFM", Afm("FontName Broken\nStartCharMetrics 2\n" + a + "EndCharMetrics\n"),
         true, PW_ERR_FONT_METRICS, ": @: fewer character metrics than StartCharMetrics announces"},
        {"AFM with an unknown metric", "FontAFM", Afm("FontName Broken\nStartCharMetrics 1\n" + a + "XY 1\nEndCharMetrics\n"),
         true, PW_ERR_FONT_METRICS, ": @: an unknown keyword among the character metrics"},
        {"AFM without metrics", "FontAFM", Afm("FontName Broken\n"), true,
         PW_ERR_FONT_METRICS, ": @: it holds no character metrics"},
        {"AFM as a FIFO", "FontAFM", "fifo", false, PW_ERR_FILE_OPEN, "a file cannot be opened: @"},
        {"AFM missing", "FontAFM", "missing", false, PW_ERR_FILE_OPEN, "a file cannot be opened: @"},
        {"PFM too short", "FontPFM", std::string(100, 'x'), false,
         PW_ERR_FONT_METRICS, ": @: it is shorter than a PFM header"},
        {"PFM of version 3", "FontPFM", pfm([](Pfm& p) { p.version = 0x300; }), false,
         PW_ERR_FONT_METRICS, ": @: its version is neither 1.0 nor 2.0"},
        {"PFM of no PostScript font", "FontPFM", pfm([](Pfm&) {}).replace(199, 10, "LaserJet  "),
         false, PW_ERR_FONT_METRICS, ": @: it is not the metrics of a PostScript font"},
        {"PFM name beyond the file", "FontPFM", pfm([](Pfm& p) { p.driver_info = 100000; }), false,
         PW_ERR_FONT_METRICS, ": @: its font name lies outside the file"},
        {"PFM widths beyond the file", "FontPFM", pfm([](Pfm& p) { p.extent_shift = 1; }), false,
         PW_ERR_FONT_METRICS, ": @: its width table lies outside the file"},
        {"PFM of character set 77", "FontPFM", pfm([](Pfm& p) { p.charset = 77; }), false,
         PW_ERR_FONT_METRICS, ": @: its character set is neither ANSI (0) nor symbol (2)"},
        {"PFM as a FIFO", "FontPFM", "fifo", false, PW_ERR_FILE_OPEN, "a file cannot be opened: @"},
        {"font file of no font", "FontOutline", "not a font at all", false,
         PW_ERR_FONT_FILE, "a font file cannot be read or is malformed: @"},
        {"font file as a FIFO", "FontOutline", "fifo", false,
         PW_ERR_FONT_FILE, "a font file cannot be read or is malformed: @"},
        {"no file named", "", "", false, PW_ERR_FONT_UNRESOLVED, "a font or an encoding cannot be found: Broken"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        // fifo picks the FIFO, missing picks a path never created, and any other value is written
        // as broken.font.
        std::string path = k.bytes == "fifo" ? dir / "fifo" : dir / "missing";
        if (k.bytes != "fifo" && k.bytes != "missing")
            path = dir.write("broken.font", k.bytes);
        // An empty category names no file, so the configuration is none.cfg.
        const std::string config = *k.category ? Config(dir, {{k.category, "Broken==" + path}})
                                               : dir / "none.cfg";
        ContextPtr ctx = OpenDocument(config);
        WriterContext* c = ctx.get();
        // This earlier report has a different code; each case expects last_error and the latest
        // message to be this lookup's own.
        pw_error(c, PW_ERR_FONT_SIZE, "");   // an earlier report, not this lookup's
        // Requested as Broken with the builtin encoding and without embedding.
        EXPECT_EQ(pf_find_font(c, "Broken", "builtin", 0) >= 0, k.found);
        EXPECT_EQ(c->last_error, k.error);
        std::string message = k.message;
        // The @ is replaced by the file's path before the message is searched.
        if (const std::size_t at = message.find('@'); at != std::string::npos)
            message.replace(at, 1, path);
        EXPECT_NE(std::string(pw_last_error_message(c)).find(message), std::string::npos)
            << pw_last_error_message(c);
        EXPECT_EQ(c->failed, 0);
    }
    alarm(0);
}

// ---------------------------------------------------------------------------
// Memory failures

TEST(FontFiles, AllocationFailureAtEveryCall)
{
    TempDir dir;
    Pfm pfm;
    // One font for each loader: an AFM with a ligature, a PFM, and a TrueType font with a loaded
    // encoding.
    const std::string config = Config(
        dir, {{"FontAFM", "A==" + dir.write("a.afm", Afm("FontName A\nStartCharMetrics 2\n"
                                                         "C 32 ; WX 250 ; N space ; L a b ;\n"
                                                         "C 65 ; WX 700 ; N A ;\nEndCharMetrics\n"))},
              {"FontPFM", "Pfm-Regular==" + dir.write("p.pfm", pfm.bytes())},
              {"Encoding", "mine==" + dir.write("mine.enc", "A 33\n")},
              {"FontOutline", "T==" + dir.write("t.ttf", Sfnt{}.bytes())}});
    qctest::SweepAllocationFailures(20, [&config](WriterContext* ctx) {
        // A null context or a failing setup ends the run quietly.
        if (!ctx || pw_reset_document(ctx) != 1 || pw_set_resource_file(ctx, config.c_str()) != 1)
            return;
        const int a = pf_find_font(ctx, "A", "winansi", 0);
        const int p = pf_find_font(ctx, "Pfm-Regular", "winansi", 0);
        const int t = pf_find_font(ctx, "T", "mine", 1);
        // Without an injected failure, the lookups give handles 0, 1 and 2 in call order; with
        // one, some lookup must fail or the document must report failure.
        if (!qctest::Heap().failed) {
            EXPECT_EQ(a, 0);
            EXPECT_EQ(p, 1);
            EXPECT_EQ(t, 2);
        } else {
            EXPECT_TRUE(a < 0 || p < 0 || t < 0 || pw_failed(ctx)) << "the failure went unnoticed";
        }
    });
}

// ---------------------------------------------------------------------------
// New PDF files in these fonts, judged by outside readers

TEST(FontFilesPdf, ALineInEachFontRendersAndExtracts)
{
    REQUIRE_FILES(kNimbusAfm, kNimbusPfb, kNimbusOtf, kDejaVu, kEuroAfm, kEuroPfa);
    // Each external tool is required; if any one is missing, the test is skipped.
    for (const char* tool : {"qpdf", "pdffonts", "pdftotext", "mutool"})
        if (!minipdf::HaveTool(tool))
            GTEST_SKIP() << tool << " not installed";
    TempDir dir;
    // A PFM file with Nimbus Roman's name, ascent and the widths of A and B.
    Pfm pfm;
    pfm.name = "NimbusRoman-Regular";
    pfm.first = 65;
    pfm.last = 66;
    pfm.widths = {722, 667};
    // fsType 2 restricts embedding, so the last line's font stays unembedded even though embedding
    // is asked.
    Sfnt restricted;
    restricted.fs_type = 2;
    restricted.full_name = "Restricted";
    // Nimbus-AFM and FreeEuro each have a metrics file and an outline, while Nimbus-PFM has
    // metrics alone.
    const std::string config = Config(
        dir, {{"FontAFM", std::string("Nimbus-AFM==") + kNimbusAfm},
              {"FontAFM", std::string("FreeEuro==") + kEuroAfm},
              {"FontPFM", "Nimbus-PFM==" + dir.write("n.pfm", pfm.bytes())},
              {"FontOutline", std::string("Nimbus-AFM==") + kNimbusPfb},
              {"FontOutline", std::string("FreeEuro==") + kEuroPfa},
              {"FontOutline", std::string("DejaVu==") + kDejaVu},
              {"FontOutline", std::string("Nimbus-OTF==") + kNimbusOtf},
              {"FontOutline", "Restricted==" + dir.write("r.ttf", restricted.bytes())}});
    struct Line {
        const char* font;
        const char* encoding;
        int embed;
        const char* text;
        const char* pdffonts_name;
        const char* type;
        const char* embedded;
    };
    // FreeEuro is shown with codes 1 and 5 through its builtin encoding, and the first DejaVu line
    // contains the winansi byte 0xE9.
    const Line lines[] = {
        {"Nimbus-AFM", "winansi", 1, "Type one from AFM and PFB", "NimbusRoman-Regular", "Type 1", "yes"},
        {"Nimbus-PFM", "winansi", 0, "ABBA from PFM", "NimbusRoman-Regular", "Type 1", "no"},
        {"FreeEuro", "builtin", 1, "\x01\x05", "FreeEuro", "Type 1", "yes"},
        {"DejaVu", "winansi", 1, "TrueType embedded caf\xE9", "DejaVu Sans", "TrueType", "yes"},
        {"DejaVu", "macroman", 0, "TrueType not embedded", "DejaVu Sans", "TrueType", "no"},
        {"Nimbus-OTF", "winansi", 1, "OpenType CFF embedded", "Nimbus Roman", "Type 1C", "yes"},
        {"Restricted", "winansi", 1, "Licence refuses embedding", "Restricted", "TrueType", "no"},
    };
    const std::string path = dir / "fonts.pdf";
    WriterContext* ctx = pw_create_writer(path.c_str(), 14);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(pw_set_resource_file(ctx, config.c_str()), 1);
    ASSERT_EQ(pw_begin_page(ctx, 612, 792, 0), 1);
    // Lines are 40 points apart from 740 down, so the seventh is at 500.
    float y = 740;
    for (const Line& l : lines) {
        const int font = pf_find_font(ctx, l.font, l.encoding, l.embed);
        ASSERT_GE(font, 0) << l.font;
        pc_set_font(ctx, font, 16);
        pc_show_xy(ctx, l.text, 72, y);
        y -= 40;
    }
    ASSERT_EQ(pw_end_page(ctx), 1);
    ASSERT_EQ(pw_close_document(ctx), 1);

    // qpdf must exit with 0 and print no warning.
    const minipdf::ToolResult check = minipdf::Run("qpdf", {"--check", path});
    EXPECT_EQ(check.exit_code, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;

    // One font per line, in this order, of its type and embedding.
    const minipdf::ToolResult fonts = minipdf::Run("pdffonts", {path});
    ASSERT_EQ(fonts.exit_code, 0);
    std::istringstream rows(fonts.output);
    std::string row;
    // Skips the header line and the dashes line of pdffonts.
    std::getline(rows, row);
    std::getline(rows, row);
    for (const Line& l : lines) {
        SCOPED_TRACE(l.font);
        ASSERT_TRUE(std::getline(rows, row));
        // Each row must start with the expected font name, one row per line and in the same order.
        EXPECT_EQ(row.rfind(l.pdffonts_name, 0), 0u) << row;
        // Columns: name 37, type 18, encoding 17, then "emb".
        ASSERT_GE(row.size(), 75u) << row;
        // The type column starts at 37 and may contain a space. For Type 1 (6 characters), the
        // search for the next space starts at 42, the 1, and stops at 43, so 6 characters are
        // compared.
        EXPECT_EQ(row.substr(37, row.find(' ', 37 + std::strlen(l.type) - 1) - 37), l.type) << row;
        // The emb column starts at 72, after 37 + 18 + 17 characters.
        EXPECT_EQ(row.compare(72, std::strlen(l.embedded), l.embedded), 0) << row;
    }

    // The embedded programs are the font file itself (TrueType) and its CFF
    // table (OpenType), byte for byte once qpdf has undone the Flate filter.
    const std::string file = ReadFile(path);
    // Takes the object number after the first occurrence of the key, as in key 12 0 R, and asks
    // qpdf for that stream decoded; an absent key gives an empty string.
    auto stream_of = [&](const std::string& key) {
        const std::size_t at = file.find(key + " ");
        if (at == std::string::npos)
            return std::string();
        const std::size_t begin = at + key.size() + 1;
        const std::string number = file.substr(begin, file.find(' ', begin) - begin);
        return minipdf::Run("qpdf", {"--show-object=" + number, "--filtered-stream-data", path}).output;
    };
    // The embedded TrueType program must be the whole DejaVu file.
    EXPECT_EQ(stream_of("/FontFile2"), ReadFile(kDejaVu));
    const std::string otf = ReadFile(kNimbusOtf);
    const std::string cff = stream_of("/FontFile3");
    ASSERT_FALSE(cff.empty());
    // The CFF stream must occur within the OpenType file and begin with the same header bytes as
    // its CFF table.
    EXPECT_NE(otf.find(cff), std::string::npos) << "the CFF table of the font file";
    EXPECT_EQ(cff.compare(0, 4, "\x01\x00\x04\x03", 4), 0);

    // The text comes back from poppler and from MuPDF.
    const std::string expected[] = {"Type one from AFM and PFB", "ABBA from PFM", "\xE2\x82\xAC\xE2\x82\xAC",
                                    "TrueType embedded caf\xC3\xA9", "TrueType not embedded",
                                    "OpenType CFF embedded", "Licence refuses embedding"};
    // FreeEuro's two codes are expected back as two copies of one three-byte UTF-8 sequence, and
    // the 0xE9 of café as two UTF-8 bytes.
    const minipdf::ToolResult poppler = minipdf::Run("pdftotext", {path, "-"});
    const minipdf::ToolResult mupdf = minipdf::Run("mutool", {"draw", "-F", "txt", "-o", "-", path});
    // Only mutool's exit status is checked; pdftotext is judged by its output alone.
    EXPECT_EQ(mupdf.exit_code, 0);
    for (const std::string& text : expected) {
        EXPECT_NE(poppler.output.find(text), std::string::npos) << text << "\n" << poppler.output;
        EXPECT_NE(mupdf.output.find(text), std::string::npos) << text << "\n" << mupdf.output;
    }
}

}  // namespace

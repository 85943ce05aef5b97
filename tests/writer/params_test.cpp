// Numeric parameters by key: the key table, set/get round trips through the
// owning modules, the range and version reports with their numbers, the
// modifier rule, and the compression switch inside a page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fonts/font_record.h"
#include "minimal_pdf_helpers.h"
#include "writer/graphics_state.h"
#include "writer/params.h"
#include "writer/text.h"

using minipdf::ContextPtr;

namespace {

constexpr int kNone = -1;   // no report: the value set before each call stays

TEST(ParameterTable, KeysFlagsAndScopes)
{
    // The table has 73 entries, and lookup returns a key's index in it. A wrong case, an unknown
    // key or null gives -1.
    EXPECT_EQ(PW_PARAMETER_COUNT, 73);
    EXPECT_EQ(pw_lookup_parameter("compress"), 0);
    EXPECT_EQ(pw_lookup_parameter("CropBox.llx"), 17);
    EXPECT_EQ(pw_lookup_parameter("ArtBox.ury"), 32);
    EXPECT_EQ(pw_lookup_parameter("base"), 72);
    EXPECT_EQ(pw_lookup_parameter("Compress"), -1);   // case-sensitive
    EXPECT_EQ(pw_lookup_parameter(nullptr), -1);
    int with_modifier = 0;
    for (const PwParameter& p : pw_parameter_table) {
        // Each key must look up to its own index, so a duplicate key would fail here because
        // lookup would return the earlier entry.
        EXPECT_EQ(pw_lookup_parameter(p.key), &p - pw_parameter_table) << p.key;
        // This counts the entries whose takes_modifier is 0, and exactly 7 are expected.
        with_modifier += p.takes_modifier == 0;
    }
    EXPECT_EQ(with_modifier, 7);   // capheight..descender, imagewidth..resy
    EXPECT_EQ(pw_parameter_table[pw_lookup_parameter("capheight")].takes_modifier, 0);
    // Scopes are bit masks. horizscaling allows 2|4|8|16, and imagewidth adds 32.
    EXPECT_EQ(pw_parameter_table[pw_lookup_parameter("compatibility")].scopes, PW_SCOPE_OBJECT);
    EXPECT_EQ(pw_parameter_table[pw_lookup_parameter("horizscaling")].scopes, 2 | 4 | 8 | 16);
    EXPECT_EQ(pw_parameter_table[pw_lookup_parameter("imagewidth")].scopes, 2 | 4 | 8 | 16 | 32);
}

// Each test starts inside an open 200x100 page with Helvetica already found, and ctx->last_error
// carries every report back.
class Params : public testing::Test {
protected:
    void SetUp() override
    {
        ctx = minipdf::OpenDocument(0);
        font = pf_find_font(ctx.get(), "Helvetica", "host", 0);
        ASSERT_GE(font, 0);
        ASSERT_EQ(pw_begin_page(ctx.get(), 200, 100, 0), 1);
    }
    void TearDown() override
    {
        // Some tests end the page themselves, so the fixture closes it only if it is still open.
        if (pw_scope(ctx.get()) == PW_SCOPE_PAGE)
            pw_end_page(ctx.get());
    }
    WriterContext* c() { return ctx.get(); }
    int set(const char* key, float value)
    {
        // Presetting kNone lets the caller tell "no report" apart from any error code, including
        // 0.
        ctx->last_error = kNone;
        pw_set_value(c(), key, value);
        return ctx->last_error;
    }
    float get(const char* key, float modifier, int* error)
    {
        ctx->last_error = kNone;
        float v = pw_get_value(c(), key, modifier);
        *error = ctx->last_error;
        return v;
    }
    ContextPtr ctx;
    int font = -1;
};

TEST_F(Params, TextStateRoundTrips)
{
    const struct {
        const char* key;
        float value;
        int set_error;
        float read;
    } cases[] = {
        {"horizscaling", 50, kNone, 50},
        {"leading", 12.5f, kNone, 12.5f},
        {"textrise", -3, kNone, -3},
        {"charspacing", 1.5f, kNone, 1.5f},
        {"wordspacing", 2, kNone, 2},
        {"textrendering", 1.9f, kNone, 1},   // the integer part
        {"textrendering", 8, PW_ERR_TEXT_RENDERING, 1},   // the setter refuses, mode stays
    };
    // Each row reads back after its set, so rows depend on order: the refused 8 reads the 1 left
    // by the row above.
    for (const auto& t : cases) {
        EXPECT_EQ(set(t.key, t.value), t.set_error) << t.key << " " << t.value;
        int error = 0;
        EXPECT_FLOAT_EQ(get(t.key, 0, &error), t.read) << t.key;
        EXPECT_EQ(error, kNone) << t.key;
    }
}

TEST_F(Params, QueriesOfPositionFontAndMetrics)
{
    pc_set_font(c(), font, 10);
    pc_set_text_pos(c(), 30, 40);
    pc_end_text(c());
    int error = 0;
    const struct {
        const char* key;
        float modifier;
        float read;
        int error;
    } cases[] = {
        {"textx", 0, 30, kNone},
        {"texty", 0, 40, kNone},
        {"font", 0, static_cast<float>(font), kNone},
        {"fontsize", 0, 10, kNone},
        {"capheight", static_cast<float>(font), 0.718f, kNone},
        {"ascender", static_cast<float>(font), 0.718f, kNone},
        {"descender", static_cast<float>(font), -0.207f, kNone},
        {"capheight", 99, 0, PW_ERR_FONT_HANDLE},   // outside the font table
        {"leading", 3, 10, PW_ERR_PARAMETER_MODIFIER},      // no modifier expected: reported, answered
        {"major", 0, 0, kNone},
        {"compress", 0, 0, PW_ERR_PARAMETER},      // known, without a query
        {"nosuchkey", 0, 0, PW_ERR_PARAMETER},
        {"", 0, 0, PW_ERR_PARAMETER},
        {"imagewidth", 0, 0, PW_ERR_IMAGE_HANDLE},    // the image table is empty
    };
    // error is reused across rows, but get overwrites it on every call.
    for (const auto& t : cases) {
        EXPECT_FLOAT_EQ(get(t.key, t.modifier, &error), t.read) << t.key;
        EXPECT_EQ(error, t.error) << t.key;
    }
    // The current point lives inside a path, where the key is out of its scopes.
    pc_moveto(c(), 7, 8);
    // The current point is still answered, 7 then 8, while the scope report is made.
    EXPECT_FLOAT_EQ(get("currentx", 0, &error), 7);
    EXPECT_EQ(error, PW_ERR_SCOPE);
    EXPECT_FLOAT_EQ(get("currenty", 0, &error), 8);
    pc_stroke(c());
    // A null context still answers the version keys, with 0, and a null key also yields 0.
    EXPECT_EQ(pw_get_value(nullptr, "major", 0), 0);
    EXPECT_EQ(pw_get_value(nullptr, "revision", 0), 0);
    EXPECT_EQ(pw_get_value(c(), nullptr, 0), 0);
    EXPECT_EQ(pi_image_dimension(c(), 3, 0), -1);
    EXPECT_EQ(pi_image_dimension(c(), 1, 0), 0);
}

TEST_F(Params, RangesVersionsAndScopes)
{
    // Each row: the key, the value, the version code, the report, and the
    // field afterwards.
    const struct {
        const char* key;
        float value;
        int version;
        int error;
        float* field;
        float stored;
    } cases[] = {
        {"pagewidth", 500, 14, kNone, &ctx->page_width, 500},
        {"pagewidth", 20000, 14, PW_ERR_PAGE_SIZE, &ctx->page_width, 20000},
        {"pageheight", 50, 12, PW_ERR_PAGE_SIZE_PDF12, &ctx->page_height, 50},
        {"pageheight", 0, 14, PW_ERR_PARAMETER_VALUE, &ctx->page_height, 0},
        {"CropBox.llx", 10, 14, kNone, &ctx->crop_box[0], 10},
        {"CropBox.llx", 0, 14, PW_ERR_PARAMETER_VALUE, &ctx->crop_box[0], 0},   // reported, stored
        {"CropBox.ury", 90, 11, PW_ERR_PARAMETER_VERSION, &ctx->crop_box[3], 90},
        {"BleedBox.urx", 150, 12, PW_ERR_PARAMETER_VERSION, &ctx->bleed_box[2], 150},
        {"TrimBox.lly", 5, 13, kNone, &ctx->trim_box[1], 5},
        {"ArtBox.llx", -1, 14, PW_ERR_PARAMETER_VALUE, &ctx->art_box[0], -1},
        {"duration", 2.5f, 14, kNone, &ctx->transition_duration, 2.5f},
    };
    // The field pointers point into ctx, which SetUp has already made. Reported values are stored
    // anyway: 20000 wide, a zero crop corner, and boxes under too low a version code.
    for (const auto& t : cases) {
        ctx->pdf_version = t.version;
        EXPECT_EQ(set(t.key, t.value), t.error) << t.key << " " << t.value;
        EXPECT_EQ(*t.field, t.stored) << t.key;
    }
    // The rows left odd sizes and boxes behind. Resetting them means the page ended below carries
    // the fixture's own 200x100 and no boxes.
    ctx->pdf_version = 14;
    std::memset(ctx->crop_box, 0, sizeof ctx->crop_box);
    std::memset(ctx->art_box, 0, sizeof ctx->art_box);
    std::memset(ctx->bleed_box, 0, sizeof ctx->bleed_box);
    std::memset(ctx->trim_box, 0, sizeof ctx->trim_box);
    ctx->page_width = 200;
    ctx->page_height = 100;

    // 7 is refused and the old 4 stays; 3.5 is accepted and truncated to 3.
    EXPECT_EQ(set("floatdigits", 7), PW_ERR_PARAMETER_VALUE);
    EXPECT_EQ(ctx->float_digits, 4);
    EXPECT_EQ(set("floatdigits", 3.5f), kNone);
    EXPECT_EQ(ctx->float_digits, 3);
    // 10 is refused, and the level stays at the 0 that OpenDocument(0) set.
    EXPECT_EQ(set("compress", 10), PW_ERR_PARAMETER_VALUE);
    EXPECT_EQ(ctx->compress_level, 0);
    EXPECT_EQ(set("fillrule", 1), PW_ERR_PARAMETER);   // known, not settable
    EXPECT_EQ(ctx->fill_rule, 0);
    EXPECT_EQ(set("nosuchkey", 1), PW_ERR_PARAMETER);
    EXPECT_EQ(set("", 1), PW_ERR_PARAMETER);
    EXPECT_EQ(set(nullptr, 1), PW_ERR_PARAMETER);

    // Outside its scopes a key is reported and still set.
    ASSERT_EQ(pw_end_page(c()), 1);
    // After pw_end_page the scope is document, so pagewidth reports PW_ERR_SCOPE but still takes
    // 300.
    EXPECT_EQ(set("pagewidth", 300), PW_ERR_SCOPE);
    EXPECT_EQ(ctx->page_width, 300);
    EXPECT_EQ(set("horizscaling", 80), kNone);   // document scope is allowed
    int error = 0;
    EXPECT_FLOAT_EQ(get("horizscaling", 0, &error), 80);
}

TEST(ParamsCompress, SwitchInsidePageStartsAPlainStream)
{
    ContextPtr ctx = minipdf::OpenDocument(6);
    ASSERT_EQ(pw_begin_page(ctx.get(), 200, 100, 0), 1);
    pw_write_string(ctx.get(), "0 0 m ");
    // Turning compression off mid-page closes the compressed stream and opens a second, plain one:
    // content_count becomes 2 and content_mode 1.
    pw_set_value(ctx.get(), "compress", 0);
    EXPECT_EQ(ctx->content_count, 2);
    EXPECT_EQ(ctx->content_mode, 1);
    EXPECT_EQ(ctx->compress_level, 0);
    pw_write_string(ctx.get(), "10 10 l S ");
    ASSERT_EQ(pw_end_page(ctx.get()), 1);
    // Flushing makes sure both streams, including the compressed data, have reached the captured
    // output.
    pw_output_flush(ctx.get());
    const std::string& out = minipdf::Written();
    // content_streams holds object numbers, so each stream is found by its "N 0 obj " header.
    std::string second = std::to_string(ctx->content_streams[1]) + " 0 obj ";
    std::size_t at = out.find(second);
    ASSERT_NE(at, std::string::npos);
    std::size_t first = out.find(std::to_string(ctx->content_streams[0]) + " 0 obj ");
    // The span from the first stream's header to the second's header must name the Flate filter.
    EXPECT_NE(out.substr(first, at - first).find("/Filter /FlateDecode"), std::string::npos);
    // The second stream, up to its endstream, has no filter and holds the text as written.
    std::string stream = out.substr(at, out.find("endstream", at) - at);
    EXPECT_EQ(stream.find("/Filter"), std::string::npos) << stream;
    EXPECT_NE(stream.find("10 10 l S "), std::string::npos);
}

}  // namespace

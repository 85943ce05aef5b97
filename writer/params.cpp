// Numeric parameters by key: the key table, the setter and the query. The
// setter hands every value to the module that owns it (output layer, page
// writer, text state, transitions); the query reads the same fields back, and
// asks the font and image modules (through their hooks) for their keys.
#include "writer/params.h"

#include <cstring>

#include "writer/detail/writer_imp.h"
#include "writer/graphics_state.h"
#include "writer/info.h"
#include "writer/text.h"

using pw_detail::truncate_to_int;

namespace {

// Scope masks for the table below: kAll admits every scope, kContent the content scopes (page,
// pattern, template), kDocContent adds document scope, and kImage adds path scope on top of that,
// so image queries still pass inside a path.
constexpr int kAll = PW_SCOPE_OBJECT | PW_SCOPE_DOCUMENT | PW_SCOPE_PAGE | PW_SCOPE_PATTERN |
                     PW_SCOPE_TEMPLATE | PW_SCOPE_PATH;
constexpr int kPage = PW_SCOPE_PAGE;
constexpr int kContent = PW_SCOPE_PAGE | PW_SCOPE_PATTERN | PW_SCOPE_TEMPLATE;
constexpr int kDocContent = PW_SCOPE_DOCUMENT | kContent;
constexpr int kImage = kDocContent | PW_SCOPE_PATH;

}  // namespace

// Entries are looked up by index, so their order is fixed: box_corner counts on "CropBox.llx" at
// index 17 and the sixteen box corners after it. They run crop, bleed, trim, art, and within each
// box llx, lly, urx, ury. The second field is the takes_modifier flag, and only the font-metric
// and image keys carry 0.
const PwParameter pw_parameter_table[PW_PARAMETER_COUNT] = {
    {"compress", 1, kAll},
    {"flush", 1, kAll},
    {"resourcefile", 1, kAll},
    {"debug", 1, kAll},
    {"nodebug", 1, kAll},
    {"compatibility", 1, PW_SCOPE_OBJECT},
    {"prefix", 1, kAll},
    {"warning", 1, kAll},
    {"binding", 1, kAll},
    {"inerror", 1, kAll},
    {"floatdigits", 1, kAll},
    {"major", 1, kAll},
    {"minor", 1, kAll},
    {"revision", 1, kAll},
    {"version", 1, kAll},
    {"pagewidth", 1, kPage},
    {"pageheight", 1, kPage},
    {"CropBox.llx", 1, kPage},
    {"CropBox.lly", 1, kPage},
    {"CropBox.urx", 1, kPage},
    {"CropBox.ury", 1, kPage},
    {"BleedBox.llx", 1, kPage},
    {"BleedBox.lly", 1, kPage},
    {"BleedBox.urx", 1, kPage},
    {"BleedBox.ury", 1, kPage},
    {"TrimBox.llx", 1, kPage},
    {"TrimBox.lly", 1, kPage},
    {"TrimBox.urx", 1, kPage},
    {"TrimBox.ury", 1, kPage},
    {"ArtBox.llx", 1, kPage},
    {"ArtBox.lly", 1, kPage},
    {"ArtBox.urx", 1, kPage},
    {"ArtBox.ury", 1, kPage},
    {"FontAFM", 1, kAll},
    {"FontPFM", 1, kAll},
    {"FontOutline", 1, kAll},
    {"Encoding", 1, kAll},
    {"textx", 1, kContent},
    {"texty", 1, kContent},
    {"font", 1, kContent},
    {"fontsize", 1, kContent},
    {"leading", 1, kContent},
    {"textrise", 1, kContent},
    {"horizscaling", 1, kDocContent},
    {"textrendering", 1, kContent},
    {"charspacing", 1, kDocContent},
    {"wordspacing", 1, kDocContent},
    {"underline", 1, kContent},
    {"overline", 1, kContent},
    {"strikeout", 1, kContent},
    {"fontname", 1, kContent},
    {"fontencoding", 1, kContent},
    {"capheight", 0, kAll},
    {"ascender", 0, kAll},
    {"descender", 0, kAll},
    {"nativeunicode", 1, kAll},
    {"fontwarning", 1, kAll},
    {"currentx", 1, kContent},
    {"currenty", 1, kContent},
    {"fillrule", 1, kContent},
    {"imagewarning", 1, kAll},
    {"inheritgstate", 1, kAll},
    {"passthrough", 1, kAll},
    {"imagewidth", 0, kImage},
    {"imageheight", 0, kImage},
    {"resx", 0, kImage},
    {"resy", 0, kImage},
    {"openaction", 1, kDocContent},
    {"openmode", 1, kDocContent},
    {"bookmarkdest", 1, kDocContent},
    {"transition", 1, kAll},
    {"duration", 1, kAll},
    {"base", 1, kDocContent},
};

namespace {

// Exact, case-sensitive match of a key against a literal; callers pass a non-null key.
bool is(const char* key, const char* name)
{
    return std::strcmp(key, name) == 0;
}

// The corner field of a page-box key ("CropBox.llx" .. "ArtBox.ury"), or null.
float* box_corner(WriterContext* ctx, int index)
{
    constexpr int kFirstBox = 17;   // index of "CropBox.llx"
    // Worked example: "BleedBox.lly" sits at index 22, so i is 5, i / 4 picks bleed_box and i % 4
    // picks its element 1.
    int i = index - kFirstBox;
    if (i < 0 || i >= 16)
        return nullptr;
    float* boxes[] = {ctx->crop_box, ctx->bleed_box, ctx->trim_box, ctx->art_box};
    return &boxes[i / 4][i % 4];
}

void set_page_side(WriterContext* ctx, const char* key, float value, float& side)
{
    // Version 13 and above accept sides from 3 to 14400, version 12 from 72 to 3240, and older
    // versions get no range check here. The negated test also catches NaN. An out-of-range side is
    // reported but still stored below.
    if (ctx->pdf_version >= 13) {
        if (!(value >= 3 && value <= 14400))
            pw_error(ctx, PW_ERR_PAGE_SIZE, "%f", value);
    } else if (ctx->pdf_version == 12) {
        if (!(value >= 72 && value <= 3240))
            pw_error(ctx, PW_ERR_PAGE_SIZE_PDF12, "%f", value);
    }
    // Also reports a document below version 12 and a side not above 0.
    pw_check_value_version(ctx, key, value, 12);
    side = value;
}

// Closes the open content stream so the new level applies from the next one.
void set_compression(WriterContext* ctx, float value)
{
    // Only levels 0 to 9 are accepted; a fraction is truncated, so 6.7 becomes level 6.
    if (!(value >= 0 && value < 10)) {
        pw_error(ctx, PW_ERR_PARAMETER_VALUE, "compress %f", value);
        return;
    }
    // A page's open stream keeps the level it was opened with, so that stream is ended and a new
    // one begun once the level has changed.
    if (pw_scope(ctx) == PW_SCOPE_PAGE) {
        pw_end_content_stream(ctx);
        ctx->compress_level = static_cast<int>(value);
        pw_begin_content_stream(ctx);
    } else {
        ctx->compress_level = static_cast<int>(value);
    }
}

// Image queries answer through the image module; without one every handle
// lies outside its table.
float image_value(WriterContext* ctx, const char* key, int handle)
{
    float value = 0;
    // When the module does not answer, the handle is reported and the query reads 0.
    if (pw_module_query(ctx, PW_MODULE_IMAGES, key, handle, &value))
        return value;
    pw_error(ctx, PW_ERR_IMAGE_HANDLE, "%d %s", handle, key);
    return 0;
}

}  // namespace

int pw_lookup_parameter(const char* key)
{
    if (!key)
        return -1;
    // Linear scan over the table's keys; the first exact match wins.
    for (int i = 0; i < PW_PARAMETER_COUNT; ++i)
        if (std::strcmp(key, pw_parameter_table[i].key) == 0)
            return i;
    return -1;
}

void pw_check_value_version(WriterContext* ctx, const char* key, float value, int minimum)
{
    if (!pw_valid(ctx))
        return;
    // The version code holds major and minor as tens and units, so a minimum of 13 is reported as
    // 1 and 3.
    if (ctx->pdf_version < minimum)
        pw_error(ctx, PW_ERR_PARAMETER_VERSION, "%s %d %d", key, minimum / 10, minimum % 10);
    // Checked whatever the version, so zero, negative and NaN values are reported even in a
    // document that is new enough.
    if (!(value > 0))
        pw_error(ctx, PW_ERR_PARAMETER_VALUE, "%s", key);
}

void pw_set_value(WriterContext* ctx, const char* key, float value)
{
    if (!pw_valid(ctx))
        return;
    if (!key) {
        pw_error(ctx, PW_ERR_PARAMETER, "%s", "");
        return;
    }
    int index = pw_lookup_parameter(key);
    if (index < 0) {
        pw_error(ctx, PW_ERR_PARAMETER, "%s", key);
        return;
    }
    // A wrong scope is only reported; the value is still applied below.
    if ((pw_scope(ctx) & pw_parameter_table[index].scopes) == 0)
        pw_report(ctx, PW_ERR_SCOPE, key);

    if (is(key, "compress")) {
        set_compression(ctx, value);
    } else if (is(key, "floatdigits")) {
        if (value >= 3 && value < 7)
            ctx->float_digits = static_cast<int>(value);
        else
            pw_error(ctx, PW_ERR_PARAMETER_VALUE, "floatdigits %f", value);
    } else if (is(key, "pagewidth")) {
        set_page_side(ctx, key, value, ctx->page_width);
    } else if (is(key, "pageheight")) {
        set_page_side(ctx, key, value, ctx->page_height);
    } else if (float* corner = box_corner(ctx, index)) {
        pw_check_value_version(ctx, key, value, std::strncmp(key, "CropBox", 7) == 0 ? 12 : 13);
        *corner = value;
    } else if (is(key, "leading")) {
        pc_set_leading(ctx, value);
    } else if (is(key, "textrise")) {
        pc_set_text_rise(ctx, value);
    } else if (is(key, "horizscaling")) {
        pc_set_horiz_scaling(ctx, value);
    } else if (is(key, "textrendering")) {
        pc_set_text_rendering(ctx, truncate_to_int(value));
    } else if (is(key, "charspacing")) {
        pc_set_char_spacing(ctx, value);
    } else if (is(key, "wordspacing")) {
        pc_set_word_spacing(ctx, value);
    } else if (is(key, "duration")) {
        pw_set_duration(ctx, value);
    } else {
        pw_error(ctx, PW_ERR_PARAMETER, "%s", key);
    }
}

float pw_get_value(WriterContext* ctx, const char* key, float modifier)
{
    // These three answer 0 before the context, key or scope is checked, even for an invalid
    // context.
    if (key && (is(key, "major") || is(key, "minor") || is(key, "revision")))
        return 0;
    if (!pw_valid(ctx))
        return 0;
    if (!key || !*key) {
        pw_error(ctx, PW_ERR_PARAMETER, "%s", "");
        return 0;
    }
    int index = pw_lookup_parameter(key);
    if (index < 0) {
        pw_error(ctx, PW_ERR_PARAMETER, "%s", key);
        return 0;
    }
    const PwParameter& entry = pw_parameter_table[index];
    if ((pw_scope(ctx) & entry.scopes) == 0)
        pw_report(ctx, PW_ERR_SCOPE, key);
    // The modifier is truncated to an integer handle. Keys flagged 1 take no modifier, so a
    // non-zero one is reported while the query still goes on.
    const int handle = truncate_to_int(modifier);
    if (entry.takes_modifier == 1 && handle != 0)
        pw_error(ctx, PW_ERR_PARAMETER_MODIFIER, "%f %s", modifier, key);

    // The font keys ("font", "fontsize", "capheight", "ascender",
    // "descender") are the font module's to answer.
    float value = 0;
    // Every key is offered to the font module first, and whatever it answers wins over the
    // branches below.
    if (pw_module_query(ctx, PW_MODULE_FONTS, key, handle, &value))
        return value;
    if (is(key, "imagewidth") || is(key, "imageheight") || is(key, "resx") || is(key, "resy"))
        return image_value(ctx, key, handle);
    if (is(key, "currentx") || is(key, "currenty")) {
        const GeneralStateLevel* general = pc_general_state(ctx);
        // Outside any general-state level the current point reads as 0 without a report.
        if (!general)
            return 0;
        return is(key, "currentx") ? general->current_x : general->current_y;
    }
    const TextStateLevel* text = pc_text_state(ctx);
    const bool text_key = is(key, "textx") || is(key, "texty") || is(key, "leading") ||
                          is(key, "textrise") || is(key, "horizscaling") ||
                          is(key, "textrendering") || is(key, "charspacing") ||
                          is(key, "wordspacing");
    // Keys that neither a module nor this list answers, such as "compress", are reported here.
    if (!text_key) {
        pw_error(ctx, PW_ERR_PARAMETER, "%s", key);
        return 0;
    }
    // A text key with no text-state level reads as 0 without a report.
    if (!text)
        return 0;
    if (is(key, "textx"))
        return text->text_matrix[4];
    if (is(key, "texty"))
        return text->text_matrix[5];
    if (is(key, "leading"))
        return text->leading;
    if (is(key, "textrise"))
        return text->rise;
    // Horizontal scaling is held as a fraction and answered in percent: 0.9 reads back as 90.
    if (is(key, "horizscaling"))
        return text->horiz_scaling * 100;
    if (is(key, "textrendering"))
        return static_cast<float>(text->rendering_mode);
    if (is(key, "charspacing"))
        return text->char_spacing;
    return text->word_spacing;
}

float pi_image_dimension(WriterContext* ctx, int which, int handle)
{
    // The key is copied into a local buffer and the handle turned back into a float modifier,
    // which pw_get_value truncates again to the same integer.
    char key[32];
    if (which == 1)
        std::strcpy(key, "imagewidth");
    else if (which == 2)
        std::strcpy(key, "imageheight");
    else
        return -1;
    return pw_get_value(ctx, key, static_cast<float>(handle));
}

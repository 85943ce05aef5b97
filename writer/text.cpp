// Text operators and the text state. The state of every save level is a
// `TextStateLevel` of the graphics-state stack; this file is the only writer
// of its fields (the stack copies them on "q"). Widths come from the font
// records of the context's font list, which the font component owns.
#include "writer/text.h"

#include <cmath>
#include <cstring>

#include "writer/graphics_state.h"

namespace {

// Operators that emit content accept only page, pattern and template scopes. Width queries also
// accept the document scope and a path being built, because measuring writes nothing.
constexpr int kContentScopes = PW_SCOPE_PAGE | PW_SCOPE_PATTERN | PW_SCOPE_TEMPLATE;
constexpr int kWidthScopes = PW_SCOPE_DOCUMENT | kContentScopes | PW_SCOPE_PATH;

enum Decoration { kUnderline = 0, kOverline = 1, kStrikeout = 2 };

// The current text level when an operator may write now; reports otherwise.
TextStateLevel* writable_text(WriterContext* ctx, const char* caller)
{
    // pw_enter makes the scope check and its report, and pc_content_ready refuses a call made
    // while a path is being built. A null result therefore means the caller has already been
    // reported and must write nothing.
    if (!pw_enter(ctx, kContentScopes, caller))
        return nullptr;
    TextStateLevel* t = pc_text_state(ctx);
    if (!t || !pc_content_ready(ctx, caller))
        return nullptr;
    return t;
}

// The level a setter changes: always between pages (store only), and inside a
// content stream unless a path is being built (reported; nothing changes).
TextStateLevel* setter_level(WriterContext* ctx, const char* caller, bool* may_write)
{
    *may_write = false;
    TextStateLevel* t = pc_text_state(ctx);
    if (!t)
        return nullptr;
    // With no content stream open, the value is only stored and may_write stays false. The setter
    // then emits no operator, and a later show writes from the stored level.
    if (ctx->content_mode == PC_MODE_NONE)
        return t;
    // Inside a stream but not ready, for instance in the middle of a path, this returns null, so
    // the setter changes neither the output nor the stored level.
    if (!pc_content_ready(ctx, caller))
        return nullptr;
    *may_write = true;
    return t;
}

std::size_t byte_count(const char* text, std::size_t length)
{
    // A length of 0 means "up to the NUL", so an explicit empty slice cannot be expressed: "abc"
    // with length 0 gives 3, and with length 2 gives 2.
    return length != 0 ? length : std::strlen(text);
}

// Writes the leading and non-zero spacings once per text object and after
// every change of them.
void write_pending_params(WriterContext* ctx, const TextStateLevel& t)
{
    // The flag is cleared when pc_begin_text opens an object, by pc_reset_text_state and by the
    // spacing and leading setters. Every show passes through here first, so the parameters are
    // written once after each such clearing.
    if (ctx->text_params_written != 0)
        return;
    // Leading is always written because the "'" operator used by pc_continue_text_len moves down
    // by the stream's TL, which must equal t.leading for the tracked y to stay right.
    pw_printf(ctx, "%f TL ", t.leading);
    // Zero spacings are skipped here because the spacing setters write a zero value at once.
    if (t.word_spacing != 0)
        pw_printf(ctx, "%f Tw ", t.word_spacing);
    if (t.char_spacing != 0)
        pw_printf(ctx, "%f Tc ", t.char_spacing);
    ctx->text_params_written = 1;
}

void draw_decorations(WriterContext* ctx, const char* text, std::size_t n, float x, float y)
{
    // Only the value 1 draws a line. draw_decoration saves and restores a graphics level, so
    // callers re-read pc_text_state afterwards.
    if (ctx->decoration_flags[kUnderline] == 1)
        pc_draw_underline(ctx, text, n, x, y);
    if (ctx->decoration_flags[kOverline] == 1)
        pc_draw_overline(ctx, text, n, x, y);
    if (ctx->decoration_flags[kStrikeout] == 1)
        pc_draw_strikeout(ctx, text, n, x, y);
}

// Writes the string with "Tj " (or with "'" and a line feed), closes the text
// object in a clipping mode and advances the text position by the width.
void show_bytes(WriterContext* ctx, const char* text, std::size_t n, const char* op)
{
    pw_write_text_string(ctx, text, n);
    pw_write_string(ctx, op);
    TextStateLevel* t = pc_text_state(ctx);
    // In the clipping modes 4 to 7 the text object is closed right after the string, so each show
    // in those modes stands in its own object.
    if (t->rendering_mode >= 4)
        pc_end_text(ctx);
    // Only x advances and the baseline is left alone, so consecutive shows continue on the same
    // line. The width already includes matrix a and the scaling factor.
    t->text_matrix[4] += pc_text_width(ctx, text, n, t->font_index, t->font_size);
}

// Draws one decoration line of `n` bytes from (x, y) in the current font.
void draw_decoration(WriterContext* ctx, Decoration which, const char* text, std::size_t n,
                     float x, float y)
{
    TextStateLevel* t = pc_text_state(ctx);
    if (!t || !text)
        return;
    PwFontMetrics metrics{};
    // pc_text_width also answers 0 for cmap_encoded fonts, so they get no decoration either way.
    if (!pw_font_metrics(ctx, t->font_index, &metrics) || metrics.cmap_encoded)
        return;
    const PwFontMetrics* font = &metrics;
    float w = pc_text_width(ctx, text, n, t->font_index, t->font_size);
    if (w == 0)
        return;
    // Taking the larger magnitude of matrix a and d makes a scaled text matrix thicken and shift
    // the line in proportion.
    float m = std::fmax(std::fabs(t->text_matrix[0]), std::fabs(t->text_matrix[3]));
    float s = t->font_size;
    float h = t->horiz_scaling;
    // Metrics are in thousandths of the font size. Thickness 50, position -100 and ascent 700 at
    // size 10, with h = m = 1 and no rise, give lw 0.5, dy -1 and ascent 7. The underline then
    // lies at y-1, the overline at y+8 and the strike-out at y+2.5.
    float lw = std::fabs(font->underline_thickness * s * h * m * 0.001f);
    float dy = (font->underline_position * s * 0.001f + t->rise) * std::fabs(h) * m;
    float ascent = font->ascent * s * 0.001f;
    float line_y = y + dy;
    if (which == kOverline)
        line_y = y + ascent - dy;
    else if (which == kStrikeout)
        line_y = y + ascent * 0.5f + dy;

    // When pc_save could not push a level, the depth is unchanged. Returning then keeps the
    // caller's line width, cap and dash from being changed with no restore to undo them.
    int depth = ctx->save_depth;
    pc_save(ctx);
    if (ctx->save_depth == depth)
        return;   // no level left to keep the line state in: already reported
    pc_set_line_width(ctx, lw);
    // A butt cap and an empty dash make the line span exactly from x to x+w, whatever the caller's
    // stroke state. pc_restore brings that state back.
    pc_set_line_cap(ctx, 0);
    pc_set_dash(ctx, 0, 0);
    pc_moveto(ctx, x, line_y);
    pc_lineto(ctx, x + w, line_y);
    pc_stroke(ctx);
    pc_restore(ctx);
}

// Reports a missing font for a show; true when a font is selected.
bool font_selected(WriterContext* ctx, const TextStateLevel& t, const char* caller)
{
    // A handle counts only while pw_font_metrics still finds it, so both -1 and a handle outside
    // the list mean no font.
    if (t.font_index != -1 && pw_font_metrics(ctx, t.font_index, nullptr))
        return true;
    pw_report(ctx, PW_ERR_NO_FONT, caller);
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Text objects and state

void pc_begin_text(WriterContext* ctx, int write_matrix)
{
    if (!pw_valid(ctx))
        return;
    // An object is opened only once. A call while one is open at most writes Tm, so repeated calls
    // never nest "BT".
    if (ctx->content_mode != PC_MODE_TEXT) {
        ctx->procset_bits |= 8;
        ctx->content_mode = PC_MODE_TEXT;
        // Clearing the flag here makes the first show in every new text object write TL and any
        // non-zero spacing again.
        ctx->text_params_written = 0;
        pw_write_string(ctx, "BT ");
        if (GeneralStateLevel* g = pc_general_state(ctx)) {
            g->current_x = 0;
            g->current_y = 0;
        }
    }
    const TextStateLevel* t = pc_text_state(ctx);
    // The matrix comes from the stored level, so a new object starts where the last show's advance
    // or pc_set_text_pos left the position.
    if (write_matrix && t) {
        const float* m = t->text_matrix;
        pw_printf(ctx, "%f %f %f %f %f %f Tm ", m[0], m[1], m[2], m[3], m[4], m[5]);
    }
}

void pc_reset_text_state(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return;
    if (TextStateLevel* t = pc_text_state(ctx)) {
        // The level is value-initialised first, then given its non-zero defaults: scaling factor
        // 1, no font (-1), and identity text and line matrices.
        static const float kIdentity[6] = {1, 0, 0, 1, 0, 0};
        *t = TextStateLevel{};
        t->horiz_scaling = 1;
        t->font_index = -1;
        std::memcpy(t->text_matrix, kIdentity, sizeof t->text_matrix);
        std::memcpy(t->line_matrix, kIdentity, sizeof t->line_matrix);
    }
    for (int& flag : ctx->decoration_flags)
        flag = 0;
    ctx->text_params_written = 0;
}

void pc_set_char_spacing(WriterContext* ctx, float value)
{
    if (!pw_valid(ctx))
        return;
    bool may_write = false;
    TextStateLevel* t = setter_level(ctx, "pc_set_char_spacing", &may_write);
    if (!t)
        return;
    // Only a zero is written here, and write_pending_params writes only non-zero spacings. A value
    // is therefore never written by both paths, and a zero set between pages is only stored.
    if (may_write && value == 0) {
        pc_begin_text(ctx, 0);
        pw_printf(ctx, "%f Tc ", value);
    }
    t->char_spacing = value;
    // Between pages the flag is left alone; page start resets it through pc_reset_text_state.
    if (may_write)
        ctx->text_params_written = 0;
}

void pc_set_word_spacing(WriterContext* ctx, float value)
{
    if (!pw_valid(ctx))
        return;
    bool may_write = false;
    TextStateLevel* t = setter_level(ctx, "pc_set_word_spacing", &may_write);
    if (!t)
        return;
    // This takes the same split as character spacing: a zero is written now, a non-zero value by
    // write_pending_params.
    if (may_write && value == 0) {
        pc_begin_text(ctx, 0);
        pw_printf(ctx, "%f Tw ", value);
    }
    t->word_spacing = value;
    if (may_write)
        ctx->text_params_written = 0;
}

void pc_set_horiz_scaling(WriterContext* ctx, float percent)
{
    if (!pw_valid(ctx))
        return;
    // The report does not stop the call. A stored factor of 0 makes pc_text_width answer 0 and
    // draws no decorations.
    if (percent == 0)
        pw_report(ctx, PW_ERR_HORIZ_SCALING, "pc_set_horiz_scaling");
    bool may_write = false;
    TextStateLevel* t = setter_level(ctx, "pc_set_horiz_scaling", &may_write);
    if (!t)
        return;
    if (may_write) {
        // The comparison uses the stored factor times 100, so a stored 0.5 matches 50 and nothing
        // is written. Between pages there is no comparison and the value is simply stored.
        if (t->horiz_scaling * 100.0f == percent)
            return;
        pc_begin_text(ctx, 0);
        pw_printf(ctx, "%f Tz ", percent);
    }
    // Stored as a factor, 150 percent becomes 1.5, which pc_text_width and draw_decoration
    // multiply in directly.
    t->horiz_scaling = percent * 0.01f;
}

void pc_set_leading(WriterContext* ctx, float value)
{
    if (!pw_valid(ctx))
        return;
    bool may_write = false;
    TextStateLevel* t = setter_level(ctx, "pc_set_leading", &may_write);
    if (!t || t->leading == value)
        return;
    t->leading = value;
    // A changed leading is not written here but marked pending, so the next show writes TL with
    // it.
    ctx->text_params_written = 0;
}

void pc_set_text_rendering(WriterContext* ctx, int mode)
{
    if (!pw_valid(ctx))
        return;
    // The range check comes before the scope check, so a bad mode reports 11 even between pages.
    if (mode < 0 || mode > 7) {
        pw_report(ctx, PW_ERR_TEXT_RENDERING, "pc_set_text_rendering");
        return;
    }
    bool may_write = false;
    TextStateLevel* t = setter_level(ctx, "pc_set_text_rendering", &may_write);
    if (!t || t->rendering_mode == mode)
        return;
    if (may_write) {
        pc_begin_text(ctx, 0);
        pw_printf(ctx, "%d Tr ", mode);
    }
    t->rendering_mode = mode;
}

void pc_set_text_rise(WriterContext* ctx, float value)
{
    if (!pw_valid(ctx))
        return;
    bool may_write = false;
    TextStateLevel* t = setter_level(ctx, "pc_set_text_rise", &may_write);
    if (!t || t->rise == value)
        return;
    if (may_write) {
        pc_begin_text(ctx, 0);
        pw_printf(ctx, "%f Ts ", value);
    }
    t->rise = value;
}

// ---------------------------------------------------------------------------
// Font and position

void pc_set_font(WriterContext* ctx, int font, float size)
{
    // Unlike the setters, font selection needs an open content stream outside a path and is never
    // stored between pages.
    TextStateLevel* t = writable_text(ctx, "pc_set_font");
    if (!t)
        return;
    if (!pw_font_metrics(ctx, font, nullptr)) {
        pw_report(ctx, PW_ERR_FONT_HANDLE, "pc_set_font");
        return;
    }
    if (size == 0)
        pw_report(ctx, PW_ERR_FONT_SIZE, "pc_set_font");
    pw_font_selected(ctx, font);
    t->font_size = size;
    t->font_index = font;
    pc_begin_text(ctx, 0);
    // The tag keeps the name apart from a stamped page's own font names; the
    // page resources carry the same name.
    pw_printf(ctx, "/F%s%d %f Tf ", ctx->resource_name_tag, font, size);
    // Leading follows the size: Tf at 12 makes the next show write TL 12, unless the leading
    // already was 12.
    pc_set_leading(ctx, size);
}

void pc_set_text_pos(WriterContext* ctx, float x, float y)
{
    TextStateLevel* t = writable_text(ctx, "pc_set_text_pos");
    if (!t)
        return;
    // The line matrix gets the position too, because pc_continue_text_len returns to its x for
    // every new line.
    t->text_matrix[4] = t->line_matrix[4] = x;
    t->text_matrix[5] = t->line_matrix[5] = y;
    pc_begin_text(ctx, 1);
}

// ---------------------------------------------------------------------------
// Shows

void pc_show(WriterContext* ctx, const char* text)
{
    pc_show_len(ctx, text, 0);
}

void pc_show_len(WriterContext* ctx, const char* text, std::size_t length)
{
    // Both show entry points report under the name "pc_show".
    TextStateLevel* t = writable_text(ctx, "pc_show");
    if (!t || !font_selected(ctx, *t, "pc_show") || !text)
        return;
    std::size_t n = byte_count(text, length);
    // An empty text writes nothing at all, not even "BT ".
    if (n == 0)
        return;
    draw_decorations(ctx, text, n, t->text_matrix[4], t->text_matrix[5]);
    t = pc_text_state(ctx);   // the decorations saved and restored a level
    // When no text object is open, including after a clipping mode closed the previous one, the
    // object starts with a Tm at the stored position.
    if (ctx->content_mode != PC_MODE_TEXT)
        pc_begin_text(ctx, 1);   // a new text object always starts with its matrix
    write_pending_params(ctx, *t);
    show_bytes(ctx, text, n, "Tj ");
}

void pc_show_xy(WriterContext* ctx, const char* text, float x, float y)
{
    pc_show_xy_len(ctx, text, 0, x, y);
}

void pc_show_xy_len(WriterContext* ctx, const char* text, std::size_t length, float x, float y)
{
    if (!pw_enter(ctx, kContentScopes, "pc_show_xy"))
        return;
    TextStateLevel* t = pc_text_state(ctx);
    if (!t)
        return;
    // The move skips pc_content_ready, so it is stored even while a path is being built.
    if (!text) {
        t->text_matrix[4] = t->line_matrix[4] = x;
        t->text_matrix[5] = t->line_matrix[5] = y;
        return;
    }
    if (!pc_content_ready(ctx, "pc_show_xy") || !font_selected(ctx, *t, "pc_show_xy"))
        return;
    std::size_t n = byte_count(text, length);
    if (n == 0)
        return;
    // The decorations are drawn at the given (x, y) before the matrices are moved there.
    draw_decorations(ctx, text, n, x, y);
    t = pc_text_state(ctx);
    t->text_matrix[4] = t->line_matrix[4] = x;
    t->text_matrix[5] = t->line_matrix[5] = y;
    // Tm is always written, even inside an open object, because the position was set directly
    // rather than by an operator.
    pc_begin_text(ctx, 1);
    write_pending_params(ctx, *t);
    show_bytes(ctx, text, n, "Tj ");
}

void pc_continue_text(WriterContext* ctx, const char* text)
{
    pc_continue_text_len(ctx, text, 0);
}

void pc_continue_text_len(WriterContext* ctx, const char* text, std::size_t length)
{
    TextStateLevel* t = writable_text(ctx, "pc_continue_text");
    if (!t || !font_selected(ctx, *t, "pc_continue_text"))
        return;
    // The line matrix keeps the start of the first line; the y of the current
    // line is carried in the text matrix.
    t->text_matrix[4] = t->line_matrix[4];
    // From a line start at x 72, y 700 with leading 12, each call moves to x 72 and then y 688,
    // 676 and so on. The shows only advance text_matrix[4].
    t->text_matrix[5] -= t->leading;
    if (!text)
        text = "";
    std::size_t n = byte_count(text, length);
    // An empty text still reaches the decorations, but draw_decoration returns at zero width.
    draw_decorations(ctx, text, n, t->text_matrix[4], t->text_matrix[5]);
    t = pc_text_state(ctx);
    // Outside a text object, Tm already places the new line, so a plain Tj follows. Inside one,
    // "'" makes the stream move down by TL, which matches the tracked y because TL was written
    // with this leading.
    if (ctx->content_mode != PC_MODE_TEXT) {
        pc_begin_text(ctx, 1);
        write_pending_params(ctx, *t);
        show_bytes(ctx, text, n, "Tj ");
    } else {
        write_pending_params(ctx, *t);
        show_bytes(ctx, text, n, "'\n");
    }
}

// ---------------------------------------------------------------------------
// Widths

float pc_text_width(WriterContext* ctx, const char* text, std::size_t length, int font, float size)
{
    PwFontMetrics record{};
    const TextStateLevel* t = pc_text_state(ctx);
    if (!pw_font_metrics(ctx, font, &record) || !t || !text || record.cmap_encoded)
        return 0;
    std::size_t n = byte_count(text, length);
    // Summed in extended precision; callers that break lines truncate the
    // result, so one unit of rounding moves a break.
    const long double thousandth = 0.001;
    long double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b == 32)
            sum += t->word_spacing;
        // Widths of 500 for "a", " " and "b" at size 10, with word spacing 2, no character
        // spacing, a = 1 and scaling 1, give 5+5+5+2 = 17.
        sum += static_cast<long double>(record.widths[b]) * size * thousandth;
        sum += t->char_spacing;
    }
    // Only matrix a enters, so a rotated or skewed matrix is not accounted for beyond its first
    // entry.
    return static_cast<float>(sum * t->text_matrix[0] * t->horiz_scaling);
}

float pc_string_width(WriterContext* ctx, const char* text, int font, float size)
{
    return pc_string_width_len(ctx, text, 0, font, size);
}

float pc_string_width_len(WriterContext* ctx, const char* text, std::size_t length, int font,
                          float size)
{
    if (!pw_enter(ctx, kWidthScopes, "pc_string_width"))
        return 0;
    if (!pw_font_metrics(ctx, font, nullptr)) {
        pw_report(ctx, PW_ERR_FONT_HANDLE, "pc_string_width");
        return 0;
    }
    if (size == 0)
        pw_report(ctx, PW_ERR_FONT_SIZE, "pc_string_width");
    // A zero length with an empty string answers 0 without measuring. A non-zero length is
    // measured even when the bytes hold a NUL.
    if (!text || (length == 0 && text[0] == '\0'))
        return 0;
    return pc_text_width(ctx, text, length, font, size);
}

// ---------------------------------------------------------------------------
// Decorations

void pc_draw_underline(WriterContext* ctx, const char* text, std::size_t length, float x, float y)
{
    // Each public wrapper checks the context and the text, then turns the length into a byte count
    // before drawing.
    if (pw_valid(ctx) && text)
        draw_decoration(ctx, kUnderline, text, byte_count(text, length), x, y);
}

void pc_draw_overline(WriterContext* ctx, const char* text, std::size_t length, float x, float y)
{
    if (pw_valid(ctx) && text)
        draw_decoration(ctx, kOverline, text, byte_count(text, length), x, y);
}

void pc_draw_strikeout(WriterContext* ctx, const char* text, std::size_t length, float x, float y)
{
    if (pw_valid(ctx) && text)
        draw_decoration(ctx, kStrikeout, text, byte_count(text, length), x, y);
}

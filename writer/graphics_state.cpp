// The graphics-state stack, save and restore, transformations and the line
// state. The stack belongs to the context (allocated at document reset,
// released with the document); its levels are plain records copied on "q".
#include "writer/graphics_state.h"

#include <cmath>
#include <cstring>

#include "writer/colour.h"
#include "writer/detail/writer_imp.h"

using namespace pw_detail;

namespace {

constexpr int kContentScopes = PW_SCOPE_PAGE | PW_SCOPE_PATTERN | PW_SCOPE_TEMPLATE;

// Restores the reset values of a general level but leaves subpath_x and subpath_y as they are;
// pc_init_graphics_state zeroes every field first, so only a later reset keeps an old subpath
// start.
void reset_general(GeneralStateLevel& g)
{
    static const float kIdentity[6] = {1, 0, 0, 1, 0, 0};
    std::memcpy(g.ctm, kIdentity, sizeof g.ctm);
    g.current_x = 0;
    g.current_y = 0;
    g.line_width = 1;
    g.line_cap = 0;
    g.line_join = 0;
    g.miter_limit = 10;
    g.flatness = -1;
    g.dash_active = 0;
}

// Value-initialises the whole level first, so every field not named below resets to zero; then
// sets the fields whose reset value is not zero (scaling 1, no font, identity matrices).
void reset_text(TextStateLevel& t)
{
    static const float kIdentity[6] = {1, 0, 0, 1, 0, 0};
    t = TextStateLevel{};
    t.horiz_scaling = 1;
    t.font_index = -1;
    std::memcpy(t.text_matrix, kIdentity, sizeof t.text_matrix);
    std::memcpy(t.line_matrix, kIdentity, sizeof t.line_matrix);
}

// The current general level when the operator may write; reports otherwise.
GeneralStateLevel* writable_level(WriterContext* ctx, const char* caller)
{
    // Checks in this order: the scope mask, then that a level exists at the current depth, then
    // the content mode; the first failure ends the call with null.
    if (!pw_enter(ctx, kContentScopes, caller))
        return nullptr;
    GeneralStateLevel* g = pc_general_state(ctx);
    if (!g || !pc_content_ready(ctx, caller))
        return nullptr;
    return g;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life

int pc_init_graphics_state(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return -1;
    // The block is allocated only on the first call; later calls reuse it and only reset its
    // levels.
    if (!ctx->graphics_state) {
        ctx->graphics_state =
            static_cast<GraphicsStateStack*>(pw_calloc(ctx, sizeof(GraphicsStateStack), kCaller));
        if (!ctx->graphics_state) {
            pw_fail(ctx, PW_ERR_NO_MEMORY);
            return -1;
        }
    }
    GraphicsStateStack& s = *ctx->graphics_state;
    for (int i = 0; i < PC_STATE_LEVELS; ++i) {
        // Value-initialising before reset_general gives the subpath fields, which reset_general
        // leaves alone, a defined zero.
        s.general[i] = GeneralStateLevel{};
        reset_general(s.general[i]);
        reset_text(s.text[i]);
        s.color[i] = ColorStateLevel{};
    }
    // Depth 0 makes level 0 the current state of all three stacks.
    ctx->save_depth = 0;
    ctx->fill_rule = 0;
    return 1;
}

void pc_free_graphics_state(WriterContext* ctx)
{
    if (!pw_valid(ctx) || !ctx->graphics_state)
        return;
    ctx->free_proc(ctx, ctx->graphics_state);
    ctx->graphics_state = nullptr;
}

void pc_reset_graphics_state(WriterContext* ctx)
{
    // Only the current general level is reset; its text and colour levels, and every other level,
    // stay as they were.
    GeneralStateLevel* g = pc_general_state(ctx);
    if (!g)
        return;
    reset_general(*g);
    ctx->fill_rule = 0;
}

GeneralStateLevel* pc_general_state(WriterContext* ctx)
{
    // The depth check keeps every index into the fixed arrays within 0..PC_STATE_LEVELS-1.
    if (!pw_valid(ctx) || !ctx->graphics_state || ctx->save_depth < 0 ||
        ctx->save_depth >= PC_STATE_LEVELS)
        return nullptr;
    return &ctx->graphics_state->general[ctx->save_depth];
}

TextStateLevel* pc_text_state(WriterContext* ctx)
{
    if (!pc_general_state(ctx))
        return nullptr;
    return &ctx->graphics_state->text[ctx->save_depth];
}

ColorStateLevel* pc_color_state(WriterContext* ctx)
{
    if (!pc_general_state(ctx))
        return nullptr;
    return &ctx->graphics_state->color[ctx->save_depth];
}

bool pc_content_ready(WriterContext* ctx, const char* caller)
{
    if (!pw_valid(ctx))
        return false;
    // Text mode counts as ready: operators that may not stand in a text object close it with
    // pc_end_text before they write. Only no stream and path mode are refused.
    if (ctx->content_mode == PC_MODE_STREAM || ctx->content_mode == PC_MODE_TEXT)
        return true;
    pw_report(ctx, PW_ERR_SCOPE, caller);
    return false;
}

void pc_end_text(WriterContext* ctx)
{
    if (!pw_valid(ctx) || ctx->content_mode != PC_MODE_TEXT)
        return;
    pw_write_string(ctx, "ET ");
    ctx->content_mode = PC_MODE_STREAM;
}

// ---------------------------------------------------------------------------
// Save and restore

void pc_save(WriterContext* ctx)
{
    if (!writable_level(ctx, "pc_save"))
        return;
    // With ten levels the deepest is 9: a save at depth 8 makes level 9 current, and one at depth
    // 9 is refused before anything is written.
    if (ctx->save_depth >= PC_STATE_LEVELS - 1) {
        // Writing "q" without a level to hold it would unbalance q and Q.
        pw_report(ctx, PW_ERR_SAVE_DEPTH, "pc_save");
        return;
    }
    // The text object is closed first because PDF does not allow "q" inside "BT"..."ET".
    pc_end_text(ctx);
    pw_write_string(ctx, "q ");
    GraphicsStateStack& s = *ctx->graphics_state;
    int d = ctx->save_depth;
    // Copying whole levels makes the new level start equal to the one below; later changes touch
    // only level d + 1.
    s.general[d + 1] = s.general[d];
    s.text[d + 1] = s.text[d];
    s.color[d + 1] = s.color[d];
    ctx->save_depth = d + 1;
}

void pc_restore(WriterContext* ctx)
{
    if (!writable_level(ctx, "pc_restore"))
        return;
    if (ctx->save_depth <= 0) {
        pw_report(ctx, PW_ERR_RESTORE_DEPTH, "pc_restore");
        return;
    }
    pc_end_text(ctx);
    pw_write_string(ctx, "Q ");
    // Nothing writes to a level while a deeper one is current, so lowering the depth alone brings
    // back the saved state.
    ctx->save_depth -= 1;   // the level below is intact
}

// ---------------------------------------------------------------------------
// Transformations

bool pc_matrix_is_identity(const float m[6])
{
    // The comparison is exact: a matrix holding rounding error, such as the one from
    // pc_rotate(360), is not the identity and is written.
    return m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1 && m[4] == 0 && m[5] == 0;
}

void pc_matrix_concat(const float m[6], const float ctm[6], float result[6])
{
    // Every input is read into locals before any result is written, which is what lets `result` be
    // `ctm` itself. Example: m = scale 2 {2,0,0,2,0,0} on ctm = translate {1,0,0,1,10,20} gives
    // {2,0,0,2,10,20}.
    const float a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5];
    const float A = ctm[0], B = ctm[1], C = ctm[2], D = ctm[3], E = ctm[4], F = ctm[5];
    result[0] = a * A + b * C;
    result[1] = a * B + b * D;
    result[2] = c * A + d * C;
    result[3] = c * B + d * D;
    result[4] = e * A + f * C + E;
    result[5] = e * B + f * D + F;
}

void pc_concat(WriterContext* ctx, const float m[6])
{
    // The identity test comes before any check, so an identity call writes and reports nothing,
    // even with no stream open.
    if (pc_matrix_is_identity(m))
        return;
    GeneralStateLevel* g = pc_general_state(ctx);
    if (!g || !pc_content_ready(ctx, "pc_concat"))
        return;
    pc_end_text(ctx);
    pw_printf(ctx, "%f %f %f %f %f %f cm ", m[0], m[1], m[2], m[3], m[4], m[5]);
    pc_matrix_concat(m, g->ctm, g->ctm);
}

void pc_translate(WriterContext* ctx, float tx, float ty)
{
    if (!pw_enter(ctx, kContentScopes, "pc_translate"))
        return;
    // The scope is checked before the no-op test, so a call in the wrong scope is reported even
    // for 0 0.
    if (tx == 0 && ty == 0)
        return;
    const float m[6] = {1, 0, 0, 1, tx, ty};
    pc_concat(ctx, m);
}

void pc_scale(WriterContext* ctx, float sx, float sy)
{
    if (!pw_enter(ctx, kContentScopes, "pc_scale"))
        return;
    if (sx == 1 && sy == 1)
        return;
    // The report does not stop the call: the singular matrix is still written and concatenated.
    if (sx == 0 || sy == 0)
        pw_report(ctx, PW_ERR_SCALE_ZERO, "pc_scale");
    const float m[6] = {sx, 0, 0, sy, 0, 0};
    pc_concat(ctx, m);
}

void pc_rotate(WriterContext* ctx, float degrees)
{
    if (!pw_enter(ctx, kContentScopes, "pc_rotate"))
        return;
    if (degrees == 0)
        return;
    // Degrees to radians (pi / 180). At 90 the cosine is tiny but not exactly 0, so m is about {0,
    // 1, -1, 0, 0, 0}.
    const double r = degrees * 0.017453292519943295;
    const float c = static_cast<float>(std::cos(r));
    const float s = static_cast<float>(std::sin(r));
    const float m[6] = {c, s, -s, c, 0, 0};
    pc_concat(ctx, m);
}

// ---------------------------------------------------------------------------
// Line state (may stand inside a text object)

void pc_set_dash(WriterContext* ctx, float on, float off)
{
    GeneralStateLevel* g = writable_level(ctx, "pc_set_dash");
    // Written as !(x >= 0) so that NaN, like a negative length, is refused with no report.
    if (!g || !(on >= 0) || !(off >= 0))
        return;
    // Both zero means no pattern; "[] 0 d " is written only when one is in force.
    if (on == 0 && off == 0) {
        if (g->dash_active == 0)
            return;
        pw_write_string(ctx, "[] 0 d ");
        g->dash_active = 0;
        return;
    }
    // The pattern is not compared: it is written every time.
    pw_printf(ctx, "[%f %f] 0 d ", on, off);
    g->dash_active = 1;
}

void pc_set_flatness(WriterContext* ctx, float value)
{
    GeneralStateLevel* g = writable_level(ctx, "pc_set_flatness");
    // NaN fails the range test; as flatness starts at -1, the first valid value is always written.
    if (!g || !(value >= 0 && value <= 100) || value == g->flatness)
        return;
    pw_printf(ctx, "%f i ", value);
    g->flatness = value;
}

void pc_set_line_join(WriterContext* ctx, int join)
{
    GeneralStateLevel* g = writable_level(ctx, "pc_set_line_join");
    if (!g || join < 0 || join > 2 || join == g->line_join)
        return;
    pw_printf(ctx, "%d j ", join);
    g->line_join = join;
}

void pc_set_line_cap(WriterContext* ctx, int cap)
{
    GeneralStateLevel* g = writable_level(ctx, "pc_set_line_cap");
    if (!g || cap < 0 || cap > 2 || cap == g->line_cap)
        return;
    pw_printf(ctx, "%d J ", cap);
    g->line_cap = cap;
}

void pc_set_miter_limit(WriterContext* ctx, float limit)
{
    GeneralStateLevel* g = writable_level(ctx, "pc_set_miter_limit");
    // A limit below 1 or NaN is refused; an equal limit writes nothing.
    if (!g || !(limit >= 1) || limit == g->miter_limit)
        return;
    pw_printf(ctx, "%f M ", limit);
    g->miter_limit = limit;
}

void pc_set_line_width(WriterContext* ctx, float width)
{
    GeneralStateLevel* g = writable_level(ctx, "pc_set_line_width");
    if (!g || !(width > 0) || width == g->line_width)
        return;
    pw_printf(ctx, "%f w ", width);
    g->line_width = width;
}

void pc_write_default_graphics_state(WriterContext* ctx)
{
    // Each setter compares with the current level, so only values that differ from the defaults
    // are written.
    GeneralStateLevel* g = pc_general_state(ctx);
    if (!g)
        return;
    pc_set_color(ctx, "both", "gray", 0, 0, 0, 0);
    pc_set_line_width(ctx, 1);
    pc_set_line_cap(ctx, 0);
    pc_set_line_join(ctx, 0);
    pc_set_miter_limit(ctx, 10);
    pc_set_dash(ctx, 0, 0);
    // Flatness -1 means never set, so nothing is written; any set value is brought back to 1, the
    // setter skipping it when it is 1 already.
    if (pc_general_state(ctx)->flatness != -1)
        pc_set_flatness(ctx, 1);
}

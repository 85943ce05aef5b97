// Path construction and painting. A path lives in its own scope entry, so the
// operators that are not allowed inside a path (state, colour, text) see a
// scope they do not accept.
#include "writer/graphics_state.h"

namespace {

constexpr int kPathStartScopes =
    PW_SCOPE_PAGE | PW_SCOPE_PATTERN | PW_SCOPE_TEMPLATE | PW_SCOPE_PATH;

// Content may be written: a stream is open (path, text or neither).
bool stream_open(WriterContext* ctx, const char* caller)
{
    if (ctx->content_mode != PC_MODE_NONE)
        return true;
    pw_report(ctx, PW_ERR_SCOPE, caller);
    return false;
}

// Sets the current point and the subpath start.
void start_subpath(WriterContext* ctx, float x, float y)
{
    if (GeneralStateLevel* g = pc_general_state(ctx)) {
        g->current_x = g->subpath_x = x;
        g->current_y = g->subpath_y = y;
    }
}

}  // namespace

void pc_begin_path(WriterContext* ctx)
{
    if (!pw_valid(ctx) || pw_scope(ctx) == PW_SCOPE_PATH)
        return;
    pc_end_text(ctx);
    ctx->content_mode = PC_MODE_PATH;
    if (ctx->scope_depth >= PW_SCOPE_LEVELS - 1) {
        pw_report(ctx, PW_ERR_PATH_BEGIN, "pc_begin_path");
        return;
    }
    ctx->scope_depth += 1;
    ctx->scope_stack[ctx->scope_depth] = PW_SCOPE_PATH;
}

void pc_end_path(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return;
    // Only a path returns to stream mode: an open text object or a closed
    // stream keeps its mode.
    if (ctx->content_mode == PC_MODE_PATH)
        ctx->content_mode = PC_MODE_STREAM;
    if (ctx->scope_depth <= 0)
        pw_report(ctx, PW_ERR_PATH_END, "pc_end_path");
    else
        ctx->scope_depth -= 1;
    if (GeneralStateLevel* g = pc_general_state(ctx)) {
        g->current_x = 0;
        g->current_y = 0;
    }
}

void pc_moveto(WriterContext* ctx, float x, float y)
{
    if (!pw_enter(ctx, kPathStartScopes, "pc_moveto") || !stream_open(ctx, "pc_moveto"))
        return;
    start_subpath(ctx, x, y);
    pc_begin_path(ctx);
    pw_printf(ctx, "%f %f m ", x, y);
}

void pc_lineto(WriterContext* ctx, float x, float y)
{
    if (!pw_enter(ctx, PW_SCOPE_PATH, "pc_lineto") || !stream_open(ctx, "pc_lineto"))
        return;
    pw_printf(ctx, "%f %f l ", x, y);
    if (GeneralStateLevel* g = pc_general_state(ctx)) {
        g->current_x = x;
        g->current_y = y;
    }
}

void pc_rect(WriterContext* ctx, float x, float y, float width, float height)
{
    if (!pw_enter(ctx, kPathStartScopes, "pc_rect") || !stream_open(ctx, "pc_rect"))
        return;
    start_subpath(ctx, x, y);
    pc_begin_path(ctx);
    pw_printf(ctx, "%f %f %f %f re ", x, y, width, height);
}

void pc_stroke(WriterContext* ctx)
{
    if (!pw_enter(ctx, PW_SCOPE_PATH, "pc_stroke") || !stream_open(ctx, "pc_stroke"))
        return;
    pw_write_string(ctx, "S ");
    pc_end_path(ctx);
}

void pc_fill_stroke(WriterContext* ctx)
{
    if (!pw_valid(ctx) || pw_scope(ctx) != PW_SCOPE_PATH)
        return;
    if (ctx->fill_rule == 0)
        pw_write_string(ctx, "B ");
    else if (ctx->fill_rule == 1)
        pw_write_string(ctx, "B* ");
    else
        pw_report(ctx, PW_ERR_FILL_RULE, "pc_fill_stroke");
    pc_end_path(ctx);
}

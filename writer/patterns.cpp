// The pattern table, pattern colours and the /Pattern resources of pages.
#include "writer/patterns.h"

#include <cstring>
#include <vector>

#include "writer/colour.h"
#include "writer/detail/writer_imp.h"
#include "writer/graphics_state.h"
#include "writer/scanners.h"

using namespace pw_detail;

namespace {

// True when some pattern in the table is marked as used on the current page; both page resource
// writers return early otherwise.
bool any_used(const WriterContext* ctx)
{
    for (int i = 0; i < ctx->pattern_count; ++i)
        if (ctx->patterns[i].used_on_page)
            return true;
    return false;
}

// Drops every page mark once the marks have gone into the page's resources.
void clear_marks(WriterContext* ctx)
{
    for (int i = 0; i < ctx->pattern_count; ++i)
        ctx->patterns[i].used_on_page = 0;
}

// One half (fill or stroke) of a pattern colour.
void select_pattern(WriterContext* ctx, bool write, int index, bool fill)
{
    // The caller has already checked that a colour-state level exists and that index lies inside
    // the table.
    ColorStateLevel* level = pc_color_state(ctx);
    ColorValue& current = fill ? level->fill : level->stroke;
    const PatternEntry& p = ctx->patterns[index];
    if (write) {
        // Paint type 2 has no colour of its own, so each call adds a pattern colour space holding
        // a copy of the current fill or stroke colour. Other paint types use the plain /Pattern
        // space.
        if (p.paint_type == 2) {
            // The pattern colour space captures the colour the pattern is
            // painted in: the fill colour for "fill", the stroke colour for
            // "stroke", so the operands match the space.
            if (current.kind == PC_COLOR_PATTERN || current.kind < 0 ||
                current.kind > PC_COLOR_SEPARATION) {
                // A pattern or an unknown kind has no components to paint the pattern with, so
                // nothing is written and the level is left as it was.
                pw_error(ctx, PW_ERR_PATTERN_UNDERLYING, "%d", current.kind);
                return;
            }
            // A separation colour is reported but is still written with its single component.
            if (current.kind == PC_COLOR_SEPARATION)
                pw_error(ctx, PW_ERR_PATTERN_UNDERLYING, "%d", current.kind);   // goes on
            // space is the new colour-space slot, and its resource name is built from the tag and
            // this index.
            const int space = pc_add_color_space(ctx, PC_COLOR_PATTERN, nullptr);
            if (space < 0)
                return;
            ctx->color_spaces[space].captured = current;
            pw_printf(ctx, fill ? "/CS%s%d cs " : "/CS%s%d CS ", ctx->resource_name_tag, space);
            pc_write_underlying_color(ctx, fill ? 1 : 0);
        } else {
            pw_write_string(ctx, fill ? "/Pattern cs " : "/Pattern CS ");
        }
        // Both branches end by naming the pattern resource: with tag T and index 3 this writes
        // "/PT3 scn " for fill or "/PT3 SCN " for stroke.
        pw_printf(ctx, fill ? "/P%s%d scn " : "/P%s%d SCN ", ctx->resource_name_tag, index);
    }
    // The level holds the pattern whatever its paint type: a later colour
    // call finds another kind and writes its colour again.
    current.kind = PC_COLOR_PATTERN;
    // The pattern index is kept in the colour's first component.
    current.c[0] = static_cast<float>(index);
}

void reset_patterns(WriterContext* ctx)
{
    pc_init_patterns(ctx);
}

int merge_patterns(WriterContext* ctx, std::string* resources)
{
    return pc_merge_page_patterns(ctx, resources) < 0 ? 0 : 1;
}

}  // namespace

int pc_init_patterns(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return -1;
    pc_free_patterns(ctx);
    // Any previous table is released first; every slot starts zeroed, so no slot carries a mark.
    ctx->patterns = static_cast<PatternEntry*>(
        pw_calloc(ctx, sizeof(PatternEntry) * PC_FIRST_PATTERN_SLOTS, kCaller));
    if (!ctx->patterns) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return -1;
    }
    // Slots start with object number -1 instead of the 0 that calloc leaves.
    for (int i = 0; i < PC_FIRST_PATTERN_SLOTS; ++i)
        ctx->patterns[i].object_number = -1;
    ctx->pattern_capacity = PC_FIRST_PATTERN_SLOTS;
    ctx->pattern_count = 0;
    return 1;
}

void pc_free_patterns(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return;
    if (ctx->patterns)
        ctx->free_proc(ctx, ctx->patterns);
    ctx->patterns = nullptr;
    ctx->pattern_count = 0;
    ctx->pattern_capacity = 0;
}

void pc_set_pattern_color(WriterContext* ctx, const char* which, int index)
{
    if (!pw_valid(ctx))
        return;
    const bool fill = which && (std::strcmp(which, "fill") == 0 || std::strcmp(which, "both") == 0);
    const bool stroke =
        which && (std::strcmp(which, "stroke") == 0 || std::strcmp(which, "both") == 0);
    // A null or unknown word chooses neither side. It is reported, the index is still checked, and
    // nothing is written or marked.
    if (!fill && !stroke)
        pw_report(ctx, PW_ERR_PATTERN_WHICH, "pc_set_pattern_color");   // goes on: nothing to set
    if (!ctx->patterns || index < 0 || index >= ctx->pattern_count) {
        pw_error(ctx, PW_ERR_PATTERN_INDEX, "%d", index);
        return;
    }
    // Inside a pattern definition the newest index is the pattern being defined; using it is
    // reported but the call goes on.
    if (pw_scope(ctx) == PW_SCOPE_PATTERN && index == ctx->pattern_count - 1)
        pw_error(ctx, PW_ERR_PATTERN_IN_DEFINITION, "%d", index);   // goes on
    if (!pc_color_state(ctx))
        return;
    // Between pages the colour is kept for nothing; elsewhere a stream must be open.
    const bool write = pw_scope(ctx) != PW_SCOPE_DOCUMENT;
    if (write && !pc_content_ready(ctx, "pc_set_pattern_color"))
        return;
    if (fill)
        select_pattern(ctx, write, index, true);
    if (stroke)
        select_pattern(ctx, write, index, false);
    // The mark makes the next page resource write or merge name this pattern; selections made in
    // document scope leave no mark.
    if (write && (fill || stroke))
        ctx->patterns[index].used_on_page = 1;
}

void pc_write_underlying_color(WriterContext* ctx, int fill)
{
    const ColorStateLevel* level = pc_color_state(ctx);
    if (!level)
        return;
    const ColorValue& v = fill ? level->fill : level->stroke;
    // Components are written without a trailing space; the caller's next token starts with a
    // slash, which delimits it.
    switch (v.kind) {
    case PC_COLOR_GRAY:
    case PC_COLOR_SEPARATION: pw_printf(ctx, "%f", v.c[0]); break;
    case PC_COLOR_RGB: pw_printf(ctx, "%f %f %f", v.c[0], v.c[1], v.c[2]); break;
    case PC_COLOR_CMYK: pw_printf(ctx, "%f %f %f %f", v.c[0], v.c[1], v.c[2], v.c[3]); break;
    default: pw_error(ctx, PW_ERR_PATTERN_UNDERLYING, "%d", v.kind); break;
    }
}

void pc_write_page_patterns(WriterContext* ctx)
{
    if (!pw_valid(ctx) || !ctx->patterns || ctx->pattern_count == 0 || !any_used(ctx))
        return;
    pw_write_string(ctx, "/Pattern");
    pw_write_string(ctx, " <<");
    for (int i = 0; i < ctx->pattern_count; ++i) {
        PatternEntry& p = ctx->patterns[i];
        if (!p.used_on_page)
            continue;
        // Object numbers are relative to the update: a pattern with object 5 in a file of 100 base
        // objects is written as "105 0 R".
        pw_printf(ctx, "/P%s%d %ld 0 R ", ctx->resource_name_tag, i,
                  static_cast<long>(p.object_number) + ctx->base_object_count);
        // Marks are cleared as they are written, so the next page starts with none.
        p.used_on_page = 0;
    }
    pw_write_string(ctx, ">> ");
}

int pc_merge_page_patterns(WriterContext* ctx, std::string* resources)
{
    if (!pw_valid(ctx) || !resources)
        return -1;
    if (!ctx->patterns || ctx->pattern_count == 0 || !any_used(ctx))
        return 1;
    std::vector<PwResourceEntry> entries;
    for (int i = 0; i < ctx->pattern_count; ++i) {
        const PatternEntry& p = ctx->patterns[i];
        if (!p.used_on_page)
            continue;
        char name[64];
        char value[32];
        pw_format(ctx, name, sizeof name, "/P%s%d", ctx->resource_name_tag, i);
        pw_format(ctx, value, sizeof value, "%ld 0 R",
                  static_cast<long>(p.object_number) + ctx->base_object_count);
        entries.push_back({name, value});
    }
    // On a failed merge the marks stay set; the result is -1 only when the context has failed,
    // else 0.
    if (pw_merge_resource_entries(ctx, resources, "/Pattern", entries) < 0)
        return ctx->failed ? -1 : 0;
    clear_marks(ctx);
    return 1;
}

// Registers the module under "patterns" with its reset, free, page-resource write and merge
// functions; every slot after those is null.
const PwModuleHooks pc_pattern_hooks = {
    "patterns",
    reset_patterns,
    pc_free_patterns,
    pc_write_page_patterns,
    merge_patterns,
    nullptr,   // no operation defines a pattern: no pattern objects to write
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

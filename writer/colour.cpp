// Fill and stroke colours and the colour-space table (separation and pattern
// colour spaces) with the objects and page resources written for them.
#include "writer/colour.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "writer/detail/writer_imp.h"
#include "writer/patterns.h"
#include "writer/pdf_syntax.h"
#include "writer/scanners.h"
#include "writer/update.h"

using namespace pw_detail;

// Indexed by PcColorKind, so it holds PC_COLOR_KINDS names; write_color_space_body looks up the
// underlying space of a pattern entry here when that space is not a separation.
const char* const pc_color_space_names[PC_COLOR_KINDS] = {
    "DeviceGray", "DeviceRGB", "DeviceCMYK", "CalGray",    "CalRGB",
    "Lab",        "Indexed",   "Pattern",    "Separation", "Invalid_CS",
};

namespace {

// These are the scopes in which pw_enter lets pc_set_color run; the single-space setters do not
// call pw_enter and check only pw_valid.
constexpr int kColorScopes =
    PW_SCOPE_DOCUMENT | PW_SCOPE_PAGE | PW_SCOPE_PATTERN | PW_SCOPE_TEMPLATE;

// Upper bound of a component, compared in single precision.
constexpr float kComponentMax = 1.000015f;

// Lets a component sit just above 1, so 1.00001 passes and 1.0001 fails; any comparison with NaN
// is false, so NaN is refused along with negatives.
bool in_range(float v)
{
    return v >= 0.0f && v <= kComponentMax;   // false for NaN
}

// What a colour setter may do now.
enum class Target { None, StoreOnly, StoreAndWrite };

// Decided once per setter call, before any colour level is touched. None means neither storing nor
// writing: there is no colour level, or pc_content_ready refuses under `caller`.
Target colour_target(WriterContext* ctx, const char* caller)
{
    if (!pc_color_state(ctx))
        return Target::None;
    // Between pages the colour is kept for nothing: the next page resets it.
    if (pw_scope(ctx) == PW_SCOPE_DOCUMENT)
        return Target::StoreOnly;
    return pc_content_ready(ctx, caller) ? Target::StoreAndWrite : Target::None;
}

// A null `which` matches nothing; "both" passes this test and wants_stroke, so the fill and the
// stroke are set, compared and written separately.
bool wants_fill(const char* which)
{
    return which && (std::strcmp(which, "fill") == 0 || std::strcmp(which, "both") == 0);
}

bool wants_stroke(const char* which)
{
    return which && (std::strcmp(which, "stroke") == 0 || std::strcmp(which, "both") == 0);
}

// Compares the kind and only the first `n` components; slots beyond `n` left from an older colour
// do not count.
bool same_components(const ColorValue& v, int kind, const float* c, int n)
{
    if (v.kind != kind)
        return false;
    for (int i = 0; i < n; ++i)
        if (v.c[i] != c[i])
            return false;
    return true;
}

// Stores a colour of `n` components into `v` and writes `format` when it
// differs from what `v` holds.
void set_components(WriterContext* ctx, Target target, ColorValue& v, int kind, const float* c,
                    int n, const char* format)
{
    // An unchanged colour is neither written nor stored again, so setting fill gray 0.5 twice puts
    // one "g" operator into the stream.
    if (same_components(v, kind, c, n))
        return;
    if (target == Target::StoreAndWrite) {
        // The setters only pass 1, 3 or 4 components; any other count takes the four-argument
        // branch.
        switch (n) {
        case 1: pw_printf(ctx, format, c[0]); break;
        case 3: pw_printf(ctx, format, c[0], c[1], c[2]); break;
        default: pw_printf(ctx, format, c[0], c[1], c[2], c[3]); break;
        }
    }
    // Stored in both StoreOnly and StoreAndWrite, so a colour chosen between pages is still known
    // when compared later.
    v.kind = kind;
    for (int i = 0; i < n; ++i)
        v.c[i] = c[i];
}

void set_kind(WriterContext* ctx, const char* which, int kind, const float* c, int n,
              const char* fill_format, const char* stroke_format, const char* caller)
{
    Target target = colour_target(ctx, caller);
    if (target == Target::None)
        return;
    ColorStateLevel* level = pc_color_state(ctx);
    if (wants_fill(which))
        set_components(ctx, target, level->fill, kind, c, n, fill_format);
    if (wants_stroke(which))
        set_components(ctx, target, level->stroke, kind, c, n, stroke_format);
}

// Returns null for a missing table or an index outside 0..count-1. This is how spot indexes and
// the index captured in a spot colour are checked.
ColorSpaceEntry* entry_at(WriterContext* ctx, int index)
{
    if (!ctx->color_spaces || index < 0 || index >= ctx->color_space_count)
        return nullptr;
    return &ctx->color_spaces[index];
}

// Writes the alternate space of a separation, with the exponential tint
// transform's range, C0 (no colorant: white) and C1 (the captured colour). A
// captured spot colour takes the alternate of the separation it refers to.
bool write_alternate(WriterContext* ctx, const ColorValue& captured, int hops)
{
    // The tint transform maps tint 0 to white in the alternate space (gray 1, RGB 1 1 1, CMYK 0 0
    // 0 0) and tint 1 to the captured colour. The "<<" opened here is closed by write_separation's
    // ">> ]".
    const float* c = captured.c;
    switch (captured.kind) {
    case PC_COLOR_GRAY:
        pw_write_string(ctx, "/DeviceGray<< /Range[0 1] /C0[1] ");
        pw_printf(ctx, "/C1[%f] ", c[0]);
        return true;
    case PC_COLOR_RGB:
        pw_write_string(ctx, "/DeviceRGB<< /Range[0 1 0 1 0 1] /C0[1 1 1] ");
        pw_printf(ctx, "/C1[%f %f %f] ", c[0], c[1], c[2]);
        return true;
    case PC_COLOR_CMYK:
        pw_write_string(ctx, "/DeviceCMYK<< /Range[0 1 0 1 0 1 0 1] /C0[0 0 0 0] ");
        pw_printf(ctx, "/C1[%f %f %f %f] ", c[0], c[1], c[2], c[3]);
        return true;
    // A captured spot colour has no components of its own, so the walk follows its index to that
    // separation's captured colour. `hops` rises by one per step and stops at the table size, so a
    // cycle such as entry 0 capturing 1 and 1 capturing 0 ends in the report below.
    case PC_COLOR_SEPARATION: {
        const ColorSpaceEntry* target = entry_at(ctx, pc_color_index(captured));
        // `hops` bounds a chain of separations that capture each other.
        if (target && target->kind == PC_COLOR_SEPARATION && hops < ctx->color_space_count)
            return write_alternate(ctx, target->captured, hops + 1);
        break;
    }
    default:
        break;
    }
    // Reached for any other captured kind, or for a chain that does not end in a device colour;
    // the caller goes on and closes the array.
    pw_report(ctx, PW_ERR_COLOR_SPACE_KIND, "pc_write_color_spaces");
    return false;
}

// "[/Separation/name alternate /FunctionType 2 /Domain[0 1] /N 1 >> ] "
void write_separation(WriterContext* ctx, const ColorSpaceEntry& e)
{
    // The colorant name goes through pw_write_name; separation entries always have one, because
    // pc_add_color_space refuses a null name.
    pw_write_string(ctx, "[/Separation/");
    if (e.name)
        pw_write_name(ctx, e.name, std::strlen(e.name));
    pw_write_string(ctx, " ");
    write_alternate(ctx, e.captured, 0);
    pw_write_string(ctx, "/FunctionType 2 /Domain[0 1] /N 1 >> ] ");
}

// A pattern entry whose captured fill was a spot colour gets its base separation written inline,
// e.g. "[/Pattern[/Separation/...] ] ". Any other valid captured kind is written by name, so RGB
// gives "[/Pattern/DeviceRGB] ".
void write_color_space_body(WriterContext* ctx, const ColorSpaceEntry& e)
{
    if (e.kind == PC_COLOR_SEPARATION) {
        write_separation(ctx, e);
    } else if (e.kind == PC_COLOR_PATTERN && e.captured.kind == PC_COLOR_SEPARATION) {
        pw_write_string(ctx, "[/Pattern");
        const ColorSpaceEntry* base = entry_at(ctx, pc_color_index(e.captured));
        if (base && base->kind == PC_COLOR_SEPARATION)
            write_separation(ctx, *base);
        else
            pw_report(ctx, PW_ERR_COLOR_SPACE_KIND, "pc_write_color_spaces");
        pw_write_string(ctx, "] ");
    } else if (e.kind == PC_COLOR_PATTERN && e.captured.kind >= 0 &&
               e.captured.kind < PC_COLOR_KINDS) {
        pw_printf(ctx, "[/Pattern/%s] ", pc_color_space_names[e.captured.kind]);
    } else {
        pw_report(ctx, PW_ERR_COLOR_SPACE_KIND, "pc_write_color_spaces");
    }
}

bool any_used(const WriterContext* ctx)
{
    for (int i = 0; i < ctx->color_space_count; ++i)
        if (ctx->color_spaces[i].used_on_page)
            return true;
    return false;
}

// "/CS<tag><index>" of entry `index`.
void resource_name(WriterContext* ctx, int index, char* out, std::size_t size)
{
    // With tag "T" and index 2 this gives "/CST2", the same name pc_set_spot writes before "cs" or
    // "CS".
    pw_format(ctx, out, size, "/CS%s%d", ctx->resource_name_tag, index);
}

// The page resource entries of every used colour space, in index order.
std::vector<PwResourceEntry> used_entries(WriterContext* ctx)
{
    // Reference numbers add base_object_count to the local number, so local 7 over a base of 100
    // becomes "107 0 R". Entries keep index order.
    std::vector<PwResourceEntry> entries;
    for (int i = 0; i < ctx->color_space_count; ++i) {
        const ColorSpaceEntry& e = ctx->color_spaces[i];
        if (!e.used_on_page)
            continue;
        char name[64];
        char value[32];
        resource_name(ctx, i, name, sizeof name);
        pw_format(ctx, value, sizeof value, "%ld 0 R",
                  static_cast<long>(e.object_number) + ctx->base_object_count);
        entries.push_back({name, value});
    }
    return entries;
}

// Clearing the marks after a successful merge makes the next page list only the spaces it uses
// itself.
void clear_marks(WriterContext* ctx)
{
    for (int i = 0; i < ctx->color_space_count; ++i)
        ctx->color_spaces[i].used_on_page = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Colours

int pc_color_index(const ColorValue& color)
{
    // The index is kept as the raw bits of c[1], not as a converted number, so every int value
    // comes back exactly; pc_set_color_index stores it the same way.
    return std::bit_cast<std::int32_t>(color.c[1]);
}

void pc_set_color_index(ColorValue& color, int index)
{
    color.c[1] = std::bit_cast<float>(static_cast<std::int32_t>(index));
}

void pc_set_color(WriterContext* ctx, const char* which, const char* space, float c1, float c2,
                  float c3, float c4)
{
    if (!pw_enter(ctx, kColorScopes, "pc_set_color"))
        return;
    if (!which || !space) {
        pw_report(ctx, PW_ERR_COLOR_WHICH, "pc_set_color");
        return;
    }
    // Reported, but execution goes on. Each setter still checks its values and index, and then
    // sets nothing, because neither wants_fill nor wants_stroke matches.
    if (!wants_fill(which) && !wants_stroke(which))
        pw_report(ctx, PW_ERR_COLOR_WHICH, "pc_set_color");   // goes on and changes nothing
    if (std::strcmp(space, "gray") == 0) {
        pc_set_gray(ctx, which, c1);
    } else if (std::strcmp(space, "rgb") == 0) {
        pc_set_rgb(ctx, which, c1, c2, c3);
    } else if (std::strcmp(space, "cmyk") == 0) {
        pc_set_cmyk(ctx, which, c1, c2, c3, c4);
    } else if (std::strcmp(space, "spot") == 0) {
        // For "spot", c1 becomes the colour-space index through truncate_to_int and c2 is the
        // tint; for "pattern", c1 is the pattern index.
        pc_set_spot(ctx, which, truncate_to_int(c1), c2);
    } else if (std::strcmp(space, "pattern") == 0) {
        pc_set_pattern_color(ctx, which, truncate_to_int(c1));
    } else {
        pw_report(ctx, PW_ERR_COLOR_SPACE, "pc_set_color");   // also an empty space
    }
}

void pc_set_gray(WriterContext* ctx, const char* which, float gray)
{
    if (!pw_valid(ctx))
        return;
    if (!in_range(gray)) {
        pw_report(ctx, PW_ERR_COLOR_VALUE, "pc_set_gray");
        return;
    }
    const float c[1] = {gray};
    set_kind(ctx, which, PC_COLOR_GRAY, c, 1, "%f g ", "%f G ", "pc_set_gray");
}

void pc_set_rgb(WriterContext* ctx, const char* which, float r, float g, float b)
{
    if (!pw_valid(ctx))
        return;
    if (!in_range(r) || !in_range(g) || !in_range(b)) {
        pw_report(ctx, PW_ERR_COLOR_VALUE, "pc_set_rgb");
        return;
    }
    // Three equal components are stored and written as gray: 0.5 0.5 0.5 writes "g" with 0.5, so a
    // later pc_set_gray of 0.5 counts as unchanged.
    if (r == g && g == b) {
        pc_set_gray(ctx, which, r);
        return;
    }
    const float c[3] = {r, g, b};
    set_kind(ctx, which, PC_COLOR_RGB, c, 3, "%f %f %f rg ", "%f %f %f RG ", "pc_set_rgb");
}

void pc_set_cmyk(WriterContext* ctx, const char* which, float c, float m, float y, float k)
{
    if (!pw_valid(ctx))
        return;
    if (!in_range(c) || !in_range(m) || !in_range(y) || !in_range(k))
        return;   // refused without a report
    const float v[4] = {c, m, y, k};
    set_kind(ctx, which, PC_COLOR_CMYK, v, 4, "%f %f %f %f k ", "%f %f %f %f K ", "pc_set_cmyk");
}

void pc_set_spot(WriterContext* ctx, const char* which, int index, float tint)
{
    if (!pw_valid(ctx))
        return;
    // Only separation entries qualify; a pattern entry's index is refused here like an
    // out-of-range one.
    ColorSpaceEntry* entry = entry_at(ctx, index);
    if (!entry || entry->kind != PC_COLOR_SEPARATION) {
        pw_report(ctx, PW_ERR_SPOT_INDEX, "pc_set_spot");
        return;
    }
    if (!in_range(tint))
        pw_report(ctx, PW_ERR_SPOT_TINT, "pc_set_spot");   // written all the same
    Target target = colour_target(ctx, "pc_set_spot");
    if (target == Target::None)
        return;
    ColorStateLevel* level = pc_color_state(ctx);
    // Counts as unchanged only when the kind, the index and the tint all match. The format takes
    // tag, index and tint, so with tag "T" this writes "/CST2 cs" and then the tint with "scn".
    auto set = [&](ColorValue& v, const char* format) {
        if (v.kind == PC_COLOR_SEPARATION && pc_color_index(v) == index && v.c[0] == tint)
            return;
        if (target == Target::StoreAndWrite)
            pw_printf(ctx, format, ctx->resource_name_tag, index, tint);
        v.kind = PC_COLOR_SEPARATION;
        v.c[0] = tint;
        pc_set_color_index(v, index);
    };
    if (wants_fill(which))
        set(level->fill, "/CS%s%d cs %f scn ");
    if (wants_stroke(which))
        set(level->stroke, "/CS%s%d CS %f SCN ");
    // The entry is marked even when the colour was unchanged and nothing was written, because the
    // page content still refers to "/CS<tag><index>". At document scope nothing is marked.
    if (target == Target::StoreAndWrite && (wants_fill(which) || wants_stroke(which)))
        entry->used_on_page = 1;
}

// Only the kind and c[0] are reset; the other slots keep old values, which same_components ignores
// for gray.
void pc_reset_color_state(WriterContext* ctx)
{
    ColorStateLevel* level = pc_color_state(ctx);
    if (!level)
        return;
    level->fill.kind = PC_COLOR_GRAY;
    level->fill.c[0] = 0;
    level->stroke.kind = PC_COLOR_GRAY;
    level->stroke.c[0] = 0;
}

// ---------------------------------------------------------------------------
// Colour-space table

int pc_init_color_spaces(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return -1;
    // Any previous table and its names are released first, so the new table starts with 4 slots
    // and a count of 0.
    pc_free_color_spaces(ctx);
    constexpr int kFirstSlots = 4;
    ctx->color_spaces =
        static_cast<ColorSpaceEntry*>(pw_calloc(ctx, sizeof(ColorSpaceEntry) * kFirstSlots, kCaller));
    if (!ctx->color_spaces) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return -1;
    }
    ctx->color_space_capacity = kFirstSlots;
    return 1;
}

int pc_grow_color_spaces(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return -1;
    if (!ctx->color_spaces)
        return pc_init_color_spaces(ctx);
    auto capacity = static_cast<std::size_t>(ctx->color_space_capacity);
    // Capacity doubles, 4 to 8 to 16, and is recorded only when pw_grow succeeds.
    if (!pw_grow(ctx, reinterpret_cast<void**>(&ctx->color_spaces), sizeof(ColorSpaceEntry),
                 capacity, capacity * 2, 0))
        return -1;
    ctx->color_space_capacity *= 2;
    return 1;
}

void pc_free_color_spaces(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return;
    if (ctx->color_spaces) {
        for (int i = 0; i < ctx->color_space_count; ++i)
            ctx->free_proc(ctx, ctx->color_spaces[i].name);
        ctx->free_proc(ctx, ctx->color_spaces);
    }
    ctx->color_spaces = nullptr;
    ctx->color_space_count = 0;
    ctx->color_space_capacity = 0;
}

int pc_add_color_space(WriterContext* ctx, int kind, const char* name)
{
    // Nothing is added once the context has failed.
    if (!pw_valid(ctx) || ctx->failed)
        return -1;
    if (kind != PC_COLOR_SEPARATION && kind != PC_COLOR_PATTERN) {
        pw_report(ctx, PW_ERR_COLOR_SPACE_KIND, "pc_add_color_space");
        return -1;
    }
    if (kind == PC_COLOR_SEPARATION && !name) {
        pw_report(ctx, PW_ERR_SEPARATION_NAME, "pc_add_color_space");
        return -1;
    }
    // The table grows before the name is copied, so a failed grow leaves nothing allocated.
    if (ctx->color_space_count >= ctx->color_space_capacity && pc_grow_color_spaces(ctx) < 0)
        return -1;
    ColorSpaceEntry entry{};
    if (kind == PC_COLOR_SEPARATION) {
        entry.name = pw_strdup(ctx, name);
        if (!entry.name) {
            pw_fail(ctx, PW_ERR_NO_MEMORY);
            return -1;
        }
    }
    // The number is reserved now, and the object is written later under it by
    // pc_write_color_spaces; if the reservation fails, the copied name is released.
    entry.object_number = pw_new_object_number(ctx);
    if (entry.object_number < 0) {
        ctx->free_proc(ctx, entry.name);
        return -1;
    }
    entry.kind = kind;
    // With no colour level, `captured` stays value-initialised: kind 0 (gray) with zero
    // components. With a fill of RGB 1 0 0, a separation later writes DeviceRGB with C1 1 0 0.
    if (const ColorStateLevel* level = pc_color_state(ctx))
        entry.captured = level->fill;
    // Marked at once, so the page being drawn lists the new space in its resources.
    entry.used_on_page = 1;
    int index = ctx->color_space_count;
    ctx->color_spaces[index] = entry;
    ctx->color_space_count = index + 1;
    return index;
}

// Each listed entry loses its mark as it is written, so the following page starts with none
// marked.
void pc_write_page_color_spaces(WriterContext* ctx)
{
    if (!pw_valid(ctx) || !ctx->color_spaces)
        return;
    bool any = false;
    for (int i = 0; i < ctx->color_space_count; ++i)
        any = any || ctx->color_spaces[i].used_on_page;
    if (!any)
        return;
    pw_write_string(ctx, "/ColorSpace");
    pw_write_string(ctx, " <<");
    for (int i = 0; i < ctx->color_space_count; ++i) {
        ColorSpaceEntry& e = ctx->color_spaces[i];
        if (!e.used_on_page)
            continue;
        pw_printf(ctx, "/CS%s%d %ld 0 R ", ctx->resource_name_tag, i,
                  static_cast<long>(e.object_number) + ctx->base_object_count);
        e.used_on_page = 0;
    }
    pw_write_string(ctx, ">> ");
}

void pc_write_color_spaces(WriterContext* ctx)
{
    if (!pw_valid(ctx) || !ctx->color_spaces)
        return;
    // Every entry is written, used on a page or not; the loop stops at the first object that
    // cannot be begun.
    for (int i = 0; i < ctx->color_space_count; ++i) {
        const ColorSpaceEntry& e = ctx->color_spaces[i];
        if (pw_begin_object(ctx, e.object_number) < 0)
            return;
        write_color_space_body(ctx, e);
        pw_write_string(ctx, "endobj ");
    }
}

// ---------------------------------------------------------------------------
// Merging into the resources of an existing page

int pc_merge_color_space_dict(WriterContext* ctx, char* text, std::size_t capacity)
{
    // Works on a std::string copy and writes back only when the result fits with its NUL. A
    // failure returns before clear_marks, so the caller's text and the marks stay as they were;
    // with nothing to add, the marks are still cleared and 0 is returned.
    if (!pw_valid(ctx) || !text)
        return -1;
    if (!ctx->color_spaces || !any_used(ctx))
        return 0;
    std::string object(text);
    const std::size_t open = pw_pdf_first_dict(object);
    if (open == PW_PDF_NPOS || pw_pdf_dict_close(object, open) == PW_PDF_NPOS) {
        pw_report(ctx, PW_ERR_OBJECT_TEXT, "pc_merge_color_space_dict");
        return -1;
    }
    std::string added;
    int count = 0;
    for (const PwResourceEntry& e : used_entries(ctx)) {
        // A name already in the dictionary is neither added nor counted.
        if (pw_pdf_dict_find(object, open, e.name, nullptr))
            continue;
        added += e.name + " " + e.value + " ";
        ++count;
    }
    if (count > 0) {
        pw_pdf_dict_insert_last(&object, open, added);
        if (object.size() + 1 > capacity) {
            pw_report(ctx, PW_ERR_NO_ROOM, "pc_merge_color_space_dict");
            return -1;
        }
        std::memcpy(text, object.c_str(), object.size() + 1);
    }
    clear_marks(ctx);
    return count;
}

int pc_merge_page_color_spaces(WriterContext* ctx, char* resources, std::size_t capacity)
{
    // A null `resources` returns 0 on a valid context and -1 otherwise.
    if (!pw_valid(ctx) || !resources)
        return pw_valid(ctx) ? 0 : -1;
    if (!ctx->color_spaces || !any_used(ctx))
        return 1;
    // Worked on a copy: a result that does not fit leaves the caller's text
    // and the marks as they were.
    std::string text(resources);
    const int added = pw_merge_resource_entries(ctx, &text, "/ColorSpace", used_entries(ctx));
    // A negative merge result is -1 only when the context has failed; otherwise it is the
    // no-dictionary case, returned as 0.
    if (added < 0)
        return ctx->failed ? -1 : 0;
    if (text.size() + 1 > capacity) {
        pw_report(ctx, PW_ERR_NO_ROOM, "pc_merge_page_color_spaces");
        return 0;
    }
    std::memcpy(resources, text.c_str(), text.size() + 1);
    clear_marks(ctx);
    return 1;
}

namespace {

// Used as the reset hook: the table is rebuilt empty, dropping the previous document's entries.
void reset_color_spaces(WriterContext* ctx)
{
    pc_init_color_spaces(ctx);
}

// The merge edits a buffer with room for every entry: "/CS<tag><i> <n> 0 R "
// fits 48 bytes, the sub-dictionary's frame 64.
int merge_color_spaces(WriterContext* ctx, std::string* resources)
{
    // Three entries give 64 + 144 = 208 spare bytes after the text. The zero fill terminates the
    // copied text, and assign reads up to the first NUL, so a refused merge hands back the
    // unchanged text.
    const std::size_t room = 64 + 48 * static_cast<std::size_t>(ctx->color_space_count);
    std::vector<char> buffer(resources->size() + room + 1, '\0');
    std::memcpy(buffer.data(), resources->data(), resources->size());
    const int result = pc_merge_page_color_spaces(ctx, buffer.data(), buffer.size());
    resources->assign(buffer.data());
    return result;
}

}  // namespace

// Per the header, the same pc_write_color_spaces serves as the writer at the end of a document and
// in the update tail.
const PwModuleHooks pc_color_space_hooks = {
    "colour spaces",
    reset_color_spaces,
    pc_free_color_spaces,
    pc_write_page_color_spaces,
    merge_color_spaces,
    pc_write_color_spaces,
    pc_write_color_spaces,
    nullptr,
    nullptr,
    nullptr,
};

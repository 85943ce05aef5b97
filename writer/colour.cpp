// Fill and stroke colours and the colour-space table (separation and pattern
// colour spaces) with the objects and page resources written for them.
#include "writer/colour.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "writer/detail/writer_imp.h"
#include "writer/scanners.h"
#include "writer/update.h"

using namespace pw_detail;

const char* const pc_color_space_names[PC_COLOR_KINDS] = {
    "DeviceGray", "DeviceRGB", "DeviceCMYK", "CalGray",    "CalRGB",
    "Lab",        "Indexed",   "Pattern",    "Separation", "Invalid_CS",
};

namespace {

constexpr int kColorScopes =
    PW_SCOPE_DOCUMENT | PW_SCOPE_PAGE | PW_SCOPE_PATTERN | PW_SCOPE_TEMPLATE;

// Upper bound of a component, compared in single precision.
constexpr float kComponentMax = 1.000015f;

bool in_range(float v)
{
    return v >= 0.0f && v <= kComponentMax;   // false for NaN
}

// What a colour setter may do now.
enum class Target { None, StoreOnly, StoreAndWrite };

Target colour_target(WriterContext* ctx, const char* caller)
{
    if (!pc_color_state(ctx))
        return Target::None;
    // Between pages the colour is kept for nothing: the next page resets it.
    if (pw_scope(ctx) == PW_SCOPE_DOCUMENT)
        return Target::StoreOnly;
    return pc_content_ready(ctx, caller) ? Target::StoreAndWrite : Target::None;
}

bool wants_fill(const char* which)
{
    return which && (std::strcmp(which, "fill") == 0 || std::strcmp(which, "both") == 0);
}

bool wants_stroke(const char* which)
{
    return which && (std::strcmp(which, "stroke") == 0 || std::strcmp(which, "both") == 0);
}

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
    if (same_components(v, kind, c, n))
        return;
    if (target == Target::StoreAndWrite) {
        switch (n) {
        case 1: pw_printf(ctx, format, c[0]); break;
        case 3: pw_printf(ctx, format, c[0], c[1], c[2]); break;
        default: pw_printf(ctx, format, c[0], c[1], c[2], c[3]); break;
        }
    }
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
    pw_report(ctx, PW_ERR_FORMAT, "pc_write_color_spaces");
    return false;
}

// "[/Separation/name alternate /FunctionType 2 /Domain[0 1] /N 1 >> ] "
void write_separation(WriterContext* ctx, const ColorSpaceEntry& e)
{
    pw_write_string(ctx, "[/Separation/");
    if (e.name)
        pw_write_name(ctx, e.name, std::strlen(e.name));
    pw_write_string(ctx, " ");
    write_alternate(ctx, e.captured, 0);
    pw_write_string(ctx, "/FunctionType 2 /Domain[0 1] /N 1 >> ] ");
}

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
            pw_report(ctx, PW_ERR_FORMAT, "pc_write_color_spaces");
        pw_write_string(ctx, "] ");
    } else if (e.kind == PC_COLOR_PATTERN && e.captured.kind >= 0 &&
               e.captured.kind < PC_COLOR_KINDS) {
        pw_printf(ctx, "[/Pattern/%s] ", pc_color_space_names[e.captured.kind]);
    } else {
        pw_report(ctx, PW_ERR_FORMAT, "pc_write_color_spaces");
    }
}

// ---------------------------------------------------------------------------
// Walking dictionary texts for the merges. Unlike the plain scanners this
// walk knows literal and hex strings and comments, so a ">" or "<<" inside
// them never ends or opens a dictionary, and a key counts only where it stands
// as a key of the dictionary itself, not inside a nested value.

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool is_delimiter(char c)
{
    return c == '\0' || is_space(c) || std::strchr("/[]<>(){}%", c) != nullptr;
}

const char* skip_space_and_comments(const char* p)
{
    for (;;) {
        while (is_space(*p))
            ++p;
        if (*p != '%')
            return p;
        while (*p && *p != '\n' && *p != '\r')
            ++p;
    }
}

// Past one value (dictionary, array, string, name or plain token) starting at
// `p`; null when the text ends inside it. `depth` bounds nesting.
const char* skip_value(const char* p, int depth = 0)
{
    if (depth > 256)
        return nullptr;
    if (p[0] == '<' && p[1] == '<') {
        p += 2;
        for (;;) {
            p = skip_space_and_comments(p);
            if (*p == '\0')
                return nullptr;
            if (p[0] == '>' && p[1] == '>')
                return p + 2;
            p = skip_value(p, depth + 1);
            if (!p)
                return nullptr;
        }
    }
    if (*p == '[') {
        ++p;
        for (;;) {
            p = skip_space_and_comments(p);
            if (*p == '\0')
                return nullptr;
            if (*p == ']')
                return p + 1;
            p = skip_value(p, depth + 1);
            if (!p)
                return nullptr;
        }
    }
    if (*p == '<') {
        const char* close = std::strchr(p, '>');
        return close ? close + 1 : nullptr;
    }
    if (*p == '(') {
        int nesting = 0;
        for (++p; *p; ++p) {
            if (*p == '\\') {
                if (!*++p)
                    return nullptr;
            } else if (*p == '(') {
                ++nesting;
            } else if (*p == ')') {
                if (nesting-- == 0)
                    return p + 1;
            }
        }
        return nullptr;
    }
    if (*p == '/')
        ++p;
    else if (is_delimiter(*p))
        return *p ? p + 1 : nullptr;   // a stray delimiter: step over it
    while (!is_delimiter(*p))
        ++p;
    return p;
}

// The first "<<" of `text` that opens a dictionary (outside strings); null if none.
const char* first_dictionary(const char* text)
{
    const char* p = text;
    for (;;) {
        p = skip_space_and_comments(p);
        if (*p == '\0')
            return nullptr;
        if (p[0] == '<' && p[1] == '<')
            return p;
        p = skip_value(p);
        if (!p)
            return nullptr;
    }
}

// Walks the keys of the dictionary opening at `open`. For each key `visit`
// gets the key's start, its length and the start of its value, and returns
// true to stop. Returns the position of the closing ">>" (null when the text
// ends first); `stopped` is set when `visit` stopped the walk.
template <typename Visit>
const char* walk_keys(const char* open, Visit visit, bool* stopped = nullptr)
{
    const char* p = open + 2;
    for (;;) {
        p = skip_space_and_comments(p);
        if (*p == '\0')
            return nullptr;
        if (p[0] == '>' && p[1] == '>')
            return p;
        if (*p != '/') {   // not a key: step over it and look on
            p = skip_value(p);
            if (!p)
                return nullptr;
            continue;
        }
        const char* key = p;
        p = skip_value(p);
        const char* value = skip_space_and_comments(p);
        if (visit(key, static_cast<std::size_t>(p - key), value)) {
            if (stopped)
                *stopped = true;
            return p;
        }
        if (*value == '\0')
            return nullptr;
        if (value[0] == '>' && value[1] == '>')
            continue;   // a key without a value: the walk meets the close next
        p = skip_value(value);
        if (!p)
            return nullptr;
    }
}

bool same_name_ignoring_case(const char* a, std::size_t n, const char* b)
{
    if (std::strlen(b) != n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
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
    pw_format(ctx, out, size, "/CS%s%d", ctx->resource_name_tag, index);
}

// Appends "/CS<tag><i> <n> 0 R " for every used entry whose name the
// dictionary opening at `open` (null: none) does not hold yet; counts them.
int collect_entries(WriterContext* ctx, const char* open, TextBuilder& out)
{
    int added = 0;
    for (int i = 0; i < ctx->color_space_count; ++i) {
        const ColorSpaceEntry& e = ctx->color_spaces[i];
        if (!e.used_on_page)
            continue;
        char name[64];
        resource_name(ctx, i, name, sizeof name);
        bool present = false;
        if (open) {
            walk_keys(open, [&](const char* key, std::size_t n, const char*) {
                present = n == std::strlen(name) && std::memcmp(key, name, n) == 0;
                return present;
            });
        }
        if (present)
            continue;
        char entry[128];
        pw_format(ctx, entry, sizeof entry, "%s %ld 0 R ", name,
                  static_cast<long>(e.object_number) + ctx->base_object_count);
        out.append(entry);
        ++added;
    }
    return added;
}

void clear_marks(WriterContext* ctx)
{
    for (int i = 0; i < ctx->color_space_count; ++i)
        ctx->color_spaces[i].used_on_page = 0;
}

// Inserts `n` bytes at `at` of the NUL-terminated `text` held in `capacity`
// bytes; false (text unchanged) when they do not fit.
bool insert_text(char* text, std::size_t capacity, std::size_t at, const char* bytes, std::size_t n)
{
    std::size_t length = std::strlen(text);
    if (length + n + 1 > capacity)
        return false;
    std::memmove(text + at + n, text + at, length - at + 1);
    std::memcpy(text + at, bytes, n);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Colours

int pc_color_index(const ColorValue& color)
{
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
        pw_report(ctx, PW_ERR_RANGE, "pc_set_color");
        return;
    }
    if (!wants_fill(which) && !wants_stroke(which))
        pw_report(ctx, PW_ERR_RANGE, "pc_set_color");   // goes on and changes nothing
    if (std::strcmp(space, "gray") == 0) {
        pc_set_gray(ctx, which, c1);
    } else if (std::strcmp(space, "rgb") == 0) {
        pc_set_rgb(ctx, which, c1, c2, c3);
    } else if (std::strcmp(space, "cmyk") == 0) {
        pc_set_cmyk(ctx, which, c1, c2, c3, c4);
    } else if (std::strcmp(space, "spot") == 0) {
        pc_set_spot(ctx, which, truncate_to_int(c1), c2);
    } else if (std::strcmp(space, "pattern") == 0) {
        // No operation of the library defines a pattern: the pattern table is
        // empty and every pattern index lies outside it.
        int index = truncate_to_int(c1);
        if (index < 0 || index >= ctx->pattern_count || !ctx->patterns)
            pw_report(ctx, PW_ERR_RANGE, "pc_set_color");
    } else {
        pw_report(ctx, PW_ERR_RANGE, "pc_set_color");   // also an empty space
    }
}

void pc_set_gray(WriterContext* ctx, const char* which, float gray)
{
    if (!pw_valid(ctx))
        return;
    if (!in_range(gray)) {
        pw_report(ctx, PW_ERR_SIZE, "pc_set_gray");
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
        pw_report(ctx, PW_ERR_SIZE, "pc_set_rgb");
        return;
    }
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
    ColorSpaceEntry* entry = entry_at(ctx, index);
    if (!entry || entry->kind != PC_COLOR_SEPARATION) {
        pw_report(ctx, PW_ERR_RANGE, "pc_set_spot");
        return;
    }
    if (!in_range(tint))
        pw_report(ctx, PW_ERR_RANGE, "pc_set_spot");   // written all the same
    Target target = colour_target(ctx, "pc_set_spot");
    if (target == Target::None)
        return;
    ColorStateLevel* level = pc_color_state(ctx);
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
    if (target == Target::StoreAndWrite && (wants_fill(which) || wants_stroke(which)))
        entry->used_on_page = 1;
}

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
    if (!pw_valid(ctx) || ctx->failed)
        return -1;
    if (kind != PC_COLOR_SEPARATION && kind != PC_COLOR_PATTERN) {
        pw_report(ctx, PW_ERR_FORMAT, "pc_add_color_space");
        return -1;
    }
    if (kind == PC_COLOR_SEPARATION && !name) {
        pw_report(ctx, PW_ERR_RANGE, "pc_add_color_space");
        return -1;
    }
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
    entry.object_number = pw_new_object_number(ctx);
    if (entry.object_number < 0) {
        ctx->free_proc(ctx, entry.name);
        return -1;
    }
    entry.kind = kind;
    if (const ColorStateLevel* level = pc_color_state(ctx))
        entry.captured = level->fill;
    entry.used_on_page = 1;
    int index = ctx->color_space_count;
    ctx->color_spaces[index] = entry;
    ctx->color_space_count = index + 1;
    return index;
}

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
    if (!pw_valid(ctx) || !text)
        return -1;
    if (!ctx->color_spaces || !any_used(ctx))
        return 0;
    const char* open = first_dictionary(text);
    const char* close = open ? walk_keys(open, [](const char*, std::size_t, const char*) {
        return false;
    }) : nullptr;
    if (!close) {
        pw_report(ctx, PW_ERR_RANGE, "pc_merge_color_space_dict");
        return -1;
    }
    TextBuilder entries(ctx);
    int added = collect_entries(ctx, open, entries);
    if (!entries.ok())
        return -1;
    if (!insert_text(text, capacity, static_cast<std::size_t>(close - text), entries.data(),
                     entries.size())) {
        pw_report(ctx, PW_ERR_RANGE, "pc_merge_color_space_dict");
        return -1;
    }
    clear_marks(ctx);
    return added;
}

int pc_merge_page_color_spaces(WriterContext* ctx, char* resources, std::size_t capacity)
{
    if (!pw_valid(ctx) || !resources)
        return pw_valid(ctx) ? 0 : -1;
    if (!ctx->color_spaces || !any_used(ctx))
        return 1;
    const char* open = first_dictionary(resources);
    if (!open) {
        pw_report(ctx, PW_ERR_RANGE, "pc_merge_page_color_spaces");
        return 0;
    }
    // Only a key of the resource dictionary itself counts.
    const char* key = nullptr;
    const char* value = nullptr;
    bool found = false;
    const char* close = walk_keys(
        open,
        [&](const char* k, std::size_t n, const char* v) {
            if (!same_name_ignoring_case(k, n, "/ColorSpace"))
                return false;
            key = k;
            value = v;
            return true;
        },
        &found);
    if (!found && !close) {
        pw_report(ctx, PW_ERR_RANGE, "pc_merge_page_color_spaces");
        return 0;
    }

    if (!found) {
        TextBuilder insert(ctx);
        insert.append("/ColorSpace");
        insert.append(" << ");
        collect_entries(ctx, nullptr, insert);
        insert.append(" >> ");
        if (!insert.ok())
            return -1;
        if (!insert_text(resources, capacity, static_cast<std::size_t>(open + 2 - resources),
                         insert.data(), insert.size())) {
            pw_report(ctx, PW_ERR_RANGE, "pc_merge_page_color_spaces");
            return 0;
        }
        clear_marks(ctx);
        return 1;
    }

    if (value[0] == '<' && value[1] == '<') {
        // Entries go at the close of the /ColorSpace dictionary itself.
        const char* inner_close = walk_keys(value, [](const char*, std::size_t, const char*) {
            return false;
        });
        if (!inner_close) {
            pw_report(ctx, PW_ERR_RANGE, "pc_merge_page_color_spaces");
            return 0;
        }
        TextBuilder entries(ctx);
        collect_entries(ctx, value, entries);
        if (!entries.ok())
            return -1;
        if (!insert_text(resources, capacity, static_cast<std::size_t>(inner_close - resources),
                         entries.data(), entries.size())) {
            pw_report(ctx, PW_ERR_RANGE, "pc_merge_page_color_spaces");
            return 0;
        }
        clear_marks(ctx);
        return 1;
    }

    if (*value < '0' || *value > '9') {
        pw_report(ctx, PW_ERR_FORMAT, "pc_merge_page_color_spaces");
        return 0;
    }
    // A /ColorSpace object of its own (often shared by many pages): it is
    // written again with the new entries as part of the update, and the
    // page's reference to it stays as it is.
    ScanWindow window{};
    if (!pw_scan_window_init(&window)) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return -1;
    }
    int result = 1;
    if (pw_text_dict_value(ctx, key, &window, "/ColorSpace") != 1 || window.count <= 0) {
        pw_report(ctx, PW_ERR_FORMAT, "pc_merge_page_color_spaces");
        result = 0;
    } else {
        const char* cursor = window.data;
        int number = pw_scan_number(ctx, nullptr, &cursor);
        TextBuilder probe(ctx);
        collect_entries(ctx, first_dictionary(window.data), probe);
        std::size_t needed = std::strlen(window.data) + probe.size() + 1;
        if (!probe.ok() || !pw_scan_window_reserve(&window, needed)) {
            pw_fail(ctx, PW_ERR_NO_MEMORY);
            result = -1;
        } else {
            int added = pc_merge_color_space_dict(ctx, window.data, window.capacity + 1);
            if (added < 0) {
                result = added;
            } else if (added > 0) {
                if (number > 0)
                    pw_set_xref_entry(ctx, number, pw_output_tell(ctx), 0, PW_XREF_REPLACE);
                pw_write_string(ctx, window.data);
                pw_write_string(ctx, " ");
            }
        }
    }
    pw_scan_window_free(&window);
    return ctx->failed ? -1 : result;
}

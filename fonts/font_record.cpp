// Font records, the context's font list, the lookups that make or reuse a
// record for a font name and an encoding, and the page-level font resources.
#include "fonts/font_record.h"

#include <cstring>
#include <string>
#include <vector>

#include "fonts/detail/fonts_imp.h"
#include "fonts/font_objects.h"
#include "fonts/host_fonts.h"
#include "writer/resource_config.h"
#include "writer/graphics_state.h"
#include "writer/pdf_syntax.h"
#include "writer/scanners.h"
#include "writer/update.h"
#include "writer/writer_context.h"

using pf_detail::copy_text;

namespace {

constexpr const char* kCaller = "fonts";
constexpr int kFirstFontSlots = 16;
constexpr int kGlyphListSlots = 1024;
constexpr std::uint32_t kUsedGlyphBits = 65535;
constexpr int kFindScopes = PW_SCOPE_DOCUMENT | PW_SCOPE_PAGE | PW_SCOPE_PATTERN |
                            PW_SCOPE_TEMPLATE;

void release(WriterContext* ctx, const void* block)
{
    if (block)
        ctx->free_proc(ctx, const_cast<void*>(block));
}

// Releases the AFM character metrics with their names and ligature lists.
void free_char_metrics(WriterContext* ctx, FontRecord* record)
{
    if (record->char_metrics) {
        for (int i = 0; i < record->char_metrics_count; ++i) {
            AfmCharMetric& m = record->char_metrics[i];
            release(ctx, m.glyph_name);
            for (AfmLigature* l = m.ligatures; l;) {
                AfmLigature* next = l->next;
                release(ctx, l->successor);
                release(ctx, l->ligature);
                release(ctx, l);
                l = next;
            }
        }
        release(ctx, record->char_metrics);
    }
    record->char_metrics = nullptr;
    record->char_metrics_count = 0;
}

void report_unresolved(WriterContext* ctx, const char* name)
{
    if (ctx->report_resource_errors)
        pw_error(ctx, PW_ERR_FONT_UNRESOLVED, "%s", name);
}

// Copies a table template's values into `record` (strings copied by the caller).
void copy_template_values(FontRecord* record, const FontTemplate& t)
{
    record->encoding_index = t.encoding_index;
    record->flags = t.flags;
    record->kind = t.kind;
    record->collection_index = t.collection_index;
    record->italic_angle = t.italic_angle;
    record->fixed_pitch = t.fixed_pitch;
    std::memcpy(record->bbox, t.bbox, sizeof record->bbox);
    record->underline_position = t.underline_position;
    record->underline_thickness = t.underline_thickness;
    record->cap_height = t.cap_height;
    record->x_height = t.x_height;
    record->ascent = t.ascent;
    record->descent = t.descent;
    record->stem_v = t.stem_v;
    record->stem_h = t.stem_h;
    std::memcpy(record->widths, t.widths, sizeof record->widths);
}

// Makes the record at index `font_count` (growing the list when full), zeroed
// and with its defaults. It is not counted yet; null when memory ran out.
FontRecord* new_record(WriterContext* ctx)
{
    if (ctx->font_count >= ctx->font_capacity && !pf_grow_font_array(ctx))
        return nullptr;
    auto* record = static_cast<FontRecord*>(pw_calloc(ctx, sizeof(FontRecord), kCaller));
    if (!record) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return nullptr;
    }
    pf_init_font_record(ctx, record);
    ctx->fonts[ctx->font_count] = record;
    return record;
}

// A record that did not become a font leaves nothing behind: its blocks and
// the record itself are released and its slot is empty for the next one.
void drop_record(WriterContext* ctx)
{
    FontRecord*& slot = ctx->fonts[ctx->font_count];
    if (!slot)
        return;
    pf_free_font_record(ctx, slot);
    release(ctx, slot);
    slot = nullptr;
}

// Gives `record` a clean start for the next source: whatever a failed source
// left (names, metrics, font data, glyph sets) is released and zeroed.
void clear_record(WriterContext* ctx, FontRecord* record)
{
    pf_free_font_record(ctx, record);
    std::memset(static_cast<void*>(record), 0, sizeof *record);
    pf_init_font_record(ctx, record);
}

// Counts the record made by new_record: reserves its font dictionary's number.
int count_record(WriterContext* ctx, FontRecord* record, int embed)
{
    const int number = pw_new_object_number(ctx);
    if (number < 0) {
        drop_record(ctx);
        return -1;
    }
    record->object_number = number;
    record->embed = embed;
    return ctx->font_count++;
}

// The working name of a request: the name itself, or a multiple-master
// instance name ("XyzMM_367_400_") cut right after its "MM". False for a name
// that is too long.
bool working_name(const char* name, char (&work)[PF_MAX_FONT_NAME + 1], bool* multiple_master)
{
    const std::size_t n = std::strlen(name);
    if (n > static_cast<std::size_t>(PF_MAX_FONT_NAME))
        return false;
    std::memcpy(work, name, n + 1);
    char* mm = std::strstr(work, "MM_");
    *multiple_master = mm != nullptr;
    if (mm)
        mm[2] = '\0';
    return true;
}

// The page resource entry of font `index`: "/F<tag><index>" and its reference.
PwResourceEntry font_entry(WriterContext* ctx, int index, const FontRecord* record)
{
    char name[32];
    char value[32];
    pw_format(ctx, name, sizeof name, "/F%s%d", ctx->resource_name_tag, index);
    pw_format(ctx, value, sizeof value, "%ld 0 R",
              static_cast<long>(record->object_number) + ctx->base_object_count);
    return {name, value};
}

bool any_used(WriterContext* ctx)
{
    for (int i = 0; i < ctx->font_count; ++i) {
        if (ctx->fonts[i] && ctx->fonts[i]->used_on_page)
            return true;
    }
    return false;
}

// The entries of every used font, in index order; clears every used flag.
std::vector<PwResourceEntry> take_used_entries(WriterContext* ctx)
{
    std::vector<PwResourceEntry> entries;
    for (int i = 0; i < ctx->font_count; ++i) {
        FontRecord* record = ctx->fonts[i];
        if (!record || !record->used_on_page)
            continue;
        record->used_on_page = 0;
        entries.push_back(font_entry(ctx, i, record));
    }
    return entries;
}

// Puts `text` back into the caller's buffer of `room` bytes (NUL included);
// false (buffer unchanged) when it does not fit.
bool store(WriterContext* ctx, char* buffer, std::size_t room, const std::string& text)
{
    if (text.size() + 1 > room) {
        pw_report(ctx, PW_ERR_NO_ROOM, "pf_merge_page_font_resources");
        return false;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

char* pf_detail::copy_text(WriterContext* ctx, const char* text)
{
    if (!text)
        return nullptr;
    const std::size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(ctx->alloc_proc(ctx, n + 1, kCaller));
    if (!copy) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return nullptr;
    }
    std::memcpy(copy, text, n + 1);
    return copy;
}

// ---------------------------------------------------------------------------
// Font list

int pf_init_fonts(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return -1;
    pf_free_fonts(ctx);
    pf_detail::free_loaded_encodings(ctx);
    pf_detail::set_builtin_slots(ctx);
    ctx->fonts = static_cast<FontRecord**>(
        pw_calloc(ctx, kFirstFontSlots * sizeof(FontRecord*), kCaller));
    if (!ctx->fonts) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return -1;
    }
    ctx->font_capacity = kFirstFontSlots;
    ctx->font_count = 0;
    return 1;
}

void pf_free_fonts(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return;
    pf_detail::free_loaded_encodings(ctx);
    if (!ctx->fonts)
        return;
    for (int i = 0; i < ctx->font_capacity; ++i) {
        if (ctx->fonts[i]) {
            pf_free_font_record(ctx, ctx->fonts[i]);
            release(ctx, ctx->fonts[i]);
        }
    }
    release(ctx, ctx->fonts);
    ctx->fonts = nullptr;
    ctx->font_count = 0;
    ctx->font_capacity = 0;
}

void pf_free_font_record(WriterContext* ctx, FontRecord* record)
{
    if (!pw_valid(ctx) || !record)
        return;
    release(ctx, record->name);
    release(ctx, record->postscript_name);
    release(ctx, record->encoding_scheme);
    free_char_metrics(ctx, record);
    release(ctx, record->font_data);
    release(ctx, record->used_glyphs);
    release(ctx, record->glyph_list);
    // Tables of an installed font that was never written (the document
    // ended early, or the lookup gave the record up).
    if (record->host_tables && pf_host_tables_release)
        pf_host_tables_release(ctx, record->host_tables);
    record->host_tables = nullptr;
    record->name = record->postscript_name = record->encoding_scheme = nullptr;
    record->char_metrics = nullptr;
    record->char_metrics_count = 0;
    record->font_data = nullptr;
    record->font_data_length = 0;
    record->used_glyphs = nullptr;
    record->glyph_list = nullptr;
    record->glyph_list_count = 0;
}

void pf_init_font_record(WriterContext* ctx, FontRecord* record)
{
    if (!pw_valid(ctx) || !record)
        return;
    // A loader resets a record it may already have filled: its blocks go first.
    release(ctx, record->name);
    release(ctx, record->postscript_name);
    release(ctx, record->encoding_scheme);
    release(ctx, record->font_data);
    free_char_metrics(ctx, record);
    record->name = nullptr;
    record->encoding_index = PF_ENCODING_BUILTIN;
    record->used_on_page = 0;
    record->embed = 0;
    record->embedding_refused = 0;
    record->font_file_path = nullptr;
    record->object_number = 0;
    record->flags = 0;
    record->kind = PF_KIND_TYPE1;
    record->postscript_name = nullptr;
    record->encoding_scheme = nullptr;
    record->collection_index = pf_collection_none;
    record->italic_angle = 0;
    record->fixed_pitch = 0;
    record->bbox[0] = -50;
    record->bbox[1] = -200;
    record->bbox[2] = 1000;
    record->bbox[3] = 900;
    record->underline_position = -100;
    record->underline_thickness = 50;
    record->cap_height = 700;
    record->x_height = 0;
    record->ascent = 800;
    record->descent = -200;
    record->stem_v = 0;
    record->stem_h = 0;
    record->char_metrics_count = 0;
    record->char_metrics = nullptr;
    record->font_data_length = 0;
    record->font_data = nullptr;
}

int pf_grow_font_array(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return 0;
    const int capacity = ctx->font_capacity > 0 ? ctx->font_capacity * 2 : kFirstFontSlots;
    if (!pw_grow(ctx, reinterpret_cast<void**>(&ctx->fonts), sizeof(FontRecord*),
                 static_cast<std::size_t>(ctx->font_capacity),
                 static_cast<std::size_t>(capacity), 0))
        return 0;
    ctx->font_capacity = capacity;
    return 1;
}

FontRecord* pf_font(WriterContext* ctx, int font)
{
    if (!pw_valid(ctx) || !ctx->fonts || font < 0 || font >= ctx->font_count)
        return nullptr;
    return ctx->fonts[font];
}

// ---------------------------------------------------------------------------
// Lookups

int pf_find_core_font(WriterContext* ctx, FontRecord* record, const char* name,
                      int encoding_index)
{
    if (!pw_valid(ctx) || !record)
        return 0;
    const FontTemplate* t = pf_core_font_template(name, encoding_index);
    if (!t)
        return 0;
    pf_init_font_record(ctx, record);
    copy_template_values(record, *t);
    record->name = copy_text(ctx, t->name);
    record->encoding_scheme = copy_text(ctx, t->encoding_scheme);
    record->postscript_name = nullptr;   // the templates carry none
    return record->name && record->encoding_scheme ? 1 : 0;
}

int pf_load_cjk_font(WriterContext* ctx, FontRecord* record, const char* name, const char* cmap)
{
    if (!pw_valid(ctx) || !record || !name)
        return 0;
    const CMapEntry* entry = pf_cmap_entry(cmap);
    if (!entry || entry->min_version > ctx->pdf_version)
        return 0;
    const FontTemplate* t = pf_cjk_font_template(name);
    if (t && entry->collection_index != pf_collection_identity &&
        entry->collection_index != t->collection_index)
        pw_error(ctx, PW_ERR_CJK_COLLECTION, "%s %s", name, cmap);   // accepted all the same
    pf_init_font_record(ctx, record);
    // Without a template the font takes the metrics of "STSong-Light" (GB1).
    copy_template_values(record, t ? *t : *pf_cjk_default_template());
    if (t) {
        record->name = copy_text(ctx, t->name);
        if (!record->name)
            return 0;
    }
    return 1;
}

int pf_find_cjk_font(WriterContext* ctx, const char* name, const char* cmap)
{
    if (!pw_valid(ctx) || !ctx->fonts || !name || !cmap)
        return -1;
    for (int i = 0; i < ctx->font_count; ++i) {
        const FontRecord* r = ctx->fonts[i];
        if (r->encoding_index == PF_ENCODING_CMAP && r->name && r->encoding_scheme &&
            std::strcmp(r->name, name) == 0 && std::strcmp(r->encoding_scheme, cmap) == 0)
            return i;
    }
    FontRecord* record = new_record(ctx);
    if (!record)
        return -1;
    if (!pf_load_cjk_font(ctx, record, name, cmap)) {
        drop_record(ctx);
        return -1;
    }
    // The caller's spelling is kept even when the template matched in another case.
    release(ctx, record->name);
    record->name = copy_text(ctx, name);
    record->encoding_scheme = copy_text(ctx, cmap);
    if (!record->name || !record->encoding_scheme) {
        drop_record(ctx);
        return -1;
    }
    record->encoding_index = PF_ENCODING_CMAP;
    return count_record(ctx, record, 0);
}

int pf_find_font(WriterContext* ctx, const char* name, const char* encoding, int embed)
{
    if (!pw_enter(ctx, kFindScopes, "pf_find_font"))
        return -1;
    if (!ctx->fonts)
        return -1;   // no document: there is no font list to look in
    if (!name || !*name || !encoding || !*encoding || (embed != 0 && embed != 1))
        return -1;

    // The encoding name becomes an encoding index.
    int index = PF_ENCODING_BUILTIN;
    if (std::strcmp(encoding, "builtin") != 0) {
        const char* slot_name = std::strcmp(encoding, "host") == 0 ? "winansi" : encoding;
        index = pf_encoding_slot(ctx, slot_name);
        if (index < 0) {
            const int cjk = pf_find_cjk_font(ctx, name, encoding);
            if (cjk >= 0)
                return ctx->pdf_version == 12 ? -1 : cjk;
            const char* path = pw_resource_lookup(ctx, "Encoding", encoding, 1);
            if (!path) {
                report_unresolved(ctx, encoding);
                return -1;
            }
            index = pf_load_user_encoding(ctx, path, encoding);
            if (index < 0)
                return -1;
        }
    }

    for (int i = 0; i < ctx->font_count; ++i) {
        const FontRecord* r = ctx->fonts[i];
        if (r->name && std::strcmp(r->name, name) == 0 && r->encoding_index == index)
            return i;
    }

    char work[PF_MAX_FONT_NAME + 1];
    bool multiple_master = false;
    if (!working_name(name, work, &multiple_master) || (multiple_master && embed == 1))
        return -1;
    FontRecord* record = new_record(ctx);
    if (!record)
        return -1;

    // The sources in their order; the first that fills the record wins.
    // What a loader reports when it refuses a file (what is wrong with it)
    // is what the caller needs to hear when no source gives the font: it is
    // kept aside, since later steps may report on top of it (a category the
    // configuration lacks), and made the latest report again at the end.
    // Each step's reports are noted and cleared to tell whose they are.
    const PfFontSources& src = pf_font_sources;
    const char* path = nullptr;   // the latest configuration answer
    int latest = ctx->last_error;   // the context's latest report, whoever made it
    int refusal = PW_ERR_NONE;
    char refusal_message[PW_MESSAGE_SIZE] = "";
    auto take_reports = [&]() {
        const int number = ctx->last_error;
        if (number != PW_ERR_NONE) {
            latest = number;
            ctx->last_error = PW_ERR_NONE;
        }
        return number;
    };
    auto loaded = [&](int result) {
        const int number = take_reports();
        if (result == 1)
            return true;
        if (number != PW_ERR_NONE) {
            refusal = number;
            std::memcpy(refusal_message, ctx->last_message, sizeof refusal_message);
        }
        return false;
    };
    auto try_file = [&](int (*load)(WriterContext*, FontRecord*, const char*, int, const char*),
                        const char* category, int load_config) {
        if (!load)
            return false;
        path = pw_resource_lookup(ctx, category, work, load_config);
        take_reports();
        if (!path)
            return false;
        clear_record(ctx, record);
        return loaded(load(ctx, record, work, index, path));
    };
    auto try_outline = [&](int load_config) {
        if (!src.load_truetype)
            return false;
        path = pw_resource_lookup(ctx, "FontOutline", work, load_config);
        take_reports();
        if (!path)
            return false;
        clear_record(ctx, record);
        return loaded(src.load_truetype(ctx, record, work, index, path, embed));
    };
    auto try_installed = [&]() {
        if (!src.load_truetype)
            return false;
        path = nullptr;
        clear_record(ctx, record);
        return loaded(src.load_truetype(ctx, record, work, index, nullptr, embed));
    };
    ctx->last_error = PW_ERR_NONE;
    const bool found = pf_find_core_font(ctx, record, work, index) == 1 ||
                       try_file(src.load_afm, "FontAFM", 0) ||
                       try_file(src.load_pfm, "FontPFM", 0) ||
                       try_installed() ||
                       try_outline(0) ||
                       try_file(src.load_afm, "FontAFM", 1) ||
                       try_file(src.load_pfm, "FontPFM", 1) ||
                       try_outline(1);
    take_reports();
    ctx->last_error = latest;
    if (!found) {
        drop_record(ctx);
        if (refusal != PW_ERR_NONE) {
            ctx->last_error = refusal;
            std::memcpy(ctx->last_message, refusal_message, sizeof refusal_message);
        } else {
            report_unresolved(ctx, name);
        }
        return -1;
    }
    if (multiple_master) {
        release(ctx, record->name);
        record->name = copy_text(ctx, name);
        if (!record->name) {
            drop_record(ctx);
            return -1;
        }
    }

    record->font_file_path = nullptr;
    if (record->embedding_refused)
        embed = 0;   // reported by the loader; the font is used all the same
    if (embed == 1) {
        if (record->kind < PF_KIND_TYPE1 || record->kind > PF_KIND_MULTIPLE_MASTER) {
            drop_record(ctx);
            return -1;
        }
        if (!record->font_data)
            path = pw_resource_lookup(ctx, "FontOutline", work, 1);
        if (!path && !record->font_data) {
            drop_record(ctx);
            return -1;
        }
        record->font_file_path = path;
    }
    return count_record(ctx, record, embed);
}

int pf_find_host_font(WriterContext* ctx, const char* name, int embed)
{
    if (!pw_enter(ctx, kFindScopes, "pf_find_host_font"))
        return -1;
    if (!ctx->fonts || !name || !*name)
        return -1;
    for (int i = 0; i < ctx->font_count; ++i) {
        if (ctx->fonts[i]->name && std::strcmp(ctx->fonts[i]->name, name) == 0)
            return i;
    }
    char work[PF_MAX_FONT_NAME + 1];
    bool multiple_master = false;
    if (!working_name(name, work, &multiple_master) || (multiple_master && embed == 1))
        return -1;
    if (!pf_font_sources.load_host)
        return -1;   // installed fonts cannot be read in this build
    FontRecord* record = new_record(ctx);
    if (!record)
        return -1;
    if (pf_font_sources.load_host(ctx, record, work, embed) != 1) {
        drop_record(ctx);
        return -1;
    }
    if (multiple_master) {
        release(ctx, record->name);
        record->name = copy_text(ctx, name);
    }
    record->font_file_path = nullptr;
    if (record->embedding_refused)
        embed = 0;   // a font that cannot be embedded as it would have to be is used as it is
    if (embed == 1) {
        if (record->kind < PF_KIND_TYPE1 || record->kind > PF_KIND_MULTIPLE_MASTER) {
            drop_record(ctx);
            return -1;
        }
        release(ctx, record->used_glyphs);
        record->used_glyphs = pf_new_bitset(ctx, kUsedGlyphBits);
    }
    release(ctx, record->glyph_list);
    record->glyph_list = static_cast<FontGlyphEntry*>(
        pw_calloc(ctx, kGlyphListSlots * sizeof(FontGlyphEntry), kCaller));
    record->glyph_list_count = 0;
    record->glyph_list_capacity = kGlyphListSlots;
    if (!record->name || !record->glyph_list || (embed == 1 && !record->used_glyphs)) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        drop_record(ctx);
        return -1;
    }
    return count_record(ctx, record, embed);
}

int pf_get_current_font(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return -1;
    const TextStateLevel* text = pc_text_state(ctx);
    const int font = text ? text->font_index : -1;
    if (ctx->font_count == 0 || font < 0)
        pw_report(ctx, PW_ERR_NO_FONT, "pf_get_current_font");
    return font;
}

float pf_get_current_font_size(WriterContext* ctx)
{
    const TextStateLevel* text = pc_text_state(ctx);
    if (!text)
        return 0;
    if (ctx->font_count == 0 || text->font_index < 0)
        pw_report(ctx, PW_ERR_NO_FONT, "pf_get_current_font_size");
    return text->font_size;
}

// ---------------------------------------------------------------------------
// Page font resources

void pf_write_page_font_resources(WriterContext* ctx)
{
    if (!pw_valid(ctx) || !ctx->fonts || !any_used(ctx))
        return;
    pw_write_string(ctx, "/Font");
    pw_write_string(ctx, " <<");
    for (int i = 0; i < ctx->font_count; ++i) {
        FontRecord* record = ctx->fonts[i];
        if (!record->used_on_page)
            continue;
        record->used_on_page = 0;
        pw_printf(ctx, "/F%s%d %ld 0 R ", ctx->resource_name_tag, i,
                  static_cast<long>(record->object_number) + ctx->base_object_count);
    }
    pw_write_string(ctx, ">> ");
}

int pf_font_entries_room(WriterContext* ctx)
{
    if (!pw_valid(ctx) || !ctx->fonts)
        return 0;
    int room = 16;   // "/Font << " and " >> "
    for (int i = 0; i < ctx->font_count; ++i) {
        if (ctx->fonts[i]->used_on_page)
            room += 48;   // "/F" tag, index, number, " 0 R " with the widest numbers
    }
    return room;
}

int pf_merge_page_font_resources(WriterContext* ctx, char* resources)
{
    if (!pw_valid(ctx) || !ctx->fonts || !resources)
        return 0;
    if (!any_used(ctx))
        return 1;
    const std::size_t room =
        std::strlen(resources) + static_cast<std::size_t>(pf_font_entries_room(ctx)) + 1;
    std::string text(resources);
    const int added = pw_merge_resource_entries(ctx, &text, "/Font", take_used_entries(ctx));
    if (ctx->failed)
        return 0;
    if (added > 0 || text != resources)
        store(ctx, resources, room, text);
    return 1;
}

// Page overlay: the streams framed around a stamped page and the page object
// written again as an edited copy of its serialised text.
#include "writer/overlay.h"

#include <cstdlib>
#include <cstring>
#include <vector>

// The reader's headers first: Array.h and Dict.h need Object.h before them.
#include "writer/detail/reader_imp.h"

#include <Object.h>
#include <Array.h>
#include <Dict.h>
#include <Page.h>

#include "fonts/font_record.h"
#include "writer/annotations.h"
#include "writer/colour.h"
#include "writer/detail/writer_imp.h"
#include "writer/graphics_state.h"
#include "writer/scanners.h"
#include "writer/text.h"
#include "writer/update.h"

namespace {

constexpr std::size_t npos = std::string::npos;
// Serialiser work buffer: first capacity, with the same again as spare room.
constexpr std::size_t kSerializeCapacity = 0x8000;
// /Parent links followed when looking for an inherited attribute (a cycle
// in a damaged tree ends here).
constexpr int kMaxTreeDepth = 64;

int lower(int c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '\0';
}

bool is_delimiter(char c)
{
    return is_space(c) || std::strchr("/[]<>(){}%", c) != nullptr;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

std::size_t skip_space(const std::string& t, std::size_t i)
{
    while (i < t.size() && is_space(t[i]))
        ++i;
    return i;
}

// End of the regular token (name, number, keyword) at `i`; a name's own slash
// is part of it.
std::size_t token_end(const std::string& t, std::size_t i)
{
    if (i < t.size() && t[i] == '/')
        ++i;
    while (i < t.size() && !is_delimiter(t[i]))
        ++i;
    return i;
}

// Past the literal string at `i` (on its "("), escapes and nesting honoured.
std::size_t skip_literal(const std::string& t, std::size_t i)
{
    int depth = 0;
    for (; i < t.size(); ++i) {
        if (t[i] == '\\') {
            ++i;
        } else if (t[i] == '(') {
            ++depth;
        } else if (t[i] == ')' && --depth == 0) {
            return i + 1;
        }
    }
    return t.size();
}

std::size_t skip_value(const std::string& t, std::size_t i);

// Past the dictionary or array at `i` (on its "<<" or "[").
std::size_t skip_composite(const std::string& t, std::size_t i)
{
    const bool dict = t[i] == '<';
    i = skip_space(t, i + (dict ? 2 : 1));
    while (i < t.size()) {
        if (dict && t.compare(i, 2, ">>") == 0)
            return i + 2;
        if (!dict && t[i] == ']')
            return i + 1;
        const std::size_t next = skip_value(t, i);
        i = skip_space(t, next > i ? next : i + 1);
    }
    return t.size();
}

// Past one value at `i`: a composite, a string, a name, or a number with the
// "G R" of a reference after it.
std::size_t skip_value(const std::string& t, std::size_t i)
{
    i = skip_space(t, i);
    if (i >= t.size())
        return i;
    if (t.compare(i, 2, "<<") == 0 || t[i] == '[')
        return skip_composite(t, i);
    if (t[i] == '(')
        return skip_literal(t, i);
    if (t[i] == '<') {
        const std::size_t close = t.find('>', i);
        return close == npos ? t.size() : close + 1;
    }
    if (t[i] == ']' || t[i] == '>' || t[i] == ')')
        return i + 1;   // stray closer: step over it
    const std::size_t end = token_end(t, i);
    if (!is_digit(t[i]))
        return end;
    // "N G R": two integers and the keyword make one value.
    std::size_t g = skip_space(t, end);
    const std::size_t g_end = token_end(t, g);
    if (g_end == g || !is_digit(t[g]))
        return end;
    for (std::size_t k = g; k < g_end; ++k) {
        if (!is_digit(t[k]))
            return end;
    }
    const std::size_t r = skip_space(t, g_end);
    if (r < t.size() && t[r] == 'R' && token_end(t, r) == r + 1)
        return r + 1;
    return end;
}

bool same_name(const std::string& t, std::size_t at, std::size_t end, const char* key)
{
    const std::size_t n = std::strlen(key);
    if (end - at != n)
        return false;
    for (std::size_t k = 0; k < n; ++k) {
        if (lower(static_cast<unsigned char>(t[at + k])) != lower(static_cast<unsigned char>(key[k])))
            return false;
    }
    return true;
}

// Position of the ">>" that closes the outermost dictionary, or npos.
std::size_t outer_close(const std::string& t)
{
    const std::size_t open = t.find("<<");
    if (open == npos)
        return npos;
    const std::size_t end = skip_composite(t, open);
    return end >= 2 && end <= t.size() && t.compare(end - 2, 2, ">>") == 0 ? end - 2 : npos;
}

// True when `name` stands as a whole name token in t[from, to).
bool holds_name(const std::string& t, std::size_t from, std::size_t to, const char* name)
{
    const std::size_t n = std::strlen(name);
    for (std::size_t at = t.find(name, from); at != npos && at + n <= to; at = t.find(name, at + 1)) {
        if (at + n == t.size() || is_delimiter(t[at + n]))
            return true;
    }
    return false;
}

// The names of the set procedure-set bits missing from t[from, to).
std::string missing_procsets(WriterContext* ctx, const std::string& t, std::size_t from,
                             std::size_t to)
{
    std::string names;
    for (int bit = 0; bit < 4; ++bit) {
        if ((ctx->procset_bits & (1 << bit)) && !holds_name(t, from, to, PW_PROCSET_NAMES[bit]))
            names += PW_PROCSET_NAMES[bit];
    }
    return names;
}

template <typename... Args>
std::string format(WriterContext* ctx, const char* fmt, const Args&... args)
{
    char buffer[96];
    const std::size_t n = pw_format(ctx, buffer, sizeof buffer, fmt, args...);
    return std::string(buffer, n < sizeof buffer ? n : sizeof buffer - 1);
}

// Appends the serialiser's text of `object` to `out`; false when memory ran out.
bool serialise(WriterContext* ctx, ReaderDocument* reader, const Object& object, int mode,
               std::string* out)
{
    std::size_t capacity = kSerializeCapacity;
    std::size_t position = 0;
    auto* buffer = static_cast<char*>(std::calloc(capacity + kSerializeCapacity, 1));
    if (!buffer) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return false;
    }
    const int ok = pw_serialize_object(reader, ctx, object, &buffer, &capacity, &position, mode, 0);
    if (ok == 1)
        out->append(buffer, position);
    std::free(buffer);
    return ok == 1;
}

// Appends "/<key> " and the first array value of `key` on `node` or up its
// /Parent chain; false when there is none.
bool append_inherited_box(WriterContext* ctx, ReaderDocument* reader, const Object& page,
                          const char* key, std::string* text)
{
    Object node = page.copy();
    for (int depth = 0; depth < kMaxTreeDepth && node.isDict(); ++depth) {
        Object box = node.dictLookup(key);
        if (box.isArray()) {
            std::string value;
            if (!serialise(ctx, reader, box, PW_SERIALIZE_PLAIN, &value))
                return false;
            *text += "/";
            *text += key;
            *text += " ";
            *text += value;
            return true;
        }
        node = node.dictLookup("Parent");
    }
    return false;
}

// Runs `merge` on a copy of `text` in a buffer with `room` spare bytes.
template <typename Merge>
int merge_in_buffer(std::string* text, std::size_t room, Merge merge)
{
    std::vector<char> buffer(text->size() + room + 1, '\0');
    std::memcpy(buffer.data(), text->data(), text->size());
    const int result = merge(buffer.data(), buffer.size());
    text->assign(buffer.data());
    return result;
}

}  // namespace

// Patterns and XObjects join the merges with their tables.
int pw_merge_page_resources(WriterContext* ctx, std::string* resources)
{
    if (!pw_valid(ctx) || !resources)
        return 0;
    pw_merge_procset(ctx, resources);
    merge_in_buffer(resources, static_cast<std::size_t>(pf_font_entries_room(ctx)),
                    [ctx](char* text, std::size_t) { return pf_merge_page_font_resources(ctx, text); });
    // Each colour-space entry "/CS<tag><i> <n> 0 R " fits 48 bytes.
    const std::size_t colour_room = 64 + 48 * static_cast<std::size_t>(ctx->color_space_count);
    merge_in_buffer(resources, colour_room, [ctx](char* text, std::size_t capacity) {
        return pc_merge_page_color_spaces(ctx, text, capacity);
    });
    return ctx->failed ? -1 : 1;
}

namespace {

// The object of page `page_number`, resolved; null on a bad number.
Page* reader_page(ReaderDocument* reader, std::int32_t page_number)
{
    Catalog* catalog = reader ? reader->getCatalog() : nullptr;
    if (!catalog || page_number < 1 || page_number > catalog->getNumPages())
        return nullptr;
    return catalog->getPage(page_number);
}

// Rebuilds /Contents: under-streams, the page's own content, over-streams.
std::string rebuild_contents(WriterContext* ctx, const std::string& page)
{
    std::string head;
    std::string middle;
    std::string tail;
    pw_split_page_contents(page, &head, &middle, &tail);
    std::string under;
    std::string over;
    for (int i = 0; i < ctx->content_count; ++i) {
        const std::string ref =
            format(ctx, "%ld 0 R ", static_cast<std::int64_t>(ctx->content_streams[i]) + ctx->base_object_count);
        (ctx->content_under[i] ? under : over) += ref;
    }
    return head + under + middle + over + tail;
}

// Makes the page's resources a direct dictionary of the page, merged.
bool rebuild_resources(WriterContext* ctx, ReaderDocument* reader, Page* page,
                       const Object& page_object, std::string* text)
{
    const std::size_t at = pw_text_top_level_key(*text, "/Resources");
    const Object entry = page_object.dictLookupNF("Resources").copy();
    if (entry.isDict() && at != npos) {
        // Direct: merged in place, from the key on.
        std::string rest = text->substr(at);
        if (pw_merge_page_resources(ctx, &rest) != 1)
            return false;
        text->replace(at, npos, rest);
        return true;
    }

    // A shared object or an inherited dictionary: the page gets its own copy.
    std::string resources = "/Resources ";
    Object resolved;
    if (entry.isRef())
        resolved = entry.fetch(reader->getXRef());
    else if (page->getResourceDictObject())
        resolved = page->getResourceDictObject()->copy();
    if (resolved.isDict()) {
        if (!serialise(ctx, reader, resolved, PW_SERIALIZE_PLAIN, &resources))
            return false;
    } else {
        resources += "<< >> ";
    }
    if (pw_merge_page_resources(ctx, &resources) != 1)
        return false;

    if (at != npos) {
        bool removed = false;
        if (entry.isRef()) {
            const std::string fragment = format(ctx, "/Resources %ld %ld R", entry.getRefNum(),
                                                entry.getRefGen());
            removed = pw_text_remove(ctx, text, fragment.c_str()) == 1;
        }
        if (!removed) {
            const std::size_t end = skip_value(*text, at + std::strlen("/Resources"));
            text->erase(at, end - at);
        }
    }
    resources.pop_back();   // the insertion adds its own blank
    pw_text_insert_after(ctx, text, "<<", resources.c_str());
    return true;
}

// Points /Parent at `parent` (absolute), replacing the whole old reference.
void set_parent(WriterContext* ctx, std::string* text, int parent)
{
    const std::string ref = format(ctx, "%ld 0 R", parent);
    const std::size_t at = pw_text_top_level_key(*text, "/Parent");
    if (at != npos) {
        const std::size_t value = skip_space(*text, at + std::strlen("/Parent"));
        const std::size_t end = skip_value(*text, value);
        text->replace(value, end - value, ref);
        return;
    }
    const std::size_t close = outer_close(*text);
    if (close != npos)
        text->insert(close, "/Parent " + ref + " ");
}

}  // namespace

// ---------------------------------------------------------------------------
// Text edits

std::size_t pw_text_top_level_key(const std::string& text, const char* key)
{
    if (!key)
        return npos;
    const std::size_t open = text.find("<<");
    if (open == npos)
        return npos;
    std::size_t i = skip_space(text, open + 2);
    while (i < text.size() && text.compare(i, 2, ">>") != 0) {
        if (text[i] != '/') {
            const std::size_t next = skip_value(text, i);   // a stray value: step over it
            i = skip_space(text, next > i ? next : i + 1);
            continue;
        }
        const std::size_t end = token_end(text, i);
        if (same_name(text, i, end, key))
            return i;
        i = skip_space(text, skip_value(text, end));
    }
    return npos;
}

void pw_split_page_contents(const std::string& page_text, std::string* head, std::string* middle,
                            std::string* tail)
{
    if (!head || !middle || !tail)
        return;
    const std::size_t at = pw_text_top_level_key(page_text, "/Contents");
    if (at == npos) {
        const std::size_t open = page_text.find("<<");
        const std::size_t split = open == npos ? 0 : open + 2;
        *head = page_text.substr(0, split) + " /Contents [ ";
        *middle = " ";
        *tail = " ] " + page_text.substr(split);
        return;
    }
    const std::size_t value = skip_space(page_text, at + std::strlen("/Contents"));
    const std::size_t end = skip_value(page_text, value);
    if (value < page_text.size() && page_text[value] == '[') {
        const std::size_t close = end - 1;   // the array's "]"
        *head = page_text.substr(0, value + 1);
        *middle = " " + page_text.substr(value + 1, close - value - 1) + " ";
        *tail = page_text.substr(close);
    } else if (value < page_text.size() && page_text[value] >= '1' && page_text[value] <= '9') {
        *head = page_text.substr(0, value) + " [ ";
        *middle = " " + page_text.substr(value, end - value) + " ";
        *tail = " ] " + page_text.substr(end);
    } else {
        // null or something unusable: the page's own content is none.
        *head = page_text.substr(0, value) + "[ ";
        *middle = " ";
        *tail = " ] " + page_text.substr(end);
    }
}

int pw_text_remove(WriterContext* ctx, std::string* text, const char* fragment)
{
    if (!pw_valid(ctx) || !text || !fragment || !*fragment)
        return 0;
    const char* cursor = text->c_str();
    if (!pw_scan_find_key(&cursor, fragment))
        return 0;
    text->erase(static_cast<std::size_t>(cursor - text->c_str()), std::strlen(fragment));
    return 1;
}

int pw_text_insert_after(WriterContext* ctx, std::string* text, const char* fragment,
                         const char* insertion)
{
    if (!pw_valid(ctx) || !text || !fragment || !*fragment || !insertion)
        return 0;
    const char* cursor = text->c_str();
    if (!pw_scan_find_key(&cursor, fragment))
        return 0;
    const std::size_t at = static_cast<std::size_t>(cursor - text->c_str()) + std::strlen(fragment);
    text->insert(at, std::string(insertion) + " ");
    return 1;
}

int pw_merge_procset_array(WriterContext* ctx, std::string* array_text)
{
    if (!pw_valid(ctx) || !array_text)
        return 0;
    const std::size_t open = array_text->find('[');
    const std::size_t close = open == npos ? npos : skip_composite(*array_text, open) - 1;
    if (close == npos || close >= array_text->size() || (*array_text)[close] != ']')
        return 0;
    const std::string names = missing_procsets(ctx, *array_text, open, close);
    array_text->insert(close, names);
    int added = 0;
    for (char c : names)
        added += c == '/';
    return added;
}

int pw_merge_procset(WriterContext* ctx, std::string* resources)
{
    if (!pw_valid(ctx) || !resources)
        return 0;
    std::string& t = *resources;
    const std::size_t at = pw_text_top_level_key(t, "/ProcSet");
    if (at == npos) {
        const std::size_t open = t.find("<<");
        if (open == npos)
            return 1;   // not a dictionary: nothing to add to
        t.insert(open + 2, "/ProcSet[/PDF " + missing_procsets(ctx, t, 0, 0) + "] ");
        return 1;
    }
    const std::size_t value = skip_space(t, at + std::strlen("/ProcSet"));
    const std::size_t end = skip_value(t, value);
    if (value >= t.size())
        return 1;
    if (t[value] == '[') {
        std::string array = t.substr(value, end - value);
        pw_merge_procset_array(ctx, &array);
        t.replace(value, end - value, array);
        return 1;
    }
    if (t[value] == '/') {
        const std::string name = t.substr(value, end - value);
        t.replace(value, end - value, "[" + name + missing_procsets(ctx, name, 0, name.size()) + " ]");
        return 1;
    }
    if (!is_digit(t[value]))
        return 1;

    // A shared array object: written again with the names it lacks.
    ScanWindow window{};
    const std::string probe = "/ProcSet " + t.substr(value, end - value);
    int result = 1;
    if (pw_text_dict_value(ctx, probe.c_str(), &window, "/ProcSet") == 1 && window.count > 0 &&
        is_digit(window.data[0])) {
        std::string object(window.data, static_cast<std::size_t>(window.count));
        const char* cursor = object.c_str();
        const int number = pw_scan_number(ctx, nullptr, &cursor);
        const int generation = pw_scan_number(ctx, nullptr, &cursor);
        if (pw_merge_procset_array(ctx, &object) > 0 && number > 0) {
            pw_set_xref_entry(ctx, number, pw_output_tell(ctx), generation, PW_XREF_REPLACE);
            pw_write_bytes(ctx, object.data(), object.size());
            pw_write_char(ctx, ' ');
        }
    }
    pw_scan_window_free(&window);
    if (ctx->failed)
        result = -1;
    return result;
}

int pw_text_has_media_box(const std::string& text)
{
    return pw_text_top_level_key(text, "/MediaBox") != npos ? 1 : 0;
}

int pw_append_inherited_media_box(WriterContext* ctx, ReaderDocument* reader, const Object& page,
                                  std::string* text)
{
    if (!pw_valid(ctx) || !text)
        return 0;
    return append_inherited_box(ctx, reader, page, "MediaBox", text) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Framing

std::int32_t pw_begin_page_overlay(WriterContext* ctx, ReaderDocument* reader,
                                   std::int32_t page_number)
{
    if (!pw_enter(ctx, PW_SCOPE_DOCUMENT, "pw_begin_page_overlay"))
        return 0;
    if (ctx->failed || pw_scope(ctx) != PW_SCOPE_DOCUMENT)
        return -1;
    Page* page = reader_page(reader, page_number);
    if (!page) {
        pw_report(ctx, PW_ERR_RANGE, "pw_begin_page_overlay");
        return -1;
    }

    // The placement functions work on the visible box in its stored orientation.
    const PDFRectangle* box = page->getCropBox();
    ctx->page_box_x = pw_detail::truncate_to_int(box->x1);
    ctx->page_box_y = pw_detail::truncate_to_int(box->y1);
    ctx->page_box_width = pw_detail::truncate_to_int(box->x2 - box->x1);
    ctx->page_box_height = pw_detail::truncate_to_int(box->y2 - box->y1);
    ctx->page_width = static_cast<float>(box->x2 - box->x1);
    ctx->page_height = static_cast<float>(box->y2 - box->y1);
    ctx->page_rotation = page->getRotate();

    ctx->thumb_number = -1;
    ctx->content_count = 0;
    ctx->content_mode = 0;
    ctx->procset_bits = 0;
    std::memset(ctx->crop_box, 0, sizeof ctx->crop_box);
    std::memset(ctx->bleed_box, 0, sizeof ctx->bleed_box);
    std::memset(ctx->trim_box, 0, sizeof ctx->trim_box);
    std::memset(ctx->art_box, 0, sizeof ctx->art_box);
    ctx->save_depth = 0;
    pw_set_scope(ctx, PW_SCOPE_PAGE);
    ctx->current_page = page_number;
    pc_clear_annotations(ctx);
    pc_reset_text_state(ctx);
    pc_reset_graphics_state(ctx);
    pc_reset_color_state(ctx);

    // The page's own content runs between "q" and "Q", so whatever state it
    // leaves set does not reach the streams drawn over it.
    const int save = pw_begin_content_stream(ctx);
    if (save > 0)
        ctx->content_under[save - 1] = 1;
    pc_save(ctx);
    pw_end_content_stream(ctx);
    pw_begin_content_stream(ctx);
    pc_restore(ctx);
    pw_end_content_stream(ctx);
    const int drawing = pw_begin_content_stream(ctx);
    if (ctx->failed || drawing < 0) {
        pw_set_scope(ctx, PW_SCOPE_DOCUMENT);
        return -1;
    }
    return drawing;
}

std::int32_t pw_write_page_overlay(WriterContext* ctx, ReaderDocument* reader,
                                   std::int32_t page_number)
{
    if (!pw_enter(ctx, PW_SCOPE_PAGE, "pw_write_page_overlay"))
        return 0;
    if (pw_scope(ctx) != PW_SCOPE_PAGE)
        return -1;   // no stamped page open: already reported
    pc_reset_text_state(ctx);
    pc_reset_color_state(ctx);
    pw_end_content_stream(ctx);
    pw_set_scope(ctx, PW_SCOPE_DOCUMENT);

    Catalog* catalog = reader ? reader->getCatalog() : nullptr;
    Page* page = reader_page(reader, page_number);
    const Ref* ref = page ? catalog->getPageRef(page_number) : nullptr;
    // The page comes through the reader wherever the source keeps it (also
    // inside an object stream); its strings are encrypted for its own number.
    const Object page_object =
        ref && ref->num >= 1 ? reader->getXRef()->fetch(*ref) : Object(objNull);
    if (!page_object.isDict()) {
        pc_free_annotations(ctx);   // nothing refers to them
        return ctx->failed ? -1 : 0;
    }
    const int number = ref->num;
    const int generation = ref->gen;
    if (ctx->encrypt_mode != 0)
        pw_set_current_object(ctx, number, generation);
    std::string text = format(ctx, "%ld %ld obj ", number, generation);
    if (!serialise(ctx, reader, page_object, PW_SERIALIZE_DIRECT_ARRAYS, &text)) {
        pc_free_annotations(ctx);
        return -1;
    }

    // The page hangs under a new node: what it inherited from its old nodes
    // becomes its own (the crop box as a crop box, not as its media box).
    std::string inherited;
    if (!pw_text_has_media_box(text))
        pw_append_inherited_media_box(ctx, reader, page_object, &inherited);
    // The reader knows whether a crop box is inherited at all; walking up the
    // tree for none would parse the page's node, with all its kids, per page.
    if (pw_text_top_level_key(text, "/CropBox") == npos && page->isCropped())
        append_inherited_box(ctx, reader, page_object, "CropBox", &inherited);
    if (pw_text_top_level_key(text, "/Rotate") == npos && page->getRotate() != 0)
        inherited += format(ctx, "/Rotate %d ", page->getRotate());
    const std::size_t close = outer_close(text);
    if (!inherited.empty() && close != npos)
        text.insert(close, inherited);
    text += "endobj ";

    text = rebuild_contents(ctx, text);
    // Mode -1 made an /Annots array given by reference direct, so the room
    // needed is that of the new references.
    std::size_t annots_room = 256;
    for (const AnnotationRecord* r = ctx->annotations; r; r = r->next)
        annots_room += 64;
    merge_in_buffer(&text, annots_room, [ctx](char* page_text, std::size_t capacity) {
        return pc_merge_page_annots(ctx, page_text, capacity);
    });
    if (!rebuild_resources(ctx, reader, page, page_object, &text)) {
        pc_free_annotations(ctx);
        return -1;
    }
    text += " ";

    const int node_index = (page_number - 1) / 10;
    if (ctx->page_tree_nodes && node_index <= ctx->page_tree_current)
        set_parent(ctx, &text, ctx->page_tree_nodes[node_index] + ctx->base_object_count);

    pw_set_xref_entry(ctx, number, pw_output_tell(ctx), generation, PW_XREF_REPLACE);
    pw_write_bytes(ctx, text.data(), text.size());
    pc_write_annotations(ctx);
    pc_free_annotations(ctx);

    if (ctx->output_flags & 1u) {
        // Reader and writer share the file: the bytes go to its end, wherever
        // the reader read last.
        if (ctx->seek_proc)
            ctx->seek_proc(ctx, 0, 2);
        pw_output_flush(ctx);
    }
    return ctx->failed ? -1 : 1;
}

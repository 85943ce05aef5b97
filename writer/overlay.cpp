// Page overlay: the streams framed around a stamped page and the page object
// written again as an edited copy of its serialised text.
#include "writer/overlay.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The reader's headers first: Array.h and Dict.h need Object.h before them.
#include "writer/detail/reader_objects.h"

#include <Object.h>
#include <Array.h>
#include <Dict.h>
#include <Page.h>
#include <Stream.h>

#include "writer/annotations.h"
#include "writer/colour.h"
#include "writer/detail/writer_imp.h"
#include "writer/graphics_state.h"
#include "writer/pdf_syntax.h"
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
// Decoded content bytes of a page read for its graphics-state balance; a page
// with more is taken as balanced beyond that point.
constexpr std::size_t kMaxContentBytes = 64u << 20;
// Extra states saved or restored around a page at most.
constexpr std::int64_t kMaxExtraStates = 4096;

// The names of the set procedure-set bits that the array at `open` of `t`
// lacks (all of them for npos).
std::string missing_procsets(WriterContext* ctx, const std::string& t, std::size_t open)
{
    std::string names;
    for (int bit = 0; bit < 4; ++bit) {
        if ((ctx->procset_bits & (1 << bit)) &&
            (open == npos || !pw_pdf_array_has_name(t, open, PW_PROCSET_NAMES[bit])))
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

// The object a reference of the source names, or null. A number beyond the
// source's table is never asked for: the reader would rebuild its whole
// cross-reference table looking for it.
Object fetch_source(ReaderDocument* reader, const Object& ref)
{
    XRef* xref = reader ? reader->getXRef() : nullptr;
    if (!xref || !ref.isRef() || ref.getRefNum() < 0 || ref.getRefNum() >= xref->getNumObjects())
        return Object(objNull);
    return xref->fetch(ref.getRef());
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
        node = fetch_source(reader, node.dictLookupNF("Parent"));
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

int pw_merge_page_resources(WriterContext* ctx, std::string* resources)
{
    if (!pw_valid(ctx) || !resources)
        return 0;
    pw_merge_procset(ctx, resources);
    pw_detail::module_merge(ctx, PW_MODULE_FONTS, resources);
    pw_detail::module_merge(ctx, PW_MODULE_COLOR_SPACES, resources);
    pw_detail::module_merge(ctx, PW_MODULE_PATTERNS, resources);
    pw_detail::module_merge(ctx, PW_MODULE_IMAGES, resources);   // /XObject
    return ctx->failed ? -1 : 1;
}

namespace {

// The page object of page `page_number`, or null when the reader cannot reach
// it (a bad number, a kid that is no reference to a page).
Page* reader_page(ReaderDocument* reader, std::int32_t page_number)
{
    Catalog* catalog = reader ? reader->getCatalog() : nullptr;
    if (!catalog || page_number < 1 || page_number > catalog->getNumPages())
        return nullptr;
    Page* page = catalog->getPage(page_number);
    const Ref* ref = page ? catalog->getPageRef(page_number) : nullptr;
    return ref && ref->num >= 1 ? page : nullptr;
}

// Appends the decoded bytes of content stream `stream` to `out`, up to the
// content limit; false once the limit is reached.
bool append_decoded(const Object& stream, std::string* out)
{
    if (!stream.isStream())
        return true;
    Stream* str = stream.getStream();
    str->reset();
    unsigned char chunk[4096];
    bool room = true;
    for (;;) {
        const int got = str->doGetChars(static_cast<int>(sizeof chunk), chunk);
        if (got <= 0)
            break;
        if (out->size() + static_cast<std::size_t>(got) > kMaxContentBytes) {
            room = false;
            break;
        }
        out->append(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(got));
    }
    str->close();
    return room;
}

// What the page's own content leaves on the graphics-state stack, read from
// its streams as readers join them.
PdfContentBalance content_balance(ReaderDocument* reader, const Object& page_object)
{
    PdfContentBalance balance;
    const Object& contents = page_object.dictLookupNF("Contents");
    Object resolved = contents.isRef() ? fetch_source(reader, contents) : contents.copy();
    std::string text;
    if (resolved.isStream()) {
        append_decoded(resolved, &text);
    } else if (resolved.isArray()) {
        for (int i = 0; i < resolved.arrayGetLength(); ++i) {
            const Object& element = resolved.arrayGetNF(i);
            const Object stream = element.isRef() ? fetch_source(reader, element) : element.copy();
            if (!append_decoded(stream, &text))
                break;
        }
    }
    pw_pdf_content_balance(text, &balance);
    return balance;
}

// The page's own content streams as references "N G R ", each one a stream
// the reader has; other elements (null, a missing object) are left out.
std::string own_content_streams(WriterContext* ctx, ReaderDocument* reader,
                                const Object& page_object)
{
    const Object& contents = page_object.dictLookupNF("Contents");
    std::string refs;
    auto keep = [&](const Object& ref) {
        if (fetch_source(reader, ref).isStream())
            refs += format(ctx, "%ld %ld R ", ref.getRefNum(), ref.getRefGen());
    };
    if (contents.isRef()) {
        const Object resolved = fetch_source(reader, contents);
        if (resolved.isStream()) {
            keep(contents);
        } else if (resolved.isArray()) {
            for (int i = 0; i < resolved.arrayGetLength(); ++i)
                keep(resolved.arrayGetNF(i));
        }
    } else if (contents.isArray()) {
        for (int i = 0; i < contents.arrayGetLength(); ++i)
            keep(contents.arrayGetNF(i));
    }
    return refs;
}

// Rebuilds /Contents: under-streams, the page's own content, over-streams.
std::string rebuild_contents(WriterContext* ctx, ReaderDocument* reader,
                             const Object& page_object, std::string page)
{
    const std::size_t open = pw_pdf_first_dict(page);
    if (open != npos && pw_pdf_dict_find(page, open, "/Contents", nullptr))
        pw_pdf_dict_set(&page, open, "/Contents", "[ " + own_content_streams(ctx, reader, page_object) + "]");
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

// Makes the page's resources a direct dictionary of the page, merged: its
// own dictionary, the shared one it refers to, or the one it inherits (a
// value that is no dictionary counts as none).
bool rebuild_resources(WriterContext* ctx, ReaderDocument* reader, Page* page,
                       const Object& page_object, std::string* text)
{
    const std::size_t open = pw_pdf_first_dict(*text);
    if (open == npos) {
        pw_report(ctx, PW_ERR_OBJECT_TEXT, "pw_write_page_overlay");
        return false;
    }
    const Object& entry = page_object.dictLookupNF("Resources");
    Object resolved = entry.isRef() ? fetch_source(reader, entry) : entry.copy();
    if (!resolved.isDict() && page->getResourceDictObject() &&
        page->getResourceDictObject()->isDict())
        resolved = page->getResourceDictObject()->copy();
    std::string resources;
    if (resolved.isDict()) {
        if (!serialise(ctx, reader, resolved, PW_SERIALIZE_PLAIN, &resources))
            return false;
    } else {
        resources = "<< >> ";
    }
    if (pw_merge_page_resources(ctx, &resources) != 1)
        return false;
    // Every /Resources of the page goes (a damaged page may hold two), and the
    // merged dictionary takes their place.
    pw_pdf_dict_remove(text, open, "/Resources");
    pw_pdf_dict_insert_first(text, open, "/Resources " + resources);
    return true;
}

// Reports why page `page_number` has no object to stamp.
void report_unreachable(WriterContext* ctx, ReaderDocument* reader, std::int32_t page_number)
{
    Catalog* catalog = reader ? reader->getCatalog() : nullptr;
    if (!catalog || page_number < 1 || page_number > catalog->getNumPages())
        pw_error(ctx, PW_ERR_PAGE_UNREACHABLE, "there is no page %d", page_number);
    else if (ctx->update->source_direct_pages)
        pw_error(ctx, PW_ERR_PAGE_UNREACHABLE, "the page tree holds a page directly in /Kids");
    else
        pw_error(ctx, PW_ERR_PAGE_UNREACHABLE, "its page-tree entry names no page object");
}

// Writes `count` copies of `op` into the open stream (raw: the writer's own
// graphics-state levels are not involved).
void write_repeated(WriterContext* ctx, const char* op, std::int64_t count)
{
    for (std::int64_t i = 0; i < std::min(count, kMaxExtraStates); ++i)
        pw_write_string(ctx, op);
}

}  // namespace

// ---------------------------------------------------------------------------
// Text edits

std::size_t pw_text_top_level_key(const std::string& text, const char* key)
{
    if (!key)
        return npos;
    const std::size_t open = pw_pdf_first_dict(text);
    PdfEntry entry;
    if (open == npos || !pw_pdf_dict_find(text, open, key, &entry))
        return npos;
    return entry.key_start;
}

void pw_split_page_contents(const std::string& page_text, std::string* head, std::string* middle,
                            std::string* tail)
{
    if (!head || !middle || !tail)
        return;
    const std::size_t open = pw_pdf_first_dict(page_text);
    PdfEntry entry;
    if (open == npos || !pw_pdf_dict_find(page_text, open, "/Contents", &entry)) {
        const std::size_t split = open == npos ? 0 : open + 2;
        *head = page_text.substr(0, split) + " /Contents [ ";
        *middle = " ";
        *tail = " ] " + page_text.substr(split);
        return;
    }
    const PdfValue& v = entry.value;
    if (v.kind == PDF_VALUE_ARRAY && v.complete) {
        *head = page_text.substr(0, v.start + 1);
        *middle = " " + page_text.substr(v.start + 1, v.end - v.start - 2) + " ";
        *tail = page_text.substr(v.end - 1);
    } else if (v.kind == PDF_VALUE_REF) {
        *head = page_text.substr(0, v.start) + " [ ";
        *middle = " " + page_text.substr(v.start, v.end - v.start) + " ";
        *tail = " ] " + page_text.substr(v.end);
    } else {
        // null or something unusable: the page's own content is none.
        const std::size_t start = v.kind == PDF_VALUE_NONE ? entry.key_end : v.start;
        const std::size_t end = v.kind == PDF_VALUE_NONE || !v.complete ? start : v.end;
        *head = page_text.substr(0, start) + " [ ";
        *middle = " ";
        *tail = " ] " + page_text.substr(end);
    }
}

int pw_merge_procset_array(WriterContext* ctx, std::string* array_text)
{
    if (!pw_valid(ctx) || !array_text)
        return 0;
    // An array object's text, or an array itself.
    std::size_t open = npos;
    const PdfValue object = pw_pdf_object_value(*array_text);
    if (object.kind == PDF_VALUE_ARRAY) {
        open = object.start;
    } else {
        const PdfValue value = pw_pdf_value(*array_text, 0);
        if (value.kind == PDF_VALUE_ARRAY && value.complete)
            open = value.start;
    }
    if (open == npos)
        return 0;
    const std::string names = missing_procsets(ctx, *array_text, open);
    if (names.empty() || !pw_pdf_array_insert(array_text, open, names))
        return 0;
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
    const std::size_t open = pw_pdf_first_dict(t);
    if (open == npos)
        return 1;   // not a dictionary: nothing to add to
    PdfEntry entry;
    if (!pw_pdf_dict_find(t, open, "/ProcSet", &entry)) {
        pw_pdf_dict_insert_first(&t, open, "/ProcSet[/PDF " + missing_procsets(ctx, t, npos) + "] ");
        return 1;
    }
    const PdfValue& v = entry.value;
    if (v.kind == PDF_VALUE_ARRAY && v.complete) {
        const std::string names = missing_procsets(ctx, t, v.start);
        if (!names.empty())
            pw_pdf_array_insert(&t, v.start, names);
        return 1;
    }
    if (v.kind == PDF_VALUE_NAME) {
        const std::string name = t.substr(v.start, v.end - v.start);
        std::string missing;
        for (int bit = 0; bit < 4; ++bit) {
            if ((ctx->procset_bits & (1 << bit)) &&
                !pw_pdf_name_is(t, v.start, v.end, PW_PROCSET_NAMES[bit]))
                missing += PW_PROCSET_NAMES[bit];
        }
        pw_pdf_replace_value(&t, entry, "[" + name + missing + " ]");
        return 1;
    }
    std::int32_t number = 0;
    if (pw_pdf_read_ref(t, v, &number, nullptr)) {
        // A shared array object: written again with the names it lacks.
        ScanWindow window{};
        bool array = false;
        if (pw_read_source_object(ctx, &window, number) == 1) {
            std::string object(window.data, static_cast<std::size_t>(window.count));
            array = pw_pdf_object_value(object).kind == PDF_VALUE_ARRAY;
            std::int32_t generation = 0;
            pw_pdf_object_header(object, nullptr, &generation, nullptr);
            if (array && pw_merge_procset_array(ctx, &object) > 0) {
                pw_set_xref_entry(ctx, number, pw_output_tell(ctx), generation, PW_XREF_REPLACE);
                pw_write_bytes(ctx, object.data(), object.size());
                pw_write_char(ctx, ' ');
            }
        }
        pw_scan_window_free(&window);
        if (ctx->failed)
            return -1;
        if (array)
            return 1;
    }
    // Anything else (null, a stream, a missing object): readers take it as
    // no procedure sets, so the page gets an array of its own.
    pw_pdf_replace_value(&t, entry, "[/PDF " + missing_procsets(ctx, t, npos) + "]");
    return 1;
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
    const Ref* ref = page ? reader->getCatalog()->getPageRef(page_number) : nullptr;
    const Object page_object = ref ? reader->getXRef()->fetch(*ref) : Object(objNull);
    if (!page_object.isDict()) {
        // Refused before anything is written for it.
        report_unreachable(ctx, reader, page_number);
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
    ctx->content_line_ends = 1;

    // The page's own content runs between "q" and "Q", so whatever state it
    // leaves set does not reach the streams drawn over it. A page that
    // restores more states than it saves gets as many more saves first; one
    // that leaves states saved, or a text object open, gets them closed.
    const PdfContentBalance balance = content_balance(reader, page_object);
    const int save = pw_begin_content_stream(ctx);
    if (save > 0)
        ctx->content_under[save - 1] = 1;
    pc_save(ctx);
    write_repeated(ctx, "q ", balance.unmatched_restores);
    pw_end_content_stream(ctx);
    pw_begin_content_stream(ctx);
    if (balance.in_text)
        pw_write_string(ctx, "ET ");
    write_repeated(ctx, "Q ", balance.open_saves);
    pc_restore(ctx);
    pw_end_content_stream(ctx);
    const int drawing = pw_begin_content_stream(ctx);
    if (ctx->failed || drawing < 0) {
        ctx->content_line_ends = 0;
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
    ctx->content_line_ends = 0;
    pw_set_scope(ctx, PW_SCOPE_DOCUMENT);

    Page* page = reader_page(reader, page_number);
    const Ref* ref = page ? reader->getCatalog()->getPageRef(page_number) : nullptr;
    // The page comes through the reader wherever the source keeps it (also
    // inside an object stream); its strings are encrypted for its own number.
    const Object page_object = ref ? reader->getXRef()->fetch(*ref) : Object(objNull);
    if (!page_object.isDict()) {
        pc_free_annotations(ctx);   // nothing refers to them
        report_unreachable(ctx, reader, page_number);
        return -1;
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
    const std::size_t open = pw_pdf_first_dict(text);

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
    if (!inherited.empty() && open != npos)
        pw_pdf_dict_insert_last(&text, open, inherited);
    text += "endobj ";

    text = rebuild_contents(ctx, reader, page_object, text);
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
    const std::size_t page_open = pw_pdf_first_dict(text);
    if (ctx->page_tree_nodes && node_index <= ctx->page_tree_current && page_open != npos)
        pw_pdf_dict_set(&text, page_open, "/Parent",
                        format(ctx, "%ld 0 R", ctx->page_tree_nodes[node_index] + ctx->base_object_count));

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

// Annotations of the page being written: the page's list, the link makers,
// the border style, the /Annots entry of a new page, the merge into the
// /Annots of a stamped page, and the annotation objects with their embedded
// file streams.
#include "writer/annotations.h"

#include <cstring>
#include <string>
#include <string_view>

#include "writer/data_source.h"
#include "writer/detail/writer_imp.h"
#include "writer/pdf_syntax.h"
#include "writer/scanners.h"
#include "writer/update.h"

using namespace pw_detail;

const char* const pc_destination_names[5] = {"retain", "fitpage", "fitwidth", "fitheight",
                                             "fitbbox"};

const char* const pc_icon_names[11] = {"Graph", "Paperclip", "Pushpin",      "Tag",
                                       "Comment", "Insert",  "Note",         "Paragraph",
                                       "NewParagraph", "Key", "Help"};

namespace {

constexpr const char* kBorderStyleNames[] = {"S", "D", "B", "I", "U"};
constexpr int kNoteIcon = 6;         // "Note": the default icon of a text note
constexpr int kPushpinIcon = 2;      // "Pushpin": the default icon of an attachment
constexpr int kAttachmentFlags = 28; // /F of an attachment: no zoom, no rotate, no view
constexpr std::size_t kRefRoom = 24; // bytes one " %ld 0 R " can take at most

// Destination index of a keyword; null gives `fallback`, an unknown word is
// reported (9) and gives `fallback` too.
int destination_index(WriterContext* ctx, const char* word, int fallback)
{
    if (!word)
        return fallback;
    for (int i = 0; i < 5; ++i)
        if (std::strcmp(word, pc_destination_names[i]) == 0)
            return i;
    pw_error(ctx, PW_ERR_DESTINATION, "%s", word);
    return fallback;
}

// A zeroed record of `kind` with its rectangle, or null (the context failed).
AnnotationRecord* new_record(WriterContext* ctx, int kind, float x1, float y1, float x2, float y2)
{
    auto* record = static_cast<AnnotationRecord*>(pw_calloc(ctx, sizeof(AnnotationRecord), kCaller));
    if (!record) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return nullptr;
    }
    record->kind = kind;
    record->rect[0] = x1;
    record->rect[1] = y1;
    record->rect[2] = x2;
    record->rect[3] = y2;
    return record;
}

// A record of `kind` owning a copy of `target`; null when memory ran out.
AnnotationRecord* new_target_record(WriterContext* ctx, int kind, float x1, float y1, float x2,
                                    float y2, const char* target)
{
    AnnotationRecord* record = new_record(ctx, kind, x1, y1, x2, y2);
    if (!record)
        return nullptr;
    record->target = pw_strdup(ctx, target);
    if (!record->target) {
        ctx->free_proc(ctx, record);
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return nullptr;
    }
    return record;
}

bool is_default_border(const AnnotationBorder& b)
{
    return b.style == 0 && b.width == 1 && b.color[0] == 0 && b.color[1] == 0 &&
           b.color[2] == 0 && b.dash[0] == 3 && b.dash[1] == 3;
}

// /BS (carrying the width as /W, so a width of 0 shows no border), /Border and
// /C; an attachment gets /C only. The default border writes nothing.
void write_border(WriterContext* ctx, const AnnotationBorder& b, bool colour_only)
{
    if (is_default_border(b))
        return;
    if (!colour_only) {
        pw_write_string(ctx, "/BS");
        pw_write_string(ctx, " <<");
        pw_write_string(ctx, "/Type/Border ");
        pw_printf(ctx, "/W %f ", b.width);
        if (b.style > 0 && b.style < 5)
            pw_printf(ctx, "/S/%s ", kBorderStyleNames[b.style]);
        if (b.style == 1)
            pw_printf(ctx, "/D[%f %f] ", b.dash[0], b.dash[1]);
        pw_write_string(ctx, ">> ");
        pw_printf(ctx, "/Border[0 0 %f", b.width);
        if (b.style == 1 && !(b.dash[0] == 0 && b.dash[1] == 0))
            pw_printf(ctx, "[%f %f]", b.dash[0], b.dash[1]);
        pw_write_string(ctx, "] ");
    }
    pw_printf(ctx, "/C[%f %f %f] ", b.color[0], b.color[1], b.color[2]);
}

void write_rect(WriterContext* ctx, const AnnotationRecord& r)
{
    pw_printf(ctx, "/Rect[%f %f %f %f] ", r.rect[0], r.rect[1], r.rect[2], r.rect[3]);
}

// A file name or URI as a string value: escaped "(...)", or "<hex>" encrypted
// for annotation object `number` (local) when the document is encrypted.
void write_string_value(WriterContext* ctx, int number, const char* text)
{
    if (!text)
        text = "";   // a record appended by hand without its target
    if (ctx->encrypt_mode != 0) {
        pw_write_char(ctx, '<');
        pw_write_encrypted_hex(ctx, number, 0, text);
        pw_write_char(ctx, '>');
    } else {
        pw_write_text_string(ctx, text, std::strlen(text));
    }
}

// "/F" + the file name + " ": the file entry of a launch or remote link.
void write_file_entry(WriterContext* ctx, int number, const char* name)
{
    pw_write_string(ctx, "/F");
    write_string_value(ctx, number, name);
    pw_write_char(ctx, ' ');
}

// "/A<</S/URI/URI" + the URI + ">> ".
void write_uri_action(WriterContext* ctx, int number, const char* uri)
{
    pw_write_string(ctx, "/A<</S/URI/URI");
    write_string_value(ctx, number, uri);
    pw_write_string(ctx, ctx->encrypt_mode != 0 ? " >> " : ">> ");
}

// A contents or title text (NUL-terminated or FE FF UTF-16) after its key.
void write_text_value(WriterContext* ctx, int number, const char* text)
{
    if (ctx->encrypt_mode != 0) {
        const auto* p = reinterpret_cast<const unsigned char*>(text);
        bool utf16 = p[0] == 0xFE && p[1] == 0xFF;
        // UTF-16 text holds zero bytes: encrypt its exact length, not up to a NUL.
        pw_write_char(ctx, '<');
        pw_write_encrypted_hex_bytes(ctx, number, 0, text, pw_text_length(text) - (utf16 ? 2 : 1));
        pw_write_char(ctx, '>');
    } else {
        pw_write_text(ctx, text);
    }
}

// The object number of page `page` (base added), reserving it (and growing
// the page table) when the page is not written yet; false on failure or when
// the page has no object (a page of an opened file the reader cannot reach).
bool target_page_number(WriterContext* ctx, int page, long* number)
{
    if (page < 1 || !ctx->page_objects)
        return false;
    if (page >= ctx->page_capacity) {
        std::size_t grown = static_cast<std::size_t>(ctx->page_capacity > 0 ? ctx->page_capacity : 1);
        while (grown <= static_cast<std::size_t>(page))
            grown *= 2;
        if (!pw_grow(ctx, reinterpret_cast<void**>(&ctx->page_objects), sizeof(int),
                     static_cast<std::size_t>(ctx->page_capacity), grown, 0xff))
            return false;
        ctx->page_capacity = static_cast<int>(grown);
    }
    // A page there is holds its number whatever it is: a page of an opened
    // file has a local number of 0 or below, -1 included.
    if (page > ctx->page_count && ctx->page_objects[page] == -1) {
        const int reserved = pw_new_object_number(ctx);
        if (reserved < 0)
            return false;
        ctx->page_objects[page] = reserved;
    }
    *number = static_cast<long>(ctx->page_objects[page]) + ctx->base_object_count;
    return *number >= 1;
}

void write_page_link(WriterContext* ctx, const AnnotationRecord& r)
{
    static const char* const kDest[] = {
        "/Dest[%ld %ld R /XYZ null null 0] ", "/Dest[%ld %ld R /Fit] ", "/Dest[%ld %ld R /FitH 0] ",
        "/Dest[%ld %ld R /FitV 0] ", "/Dest[%ld %ld R /FitB] "};
    pw_write_string(ctx, "/Subtype/Link ");
    write_rect(ctx, r);
    write_border(ctx, r.border, false);
    long target = 0;
    int dest = r.destination >= 0 && r.destination < 5 ? r.destination : PC_DEST_RETAIN;
    if (!target_page_number(ctx, r.page, &target)) {
        pw_error(ctx, PW_ERR_LINK_PAGE, "%d", r.page);
        return;
    }
    // A page of an opened file is named with the generation it has there.
    pw_printf(ctx, kDest[dest], target, static_cast<long>(pw_source_generation(ctx, static_cast<int>(target))));
}

// The target of a remote link is a page number of the other file (from 0),
// not a reference into this one.
void write_remote_link(WriterContext* ctx, const AnnotationRecord& r)
{
    static const char* const kDest[] = {"/D[%d /XYZ null null 0] ", "/D[%d /Fit] ",
                                        "/D[%d /FitH 2000] ", "/D[%d /FitV 0] ", "/D[%d /FitB] "};
    write_rect(ctx, r);
    write_border(ctx, r.border, false);
    pw_write_string(ctx, "/A");
    pw_write_string(ctx, " <<");
    pw_write_string(ctx, "/Type/Action/S/GoToR ");
    int dest = r.destination >= 0 && r.destination < 5 ? r.destination : PC_DEST_FIT_PAGE;
    pw_printf(ctx, kDest[dest], static_cast<long>(r.page) - 1);
    pw_write_string(ctx, "/F");
    pw_write_string(ctx, " <<");
    pw_write_string(ctx, "/Type/FileSpec ");
    write_file_entry(ctx, r.object_number, r.target);
    write_uri_action(ctx, r.object_number, r.target);
    pw_write_string(ctx, ">> ");
    pw_write_string(ctx, ">> ");
    pw_write_string(ctx, "/Subtype/Link ");
}

void write_web_link(WriterContext* ctx, const AnnotationRecord& r)
{
    write_rect(ctx, r);
    write_border(ctx, r.border, false);
    write_uri_action(ctx, r.object_number, r.target);
    pw_write_string(ctx, "/Subtype /Link ");
}

void write_launch_link(WriterContext* ctx, const AnnotationRecord& r)
{
    write_rect(ctx, r);
    write_border(ctx, r.border, false);
    pw_write_string(ctx, "/A");
    pw_write_string(ctx, " <<");
    pw_write_string(ctx, "/Type /Action /S /Launch ");
    pw_write_string(ctx, "/F");
    pw_write_string(ctx, " <<");
    pw_write_string(ctx, "/Type /FileSpec ");
    write_file_entry(ctx, r.object_number, r.target);
    pw_write_string(ctx, ">> ");
    pw_write_string(ctx, ">> ");
    pw_write_string(ctx, "/Subtype /Link ");
}

void write_text_note(WriterContext* ctx, const AnnotationRecord& r)
{
    pw_write_string(ctx, "/Subtype /Text ");
    write_rect(ctx, r);
    write_border(ctx, r.border, false);
    if (r.open)
        pw_write_string(ctx, "/Open true ");
    if (r.icon != kNoteIcon && r.icon >= 0 && r.icon < 11)
        pw_printf(ctx, "/Name/%s ", pc_icon_names[r.icon]);
    pw_write_string(ctx, "/Contents");
    if (r.contents)
        write_text_value(ctx, r.object_number, r.contents);
    else
        pw_write_string(ctx, "()");
    pw_write_char(ctx, ' ');
    if (r.title) {
        pw_write_string(ctx, "/T");
        write_text_value(ctx, r.object_number, r.title);
        pw_write_char(ctx, ' ');
    }
}

// The attachment's object number becomes that of its embedded file stream,
// which is written after every annotation object of the page.
void write_file_attachment(WriterContext* ctx, AnnotationRecord& r)
{
    const int number = r.object_number;
    pw_write_string(ctx, "/Subtype/FileAttachment ");
    write_rect(ctx, r);
    write_border(ctx, r.border, true);
    if (r.icon != kPushpinIcon && r.icon >= 0 && r.icon < 11)
        pw_printf(ctx, "/Name/%s ", pc_icon_names[r.icon]);
    if (r.title) {
        pw_write_string(ctx, "/T");
        write_text_value(ctx, number, r.title);
        pw_write_char(ctx, ' ');
    }
    if (r.contents) {
        pw_write_string(ctx, "/Contents");
        write_text_value(ctx, number, r.contents);
        pw_write_char(ctx, ' ');
    }
    pw_printf(ctx, "/F %d ", kAttachmentFlags);
    pw_write_string(ctx, "/FS");
    pw_write_string(ctx, " <<");
    pw_write_string(ctx, "/Type /FileSpec ");
    write_file_entry(ctx, number, r.target);
    r.object_number = pw_new_object_number(ctx);
    pw_printf(ctx, "/EF<</F %ld 0 R>> ", static_cast<long>(r.object_number) + ctx->base_object_count);
    pw_write_string(ctx, ">> ");
}

void write_embedded_file(WriterContext* ctx, const AnnotationRecord& r)
{
    if (pw_begin_object(ctx, r.object_number) < 0)
        return;
    pw_write_string(ctx, "<</Type/EmbeddedFile ");
    if (r.subtype) {
        // A MIME type is a name ("/text#2Fplain"): a string here is no valid subtype.
        pw_write_string(ctx, "/Subtype /");
        pw_write_name(ctx, r.subtype, std::strlen(r.subtype));
        pw_write_char(ctx, ' ');
    }
    if (ctx->compress_level != 0)
        pw_write_string(ctx, "/Filter/FlateDecode ");
    int length_number = pw_new_object_number(ctx);
    pw_printf(ctx, "/Length %ld 0 R ", static_cast<long>(length_number) + ctx->base_object_count);
    pw_write_string(ctx, ">> ");
    // CR LF: a lone CR is no valid end of line after the keyword.
    pw_write_string(ctx, " stream\r\n");
    std::int64_t start = pw_output_tell(ctx);
    DataSource source;
    pw_init_file_source(&source, r.target, 0, 0);
    pw_write_source_compressed(ctx, &source, r.object_number, 0);
    std::int64_t length = pw_output_tell(ctx) - start;
    pw_write_string(ctx, "\rendstream ");
    pw_write_string(ctx, "endobj ");
    if (pw_begin_object(ctx, length_number) > 0) {
        pw_printf(ctx, "%ld ", length);
        pw_write_string(ctx, "endobj ");
    }
    if (ctx->output_flags & 2u)
        pw_output_flush(ctx);
}

// Bytes of the references of the list, at most.
std::size_t references_room(const WriterContext* ctx)
{
    std::size_t room = 0;
    for (const AnnotationRecord* r = ctx->annotations; r; r = r->next)
        room += kRefRoom;
    return room;
}

// Reserves a number for every record and appends " %ld 0 R " for each.
void append_new_references(WriterContext* ctx, TextBuilder& text)
{
    for (AnnotationRecord* r = ctx->annotations; r; r = r->next) {
        r->object_number = pw_new_object_number(ctx);
        text.append(" ");
        text.append_integer(static_cast<std::int64_t>(r->object_number) + ctx->base_object_count);
        text.append(" 0 R ");
    }
}

// The elements of the array object that "/Annots N G R" of the page
// dictionary at `open` refers to, as text; false when it cannot be read.
bool referenced_array_elements(WriterContext* ctx, std::string_view page_text, std::string* out)
{
    ScanWindow window{};
    if (!pw_scan_window_init(&window, 4096))
        return false;
    bool ok = false;
    if (pw_text_dict_value(ctx, page_text, &window, "/Annots") == 1) {
        const std::string_view object(window.data, static_cast<std::size_t>(window.count));
        const PdfValue array = pw_pdf_object_value(object);
        if (array.kind == PDF_VALUE_ARRAY) {
            *out = std::string(object.substr(array.start + 1, array.end - array.start - 2));
            ok = true;
        }
    }
    pw_scan_window_free(&window);
    return ok;
}

}  // namespace

// ---------------------------------------------------------------------------
// Links and the border style

void pc_add_page_link(WriterContext* ctx, float x1, float y1, float x2, float y2, int page,
                      const char* destination)
{
    if (!pw_enter(ctx, PW_SCOPE_PAGE, "pc_add_page_link"))
        return;
    if (page < 1) {
        pw_error(ctx, PW_ERR_LINK_PAGE, "%d", page);
        page = 1;
    }
    int dest = destination_index(ctx, destination, PC_DEST_RETAIN);
    AnnotationRecord* record = new_record(ctx, PC_ANNOT_PAGE_LINK, x1, y1, x2, y2);
    if (!record)
        return;
    record->page = page;
    record->destination = dest;
    pc_append_annotation(ctx, record);
}

void pc_add_remote_link(WriterContext* ctx, float x1, float y1, float x2, float y2,
                        const char* file_name, int page, const char* destination)
{
    if (!pw_enter(ctx, PW_SCOPE_PAGE, "pc_add_remote_link"))
        return;
    if (!file_name) {
        pw_error(ctx, PW_ERR_LINK_TARGET, "");
        return;
    }
    int dest = destination_index(ctx, destination, PC_DEST_FIT_PAGE);
    AnnotationRecord* record =
        new_target_record(ctx, PC_ANNOT_REMOTE_LINK, x1, y1, x2, y2, file_name);
    if (!record)
        return;
    record->page = page;
    record->destination = dest;
    pc_append_annotation(ctx, record);
}

void pc_add_launch_link(WriterContext* ctx, float x1, float y1, float x2, float y2,
                        const char* file_name)
{
    if (!pw_enter(ctx, PW_SCOPE_PAGE, "pc_add_launch_link"))
        return;
    if (!file_name) {
        pw_error(ctx, PW_ERR_LINK_TARGET, "");
        return;
    }
    AnnotationRecord* record =
        new_target_record(ctx, PC_ANNOT_LAUNCH_LINK, x1, y1, x2, y2, file_name);
    if (record)
        pc_append_annotation(ctx, record);
}

void pc_add_web_link(WriterContext* ctx, float x1, float y1, float x2, float y2, const char* uri)
{
    if (!pw_enter(ctx, PW_SCOPE_PAGE, "pc_add_web_link"))
        return;
    if (!uri || !*uri) {
        pw_error(ctx, PW_ERR_LINK_TARGET, "");
        return;
    }
    AnnotationRecord* record = new_target_record(ctx, PC_ANNOT_WEB_LINK, x1, y1, x2, y2, uri);
    if (record)
        pc_append_annotation(ctx, record);
}

void pc_set_border_style(WriterContext* ctx, const char* style, float width)
{
    if (!pw_enter(ctx, PW_SCOPE_DOCUMENT | PW_SCOPE_PAGE, "pc_set_border_style"))
        return;
    if (!style || std::strcmp(style, "solid") == 0)
        ctx->border_style = 0;
    else if (std::strcmp(style, "dashed") == 0)
        ctx->border_style = 1;
    else
        pw_error(ctx, PW_ERR_BORDER_STYLE, "%s", style);
    if (width < 0)
        pw_error(ctx, PW_ERR_BORDER_WIDTH, "%f", width);
    ctx->border_width = width;
}

// ---------------------------------------------------------------------------
// The list

void pc_append_annotation(WriterContext* ctx, AnnotationRecord* record)
{
    if (!pw_valid(ctx) || !record)
        return;
    record->border.style = ctx->border_style;
    record->border.width = ctx->border_width;
    std::memcpy(record->border.color, ctx->border_color, sizeof record->border.color);
    std::memcpy(record->border.dash, ctx->border_dash, sizeof record->border.dash);
    record->next = nullptr;
    if (ctx->annotations_tail)
        ctx->annotations_tail->next = record;
    else
        ctx->annotations = record;
    ctx->annotations_tail = record;
}

void pc_init_annotation_style(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return;
    ctx->border_style = 0;
    ctx->border_width = 1;
    ctx->border_color[0] = ctx->border_color[1] = ctx->border_color[2] = 0;
    ctx->border_dash[0] = ctx->border_dash[1] = 3;
}

void pc_clear_annotations(WriterContext* ctx)
{
    pc_free_annotations(ctx);
}

void pc_free_annotations(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return;
    AnnotationRecord* r = ctx->annotations;
    while (r) {
        AnnotationRecord* next = r->next;
        switch (r->kind) {
        case PC_ANNOT_TEXT:
            ctx->free_proc(ctx, r->contents);
            ctx->free_proc(ctx, r->title);
            break;
        case PC_ANNOT_PAGE_LINK:
            break;
        case PC_ANNOT_REMOTE_LINK:
        case PC_ANNOT_WEB_LINK:
        case PC_ANNOT_LAUNCH_LINK:
            ctx->free_proc(ctx, r->target);
            break;
        case PC_ANNOT_FILE:
            ctx->free_proc(ctx, r->target);
            ctx->free_proc(ctx, r->contents);
            ctx->free_proc(ctx, r->title);
            ctx->free_proc(ctx, r->subtype);
            break;
        default:
            pw_error(ctx, PW_ERR_ANNOTATION_KIND, "%d", r->kind);
            break;
        }
        ctx->free_proc(ctx, r);
        r = next;
    }
    ctx->annotations = nullptr;
    ctx->annotations_tail = nullptr;
}

// ---------------------------------------------------------------------------
// Page objects

void pc_write_page_annots(WriterContext* ctx, TextBuilder& page_text)
{
    if (!pw_valid(ctx) || !ctx->annotations)
        return;
    page_text.append("/Annots[");
    for (AnnotationRecord* r = ctx->annotations; r; r = r->next) {
        r->object_number = pw_new_object_number(ctx);
        page_text.append_integer(static_cast<std::int64_t>(r->object_number) + ctx->base_object_count);
        page_text.append(" 0 R ");
    }
    page_text.append("] ");
}

int pc_merge_page_annots(WriterContext* ctx, char* page_text, std::size_t capacity)
{
    if (!pw_valid(ctx))
        return -1;
    if (!ctx->annotations)
        return 1;
    if (!page_text) {
        pw_report(ctx, PW_ERR_OBJECT_TEXT, "pc_merge_page_annots");
        return 0;
    }
    std::string text(page_text);
    const std::size_t open = pw_pdf_first_dict(text);
    if (open == PW_PDF_NPOS || pw_pdf_dict_close(text, open) == PW_PDF_NPOS) {
        pw_report(ctx, PW_ERR_OBJECT_TEXT, "pc_merge_page_annots");
        return 0;
    }
    // Only the page's own /Annots counts; the edit is planned before any
    // number is reserved, so a text that cannot take it costs none.
    enum { kAppendToArray, kNewEntry, kWholeValue } form = kNewEntry;
    std::string kept;   // elements kept when the value is replaced
    PdfEntry entry;
    std::size_t room = references_room(ctx);
    if (!pw_pdf_dict_find(text, open, "/Annots", &entry)) {
        form = kNewEntry;
        room += 16;
    } else if (entry.value.kind == PDF_VALUE_ARRAY && entry.value.complete) {
        form = kAppendToArray;
    } else {
        form = kWholeValue;
        room += 8;
        if (entry.value.kind == PDF_VALUE_REF) {
            std::string elements;
            // Unreadable here: the reference stays, as an element.
            kept = " " + (referenced_array_elements(ctx, text, &elements)
                              ? elements
                              : text.substr(entry.value.start, entry.value.end - entry.value.start));
            room += kept.size();
        }
    }
    if (text.size() + room + 1 > capacity) {
        pw_report(ctx, PW_ERR_NO_ROOM, "pc_merge_page_annots");
        return 0;
    }
    TextBuilder refs(ctx);
    append_new_references(ctx, refs);
    if (!refs.ok() || ctx->failed)
        return -1;
    const std::string references(refs.data(), refs.size());
    bool edited = false;
    switch (form) {
    case kNewEntry:
        edited = pw_pdf_dict_insert_last(&text, open, " /Annots [" + references + "] ");
        break;
    case kAppendToArray:
        edited = pw_pdf_array_insert(&text, entry.value.start, references);
        break;
    case kWholeValue:
        edited = pw_pdf_replace_value(&text, entry, "[" + kept + references + "] ");
        break;
    }
    if (!edited || text.size() + 1 > capacity) {
        pw_report(ctx, PW_ERR_NO_ROOM, "pc_merge_page_annots");
        return 0;
    }
    std::memcpy(page_text, text.c_str(), text.size() + 1);
    return 1;
}

void pc_write_annotations(WriterContext* ctx)
{
    if (!pw_valid(ctx) || ctx->failed)
        return;
    for (AnnotationRecord* r = ctx->annotations; r; r = r->next) {
        // A record that no /Annots refers to (its merge failed) is not written.
        if (r->object_number <= 0)
            continue;
        if (pw_begin_object(ctx, r->object_number) < 0)
            return;
        pw_write_string(ctx, " <<");
        switch (r->kind) {
        case PC_ANNOT_TEXT: write_text_note(ctx, *r); break;
        case PC_ANNOT_PAGE_LINK: write_page_link(ctx, *r); break;
        case PC_ANNOT_REMOTE_LINK: write_remote_link(ctx, *r); break;
        case PC_ANNOT_WEB_LINK: write_web_link(ctx, *r); break;
        case PC_ANNOT_LAUNCH_LINK: write_launch_link(ctx, *r); break;
        case PC_ANNOT_FILE: write_file_attachment(ctx, *r); break;
        default: pw_error(ctx, PW_ERR_ANNOTATION_KIND, "%d", r->kind); break;
        }
        pw_write_string(ctx, "/Type /Annot ");
        pw_write_string(ctx, ">> ");
        pw_write_string(ctx, "endobj ");
    }
    for (AnnotationRecord* r = ctx->annotations; r; r = r->next)
        if (r->kind == PC_ANNOT_FILE && r->object_number > 0 && r->target)
            write_embedded_file(ctx, *r);
}

namespace {

void reset_annotations(WriterContext* ctx)
{
    pc_init_annotation_style(ctx);
}

}  // namespace

const PwModuleHooks pc_annotation_hooks = {
    "annotations",
    reset_annotations,
    pc_free_annotations,
    nullptr,   // no page resources: the page's /Annots is written with its object
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

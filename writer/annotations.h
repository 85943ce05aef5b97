// Annotations of the page being written: links (to a page of this document,
// to a page of another PDF file, to a file to launch, to a URI), text notes
// and file attachments. They are collected in a list on the context while the
// page is drawn; when the page ends, a new page gets an /Annots array of
// references (pc_write_page_annots) and a stamped page of an opened file gets
// its existing /Annots merged (pc_merge_page_annots); then the annotation
// objects and any embedded file streams are written (pc_write_annotations)
// and the list is freed (pc_free_annotations).
//
// The border style set on the context (pc_set_border_style) is copied into
// every annotation made after it. A link with a border width of 0 shows no
// border: the width travels inside /BS as /W.
#pragma once

#include <cstddef>

#include "writer/writer_context.h"

namespace pw_detail {
class TextBuilder;
}

// Kinds of `AnnotationRecord`.
enum PcAnnotationKind : int {
    PC_ANNOT_TEXT = 0,          // a text note
    PC_ANNOT_PAGE_LINK = 1,     // a link to a page of this document
    PC_ANNOT_REMOTE_LINK = 2,   // a link to a page of another PDF file
    PC_ANNOT_WEB_LINK = 3,      // a link to a URI
    PC_ANNOT_LAUNCH_LINK = 4,   // a link that launches a file
    PC_ANNOT_FILE = 5,          // a file attachment with an embedded file stream
};

// Destinations of page and remote links (the keyword's index in
// `pc_destination_names`).
enum PcDestination : int {
    PC_DEST_RETAIN = 0,
    PC_DEST_FIT_PAGE = 1,
    PC_DEST_FIT_WIDTH = 2,
    PC_DEST_FIT_HEIGHT = 3,
    PC_DEST_FIT_BBOX = 4,
};

// Border settings: the context's current ones and the copy each record takes.
struct AnnotationBorder {
    int style;          // 0 solid, 1 dashed
    float width;        // line width of the border
    float color[3];     // r, g, b of /C
    float dash[2];      // on and off lengths of a dashed border
};

// One annotation of the current page. Made zeroed from the context's
// allocator; the strings are owned copies (freed by pc_free_annotations by kind).
struct AnnotationRecord {
    int kind;                   // PcAnnotationKind
    float rect[4];              // x1, y1, x2, y2 as passed by the caller
    int object_number;          // local number reserved with the page's /Annots;
                                // a file attachment's becomes its embedded file's
    AnnotationRecord* next;     // next record of the list
    int icon;                   // index into `pc_icon_names` (note, attachment)
    char* target;               // file name (kinds 2, 4, 5) or URI (kind 3)
    char* contents;             // text of a note or attachment, or null
    char* subtype;              // MIME subtype of an attached file, or null
    char* title;                // /T of a note or attachment, or null
    int open;                   // 1: the note is shown open
    int destination;            // PcDestination
    int page;                   // target page number, from 1
    AnnotationBorder border;    // the context's border settings when appended
};

/* Destination keywords by PcDestination: "retain" .. "fitbbox". */
extern const char* const pc_destination_names[5];

/* Icon names by icon index: "Graph" .. "Help" (11 names). */
extern const char* const pc_icon_names[11];

// ---------------------------------------------------------------------------
// Links (scope: page). A missing file name or URI is reported (9) and no link
// is made; an unknown destination word is reported (9) and the kind's default
// is used. Strings are copied.

/* Link to page `page` (from 1) of this document; `destination` is a keyword of
   `pc_destination_names` or null ("retain"). A page below 1 is reported (9)
   and page 1 is used. A page not written yet gets its object number reserved. */
void pc_add_page_link(WriterContext* ctx, float x1, float y1, float x2, float y2, int page,
                      const char* destination);

/* Link to page `page` of the PDF file `file_name`; null `destination` means
   "fitpage". */
void pc_add_remote_link(WriterContext* ctx, float x1, float y1, float x2, float y2,
                        const char* file_name, int page, const char* destination);

/* Link that launches the file `file_name`. */
void pc_add_launch_link(WriterContext* ctx, float x1, float y1, float x2, float y2,
                        const char* file_name);

/* Link to `uri`; an empty URI is reported (9) like a missing one. */
void pc_add_web_link(WriterContext* ctx, float x1, float y1, float x2, float y2, const char* uri);

/* Border of the annotations made from now on (scope: document, page): style
   null or "solid" 0, "dashed" 1, another word reports 9 and keeps the style;
   a width below 0 reports 9 and is stored all the same. */
void pc_set_border_style(WriterContext* ctx, const char* style, float width);

// ---------------------------------------------------------------------------
// Used by the page writer, the page overlay and the context's reset and release

/* Copies the current border settings into `record` and links it at the end of
   the page's list; the list owns it from then on. Null is ignored. */
void pc_append_annotation(WriterContext* ctx, AnnotationRecord* record);

/* Border settings back to solid, width 1, colour 0 0 0, dash 3 3 (document reset). */
void pc_init_annotation_style(WriterContext* ctx);

/* Empties the page's list at a page or overlay start; records a page left
   behind are freed, not leaked. */
void pc_clear_annotations(WriterContext* ctx);

/* New page: when the list is not empty, appends "/Annots[" with a reference
   per record (each gets a new object number) and "] " to the page object text. */
void pc_write_page_annots(WriterContext* ctx, pw_detail::TextBuilder& page_text);

/* Stamped page: merges a reference per record (each gets a new object number)
   into the /Annots of `page_text`, the NUL-terminated text of the page object,
   edited in place in a buffer of `capacity` bytes. Only the page dictionary's
   own /Annots counts. A direct array gets the references before its "]"; a
   missing /Annots is added before the dictionary's closing ">>"; an array
   given by reference becomes a direct array holding the referenced array's
   elements and the new references; any other value is replaced by an array.
   1 done (or nothing to do: empty list), 0 when the result would not fit
   (PW_ERR_NO_ROOM) or the text has no dictionary (PW_ERR_OBJECT_TEXT; text
   unchanged, no number reserved), -1 on failure. */
int pc_merge_page_annots(WriterContext* ctx, char* page_text, std::size_t capacity);

/* Writes every record of the list as an object under the number reserved for
   it, then the embedded file streams of the file attachments. */
void pc_write_annotations(WriterContext* ctx);

/* Frees the records and the strings their kind owns; a kind outside 0..5 is
   reported (10) and only its record freed. The list becomes empty. */
void pc_free_annotations(WriterContext* ctx);

/* The annotation module's hooks (its slot of writer/writer_context.h): the
   border style reset with the document, the page's list released with it. */
extern const PwModuleHooks pc_annotation_hooks;

// Document information (the values, their dictionary for a new file and for an
// incremental update, and its dates), the outline tree of a new file and the
// page-transition entry of page objects.
//
// Information values live in the context's `info_values` slots (PwInfoSlot);
// each keeps its form with it (`info_utf16_lengths`): a NUL-terminated text or
// a UTF-16 byte string taken over from a file. Set them through the functions
// below, never by hand, so the form is always known.
#pragma once

#include <cstddef>

#include "writer/writer_context.h"

// An extra key of the information dictionary; the list is owned by the context.
struct InfoKey {
    char* key;         // the key without its slash (written with name escaping)
    char* value;       // NUL-terminated text; a "Trapped" value is written as a name
    InfoKey* next;
};

// One entry of the outline table; entry 0 is the outline dictionary itself.
struct OutlineEntry {
    int object_number;     // local number of the entry's object
    int previous;          // object number of the previous sibling, 0 = none
    int next;              // object number of the next sibling, 0 = none
    int parent;            // index of the parent entry (0 = the outline dictionary)
    int first;             // index of the first child, 0 = none
    int last;              // index of the last child, 0 = none
    char* title;           // owned; a NUL-terminated text or FE FF UTF-16 with a zero unit
    std::size_t title_length;   // bytes of the title without its terminator
    int count;             // open descendants (shown with the entry when it is opened)
    int open;              // 1 = the entry is shown open
    int dest_mode;         // 0 XYZ, 1 Fit, 2 FitH, 3 FitV, 4 FitB
    int page;              // page number (index into `page_objects`)
    long top;              // top coordinate of mode 0, used when 1..99999
};

constexpr int PW_OUTLINE_SLOTS = 256;   // first size of the outline table

// ---------------------------------------------------------------------------
// Information values

/* Sets slot `slot` (PwInfoSlot) to a copy of `text`: a NUL-terminated text, or
   a UTF-16 text that begins with FE FF and ends with a zero unit. Null clears
   the slot. 1, 0 for an invalid context or slot, -1 when memory ran out. */
int pw_set_info_text(WriterContext* ctx, int slot, const char* text);

/* Sets slot `slot` to a copy of `length` bytes of UTF-16 taken from a file
   (FE FF first). 1, 0 for an invalid context, slot or length, -1 when memory ran out. */
int pw_set_info_utf16(WriterContext* ctx, int slot, const void* bytes, std::size_t length);

/* Appends an extra key (without slash) and its text value; both copied.
   1, 0 for an invalid context or argument, -1 when memory ran out. */
int pw_add_info_key(WriterContext* ctx, const char* key, const char* value);

/* Bytes of the value in `slot` without any terminator; 0 when not set. */
std::size_t pw_info_value_length(const WriterContext* ctx, int slot);

/* Clears every value, the extra keys and `info_number` (document reset). */
void pw_reset_info(WriterContext* ctx);

/* Releases the values and the extra-key list (document release). */
void pw_free_info(WriterContext* ctx);

// ---------------------------------------------------------------------------
// Information dictionary

/* Writes the information dictionary of a new file (save mode 0) or of a
   rewrite (save mode 1), keeping its number in `info_number`. */
void pw_write_info_dict(WriterContext* ctx);

/* Writes the information dictionary of an incremental update: under
   `info_number` when set (a source number, written as is), else as a new
   object whose number (base added) becomes `info_number` and `info_ref`. */
void pw_write_update_info_dict(WriterContext* ctx);

/* Writes one entry: `key` (with its slash and a blank) and the value in the
   form `utf16_length` gives (0 = NUL-terminated text); nothing for a null
   value. Encrypted for the information dictionary's object when the document is. */
void pw_write_info_text(WriterContext* ctx, const char* key, const char* value,
                        std::size_t utf16_length);

/* Writes /CreationDate (which 0) or /ModDate (which 1): the given date text
   (escaped), or now with the local offset from UTC. */
void pw_write_info_date(WriterContext* ctx, const char* date, int which);

/* Formats the local time of now as "D:YYYYMMDDHHmmSS" with "Z" or the offset
   "+HH'mm'"; returns `buffer` (at least 32 bytes). */
char* pw_format_date_now(char* buffer, std::size_t capacity);

// ---------------------------------------------------------------------------
// Outlines

/* Adds an outline item under entry `parent` (0 = top level) with a copy of
   `title` (text or FE FF UTF-16), shown open when `open` is 1, pointing at the
   current page with `outline_dest_mode` and `top`. Returns its index (1..),
   or -1 on failure (a bad parent or no memory). */
int pw_add_outline(WriterContext* ctx, const char* title, int parent, int open, long top);

/* Writes the outline dictionary and every item, when there are items. */
void pw_write_outlines(WriterContext* ctx);

/* Writes item `index` (1..`outline_count`). */
void pw_write_outline_item(WriterContext* ctx, int index);

/* Writes the catalog's "/Outlines n 0 R " when there are items. */
void pw_write_outlines_entry(WriterContext* ctx);

/* Forgets every item (document reset); the table stays. */
void pw_reset_outlines(WriterContext* ctx);

/* Releases the titles and the table (document release). */
void pw_free_outlines(WriterContext* ctx);

// ---------------------------------------------------------------------------
// Page transitions

/* Sets `transition_duration` in seconds. */
void pw_set_duration(WriterContext* ctx, float seconds);

/* Sets `transition_style` by name: "none", "split", "blinds", "box", "wipe",
   "dissolve", "glitter", "replace" (codes 0..7). 1, or 0 for an unknown name. */
int pw_set_transition(WriterContext* ctx, const char* name);

/* The /Trans entry of a page object for the current style ("" for style 0):
   for example "/Trans <</S/Dissolve>> ". A static text. */
const char* pw_transition_entry(const WriterContext* ctx);

/* Style and duration 0 (document reset). */
void pw_reset_transition(WriterContext* ctx);

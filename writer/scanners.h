// The read window over the source file of an update, and the object-text
// reads and edits that follow references into it.
//
// The update edits objects as PDF text (writer/pdf_syntax.h reads that text);
// when a value refers to another object of the source file (a shared /Font
// dictionary, a /ProcSet array), that object's text is fetched here: its
// bytes straight from the source file through a window, or, for an object the
// file keeps in an object stream (or whose bytes are not where the
// cross-reference says), through the reader document. An object the update
// has written again is read at its new place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "writer/writer_context.h"

// Bytes a read window takes from the source file at a time.
constexpr std::size_t PW_SCAN_WINDOW_SIZE = 0x50000;

// A read window: bytes of the source file, or one complete object text.
// Owned by the caller; the buffer comes from the process heap (like the other
// work buffers of the update) and grows when an object does not fit.
struct ScanWindow {
    char* data;                 // `capacity` + 1 bytes; data[count] is always NUL
    std::size_t capacity;       // bytes one fill may hold
    std::int32_t count;         // valid bytes in `data`
    std::int64_t next_offset;   // source offset of the byte after `data`, read by the
                                // next refill; -1: the window holds a complete text
                                // and is never refilled
};

/* Gives `window` an empty buffer of `capacity` bytes (process heap); 1, or 0
   when memory ran out. */
int pw_scan_window_init(ScanWindow* window, std::size_t capacity = PW_SCAN_WINDOW_SIZE);

/* Grows the window to at least `capacity` bytes, keeping its bytes; 1, or 0
   when memory ran out (the window is unchanged). */
int pw_scan_window_reserve(ScanWindow* window, std::size_t capacity);

/* Frees the window's buffer and empties it; null is ignored. */
void pw_scan_window_free(ScanWindow* window);

/* Fills `window` with the text of source object `object_number` from its
   header on, whole through "endobj" (the window grows for a long object), and
   puts the cursor at the window start. An object the update has written again
   is read at its new offset; an object that the source keeps in an object
   stream, or that is free, is fetched through the reader document and written
   as text. 1, or 0 with an empty window when the object has no known text. */
int pw_scan_seek_object(WriterContext* ctx, ScanWindow* window, const char** cursor,
                        std::int32_t object_number);

/* Fetches source object `object_number` through the reader document and
   writes "n g obj " + its text + "endobj" as the complete text of `window`.
   1, or 0 with an empty window when there is no reader document or the
   object is a stream. */
int pw_scan_fetch_object(WriterContext* ctx, ScanWindow* window, std::int32_t object_number);

/* Copies the value of `key` (exact, a key of the first dictionary of `text`
   itself) into `out` as a complete text when it is a dictionary or an array:
   a direct value "<<...>>" or "[...]" as it stands, or, for a reference
   "N G R", the whole text of object N from its header through "endobj"
   (pw_read_source_object), provided that object's value is a dictionary or
   an array. `out` grows to fit. 1 copied; 0 when the key is absent or its
   value is none of these (`out` untouched), or the referenced object is
   missing, a stream or unreadable (`out` empty). `text` may lie in `out`. */
int pw_text_dict_value(WriterContext* ctx, std::string_view text, ScanWindow* out, const char* key);

/* Fills `window` with the complete text of source object `number`:
   "N G obj <value> endobj", the value read whole by the object-text reader.
   The bytes of the source file are taken when they hold that object; else
   (an object stream, offsets the reader had to rebuild) the reader's object
   is written as text. 1, or 0 with an empty window when there is no such
   object or it is a stream (whose data an object text cannot carry). */
int pw_read_source_object(WriterContext* ctx, ScanWindow* window, std::int32_t number);

// One entry to add to a sub-dictionary of a page's resources.
struct PwResourceEntry {
    std::string name;    // with its slash: "/FXVUTE0"
    std::string value;   // "12 0 R"
};

/* Adds to sub-dictionary `category` ("/Font", "/ColorSpace", "/XObject",
   "/Pattern") of the resource dictionary that `resources` holds (the first
   dictionary of the text) every entry whose name it does not hold yet:
   - a direct dictionary gets them before its ">>";
   - a reference to a dictionary object: that object is written again as part
     of the update with the entries (its number noted), the text keeps the
     reference;
   - no such key: "<category> << entries >> " right after the resource
     dictionary's "<<";
   - any other value (null, a name, an array, a reference to a missing object
     or to a stream): taken as absent, the value becomes a direct dictionary
     of the entries.
   Returns the number of entries added (0: all present, or none given); -1
   when the text holds no complete dictionary (reported) or the document
   failed. */
int pw_merge_resource_entries(WriterContext* ctx, std::string* resources, const char* category,
                              const std::vector<PwResourceEntry>& entries);

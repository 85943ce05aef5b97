// Object-text scanners. The incremental update never parses the objects it
// changes: it edits their PDF text. These scanners are what every such edit
// shares: key search, white-space and token skipping, numbers, bracket
// matching, and the read window that fetches the text of an indirect object of
// the source file.
//
// Texts are NUL-terminated; a cursor is a pointer into one that the scanners
// move forward. Keys and keywords compare ASCII case-insensitively, as a prefix
// ("/Font" also finds "/FontDescriptor"). No scanner reads past a terminating
// NUL or past the valid bytes of a window, and a plain text is never refilled
// from the file.
#pragma once

#include <cstddef>
#include <cstdint>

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

/* Finds `key` from *cursor: 1 with the cursor on the match; 0 with the cursor
   on the first "endobj" or the terminating NUL, whichever comes first. */
int pw_scan_find_key(const char** cursor, const char* key);

/* As pw_scan_find_key, but only the terminating NUL ends the search. */
int pw_scan_find(const char** cursor, const char* text);

/* Moves the cursor past NUL, HT, LF, FF, CR and blank, refilling `window` from
   the source file when the cursor reaches its end. A null window means a plain
   text: the cursor stops at its NUL and nothing is read. */
void pw_scan_skip_space(WriterContext* ctx, ScanWindow* window, const char** cursor);

/* Moves the cursor past HT, LF, FF, CR and blank (stops at the NUL). */
void pw_scan_skip_blanks(const char** cursor);

/* Moves the cursor to the next NUL, white space, "/", "[", "]", "<" or ">". */
void pw_scan_token_end(const char** cursor);

/* Skips to the next decimal digit (a minus sign is skipped like any byte),
   converts the digits there and moves past them and every "." after them, so
   "-12.50 " gives 12 with the cursor on the blank. Refills `window` like
   pw_scan_skip_space; a null window means a plain text, never refilled.
   Returns 0 when no digit comes; saturates at 2147483647. */
std::int32_t pw_scan_number(WriterContext* ctx, ScanWindow* window, const char** cursor);

/* From `start` (on the open token) counts `open` and `close` tokens; 1 with
   *end just past the close token that balances the first open, 0 when the text
   ends first. Strings and comments are not recognised. */
int pw_scan_match_close(const char* start, const char* open, const char* close,
                        const char** end);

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
   1, or 0 with an empty window when there is no reader document. */
int pw_scan_fetch_object(WriterContext* ctx, ScanWindow* window, std::int32_t object_number);

/* Replaces *copy (freed first through the context; null allowed) by a new
   zeroed buffer from the context allocator holding the text from *cursor
   through "endobj" (70 bytes of room after it). The cursor stays. 1; 0 when no
   "endobj" comes (the copy then holds the rest of the text); -1 when memory
   ran out (*copy is null). */
int pw_scan_copy_object(WriterContext* ctx, const char** cursor, char** copy);

/* Copies the value of `key` of the dictionary text `text` into `out` as a
   complete text: a direct dictionary "<<...>>" or array "[...]", or, for a
   reference "N G R", the whole text of object N from its header through
   "endobj" (read through pw_scan_seek_object). `out` grows to fit. 1 found;
   0 when the key is absent, its value is none of these three (out untouched),
   or the referenced object has no text (out empty). `text` may lie in `out`. */
int pw_text_dict_value(WriterContext* ctx, const char* text, ScanWindow* out, const char* key);

// Forms for texts the caller goes on to edit.
inline int pw_scan_find_key(char** cursor, const char* key)
{
    const char* c = *cursor;
    int found = pw_scan_find_key(&c, key);
    *cursor = const_cast<char*>(c);
    return found;
}

inline int pw_scan_find(char** cursor, const char* text)
{
    const char* c = *cursor;
    int found = pw_scan_find(&c, text);
    *cursor = const_cast<char*>(c);
    return found;
}

inline void pw_scan_skip_blanks(char** cursor)
{
    const char* c = *cursor;
    pw_scan_skip_blanks(&c);
    *cursor = const_cast<char*>(c);
}

inline void pw_scan_token_end(char** cursor)
{
    const char* c = *cursor;
    pw_scan_token_end(&c);
    *cursor = const_cast<char*>(c);
}

inline int pw_scan_match_close(char* start, const char* open, const char* close, char** end)
{
    const char* e = nullptr;
    int found = pw_scan_match_close(start, open, close, &e);
    *end = const_cast<char*>(e);
    return found;
}

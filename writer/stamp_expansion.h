// Placeholders of stamp texts: backslash sequences for the page number, the
// page count, the date and time, information values and parts of the output
// path, replaced before a stamp is laid out; and the parameter key that turns
// outlined stamp text on and off.
//
// Stamp texts are host text (Windows-1252). Values that are not host text by
// nature are converted on the way in: information values taken over from a
// file as UTF-16 and the output path (UTF-8 on this platform).
//
//   \p page          \c page count       \P+n \P-n \Pn  page + or - n
//   \Pw+n \Pw-n      page + or - n zero-padded to w (1..9) digits
//   \b[n] \B[n]      page / page count numbered from n, padded to the field's width
//   \D day-month-year  \d month-day-year  \t hour:minute:second (local clock)
//   \T \A \S         Title, Author, Subject (left as written when not set)
//   \f \F            output path after / before its last '/' (the name the
//                    output will have, when it is written under another)
//   \n line feed     \\ one backslash      \h "1"   \H "XXX"
//   anything else    left as written
#pragma once

#include "writer/writer_context.h"

/* Expands the placeholders of `source` (NUL-terminated) into a new
   NUL-terminated text from the context's allocator, as long as the expansion
   needs; the caller frees it with `ctx->free_proc`. Null for an invalid
   context or a null source, or when memory ran out (the context then fails).
   The current page is `current_page` (else `page_count`); the page count is
   `source_page_count`. */
char* pc_expand_stamp_text(WriterContext* ctx, const char* source);

/* Makes \f and \F show `name` (copied) in place of the path the context writes
   to: the name its file will be given when it is written under a temporary
   one. Null goes back to that path. 1; 0 for an invalid context; -1 when
   memory ran out (nothing changes). */
int pc_set_stamp_output_name(WriterContext* ctx, const char* name);

/* Writes the key "textrendering" and its NUL (14 bytes) into `buffer` and
   returns `buffer`; null gives null. */
char* pc_text_rendering_key(char* buffer);

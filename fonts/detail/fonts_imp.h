// Private helpers shared by the font component's sources.
#pragma once

#include "fonts/font_record.h"

namespace pf_detail {

/* Puts the three built-in tables into slots 0-2 (the other slots are left as
   they are). */
void set_builtin_slots(WriterContext* ctx);

/* Releases the tables loaded into slots 3-127 and empties those slots. */
void free_loaded_encodings(WriterContext* ctx);

/* A copy of a plain NUL-terminated text from the context's allocator (null for
   a null text, or when memory ran out: the context has then failed). Names read
   from font and encoding files are plain bytes, never UTF-16 texts. */
char* copy_text(WriterContext* ctx, const char* text);

}  // namespace pf_detail

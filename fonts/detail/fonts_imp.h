// Private helpers shared by the font component's sources.
#pragma once

#include <cmath>
#include <cstdint>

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

/* `value` in a font's units (`units_per_em` to the em) in the 1000-unit space
   of PDF font metrics, rounded half away from zero. */
inline int to_1000_units(int value, std::uint16_t units_per_em)
{
    const double s = value * 1000.0 / units_per_em;
    return static_cast<int>(s >= 0 ? std::floor(s + 0.5) : std::ceil(s - 0.5));
}

}  // namespace pf_detail

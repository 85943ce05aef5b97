// Private helpers shared by the font component's sources.
#pragma once

#include "fonts/font_record.h"

namespace pf_detail {

/* Puts the three built-in tables into slots 0-2 (the other slots are left as
   they are). */
void set_builtin_slots(WriterContext* ctx);

/* Releases the tables loaded into slots 3-127 and empties those slots. */
void free_loaded_encodings(WriterContext* ctx);

}  // namespace pf_detail

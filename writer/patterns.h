// The pattern table of a document and pattern colours: selecting a pattern as
// fill or stroke colour, the /Pattern resources of a new page and their merge
// into the resources of a page stamped in an update. No operation of the
// library defines a pattern, so the table made at reset stays empty and a
// pattern colour names none; the operations work on a table that holds
// entries all the same.
#pragma once

#include <string>

#include "writer/writer_context.h"

constexpr int PC_FIRST_PATTERN_SLOTS = 4;   // entries after a reset

// One pattern; its index is its handle and the number in its resource name
// "/P<tag><index>".
struct PatternEntry {
    int object_number;   // local number of the pattern object, -1 none
    int paint_type;      // 1 coloured (its own colours), 2 uncoloured (painted in an
                         // underlying colour)
    int used_on_page;    // 1 when the current page uses it; cleared when the page's
                         // resources are written or merged
};

/* Makes a fresh empty table (4 entries, count 0), freeing an old one; 1 or -1. */
int pc_init_patterns(WriterContext* ctx);

/* Frees the table. */
void pc_free_patterns(WriterContext* ctx);

/* Selects pattern `index` as the "fill", "stroke" or "both" colour: a coloured
   pattern "/Pattern cs /P<tag><i> scn", an uncoloured one through a pattern
   colour space that captures the current colour, its components and
   "/P<tag><i> scn" (CS/SCN for stroke). The colour state then holds the
   pattern, so a later colour is written again. An index that names no
   pattern is reported and nothing written. */
void pc_set_pattern_color(WriterContext* ctx, const char* which, int index);

/* Writes the components of the current fill (`fill` 1) or stroke colour,
   without a trailing blank; a colour that cannot underlie a pattern is
   reported and nothing written. */
void pc_write_underlying_color(WriterContext* ctx, int fill);

/* Writes "/Pattern <<" with every used entry (clearing the marks) and ">> ";
   nothing when none is used. */
void pc_write_page_patterns(WriterContext* ctx);

/* Merges the used entries into `resources` (a text whose first dictionary is
   the page's resource dictionary) through the resource merge of
   writer/scanners.h and clears the marks. 1 (also when none is used), 0 when
   the text holds no dictionary (reported; marks kept), -1 when the document
   failed. */
int pc_merge_page_patterns(WriterContext* ctx, std::string* resources);

/* The pattern module's hooks (its slot of writer/writer_context.h). */
extern const PwModuleHooks pc_pattern_hooks;

// Fill and stroke colours of the content stream (gray, RGB, CMYK, spot) kept
// in the colour level of the graphics-state stack so an unchanged colour is
// not written twice, and the context's colour-space table: separation and
// pattern colour spaces, written as objects at the end of the document, listed
// in the /ColorSpace resources of every page that uses them and merged into
// the resources of an existing page that is stamped.
#pragma once

#include <cstddef>

#include "writer/graphics_state.h"
#include "writer/writer_context.h"

// Colour kinds, shared by the colour state, the colour-space table and the
// image writer; they index `pc_color_space_names`.
enum PcColorKind : int {
    PC_COLOR_GRAY = 0,
    PC_COLOR_RGB = 1,
    PC_COLOR_CMYK = 2,
    PC_COLOR_CALGRAY = 3,
    PC_COLOR_CALRGB = 4,
    PC_COLOR_LAB = 5,
    PC_COLOR_INDEXED = 6,
    PC_COLOR_PATTERN = 7,
    PC_COLOR_SEPARATION = 8,   // a spot colour
    PC_COLOR_INVALID = 9,
    PC_COLOR_KINDS = 10
};

/* PDF names of the colour kinds: "DeviceGray" .. "Separation", "Invalid_CS". */
extern const char* const pc_color_space_names[PC_COLOR_KINDS];

// One entry of the colour-space table; its index is its handle and the
// number in its resource name "/CS<tag><index>".
struct ColorSpaceEntry {
    int object_number;      // local number reserved when the entry was made
    int used_on_page;       // 1 when the current page uses it; cleared when the
                            // page's resources are written or merged
    char* name;             // colorant of a separation (owned, context memory)
    int kind;               // PC_COLOR_SEPARATION or PC_COLOR_PATTERN
    ColorValue captured;    // the fill colour current when the entry was made
};

/* The colour-space index that a spot colour keeps in c[1]. */
int pc_color_index(const ColorValue& color);

/* Stores a colour-space index into c[1] of a spot colour. */
void pc_set_color_index(ColorValue& color, int index);

// ---------------------------------------------------------------------------
// Colours. `which` is "fill", "stroke" or "both". Between pages (document
// scope) a colour is stored but written nowhere; while no stream is open or a
// path is being built it is reported and neither stored nor written.

/* Sets a colour: `space` "gray" (c1), "rgb" (c1..c3), "cmyk" (c1..c4), "spot"
   (c1 = colour-space index, c2 = tint) or "pattern" (c1 = pattern index). */
void pc_set_color(WriterContext* ctx, const char* which, const char* space, float c1, float c2,
                  float c3, float c4);

/* "g"/"G" for a gray level in 0..1.000015 (else error 11, nothing set). */
void pc_set_gray(WriterContext* ctx, const char* which, float gray);

/* "rg"/"RG"; components in 0..1.000015 (else error 11); three equal ones are gray. */
void pc_set_rgb(WriterContext* ctx, const char* which, float r, float g, float b);

/* "k"/"K"; a component outside 0..1.000015 sets nothing and reports nothing. */
void pc_set_cmyk(WriterContext* ctx, const char* which, float c, float m, float y, float k);

/* Selects separation entry `index` with `tint` ("cs scn"/"CS SCN") and marks it
   used; an index that is no separation entry reports 9 and sets nothing. */
void pc_set_spot(WriterContext* ctx, const char* which, int index, float tint);

/* Current level's fill and stroke back to black gray. */
void pc_reset_color_state(WriterContext* ctx);

// ---------------------------------------------------------------------------
// Colour-space table

/* Creates the table (4 entries, count 0), freeing an old one; 1 or -1. */
int pc_init_color_spaces(WriterContext* ctx);

/* Doubles the table; 1, or -1 when memory ran out (the context fails). */
int pc_grow_color_spaces(WriterContext* ctx);

/* Frees every entry's name and the table. */
void pc_free_color_spaces(WriterContext* ctx);

/* Adds a separation (kind 8, `name` copied) or pattern (kind 7, no name)
   colour space capturing the current fill colour, marked used; returns its
   index, or -1 (other kinds report 10; no memory fails the context). */
int pc_add_color_space(WriterContext* ctx, int kind, const char* name);

/* Writes "/ColorSpace <<" with every used entry (clearing its mark) and ">> "
   while a new page's resources are written; nothing when none is used. */
void pc_write_page_color_spaces(WriterContext* ctx);

/* Writes every entry as an indirect object under its reserved number (the
   end of a document). */
void pc_write_color_spaces(WriterContext* ctx);

/* Merges the used entries into `resources`, the text of an existing page's
   resource dictionary (starting at or before its "<<"), edited in place in a
   buffer of `capacity` bytes, through the resource merge of
   writer/scanners.h: only the dictionary's own /ColorSpace counts, names
   already present are not added again, a /ColorSpace given by reference is
   rewritten as an object of the update. 1 done (or nothing to do), 0 when the
   text holds no dictionary (PW_ERR_OBJECT_TEXT) or the result would not fit
   (PW_ERR_NO_ROOM; text and marks unchanged), -1 on failure. */
int pc_merge_page_color_spaces(WriterContext* ctx, char* resources, std::size_t capacity);

/* Inserts the used entries that are not present yet at the close of the
   first dictionary of `text` (an object text), in place in a buffer of
   `capacity` bytes, and clears the marks. Returns the number of entries
   added; -1 when the text has no dictionary (PW_ERR_OBJECT_TEXT) or the
   result would not fit (PW_ERR_NO_ROOM; text and marks unchanged). */
int pc_merge_color_space_dict(WriterContext* ctx, char* text, std::size_t capacity);

/* The colour-space module's hooks (its slot of writer/writer_context.h): the
   table made and released with the document, the /ColorSpace entries of new
   and stamped pages, and the colour-space objects at the end of a document
   and in the update tail. */
extern const PwModuleHooks pc_color_space_hooks;

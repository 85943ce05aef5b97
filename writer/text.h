// Text operators: text objects ("BT " / "ET "), font selection ("Tf"), the
// text state (spacing, scaling, leading, rendering mode, rise), positioning
// with a full text matrix ("Tm"), strings shown with "Tj" and the next-line
// operator "'", the underline, overline and strike-out lines, and string
// widths measured from the fonts' width tables.
//
// The text state lives in the `TextStateLevel` of the graphics-state stack
// (writer/graphics_state.h), so it follows "q" and "Q". The context carries
// `text_params_written` (0 after "BT " and after a change of leading, word or
// character spacing: the next show writes them) and the three decoration flags.
//
// Operators write only into an open content stream outside a path; called
// elsewhere they report a scope error and change nothing. A call in the
// wrong scope with a stream open reports and goes on.
#pragma once

#include <cstddef>

#include "writer/writer_context.h"

// ---------------------------------------------------------------------------
// Public operators (scope: page, pattern and template content)

/* Selects font handle `font` at `size` points ("/F<tag><font> size Tf "), marks
   it used on the page and sets the leading to `size`. A handle outside the font
   list reports 9 and changes nothing; a size of 0 reports 9 and is written. */
void pc_set_font(WriterContext* ctx, int font, float size);

/* Moves the text position and the line start to (x, y), writing "BT " when no
   text object is open and always the full "Tm". */
void pc_set_text_pos(WriterContext* ctx, float x, float y);

/* Shows the NUL-terminated `text` at the current text position and advances it
   by the text's width. No font selected: reports 3 and writes nothing. Null or
   empty: nothing. Borrowed: `text` is only read. */
void pc_show(WriterContext* ctx, const char* text);

/* As pc_show for `length` bytes of `text` (0 = up to the NUL). */
void pc_show_len(WriterContext* ctx, const char* text, std::size_t length);

/* Shows `text` at (x, y), always with a "Tm". A null `text` only moves the text
   position and line start to (x, y), writing nothing. */
void pc_show_xy(WriterContext* ctx, const char* text, float x, float y);

/* As pc_show_xy for `length` bytes of `text` (0 = up to the NUL). */
void pc_show_xy_len(WriterContext* ctx, const char* text, std::size_t length, float x, float y);

/* Moves to the start of the next line (down by the leading) and shows `text`
   there; a null or empty text still shows an empty string. No font selected:
   reports 3 and writes nothing. */
void pc_continue_text(WriterContext* ctx, const char* text);

/* As pc_continue_text for `length` bytes of `text` (0 = up to the NUL). */
void pc_continue_text_len(WriterContext* ctx, const char* text, std::size_t length);

/* Width of `text` in font `font` at `size` with the current spacing, scaling
   and text matrix; 0 for a null or empty text or a bad context. A handle
   outside the font list reports 9 and answers 0; a size of 0 reports 9. */
float pc_string_width(WriterContext* ctx, const char* text, int font, float size);

/* As pc_string_width for `length` bytes of `text` (0 = up to the NUL). */
float pc_string_width_len(WriterContext* ctx, const char* text, std::size_t length, int font,
                          float size);

// ---------------------------------------------------------------------------
// Text-state setters, reached through the parameter setter (which checks the
// context's scope). Between pages they store the value only.

/* Character spacing: 0 is written at once ("0 Tc "), any other value by the next show. */
void pc_set_char_spacing(WriterContext* ctx, float value);

/* Word spacing: 0 is written at once ("0 Tw "), any other value by the next show. */
void pc_set_word_spacing(WriterContext* ctx, float value);

/* Horizontal scaling in percent ("Tz"), stored as a factor; 0 reports 9 and is
   applied all the same; an unchanged value writes nothing. */
void pc_set_horiz_scaling(WriterContext* ctx, float percent);

/* Leading: stored; a changed value is written ("TL") by the next show. */
void pc_set_leading(WriterContext* ctx, float value);

/* Rendering mode 0..7 ("Tr"); outside that range reports 11 and changes
   nothing; an unchanged mode writes nothing. Modes 4..7 (clipping) close the
   text object after every show. */
void pc_set_text_rendering(WriterContext* ctx, int mode);

/* Text rise ("Ts"); an unchanged value writes nothing. */
void pc_set_text_rise(WriterContext* ctx, float value);

// ---------------------------------------------------------------------------
// Used by other writer modules (no context or scope report of their own)

/* Opens a text object when none is open ("BT ", /Text procedure set, current
   point 0 0, pending parameters cleared); then, when `write_matrix` is nonzero,
   writes the full text matrix ("Tm"). */
void pc_begin_text(WriterContext* ctx, int write_matrix);

/* Resets the current text level, the decoration flags and
   `text_params_written`. Called at page start and end and at document reset. */
void pc_reset_text_state(WriterContext* ctx);

/* Width of `length` bytes of `text` (0 = up to the NUL) in font `font` at
   `size`, summed in extended precision, times text matrix a and the scaling
   factor; 0 for a CJK font with a predefined CMap or a handle outside the list. */
float pc_text_width(WriterContext* ctx, const char* text, std::size_t length, int font, float size);

/* Draws the decoration line under, over or through `length` bytes of `text`
   shown in the current font from (x, y); nothing for a CJK font or a zero width. */
void pc_draw_underline(WriterContext* ctx, const char* text, std::size_t length, float x, float y);
void pc_draw_overline(WriterContext* ctx, const char* text, std::size_t length, float x, float y);
void pc_draw_strikeout(WriterContext* ctx, const char* text, std::size_t length, float x, float y);

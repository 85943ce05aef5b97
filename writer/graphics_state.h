// The writer's shadow of the PDF graphics state: three stacks of ten levels
// (general, text and colour state) indexed by `save_depth`, the content mode,
// and the operators that save, restore, transform and set the line state.
// Paths (paths.cpp), colours (colour.h) and text keep their fields in the same
// stack, so every one of them follows "q" and "Q".
//
// Content operators write into the content stream that is open on the context.
// They never write while no stream is open (bytes between objects would break
// the file) nor while a path is being built (a state or colour change there is
// not allowed by PDF): such a call is reported and leaves the state unchanged.
#pragma once

#include "writer/writer_context.h"

constexpr int PC_STATE_LEVELS = 10;    // levels of every stack: save depth 0..9

// `content_mode` values.
enum PcContentMode : int {
    PC_MODE_NONE = 0,     // no content stream open
    PC_MODE_STREAM = 1,   // in a content stream, outside paths and text
    PC_MODE_PATH = 2,     // after "m" or "re", before the painting operator
    PC_MODE_TEXT = 3,     // after "BT ", before "ET "
};

// General state of one save level (line state, matrix, current point).
struct GeneralStateLevel {
    float ctm[6];           // a b c d e f; reset 1 0 0 1 0 0
    float current_x;        // current point of the path being built; reset 0
    float current_y;
    float subpath_x;        // start of the current subpath ("m" and "re"); not reset
    float subpath_y;
    float line_width;       // last "w"; reset 1
    int line_cap;           // last "J"; reset 0
    int line_join;          // last "j"; reset 0
    float miter_limit;      // last "M"; reset 10
    float flatness;         // last "i"; -1 = never set
    int dash_active;        // 1 while a dash pattern is in force; reset 0
};

// Text state of one save level. Owned by the text operators; the stack only
// carries it through saves and restores.
struct TextStateLevel {
    float char_spacing;     // reset 0
    float word_spacing;     // reset 0
    float horiz_scaling;    // as a factor; reset 1
    float leading;          // reset 0
    int font_index;         // index into `fonts`; -1 = no font selected
    float font_size;        // reset 0
    float text_matrix[6];   // reset 1 0 0 1 0 0; e f = current text position
    int rendering_mode;     // reset 0
    float rise;             // reset 0
    float line_matrix[6];   // reset 1 0 0 1 0 0; e f = start of the current line
};

// One colour: a `PcColorKind` and up to four components. Gray uses c[0], RGB
// c[0..2], CMYK c[0..3]; a spot colour keeps its tint in c[0] and the
// colour-space index as int32 bits in c[1] (see pc_color_index); a pattern
// keeps the pattern index in c[0].
struct ColorValue {
    int kind;
    float c[4];
};

// Colour state of one save level.
struct ColorStateLevel {
    ColorValue fill;        // reset gray, c[0] = 0 (black)
    ColorValue stroke;      // reset gray, c[0] = 0 (black)
};

// The three stacks; level `save_depth` of each is the current state.
struct GraphicsStateStack {
    GeneralStateLevel general[PC_STATE_LEVELS];
    TextStateLevel text[PC_STATE_LEVELS];
    ColorStateLevel color[PC_STATE_LEVELS];
};

// ---------------------------------------------------------------------------
// The stack's life (called by the context's reset and release)

/* Allocates `graphics_state` when missing and resets every level of the three
   stacks, `save_depth` and `fill_rule`; 1, or -1 when memory ran out (the
   context then fails). */
int pc_init_graphics_state(WriterContext* ctx);

/* Releases `graphics_state`; null or invalid context: nothing. */
void pc_free_graphics_state(WriterContext* ctx);

/* Resets the current general level to its reset values and `fill_rule` to 0. */
void pc_reset_graphics_state(WriterContext* ctx);

/* The current level of each stack (borrowed from the context); null for an
   invalid context or before the stack exists. */
GeneralStateLevel* pc_general_state(WriterContext* ctx);
TextStateLevel* pc_text_state(WriterContext* ctx);
ColorStateLevel* pc_color_state(WriterContext* ctx);

/* True when operators may write now: a content stream is open and no path is
   being built. Otherwise reports a scope error and returns false. */
bool pc_content_ready(WriterContext* ctx, const char* caller);

// ---------------------------------------------------------------------------
// Operators (scope: page, pattern and template content)

/* Writes "q " and pushes the three stacks; at depth 9 reports 3 and writes nothing. */
void pc_save(WriterContext* ctx);

/* Writes "Q " and pops the three stacks; at depth 0 reports 3 and writes nothing. */
void pc_restore(WriterContext* ctx);

/* Moves the origin by tx, ty ("cm"); 0 0 writes nothing. */
void pc_translate(WriterContext* ctx, float tx, float ty);

/* Scales by sx, sy ("cm"); 1 1 writes nothing; a zero factor reports 9 and is written. */
void pc_scale(WriterContext* ctx, float sx, float sy);

/* Rotates by `degrees` counter-clockwise ("cm"); 0 writes nothing. */
void pc_rotate(WriterContext* ctx, float degrees);

/* Sets the dash pattern "[on off] 0 d "; 0 0 ends an active pattern with "[] 0 d ". */
void pc_set_dash(WriterContext* ctx, float on, float off);

/* Writes "value i " when 0 <= value <= 100 and it differs from the current flatness. */
void pc_set_flatness(WriterContext* ctx, float value);

/* Writes "join j " for 0..2 when it differs from the current join. */
void pc_set_line_join(WriterContext* ctx, int join);

/* Writes "cap J " for 0..2 when it differs from the current cap. */
void pc_set_line_cap(WriterContext* ctx, int cap);

/* Writes "limit M " for limit >= 1 when it differs from the current limit. */
void pc_set_miter_limit(WriterContext* ctx, float limit);

/* Writes "width w " for width > 0 when it differs from the current width. */
void pc_set_line_width(WriterContext* ctx, float width);

// ---------------------------------------------------------------------------
// Used by other writer modules (no context or scope report of their own)

/* True when `m` is exactly 1 0 0 1 0 0. */
bool pc_matrix_is_identity(const float m[6]);

/* result = m applied before ctm ("cm" semantics), in single precision;
   `result` may alias either input. */
void pc_matrix_concat(const float m[6], const float ctm[6], float result[6]);

/* Writes "a b c d e f cm " (closing an open text object first) and updates the
   current matrix; the identity, no open stream or an open path write nothing. */
void pc_concat(WriterContext* ctx, const float m[6]);

/* Re-asserts the default colour and line state through the setters, so only
   what differs from the default is written. */
void pc_write_default_graphics_state(WriterContext* ctx);

/* Writes "ET " and returns to stream mode when a text object is open. */
void pc_end_text(WriterContext* ctx);

// ---------------------------------------------------------------------------
// Paths (paths.cpp). "m" and "re" open the path scope (scope value 32 pushed
// on the scope stack, content mode 2); a painting operator closes it.

/* Starts a subpath at x, y: "x y m " (closes an open text object first). */
void pc_moveto(WriterContext* ctx, float x, float y);

/* Adds a line to x, y: "x y l "; outside a path reported and still written. */
void pc_lineto(WriterContext* ctx, float x, float y);

/* Adds a rectangle: "x y w h re " (closes an open text object first). */
void pc_rect(WriterContext* ctx, float x, float y, float width, float height);

/* Strokes the path: "S " and leaves the path scope. */
void pc_stroke(WriterContext* ctx);

/* Fills and strokes the path: "B " (nonzero) or "B* " (even-odd); outside a
   path nothing at all. */
void pc_fill_stroke(WriterContext* ctx);

/* Enters the path scope unless it is current already (text object closed). */
void pc_begin_path(WriterContext* ctx);

/* Leaves the path scope: stream mode, scope popped, current point 0, 0. */
void pc_end_path(WriterContext* ctx);

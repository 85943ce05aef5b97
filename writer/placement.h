// Placement of boxes on a page for the item renderers of the document API:
// the page settings of a context and their reset, position codes resolved on
// the page box (turned by the page's own rotation), offsets turned into page
// space, the size of a turned box, the bit setter of permission masks and the
// codes of the standard font names (which font a renderer looks up how).
//
// Frame: the page box in its stored orientation, x to the right from its left
// edge, y downwards from its top edge; the renderers turn results into PDF
// page space themselves. Integer points throughout, except the turning of
// points and boxes, which is single precision.
#pragma once

#include <cstdint>

#include "writer/writer_context.h"

// Position codes, held in both x and y of an item. -1 to -8 run once around
// the page, clockwise as displayed, from the top-left corner; two steps are a
// quarter turn.
enum PagePosition : std::int32_t {
    PositionTopLeft = -1,
    PositionTopCenter = -2,
    PositionTopRight = -3,
    PositionRightCenter = -4,
    PositionRightBottom = -5,
    PositionBottomCenter = -6,
    PositionLeftBottom = -7,
    PositionLeftCenter = -8,
    PositionCenter = -9,
};

/* Sets the stamp font encoding to "host" and clears the bold and italic flags;
   with `keep_page` 0 also the page box to 594 x 792 and the rotation to 0. */
void pw_reset_page_settings(WriterContext* ctx, int keep_page);

/* Places a `w` x `h` box on the page box: when *x and *y hold a position code
   they become the box's top-left corner (a code -1..-8 first turned by the
   page rotation, insets from the edges); other values are kept as a position.
   *centre_x and *centre_y receive the box's centre. Null pointers: nothing. */
void pw_place_box(WriterContext* ctx, std::int32_t w, std::int32_t h, std::int32_t inset_x,
                  std::int32_t inset_y, std::int32_t* x, std::int32_t* y,
                  std::int32_t* centre_x, std::int32_t* centre_y);

/* Turns an offset given as displayed (y downwards) into page space of the
   stored page (y upwards) by the page rotation. */
void pw_rotate_offset(WriterContext* ctx, std::int32_t offset_x, std::int32_t offset_y,
                      std::int32_t* rx, std::int32_t* ry);

/* Turns the point (*x, *y) by `angle` degrees, in single precision. */
void pw_rotate_point(float* x, float* y, std::int32_t angle);

/* Replaces *w and *h by the size of the axis-parallel box around a *w x *h
   rectangle turned by `angle` degrees (callers truncate: a quarter turn may
   give one point less than the exchanged sizes). */
void pw_rotated_extent(float* w, float* h, std::int32_t angle);

/* Adds bit `n` (1..32, counted from 1) to *mask and returns the mask; other
   `n` leave it unchanged. Callers set each bit once. */
std::uint32_t pw_set_bit(std::uint32_t* mask, std::int32_t n);

/* Sets the page rotation of the page settings (the /Rotate of the next new
   page, the turn the placement functions apply). */
void pw_set_page_rotation(WriterContext* ctx, std::int32_t rotation);

/* Answers the standard-font code of `name` compared ignoring case (100 "Times-Roman",
   200 "Courier", 300 "Helvetica", 400 "Symbol", 500 "ZapfDingbats", +1..+3 for
   bold, italic/oblique and both), or 0 for any other name or null. */
int32_t pw_base14_font_code(const char* name);

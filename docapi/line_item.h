// The line renderer: draws one `LineStampItem` onto the page a writer context
// has open (a new page, or a page of an opened file being stamped), and the
// filled rectangle the text flow puts behind its lines.
//
// A line's length comes from the page as displayed (a percentage of its
// height, else of its width, else the whole width); its box (length x line
// width) is placed by position or position code like a stamp's, but not
// turned: the line turns about the box's centre by the item's rotation plus
// the page's. It is drawn in the item's colour inside a save and restore and
// closed in a content stream of its own, under or over the page's content by
// the item's `background` flag.
#pragma once

#include <cstdint>

#include "docapi/page_description.h"
#include "writer/writer_context.h"

/* Draws `item` onto the context's open page; 1 (0 only for an invalid
   context). Leaves the page with one content stream more, a fresh one open.
   Borrowed: `item` is only read. */
int drawLineStampItem(WriterContext* ctx, const LineStampItem& item);

/* Draws the rectangle with corners (x1, y1) and (x2, y2), in points from the
   page's top-left corner with y downwards, outlined with `line_width` (held
   to 1..1000) in `stroke_color` and, when `fill` is nonzero, filled with
   `fill_color` (COLORREFs). 1 drawn; 0 refused: a coordinate below 0 or from
   14400 up, or no area (x1 = x2 or y1 = y2). */
int drawRectangle(WriterContext* ctx, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                  std::int32_t y2, std::int32_t line_width, std::int32_t stroke_color, int fill,
                  std::int32_t fill_color);

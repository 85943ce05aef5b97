// The text stamp renderer: draws one `TextStampItem` onto the page a writer
// context has open (a new page begun with pw_begin_page, or a page of an
// opened file being stamped through the page overlay). It expands the
// placeholders, selects the font, lays the text out in lines (newlines, box
// width, page width, word wrap), pads lines for centre or right alignment,
// sizes the box, turns it by the stamp's rotation, places it on the page box
// by position or position code (with the page's own rotation), draws the
// lines in the item's colour (optionally outlined), adds the item's link and
// closes the item's content in a content stream of its own, placed under or
// over the page's own content by the item's `background` flag.
//
// The item's text is host text (Windows-1252): callers holding UTF-8 convert
// it first (platform/codepage.h). The item is only read: applying it any
// number of times never changes it.
#pragma once

#include <cstdint>

#include "docapi/page_description.h"
#include "writer/writer_context.h"

// Most lines one stamp lays out.
constexpr int kMaxStampLines = 1024;

// Most blanks put in front of a line to centre or right-align it.
constexpr int kMaxAlignPadding = 2047;

// The lines of a laid-out stamp text. `count` and `widest` are 0 before use
// (the tables are read only below `count`); the strings come from the
// context's allocator and are released with freeTextLines.
struct LineLayout {
    std::int32_t count;                     // lines recorded, 0..kMaxStampLines
    std::int32_t widest;                    // largest line width
    std::int32_t widths[kMaxStampLines];    // width of each line in points, truncated
    char* lines[kMaxStampLines];            // each line as its own NUL-terminated copy
};

/* Draws `item` onto the context's open page. 1 drawn (also when nothing was
   visible); 0 when the context is invalid, memory for the work texts ran out
   or the font cannot be had (nothing drawn then). Leaves the page with one
   content stream more, a fresh one open. Borrowed: `item` is only read. */
int drawTextStampItem(WriterContext* ctx, const TextStampItem& item);

/* Breaks `text` (NUL-terminated, borrowed) into the lines of `layout` (which
   must be zeroed): at newlines, at `box_width` when it is > 0 and at the page
   width less 2 points; with `word_wrap` nonzero at a blank. At most
   kMaxStampLines lines, and at most box_height / font_size when box_height > 0. */
void layoutTextLines(WriterContext* ctx, int font, std::int32_t font_size, std::int32_t box_width,
                     std::int32_t box_height, std::int32_t word_wrap, const char* text,
                     LineLayout* layout);

/* Puts blanks in front of every line narrower than `box_width` (at most
   kMaxAlignPadding) so that it ends as near the box's centre line (`centre`
   nonzero) or right edge (`right` nonzero) as whole blanks allow. The recorded
   widths stay as they were. Neither flag set: nothing. */
void alignTextLines(WriterContext* ctx, int font, std::int32_t font_size, std::int32_t box_width,
                    int centre, int right, LineLayout* layout);

/* Sets the text start of a placed stamp (for a turned stamp also the
   transformation about the box centre) and adds the link of `link_kind` over
   the box: the box is `box_width` x `box_height` in page space, the unturned
   text box `unturned_width` x `unturned_height`; (x, y) is the box's top-left
   and (centre_x, centre_y) its centre, both from the page box's top-left
   corner downwards; the offsets are in page space (y upwards). */
void addTextStampItemLink(WriterContext* ctx, std::int32_t font_size, std::int32_t box_width,
                          std::int32_t box_height, std::int32_t angle, std::int32_t link_kind,
                          const char* link_target, std::int32_t link_page,
                          std::int32_t unturned_width, std::int32_t unturned_height,
                          std::int32_t offset_x, std::int32_t offset_y, std::int32_t centre_x,
                          std::int32_t centre_y, std::int32_t x, std::int32_t y);

/* Frees the line strings of `layout` and empties it. Null: nothing. */
void freeTextLines(WriterContext* ctx, LineLayout* layout);

/* The page rotation the renderers work with: `rotation` brought into 0..359
   and snapped to the nearest quarter turn (up to 45 counts as 0, up to 135
   as 90, up to 225 as 180, up to 315 as 270, above as 0). */
std::int32_t snapPageRotation(std::int32_t rotation);

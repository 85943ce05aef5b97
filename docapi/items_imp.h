// What the item renderers share (text stamp, line, image and text flow):
// whole-point truncation, the snapped page rotation, item colours, the font
// lookup by name, the placing of an item's box, the content stream an item
// closes, and the link over an item's box. Private to the document API.
#pragma once

#include <cstdint>

#include "writer/writer_context.h"

namespace docapi_imp {

// Scopes an item may be drawn in: page content and the two further content scopes.
constexpr int kContentScopes = PW_SCOPE_PAGE | PW_SCOPE_PATTERN | PW_SCOPE_TEMPLATE;

// Largest page side in points, and the largest image side an item draws.
constexpr std::int32_t kMaxPageSide = 14400;

/* `v` cut towards zero to whole points; NaN gives 0, values beyond the int32
   range are held at its ends. */
std::int32_t truncatePoints(double v);

/* `v` cut back to int32 as the placement functions work (wide arithmetic on
   page coordinates first). */
inline std::int32_t narrow(std::int64_t v)
{
    return static_cast<std::int32_t>(v);
}

/* Red, green and blue (0..1) of a COLORREF: red in the low byte. */
void colourComponents(std::int32_t colorref, float rgb[3]);

/* Font `name` for an item: one of the 14 standard fonts (any case) with the
   page settings' encoding, else an installed font's face. The font handle,
   or a negative value when it cannot be had (or `name` is null). */
int findItemFont(WriterContext* ctx, const char* name);

// An item's box placed on the page.
struct ItemBox {
    std::int32_t unturned_w, unturned_h;   // the box as sized
    std::int32_t w, h;                     // the axis-parallel extent of the turned box
    std::int32_t x, y;                     // where it was placed (pw_place_box)
    std::int32_t centre_x, centre_y;       // its centre, from the page box's top left
    std::int32_t off_x, off_y;             // the item's offset turned into page space
};

/* Turns a `w` x `h` box by `angle` degrees (0: as it is; the extent cut to
   whole points), places it at (`x`, `y`) and turns the offset
   (`offset_x`, `offset_y`) with the page. */
ItemBox placeItemBox(WriterContext* ctx, std::int32_t w, std::int32_t h, std::int32_t angle,
                     std::int32_t x, std::int32_t y, std::int32_t offset_x, std::int32_t offset_y);

/* Closes the item's content in a stream of its own and opens a fresh one:
   every stream of the page from the one open when the item began
   (`streams_before` - 1) up to the fresh one goes under the page's own
   content (`background` nonzero) or over it. */
void closeItemStreams(WriterContext* ctx, int streams_before, std::int32_t background);

/* Adds the link of `link_kind` (LinkKind) over `rect` (lower-left x, y,
   upper-right x, y in page space) with a solid border of width 0: a web link
   to `link_target`, a page link to `link_page` (capped at the opened file's
   page count, raised to 1) with `destination` (null: none), a launch link to
   `link_target` with backslashes turned into slashes, a remote link to page
   `link_page` of `link_target`. An empty target or another kind: nothing. */
void addItemLink(WriterContext* ctx, const float rect[4], std::int32_t link_kind,
                 const char* link_target, std::int32_t link_page, const char* destination);

// Snaps the context's page rotation to a quarter turn while an item is drawn
// (the placement functions read it) and puts the stored value back after.
class RotationSnap {
public:
    explicit RotationSnap(WriterContext* ctx);
    ~RotationSnap();
    RotationSnap(const RotationSnap&) = delete;
    RotationSnap& operator=(const RotationSnap&) = delete;

private:
    WriterContext* ctx_;
    std::int32_t saved_;
};

}  // namespace docapi_imp

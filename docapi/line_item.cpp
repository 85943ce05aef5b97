// The line renderer and the rectangle behind text-flow lines.
#include "docapi/line_item.h"

#include <algorithm>

#include "docapi/items_imp.h"
#include "writer/colour.h"
#include "writer/graphics_state.h"

using docapi_imp::kContentScopes;
using docapi_imp::kMaxPageSide;
using docapi_imp::narrow;

namespace {

// The length of a line as displayed: on a page turned a quarter the stored
// page's height runs across. The height percentage wins over the width's.
std::int32_t line_length(const LineStampItem& item, std::int32_t across, std::int32_t down)
{
    // The height percentage is checked first. For example, 50 against a `down` of 792 gives 396;
    // with no percentage the whole `across` is used.
    if (item.height_percent > 0)
        return docapi_imp::truncatePoints(item.height_percent * 0.01 * down);
    if (item.width_percent > 0)
        return docapi_imp::truncatePoints(item.width_percent * 0.01 * across);
    return across;
}

}  // namespace

int drawLineStampItem(WriterContext* ctx, const LineStampItem& item)
{
    if (!pw_enter(ctx, kContentScopes, "drawLineStampItem"))
        return 0;
    docapi_imp::RotationSnap snap(ctx);
    // The sum is taken in 64 bits before it is narrowed.
    const std::int32_t angle = narrow(static_cast<std::int64_t>(item.rotation) + ctx->page_rotation);
    const int streams_before = pw_content_stream_count(ctx);

    const std::int64_t ox0 = ctx->page_box_x;
    const std::int64_t oy0 = ctx->page_box_y;
    const std::int32_t page_w = ctx->page_box_width;
    const std::int32_t page_h = ctx->page_box_height;
    // On a 612 x 792 page turned 90 degrees, `across` is 792, the stored height.
    const bool quarter = ctx->page_rotation == 90 || ctx->page_rotation == 270;
    const std::int32_t length =
        quarter ? line_length(item, page_h, page_w) : line_length(item, page_w, page_h);
    // Widened so that the sums with the page origin below cannot overflow int32.
    const std::int64_t width = item.line_width;

    // The box is placed as it is: the line is turned about its centre.
    const docapi_imp::ItemBox box = docapi_imp::placeItemBox(ctx, length, item.line_width, 0, item.x,
                                                             item.y, item.offset_x, item.offset_y);
    const std::int32_t x = box.x, y = box.y, centre_x = box.centre_x, centre_y = box.centre_y,
                       off_x = box.off_x, off_y = box.off_y;

    pc_save(ctx);
    float rgb[3];
    docapi_imp::colourComponents(item.color, rgb);
    pc_set_color(ctx, "stroke", "rgb", rgb[0], rgb[1], rgb[2], 0);
    pc_set_line_width(ctx, static_cast<float>(item.line_width));
    if (angle == 0) {
        // Along the bottom edge of its box.
        const auto left = static_cast<float>(ox0 + off_x + x);
        // y counts down from the page top, so the baseline is the page height minus y minus the
        // line width, which puts the line at the box's bottom.
        const auto base = static_cast<float>(oy0 + page_h - y - width + off_y);
        pc_moveto(ctx, left, base);
        pc_lineto(ctx, left + static_cast<float>(length), base);
    } else {
        // Through the middle of its box, turned about the box's centre.
        pc_translate(ctx, static_cast<float>(ox0 + centre_x + off_x),
                     static_cast<float>(oy0 + page_h - centre_y + off_y));
        pc_rotate(ctx, static_cast<float>(angle));
        // The coordinates are relative to the centre, because the origin was moved there by the
        // translate.
        const std::int64_t from = static_cast<std::int64_t>(x) - centre_x;
        // The width is halved by integer division, so an odd width puts the line half a point
        // above the exact middle.
        const auto level = static_cast<float>(y + width / 2 - centre_y);
        pc_moveto(ctx, static_cast<float>(from), level);
        pc_lineto(ctx, static_cast<float>(from + length), level);
    }
    pc_stroke(ctx);
    pc_restore(ctx);
    // This is called after the restore, so the save and restore pair stays inside the item's own
    // streams.
    docapi_imp::closeItemStreams(ctx, streams_before, item.background);
    return 1;
}

int drawRectangle(WriterContext* ctx, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                  std::int32_t y2, std::int32_t line_width, std::int32_t stroke_color, int fill,
                  std::int32_t fill_color)
{
    if (!pw_enter(ctx, kContentScopes, "drawRectangle"))
        return 0;
    // Each corner must lie from 0 up to but not including kMaxPageSide.
    for (std::int32_t v : {x1, y1, x2, y2}) {
        if (v < 0 || v >= kMaxPageSide)
            return 0;
    }
    if (x1 == x2 || y1 == y2)
        return 0;
    // The corners may come in any order; min and max sort them into edges.
    const std::int32_t left = std::min(x1, x2);
    const std::int32_t right = std::max(x1, x2);
    const std::int32_t top = std::min(y1, y2);
    const std::int32_t bottom = std::max(y1, y2);
    line_width = std::clamp(line_width, 1, 1000);

    pc_save(ctx);
    float rgb[3];
    docapi_imp::colourComponents(stroke_color, rgb);
    pc_set_color(ctx, "stroke", "rgb", rgb[0], rgb[1], rgb[2], 0);
    if (fill) {
        docapi_imp::colourComponents(fill_color, rgb);
        pc_set_color(ctx, "fill", "rgb", rgb[0], rgb[1], rgb[2], 0);
    }
    pc_set_line_width(ctx, static_cast<float>(line_width));
    // The bottom edge is flipped into page space from the height. For example, with height 792, y1
    // 100 and y2 200, the rectangle starts at 592 and is 100 high.
    pc_rect(ctx, static_cast<float>(left), static_cast<float>(ctx->page_box_height - bottom),
            static_cast<float>(right - left), static_cast<float>(bottom - top));
    // With fill set, the rectangle is filled and outlined in a single paint operation.
    if (fill)
        pc_fill_stroke(ctx);
    else
        pc_stroke(ctx);
    pc_restore(ctx);
    return 1;
}

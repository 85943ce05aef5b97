/*
 * Supplies the steps that the item renderers share. Coordinates are cut to whole points, and an
 * item's box is turned and placed through the writer's placement calls. COLORREF values become RGB
 * fractions, and a font handle is found by name. An item's drawing is closed in content streams
 * flagged under or over the page, and a link is put over a rectangle. A renderer builds a
 * RotationSnap first, so the page rotation stays snapped until it returns.
 */
#include "docapi/items_imp.h"

#include <cstring>

#include "docapi/page_description.h"
#include "docapi/text_stamp.h"
#include "fonts/font_record.h"
#include "writer/annotations.h"
#include "writer/placement.h"
#include "writer/update.h"

namespace docapi_imp {

// Cuts towards zero by the cast itself, so 12.9 gives 12 and -3.7 gives -3.
std::int32_t truncatePoints(double v)
{
    // NaN is the only value that is unequal to itself.
    if (!(v == v))
        return 0;
    // A double outside the int32 range is clamped before the cast, since casting it would be
    // undefined.
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<std::int32_t>(v);
}

ItemBox placeItemBox(WriterContext* ctx, std::int32_t w, std::int32_t h, std::int32_t angle,
                     std::int32_t x, std::int32_t y, std::int32_t offset_x, std::int32_t offset_y)
{
    // Both the unturned and the turned fields start as the sized box; only the turned ones change
    // under a rotation.
    ItemBox box = {w, h, w, h, x, y, 0, 0, 0, 0};
    if (angle != 0) {
        float fw = static_cast<float>(w);
        float fh = static_cast<float>(h);
        pw_rotated_extent(&fw, &fh, angle);
        box.w = truncatePoints(fw);
        box.h = truncatePoints(fh);
    }
    // Placement is given the turned extent, so a rotated box is placed by the room it takes on the
    // page.
    pw_place_box(ctx, box.w, box.h, 1, 1, &box.x, &box.y, &box.centre_x, &box.centre_y);
    pw_rotate_offset(ctx, offset_x, offset_y, &box.off_x, &box.off_y);
    return box;
}

// For example, 0x0000FF gives red 1, green 0 and blue 0.
void colourComponents(std::int32_t colorref, float rgb[3])
{
    rgb[0] = static_cast<float>(colorref & 0xFF) / 255.0f;
    rgb[1] = static_cast<float>((colorref >> 8) & 0xFF) / 255.0f;
    rgb[2] = static_cast<float>((colorref >> 16) & 0xFF) / 255.0f;
}

int findItemFont(WriterContext* ctx, const char* name)
{
    if (!name || !pw_valid(ctx))
        return -1;
    // A code of 0 marks a name outside the standard fonts, which is looked up among the host's
    // fonts.
    if (pw_base14_font_code(name) == 0)
        return pf_find_host_font(ctx, name, 0);
    // The settings' field need not hold its NUL.
    char encoding[sizeof ctx->stamp_font_encoding + 1] = {};
    std::memcpy(encoding, ctx->stamp_font_encoding, sizeof ctx->stamp_font_encoding);
    return pf_find_font(ctx, name, encoding[0] ? encoding : "host", 0);
}

void closeItemStreams(WriterContext* ctx, int streams_before, std::int32_t background)
{
    pw_end_content_stream(ctx);
    pw_begin_content_stream(ctx);
    // For example, with streams_before 3 and a count of 5 after the fresh begin, streams 2 and 3
    // are flagged.
    const int first = streams_before > 0 ? streams_before - 1 : 0;
    const int last = pw_content_stream_count(ctx) - 1;   // the stream just begun keeps its flag
    for (int k = first; k < last; ++k)
        pw_set_content_under(ctx, k, background ? 1 : 0);
}

void addItemLink(WriterContext* ctx, const float rect[4], std::int32_t link_kind,
                 const char* link_target, std::int32_t link_page, const char* destination)
{
    if (!pw_valid(ctx))
        return;
    // A page of an opened file exists only up to its page count; in a new
    // document the link goes to the page asked for.
    std::int32_t page = link_page;
    const std::int32_t source_pages = pw_source_page_count(ctx);
    // A negative count means there is no opened file, so only the raise to 1 applies.
    if (source_pages >= 0 && page > source_pages)
        page = source_pages;
    if (page < 1)
        page = 1;
    const bool has_target = link_target && link_target[0] != '\0';

    switch (link_kind) {
    case LinkWeb:
        if (has_target) {
            pc_set_border_style(ctx, "solid", 0);
            pc_add_web_link(ctx, rect[0], rect[1], rect[2], rect[3], link_target);
        }
        break;
    case LinkPage:
        // A page link needs no target, so it is added even when link_target is empty.
        pc_set_border_style(ctx, "solid", 0);
        pc_add_page_link(ctx, rect[0], rect[1], rect[2], rect[3], page, destination);
        break;
    case LinkLaunch:
        if (has_target) {
            pc_set_border_style(ctx, "solid", 0);
            const std::size_t n = std::strlen(link_target);
            // The calloc'd buffer holds n + 1 zeroed bytes, so the copied path keeps its
            // terminator.
            auto* path = static_cast<char*>(pw_calloc(ctx, n + 1, "addItemLink"));
            if (!path) {
                pw_fail(ctx, PW_ERR_NO_MEMORY);   // a link lost is a document failed
                return;
            }
            for (std::size_t k = 0; k < n; ++k)
                path[k] = link_target[k] == '\\' ? '/' : link_target[k];
            pc_add_launch_link(ctx, rect[0], rect[1], rect[2], rect[3], path);
            pw_free(ctx, path);
        }
        break;
    case LinkRemotePage:
        if (has_target) {
            pc_set_border_style(ctx, "solid", 0);
            pc_add_remote_link(ctx, rect[0], rect[1], rect[2], rect[3], link_target, page, nullptr);
        }
        break;
    default:
        break;
    }
}

RotationSnap::RotationSnap(WriterContext* ctx) : ctx_(ctx), saved_(ctx->page_rotation)
{
    // The unsnapped value is kept in saved_, and the destructor restores it on every return from
    // the renderer.
    pw_set_page_rotation(ctx_, snapPageRotation(saved_));
}

RotationSnap::~RotationSnap()
{
    pw_set_page_rotation(ctx_, saved_);
}

}  // namespace docapi_imp

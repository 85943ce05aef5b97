// The text stamp renderer: layout, alignment, placement, drawing and link.
#include "docapi/text_stamp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "docapi/items_imp.h"
#include "fonts/font_record.h"
#include "fonts/font_tables.h"
#include "writer/annotations.h"
#include "writer/colour.h"
#include "writer/graphics_state.h"
#include "writer/params.h"
#include "writer/stamp_expansion.h"
#include "writer/text.h"
#include "writer/update.h"

namespace {

using docapi_imp::kContentScopes;
using docapi_imp::narrow;
using docapi_imp::truncatePoints;

// Width of the first `n` bytes of `text` in whole points; 0 for no bytes (the
// measuring call would take 0 as "up to the NUL").
std::int32_t measure(WriterContext* ctx, const char* text, std::size_t n, int font,
                     std::int32_t size)
{
    if (n == 0)
        return 0;
    return truncatePoints(pc_string_width_len(ctx, text, n, font, static_cast<float>(size)));
}

// Appends the first `n` bytes of `text` as the next line with its width.
// False when the copy cannot be allocated (the context has failed then).
bool record_line(WriterContext* ctx, int font, std::int32_t size, const char* text,
                 std::size_t n, LineLayout* layout)
{
    auto* line = static_cast<char*>(pw_calloc(ctx, n + 1, "layoutTextLines"));
    if (!line)
        return false;
    std::memcpy(line, text, n);
    line[n] = '\0';
    const std::int32_t width = measure(ctx, line, n, font, size);
    layout->lines[layout->count] = line;
    layout->widths[layout->count] = width;
    if (width > layout->widest)
        layout->widest = width;
    layout->count += 1;
    return true;
}

// The last blank at positions p - 1 down to 1 of `line`; 0 when there is none
// (a blank at the line's first position never ends a line).
std::size_t last_blank(const char* line, std::size_t p)
{
    for (std::size_t k = p; k-- > 1;) {
        if (line[k] == ' ')
            return k;
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------

std::int32_t snapPageRotation(std::int32_t rotation)
{
    const std::int32_t v = ((rotation % 360) + 360) % 360;
    if (v <= 45)
        return 0;
    if (v <= 135)
        return 90;
    if (v <= 225)
        return 180;
    if (v <= 315)
        return 270;
    return 0;
}

void freeTextLines(WriterContext* ctx, LineLayout* layout)
{
    if (!layout || !pw_valid(ctx))
        return;
    for (std::int32_t i = 0; i < layout->count && i < kMaxStampLines; ++i) {
        if (layout->lines[i])
            pw_free(ctx, layout->lines[i]);
        layout->lines[i] = nullptr;
        layout->widths[i] = 0;
    }
    layout->count = 0;
    layout->widest = 0;
}

void layoutTextLines(WriterContext* ctx, int font, std::int32_t font_size, std::int32_t box_width,
                     std::int32_t box_height, std::int32_t word_wrap, const char* text,
                     LineLayout* layout)
{
    if (!layout || !pw_valid(ctx))
        return;
    if (!text)
        text = "";
    // A box height limits the line count; a size of 0 gives no limit rather
    // than a division by zero. The limit is tested after a line is recorded,
    // so a box lower than the font still holds the first line.
    const std::int32_t max_lines =
        (box_height > 0 && font_size > 0) ? std::max<std::int32_t>(1, box_height / font_size) : -1;
    const std::int64_t page_limit = static_cast<std::int64_t>(ctx->page_box_width) - 2;
    auto full = [&] {
        return layout->count >= kMaxStampLines || (max_lines >= 0 && layout->count >= max_lines);
    };

    std::size_t start = 0;   // first byte of the current line
    std::size_t i = 0;       // the character being taken
    while (!full()) {
        const char c = text[i];
        const std::size_t p = i - start;
        if (c == '\n') {
            if (!record_line(ctx, font, font_size, text + start, p, layout))
                return;
            start = i + 1;
            i = start;
            continue;
        }
        if (c == '\0') {
            if (p > 0)
                record_line(ctx, font, font_size, text + start, p, layout);
            return;
        }
        const std::int32_t w = measure(ctx, text + start, p + 1, font, font_size);
        const bool box_break = box_width > 0 && w > box_width;
        const bool page_break = !box_break && w > page_limit;
        if (!box_break && !page_break) {
            ++i;
            continue;
        }

        const std::size_t blank = word_wrap ? last_blank(text + start, p) : 0;
        std::size_t length = p;   // the line ends before c ...
        std::size_t next = i;     // ... and the next one starts at c
        if (box_break && (!word_wrap || blank > 0)) {
            // The box edge: the next line keeps the blank it breaks at.
            if (blank > 0) {
                length = blank;
                next = start + blank;
            }
        } else {
            // The page edge, or a word wider than the box: a word that does
            // not fit is cut and the rest of it dropped; blanks at the start
            // of the next line are skipped.
            if (blank > 0) {
                length = blank;
                next = start + blank;
            } else if (word_wrap) {
                while (text[next] != '\0' && text[next] != ' ' && text[next] != '\n')
                    ++next;
            }
            while (text[next] == ' ')
                ++next;
        }
        if (!record_line(ctx, font, font_size, text + start, length, layout))
            return;
        start = next;
        i = start;
    }
}

void alignTextLines(WriterContext* ctx, int font, std::int32_t font_size, std::int32_t box_width,
                    int centre, int right, LineLayout* layout)
{
    if (!layout || !pw_valid(ctx) || (!centre && !right))
        return;
    char blanks[kMaxAlignPadding + 1];
    std::memset(blanks, ' ', kMaxAlignPadding);
    blanks[kMaxAlignPadding] = '\0';
    auto blank_width = [&](std::int32_t k) {
        return measure(ctx, blanks, static_cast<std::size_t>(k), font, font_size);
    };

    for (std::int32_t i = 0; i < layout->count && i < kMaxStampLines; ++i) {
        const std::int32_t width = layout->widths[i];
        if (width >= box_width || !layout->lines[i])
            continue;
        const std::int64_t room = static_cast<std::int64_t>(box_width) - width;
        const std::int64_t gap = right ? room : truncatePoints(static_cast<double>(room) * 0.5);
        if (gap <= 0)
            continue;
        // n = the most blanks whose width stays below the gap, at most
        // kMaxAlignPadding. The width of k blanks grows linearly with k, so the
        // first count that reaches the gap is found by halving.
        std::int32_t n;
        if (blank_width(1) >= gap) {
            n = 0;
        } else if (blank_width(kMaxAlignPadding) < gap) {
            n = kMaxAlignPadding;
        } else {
            std::int32_t below = 1, reaches = kMaxAlignPadding;
            while (reaches - below > 1) {
                const std::int32_t mid = below + (reaches - below) / 2;
                if (blank_width(mid) >= gap)
                    reaches = mid;
                else
                    below = mid;
            }
            n = below;
        }
        if (n <= 0)
            continue;
        const std::size_t length = std::strlen(layout->lines[i]);
        auto* padded = static_cast<char*>(
            pw_calloc(ctx, static_cast<std::size_t>(n) + length + 1, "alignTextLines"));
        if (!padded)
            return;
        std::memset(padded, ' ', static_cast<std::size_t>(n));
        std::memcpy(padded + n, layout->lines[i], length + 1);
        pw_free(ctx, layout->lines[i]);
        layout->lines[i] = padded;
    }
}

void addTextStampItemLink(WriterContext* ctx, std::int32_t font_size, std::int32_t box_width,
                          std::int32_t box_height, std::int32_t angle, std::int32_t link_kind,
                          const char* link_target, std::int32_t link_page,
                          std::int32_t unturned_width, std::int32_t unturned_height,
                          std::int32_t offset_x, std::int32_t offset_y, std::int32_t centre_x,
                          std::int32_t centre_y, std::int32_t x, std::int32_t y)
{
    if (!pw_valid(ctx))
        return;
    const std::int64_t ox = ctx->page_box_x;
    const std::int64_t oy = ctx->page_box_y;
    const std::int64_t page_h = ctx->page_box_height;

    float rect[4];
    if (angle == 0) {
        // The first baseline lies font_size - 2 points below the box's top.
        const std::int64_t left = ox + offset_x + x;
        const std::int64_t top = oy + page_h - y + offset_y + 2;
        pc_set_text_pos(ctx, static_cast<float>(left),
                        static_cast<float>(top - font_size));
        rect[0] = static_cast<float>(left);
        rect[1] = static_cast<float>(top - box_height);
        rect[2] = static_cast<float>(left + box_width);
        rect[3] = static_cast<float>(top);
    } else {
        // The unturned box is centred on the turned origin.
        const std::int64_t cx = ox + centre_x + offset_x;
        const std::int64_t cy = oy + page_h - centre_y + offset_y;
        pc_translate(ctx, static_cast<float>(cx), static_cast<float>(cy));
        pc_rotate(ctx, static_cast<float>(angle));
        pc_set_text_pos(ctx, static_cast<float>(-(unturned_width / 2)),
                        static_cast<float>(unturned_height / 2 - static_cast<std::int64_t>(font_size)));
        rect[0] = static_cast<float>(cx - box_width / 2);
        rect[1] = static_cast<float>(cy - box_height / 2);
        rect[2] = static_cast<float>(cx + box_width / 2);
        rect[3] = static_cast<float>(cy + box_height / 2);
    }

    docapi_imp::addItemLink(ctx, rect, link_kind, link_target, link_page, "retain");
}

int drawTextStampItem(WriterContext* ctx, const TextStampItem& item)
{
    if (!pw_enter(ctx, kContentScopes, "drawTextStampItem"))
        return 0;
    // The page settings may carry a /Rotate that is no quarter turn.
    docapi_imp::RotationSnap snap(ctx);
    const std::int32_t angle = narrow(static_cast<std::int64_t>(item.rotation) + ctx->page_rotation);

    // Only the lines recorded are ever read: the tables need no clearing,
    // and a stamp drawn on every page of a long file costs no allocation here.
    LineLayout lines_laid_out;
    lines_laid_out.count = 0;
    lines_laid_out.widest = 0;
    LineLayout* layout = &lines_laid_out;
    char* text = pc_expand_stamp_text(ctx, item.text ? item.text : "");
    if (!text)
        return 0;
    const int streams_before = pw_content_stream_count(ctx);

    const int font = docapi_imp::findItemFont(ctx, item.font_name);
    if (font < 0) {
        pw_free(ctx, text);
        return 0;
    }
    const std::int32_t size = item.font_size;
    pc_set_font(ctx, font, static_cast<float>(size));

    layoutTextLines(ctx, font, size, item.box_width, item.box_height, item.word_wrap, text, layout);
    pw_free(ctx, text);

    // The box: its height counts size + 2 per line, though lines are size apart.
    const std::int32_t box_w = item.box_width > 0 ? item.box_width : layout->widest;
    const std::int32_t box_h = item.box_height > 0
                                   ? item.box_height
                                   : narrow((static_cast<std::int64_t>(size) + 2) * layout->count);
    alignTextLines(ctx, font, size, box_w, item.alignment == AlignCentre, item.alignment == AlignRight,
                   layout);

    // A position 0 counts as 1, the item itself stays as given.
    const auto [w0, h0, w, h, x, y, centre_x, centre_y, off_x, off_y] =
        docapi_imp::placeItemBox(ctx, box_w, box_h, angle, item.x == 0 ? 1 : item.x,
                                 item.y == 0 ? 1 : item.y, item.offset_x, item.offset_y);

    pc_save(ctx);
    pc_set_font(ctx, font, static_cast<float>(size));
    float rgb[3];
    docapi_imp::colourComponents(item.color, rgb);
    pc_set_color(ctx, "both", "rgb", rgb[0], rgb[1], rgb[2], 0);
    if (item.outline)
        pw_set_value(ctx, "textrendering", 1);

    addTextStampItemLink(ctx, size, w, h, angle, item.link_kind, item.link_target, item.link_page,
                         w0, h0, off_x, off_y, centre_x, centre_y, x, y);

    for (std::int32_t i = 0; i < layout->count; ++i) {
        pc_show(ctx, layout->lines[i]);
        pc_continue_text(ctx, "");
    }
    if (item.outline)
        pw_set_value(ctx, "textrendering", 0);
    pc_restore(ctx);
    freeTextLines(ctx, layout);

    // The item's content closes in a stream of its own; the stream open when
    // it began and any opened since go under or over the page's own content.
    docapi_imp::closeItemStreams(ctx, streams_before, item.background);
    return 1;
}

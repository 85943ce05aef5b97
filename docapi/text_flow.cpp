// The text-flow renderer: reading, wrapping, paginating and drawing.
#include "docapi/text_flow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

#include "docapi/items_imp.h"
#include "docapi/line_item.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "writer/colour.h"
#include "writer/graphics_state.h"
#include "writer/params.h"
#include "writer/placement.h"
#include "writer/text.h"

using docapi_imp::kContentScopes;
using docapi_imp::kMaxPageSide;
using docapi_imp::truncatePoints;

namespace {

// Code units looked at to tell UTF-16 without a mark.
constexpr std::size_t kUnitsSampled = 2048;

std::int32_t tab_blanks(std::int32_t tab_width)
{
    if (tab_width > kMaxTabWidth)
        return kMaxTabWidth;
    if (tab_width < kMinTabWidth)
        return kDefaultTabWidth;
    return tab_width;
}

// Page coordinates are worked out wide; drawing takes int32 points, a value
// beyond them held at the end (and refused by the rectangle).
std::int32_t clamp32(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                               std::numeric_limits<std::int32_t>::max()));
}

bool is_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Well-formed UTF-8 (no overlong form, surrogate or value beyond U+10FFFF)
// with at least one character beyond ASCII.
bool looks_utf8(const unsigned char* b, std::size_t n)
{
    bool beyond_ascii = false;
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = b[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more;
        std::uint32_t cp;
        std::uint32_t min;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1; cp = c & 0x1F; min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2; cp = c & 0x0F; min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3; cp = c & 0x07; min = 0x10000;
        } else {
            return false;
        }
        if (n - i <= static_cast<std::size_t>(more))
            return false;
        for (int k = 1; k <= more; ++k) {
            if ((b[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (b[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        beyond_ascii = true;
        i += static_cast<std::size_t>(more) + 1;
    }
    return beyond_ascii;
}

// Width of `n` bytes of `text` in whole points (0 for none: the measuring
// call would take 0 as "up to the NUL").
std::int64_t measure(WriterContext* ctx, const char* text, std::size_t n, int font, float size)
{
    if (n == 0)
        return 0;
    return truncatePoints(pc_string_width_len(ctx, text, n, font, size));
}

// The description's values; its queries never change it, they are only not
// marked const.
PageDescription& queried(const PageDescription& description)
{
    return const_cast<PageDescription&>(description);
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading

int detectTextFileEncoding(const unsigned char* bytes, std::size_t length)
{
    if (!bytes)
        return TextFileHost;
    if (length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        return TextFileUtf16Le;
    if (length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
        return TextFileUtf16Be;
    if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return TextFileUtf8;

    // No mark. Latin text in UTF-16 has a zero byte beside most characters,
    // always on the same side; host text and UTF-8 have none.
    const std::size_t units = std::min(length / 2, kUnitsSampled);
    std::size_t low_first = 0;    // nonzero, zero: little-endian
    std::size_t high_first = 0;   // zero, nonzero: big-endian
    for (std::size_t u = 0; u < units; ++u) {
        const unsigned char a = bytes[2 * u];
        const unsigned char b = bytes[2 * u + 1];
        if (a != 0 && b == 0)
            ++low_first;
        else if (a == 0 && b != 0)
            ++high_first;
    }
    if (units > 0 && low_first * 2 >= units && high_first == 0)
        return TextFileUtf16Le;
    if (units > 0 && high_first * 2 >= units && low_first == 0)
        return TextFileUtf16Be;
    return looks_utf8(bytes, length) ? TextFileUtf8 : TextFileHost;
}

std::size_t readTextFlowLine(TextFlowCursor* cursor, std::string* out, std::int32_t tab_width,
                             int form_feeds)
{
    if (!out)
        return 0;
    out->clear();
    if (!cursor || !cursor->text || cursor->position >= cursor->length)
        return 0;
    const char* text = cursor->text;
    const std::size_t end = cursor->length;
    const std::size_t tab = static_cast<std::size_t>(tab_blanks(tab_width));

    // The line's extent and its size with the tabs expanded, before any of it
    // is copied: the copy is made once, at its full size.
    std::size_t stop = cursor->position;
    std::size_t size = 0;
    for (; stop < end; ++stop) {
        const char c = text[stop];
        if (c == '\r' || c == '\n' || (c == kPageBreak && form_feeds))
            break;
        if (c == '\t')
            size += tab;
        else if (c != kPageBreak && c != '\0')
            size += 1;
    }
    const bool lone_break = stop < end && text[stop] == kPageBreak && size == 0;
    const std::size_t result = lone_break ? 1 : std::max<std::size_t>(size, 1);
    if (result > cursor->room) {
        cursor->over = true;
        return 0;
    }
    cursor->room -= result;

    if (lone_break) {
        out->push_back(kPageBreak);
        cursor->position = stop + 1;
        return 1;
    }
    out->reserve(result);
    for (std::size_t k = cursor->position; k < stop; ++k) {
        const char c = text[k];
        if (c == '\t')
            out->append(tab, ' ');
        else if (c != kPageBreak && c != '\0')
            out->push_back(c);
    }
    if (out->empty())
        out->push_back(' ');
    cursor->position = stop;
    if (stop < end && text[stop] == '\r') {
        cursor->position = stop + 1;
        if (cursor->position < end && text[cursor->position] == '\n')
            ++cursor->position;
    } else if (stop < end && text[stop] == '\n') {
        cursor->position = stop + 1;
    }
    // A page break that ends a line is left for the next one.
    return out->size();
}

int splitTextFlowBytes(const char* bytes, std::size_t length, std::int32_t tab_width,
                       int form_feeds, std::vector<std::string>* lines)
{
    if (!lines)
        return 0;
    lines->clear();
    if (!bytes)
        length = 0;
    const auto* raw = reinterpret_cast<const unsigned char*>(bytes);
    std::string converted;
    std::string_view text(bytes ? bytes : "", length);
    const int encoding = detectTextFileEncoding(raw, length);
    if (encoding == TextFileUtf8) {
        if (length >= 3 && raw[0] == 0xEF && raw[1] == 0xBB && raw[2] == 0xBF)
            text.remove_prefix(3);
        converted = plat::Utf8ToWindows1252(text);
        text = converted;
    } else if (encoding == TextFileUtf16Le || encoding == TextFileUtf16Be) {
        if (length >= 2 && ((raw[0] == 0xFF && raw[1] == 0xFE) || (raw[0] == 0xFE && raw[1] == 0xFF)))
            text.remove_prefix(2);
        // Every unit to the end: a zero character ends no text here.
        converted = plat::Utf16ToWindows1252(text, encoding == TextFileUtf16Be);
        text = converted;
    }

    TextFlowCursor cursor;
    cursor.text = text.data();
    cursor.length = text.size();
    std::string line;
    // Every line costs its string whatever its length: their number is held
    // to the limit as they are read, so a file of line ends alone is refused
    // before it takes a list of millions.
    while (readTextFlowLine(&cursor, &line, tab_width, form_feeds) > 0) {
        if (lines->size() >= kMaxTextFlowLines) {
            cursor.over = true;
            break;
        }
        lines->push_back(std::move(line));
    }
    if (cursor.over) {
        lines->clear();
        lines->shrink_to_fit();
        return 0;
    }
    return 1;
}

int loadTextFlowFile(const TextFlowItem& item, std::vector<std::string>* lines)
{
    if (!lines || !item.file_path)
        return 0;
    lines->clear();
    std::FILE* file = plat::OpenRegularFile(item.file_path);
    if (!file)
        return 0;
    // The size first, so a file over the limit is refused before its buffer
    // is taken; the reading below is bounded too (a device or a file that
    // grows while it is read).
    std::string bytes;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        if (size < 0 || static_cast<unsigned long>(size) > kMaxTextFlowFileBytes) {
            std::fclose(file);
            return 0;
        }
        std::rewind(file);
        bytes.reserve(static_cast<std::size_t>(size));
    } else {
        std::clearerr(file);
    }
    char block[65536];
    bool ok = true;
    for (;;) {
        const std::size_t got = std::fread(block, 1, sizeof block, file);
        if (bytes.size() + got > kMaxTextFlowFileBytes) {
            ok = false;
            break;
        }
        bytes.append(block, got);
        if (got < sizeof block) {
            ok = std::ferror(file) == 0;
            break;
        }
    }
    std::fclose(file);
    if (!ok)
        return 0;
    // Form feeds break pages only where pages are counted.
    const int form_feeds = item.grow_height == 0 && item.paginate != 0;
    return splitTextFlowBytes(bytes.data(), bytes.size(), item.tab_width, form_feeds, lines);
}

// ---------------------------------------------------------------------------
// Wrapping and pagination

std::ptrdiff_t wordBoundaryShift(const char* text, std::size_t length, std::size_t at)
{
    if (!text || at >= length)
        return 0;
    std::size_t backwards = 0;
    while (backwards <= at && is_letter(text[at - backwards]))
        ++backwards;
    // Forwards only as far as it can matter (fewer than `backwards`): a word
    // that runs on for megabytes costs no more than the piece before it.
    std::size_t forwards = 0;
    while (forwards < backwards && at + forwards < length && is_letter(text[at + forwards]))
        ++forwards;
    if (forwards < backwards)
        return static_cast<std::ptrdiff_t>(forwards);
    // Moving back to the start (or before it) would leave an empty piece:
    // the word fills the piece and is broken where the room ends.
    if (backwards >= at)
        return 0;
    return -static_cast<std::ptrdiff_t>(backwards);
}

int fitTextFlowLine(WriterContext* ctx, const TextFlowItem& item, int font,
                    std::int32_t page_width, const char** rest, std::size_t* rest_length,
                    std::string* out)
{
    if (!rest || !*rest || !rest_length || *rest_length == 0 || !out)
        return 0;
    const char* text = *rest;
    const std::size_t n = *rest_length;
    const float size = static_cast<float>(item.font_size);
    const std::int64_t room =
        static_cast<std::int64_t>(page_width) - item.margin_right - item.margin_left;
    auto fits = [&](std::size_t k) { return measure(ctx, text, k, font, size) <= room; };

    // k: the most leading characters that fit. Widths grow with the count, so
    // the count is found by doubling and then halving, measuring prefixes no
    // longer than twice the piece: a long line costs its length, not its
    // length squared.
    std::size_t fit = 0;           // a count known to fit (0 always counts)
    std::size_t too_many = n + 1;  // a count known not to fit
    for (std::size_t step = 1; fit < n; step *= 2) {
        const std::size_t probe = std::min(fit + step, n);
        if (!fits(probe)) {
            too_many = probe;
            break;
        }
        fit = probe;
    }
    while (too_many <= n && too_many - fit > 1) {
        const std::size_t mid = fit + (too_many - fit) / 2;
        if (fits(mid))
            fit = mid;
        else
            too_many = mid;
    }

    std::size_t k = fit;
    if (k < n) {
        if (k == 0)
            k = 1;   // not even one character fits: it is taken all the same
        else if (item.wrap_mode == 1)
            k = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(k) + wordBoundaryShift(text, n, k));
    }
    out->assign(text, k);
    *rest = text + k;
    *rest_length = n - k;
    return 1;
}

bool wrapTextFlowLines(WriterContext* ctx, const TextFlowItem& item, int font,
                       std::int32_t page_width, std::vector<std::string>* lines)
{
    if (!lines || item.grow_width != 0 || item.wrap_mode == 0)
        return true;
    std::vector<std::string> wrapped;
    wrapped.reserve(lines->size());
    std::string piece;
    for (const std::string& line : *lines) {
        if (line.size() == 1 && line[0] == kPageBreak) {
            if (wrapped.size() >= kMaxTextFlowLines)
                return false;
            wrapped.push_back(line);
            continue;
        }
        const char* rest = line.data();
        std::size_t rest_length = line.size();
        while (fitTextFlowLine(ctx, item, font, page_width, &rest, &rest_length, &piece) == 1) {
            if (wrapped.size() >= kMaxTextFlowLines)
                return false;
            wrapped.push_back(piece);
        }
    }
    lines->swap(wrapped);
    return true;
}

std::int32_t paginateTextFlowLines(const TextFlowItem& item, std::int32_t page_height,
                                   std::vector<std::string>* lines)
{
    if (!lines)
        return 0;
    const std::int64_t size = item.font_size;
    const std::int64_t margins = static_cast<std::int64_t>(item.margin_top) + item.margin_bottom;
    if (item.grow_height != 0) {
        // At most kMaxTextFlowLines lines of an int32 size: no overflow.
        const std::int64_t need = static_cast<std::int64_t>(lines->size()) * size + margins;
        return need > page_height ? static_cast<std::int32_t>(std::min<std::int64_t>(need, kMaxPageSide)) : 0;
    }
    if (item.paginate == 0)
        return 0;
    // The page breaks first, counted: lines and pages are held to their
    // limits before the paginated list is made.
    std::size_t count = 0;
    std::size_t pages = 1;
    std::int64_t on_page = 0;
    for (const std::string& line : *lines) {
        const bool own_break = line.size() == 1 && line[0] == kPageBreak;
        if (!own_break && page_height < margins + on_page * size) {
            ++count;
            ++pages;
            on_page = 0;
        }
        ++count;
        if (own_break) {
            ++pages;
            on_page = 0;
        } else {
            ++on_page;
        }
        if (count > kMaxTextFlowLines || pages > kMaxTextFlowPages)
            return -1;
    }
    std::vector<std::string> paged;
    paged.reserve(count);
    on_page = 0;
    for (std::string& line : *lines) {
        if (line.size() == 1 && line[0] == kPageBreak) {
            paged.push_back(std::move(line));
            on_page = 0;
            continue;
        }
        if (page_height < margins + on_page * size) {
            paged.emplace_back(1, kPageBreak);
            on_page = 0;
        }
        paged.push_back(std::move(line));
        ++on_page;
    }
    lines->swap(paged);
    return 0;
}

int selectTextFlowFont(WriterContext* ctx, const TextFlowItem& item)
{
    const int font = docapi_imp::findItemFont(ctx, item.font_name);
    if (font >= 0)
        pc_set_font(ctx, font, static_cast<float>(item.font_size));
    return font;
}

// ---------------------------------------------------------------------------
// Drawing

int drawTextFlowItem(WriterContext* ctx, const TextFlowItem& item,
                     const PageDescription& description, int stamping)
{
    if (!pw_enter(ctx, kContentScopes, "drawTextFlowItem"))
        return 0;
    const std::int32_t page_width = queried(description).width(-1);
    const std::int32_t page_height = queried(description).height(-1);
    // The flow turns clockwise: a text stamp's angle counts the other way.
    const auto turn = static_cast<std::int32_t>((360 - static_cast<std::int64_t>(item.rotation)) % 360);
    // The pages the flow writes take the description's rotation; a stamped
    // page keeps its own.
    if (!stamping)
        pw_set_page_rotation(ctx, queried(description).rotation(-1));

    std::vector<std::string> lines;
    int font = -1;
    try {
        if (!loadTextFlowFile(item, &lines))
            return 0;
        font = selectTextFlowFont(ctx, item);
        if (font < 0)
            return 0;
        if (!wrapTextFlowLines(ctx, item, font, page_width, &lines))
            return 0;
        const std::int32_t grown = paginateTextFlowLines(item, page_height, &lines);
        if (grown < 0 || lines.size() > kMaxTextFlowLines)
            return 0;
        const auto breaks = static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.size() == 1 && l[0] == kPageBreak; }));
        if (breaks + 1 > kMaxTextFlowPages)
            return 0;
        if (grown > 0 && !stamping) {
            ctx->page_box_height = grown;
            ctx->page_height = static_cast<float>(grown);
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }

    const float size = static_cast<float>(item.font_size);
    float rgb[3];
    docapi_imp::colourComponents(item.color, rgb);
    std::int64_t width_now = page_width;   // grows with the grow-width flag
    std::int64_t x = item.margin_left;
    std::int64_t top = item.margin_top;
    std::int64_t on_page = 0;
    for (const std::string& line : lines) {
        if (on_page == 0) {
            x = item.margin_left;
            top = item.margin_top;
        } else {
            top += item.font_size;
        }
        if (item.grow_width != 0 && !stamping) {
            const std::int64_t need =
                measure(ctx, line.data(), line.size(), font, size) + item.margin_right + item.margin_left;
            if (need > width_now) {
                width_now = std::min<std::int64_t>(need, kMaxPageSide);
                ctx->page_box_width = static_cast<std::int32_t>(width_now);
                ctx->page_width = static_cast<float>(width_now);
            }
        }

        if (!line.empty() && line[0] == kPageBreak) {
            // A stamped page is one page: the rest of the flow has no page to go to.
            if (stamping)
                break;
            // Pages inserted into an opened file keep their order: the next
            // page follows the one just written.
            const int position = ctx->insert_position > 0 ? ctx->insert_position + 1 : 0;
            pw_end_page(ctx);
            if (pw_begin_page(ctx, static_cast<float>(page_width), static_cast<float>(page_height),
                              position) != 1)
                return 0;
            width_now = page_width;
            if (selectTextFlowFont(ctx, item) < 0)
                return 0;
            on_page = 0;
            continue;
        }

        const std::int64_t line_width = measure(ctx, line.data(), line.size(), font, size);
        if (item.line_background != -1) {
            drawRectangle(ctx, clamp32(x), clamp32(top - 2), clamp32(x + line_width),
                          clamp32(top + item.font_size - 2), 1, item.line_background, 1,
                          item.line_background);
        }
        if (item.outline)
            pw_set_value(ctx, "textrendering", 1);
        const std::int64_t page_h = ctx->page_box_height;
        if (turn == 0) {
            pc_set_text_pos(ctx, static_cast<float>(x),
                            static_cast<float>(page_h - top - item.font_size));
        } else {
            // The line turns about the centre of its own box.
            float ew = static_cast<float>(line_width);
            float eh = size;
            pw_rotated_extent(&ew, &eh, turn);
            pc_save(ctx);
            pc_translate(ctx, static_cast<float>(x) + ew / 2,
                         static_cast<float>(page_h) - eh / 2 - static_cast<float>(top));
            pc_rotate(ctx, static_cast<float>(turn));
            pc_set_text_pos(ctx, static_cast<float>(-(line_width / 2)),
                            static_cast<float>(-(item.font_size / 2)));
        }
        pc_set_color(ctx, "both", "rgb", rgb[0], rgb[1], rgb[2], 0);
        pc_show(ctx, line.c_str());
        pc_continue_text(ctx, "");
        if (turn != 0)
            pc_restore(ctx);
        if (item.outline)
            pw_set_value(ctx, "textrendering", 0);
        ++on_page;
    }
    return 1;
}

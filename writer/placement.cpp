// Placement functions: page settings, position codes, turned offsets and extents.
#include "writer/placement.h"

#include <cmath>
#include <cstring>

#include "platform/ascii.h"

namespace {

// Every scope flag together; each entry function passes it to pw_enter before touching the
// context.
constexpr int kAnyScope = PW_SCOPE_OBJECT | PW_SCOPE_DOCUMENT | PW_SCOPE_PAGE |
                          PW_SCOPE_PATTERN | PW_SCOPE_TEMPLATE | PW_SCOPE_PATH;

// Degrees to radians as the placement functions have always used it (single precision).
constexpr float kDegreesToRadians = 0.017453292f;

// Page arithmetic is done wide and cut back, so absurd sizes wrap instead of
// overflowing.
std::int32_t narrow(std::int64_t v)
{
    // The conversion keeps the low 32 bits, so 3000000000 becomes -1294967296.
    return static_cast<std::int32_t>(v);
}

// A code -1..-8 turned so that it names the position as displayed on a page
// with the given /Rotate.
std::int32_t turn_code(std::int32_t code, std::int32_t rotation)
{
    // Rotations other than 90, 180 and 270, including 0, leave the code unchanged; the caller
    // checks that the code is in -1..-8.
    switch (rotation) {
    case 90:
        // A quarter turn moves two steps: -3 becomes -1, while -1 becomes 1 and wraps to -7.
        code += 2;
        if (code >= 0)
            code -= 8;
        break;
    case 180:
        // Half a turn moves four steps: -1 gives -5, while -6 gives -10 and wraps to -2.
        code -= 4;
        if (code < -8)
            code += 8;
        break;
    case 270:
        // Three quarters move two steps the other way: -1 gives -3, while -7 gives -9 and wraps to
        // -1.
        code -= 2;
        if (code < -8)
            code += 8;
        break;
    default:
        break;
    }
    return code;
}

struct Base14Code {
    const char* name;
    int32_t code;
};

const Base14Code kBase14Codes[] = {
    {"Times-Roman", 100},     {"Times-Bold", 101},          {"Times-Italic", 102},
    {"Times-BoldItalic", 103}, {"Courier", 200},            {"Courier-Bold", 201},
    {"Courier-Oblique", 202}, {"Courier-BoldOblique", 203}, {"Helvetica", 300},
    {"Helvetica-Bold", 301},  {"Helvetica-Oblique", 302},   {"Helvetica-BoldOblique", 303},
    {"Symbol", 400},          {"ZapfDingbats", 500},
};

}  // namespace

void pw_reset_page_settings(WriterContext* ctx, int keep_page)
{
    if (!pw_enter(ctx, kAnyScope, "pw_reset_page_settings"))
        return;
    // The whole buffer is zeroed first, so no bytes of an earlier encoding stay behind the four
    // copied ones.
    std::memset(ctx->stamp_font_encoding, 0, sizeof ctx->stamp_font_encoding);
    std::memcpy(ctx->stamp_font_encoding, "host", 4);
    ctx->font_bold = 0;
    ctx->font_italic = 0;
    if (keep_page == 0) {
        ctx->page_box_width = 594;
        ctx->page_box_height = 792;
        ctx->page_rotation = 0;
    }
}

void pw_place_box(WriterContext* ctx, std::int32_t w, std::int32_t h, std::int32_t inset_x,
                  std::int32_t inset_y, std::int32_t* x, std::int32_t* y,
                  std::int32_t* centre_x, std::int32_t* centre_y)
{
    if (!pw_enter(ctx, kAnyScope, "pw_place_box"))
        return;
    if (!x || !y || !centre_x || !centre_y)
        return;
    // Widened to 64 bits so that sums such as W - bw - ix cannot overflow before narrow cuts them
    // back.
    const std::int64_t W = ctx->page_box_width;
    const std::int64_t H = ctx->page_box_height;
    const std::int64_t bw = w, bh = h, ix = inset_x, iy = inset_y;

    // The codes are turned only when both are corner or edge codes; -9 and mixed values stay as
    // they are.
    if (*x >= -8 && *x <= -1 && *y >= -8 && *y <= -1) {
        *x = turn_code(*x, ctx->page_rotation);
        *y = turn_code(*y, ctx->page_rotation);
    }
    *centre_x = narrow(ix + bw / 2);
    *centre_y = narrow(iy + bh / 2);

    // The rows are tested one after the other on the values the earlier rows
    // left: an inset that equals a later code lets that row apply as well.
    struct Row {
        std::int32_t code;
        std::int64_t x, y, cx, cy;
    };
    // With W 594, H 792, a 100 x 50 box and insets 10 and 20, code -3 gives x 484, y 20 and centre
    // 534, 45.
    const Row rows[] = {
        {-1, ix, iy, ix + bw / 2, iy + bh / 2},
        {-2, (W - bw) / 2, iy, W / 2, iy + bh / 2},
        {-3, W - bw - ix, iy, W - bw / 2 - ix, iy + bh / 2},
        {-4, W - bw - ix, (H - bh) / 2, W - bw / 2 - ix, H / 2},
        {-5, W - bw - ix, H - bh - iy, W - bw / 2 - ix, H - bh / 2 - iy},
        {-6, (W - bw) / 2, H - bh - iy, W / 2, H - bh / 2 - iy},
        {-7, ix, H - bh - iy, ix + bw / 2, H - bh / 2 - iy},
        {-8, ix, (H - bh) / 2, ix + bw / 2, H / 2},
        {-9, (W - bw) / 2, (H - bh) / 2, W / 2, H / 2},
    };
    bool applied = false;
    for (const Row& row : rows) {
        if (*x == row.code && *y == row.code) {
            *x = narrow(row.x);
            *y = narrow(row.y);
            *centre_x = narrow(row.cx);
            *centre_y = narrow(row.cy);
            applied = true;
        }
    }
    // A plain position keeps x and y: with x 30, y 40 and the same box, the centre is 80, 65.
    if (!applied) {
        *centre_x = narrow(*x + bw / 2);
        *centre_y = narrow(*y + bh / 2);
    }
}

void pw_rotate_offset(WriterContext* ctx, std::int32_t offset_x, std::int32_t offset_y,
                      std::int32_t* rx, std::int32_t* ry)
{
    if (!pw_enter(ctx, kAnyScope, "pw_rotate_offset"))
        return;
    if (!rx || !ry)
        return;
    const std::int64_t ox = offset_x, oy = offset_y;
    // Any rotation but 90, 180 and 270 takes the default branch, which only negates y: offset 10,
    // 5 gives 10, -5, and at 90 it gives 5, 10.
    switch (ctx->page_rotation) {
    case 90:
        *rx = narrow(oy);
        *ry = narrow(ox);
        break;
    case 180:
        *rx = narrow(-ox);
        *ry = narrow(oy);
        break;
    case 270:
        *rx = narrow(-oy);
        *ry = narrow(-ox);
        break;
    default:
        *rx = narrow(ox);
        *ry = narrow(-oy);
        break;
    }
}

// In a y-up frame this turns clockwise: at 90 degrees (1, 0) goes to about (0, -1), not exactly,
// since the angle and cosine are single precision.
void pw_rotate_point(float* x, float* y, std::int32_t angle)
{
    if (!x || !y)
        return;
    const float r = static_cast<float>(angle) * kDegreesToRadians;
    const float c = std::cos(r);
    const float s = std::sin(r);
    // Both coordinates are copied first because the new y still needs the old x.
    const float px = *x;
    const float py = *y;
    *x = px * c + py * s;
    *y = py * c - px * s;
}

void pw_rotated_extent(float* w, float* h, std::int32_t angle)
{
    if (!w || !h)
        return;
    // ((-90 % 360) + 360) % 360 is 270, and 450 becomes 90.
    const std::int32_t a = ((angle % 360) + 360) % 360;
    // Three corners of the rectangle are turned about its fourth corner, which sits at the origin
    // and stays fixed.
    float p1x = *w, p1y = 0;
    float p2x = *w, p2y = *h;
    float p3x = 0, p3y = *h;
    // Turned by the angle brought into 0..359, so -90 and 270 agree exactly.
    pw_rotate_point(&p1x, &p1y, a);
    pw_rotate_point(&p2x, &p2y, a);
    pw_rotate_point(&p3x, &p3y, a);
    // Each quadrant picks the outermost corners: a 100 x 50 box at 90 degrees gives w = p2x, about
    // 50, and h = p3y - p1y, about 0 - (-100) = 100.
    if (a <= 90) {
        *w = p2x;
        *h = p3y - p1y;
    } else if (a <= 180) {
        *w = p3x - p1x;
        *h = -p2y;
    } else if (a <= 270) {
        *w = -p2x;
        *h = p1y - p3y;
    } else {
        *w = p1x - p3x;
        *h = p2y;
    }
}

std::uint32_t pw_set_bit(std::uint32_t* mask, std::int32_t n)
{
    if (!mask)
        return 0;
    // n 3 on an empty mask gives 4 and n 32 gives 0x80000000; the shift never exceeds 31.
    if (n >= 1 && n <= 32)
        *mask += std::uint32_t{1} << (n - 1);
    return *mask;
}

int32_t pw_base14_font_code(const char* name)
{
    if (name == nullptr)
        return 0;
    for (const Base14Code& b : kBase14Codes) {
        if (plat::EqualIgnoringAsciiCase(b.name, name))
            return b.code;
    }
    return 0;
}

void pw_set_page_rotation(WriterContext* ctx, std::int32_t rotation)
{
    // Stored without a range check; values other than 90, 180 and 270 make the placement functions
    // act as for 0.
    if (pw_valid(ctx))
        ctx->page_rotation = rotation;
}

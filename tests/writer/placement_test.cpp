// Placement of boxes: every position code at every page rotation on a
// 612 x 792 page box, positions that are not codes, the turned offsets and
// extents (single precision, truncated as the renderers truncate them), the
// page-settings reset and the permission bit setter.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

#include "writer/placement.h"

namespace {

struct ContextDeleter {
    void operator()(WriterContext* ctx) const { pw_free_context(ctx); }
};
using ContextPtr = std::unique_ptr<WriterContext, ContextDeleter>;

ContextPtr page_context(int width, int height, int rotation)
{
    ContextPtr ctx(pw_new_document());
    pw_reset_page_settings(ctx.get(), 0);
    ctx->page_box_width = width;
    ctx->page_box_height = height;
    ctx->page_rotation = rotation;
    return ctx;
}

struct Placed {
    std::int32_t x, y, cx, cy;
    bool operator==(const Placed&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Placed& p)
{
    return os << "(" << p.x << ", " << p.y << ") centre (" << p.cx << ", " << p.cy << ")";
}

Placed place(WriterContext* ctx, int w, int h, int inset, std::int32_t x, std::int32_t y)
{
    Placed p{x, y, 0, 0};
    pw_place_box(ctx, w, h, inset, inset, &p.x, &p.y, &p.cx, &p.cy);
    return p;
}

TEST(Placement, EveryCodeAtEveryRotation)
{
    // A 100 x 20 box with insets of 1 on the stored (unturned) 612 x 792 box.
    const std::map<int, Placed> stored = {
        {-1, {1, 1, 51, 11}},      {-2, {256, 1, 306, 11}},   {-3, {511, 1, 561, 11}},
        {-4, {511, 386, 561, 396}}, {-5, {511, 771, 561, 781}}, {-6, {256, 771, 306, 781}},
        {-7, {1, 771, 51, 781}},   {-8, {1, 386, 51, 396}},   {-9, {256, 386, 306, 396}},
    };
    // The stored position each code -1..-9 lands on: the corner displayed there.
    struct Turn {
        int rotation;
        int lands_on[9];
    };
    const Turn turns[] = {
        {0, {-1, -2, -3, -4, -5, -6, -7, -8, -9}},
        {90, {-7, -8, -1, -2, -3, -4, -5, -6, -9}},
        {180, {-5, -6, -7, -8, -1, -2, -3, -4, -9}},
        {270, {-3, -4, -5, -6, -7, -8, -1, -2, -9}},
        {45, {-1, -2, -3, -4, -5, -6, -7, -8, -9}},    // not a quarter turn: unchanged
        {-90, {-1, -2, -3, -4, -5, -6, -7, -8, -9}},
    };
    for (const Turn& turn : turns) {
        ContextPtr ctx = page_context(612, 792, turn.rotation);
        for (int i = 0; i < 9; ++i) {
            const int code = -1 - i;
            EXPECT_EQ(place(ctx.get(), 100, 20, 1, code, code), stored.at(turn.lands_on[i]))
                << "rotation " << turn.rotation << " code " << code;
        }
    }
}

TEST(Placement, ValuesThatAreNotOneCode)
{
    struct Case {
        const char* name;
        int rotation, inset;
        std::int32_t x, y;
        Placed expected;
    } cases[] = {
        {"position on a turned page stays", 90, 1, 40, 50, {40, 50, 90, 60}},
        {"code in x only", 0, 1, -1, 100, {-1, 100, 49, 110}},
        {"two different codes", 0, 1, -1, -3, {-1, -3, 49, 7}},
        {"two different codes are turned", 90, 1, -1, -3, {-7, -1, 43, 9}},
        // Rows are tested in order on the values earlier rows left: insets of
        // -2 make row -1 produce code -2, which row -2 then resolves.
        {"inset equal to a later code", 0, -2, -1, -1, {256, -2, 306, 8}},
    };
    for (const Case& c : cases) {
        ContextPtr ctx = page_context(612, 792, c.rotation);
        EXPECT_EQ(place(ctx.get(), 100, 20, c.inset, c.x, c.y), c.expected) << c.name;
    }
}

TEST(Placement, TurnedOffsets)
{
    struct Case {
        int rotation;
        std::int32_t rx, ry;
    } cases[] = {{0, 10, -20}, {90, 20, 10}, {180, -10, 20}, {270, -20, -10}, {45, 10, -20}};
    for (const Case& c : cases) {
        ContextPtr ctx = page_context(612, 792, c.rotation);
        std::int32_t rx = 0, ry = 0;
        pw_rotate_offset(ctx.get(), 10, 20, &rx, &ry);
        EXPECT_EQ(rx, c.rx) << c.rotation;
        EXPECT_EQ(ry, c.ry) << c.rotation;
    }
}

TEST(Placement, TurnedExtentsTruncateLikeTheRenderers)
{
    struct Case {
        int angle;
        int w, h;   // the float results truncated to integers
    } cases[] = {
        {0, 100, 20},
        {90, 19, 100},   // 19.999996 in single precision
        {180, 100, 19},
        {45, 84, 84},    // about 84.85 each
        {360, 100, 20},
    };
    for (const Case& c : cases) {
        float w = 100, h = 20;
        pw_rotated_extent(&w, &h, c.angle);
        EXPECT_EQ(static_cast<int>(w), c.w) << c.angle;
        EXPECT_EQ(static_cast<int>(h), c.h) << c.angle;
    }
    float w1 = 100, h1 = 20, w2 = 100, h2 = 20;
    pw_rotated_extent(&w1, &h1, -90);
    pw_rotated_extent(&w2, &h2, 270);
    EXPECT_EQ(w1, w2);
    EXPECT_EQ(h1, h2);
    EXPECT_NEAR(w1, 20, 1e-4);
    EXPECT_NEAR(h1, 100, 1e-4);

    float x = 10, y = 0;
    pw_rotate_point(&x, &y, 90);   // x' = x c + y s, y' = y c - x s
    EXPECT_NEAR(x, 0, 1e-5);
    EXPECT_NEAR(y, -10, 1e-5);
}

TEST(Placement, ResetPageSettings)
{
    ContextPtr ctx = page_context(612, 400, 90);
    std::strcpy(ctx->stamp_font_encoding, "winansi");
    ctx->font_bold = 1;
    ctx->font_italic = 1;
    pw_reset_page_settings(ctx.get(), 1);
    EXPECT_STREQ(ctx->stamp_font_encoding, "host");
    EXPECT_EQ(ctx->font_bold, 0);
    EXPECT_EQ(ctx->font_italic, 0);
    EXPECT_EQ(ctx->page_box_width, 612);   // the page is kept
    EXPECT_EQ(ctx->page_rotation, 90);
    pw_reset_page_settings(ctx.get(), 0);
    EXPECT_EQ(ctx->page_box_width, 594);
    EXPECT_EQ(ctx->page_box_height, 792);
    EXPECT_EQ(ctx->page_rotation, 0);
    pw_reset_page_settings(nullptr, 0);   // accepted, nothing happens
}

TEST(Placement, PermissionBits)
{
    std::uint32_t mask = 0;
    pw_set_bit(&mask, 3);
    pw_set_bit(&mask, 12);
    EXPECT_EQ(pw_set_bit(&mask, 32), 0x80000804u);
    EXPECT_EQ(pw_set_bit(&mask, 0), 0x80000804u);
    EXPECT_EQ(pw_set_bit(&mask, 33), 0x80000804u);
}

}  // namespace

// The icon copies of the push buttons (disabled, grey, darker) and where the
// image and caption go.
#include <gtest/gtest.h>

#include "app/icon_button_model.h"

namespace {

using Transform = void (*)(std::vector<IconPixel>*);

TEST(IconPixels, Copies)
{
    struct Case {
        const char* name;
        Transform transform;
        IconPixel in;
        IconPixel out;
    } cases[] = {
        {"disabled: average", MakeDisabledPixels, {30, 60, 91, 200}, {60, 60, 60, 200}},
        {"disabled: white becomes 254", MakeDisabledPixels, {255, 255, 255, 255}, {254, 254, 254, 255}},
        {"disabled: opaque black stays", MakeDisabledPixels, {0, 0, 0, 255}, {0, 0, 0, 255}},
        {"disabled: clear black untouched", MakeDisabledPixels, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"disabled: clear colour greyed", MakeDisabledPixels, {9, 0, 0, 0}, {3, 3, 3, 0}},
        {"grey: luminance truncated", MakeGreyPixels, {255, 0, 0, 255}, {76, 76, 76, 255}},
        {"grey: green", MakeGreyPixels, {0, 255, 0, 128}, {149, 149, 149, 128}},
        {"grey: mixed", MakeGreyPixels, {10, 20, 30, 255}, {18, 18, 18, 255}},
        {"grey: white stays 255", MakeGreyPixels, {255, 255, 255, 255}, {255, 255, 255, 255}},
        {"grey: black stays black", MakeGreyPixels, {0, 0, 0, 77}, {0, 0, 0, 77}},
        {"darker: 75 % truncated", MakeDarkerPixels, {255, 101, 3, 255}, {191, 75, 2, 255}},
        {"darker: one channel", MakeDarkerPixels, {0, 0, 1, 9}, {0, 0, 0, 9}},
        {"darker: black stays black", MakeDarkerPixels, {0, 0, 0, 255}, {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        // The transform changes the pixels in place through the pointer, so the same vector is
        // checked afterwards.
        std::vector<IconPixel> pixels{c.in};
        c.transform(&pixels);
        EXPECT_EQ(pixels[0], c.out) << c.name;
    }
}

// ButtonRect values are left, top, right and bottom. With a 32-pixel image in a 100 x 40 item, a
// left image sits at x 3 and y (40 - 32) / 2 = 4, and its caption starts at 3 + 32 = 35. Without a
// caption the image is centred at x (100 - 32) / 2 = 34, and a pressed button moves it by one
// pixel in each direction.
TEST(IconPlacement, ByAlign)
{
    const ButtonRect item{0, 0, 100, 40};
    const int size = IconExtent(16);  // a hot spot of 16 lays out 32 x 32
    struct Case {
        const char* name;
        int align;
        bool caption;
        bool pressed;
        int x, y;
        ButtonRect caption_rect;
    } cases[] = {
        {"left", kAlignLeft, true, false, 3, 4, {35, 0, 100, 40}},
        {"left, no caption", kAlignLeft, false, false, 34, 4, {0, 0, 100, 40}},
        {"left, pressed", kAlignLeft, true, true, 4, 5, {35, 0, 100, 40}},
        {"top", kAlignTop, true, false, 34, 3, {0, 32, 100, 40}},
        {"top, no caption", kAlignTop, false, false, 34, 4, {0, 0, 100, 40}},
        {"right", kAlignRight, true, false, 65, 4, {3, 0, 65, 40}},
        {"right, no caption", kAlignRight, false, false, 34, 0, {0, 0, 100, 40}},
        {"none", kAlignNone, true, false, 0, 0, {0, 0, 100, 40}},
    };
    for (const Case& c : cases) {
        ButtonLayout layout;
        layout.align = c.align;
        const ImagePlace place = PlaceImage(layout, item, size, size, c.caption, c.pressed);
        EXPECT_EQ(place.x, c.x) << c.name;
        EXPECT_EQ(place.y, c.y) << c.name;
        EXPECT_EQ(place.caption, c.caption_rect) << c.name;
    }
    // A pressed push button would move the image to x 4; a check box keeps it at 3.
    ButtonLayout check_box;
    check_box.is_checkbox = true;  // a pressed check box does not move its image
    EXPECT_EQ(PlaceImage(check_box, item, size, size, true, true).x, 3);
}

}  // namespace

#pragma once
// What the icon push buttons compute without drawing anything: the disabled,
// grey and darker copies of an icon's pixels, and where the image and the caption
// go. The window layer (app/gui) draws with these results.
#include <cstdint>
#include <vector>

// One pixel of an icon's colour bitmap.
struct IconPixel {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 0;
    bool operator==(const IconPixel&) const = default;
};

/* The disabled copy: every pixel whose alpha is not 0 or whose colour is not
   black becomes the average of red, green and blue (integer division by 3),
   pure white becoming 254; alpha is kept. Changes `pixels` in place. */
void MakeDisabledPixels(std::vector<IconPixel>* pixels);

/* The grey copy: every pixel that is not black becomes the grey of luminance
   0.299 R + 0.587 G + 0.114 B (truncated); black stays black; alpha is kept. */
void MakeGreyPixels(std::vector<IconPixel>* pixels);

/* The darker copy: every pixel that is not black keeps 75 % of each channel
   (channel - 0.25 x channel, truncated); alpha is kept. */
void MakeDarkerPixels(std::vector<IconPixel>* pixels);

struct ButtonRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const ButtonRect&) const = default;
};

// Image placement of a button: 0 left of the caption, 1 above it, 2 right of it,
// 3 at the top-left corner.
enum ButtonAlign : int { kAlignLeft = 0, kAlignTop = 1, kAlignRight = 2, kAlignNone = 3 };

struct ImagePlace {
    int x = 0;            // the image's top-left corner
    int y = 0;
    ButtonRect caption;   // where the caption is centred
};

struct ButtonLayout {
    int align = kAlignLeft;
    int image_margin_x = 3;
    int image_margin_y = 3;
    int pressed_offset_x = 1;
    int pressed_offset_y = 1;
    bool is_checkbox = false;
};

/* Places an image of `width` x `height` in `item` (the caption rectangle starts
   as `item` and makes room for the image); a pressed button that is not a check
   box shifts the image by the pressed offsets. */
ImagePlace PlaceImage(const ButtonLayout& layout, const ButtonRect& item, int width, int height,
                      bool has_caption, bool pressed);

/* The size an icon is laid out at: twice its hot spot. */
inline int IconExtent(int hot_spot) { return 2 * hot_spot; }

/*
 * Turns an icon's pixels into disabled, grey and darker copies in place, and works out where a
 * button's image and caption go. The three pixel passes share one black test to decide which
 * pixels to leave alone. The disabled pass skips only black pixels whose alpha is 0, while the
 * grey and darker passes skip black at any alpha. PlaceImage does not use the pixel functions; it
 * only computes rectangles from a layout.
 */
#include "app/icon_button_model.h"

namespace {

bool IsBlack(const IconPixel& p)
{
    return p.r == 0 && p.g == 0 && p.b == 0;
}

uint8_t Grey(IconPixel* p, uint8_t value)
{
    p->r = p->g = p->b = value;
    return value;
}

}  // namespace

void MakeDisabledPixels(std::vector<IconPixel>* pixels)
{
    for (IconPixel& p : *pixels) {
        // Only fully transparent black is skipped; an opaque black pixel goes through and becomes
        // grey 0, which is the same colour.
        if (p.a == 0 && IsBlack(p))
            continue;
        const bool white = p.r == 255 && p.g == 255 && p.b == 255;
        // No disabled pixel stays pure white. Example: (200, 100, 30) gives (200+100+30)/3 = 110,
        // and (255, 255, 255) gives 254.
        Grey(&p, white ? 254 : static_cast<uint8_t>((p.r + p.g + p.b) / 3));
    }
}

void MakeGreyPixels(std::vector<IconPixel>* pixels)
{
    for (IconPixel& p : *pixels) {
        if (IsBlack(p))
            continue;
        // Example: pure red (255, 0, 0) gives 0.299 x 255 = 76.245, which is truncated to 76 on
        // every channel.
        Grey(&p, static_cast<uint8_t>(0.299 * p.r + 0.587 * p.g + 0.114 * p.b));
    }
}

void MakeDarkerPixels(std::vector<IconPixel>* pixels)
{
    for (IconPixel& p : *pixels) {
        if (IsBlack(p))
            continue;
        // Example: channel 200 becomes 200 - 50 = 150, and channel 3 becomes 3 - 0.75 = 2.25,
        // which is truncated to 2.
        for (uint8_t* c : {&p.r, &p.g, &p.b})
            *c = static_cast<uint8_t>(*c - 0.25 * *c);
    }
}

ImagePlace PlaceImage(const ButtonLayout& layout, const ButtonRect& item, int width, int height,
                      bool has_caption, bool pressed)
{
    ImagePlace place;
    place.caption = item;
    // Example: an item from left 10 to right 110 with a 16-wide image gives 10 + (100 - 16) / 2 =
    // 52.
    const int centre_x = item.left + (item.Width() - width) / 2;
    const int centre_y = item.top + (item.Height() - height) / 2;
    switch (layout.align) {
    case kAlignLeft:
        if (has_caption) {
            place.x = item.left + layout.image_margin_x;
            place.caption.left += width + layout.image_margin_x;
        } else {
            place.x = centre_x;
        }
        place.y = centre_y;
        break;
    case kAlignTop:
        place.x = centre_x;
        if (has_caption) {
            place.y = item.top + layout.image_margin_y;
            place.caption.top += height;
        } else {
            place.y = centre_y;
        }
        break;
    case kAlignRight:
        if (has_caption) {
            place.caption.left = layout.image_margin_x;
            place.caption.right -= layout.image_margin_x + width;
            place.x = item.Width() - layout.image_margin_x - width;
            place.y = centre_y;
        } else {
            place.x = centre_x;
            place.y = item.top;
        }
        break;
    default:
        place.x = item.left;
        place.y = item.top;
        break;
    }
    // With the default offsets, a pressed push button moves its image by (1, 1); a check box never
    // moves.
    if (pressed && !layout.is_checkbox) {
        place.x += layout.pressed_offset_x;
        place.y += layout.pressed_offset_y;
    }
    return place;
}

// The image renderer.
#include "docapi/image_item.h"

#include <cstdio>
#include <cstring>

#include "docapi/items_imp.h"
#include "platform/files.h"
#include "writer/graphics_state.h"
#include "writer/images.h"
#include "writer/params.h"

using docapi_imp::kContentScopes;
using docapi_imp::kMaxPageSide;
using docapi_imp::narrow;
using docapi_imp::truncatePoints;

namespace {

// Bytes of a file read to tell its kind.
constexpr std::size_t kSignatureBytes = 10;

// Closes the image it holds on every road out of the renderer.
class OpenImage {
public:
    OpenImage(WriterContext* ctx, int handle) : ctx_(ctx), handle_(handle) {}
    ~OpenImage() { close(); }
    void close()
    {
        if (handle_ >= 0)
            pi_close_image(ctx_, handle_);
        handle_ = -1;
    }
    OpenImage(const OpenImage&) = delete;
    OpenImage& operator=(const OpenImage&) = delete;

private:
    WriterContext* ctx_;
    int handle_;
};

// Scale and size along one side: a requested size in points (0: the image's
// own), and a percentage of the image's own size that applies only when no
// size was requested.
void side(float natural, std::int32_t requested, std::int32_t percent, float* scale,
          std::int32_t* size)
{
    if (requested == 0) {
        *scale = 1.0f;
        *size = truncatePoints(natural);
    } else {
        *scale = static_cast<float>(requested) / natural;
        *size = requested;
    }
    if (percent > 0 && *scale == 1.0f) {
        *scale = static_cast<float>(percent * 0.01);
        *size = truncatePoints(static_cast<double>(*scale) * *size);
    }
}

}  // namespace

int imageKindOfSignature(const unsigned char* bytes, std::size_t length)
{
    if (!bytes || length < 2)
        return 0;
    if ((bytes[0] == 'I' && bytes[1] == 'I') || (bytes[0] == 'M' && bytes[1] == 'M'))
        return PI_CODE_TIFF;
    if (bytes[0] == 0xFF && bytes[1] == 0xD8)
        return PI_CODE_JPEG;
    if (length >= 3 && std::memcmp(bytes, "GIF", 3) == 0)
        return PI_CODE_GIF;
    if (length >= 4 && std::memcmp(bytes, "\x89PNG", 4) == 0)
        return PI_CODE_PNG;
    return 0;
}

int drawImageStampItem(WriterContext* ctx, const ImageStampItem& item)
{
    if (!pw_enter(ctx, kContentScopes, "drawImageStampItem"))
        return 0;
    if (!item.image_path || !item.image_path[0])
        return 0;
    docapi_imp::RotationSnap snap(ctx);
    const std::int32_t angle = narrow(static_cast<std::int64_t>(item.rotation) + ctx->page_rotation);

    unsigned char head[kSignatureBytes];
    // Only a regular file: a FIFO under the name would block the open.
    std::FILE* file = plat::OpenRegularFile(item.image_path);
    if (!file)
        return 0;
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    if (got != sizeof head)
        return 0;
    const int streams_before = pw_content_stream_count(ctx);

    // The loaders open JPEG, GIF and PNG files unmasked: a stamped image is
    // drawn as it is.
    ctx->next_image_masked = 0;
    int handle = -1;
    switch (imageKindOfSignature(head, sizeof head)) {
    case PI_CODE_TIFF:
        handle = pi_open_image_page(ctx, PI_CODE_TIFF, item.image_path, item.tiff_page);
        break;
    case PI_CODE_JPEG:
        handle = pi_open_image_by_code(ctx, PI_CODE_JPEG, item.image_path);
        break;
    case PI_CODE_GIF:
        handle = pi_open_image_by_code(ctx, PI_CODE_GIF, item.image_path);
        break;
    case PI_CODE_PNG:
        handle = pi_open_image_by_code(ctx, PI_CODE_PNG, item.image_path);
        break;
    default:
        return 0;
    }
    if (handle < 0)
        return 0;
    OpenImage open(ctx, handle);

    const float natural_w = pi_image_dimension(ctx, 1, handle);
    const float natural_h = pi_image_dimension(ctx, 2, handle);
    // An image without area cannot be scaled to a size.
    if (!(natural_w > 0) || !(natural_h > 0) || natural_w >= kMaxPageSide ||
        natural_h >= kMaxPageSide)
        return 0;

    float sx = 1.0f;
    float sy = 1.0f;
    std::int32_t sized_w = 0;
    std::int32_t sized_h = 0;
    side(natural_w, item.width, item.width_percent, &sx, &sized_w);
    side(natural_h, item.height, item.height_percent, &sy, &sized_h);

    // A position 0 counts as 1.
    const auto [w0, h0, w, h, x, y, centre_x, centre_y, off_x, off_y] =
        docapi_imp::placeItemBox(ctx, sized_w, sized_h, angle, item.x == 0 ? 1 : item.x,
                                 item.y == 0 ? 1 : item.y, item.offset_x, item.offset_y);

    const std::int64_t ox0 = ctx->page_box_x;
    const std::int64_t oy0 = ctx->page_box_y;
    const std::int64_t page_h = ctx->page_box_height;
    // The turned box's centre in page space.
    const std::int64_t cx = ox0 + centre_x + off_x;
    const std::int64_t cy = oy0 + page_h - centre_y + off_y;

    pc_save(ctx);
    if (angle != 0) {
        pc_translate(ctx, static_cast<float>(cx), static_cast<float>(cy));
        pc_rotate(ctx, static_cast<float>(angle));
    }
    pc_scale(ctx, sx, sy);

    float rect[4];
    if (angle == 0) {
        const std::int64_t left = ox0 + off_x + x;
        const std::int64_t bottom = oy0 + page_h - h - y + off_y;
        rect[0] = static_cast<float>(left);
        rect[1] = static_cast<float>(bottom);
        rect[2] = static_cast<float>(left + w);
        rect[3] = static_cast<float>(bottom + h);
    } else {
        rect[0] = static_cast<float>(cx - w / 2);
        rect[1] = static_cast<float>(cy - h / 2);
        rect[2] = static_cast<float>(cx + w / 2);
        rect[3] = static_cast<float>(cy + h / 2);
    }
    docapi_imp::addItemLink(ctx, rect, item.link_kind, item.link_target, item.link_page, nullptr);

    // The scale is already in the transformation: positions are divided by it.
    // Sums are taken in 64 bits: an item may lie anywhere in the int32 range.
    if (angle == 0) {
        pi_place_image(ctx, handle, static_cast<float>(std::int64_t{x} + off_x + ox0) / sx,
                       static_cast<float>(page_h - h - y + oy0 + off_y) / sy, 1.0f);
    } else {
        pi_place_image(ctx, handle, static_cast<float>(-(w0 / 2)) / sx,
                       static_cast<float>(-(h0 / 2)) / sy, 1.0f);
    }
    pc_restore(ctx);
    open.close();
    docapi_imp::closeItemStreams(ctx, streams_before, item.background);
    return 1;
}

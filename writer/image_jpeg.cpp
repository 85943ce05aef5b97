// The JPEG loader: finds the SOI marker, walks the marker segments up to the
// frame header (size, precision, components), takes the resolution from a
// JFIF or Photoshop segment and notes an Adobe segment, and writes the file's
// bytes from the SOI marker on, unchanged, as DCTDecode data. The file is
// never decoded.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/files.h"
#include "writer/colour.h"
#include "writer/detail/image_loaders.h"
#include "writer/detail/writer_imp.h"
#include "writer/images.h"

using namespace pw_detail;

using plat::Be16;
using plat::Be32;

namespace {

// Bytes the data source reads at a time: large reads keep the copy cheap.
constexpr std::int32_t kBlock = 65536;

// The SOI marker may follow at most this many bytes of something else.
constexpr std::int64_t kMaxLeadingBytes = 768;

// The loader's file while it reads the segments and the data source copies.
struct JpegFile {
    std::FILE* file = nullptr;
    std::int64_t size = 0;    // bytes in the file
    std::int64_t start = 0;   // offset of the SOI marker
};

int read_u16(std::FILE* f)
{
    const int hi = std::getc(f);
    const int lo = std::getc(f);
    return (hi < 0 || lo < 0) ? -1 : (hi << 8) | lo;
}

// The next marker: everything up to a 0xFF and the fill bytes after it are
// passed over, a stuffed zero starts the search again. 256 at the end of the file.
int next_marker(std::FILE* f)
{
    for (;;) {
        int c;
        do {
            c = std::getc(f);
            if (c == EOF)
                return 256;
        } while (c != 0xFF);
        do {
            c = std::getc(f);
            if (c == EOF)
                return 256;
        } while (c == 0xFF);
        if (c != 0)
            return c;
    }
}

// Skips `n` bytes of a segment; false when the file ends inside them.
bool skip(JpegFile& jf, std::int64_t n)
{
    const std::int64_t at = ftello(jf.file);
    if (at < 0 || n > jf.size - at)
        return false;
    return fseeko(jf.file, static_cast<off_t>(at + n), SEEK_SET) == 0;
}

// Reads a segment of `n` bytes keeping its first `keep` bytes in `out`.
bool read_segment(JpegFile& jf, std::int64_t n, unsigned char* out, std::size_t keep)
{
    const std::size_t first = n < static_cast<std::int64_t>(keep) ? static_cast<std::size_t>(n) : keep;
    if (std::fread(out, 1, first, jf.file) != first)
        return false;
    return skip(jf, n - static_cast<std::int64_t>(first));
}

// JFIF densities: dots per inch, per centimetre, or only the aspect ratio.
void jfif_resolution(const unsigned char* b, ImageRecord* r)
{
    const int units = b[7];
    float x = static_cast<float>(Be16(b + 8));
    float y = static_cast<float>(Be16(b + 10));
    if (x > 0 && y > 0) {
        if (units == 0) {
            x = -x;
            y = -y;
        } else if (units == 2) {
            x *= 2.54f;
            y *= 2.54f;
        }
    } else {
        x = y = 0;
    }
    r->resolution_x = x;
    r->resolution_y = y;
}

// The resolution block (0x03ED) of Photoshop's image resources: 16.16 fixed
// point values. Every length and offset is checked against the segment.
void photoshop_resolution(const unsigned char* b, std::int64_t n, ImageRecord* r)
{
    std::int64_t p = 14;   // after "Photoshop 3.0\0"
    while (p + 4 <= n && std::memcmp(b + p, "8BIM", 4) == 0) {
        p += 4;
        if (p + 3 > n)
            return;
        const unsigned id = Be16(b + p);
        p += 2;
        std::int64_t name = 1 + b[p];
        name += name & 1;
        p += name;
        if (p + 4 > n)
            return;
        const std::int64_t size = Be32(b + p);
        p += 4;
        if (size > n - p)
            return;
        if (id == 0x03ED && size >= 16) {
            r->resolution_x = static_cast<float>(Be16(b + p) + Be16(b + p + 2) / 65536.0);
            r->resolution_y = static_cast<float>(Be16(b + p + 8) + Be16(b + p + 10) / 65536.0);
            return;
        }
        p += size + (size & 1);
    }
}

void source_init(WriterContext* ctx, DataSource* source)
{
    auto* jf = static_cast<JpegFile*>(source->private_data);
    pw_alloc_source_buffer(ctx, source, kBlock);
    fseeko(jf->file, static_cast<off_t>(jf->start), SEEK_SET);
}

int source_fill(WriterContext*, DataSource* source)
{
    auto* jf = static_cast<JpegFile*>(source->private_data);
    if (!source->buffer)
        return 0;
    const std::size_t got = std::fread(source->buffer, 1, kBlock, jf->file);
    source->data = source->buffer;
    source->length = static_cast<std::uint32_t>(got);
    return got != 0 ? 1 : 0;
}

// Reads the file up to the frame header into record `index`; 1, or 0 when
// the file is refused (reported).
int read_header(WriterContext* ctx, int index, JpegFile& jf, const char* path, int* adobe)
{
    ImageRecord* r = pi_record(ctx, index);
    std::FILE* f = jf.file;
    // The SOI marker, after at most kMaxLeadingBytes of anything else.
    for (;;) {
        int c;
        do {
            c = std::getc(f);
        } while (c != EOF && c != 0xFF && ftello(f) <= kMaxLeadingBytes + 2);
        while (c == 0xFF)
            c = std::getc(f);
        const std::int64_t start = ftello(f) - 2;
        if (c == EOF || start > kMaxLeadingBytes || start < 0) {
            pw_error(ctx, PW_ERR_IMAGE_FILE, "%s", path);
            return 0;
        }
        if (c == 0xD8) {
            jf.start = start;
            fseeko(f, static_cast<off_t>(start), SEEK_SET);
            break;
        }
    }

    unsigned char segment[255];
    for (;;) {
        const int marker = next_marker(f);
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue;
        if (marker == 0xD9 || marker == 256) {
            pw_error(ctx, PW_ERR_IMAGE_FILE, "%s", path);   // no frame header
            return 0;
        }
        // Huffman-coded baseline, extended and progressive frames only: every
        // arithmetic-coded frame (SOF9 to SOF11, SOF13 to SOF15), lossless and
        // hierarchical ones are drawn blank or not at all by PDF readers.
        const bool frame = marker == 0xC0 || marker == 0xC1 || marker == 0xC2;
        const bool unsupported = marker == 0xC3 || (marker >= 0xC5 && marker <= 0xC7) ||
                                 (marker >= 0xC9 && marker <= 0xCB) || (marker >= 0xCD && marker <= 0xCF);
        if (unsupported) {
            pw_error(ctx, PW_ERR_IMAGE_UNSUPPORTED, "frame type %X %s", marker, path);
            return 0;
        }
        if (marker == 0xC2 && ctx->pdf_version == 12) {
            pw_error(ctx, PW_ERR_IMAGE_VERSION, "%s", path);
            return 0;
        }
        const int length = read_u16(f);
        // A length below 2 would step backwards (or nowhere) for ever.
        if (length < 2) {
            pw_error(ctx, PW_ERR_IMAGE_FILE, "%s", path);
            return 0;
        }
        const std::int64_t n = length - 2;
        if (frame) {
            unsigned char h[6];
            if (std::fread(h, 1, 6, f) != 6) {
                pw_error(ctx, PW_ERR_IMAGE_FILE, "%s", path);
                return 0;
            }
            r->bits_per_component = h[0];
            r->height = static_cast<float>(Be16(h + 1));
            r->width = static_cast<float>(Be16(h + 3));
            r->components = h[5];
            return pi_accept_pixels(ctx, Be16(h + 3), Be16(h + 1), path) ? 1 : 0;
        }
        bool ok = true;
        if (marker == 0xE0) {
            ok = read_segment(jf, n, segment, sizeof segment);
            if (ok && length >= 14 && std::memcmp(segment, "JFIF", 4) == 0)
                jfif_resolution(segment, r);
        } else if (marker == 0xED) {
            // The segment's length is believed only as far as the file goes.
            const std::int64_t at = ftello(f);
            if (at < 0 || n > jf.size - at) {
                pw_error(ctx, PW_ERR_IMAGE_FILE, "%s", path);
                return 0;
            }
            auto* bytes = static_cast<unsigned char*>(
                ctx->alloc_proc(ctx, static_cast<std::size_t>(n) + 1, kCaller));
            if (!bytes) {
                pw_fail(ctx, PW_ERR_NO_MEMORY);
                return 0;
            }
            ok = std::fread(bytes, 1, static_cast<std::size_t>(n), f) == static_cast<std::size_t>(n);
            if (ok && n >= 9 && std::memcmp(bytes, "Photoshop", 9) == 0)
                photoshop_resolution(bytes, n, r);
            ctx->free_proc(ctx, bytes);
        } else if (marker == 0xEE) {
            ok = read_segment(jf, n, segment, sizeof segment);
            if (ok && length >= 12 && std::memcmp(segment, "Adobe", 5) == 0)
                *adobe = 1;
        } else {
            ok = skip(jf, n);
        }
        if (!ok) {
            pw_error(ctx, PW_ERR_IMAGE_FILE, "%s", path);
            return 0;
        }
    }
}

// The option word: 1 accepted, 0 refused (reported).
int apply_option(WriterContext* ctx, int index, const char* option, int value, const char* path,
                 int* colorized)
{
    // A JPEG is never an image mask: "mask" is refused as any other word.
    PiLoaderOptions o;
    if (!pi_parse_loader_option(ctx, option, value, path, PI_OPTION_COLORIZE | PI_OPTION_MASKED, &o))
        return 0;
    if (o.colorize) {
        ImageRecord* r = pi_record(ctx, index);
        if (r->components != 1 || value < 0 || value >= ctx->color_space_count) {
            pw_error(ctx, PW_ERR_IMAGE_OPTION, "colorize %d %s", value, path);
            return 0;
        }
        *colorized = 1;
        r->color_kind = PI_KIND_COLOR_SPACE + value;
    }
    if (o.masked)
        return pi_accept_mask(ctx, index, value, path);
    return 1;
}

}  // namespace

int pi_load_jpeg(WriterContext* ctx, int index, const char* path, const char* option,
                 int option_value)
{
    if (!pi_record(ctx, index) || !path)
        return -1;
    JpegFile jf;
    jf.file = plat::OpenRegularFile(path);
    if (!jf.file) {
        pw_error(ctx, PW_ERR_FILE_OPEN, "%s", path);
        return -1;
    }
    int result = -1;
    int adobe = 0;
    int colorized = 0;
    if (fseeko(jf.file, 0, SEEK_END) == 0)
        jf.size = ftello(jf.file);
    fseeko(jf.file, 0, SEEK_SET);
    if (read_header(ctx, index, jf, path, &adobe)) {
        ImageRecord* r = pi_record(ctx, index);
        if (r->height <= 0 || r->width <= 0 || r->components <= 0 || r->bits_per_component != 8) {
            pw_error(ctx, PW_ERR_IMAGE_UNSUPPORTED, "%s", path);
        } else if (apply_option(ctx, index, option, option_value, path, &colorized)) {
            r = pi_record(ctx, index);
            bool known = true;
            switch (r->components) {
            case 1:
                if (!colorized)
                    r->color_kind = PC_COLOR_GRAY;
                break;
            case 3: r->color_kind = PC_COLOR_RGB; break;
            case 4:
                r->color_kind = PC_COLOR_CMYK;
                // Adobe's CMYK JPEGs hold inverted samples.
                r->invert_decode = adobe;
                break;
            default: known = false; break;
            }
            if (!known) {
                pw_error(ctx, PW_ERR_IMAGE_UNSUPPORTED, "%s", path);
            } else if (pi_set_name(ctx, index, path)) {
                r = pi_record(ctx, index);
                r->filter = PI_FILTER_DCT;
                r->pass_through = 1;
                r->start_offset = jf.start;
                r->in_use = 1;
                r->file = jf.file;
                pi_set_loader_source(&r->source, source_init, source_fill, &jf);
                pi_write_image_xobject(ctx, index, 1);
                pi_drop_loader_data(ctx, index);
                result = index;
            }
        }
    }
    std::fclose(jf.file);
    return result;
}

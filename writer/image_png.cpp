// The PNG loader: reads the chunks up to the image data through libpng (size,
// depth, colour type, palette, transparency, resolution) and then either
// passes the zlib data of the IDAT chunks through unchanged, as FlateDecode
// data with the PNG predictor, when PDF can read the rows as they are (depth
// up to 8; gray, RGB or palette; not interlaced), or has libpng decode the
// whole image (16-bit samples, alpha, interlacing) and lets the writer
// compress the rows again. An alpha channel becomes a soft mask in PDF 1.4
// and later and is dropped before.
//
// libpng reports an error by a long jump back to the function that set its
// recovery point. The two functions that call libpng after their setjmp
// (read_header, decode_rows) keep nothing with a destructor alive, and every
// value wanted after a jump lives in the PngFile record, not in a local.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/byte_order.h"
#include "writer/colour.h"
#include "writer/detail/image_loaders.h"
#include "writer/detail/writer_imp.h"
#include "writer/images.h"

using namespace pw_detail;

using plat::Be32;

namespace {

// Bytes the data sources deliver at a time (at least one row when decoded).
constexpr std::size_t kBlock = 65536;

// libpng refuses a wider or taller image before it allocates anything for it.
constexpr png_uint_32 kMaxSide = 1000000;

// The largest chunk libpng holds in memory; a larger ancillary chunk is
// skipped with a warning (the loader reads none of those anyway).
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{4} << 20;

// Ancillary chunks libpng need not keep: none of them changes what is written.
constexpr png_byte kIgnoredChunks[] = "iCCP\0tEXt\0zTXt\0iTXt\0sPLT\0eXIf\0tIME\0hIST\0";

// Everything the loader keeps about one file: plain data only, since libpng
// may jump out of the functions that fill it.
struct PngFile {
    WriterContext* ctx;
    std::FILE* file;              // libpng's handle
    png_structp png;
    png_infop info;
    char message[160];            // libpng's error, for the report

    // The header.
    png_uint_32 width;
    png_uint_32 height;
    int bit_depth;                // as in the file (16 is written as 8)
    int color_type;
    int interlaced;
    int palette_size;
    unsigned char palette[768];
    int color_key;
    unsigned char key[3];
    float resolution_x;
    float resolution_y;

    // Decoding.
    int keep_alpha;               // decode with the alpha sample (last of each pixel)
    int expand_indices;           // decode palette indices of 1, 2 or 4 bits into bytes
    int channels;                 // samples per decoded pixel, the alpha included
    unsigned char* pixels;        // the decoded rows (context memory), or null
    std::size_t row_bytes;
    int too_large;
    int no_memory;

    // The data sources.
    std::FILE* data;              // pass-through: the second handle on the IDAT chunks
    std::int64_t first_idat;      // offset of the first IDAT chunk's data
    std::uint32_t first_length;   // and its length
    std::uint32_t idat_left;      // bytes left in the current IDAT chunk
    int ended;
    int short_read;               // the file ended inside the IDAT data
    png_uint_32 next_row;         // decoded: the next row of the colour source
    png_uint_32 next_alpha_row;   // and of the soft mask's
    DataSource alpha;             // decoded with alpha: the soft mask's rows
};

// ---------------------------------------------------------------------------
// libpng's callbacks

[[noreturn]] void on_error(png_structp png, png_const_charp message)
{
    auto* pf = static_cast<PngFile*>(png_get_error_ptr(png));
    std::snprintf(pf->message, sizeof pf->message, "%s", message ? message : "");
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp)
{
    // Warnings (a damaged ancillary chunk, a chunk too large to keep) change
    // nothing that is written.
}

png_voidp on_alloc(png_structp png, png_alloc_size_t size)
{
    auto* ctx = static_cast<WriterContext*>(png_get_mem_ptr(png));
    void* block = ctx->alloc_proc(ctx, size, kCaller);
    if (!block)
        pw_fail(ctx, PW_ERR_NO_MEMORY);
    return block;
}

void on_free(png_structp png, png_voidp block)
{
    auto* ctx = static_cast<WriterContext*>(png_get_mem_ptr(png));
    ctx->free_proc(ctx, block);
}

// ---------------------------------------------------------------------------
// The two functions that call libpng under its recovery point

// Creates libpng's records and reads the chunks up to the image data (the
// signature already read). 1, or 0 when libpng refused the file.
int read_header(PngFile* pf)
{
    pf->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, pf, on_error, on_warning, pf->ctx,
                                       on_alloc, on_free);
    if (!pf->png)
        return 0;
    pf->info = png_create_info_struct(pf->png);
    if (!pf->info)
        return 0;
    if (setjmp(png_jmpbuf(pf->png)))
        return 0;
    png_set_user_limits(pf->png, kMaxSide, kMaxSide);
    png_set_chunk_malloc_max(pf->png, kMaxChunkBytes);
    png_set_keep_unknown_chunks(pf->png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks,
                                static_cast<int>(sizeof kIgnoredChunks / 5));
    png_init_io(pf->png, pf->file);
    png_set_sig_bytes(pf->png, 8);
    png_read_info(pf->png, pf->info);
    return 1;
}

// Takes size, depth, palette, resolution and transparency from what
// read_header read (libpng's getters report no errors).
void take_header(PngFile* pf, bool ignore_mask)
{
    pf->width = png_get_image_width(pf->png, pf->info);
    pf->height = png_get_image_height(pf->png, pf->info);
    pf->bit_depth = png_get_bit_depth(pf->png, pf->info);
    pf->color_type = png_get_color_type(pf->png, pf->info);
    pf->interlaced = png_get_interlace_type(pf->png, pf->info) != PNG_INTERLACE_NONE;

    if (pf->color_type == PNG_COLOR_TYPE_PALETTE) {
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(pf->png, pf->info, &entries, &count) && entries) {
            pf->palette_size = std::clamp(count, 0, 256);
            for (int i = 0; i < pf->palette_size; ++i) {
                pf->palette[3 * i] = entries[i].red;
                pf->palette[3 * i + 1] = entries[i].green;
                pf->palette[3 * i + 2] = entries[i].blue;
            }
        }
    }

    // Dots per inch from pixels per metre; without a unit only the aspect ratio.
    const png_uint_32 x_ppm = png_get_x_pixels_per_meter(pf->png, pf->info);
    const png_uint_32 y_ppm = png_get_y_pixels_per_meter(pf->png, pf->info);
    if (x_ppm != 0 && y_ppm != 0) {
        pf->resolution_x = static_cast<float>(x_ppm * 0.0254);
        pf->resolution_y = static_cast<float>(y_ppm * 0.0254);
    } else {
        const float ratio = png_get_pixel_aspect_ratio(pf->png, pf->info);
        pf->resolution_x = ratio != 0 ? -1.0f : 0.0f;
        pf->resolution_y = ratio != 0 ? -ratio : 0.0f;
    }

    // tRNS: one transparent colour (16-bit samples are written as their high
    // byte, so the key is the high byte too), or palette alphas whose first
    // mostly transparent entry becomes the key.
    if (ignore_mask || !png_get_valid(pf->png, pf->info, PNG_INFO_tRNS))
        return;
    png_bytep alphas = nullptr;
    int count = 0;
    png_color_16p colour = nullptr;
    png_get_tRNS(pf->png, pf->info, &alphas, &count, &colour);
    const int shift = pf->bit_depth == 16 ? 8 : 0;
    if (count > 0 && pf->color_type == PNG_COLOR_TYPE_GRAY && colour) {
        pf->color_key = 1;
        pf->key[0] = static_cast<unsigned char>(colour->gray >> shift);
    } else if (count > 0 && pf->color_type == PNG_COLOR_TYPE_RGB && colour) {
        pf->color_key = 1;
        pf->key[0] = static_cast<unsigned char>(colour->red >> shift);
        pf->key[1] = static_cast<unsigned char>(colour->green >> shift);
        pf->key[2] = static_cast<unsigned char>(colour->blue >> shift);
    } else if (pf->color_type == PNG_COLOR_TYPE_PALETTE && alphas) {
        for (int i = 0; i < count && i < 256; ++i) {
            if (alphas[i] < 128) {
                pf->color_key = 1;
                pf->key[0] = static_cast<unsigned char>(i);
                break;
            }
        }
    }
}

// Decodes every row into `pf->pixels`: 16-bit samples cut to 8, the alpha
// kept or dropped as `pf->keep_alpha` says, interlaced passes combined. 1, or
// 0 (libpng's error, too large, or no memory; `pf->pixels` is freed by the
// caller).
int decode_rows(PngFile* pf)
{
    if (setjmp(png_jmpbuf(pf->png)))
        return 0;
    // No png_set_shift: it would move every sample down to the bits an sBIT
    // chunk calls significant, while the XObject says 8 bits.
    if (pf->bit_depth == 16)
        png_set_strip_16(pf->png);
    if ((pf->color_type & PNG_COLOR_MASK_ALPHA) && !pf->keep_alpha)
        png_set_strip_alpha(pf->png);
    if (pf->expand_indices)
        png_set_packing(pf->png);
    const int passes = png_set_interlace_handling(pf->png);
    png_read_update_info(pf->png, pf->info);
    pf->row_bytes = png_get_rowbytes(pf->png, pf->info);
    pf->channels = png_get_channels(pf->png, pf->info);
    const std::uint64_t total = static_cast<std::uint64_t>(pf->row_bytes) * pf->height;
    if (pf->row_bytes == 0 || total > static_cast<std::uint64_t>(PI_MAX_DECODED_BYTES)) {
        pf->too_large = 1;
        return 0;
    }
    pf->pixels = static_cast<unsigned char*>(
        pf->ctx->alloc_proc(pf->ctx, static_cast<std::size_t>(total), kCaller));
    if (!pf->pixels) {
        pf->no_memory = 1;
        return 0;
    }
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < pf->height; ++y)
            png_read_row(pf->png, pf->pixels + static_cast<std::size_t>(y) * pf->row_bytes, nullptr);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// The data sources

// Walks the chunks of the second handle from the signature to the first IDAT
// chunk and leaves the handle at its data; false when the chunks end first.
bool find_idat(PngFile* pf)
{
    unsigned char head[8];
    if (std::fread(head, 1, 8, pf->data) != 8 || png_sig_cmp(head, 0, 8) != 0)
        return false;
    for (;;) {
        if (std::fread(head, 1, 8, pf->data) != 8)
            return false;
        const std::uint32_t length = Be32(head);
        if (std::memcmp(head + 4, "IDAT", 4) == 0) {
            pf->first_idat = ftello(pf->data);
            pf->first_length = length;
            return pf->first_idat > 0;
        }
        // The length is unsigned: a chunk is skipped forward, never back.
        if (fseeko(pf->data, static_cast<off_t>(length) + 4, SEEK_CUR) != 0)
            return false;
    }
}

void idat_init(WriterContext* ctx, DataSource* source)
{
    auto* pf = static_cast<PngFile*>(source->private_data);
    pw_alloc_source_buffer(ctx, source, kBlock);
    pf->ended = fseeko(pf->data, static_cast<off_t>(pf->first_idat), SEEK_SET) != 0;
    pf->idat_left = pf->first_length;
}

// The contents of consecutive IDAT chunks as one zlib stream: a chunk of
// another type, or a chunk header cut short, ends it; a file that ends inside
// a chunk's data ends it too and is noted (`short_read`).
int idat_fill(WriterContext*, DataSource* source)
{
    auto* pf = static_cast<PngFile*>(source->private_data);
    if (!source->buffer || pf->ended)
        return 0;
    std::size_t length = 0;
    while (length < kBlock) {
        if (pf->idat_left == 0) {
            unsigned char next[12];   // the CRC of the chunk read, the next chunk's length and type
            if (std::fread(next, 1, sizeof next, pf->data) != sizeof next ||
                std::memcmp(next + 8, "IDAT", 4) != 0) {
                pf->ended = 1;
                break;
            }
            pf->idat_left = Be32(next + 4);
            continue;
        }
        const std::size_t want = std::min<std::size_t>(pf->idat_left, kBlock - length);
        const std::size_t got = std::fread(source->buffer + length, 1, want, pf->data);
        length += got;
        pf->idat_left -= static_cast<std::uint32_t>(got);
        if (got < want) {
            pf->short_read = 1;
            pf->ended = 1;
            break;
        }
    }
    source->data = source->buffer;
    source->length = static_cast<std::uint32_t>(length);
    return length != 0 ? 1 : 0;
}

// Samples of the colour part of a decoded pixel.
int color_samples(const PngFile* pf)
{
    return pf->keep_alpha ? pf->channels - 1 : pf->channels;
}

void rows_init(WriterContext* ctx, DataSource* source)
{
    auto* pf = static_cast<PngFile*>(source->private_data);
    pf->next_row = 0;
    if (pf->keep_alpha) {
        // Rows without their alpha are built in a buffer of their own.
        const std::size_t row = static_cast<std::size_t>(pf->width) * color_samples(pf);
        pw_alloc_source_buffer(ctx, source, std::max(kBlock, row));
        return;
    }
    source->data = nullptr;
    source->length = 0;
    source->buffer = nullptr;
    source->buffer_size = 0;
}

// Decoded rows, as many whole rows as fit a block (at least one).
int rows_fill(WriterContext*, DataSource* source)
{
    auto* pf = static_cast<PngFile*>(source->private_data);
    if (!pf->pixels || pf->next_row >= pf->height)
        return 0;
    if (!pf->keep_alpha) {
        const std::size_t rows = std::min<std::size_t>(std::max<std::size_t>(kBlock / pf->row_bytes, 1),
                                                       pf->height - pf->next_row);
        source->data = pf->pixels + static_cast<std::size_t>(pf->next_row) * pf->row_bytes;
        source->length = static_cast<std::uint32_t>(rows * pf->row_bytes);
        pf->next_row += static_cast<png_uint_32>(rows);
        return 1;
    }
    const int samples = color_samples(pf);
    const std::size_t out_row = static_cast<std::size_t>(pf->width) * samples;
    return pi_fill_rows(source, &pf->next_row, pf->height, out_row,
                        [pf, samples](std::uint32_t y, unsigned char* out) {
        const unsigned char* in = pf->pixels + static_cast<std::size_t>(y) * pf->row_bytes;
        for (png_uint_32 x = 0; x < pf->width; ++x, in += pf->channels, out += samples)
            std::memcpy(out, in, static_cast<std::size_t>(samples));
    });
}

void alpha_init(WriterContext* ctx, DataSource* source)
{
    auto* pf = static_cast<PngFile*>(source->private_data);
    pf->next_alpha_row = 0;
    pw_alloc_source_buffer(ctx, source, std::max<std::size_t>(kBlock, pf->width));
}

// The alpha samples of the decoded rows: the soft mask's data.
int alpha_fill(WriterContext*, DataSource* source)
{
    auto* pf = static_cast<PngFile*>(source->private_data);
    if (!pf->pixels)
        return 0;
    return pi_fill_rows(source, &pf->next_alpha_row, pf->height, pf->width,
                        [pf](std::uint32_t y, unsigned char* out) {
        const unsigned char* in =
            pf->pixels + static_cast<std::size_t>(y) * pf->row_bytes + (pf->channels - 1);
        for (png_uint_32 x = 0; x < pf->width; ++x, in += pf->channels)
            *out++ = *in;
    });
}

// ---------------------------------------------------------------------------

// The option words of the PNG loader.
constexpr unsigned kOptions =
    PI_OPTION_COLORIZE | PI_OPTION_MASK | PI_OPTION_MASKED | PI_OPTION_IGNORE_MASK;

// Applies the options that depend on the image to record `index`; false when
// refused (reported).
bool apply_options(WriterContext* ctx, int index, const PiLoaderOptions& o, const PngFile& pf,
                   const char* path)
{
    ImageRecord* r = pi_record(ctx, index);
    // Only a gray image takes another colour: a palette image's samples are
    // indices, not tints.
    const bool gray = pf.color_type == PNG_COLOR_TYPE_GRAY || pf.color_type == PNG_COLOR_TYPE_GRAY_ALPHA;
    if (o.colorize) {
        if (!gray || o.value < 0 || o.value >= ctx->color_space_count) {
            pw_error(ctx, PW_ERR_IMAGE_OPTION, "colorize %d %s", o.value, path);
            return false;
        }
        r->color_kind = PI_KIND_COLOR_SPACE + o.value;
    }
    if (o.mask) {
        if (pf.color_type != PNG_COLOR_TYPE_GRAY || pf.bit_depth != 1) {
            pw_error(ctx, PW_ERR_IMAGE_OPTION, "mask %s", path);
            return false;
        }
        r->color_kind = PI_KIND_IMAGE_MASK;
        r->color_key = 0;   // an image mask is the mask itself
    }
    if (o.masked && !pi_accept_mask(ctx, index, o.value, path))
        return false;
    return true;
}

// Frees what libpng and the loader hold for `pf`.
void release(PngFile* pf)
{
    if (pf->png)
        png_destroy_read_struct(&pf->png, pf->info ? &pf->info : nullptr, nullptr);
    pf->png = nullptr;
    pf->info = nullptr;
    if (pf->pixels)
        pf->ctx->free_proc(pf->ctx, pf->pixels);
    pf->pixels = nullptr;
    if (pf->file)
        std::fclose(pf->file);
    pf->file = nullptr;
    if (pf->data)
        std::fclose(pf->data);
    pf->data = nullptr;
}

// Reads `path` into record `index` and writes its XObject; the open's result.
int load(WriterContext* ctx, int index, const char* path, const PiLoaderOptions& options, PngFile* pf)
{
    pf->file = std::fopen(path, "rb");
    if (!pf->file) {
        pw_error(ctx, PW_ERR_FILE_OPEN, "%s", path);
        return -1;
    }
    unsigned char signature[8];
    if (std::fread(signature, 1, 8, pf->file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        pw_error(ctx, PW_ERR_IMAGE_FILE, "%s", path);
        return -1;
    }
    if (!read_header(pf)) {
        if (!pf->png || !pf->info)
            pw_fail(ctx, PW_ERR_NO_MEMORY);
        else if (!ctx->failed)
            pw_error(ctx, PW_ERR_IMAGE_FILE, "%s: %s", path, pf->message);
        return -1;
    }
    take_header(pf, options.ignore_mask);

    ImageRecord* r = pi_record(ctx, index);
    r->width = static_cast<float>(pf->width);
    r->height = static_cast<float>(pf->height);
    r->bits_per_component = pf->bit_depth == 16 ? 8 : pf->bit_depth;
    r->resolution_x = pf->resolution_x;
    r->resolution_y = pf->resolution_y;
    r->color_key = pf->color_key;
    std::memcpy(r->key_values, pf->key, 3);
    switch (pf->color_type) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        r->color_kind = PC_COLOR_GRAY;
        r->components = 1;
        break;
    case PNG_COLOR_TYPE_PALETTE:
        r->color_kind = PC_COLOR_INDEXED;
        r->components = 1;
        r->palette_size = pf->palette_size;
        break;
    default:
        r->color_kind = PC_COLOR_RGB;
        r->components = 3;
        break;
    }
    if (!apply_options(ctx, index, options, *pf, path))
        return -1;
    r = pi_record(ctx, index);

    // The zlib data pass through when PDF reads the rows as they are: at most
    // 8 bits, gray, RGB or palette, not interlaced. A colour key on palette
    // indices of fewer than 8 bits is left unmasked by some readers (MuPDF):
    // such an image is decoded to 8-bit indices.
    pf->expand_indices = pf->color_type == PNG_COLOR_TYPE_PALETTE && r->color_key && pf->bit_depth < 8;
    if (pf->expand_indices)
        r->bits_per_component = 8;
    bool pass_through = false;
    if (pf->bit_depth <= 8 && pf->color_type <= PNG_COLOR_TYPE_PALETTE && !pf->interlaced &&
        !pf->expand_indices) {
        pf->data = std::fopen(path, "rb");
        pass_through = pf->data && find_idat(pf);
    }
    if (!pass_through) {
        if (pf->data)
            std::fclose(pf->data);
        pf->data = nullptr;
        pf->keep_alpha = (pf->color_type & PNG_COLOR_MASK_ALPHA) && !options.ignore_mask &&
                         r->mask_image == -1 && pi_soft_masks_allowed(ctx);
        if (!decode_rows(pf)) {
            if (pf->too_large)
                pw_error(ctx, PW_ERR_IMAGE_TOO_LARGE, "%s", path);
            else if (pf->no_memory || ctx->failed)
                pw_fail(ctx, PW_ERR_NO_MEMORY);
            else
                pw_error(ctx, PW_ERR_IMAGE_FILE, "%s: %s", path, pf->message);
            return -1;
        }
    }
    if (!pi_set_name(ctx, index, path))
        return -1;

    r = pi_record(ctx, index);
    r->in_use = 1;
    r->palette = r->color_kind == PC_COLOR_INDEXED ? pf->palette : nullptr;
    if (pass_through) {
        r->file = pf->data;
        r->pass_through = 1;
        r->filter = PI_FILTER_FLATE;
        r->predictor = 15;
        pi_set_loader_source(&r->source, idat_init, idat_fill, pf);
    } else {
        r->file = pf->file;
        r->pass_through = 0;
        r->filter = PI_FILTER_NONE;
        pi_set_loader_source(&r->source, rows_init, rows_fill, pf);
        if (pf->keep_alpha) {
            pi_set_loader_source(&pf->alpha, alpha_init, alpha_fill, pf);
            r->soft_mask = &pf->alpha;
        }
    }
    pi_write_image_xobject(ctx, index, 1);

    // The palette and the sources live no longer than this call.
    pi_drop_loader_data(ctx, index);
    if (pf->short_read) {
        // The XObject (and its palette) are complete with the data the file
        // had; the image is refused all the same and its record reset by the
        // caller.
        pw_error(ctx, PW_ERR_IMAGE_DATA, "%s", path);
        return -1;
    }
    return ctx->failed ? -1 : index;
}

}  // namespace

int pi_load_png(WriterContext* ctx, int index, const char* path, const char* option,
                int option_value)
{
    if (!pi_record(ctx, index) || !path)
        return -1;
    PiLoaderOptions options;
    if (!pi_parse_loader_option(ctx, option, option_value, path, kOptions, &options))
        return -1;
    // Plain data: zeroed, and kept outside every frame libpng may jump over.
    auto* pf = static_cast<PngFile*>(pw_calloc(ctx, sizeof(PngFile), kCaller));
    if (!pf) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return -1;
    }
    pf->ctx = ctx;
    const int result = load(ctx, index, path, options, pf);
    release(pf);
    ctx->free_proc(ctx, pf);
    return result;
}

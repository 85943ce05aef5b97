// The PNG loader: reads the chunks up to the image data through libpng (size,
// depth, colour type, palette, transparency, resolution) and then either
// passes the zlib data of the IDAT chunks through unchanged, as FlateDecode
// data with the PNG predictor, when PDF can read the rows as they are (depth
// up to 8; gray, RGB or palette; not interlaced), or has libpng decode the
// whole image (16-bit samples, alpha, interlacing) and lets the writer
// compress the rows again. An alpha channel, and palette alphas that one
// colour key cannot express, become a soft mask in PDF 1.4 and later; before,
// the alpha is dropped and a palette keeps its first mostly transparent entry
// as the key.
//
// The file is opened once and read from the front to the back: libpng reads
// the chunks up to the first IDAT chunk's header through the loader's read
// callback, and the pass-through copy goes on from there. Data that pass
// through are checked as they are copied: every IDAT chunk's CRC, and the
// zlib stream's codes, decoded to a count of the bytes they stand for
// (PiFlateCounter), which must end with the last row. Data that do not check
// leave a complete XObject that nothing uses, and the open fails.
//
// libpng reports an error by a long jump back to the function that set its
// recovery point. The two functions that call libpng after their setjmp
// (read_header, decode_rows) keep nothing with a destructor alive, and every
// value wanted after a jump lives in the PngFile record, not in a local.
#include <png.h>
#include <zlib.h>

#include <new>

#include <algorithm>
#include <csetjmp>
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

using plat::Be32;

namespace {

// Bytes the data sources deliver at a time (at least one row when decoded).
constexpr std::size_t kBlock = 65536;

// libpng refuses a wider or taller image before it allocates anything for it.
constexpr png_uint_32 kMaxSide = 1000000;

// The largest chunk libpng holds in memory; a larger ancillary chunk is
// skipped with a warning (the loader reads none of those anyway).
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{4} << 20;

// Ancillary chunks libpng need not read: none of them changes what is
// written. Every chunk whose size only its length gives (texts, profiles,
// sCAL, pCAL, ...) is among them, so libpng skips their bytes instead of
// allocating (and clearing) what the length asks for, which the cap above
// does not prevent (libpng only warns of a chunk above it). The chunks it
// still reads have a size of their own (at most a 256-entry tRNS).
constexpr png_byte kIgnoredChunks[] = "iCCP\0tEXt\0zTXt\0iTXt\0sPLT\0eXIf\0tIME\0hIST\0sCAL\0pCAL\0";

// The most a deflate stream expands: 258 bytes from two bits.
constexpr std::uint64_t kMaxInflateRatio = 1032;

// Everything the loader keeps about one file: plain data only, since libpng
// may jump out of the functions that fill it.
struct PngFile {
    WriterContext* ctx;
    std::FILE* file;              // the one handle: libpng's reads, then the copy
    std::int64_t file_size;
    png_structp png;
    png_infop info;
    char message[160];            // libpng's error, for the report
    unsigned char last_read[8];   // the last read libpng made (up to 8 bytes)
    std::size_t last_read_size;   // after the header: the first IDAT chunk's header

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
    unsigned char palette_alpha[256];   // tRNS of a palette image (255 past its entries)
    int palette_alphas;           // palette entries whose alpha is not 255
    int palette_soft_mask;        // the palette alphas become a soft mask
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
    std::int64_t first_idat;      // offset of the first IDAT chunk's data
    std::uint32_t first_length;   // and its length
    std::uint32_t idat_left;      // bytes left in the current IDAT chunk
    std::uint32_t crc;            // of the current IDAT chunk so far
    int ended;
    png_uint_32 next_row;         // decoded: the next row of the colour source
    PiAlphaRows alpha;            // decoded with alpha: the soft mask's rows

    // The check of data that pass through.
    PiFlateCounter* counter;      // context memory
    std::uint64_t row_size;       // filter byte and samples of one row
    std::uint64_t expected;       // bytes the rows hold: height x row_size
    char fault[96];               // what did not check (empty: nothing)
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

// libpng's reads: from the loader's handle, each remembered for the header
// of the first IDAT chunk. A file that ends early is libpng's error.
void on_read(png_structp png, png_bytep out, std::size_t n)
{
    auto* pf = static_cast<PngFile*>(png_get_io_ptr(png));
    if (std::fread(out, 1, n, pf->file) != n)
        png_error(png, "the file ends early");
    pf->last_read_size = std::min<std::size_t>(n, sizeof pf->last_read);
    std::memcpy(pf->last_read, out, pf->last_read_size);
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
    png_set_read_fn(pf->png, pf, on_read);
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
    // mostly transparent entry becomes the key (unless the loader makes them
    // a soft mask).
    std::memset(pf->palette_alpha, 255, sizeof pf->palette_alpha);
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
            pf->palette_alpha[i] = alphas[i];
            if (alphas[i] != 255 && i < pf->palette_size)
                ++pf->palette_alphas;
        }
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

// Notes the first thing about the copied data that does not check.
void data_fault(PngFile* pf, const char* what)
{
    if (!pf->fault[0])
        std::snprintf(pf->fault, sizeof pf->fault, "%s", what);
    pf->ended = 1;
}

void idat_init(WriterContext* ctx, DataSource* source)
{
    auto* pf = static_cast<PngFile*>(source->private_data);
    pw_alloc_source_buffer(ctx, source, kBlock);
    pf->ended = fseeko(pf->file, static_cast<off_t>(pf->first_idat), SEEK_SET) != 0;
    pf->idat_left = pf->first_length;
    pf->crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4));
    pf->fault[0] = '\0';
    if (!pf->counter)
        pf->counter = static_cast<PiFlateCounter*>(ctx->alloc_proc(ctx, sizeof(PiFlateCounter), kCaller));
    if (!pf->counter) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        pf->ended = 1;
        return;
    }
    new (pf->counter) PiFlateCounter(pf->expected);
}

// The contents of consecutive IDAT chunks as one zlib stream: a chunk of
// another type, or the end of the file after a chunk, ends it. Each chunk's
// CRC is checked when its last byte is copied; a file that ends inside a
// chunk, a CRC that differs, or a stream that does not check ends the copy
// with a fault.
int idat_fill(WriterContext*, DataSource* source)
{
    auto* pf = static_cast<PngFile*>(source->private_data);
    if (!source->buffer || pf->ended)
        return 0;
    std::size_t length = 0;
    while (length < kBlock && !pf->ended) {
        if (pf->idat_left == 0) {
            unsigned char crc[4];
            if (std::fread(crc, 1, sizeof crc, pf->file) != sizeof crc) {
                data_fault(pf, "the file ends inside an IDAT chunk");
                break;
            }
            if (Be32(crc) != pf->crc) {
                data_fault(pf, "an IDAT chunk's CRC differs");
                break;
            }
            // The next chunk's length and type; the end of the file after a
            // whole chunk ends the data as another chunk does.
            unsigned char next[8];
            if (std::fread(next, 1, sizeof next, pf->file) != sizeof next || std::memcmp(next + 4, "IDAT", 4) != 0) {
                pf->ended = 1;
                break;
            }
            pf->idat_left = Be32(next);
            pf->crc = static_cast<std::uint32_t>(crc32(0, next + 4, 4));
            continue;
        }
        const std::size_t want = std::min<std::size_t>(pf->idat_left, kBlock - length);
        unsigned char* at = source->buffer + length;
        const std::size_t got = std::fread(at, 1, want, pf->file);
        length += got;
        pf->idat_left -= static_cast<std::uint32_t>(got);
        pf->crc = static_cast<std::uint32_t>(crc32(pf->crc, at, static_cast<uInt>(got)));
        if (!pf->counter->feed(at, got))
            data_fault(pf, pf->counter->fault());
        if (got < want)
            data_fault(pf, "the file ends inside an IDAT chunk");
    }
    source->data = source->buffer;
    source->length = static_cast<std::uint32_t>(length);
    return length != 0 ? 1 : 0;
}

// What is wrong with the copied data once the copy is over; empty when
// they checked: a stream that ended, with exactly the rows of the image.
void finish_check(PngFile* pf)
{
    if (pf->fault[0] || !pf->counter)
        return;
    const bool ended = pf->counter->finish();
    if (ended && pf->counter->produced() == pf->expected)
        return;
    if (!ended && !pf->counter->cut_short()) {
        data_fault(pf, pf->counter->fault());
        return;
    }
    std::snprintf(pf->fault, sizeof pf->fault, "the image data end in row %llu of %lu",
                  static_cast<unsigned long long>(pf->counter->produced() / pf->row_size),
                  static_cast<unsigned long>(pf->height));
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

// The alpha samples of decoded row `y`, or the alphas of a palette image's
// indices: the soft mask's data.
void alpha_row(const void* loader, std::uint32_t y, unsigned char* out)
{
    const auto* pf = static_cast<const PngFile*>(loader);
    const unsigned char* in = pf->pixels + static_cast<std::size_t>(y) * pf->row_bytes;
    if (pf->palette_soft_mask) {
        for (png_uint_32 x = 0; x < pf->width; ++x)
            *out++ = pf->palette_alpha[in[x]];
        return;
    }
    in += pf->channels - 1;
    for (png_uint_32 x = 0; x < pf->width; ++x, in += pf->channels)
        *out++ = *in;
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
    if (pf->counter)
        pf->ctx->free_proc(pf->ctx, pf->counter);   // plain data: nothing to destroy
    pf->counter = nullptr;
    if (pf->file)
        std::fclose(pf->file);
    pf->file = nullptr;
}

// Bytes of one row as the file stores them, its filter byte left out.
std::uint64_t stored_row_bytes(const PngFile& pf)
{
    static constexpr int kSamples[7] = {1, 0, 3, 1, 2, 0, 4};
    const int samples = pf.color_type >= 0 && pf.color_type <= 6 ? kSamples[pf.color_type] : 4;
    return (static_cast<std::uint64_t>(pf.width) * samples * static_cast<std::uint64_t>(pf.bit_depth) + 7) / 8;
}

// Reads `path` into record `index` and writes its XObject; the open's result.
int load(WriterContext* ctx, int index, const char* path, const PiLoaderOptions& options, PngFile* pf)
{
    pf->file = plat::OpenRegularFile(path);
    if (!pf->file) {
        pw_error(ctx, PW_ERR_FILE_OPEN, "%s", path);
        return -1;
    }
    if (fseeko(pf->file, 0, SEEK_END) == 0)
        pf->file_size = ftello(pf->file);
    if (fseeko(pf->file, 0, SEEK_SET) != 0) {
        pw_error(ctx, PW_ERR_IMAGE_FILE, "%s", path);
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
    if (!pi_accept_pixels(ctx, pf->width, pf->height, path))
        return -1;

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

    // Palette alphas that are more than one fully transparent entry (several
    // of them, or half-transparent ones) need a soft mask: the palette's
    // indices are decoded and each pixel's alpha looked up. Without soft
    // masks (or with an image mask) the key chosen above stays.
    const bool palette = pf->color_type == PNG_COLOR_TYPE_PALETTE;
    const bool one_clear_entry = pf->palette_alphas == 1 && r->color_key && pf->palette_alpha[pf->key[0]] == 0;
    if (palette && pf->palette_alphas > 0 && !one_clear_entry && !options.ignore_mask && r->mask_image == -1 &&
        pi_soft_masks_allowed(ctx)) {
        pf->palette_soft_mask = 1;
        r->color_key = 0;
    }

    // The zlib data pass through when PDF reads the rows as they are: at most
    // 8 bits, gray, RGB or palette, not interlaced. A colour key on palette
    // indices of fewer than 8 bits is left unmasked by some readers (MuPDF):
    // such an image is decoded to 8-bit indices, as are indices a soft mask
    // is looked up from.
    pf->expand_indices = palette && (r->color_key || pf->palette_soft_mask) && pf->bit_depth < 8;
    if (pf->expand_indices)
        r->bits_per_component = 8;
    // libpng's last read was the header of the chunk it stopped at: the
    // first IDAT chunk, whose data follow in the file.
    const bool at_idat = pf->last_read_size == 8 && std::memcmp(pf->last_read + 4, "IDAT", 4) == 0;
    const bool pass_through = at_idat && pf->bit_depth <= 8 && pf->color_type <= PNG_COLOR_TYPE_PALETTE &&
                              !pf->interlaced && !pf->expand_indices && !pf->palette_soft_mask;
    if (pass_through) {
        pf->first_idat = ftello(pf->file);
        pf->first_length = Be32(pf->last_read);
        pf->row_size = 1 + stored_row_bytes(*pf);
        pf->expected = pf->row_size * pf->height;
    } else {
        // Decoded rows take memory for the whole image: the rest of the file
        // must be able to hold its rows before any of it is taken.
        const std::int64_t at = ftello(pf->file);
        const std::uint64_t left = at >= 0 && pf->file_size > at ? static_cast<std::uint64_t>(pf->file_size - at) : 0;
        if (stored_row_bytes(*pf) * pf->height / kMaxInflateRatio > left + 64) {
            pw_error(ctx, PW_ERR_IMAGE_FILE, "%s: %ld x %ld pixels in %ld bytes", path,
                     static_cast<std::int64_t>(pf->width), static_cast<std::int64_t>(pf->height), pf->file_size);
            return -1;
        }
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
    r->file = pf->file;
    if (pass_through) {
        r->pass_through = 1;
        r->filter = PI_FILTER_FLATE;
        r->predictor = 15;
        pi_set_loader_source(&r->source, idat_init, idat_fill, pf);
    } else {
        r->pass_through = 0;
        r->filter = PI_FILTER_NONE;
        pi_set_loader_source(&r->source, rows_init, rows_fill, pf);
        if (pf->keep_alpha || pf->palette_soft_mask) {
            pf->alpha = PiAlphaRows{pf, &pf->pixels, pf->width, pf->height, alpha_row, 0, {}};
            pi_set_alpha_source(&pf->alpha);
            r->soft_mask = &pf->alpha.source;
        }
    }
    pi_write_image_xobject(ctx, index, 1);

    // The palette and the sources live no longer than this call.
    pi_drop_loader_data(ctx, index);
    if (pass_through && !ctx->failed) {
        finish_check(pf);
        if (pf->fault[0]) {
            // The XObject (and its palette) are complete with the data
            // copied; the image is refused all the same and its record reset
            // by the caller.
            pw_error(ctx, PW_ERR_IMAGE_DATA, "%s: %s", path, pf->fault);
            return -1;
        }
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

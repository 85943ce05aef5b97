// The TIFF loader: reads one directory (page) of a TIFF file through libtiff
// and writes it in one of two ways. Strips whose compression PDF decodes
// itself (CCITT modified Huffman, Group 3 and 4, LZW, Deflate, PackBits) pass
// through unchanged, one image XObject per strip, drawn one below the other;
// every other image libtiff reads is decoded into 8-bit gray, RGB or CMYK and
// compressed again by the writer as one XObject. Alpha samples become a soft
// mask in PDF 1.4 and later.
//
// libtiff reports through per-handle handlers (nothing process-wide is
// changed) and allocates no single block above PI_MAX_DECODED_BYTES; every
// size the file states is checked in 64 bits before anything is allocated
// for it.
//
// libtiff reads through the loader's own procedures over the file it opened,
// never a memory mapping of the file (another process may cut a mapped file
// short, and touching the lost pages kills the process): the "mapping"
// libtiff asks for is a copy of the file in context memory, read when the
// file is opened, and a file too large to copy is read piece by piece. A
// file that shrinks while it is read gives a read error.
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "writer/colour.h"
#include "writer/detail/image_loaders.h"
#include "writer/detail/writer_imp.h"
#include "writer/images.h"

using namespace pw_detail;

namespace {

// Bytes the decoded sources deliver at a time (at least one row).
constexpr std::size_t kBlock = 65536;

// The widest or tallest image taken: its size stays exact in the record's
// float fields.
constexpr std::uint32_t kMaxSide = 1000000;

// The largest file libtiff is given a copy of; a larger one is read in
// pieces (where this libtiff refuses uncompressed tiles: "Invalid tile byte
// count").
constexpr std::uint64_t kMaxCopiedBytes = static_cast<std::uint64_t>(PI_MAX_DECODED_BYTES) / 4;

// How the image is written.
enum class Layout {
    pass_through,   // raw strips, one XObject each
    decode,         // libtiff's RGBA reader (or CMYK rows), one XObject
};

struct TiffFile {
    WriterContext* ctx = nullptr;
    TIFF* tif = nullptr;
    char message[160] = {};          // libtiff's first error, for the report
    bool counts_estimated = false;   // libtiff put sizes of its own in place of the
                                     // directory's byte counts (none, or 0)
    std::FILE* file = nullptr;       // what libtiff reads, through the procedures below
    std::uint64_t file_size = 0;
    unsigned char* copy = nullptr;   // the file's bytes, libtiff's "mapping" (context memory)

    // Pass-through.
    std::uint32_t strip = 0;         // the strip the current XObject holds
    bool strip_done = false;
    bool reverse_bits = false;       // FillOrder 2: the bits of each byte reversed
    unsigned char* strip_buffer = nullptr;   // context memory, reused by every strip
    std::size_t strip_capacity = 0;
    bool strip_failed = false;

    // Decoded.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int components = 0;              // written: 1 gray, 3 RGB, 4 CMYK
    bool cmyk_rows = false;          // `pixels` holds CMYK rows top-down, else an RGBA raster
    bool alpha = false;              // a soft mask from the raster's alpha
    bool premultiplied = false;      // the raster's colours are multiplied by its alpha
    unsigned char* pixels = nullptr; // context memory
    std::uint32_t next_row = 0;
    PiAlphaRows alpha_rows = {};
};

int on_error(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    auto* tf = static_cast<TiffFile*>(user);
    if (tf && tf->message[0] == '\0') {
        // The module's name, then the message, cut to the buffer.
        int used = std::snprintf(tf->message, sizeof tf->message, "%s: ", module ? module : "tiff");
        used = std::clamp(used, 0, static_cast<int>(sizeof tf->message) - 1);
        std::vsnprintf(tf->message + used, sizeof tf->message - static_cast<std::size_t>(used), format, args);
    }
    return 1;   // handled: libtiff's process-wide handler stays silent
}

int on_warning(TIFF*, void* user, const char*, const char* format, va_list args)
{
    // libtiff warns when it estimates byte counts the directory lacks or
    // gives as 0 ("... "StripByteCounts" field, ... calculating from
    // imagelength"): raw data of that size are not the strip's. Other
    // warnings change nothing that is written.
    auto* tf = static_cast<TiffFile*>(user);
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    if (tf && std::strstr(text, "ByteCounts") && std::strstr(text, "calculating"))
        tf->counts_estimated = true;
    return 1;
}

// ---------------------------------------------------------------------------
// libtiff's client procedures over the loader's file

tmsize_t file_read(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* tf = static_cast<TiffFile*>(handle);
    if (size <= 0)
        return 0;
    return static_cast<tmsize_t>(std::fread(buffer, 1, static_cast<std::size_t>(size), tf->file));
}

tmsize_t file_write(thandle_t, void*, tmsize_t)
{
    return 0;   // opened for reading only
}

toff_t file_seek(thandle_t handle, toff_t offset, int whence)
{
    auto* tf = static_cast<TiffFile*>(handle);
    // libtiff hands a backward step as the unsigned form of a negative value.
    if (fseeko(tf->file, static_cast<off_t>(offset), whence) != 0)
        return static_cast<toff_t>(-1);
    const std::int64_t at = ftello(tf->file);
    return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}

int file_close(thandle_t)
{
    return 0;   // the loader closes its file
}

toff_t file_size(thandle_t handle)
{
    return static_cast<TiffFile*>(handle)->file_size;
}

// libtiff's mapping: the whole file copied into context memory, or 0 (read in
// pieces) when it is too large or cannot be read whole.
int file_map(thandle_t handle, void** base, toff_t* size)
{
    auto* tf = static_cast<TiffFile*>(handle);
    if (tf->file_size == 0 || tf->file_size > kMaxCopiedBytes)
        return 0;
    const std::int64_t at = ftello(tf->file);
    auto* copy = static_cast<unsigned char*>(
        tf->ctx->alloc_proc(tf->ctx, static_cast<std::size_t>(tf->file_size), kCaller));
    if (!copy) {
        pw_fail(tf->ctx, PW_ERR_NO_MEMORY);
        return 0;
    }
    const bool whole = fseeko(tf->file, 0, SEEK_SET) == 0 &&
                       std::fread(copy, 1, static_cast<std::size_t>(tf->file_size), tf->file) == tf->file_size;
    if (at < 0 || fseeko(tf->file, static_cast<off_t>(at), SEEK_SET) != 0 || !whole) {
        tf->ctx->free_proc(tf->ctx, copy);
        return 0;
    }
    tf->copy = copy;
    *base = copy;
    *size = tf->file_size;
    return 1;
}

void file_unmap(thandle_t handle, void* base, toff_t)
{
    auto* tf = static_cast<TiffFile*>(handle);
    if (base && base == tf->copy) {
        tf->ctx->free_proc(tf->ctx, tf->copy);
        tf->copy = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Data sources

void strip_init(WriterContext*, DataSource* source)
{
    auto* tf = static_cast<TiffFile*>(source->private_data);
    source->data = nullptr;
    source->length = 0;
    tf->strip_done = false;
}

// The raw bytes of one strip (its byte count was checked against the file
// when the image was opened).
int strip_fill(WriterContext* ctx, DataSource* source)
{
    auto* tf = static_cast<TiffFile*>(source->private_data);
    if (tf->strip_done)
        return 0;
    tf->strip_done = true;
    const std::uint64_t count = TIFFGetStrileByteCount(tf->tif, tf->strip);
    if (count == 0)
        return 0;
    if (count > tf->strip_capacity) {
        void* bigger = ctx->realloc_proc(ctx, tf->strip_buffer, static_cast<std::size_t>(count), kCaller);
        if (!bigger) {
            pw_fail(ctx, PW_ERR_NO_MEMORY);
            return 0;
        }
        tf->strip_buffer = static_cast<unsigned char*>(bigger);
        tf->strip_capacity = static_cast<std::size_t>(count);
    }
    const tmsize_t got = TIFFReadRawStrip(tf->tif, tf->strip, tf->strip_buffer, static_cast<tmsize_t>(count));
    if (got <= 0) {
        tf->strip_failed = true;
        return 0;
    }
    if (static_cast<std::uint64_t>(got) < count)
        tf->strip_failed = true;
    if (tf->reverse_bits)
        TIFFReverseBits(tf->strip_buffer, got);
    source->data = tf->strip_buffer;
    source->length = static_cast<std::uint32_t>(got);
    return 1;
}

void rows_init(WriterContext* ctx, DataSource* source)
{
    auto* tf = static_cast<TiffFile*>(source->private_data);
    tf->next_row = 0;
    const std::size_t row = static_cast<std::size_t>(tf->width) * tf->components;
    pw_alloc_source_buffer(ctx, source, std::max<std::size_t>(kBlock, row));
}

// One colour sample of an RGBA pixel, divided by its alpha when the raster
// holds premultiplied colours (a soft mask multiplies them again).
unsigned char straight(std::uint32_t sample, std::uint32_t alpha, bool premultiplied)
{
    if (!premultiplied || alpha == 255)
        return static_cast<unsigned char>(sample);
    if (alpha == 0)
        return 0;
    return static_cast<unsigned char>(std::min<std::uint32_t>(255, (sample * 255 + alpha / 2) / alpha));
}

// Decoded rows from the top down, as many as fit a block.
int rows_fill(WriterContext*, DataSource* source)
{
    auto* tf = static_cast<TiffFile*>(source->private_data);
    if (!tf->pixels)
        return 0;
    const std::size_t row = static_cast<std::size_t>(tf->width) * tf->components;
    return pi_fill_rows(source, &tf->next_row, tf->height, row,
                        [tf, row](std::uint32_t y, unsigned char* out) {
        if (tf->cmyk_rows) {
            std::memcpy(out, tf->pixels + y * row, row);
            return;
        }
        // The RGBA raster holds its rows bottom-up.
        const auto* in = reinterpret_cast<const std::uint32_t*>(tf->pixels) +
                         static_cast<std::size_t>(tf->height - 1 - y) * tf->width;
        const bool pm = tf->alpha && tf->premultiplied;
        for (std::uint32_t x = 0; x < tf->width; ++x) {
            const std::uint32_t p = in[x];
            const std::uint32_t a = TIFFGetA(p);
            *out++ = straight(TIFFGetR(p), a, pm);
            if (tf->components == 3) {
                *out++ = straight(TIFFGetG(p), a, pm);
                *out++ = straight(TIFFGetB(p), a, pm);
            }
        }
    });
}

// The alphas of row `y` of the raster, from the top down: the soft mask's data.
void alpha_row(const void* loader, std::uint32_t y, unsigned char* out)
{
    const auto* tf = static_cast<const TiffFile*>(loader);
    const auto* in = reinterpret_cast<const std::uint32_t*>(tf->pixels) +
                     static_cast<std::size_t>(tf->height - 1 - y) * tf->width;
    for (std::uint32_t x = 0; x < tf->width; ++x)
        *out++ = static_cast<unsigned char>(TIFFGetA(in[x]));
}

// ---------------------------------------------------------------------------
// Reading the directory

// 16 when any of the first `n` entries of the colour map is above 255 (the
// usual 16-bit map), else 8 (an old-style map of 8-bit values).
int colormap_bits(int n, const std::uint16_t* red, const std::uint16_t* green, const std::uint16_t* blue)
{
    for (int i = 0; i < n; ++i) {
        if (red[i] >= 256 || green[i] >= 256 || blue[i] >= 256)
            return 16;
    }
    return 8;
}

// The option words of the TIFF loader.
constexpr unsigned kOptions =
    PI_OPTION_COLORIZE | PI_OPTION_MASK | PI_OPTION_MASKED | PI_OPTION_INVERT | PI_OPTION_PAGE;

// The tags of the directory that decide how the image is written.
struct Directory {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 1, samples = 1, compression = 1, planar = 1, fill_order = 1;
    std::uint16_t photometric = 255;   // 255: absent
    std::uint16_t extra_count = 0;
    const std::uint16_t* extra_types = nullptr;
    bool tiled = false;
};

// Appends `text` to the decode-parameter text `parms` (PI_DECODE_PARMS_SIZE bytes).
void add_parm(char* parms, const char* text)
{
    const std::size_t used = std::strlen(parms);
    std::snprintf(parms + used, PI_DECODE_PARMS_SIZE - used, "%s", text);
}

// True when a strip of LZW data is in the old code order (least significant
// bit first, code widths growing one code late), which LZWDecode cannot read:
// it begins with a clear code written that way, a 0 byte and then an odd one.
bool old_style_lzw(TIFF* tif, std::uint32_t strips)
{
    for (std::uint32_t s = 0; s < strips; ++s) {
        unsigned char head[2] = {};
        if (TIFFReadRawStrip(tif, s, head, 2) == 2 && head[0] == 0 && (head[1] & 1))
            return true;
    }
    return false;
}

// Checks that every strip (or tile) holds bytes and that they lie inside the
// file; uncompressed data must hold every row. False when not (reported).
bool check_striles(WriterContext* ctx, TIFF* tif, const TiffFile& tf, const char* path, std::uint64_t raw_bytes)
{
    const std::uint32_t striles = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    std::uint64_t total = 0;
    for (std::uint32_t s = 0; s < striles; ++s) {
        const std::uint64_t count = TIFFGetStrileByteCount(tif, s);
        const std::uint64_t offset = TIFFGetStrileOffset(tif, s);
        if (count == 0) {
            pw_error(ctx, PW_ERR_IMAGE_FILE, "strip %ld holds no bytes %s", s, path);
            return false;
        }
        if (count > tf.file_size || offset > tf.file_size - count) {
            pw_error(ctx, PW_ERR_IMAGE_FILE, "strip %ld %s", s, path);
            return false;
        }
        total += count;
    }
    if (total < raw_bytes) {
        pw_error(ctx, PW_ERR_IMAGE_FILE, "%ld of %ld bytes %s", static_cast<std::int64_t>(total),
                 static_cast<std::int64_t>(raw_bytes), path);
        return false;
    }
    return true;
}

// Reads the directory into record `index` and `tf`, decides the layout and
// checks the options; false when refused (reported).
bool read_directory(WriterContext* ctx, int index, const char* path, const PiLoaderOptions& o, TiffFile* tf,
                    Layout* layout, char* parms, unsigned char* palette)
{
    TIFF* tif = tf->tif;
    ImageRecord* r = pi_record(ctx, index);
    Directory d;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &d.photometric);
    if (d.photometric == PHOTOMETRIC_MASK || d.photometric == PHOTOMETRIC_YCBCR ||
        d.photometric == PHOTOMETRIC_CIELAB) {
        pw_error(ctx, PW_ERR_IMAGE_UNSUPPORTED, "photometric %d %s", d.photometric, path);
        return false;
    }
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &d.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &d.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &d.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &d.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &d.compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &d.extra_count, &d.extra_types);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &d.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &d.fill_order);
    d.tiled = TIFFIsTiled(tif) != 0;
    if (d.bits != 1 && d.bits != 2 && d.bits != 4 && d.bits != 8) {
        pw_error(ctx, PW_ERR_IMAGE_UNSUPPORTED, "%d bits per sample %s", d.bits, path);
        return false;
    }
    if (d.width == 0 || d.height == 0 || d.samples == 0) {
        pw_error(ctx, PW_ERR_IMAGE_FILE, "%s", path);
        return false;
    }
    if (!pi_accept_pixels(ctx, d.width, d.height, path))
        return false;
    if (d.width > kMaxSide || d.height > kMaxSide) {
        pw_error(ctx, PW_ERR_IMAGE_TOO_LARGE, "%ld x %ld pixels %s", d.width, d.height, path);
        return false;
    }
    tf->width = d.width;
    tf->height = d.height;
    r->width = static_cast<float>(d.width);
    r->height = static_cast<float>(d.height);
    r->strip_count = 1;
    r->bits_per_component = d.bits;

    // Resolution: per inch, per centimetre, or (no unit) only the aspect ratio.
    float res_x = 0, res_y = 0;
    std::uint16_t unit = 0;
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &res_x) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &res_y) &&
        TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit) && res_x > 0 && res_y > 0 &&
        std::isfinite(res_x) && std::isfinite(res_y)) {
        const float factor = unit == RESUNIT_INCH ? 1.0f : unit == RESUNIT_CENTIMETER ? 2.54f
                             : unit == RESUNIT_NONE ? -1.0f : 0.0f;
        r->resolution_x = res_x * factor;
        r->resolution_y = res_y * factor;
        if (!std::isfinite(r->resolution_x) || !std::isfinite(r->resolution_y))
            r->resolution_x = r->resolution_y = 0;
    }

    // How each compression is written; "decode" is the fallback of the
    // combinations PDF's filters cannot take as they are.
    const bool extra = d.extra_count > 0;
    const bool separate = d.planar == PLANARCONFIG_SEPARATE && d.samples > 1;
    std::uint16_t predictor = 1;
    const bool has_predictor = TIFFGetField(tif, TIFFTAG_PREDICTOR, &predictor) != 0;
    const char* black_is_1 = d.photometric == PHOTOMETRIC_MINISBLACK ? "/BlackIs1 true" : "";
    *layout = Layout::decode;
    int filter = PI_FILTER_NONE;
    bool flip = false;   // WhiteIsZero data passed through
    switch (d.compression) {
    case COMPRESSION_CCITTRLEW:
        // Word-aligned rows: no PDF reader decodes them as CCITT data.
        pw_error(ctx, PW_ERR_IMAGE_UNSUPPORTED, "compression %d %s", d.compression, path);
        return false;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
        if (d.tiled)
            break;
        if (d.samples != 1 || d.bits != 1) {
            pw_error(ctx, PW_ERR_IMAGE_UNSUPPORTED, "fax data of %d samples %s", d.samples, path);
            return false;
        }
        if (d.compression == COMPRESSION_CCITTRLE) {
            add_parm(parms, "/EndOfBlock false/EncodedByteAlign true");
        } else if (d.compression == COMPRESSION_CCITTFAX3) {
            std::uint32_t t4 = 0;
            if (TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &t4) && (t4 & GROUP3OPT_2DENCODING))
                add_parm(parms, "/K 1");
        } else {
            add_parm(parms, "/K -1");
        }
        add_parm(parms, black_is_1);
        *layout = Layout::pass_through;
        filter = PI_FILTER_CCITT;
        r->bits_per_component = 1;
        break;
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        if ((has_predictor && predictor != 1 && predictor != 2) || d.tiled || separate) {
            pw_error(ctx, PW_ERR_IMAGE_UNSUPPORTED, "compression %d %s", d.compression, path);
            return false;
        }
        // Extra samples (alpha, or a fourth sample libtiff names itself when
        // the file does not) cannot pass through, nor can LZW data of the old
        // code order: the image is decoded.
        if (extra || (d.compression == COMPRESSION_LZW && old_style_lzw(tif, TIFFNumberOfStrips(tif))))
            break;
        *layout = Layout::pass_through;
        filter = d.compression == COMPRESSION_LZW ? PI_FILTER_LZW : PI_FILTER_FLATE;
        r->predictor = has_predictor ? predictor : 1;
        flip = d.photometric == PHOTOMETRIC_MINISWHITE;
        break;
    case COMPRESSION_PACKBITS:
        if (extra || separate || d.tiled)
            break;
        *layout = Layout::pass_through;
        filter = PI_FILTER_RUN_LENGTH;
        flip = d.photometric == PHOTOMETRIC_MINISWHITE;
        break;
    case COMPRESSION_JPEG:
        pw_error(ctx, PW_ERR_IMAGE_UNSUPPORTED, "compression %d %s", d.compression, path);
        return false;
    default: break;
    }

    // A byte count libtiff had to estimate says nothing of where a strip's
    // data end: such a strip holds no bytes to pass through as they are (an
    // image that is decoded anyway, libtiff's decoder ends by itself).
    if (tf->counts_estimated && *layout == Layout::pass_through) {
        pw_error(ctx, PW_ERR_IMAGE_FILE, "strip 0 holds no bytes %s", path);
        return false;
    }

    // Components: alpha samples of a decoded image are not colour; a fourth
    // sample that is no ink of a CMYK image is ignored (RGB plus something).
    bool has_colormap = false;
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    has_colormap = TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) != 0;
    const bool alpha_sample = extra && d.extra_types &&
                              (d.extra_types[0] == EXTRASAMPLE_ASSOCALPHA ||
                               d.extra_types[0] == EXTRASAMPLE_UNASSALPHA);
    int components = d.samples;
    if (*layout == Layout::decode && extra && d.samples > d.extra_count)
        components = d.samples - d.extra_count;
    if (*layout == Layout::decode && components == 1 && has_colormap &&
        d.photometric == PHOTOMETRIC_PALETTE)
        components = 3;   // the RGBA reader looks the palette up
    int kind = PC_COLOR_GRAY;
    switch (components) {
    case 1: kind = d.photometric == PHOTOMETRIC_PALETTE && *layout == Layout::pass_through ? PC_COLOR_INDEXED
                                                                                            : PC_COLOR_GRAY;
        break;
    case 3: kind = PC_COLOR_RGB; break;
    case 4:
        if (d.photometric == PHOTOMETRIC_SEPARATED) {
            std::uint16_t inks = INKSET_CMYK;
            TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
            if (inks != INKSET_CMYK) {
                pw_error(ctx, PW_ERR_IMAGE_UNSUPPORTED, "ink set %d %s", inks, path);
                return false;
            }
            kind = PC_COLOR_CMYK;
        } else {
            components = 3;
            kind = PC_COLOR_RGB;
            *layout = Layout::decode;
        }
        break;
    default:
        pw_error(ctx, PW_ERR_IMAGE_UNSUPPORTED, "%d samples %s", d.samples, path);
        return false;
    }

    if (*layout == Layout::decode) {
        // One XObject of 8-bit samples, however the file is striped.
        parms[0] = '\0';
        filter = PI_FILTER_NONE;
        flip = false;
        r->predictor = 1;
        r->bits_per_component = 8;
        r->strip_count = 1;
        r->pass_through = 0;
        tf->alpha = alpha_sample && kind != PC_COLOR_CMYK;
        // The RGBA reader multiplies RGB by an unassociated alpha; associated
        // alpha comes multiplied already.
        tf->premultiplied = d.extra_types && (d.extra_types[0] == EXTRASAMPLE_ASSOCALPHA ||
                                              (d.extra_types[0] == EXTRASAMPLE_UNASSALPHA && components == 3));
        if (kind == PC_COLOR_CMYK && (d.bits != 8 || d.planar != PLANARCONFIG_CONTIG || d.samples != 4)) {
            pw_error(ctx, PW_ERR_IMAGE_UNSUPPORTED, "CMYK of %d bits, %d samples %s", d.bits, d.samples, path);
            return false;
        }
        tf->cmyk_rows = kind == PC_COLOR_CMYK;
        // The strips must lie inside the file before the image's memory is
        // taken, and uncompressed ones must hold every row.
        const std::uint64_t raw = d.compression == COMPRESSION_NONE
                                      ? TIFFScanlineSize64(tif) * d.height * (separate ? d.samples : 1u)
                                      : 0;
        if (!check_striles(ctx, tif, *tf, path, raw))
            return false;
    } else {
        // One XObject per strip: the strips must cover the rows as stated,
        // and their bytes lie inside the file.
        const std::uint32_t strips = TIFFNumberOfStrips(tif);
        std::uint32_t rows = 0;
        if (!TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rows) || rows == 0xFFFFFFFFu || rows > d.height)
            rows = d.height;
        if (strips == 0 || strips > d.height || rows == 0 ||
            strips != (d.height - 1) / rows + 1) {
            pw_error(ctx, PW_ERR_IMAGE_FILE, "%ld strips of %ld rows %s", strips, rows, path);
            return false;
        }
        for (std::uint32_t s = 0; s < strips; ++s) {
            if (TIFFGetStrileByteCount(tif, s) > static_cast<std::uint64_t>(PI_MAX_DECODED_BYTES)) {
                pw_error(ctx, PW_ERR_IMAGE_FILE, "strip %ld %s", s, path);
                return false;
            }
        }
        if (!check_striles(ctx, tif, *tf, path, 0))
            return false;
        r->strip_count = static_cast<int>(strips);
        r->rows_per_strip = static_cast<int>(rows);
        r->pass_through = 1;
        tf->reverse_bits = d.fill_order == FILLORDER_LSB2MSB;
        if (kind == PC_COLOR_INDEXED) {
            if (!has_colormap || !red || !green || !blue) {
                pw_error(ctx, PW_ERR_IMAGE_FILE, "no colour map %s", path);
                return false;
            }
            const int entries = 1 << d.bits;
            const bool wide = colormap_bits(entries, red, green, blue) == 16;
            for (int i = 0; i < entries; ++i) {
                const std::uint16_t* maps[3] = {red, green, blue};
                for (int c = 0; c < 3; ++c) {
                    const std::uint32_t v = maps[c][i];
                    palette[3 * i + c] = static_cast<unsigned char>(wide ? v * 255 / 65535 : v & 0xFF);
                }
            }
            r->palette_size = entries;
        }
    }
    r->filter = filter;
    r->components = components;
    tf->components = components;
    r->color_kind = kind;
    r->invert_decode = flip ? 1 : 0;

    // The options that depend on the image.
    if (o.colorize) {
        if (components != 1 || kind == PC_COLOR_INDEXED || o.value < 0 || o.value >= ctx->color_space_count) {
            pw_error(ctx, PW_ERR_IMAGE_OPTION, "colorize %d %s", o.value, path);
            return false;
        }
        r->color_kind = PI_KIND_COLOR_SPACE + o.value;
    }
    if (o.mask) {
        if (components != 1 || kind == PC_COLOR_INDEXED || r->bits_per_component != 1) {
            pw_error(ctx, PW_ERR_IMAGE_OPTION, "mask %s", path);
            return false;
        }
        r->color_kind = PI_KIND_IMAGE_MASK;
    }
    if (o.masked) {
        if (!pi_accept_mask(ctx, index, o.value, path))
            return false;
        if (r->strip_count != 1) {
            pw_error(ctx, PW_ERR_IMAGE_OPTION, "masked %d %s", o.value, path);
            return false;
        }
    }
    if (o.invert)
        r->invert_decode = !r->invert_decode;
    // An image mask or a colour key elsewhere leaves the alpha out.
    tf->alpha = tf->alpha && r->mask_image == -1 && pi_soft_masks_allowed(ctx);
    return true;
}

// Decodes the image into `tf->pixels`; false when refused (reported).
bool decode(WriterContext* ctx, const char* path, TiffFile* tf)
{
    // Sides are at most 10^6, so these products fit 64 bits.
    const std::uint64_t pixels = static_cast<std::uint64_t>(tf->width) * tf->height;
    const std::uint64_t cap = static_cast<std::uint64_t>(PI_MAX_DECODED_BYTES);
    if (tf->cmyk_rows) {
        // The rows are read as they are stored: four bytes a pixel.
        const std::uint64_t line = TIFFScanlineSize64(tf->tif);
        if (line != static_cast<std::uint64_t>(tf->width) * 4) {
            pw_error(ctx, PW_ERR_IMAGE_UNSUPPORTED, "CMYK rows of %ld bytes %s",
                     static_cast<std::int64_t>(line), path);
            return false;
        }
        if (line * tf->height > cap) {
            pw_error(ctx, PW_ERR_IMAGE_TOO_LARGE, "%s", path);
            return false;
        }
    } else if (pixels * 4 > cap) {
        pw_error(ctx, PW_ERR_IMAGE_TOO_LARGE, "%s", path);
        return false;
    }
    tf->pixels = static_cast<unsigned char*>(ctx->alloc_proc(ctx, static_cast<std::size_t>(pixels * 4), kCaller));
    if (!tf->pixels) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return false;
    }
    bool ok = true;
    if (tf->cmyk_rows) {
        const std::size_t row = static_cast<std::size_t>(tf->width) * 4;
        for (std::uint32_t y = 0; y < tf->height && ok; ++y)
            ok = TIFFReadScanline(tf->tif, tf->pixels + y * row, y, 0) == 1;
    } else {
        ok = TIFFReadRGBAImage(tf->tif, tf->width, tf->height, reinterpret_cast<std::uint32_t*>(tf->pixels), 1) == 1;
    }
    if (!ok) {
        pw_error(ctx, PW_ERR_IMAGE_FILE, "%s: %s", path, tf->message);
        return false;
    }
    return true;
}

// Opens `path` for libtiff through the client procedures, with per-handle
// reports and the allocation cap; false when refused (reported).
bool open_tiff(WriterContext* ctx, const char* path, TiffFile* tf)
{
    tf->file = plat::OpenRegularFile(path);
    if (!tf->file) {
        pw_error(ctx, PW_ERR_FILE_OPEN, "%s", path);
        return false;
    }
    const bool sized = fseeko(tf->file, 0, SEEK_END) == 0;
    const std::int64_t size = sized ? ftello(tf->file) : -1;
    if (size < 0 || fseeko(tf->file, 0, SEEK_SET) != 0) {
        pw_error(ctx, PW_ERR_IMAGE_FILE, "%s", path);
        return false;
    }
    tf->file_size = static_cast<std::uint64_t>(size);
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return false;
    }
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(PI_MAX_DECODED_BYTES));
    TIFFOpenOptionsSetErrorHandlerExtR(options, on_error, tf);
    TIFFOpenOptionsSetWarningHandlerExtR(options, on_warning, tf);
    tf->tif = TIFFClientOpenExt(path, "r", tf, file_read, file_write, file_seek, file_close, file_size, file_map,
                                file_unmap, options);
    TIFFOpenOptionsFree(options);
    if (!tf->tif) {
        if (!ctx->failed)
            pw_error(ctx, PW_ERR_IMAGE_FILE, "%s: %s", path, tf->message);
        return false;
    }
    return true;
}

int load(WriterContext* ctx, int index, const char* path, const PiLoaderOptions& o, TiffFile* tf)
{
    if (o.page && o.value < 1) {
        pw_error(ctx, PW_ERR_IMAGE_PAGE, "%d %s", o.value, path);
        return -1;
    }
    if (!open_tiff(ctx, path, tf))
        return -1;
    if (o.page)
        tf->counts_estimated = false;   // said of the first directory; the page's is read anew
    if (o.page && TIFFSetDirectory(tf->tif, static_cast<tdir_t>(o.value - 1)) != 1) {
        pw_error(ctx, PW_ERR_IMAGE_PAGE, "%d %s", o.value, path);
        return -1;
    }
    char parms[PI_DECODE_PARMS_SIZE] = {};
    unsigned char palette[768] = {};
    Layout layout = Layout::decode;
    if (!read_directory(ctx, index, path, o, tf, &layout, parms, palette))
        return -1;
    if (layout == Layout::decode && !decode(ctx, path, tf))
        return -1;
    if (!pi_set_name(ctx, index, path))
        return -1;
    ImageRecord* r = pi_record(ctx, index);
    if (parms[0]) {
        r->decode_parms = pw_strdup(ctx, parms);
        if (!r->decode_parms)
            return -1;
    }
    r->in_use = 1;
    r->palette = r->color_kind == PC_COLOR_INDEXED ? palette : nullptr;
    if (layout == Layout::pass_through) {
        // Strips are read into `strip_buffer`, the loader's: the source's buffer stays null.
        pi_set_loader_source(&r->source, strip_init, strip_fill, tf);
        const int strips = r->strip_count;
        const int rows = r->rows_per_strip;
        const int height = static_cast<int>(tf->height);
        int first = -1;
        for (int s = 0; s < strips && !ctx->failed; ++s) {
            tf->strip = static_cast<std::uint32_t>(s);
            r = pi_record(ctx, index);
            r->height = static_cast<float>(std::min(rows, height - s * rows));
            pi_write_image_xobject(ctx, index, s == 0 ? 1 : 0);
            if (s == 0)
                first = pi_record(ctx, index)->xobject_index;
        }
        r = pi_record(ctx, index);
        r->height = static_cast<float>(height);
        r->xobject_index = first;
        if (tf->strip_failed)
            pw_error(ctx, PW_ERR_IMAGE_DATA, "%s", path);   // what could be read is written
    } else {
        pi_set_loader_source(&r->source, rows_init, rows_fill, tf);
        if (tf->alpha) {
            tf->alpha_rows = PiAlphaRows{tf, &tf->pixels, tf->width, tf->height, alpha_row, 0, {}};
            pi_set_alpha_source(&tf->alpha_rows);
            r->soft_mask = &tf->alpha_rows.source;
        }
        pi_write_image_xobject(ctx, index, 1);
    }
    // The palette and the sources live no longer than this call.
    pi_drop_loader_data(ctx, index);
    return ctx->failed ? -1 : index;
}

}  // namespace

int pi_load_tiff(WriterContext* ctx, int index, const char* path, const char* option,
                 int option_value)
{
    if (!pi_record(ctx, index) || !path)
        return -1;
    PiLoaderOptions options;
    if (!pi_parse_loader_option(ctx, option, option_value, path, kOptions, &options))
        return -1;
    TiffFile tf;
    tf.ctx = ctx;
    const int result = load(ctx, index, path, options, &tf);
    if (tf.tif)
        TIFFClose(tf.tif);   // frees the copy of the file through file_unmap
    if (tf.copy)
        ctx->free_proc(ctx, tf.copy);
    if (tf.file)
        std::fclose(tf.file);
    ctx->free_proc(ctx, tf.strip_buffer);
    ctx->free_proc(ctx, tf.pixels);
    return result;
}

// The GIF loader: header, screen descriptor, colour tables and extensions up
// to the first image, which is written as an indexed image. Its LZW codes
// pass through: they are only re-packed from GIF's least-significant-bit-first
// order into LZWDecode's most-significant-bit-first order, with
// "/EarlyChange 0" because GIF widens its codes one code later than the
// filter's default.
//
// The codes are read twice: a first pass follows the code widths to the end
// of the data without writing anything, so that the XObject's dictionary is
// right before its data are written:
//  - a stream whose codes stay valid and stand for every pixel passes
//    through (the pass counts the pixels of the codes without decoding
//    them); one without an end code gets one, so every stream written is a
//    whole LZW stream;
//  - a stream that goes on sending 12-bit codes once the table is full
//    ("deferred clear", valid GIF89a that LZWDecode does not know) is decoded
//    and its indices compressed by the writer instead;
//  - so is a stream that ends early in the file, at a code that names no
//    entry yet, or before its last pixel: the pixels it lacks get index 0,
//    and the damage is reported.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/files.h"
#include "writer/colour.h"
#include "writer/detail/image_loaders.h"
#include "writer/detail/writer_imp.h"
#include "writer/images.h"

using namespace pw_detail;

namespace {

constexpr int kClear = 256;
constexpr int kEnd = 257;
constexpr int kTableSize = 4096;

// Bytes the data source delivers at a time (many data sub-blocks).
constexpr std::size_t kBlock = 65536;

// Data sub-blocks of the image, and the codes in them (least significant bit first).
struct CodeReader {
    std::FILE* file = nullptr;
    unsigned char block[256] = {};
    int length = 0;
    int position = 0;
    bool done = false;        // the terminator, or the end of the file, was met
    bool truncated = false;   // the file ended inside the data
    std::uint32_t bits = 0;
    int bit_count = 0;

    int next_byte()
    {
        while (position == length) {
            if (done)
                return -1;
            const int n = std::getc(file);
            if (n == EOF) {
                done = truncated = true;
                return -1;
            }
            if (n == 0) {
                done = true;
                return -1;
            }
            length = static_cast<int>(std::fread(block, 1, static_cast<std::size_t>(n), file));
            position = 0;
            if (length < n)
                done = truncated = true;
        }
        return block[position++];
    }

    // The next code of `width` bits, -1 at the end of the data.
    int next_code(int width)
    {
        while (bit_count < width) {
            const int b = next_byte();
            if (b < 0)
                return -1;
            bits |= static_cast<std::uint32_t>(b) << bit_count;
            bit_count += 8;
        }
        const int code = static_cast<int>(bits & ((1u << width) - 1));
        bits >>= width;
        bit_count -= width;
        return code;
    }
};

// The code widths as GIF (and LZWDecode with /EarlyChange 0) see them: the
// first code after a clear adds no entry, so `next` starts at 257 and the
// width grows when it reaches 512, 1024 and 2048; at 4096 the table is full.
struct CodeWidths {
    int width = 9;
    int next = 257;
    bool full = false;

    void after(int code)
    {
        ++next;
        if (code == kClear) {
            width = 9;
            next = 257;
            full = false;
        } else if (next == (1 << width)) {
            if (width == 12)
                full = true;
            else
                ++width;
        }
    }
};

// What the first pass found.
struct Scan {
    std::int64_t codes = 0;    // codes that pass through before the end code
    std::int64_t pixels = 0;   // the pixels those codes stand for
    bool deferred_clear = false;
    bool damaged = false;      // ends early or at a code that names no entry
};

// Pixels of the strings of the code table: each entry is one pixel longer
// than the entry of the code before it, so the lengths are known without
// decoding.
struct StringLengths {
    std::uint16_t length[kTableSize];
    int free_entry = 258;
    int previous = -1;

    StringLengths()
    {
        for (int i = 0; i < kTableSize; ++i)
            length[i] = 1;
    }

    // The pixels of data code `code` (a clear code adds none).
    int after(int code)
    {
        if (code == kClear) {
            free_entry = 258;
            previous = -1;
            return 0;
        }
        int pixels = length[code];
        if (previous >= 0) {
            const int added = length[previous] + 1;
            if (code >= free_entry)
                pixels = added;   // the entry being made names itself
            if (free_entry < kTableSize)
                length[free_entry++] = static_cast<std::uint16_t>(added);
        }
        previous = code;
        return pixels;
    }
};

Scan scan_codes(std::FILE* file)
{
    CodeReader reader;
    reader.file = file;
    CodeWidths w;
    StringLengths strings;
    Scan scan;
    for (;;) {
        const int code = reader.next_code(w.width);
        if (code < 0) {
            scan.damaged = reader.truncated;
            return scan;
        }
        if (code == kEnd)
            return scan;
        if (w.full && code != kClear) {
            scan.deferred_clear = true;
            return scan;
        }
        if (code != kClear && code > w.next) {
            scan.damaged = true;
            return scan;
        }
        ++scan.codes;
        scan.pixels += strings.after(code);
        w.after(code);
    }
}

// Writes codes most significant bit first.
struct BitWriter {
    unsigned char* out = nullptr;
    std::size_t used = 0;
    std::uint32_t pending = 0;
    int pending_bits = 0;

    void put(int code, int width)
    {
        pending = (pending << width) | static_cast<std::uint32_t>(code);
        pending_bits += width;
        while (pending_bits >= 8) {
            pending_bits -= 8;
            out[used++] = static_cast<unsigned char>(pending >> pending_bits);
        }
        pending &= (1u << pending_bits) - 1;
    }
};

// The re-packing source: `limit` codes from the data, then the end code, whose
// last partial byte is left out (nothing follows it).
struct RepackState {
    CodeReader reader;
    CodeWidths widths;
    BitWriter writer;
    std::int64_t limit = 0;
    std::int64_t passed = 0;
    bool finished = false;
};

// The decoding source: the indices of a deferred-clear stream, width x height
// bytes in all (short data are padded with index 0).
struct DecodeState {
    CodeReader reader;
    std::uint16_t prefix[kTableSize];
    unsigned char suffix[kTableSize];
    unsigned char string[kTableSize];
    int width = 9;
    int next = 258;
    int previous = -1;
    bool ended = false;
    bool padded = false;          // the codes ended before the last pixel
    std::int64_t remaining = 0;   // bytes still to deliver
};

// The loader's file and the state of the source that copies its data.
struct GifFile {
    std::FILE* file = nullptr;
    std::int64_t data_offset = 0;
    bool decode = false;
    std::int64_t limit = 0;           // codes to pass through
    std::int64_t pixels = 0;          // width x height (decoding)
    RepackState* repack = nullptr;
    DecodeState* decoder = nullptr;
    bool padded = false;              // decoded data were padded with index 0
};

void source_init(WriterContext* ctx, DataSource* source)
{
    auto* g = static_cast<GifFile*>(source->private_data);
    pw_alloc_source_buffer(ctx, source, kBlock + kTableSize);
    if (!source->buffer)
        return;
    fseeko(g->file, static_cast<off_t>(g->data_offset), SEEK_SET);
    if (g->decode) {
        g->decoder = static_cast<DecodeState*>(ctx->alloc_proc(ctx, sizeof(DecodeState), kCaller));
        if (!g->decoder) {
            pw_fail(ctx, PW_ERR_NO_MEMORY);
            return;
        }
        new (g->decoder) DecodeState();
        g->decoder->reader.file = g->file;
        g->decoder->remaining = g->pixels;
    } else {
        g->repack = static_cast<RepackState*>(ctx->alloc_proc(ctx, sizeof(RepackState), kCaller));
        if (!g->repack) {
            pw_fail(ctx, PW_ERR_NO_MEMORY);
            return;
        }
        new (g->repack) RepackState();
        g->repack->reader.file = g->file;
        g->repack->limit = g->limit;
    }
}

void source_term(WriterContext* ctx, DataSource* source)
{
    auto* g = static_cast<GifFile*>(source->private_data);
    if (g->decoder && g->decoder->padded)
        g->padded = true;
    ctx->free_proc(ctx, g->repack);
    ctx->free_proc(ctx, g->decoder);
    g->repack = nullptr;
    g->decoder = nullptr;
    pw_free_source_buffer(ctx, source);
}

int repack_fill(DataSource* source, RepackState& s)
{
    if (s.finished)
        return 0;
    s.writer.out = source->buffer;
    s.writer.used = 0;
    while (s.writer.used < kBlock) {
        const int code = s.passed < s.limit ? s.reader.next_code(s.widths.width) : -1;
        if (code < 0) {
            s.writer.put(kEnd, s.widths.width);
            s.finished = true;
            break;
        }
        s.writer.put(code, s.widths.width);
        ++s.passed;
        s.widths.after(code);
    }
    source->data = source->buffer;
    source->length = static_cast<std::uint32_t>(s.writer.used);
    return s.writer.used != 0 ? 1 : 0;
}

// Decodes one code into `out`; returns the bytes written, -1 when the data end.
int decode_code(DecodeState& d, unsigned char* out)
{
    for (;;) {
        const int code = d.reader.next_code(d.width);
        if (code < 0 || code == kEnd)
            return -1;
        if (code == kClear) {
            d.width = 9;
            d.next = 258;
            d.previous = -1;
            continue;
        }
        if (d.previous < 0) {
            if (code >= kClear)
                return -1;
            out[0] = static_cast<unsigned char>(code);
            d.previous = code;
            return 1;
        }
        int c = code;
        int n = 0;
        unsigned char tail = 0;
        if (code >= d.next) {
            if (code != d.next || d.next >= kTableSize)
                return -1;   // names no entry
            c = d.previous;
            n = 1;           // the first byte of the previous string, appended below
        }
        // The string of `c`, built backwards from its last byte.
        int length = 0;
        for (int k = c; k >= kClear; k = d.prefix[k])
            ++length;
        length += 1;
        int at = length;
        int k = c;
        while (k >= kClear) {
            d.string[--at] = d.suffix[k];
            k = d.prefix[k];
        }
        d.string[0] = static_cast<unsigned char>(k);
        tail = d.string[0];
        std::memcpy(out, d.string, static_cast<std::size_t>(length));
        if (n)
            out[length] = tail;
        if (d.next < kTableSize) {
            d.prefix[d.next] = static_cast<std::uint16_t>(d.previous);
            d.suffix[d.next] = tail;
            ++d.next;
            if (d.next == (1 << d.width) && d.width < 12)
                ++d.width;
        }
        d.previous = code;
        return length + n;
    }
}

int decode_fill(DataSource* source, DecodeState& d)
{
    if (d.remaining <= 0)
        return 0;
    std::size_t used = 0;
    while (used < kBlock && d.remaining > 0) {
        int n = -1;
        if (!d.ended)
            n = decode_code(d, source->buffer + used);
        if (n < 0) {
            // The data ended early (or were damaged): the rest is index 0.
            d.ended = true;
            d.padded = true;
            const std::size_t zeros =
                static_cast<std::size_t>(std::min<std::int64_t>(d.remaining, static_cast<std::int64_t>(kBlock - used)));
            std::memset(source->buffer + used, 0, zeros);
            n = static_cast<int>(zeros);
        }
        const std::int64_t take = std::min<std::int64_t>(n, d.remaining);
        used += static_cast<std::size_t>(take);
        d.remaining -= take;
    }
    source->data = source->buffer;
    source->length = static_cast<std::uint32_t>(used);
    return used != 0 ? 1 : 0;
}

int source_fill(WriterContext*, DataSource* source)
{
    auto* g = static_cast<GifFile*>(source->private_data);
    if (!source->buffer)
        return 0;
    if (g->decoder)
        return decode_fill(source, *g->decoder);
    if (g->repack)
        return repack_fill(source, *g->repack);
    return 0;
}

bool read_exact(std::FILE* f, void* out, std::size_t n)
{
    return std::fread(out, 1, n, f) == n;
}

unsigned le16(const unsigned char* p)
{
    return p[0] | (static_cast<unsigned>(p[1]) << 8);
}

// Skips data sub-blocks up to their terminator; false when the file ends first.
bool skip_subblocks(std::FILE* f)
{
    for (;;) {
        const int n = std::getc(f);
        if (n == EOF)
            return false;
        if (n == 0)
            return true;
        unsigned char skip[255];
        if (!read_exact(f, skip, static_cast<std::size_t>(n)))
            return false;
    }
}

// An extension; the graphic control block sets the colour key of the image
// that follows (the last one before it counts). False when the file ends.
bool read_extension(std::FILE* f, ImageRecord* r, bool ignore_mask)
{
    const int label = std::getc(f);
    if (label == EOF)
        return false;
    if (label == 0xF9) {
        const int n = std::getc(f);
        if (n == EOF)
            return false;
        if (n == 0)
            return true;
        unsigned char block[255];
        if (!read_exact(f, block, static_cast<std::size_t>(n)))
            return false;
        // Only a block that holds the transparent index is read.
        if (n >= 4 && !ignore_mask) {
            r->color_key = block[0] & 1;
            r->key_values[0] = r->color_key ? block[3] : 0;
        }
    }
    return skip_subblocks(f);
}

void grey_ramp(unsigned char* palette, int entries)
{
    for (int i = 0; i < entries; ++i) {
        const auto v = static_cast<unsigned char>(entries > 1 ? i * 255 / (entries - 1) : 0);
        palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = v;
    }
}

// Reads the file up to the image data into record `index` and `palette`; 1,
// or 0 when refused (reported).
int read_header(WriterContext* ctx, int index, std::FILE* f, const char* path, bool ignore_mask,
                unsigned char* palette)
{
    ImageRecord* r = pi_record(ctx, index);
    unsigned char header[13];
    if (!read_exact(f, header, 13) || std::memcmp(header, "GIF", 3) != 0 ||
        (std::memcmp(header + 3, "87a", 3) != 0 && std::memcmp(header + 3, "89a", 3) != 0)) {
        pw_error(ctx, PW_ERR_IMAGE_FILE, "%s", path);
        return 0;
    }
    const int packed = header[10];
    r->palette_size = 2 << (packed & 7);
    // Without a colour table the file leaves the colours open: a gray ramp.
    grey_ramp(palette, r->palette_size);
    if ((packed & 0x80) && !read_exact(f, palette, static_cast<std::size_t>(r->palette_size) * 3)) {
        pw_error(ctx, PW_ERR_IMAGE_FILE, "%s", path);
        return 0;
    }
    if (header[12] != 0) {
        // Only the pixel aspect ratio: width to height (N + 15) / 64.
        r->resolution_y = -1;
        r->resolution_x = -static_cast<float>(header[12] + 15) / 64.0f;
    }
    for (;;) {
        const int introducer = std::getc(f);
        if (introducer == EOF || introducer == 0x3B) {
            pw_error(ctx, PW_ERR_IMAGE_FILE, "%s", path);   // no image
            return 0;
        }
        if (introducer == 0x21) {
            if (!read_extension(f, r, ignore_mask)) {
                pw_error(ctx, PW_ERR_IMAGE_FILE, "%s", path);
                return 0;
            }
            continue;
        }
        if (introducer != 0x2C)
            continue;   // stray bytes between blocks
        unsigned char d[9];
        if (!read_exact(f, d, 9)) {
            pw_error(ctx, PW_ERR_IMAGE_FILE, "%s", path);
            return 0;
        }
        r->width = static_cast<float>(le16(d + 4));
        r->height = static_cast<float>(le16(d + 6));
        if (le16(d + 4) == 0 || le16(d + 6) == 0) {
            pw_error(ctx, PW_ERR_IMAGE_FILE, "%s", path);
            return 0;
        }
        if (!pi_accept_pixels(ctx, le16(d + 4), le16(d + 6), path))
            return 0;
        if (d[8] & 0x40) {
            pw_error(ctx, PW_ERR_IMAGE_UNSUPPORTED, "interlaced %s", path);
            return 0;
        }
        if (d[8] & 0x80) {
            const int entries = 2 << (d[8] & 7);
            if (!read_exact(f, palette, static_cast<std::size_t>(entries) * 3)) {
                pw_error(ctx, PW_ERR_IMAGE_FILE, "%s", path);
                return 0;
            }
            r->palette_size = entries;
        }
        const int code_size = std::getc(f);
        if (code_size != 8) {
            pw_error(ctx, code_size == EOF ? PW_ERR_IMAGE_FILE : PW_ERR_IMAGE_UNSUPPORTED,
                     "LZW code size %d %s", code_size, path);
            return 0;
        }
        r->color_kind = PC_COLOR_INDEXED;
        r->components = 1;
        r->bits_per_component = 8;
        return 1;
    }
}

}  // namespace

int pi_load_gif(WriterContext* ctx, int index, const char* path, const char* option,
                int option_value)
{
    if (!pi_record(ctx, index) || !path)
        return -1;
    bool ignore_mask = false;
    if (option) {
        if (std::strcmp(option, "masked") == 0) {
            if (option_value < 0)
                pw_error(ctx, PW_ERR_IMAGE_OPTION, "masked %d %s", option_value, path);
            else if (!pi_accept_mask(ctx, index, option_value, path))
                return -1;
        } else if (std::strcmp(option, "ignoremask") == 0) {
            ignore_mask = true;
        } else {
            // "mask" and unknown words are reported and ignored.
            pw_error(ctx, PW_ERR_IMAGE_OPTION, "%s %s", option, path);
        }
    }

    GifFile g;
    g.file = plat::OpenRegularFile(path);
    if (!g.file) {
        pw_error(ctx, PW_ERR_FILE_OPEN, "%s", path);
        return -1;
    }
    unsigned char palette[768] = {};
    int result = -1;
    if (read_header(ctx, index, g.file, path, ignore_mask, palette)) {
        g.data_offset = ftello(g.file);
        const Scan scan = scan_codes(g.file);
        ImageRecord* r = pi_record(ctx, index);
        g.pixels = static_cast<std::int64_t>(r->width) * static_cast<std::int64_t>(r->height);
        // Codes that break off or stand for fewer pixels than the image has
        // are decoded, the missing pixels given index 0 (reported): the
        // XObject then holds the whole image, which readers draw without
        // complaint. The pixel cap keeps the decoded bytes below
        // PI_MAX_DECODED_BYTES; they are streamed, never held.
        g.decode = scan.deferred_clear || scan.damaged || scan.pixels < g.pixels;
        g.limit = scan.codes;
        if (pi_set_name(ctx, index, path)) {
            r = pi_record(ctx, index);
            r->palette = palette;
            r->in_use = 1;
            r->file = g.file;
            if (g.decode) {
                r->pass_through = 0;
                r->filter = PI_FILTER_NONE;
            } else {
                r->pass_through = 1;
                r->filter = PI_FILTER_LZW;
                constexpr char kEarlyChange[] = "/EarlyChange 0";
                r->decode_parms = static_cast<char*>(ctx->alloc_proc(ctx, sizeof kEarlyChange, kCaller));
                if (r->decode_parms)
                    std::memcpy(r->decode_parms, kEarlyChange, sizeof kEarlyChange);
                else
                    pw_fail(ctx, PW_ERR_NO_MEMORY);
            }
            pi_set_loader_source(&r->source, source_init, source_fill, &g);
            r->source.terminate = source_term;
            if (!ctx->failed)
                pi_write_image_xobject(ctx, index, 1);
            // The palette lives no longer than this call.
            pi_drop_loader_data(ctx, index);
            if (g.padded)
                pw_error(ctx, PW_ERR_IMAGE_DATA, "%s: the codes end before the last pixel", path);
            result = ctx->failed ? -1 : index;
        }
    }
    std::fclose(g.file);
    return result;
}

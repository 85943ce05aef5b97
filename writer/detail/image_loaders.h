// What the image loaders (writer/image_*.cpp) share: the option words they
// read, the data sources they hand the XObject writer, and the hand-back of
// what a record borrowed from a loader once its XObject is written. The image
// module (writer/images.cpp) owns it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "writer/data_source.h"
#include "writer/images.h"

// Option words a loader takes (bits of `accepted` of pi_parse_loader_option).
enum PiLoaderOption : unsigned {
    PI_OPTION_COLORIZE = 1,
    PI_OPTION_MASK = 2,
    PI_OPTION_MASKED = 4,
    PI_OPTION_IGNORE_MASK = 8,
    PI_OPTION_INVERT = 16,
    PI_OPTION_PAGE = 32,
};

// The option word of an open, as read.
struct PiLoaderOptions {
    bool colorize = false;
    bool mask = false;
    bool masked = false;
    bool ignore_mask = false;
    bool invert = false;
    bool page = false;
    int value = 0;   // the colour-space entry, the image mask's handle (negative: none) or the page
};

/* Reads option word `option` (null: none) with `value` into `o`; true, or
   false when the word is not one of the `accepted` PiLoaderOption bits
   (reported with `path`). */
bool pi_parse_loader_option(WriterContext* ctx, const char* option, int value, const char* path,
                            unsigned accepted, PiLoaderOptions* o);

/* Checks the size an image declares against PI_MAX_PIXELS: true, or false
   when it is larger (reported with the size and `path`). Loaders call it as
   soon as they know the size, before anything is allocated or written. */
bool pi_accept_pixels(WriterContext* ctx, std::uint64_t width, std::uint64_t height, const char* path);

/* Makes `source` (zeroed first) a loader source of `owner` (borrowed) with
   `init` and `fill`; its block buffer, if any, is freed at the end. */
void pi_set_loader_source(DataSource* source, PwSourceProc init, PwSourceFill fill, void* owner);

// The soft mask of a decoded image: its alphas as 8-bit gray rows, top down,
// each made from the loader's decoded image by `row`. Plain data: a loader
// record that holds one zeroes it with the rest.
struct PiAlphaRows {
    const void* loader;                    // the loader's record, borrowed
    const unsigned char* const* pixels;    // its decoded image (null until decoded)
    std::uint32_t width;
    std::uint32_t height;
    // Writes the `width` alphas of row `y` at `out`.
    void (*row)(const void* loader, std::uint32_t y, unsigned char* out);
    std::uint32_t next_row;
    DataSource source;
};

/* Makes `rows->source` the data source of the soft mask `rows` describes
   (its fields set first); it reads nothing before the image is decoded. */
void pi_set_alpha_source(PiAlphaRows* rows);

/* Clears what record `index` borrowed from its loader while the XObject was
   written (palette, file, soft mask, the source's owner); the loader frees them. */
void pi_drop_loader_data(WriterContext* ctx, int index);

// Follows a zlib stream that arrives in pieces (the data of an image that
// pass through) and decodes its codes as inflate would, counting the bytes
// they stand for without making them: the header, every block, code set,
// symbol and distance are checked, the Adler-32 sum only read. Plain data, no
// memory of its own: the loader allocates it.
class PiFlateCounter {
public:
    /* A counter for a stream that may stand for at most `limit` bytes. */
    explicit PiFlateCounter(std::uint64_t limit);
    /* Takes the next `n` bytes of the stream; false once it is found wrong.
       Bytes after the stream's end are not looked at. */
    bool feed(const unsigned char* bytes, std::size_t n);
    /* The input is over: false when the stream is wrong or has not ended. */
    bool finish();
    /* Bytes the codes read so far stand for. */
    std::uint64_t produced() const { return produced_; }
    /* What is wrong with the stream (static text), or null. */
    const char* fault() const;
    /* True when all that is wrong is that the input ended first. */
    bool cut_short() const { return fault_ == kCutShort; }

private:
    static constexpr std::size_t kLookahead = 1024;   // more than any step reads
    static constexpr const char kCutShort[] = "the zlib stream ends early";
    enum class State { header, block, stored, codes, trailer, done };
    // A canonical Huffman code: a table of the codes of up to 10 bits
    // (length << 9 | symbol, 0 for a longer or unused code), and the count
    // and symbols of each length for the longer ones.
    struct Code {
        std::uint16_t fast[1 << 10];
        std::uint16_t count[16];
        std::uint16_t symbol[288];
    };

    Code* literals() { return &literal_code_; }
    Code* distances_code() { return &distance_code_; }
    bool fail(const char* why);
    void refill();
    bool take(int n, std::uint32_t* value);
    std::size_t available() const;
    bool build(Code* code, const std::uint8_t* lengths, int n, bool empty_ok);
    int decode(const Code& code);
    bool fast_codes();
    bool fixed_codes();
    bool dynamic_codes();
    bool step(bool at_end);
    void run(bool at_end);

    std::uint64_t limit_;
    std::uint64_t produced_ = 0;
    std::uint64_t window_ = 0;
    const char* fault_ = nullptr;
    State state_ = State::header;
    bool final_ = false;
    std::uint32_t stored_left_ = 0;
    std::uint64_t bits_ = 0;
    int bit_count_ = 0;
    std::size_t in_ = 0;    // next unread byte of `buffer_`
    std::size_t end_ = 0;   // bytes in `buffer_`
    Code literal_code_;     // also the code-length code while a block's codes are read
    Code distance_code_;
    unsigned char buffer_[64 * 1024];
};

/* Fills the block buffer of `source` with as many whole rows of `row_bytes`
   bytes as fit, from row `*next_row` up to `height` (advanced past them);
   `put_row(y, out)` writes row y at `out`. 1 when rows were delivered, 0 at
   the end or without a buffer. */
template <typename PutRow>
int pi_fill_rows(DataSource* source, std::uint32_t* next_row, std::uint32_t height, std::size_t row_bytes,
                 PutRow put_row)
{
    if (!source->buffer || *next_row >= height)
        return 0;
    std::size_t length = 0;
    while (*next_row < height && length + row_bytes <= static_cast<std::size_t>(source->buffer_size)) {
        put_row(*next_row, source->buffer + length);
        length += row_bytes;
        ++*next_row;
    }
    source->data = source->buffer;
    source->length = static_cast<std::uint32_t>(length);
    return length != 0 ? 1 : 0;
}

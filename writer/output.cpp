// The output layer: the growing buffer and its hand-over to the write callback,
// the writer's own number formatter, literal/name/hex writers and the Flate
// filter (with RC4 or AES encryption of stream data).
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "writer/detail/writer_imp.h"
#include "writer/update.h"
#include "writer/writer_context.h"

using namespace pw_detail;

namespace pw_detail {

// zlib's allocations go through the context's allocator; opaque must be the context, as
// pw_output_reset and pw_stream_begin_filter set it, and a zero-byte request asks for one byte.
voidpf zlib_alloc(voidpf opaque, uInt items, uInt size)
{
    auto* ctx = static_cast<WriterContext*>(opaque);
    std::size_t bytes = static_cast<std::size_t>(items) * size;
    return ctx->alloc_proc(ctx, bytes ? bytes : 1, kCaller);
}

void zlib_free(voidpf opaque, voidpf block)
{
    auto* ctx = static_cast<WriterContext*>(opaque);
    ctx->free_proc(ctx, block);
}

}  // namespace pw_detail

namespace {

constexpr std::size_t kStageSize = 32768;   // input collected per deflate round

// Mode 0 is no encryption and mode 3 AES; any other mode encrypts stream bytes with RC4.
bool rc4_mode(const WriterContext* ctx)
{
    return ctx->encrypt_mode != 0 && ctx->encrypt_mode != 3;
}

// Ends deflate whatever state it is in; the writer then leaves compressing mode.
void close_deflate(WriterContext* ctx)
{
    OutputBuffer& out = ctx->output;
    // Only an open state is ended; staged input is dropped either way.
    if (out.deflate_open) {
        deflateEnd(out.deflate);
        out.deflate_open = 0;
    }
    out.compressing = 0;
    out.stage_used = 0;
}

// A zlib failure: reported, the stream abandoned, the document failed.
void deflate_failed(WriterContext* ctx)
{
    close_deflate(ctx);
    pw_fail(ctx, PW_ERR_ZLIB);
}

// Runs deflate over `n` input bytes (flush Z_NO_FLUSH or Z_FINISH), appending
// what it produces to the buffer and RC4-encrypting it in place when needed.
bool run_deflate(WriterContext* ctx, const unsigned char* input, std::size_t n, int flush)
{
    // Feeds the input to deflate in slices, so the loop serves inputs of any size within one call.
    OutputBuffer& out = ctx->output;
    z_stream* z = out.deflate;
    z->next_in = const_cast<Bytef*>(input);
    // avail_in starts at 0 so the first pass takes the first slice.
    z->avail_in = 0;
    std::size_t remaining = n;
    while (true) {
        if (z->avail_in == 0 && remaining) {
            // zlib counts in 32 bits: huge inputs go in slices.
            std::size_t slice = std::min<std::size_t>(remaining, 1u << 30);
            z->avail_in = static_cast<uInt>(slice);
            remaining -= slice;
        }
        // Z_FINISH is only passed once the last slice is handed in; with Z_NO_FLUSH the loop ends
        // when all input is taken.
        int step = (flush == Z_FINISH && remaining == 0) ? Z_FINISH : Z_NO_FLUSH;
        if (step == Z_NO_FLUSH && z->avail_in == 0)
            return true;
        // The reservation is an estimate, 128 bytes when finishing or a quarter of the input plus
        // 16; if deflate needs more the loop runs again with new room.
        if (!pw_output_reserve(ctx, step == Z_FINISH ? 128 : z->avail_in / 4 + 16)) {
            close_deflate(ctx);
            return false;
        }
        unsigned char* before = out.write;
        std::size_t room = std::min<std::size_t>(static_cast<std::size_t>(out.end - out.write),
                                                 std::numeric_limits<uInt>::max());
        z->next_out = before;
        z->avail_out = static_cast<uInt>(room);
        uInt in_before = z->avail_in;
        int result = deflate(z, step);
        std::size_t produced = static_cast<std::size_t>(z->next_out - before);
        // Only newly produced bytes are encrypted, in output order, so the RC4 key stream runs on
        // without a break over the whole stream.
        if (produced && rc4_mode(ctx))
            pw_rc4_crypt(ctx, before, produced, before);
        out.write += produced;
        if (result == Z_STREAM_END)
            return true;
        // With room to write, deflate always moves; a standstill is a zlib fault
        // and must not turn into an endless loop.
        if ((result != Z_OK && result != Z_BUF_ERROR) || (produced == 0 && z->avail_in == in_before)) {
            deflate_failed(ctx);
            return false;
        }
    }
}

// A stream filtered without compression (level 0 in an encrypted document):
// the bytes go out as they are, RC4-encrypted in place when needed.
bool run_plain_filter(WriterContext* ctx, const unsigned char* input, std::size_t n)
{
    // Copies first, then encrypts the copy in place, leaving the caller's bytes untouched.
    OutputBuffer& out = ctx->output;
    if (!pw_output_reserve(ctx, n)) {
        close_deflate(ctx);
        return false;
    }
    std::memcpy(out.write, input, n);
    if (rc4_mode(ctx))
        pw_rc4_crypt(ctx, out.write, n, out.write);
    out.write += n;
    return true;
}

// Runs the open stream's filter over `n` bytes.
bool run_filter(WriterContext* ctx, const unsigned char* input, std::size_t n, int flush)
{
    // deflate_open alone picks the filter, so level 0 must close any leftover state.
    if (ctx->output.deflate_open)
        return run_deflate(ctx, input, n, flush);
    return run_plain_filter(ctx, input, n);
}

bool flush_stage(WriterContext* ctx)
{
    OutputBuffer& out = ctx->output;
    if (out.stage_used == 0)
        return true;
    // The stage is emptied before filtering so a failed run leaves nothing to be fed again.
    std::size_t used = out.stage_used;
    out.stage_used = 0;
    return run_filter(ctx, out.stage, used, Z_NO_FLUSH);
}

// Appends to the captured bytes, growing them by doubling.
void capture_bytes(WriterContext* ctx, const void* bytes, std::size_t n)
{
    // Capture storage starts at 1024 bytes and doubles until the bytes fit, e.g. size 1024 with
    // 1000 used and 3000 more goes to 4096; it is kept between captures.
    OutputBuffer& out = ctx->output;
    if (out.capture_size - out.capture_used < n) {
        std::size_t wanted = out.capture_size ? out.capture_size : 1024;
        while (wanted - out.capture_used < n) {
            if (wanted > std::numeric_limits<std::size_t>::max() / 2) {
                pw_fail(ctx, PW_ERR_NO_MEMORY);
                return;
            }
            wanted *= 2;
        }
        auto* grown = static_cast<unsigned char*>(
            out.capture ? ctx->realloc_proc(ctx, out.capture, wanted, kCaller)
                        : ctx->alloc_proc(ctx, wanted, kCaller));
        if (!grown) {
            pw_fail(ctx, PW_ERR_NO_MEMORY);
            return;
        }
        out.capture = grown;
        out.capture_size = wanted;
    }
    std::memcpy(out.capture + out.capture_used, bytes, n);
    out.capture_used += n;
}

// Appends to the buffer outside any filter.
void append_plain(WriterContext* ctx, const void* bytes, std::size_t n)
{
    if (!pw_output_reserve(ctx, n))
        return;
    std::memcpy(ctx->output.write, bytes, n);
    ctx->output.write += n;
}

// ---------------------------------------------------------------------------
// Formatter

// Where formatted text goes: a bounded caller buffer, or the output through a
// small local chunk.
class FormatSink {
public:
    // A null ctx_ selects the bounded caller buffer; a context selects output through chunk_.
    FormatSink(char* buffer, std::size_t capacity) : dest_(buffer), capacity_(capacity) {}
    explicit FormatSink(WriterContext* ctx) : ctx_(ctx) {}
    // finish can run twice harmlessly: the second drain finds nothing, and the terminator lands at
    // the same place again.
    ~FormatSink() { finish(); }

    void put(const char* text, std::size_t n)
    {
        // total_ counts every byte offered, including those cut off, so callers learn the full
        // length.
        total_ += n;
        if (ctx_) {
            // A chunk that would overflow is written out first; text longer than the chunk goes
            // straight to the output.
            if (used_ + n > sizeof chunk_) {
                drain();
                if (n > sizeof chunk_) {
                    pw_write_bytes(ctx_, text, n);
                    return;
                }
            }
            std::memcpy(chunk_ + used_, text, n);
            used_ += n;
            return;
        }
        if (capacity_ == 0)
            return;
        // One byte stays free for the terminator, e.g. capacity 8 with 7 used leaves no room.
        std::size_t room = capacity_ - 1 - std::min(used_, capacity_ - 1);
        std::size_t take = std::min(room, n);
        std::memcpy(dest_ + used_, text, take);
        used_ += take;
    }
    void put(char c) { put(&c, 1); }

    void finish()
    {
        if (ctx_)
            drain();
        else if (capacity_)
            dest_[std::min(used_, capacity_ - 1)] = '\0';
    }
    std::size_t total() const { return total_; }

private:
    void drain()
    {
        if (used_)
            pw_write_bytes(ctx_, chunk_, used_);
        used_ = 0;
    }

    WriterContext* ctx_ = nullptr;
    char* dest_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    std::size_t total_ = 0;
    char chunk_[512];
};

// Digits are collected least significant first and output reversed; the sign comes before the fill
// and the width counts digits only, so -42 with fill '0' and width 5 gives "-00042".
void put_digits(FormatSink& sink, std::uint64_t magnitude, unsigned base, bool negative,
                char fill, int width)
{
    static const char kDigits[] = "0123456789ABCDEF";
    char digits[64];
    int n = 0;
    do {
        digits[n++] = kDigits[magnitude % base];
        magnitude /= base;
    } while (magnitude);
    if (negative)
        sink.put('-');
    for (int i = n; i < width; ++i)
        sink.put(fill);
    while (n)
        sink.put(digits[--n]);
}

// Content precision: `digits` decimals, trailing zeros dropped, from 32768 up
// an integer; a magnitude above 2147483647 is reported and held there.
void content_real(WriterContext* ctx, FormatSink& sink, double value, int digits)
{
    // Digits are clamped to 3 to 6 decimals.
    static const std::int64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    const int d = std::clamp(digits, 3, 6);
    // NaN and magnitudes below 0.000015 print as "0".
    if (std::isnan(value) || std::fabs(value) < 0.000015) {
        sink.put('0');
        return;
    }
    bool negative = value < 0;
    double v = std::fabs(value);
    if (v >= 32768.0) {
        if (v > 2147483647.0) {
            pw_report(ctx, PW_ERR_NUMBER_RANGE, "");
            v = 2147483647.0;
        }
        put_digits(sink, static_cast<std::uint64_t>(std::floor(v + 0.5)), 10, negative, ' ', 0);
        return;
    }
    double whole = std::floor(v);
    auto i = static_cast<std::int64_t>(whole);
    // The fraction is rounded to d digits with carry, e.g. 1.99999 at 4 digits gives m 10000, then
    // "2"; 0.25 gives 2500, written "0.25".
    std::int64_t m = static_cast<std::int64_t>(std::floor((v - whole) * kPow10[d] + 0.5));
    if (m >= kPow10[d]) {
        i += 1;
        m = 0;
    }
    // A small negative value that rounds to zero prints "0" with no minus.
    if (i == 0 && m == 0) {
        sink.put('0');
        return;
    }
    put_digits(sink, static_cast<std::uint64_t>(i), 10, negative, ' ', 0);
    if (m == 0)
        return;
    // Leading zeros of the fraction are kept, e.g. m 5 at 4 digits gives "0.0005".
    char fraction[8];
    for (int k = d - 1; k >= 0; --k) {
        fraction[k] = static_cast<char>('0' + m % 10);
        m /= 10;
    }
    int len = d;
    while (len > 0 && fraction[len - 1] == '0')
        --len;
    sink.put('.');
    sink.put(fraction, static_cast<std::size_t>(len));
}

// Fixed precision: exactly `decimals` decimals, as the C library's "%f" in
// the C locale (std::to_chars never looks at the locale).
void fixed_real(FormatSink& sink, double value, int decimals)
{
    char digits[PW_NUMBER_TEXT];
    auto result = std::to_chars(digits, digits + sizeof digits, finite_or_clamped(value),
                                std::chars_format::fixed, decimals);
    sink.put(digits, static_cast<std::size_t>(result.ptr - digits));
}

// Serialiser precision: up to twelve decimals, trailing zeros removed but one
// kept (612 -> 612.0), never "-0.0", never a bare leading point.
void serial_real(FormatSink& sink, double value)
{
    char digits[PW_NUMBER_TEXT];
    auto result = std::to_chars(digits, digits + sizeof digits, finite_or_clamped(value),
                                std::chars_format::fixed, 12);
    std::string text(digits, result.ptr);
    if (text.find('.') == std::string::npos)
        text += ".0";
    while (text.size() >= 2 && text.back() == '0' && text[text.size() - 2] != '.')
        text.pop_back();
    if (text == "-0.0")
        text = "0.0";
    if (text.size() > 1 && text[0] == '.')
        text.insert(0, "0");
    sink.put(text.data(), text.size());
}

// The %f conversion: the content precision of `ctx` (4 digits without one).
void put_real(WriterContext* ctx, FormatSink& sink, double value)
{
    // Without a context 4 decimals are used.
    content_real(ctx, sink, value, ctx ? ctx->float_digits : 4);
}

// A small printf: %[0][width][l] with d, X, c, s, f and %%, each conversion taking the next typed
// argument in order.
void format_into(WriterContext* ctx, FormatSink& sink, const char* format, const PwArg* args,
                 std::size_t count)
{
    if (!format)
        return;
    std::size_t next = 0;
    const char* p = format;
    while (*p) {
        const char* run = p;
        while (*p && *p != '%')
            ++p;
        if (p != run)
            sink.put(run, static_cast<std::size_t>(p - run));
        if (!*p)
            break;
        ++p;   // the percent sign
        char fill = ' ';
        if (*p == '0') {
            fill = '0';
            ++p;
        }
        int width = 0;
        while (*p >= '0' && *p <= '9') {
            // The width is capped at 255.
            width = std::min(width * 10 + (*p - '0'), 255);
            ++p;
        }
        bool is_long = false;
        if (*p == 'l') {
            is_long = true;
            ++p;
        }
        char conversion = *p;
        if (!conversion)
            break;   // a percent sign that ends the format ends the formatting
        ++p;
        if (conversion == '%') {
            sink.put('%');
            continue;
        }
        // 'l' is only accepted with d and X; a bad conversion is reported without taking an
        // argument.
        if (!std::strchr("dXcsf", conversion) || (is_long && conversion != 'd' && conversion != 'X')) {
            pw_report(ctx, PW_ERR_FORMAT_STRING, "");
            continue;
        }
        // A conversion with no argument left is reported and skipped.
        if (next >= count) {
            pw_report(ctx, PW_ERR_FORMAT_STRING, "");
            continue;
        }
        const PwArg& arg = args[next++];
        switch (conversion) {
        case 'd':
        case 'X':
        case 'c': {
            std::int64_t v;
            // Reals are accepted for integer conversions, truncated toward zero, when finite and
            // below 9.2e18 in magnitude so they fit in 64 bits; anything else is reported and its
            // argument is still used up.
            if (arg.kind == PwArg::Integer) {
                v = arg.i;
            } else if (arg.kind == PwArg::Real && std::isfinite(arg.f) &&
                       std::fabs(arg.f) < 9.2e18) {
                v = static_cast<std::int64_t>(arg.f);
            } else {
                pw_report(ctx, PW_ERR_FORMAT_STRING, "");
                break;
            }
            if (conversion == 'c') {
                sink.put(static_cast<char>(v & 0xff));
            } else if (conversion == 'd') {
                bool negative = v < 0;
                // The magnitude is formed unsigned so the most negative value converts too.
                std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(v)
                                                   : static_cast<std::uint64_t>(v);
                put_digits(sink, magnitude, 10, negative, fill, width);
            } else {
                // Without 'l' only the low 32 bits are shown, e.g. -1 gives "FFFFFFFF"; with it
                // all 64.
                std::uint64_t bits = is_long ? static_cast<std::uint64_t>(v)
                                             : static_cast<std::uint32_t>(v);
                put_digits(sink, bits, 16, false, fill, width);
            }
            break;
        }
        case 's':
            // A null text prints nothing.
            if (arg.kind != PwArg::Text)
                pw_report(ctx, PW_ERR_FORMAT_STRING, "");
            else if (arg.s)
                sink.put(arg.s, std::strlen(arg.s));
            break;
        case 'f':
            if (arg.kind == PwArg::Real)
                put_real(ctx, sink, arg.f);
            else if (arg.kind == PwArg::Integer)
                put_real(ctx, sink, static_cast<double>(arg.i));
            else
                pw_report(ctx, PW_ERR_FORMAT_STRING, "");
            break;
        default:
            break;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Buffer

int pw_output_create(WriterContext* ctx)
{
    // Zeroes the whole buffer state and allocates the z_stream; it must run before
    // pw_output_reset, which expects the z_stream to exist.
    if (!pw_valid(ctx))
        return 0;
    OutputBuffer& out = ctx->output;
    std::memset(static_cast<void*>(&out), 0, sizeof out);
    out.deflate = static_cast<z_stream*>(pw_calloc(ctx, sizeof(z_stream), kCaller));
    return out.deflate ? 1 : 0;
}

// Frees the output bytes and starts a fresh kOutputStart buffer; the stage and capture storage are
// kept for reuse, and 0 is returned when any of the buffer, stage or z_stream is missing.
int pw_output_reset(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return 0;
    OutputBuffer& out = ctx->output;
    close_deflate(ctx);
    if (out.start)
        ctx->free_proc(ctx, out.start);
    out.start = out.write = out.end = nullptr;
    out.flushed = 0;
    out.compressing = 0;
    out.body_start = 0;
    out.capturing = 0;
    out.capture_used = 0;
    if (!out.stage) {
        out.stage = static_cast<unsigned char*>(ctx->alloc_proc(ctx, kStageSize, kCaller));
        out.stage_size = out.stage ? kStageSize : 0;
    }
    out.stage_used = 0;
    out.start = static_cast<unsigned char*>(ctx->alloc_proc(ctx, kOutputStart, kCaller));
    if (!out.start || !out.stage || !out.deflate)
        return 0;
    out.write = out.start;
    out.end = out.start + kOutputStart;
    z_stream* z = out.deflate;
    // Done after close_deflate, so no open state is lost when the z_stream is cleared.
    std::memset(z, 0, sizeof *z);
    z->zalloc = zlib_alloc;
    z->zfree = zlib_free;
    z->opaque = ctx;
    return 1;
}

// Makes room for n more bytes by doubling, e.g. size 4096 with 4000 used and n 200 gives 8192;
// reallocation can move the buffer, so callers keep offsets, not pointers.
int pw_output_reserve(WriterContext* ctx, std::size_t n)
{
    if (!pw_valid(ctx) || ctx->failed)
        return 0;
    OutputBuffer& out = ctx->output;
    // start is null after a failed write released it.
    if (!out.start) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return 0;
    }
    std::size_t used = static_cast<std::size_t>(out.write - out.start);
    std::size_t size = static_cast<std::size_t>(out.end - out.start);
    if (size - used >= n)
        return 1;
    std::size_t wanted = size;
    while (wanted - used < n) {
        if (wanted > std::numeric_limits<std::size_t>::max() / 2) {
            pw_fail(ctx, PW_ERR_NO_MEMORY);
            return 0;
        }
        wanted *= 2;
    }
    auto* grown = static_cast<unsigned char*>(ctx->realloc_proc(ctx, out.start, wanted, kCaller));
    if (!grown) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return 0;
    }
    out.start = grown;
    out.write = grown + used;
    out.end = grown + wanted;
    return 1;
}

// Hands buffered bytes to the write callback; without one they stay buffered (see
// pw_output_pending).
void pw_output_flush(WriterContext* ctx)
{
    if (!pw_valid(ctx) || !ctx->write_proc || ctx->failed)
        return;
    OutputBuffer& out = ctx->output;
    // Not while a stream is filtered: body_start is an offset into the buffer, and AES encrypts
    // the body in place when the filter ends.
    if (out.compressing || !out.start)
        return;
    std::size_t n = static_cast<std::size_t>(out.write - out.start);
    if (n == 0)
        return;
    std::size_t taken = ctx->write_proc(ctx, out.start, n);
    if (taken != n) {
        // What was buffered is lost; the buffer is released so nothing writes into it.
        close_deflate(ctx);
        ctx->free_proc(ctx, out.start);
        out.start = out.write = out.end = nullptr;
        pw_fail(ctx, PW_ERR_WRITE);
        return;
    }
    out.flushed += static_cast<std::int64_t>(n);
    // The last byte is remembered because the buffer no longer holds it; pw_output_object_start
    // reads it.
    out.last_flushed = out.start[n - 1];
    out.write = out.start;
}

std::int64_t pw_output_tell(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return 0;
    const OutputBuffer& out = ctx->output;
    // The file position is what was flushed plus what is still buffered.
    return out.flushed + static_cast<std::int64_t>(out.write - out.start);
}

std::int64_t pw_output_object_start(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return 0;
    const OutputBuffer& out = ctx->output;
    // Only when nothing has been written since the update began, and the last byte before it is no
    // line end, is a CR added, so the first new object starts on a fresh line.
    const bool nothing_yet = out.write == out.start && out.flushed == pw_update_start(ctx);
    if (pw_updating(ctx) && nothing_yet && out.last_flushed != '\r' && out.last_flushed != '\n')
        pw_write_char(ctx, '\r');
    return pw_output_tell(ctx);
}

int pw_output_pending(WriterContext* ctx)
{
    if (!pw_valid(ctx) || ctx->write_proc)
        return 0;
    return ctx->output.write != ctx->output.start ? 1 : 0;
}

void pw_output_free(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return;
    OutputBuffer& out = ctx->output;
    close_deflate(ctx);
    if (out.start)
        ctx->free_proc(ctx, out.start);
    if (out.stage)
        ctx->free_proc(ctx, out.stage);
    if (out.deflate)
        ctx->free_proc(ctx, out.deflate);
    if (out.capture)
        ctx->free_proc(ctx, out.capture);
    out.start = out.write = out.end = nullptr;
    out.stage = nullptr;
    out.stage_size = out.stage_used = 0;
    out.deflate = nullptr;
    out.capture = nullptr;
    out.capture_size = out.capture_used = 0;
    out.capturing = 0;
}

// Capture storage is kept; only its used count restarts.
void pw_output_begin_capture(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return;
    ctx->output.capturing = 1;
    ctx->output.capture_used = 0;
}

// The returned bytes belong to the output buffer and stay valid until a later capture grows or
// frees them.
const unsigned char* pw_output_end_capture(WriterContext* ctx, std::size_t* size)
{
    if (size)
        *size = 0;
    if (!pw_valid(ctx) || !ctx->output.capturing)
        return nullptr;
    OutputBuffer& out = ctx->output;
    out.capturing = 0;
    if (size)
        *size = out.capture_used;
    return out.capture;
}

std::size_t pw_output_captured(const WriterContext* ctx)
{
    return pw_valid(ctx) && ctx->output.capturing ? ctx->output.capture_used : 0;
}

// ---------------------------------------------------------------------------
// Writers

void pw_write_bytes(WriterContext* ctx, const void* bytes, std::size_t n)
{
    // Bytes go to the capture if one is open, else straight to the buffer, else through the stage
    // into the filter.
    if (!pw_valid(ctx) || ctx->failed || n == 0 || !bytes)
        return;
    OutputBuffer& out = ctx->output;
    if (out.capturing) {
        capture_bytes(ctx, bytes, n);
        return;
    }
    if (!out.compressing) {
        append_plain(ctx, bytes, n);
        return;
    }
    // Small writes are collected so deflate runs over large slices.
    if (out.stage_used + n <= out.stage_size) {
        std::memcpy(out.stage + out.stage_used, bytes, n);
        out.stage_used += n;
        return;
    }
    // The stage is emptied first so bytes reach the filter in order.
    if (!flush_stage(ctx))
        return;
    // After emptying, data that fits is staged again; anything larger goes straight through the
    // filter.
    if (n <= out.stage_size) {
        std::memcpy(out.stage, bytes, n);
        out.stage_used = n;
        return;
    }
    run_filter(ctx, static_cast<const unsigned char*>(bytes), n, Z_NO_FLUSH);
}

void pw_write_string(WriterContext* ctx, const char* text)
{
    if (text)
        pw_write_bytes(ctx, text, std::strlen(text));
}

void pw_write_char(WriterContext* ctx, int byte)
{
    unsigned char c = static_cast<unsigned char>(byte);
    pw_write_bytes(ctx, &c, 1);
}

// Returns the length the full text needs, not counting the terminator; a null buffer only counts,
// and an invalid context is passed on as null.
std::size_t pw_vformat(WriterContext* ctx, char* buffer, std::size_t capacity, const char* format,
                       const PwArg* args, std::size_t count)
{
    FormatSink sink(buffer, buffer ? capacity : 0);
    format_into(pw_valid(ctx) ? ctx : nullptr, sink, format, args, count);
    sink.finish();
    return sink.total();
}

std::size_t pw_format_real(WriterContext* ctx, char* buffer, std::size_t capacity, double value,
                           int precision)
{
    WriterContext* reports = pw_valid(ctx) ? ctx : nullptr;
    FormatSink sink(buffer, buffer ? capacity : 0);
    // Fixed precision gives six decimals, serial up to twelve, anything else the content
    // precision.
    switch (precision) {
    case PW_PRECISION_FIXED:
        fixed_real(sink, value, 6);
        break;
    case PW_PRECISION_SERIAL:
        serial_real(sink, value);
        break;
    default:
        content_real(reports, sink, value, reports ? reports->float_digits : 4);
        break;
    }
    sink.finish();
    return sink.total();
}

std::size_t pw_format_integer(char* buffer, std::size_t capacity, std::int64_t value)
{
    FormatSink sink(buffer, buffer ? capacity : 0);
    const bool negative = value < 0;
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value)
                                             : static_cast<std::uint64_t>(value);
    put_digits(sink, magnitude, 10, negative, ' ', 0);
    sink.finish();
    return sink.total();
}

void pw_write_format(WriterContext* ctx, const char* format, const PwArg* args, std::size_t count)
{
    if (!pw_valid(ctx) || ctx->failed)
        return;
    // The sink's destructor writes the last chunk when the function returns.
    FormatSink sink(ctx);
    format_into(ctx, sink, format, args, count);
}

void pw_stream_begin_filter(WriterContext* ctx, int number, int generation)
{
    if (!pw_valid(ctx) || ctx->failed)
        return;
    OutputBuffer& out = ctx->output;
    // A stream still open is abandoned with its deflate state; the state a
    // finished stream left is kept for this one.
    if (out.compressing)
        close_deflate(ctx);
    out.compressing = 0;
    out.stage_used = 0;
    // A non-zero level is clamped to 1 to 9, e.g. -1 gives 1 and 12 gives 9.
    const int level = ctx->compress_level == 0 ? 0 : std::clamp(ctx->compress_level, 1, 9);
    // A plain filter must not find a deflate state (the filter follows it).
    if (level == 0)
        close_deflate(ctx);
    // Without compression an unencrypted stream needs no filter at all; an
    // encrypted one still passes through the filter to be encrypted.
    if (level == 0 && ctx->encrypt_mode == 0)
        return;
    if (!out.deflate || !out.stage) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return;
    }
    if (level != 0) {
        z_stream* z = out.deflate;
        if (out.deflate_open) {
            // Reset rather than made anew: a new state is a quarter megabyte of
            // fresh memory for every stream, and a stamped page has four.
            if (deflateReset(z) != Z_OK || deflateParams(z, level, Z_DEFAULT_STRATEGY) != Z_OK) {
                deflate_failed(ctx);
                return;
            }
        } else {
            std::memset(z, 0, sizeof *z);
            z->zalloc = zlib_alloc;
            z->zfree = zlib_free;
            z->opaque = ctx;
            if (deflateInit(z, level) != Z_OK) {
                deflate_failed(ctx);
                return;
            }
            out.deflate_open = 1;
        }
    }
    out.compressing = 1;
    out.stage_used = 0;
    // body_start is an offset because the buffer can move while the stream is written.
    out.body_start = out.write - out.start;
    if (ctx->encrypt_mode != 0) {
        // The key uses the file-wide number; the RC4 key is set up now, while AES keys are made
        // when the stream ends.
        out.object_number = number + ctx->base_object_count;
        out.generation = generation;
        if (ctx->encrypt_mode != 3)
            pw_object_rc4_key(ctx);
    }
}

void pw_stream_end_filter(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return;
    OutputBuffer& out = ctx->output;
    if (!out.compressing)
        return;
    if (ctx->failed) {
        close_deflate(ctx);
        return;
    }
    std::size_t used = out.stage_used;
    out.stage_used = 0;
    // The staged tail is run with Z_FINISH so deflate writes its last block.
    if (!run_filter(ctx, out.stage, used, Z_FINISH))
        return;
    if (ctx->encrypt_mode == 3) {
        // The body is every byte since the end of line after "stream".
        std::size_t length = static_cast<std::size_t>((out.write - out.start) - out.body_start);
        // Scratch holds the 16-byte vector plus up to 16 bytes of padding; the output grows by pad
        // + 16, e.g. a 100-byte body gives padding 12 and 28 bytes more, hence the 32 reserved.
        auto* scratch = static_cast<unsigned char*>(ctx->alloc_proc(ctx, length + 32, kCaller));
        if (!scratch || !pw_output_reserve(ctx, 32)) {
            if (scratch)
                ctx->free_proc(ctx, scratch);
            close_deflate(ctx);
            pw_fail(ctx, PW_ERR_NO_MEMORY);
            return;
        }
        std::int64_t delta = 0;
        pw_aes_encrypt_string(ctx, length, scratch, out.start + out.body_start, out.object_number,
                              out.generation, &delta);
        // The vector and padding are part of the stream, so the write position moves past them.
        out.write += delta;
        ctx->free_proc(ctx, scratch);
    }
    // The deflate state stays for the next stream (reset there); the output's
    // reset or release ends it.
    out.compressing = 0;
}

// Writes a literal string, escaping line ends, parentheses and backslashes; every other byte, NUL
// included, goes out as it is.
void pw_write_text_string(WriterContext* ctx, const void* bytes, std::size_t n)
{
    if (!pw_valid(ctx) || ctx->failed)
        return;
    const auto* p = static_cast<const unsigned char*>(bytes);
    char chunk[512];
    std::size_t used = 0;
    chunk[used++] = '(';
    for (std::size_t i = 0; i < n; ++i) {
        // Flushing above 509 used bytes leaves room for a two-byte escape and the closing
        // parenthesis.
        if (used > sizeof chunk - 3) {
            pw_write_bytes(ctx, chunk, used);
            used = 0;
        }
        unsigned char c = p[i];
        switch (c) {
        case '\n': chunk[used++] = '\\'; chunk[used++] = 'n'; break;
        case '\r': chunk[used++] = '\\'; chunk[used++] = 'r'; break;
        case '(':
        case ')':
        case '\\': chunk[used++] = '\\'; chunk[used++] = static_cast<char>(c); break;
        default: chunk[used++] = static_cast<char>(c); break;
        }
    }
    chunk[used++] = ')';
    pw_write_bytes(ctx, chunk, used);
}

// A string starting FE FF is read as 16-bit units up to a zero unit; the count includes the
// terminator, e.g. FE FF 00 41 00 00 gives 6; otherwise strlen plus 1.
std::size_t pw_text_length(const char* text)
{
    if (!text)
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    if (p[0] == 0xFE && p[1] == 0xFF) {
        std::size_t i = 2;
        while (p[i] != 0 || p[i + 1] != 0)
            i += 2;
        return i + 2;
    }
    return std::strlen(text) + 1;
}

void pw_write_text(WriterContext* ctx, const char* text)
{
    if (!text)
        return;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    bool utf16 = p[0] == 0xFE && p[1] == 0xFF;
    // The terminator is not part of the string: one zero unit or one NUL byte.
    std::size_t length = pw_text_length(text) - (utf16 ? 2 : 1);
    pw_write_text_string(ctx, text, length);
}

void pw_write_text_bytes(WriterContext* ctx, const char* text, std::size_t n)
{
    if (!pw_valid(ctx))
        return;
    // Without encryption the text is written up to its terminator and n is ignored; with
    // encryption exactly n bytes go out, so zero bytes inside do not end the string.
    if (ctx->encrypt_mode == 0)
        pw_write_text(ctx, text);
    else
        pw_write_text_string(ctx, text, n);
}

// Writes the name body without its slash; bytes outside 33 to 126 and delimiters become #XX, e.g.
// a space gives "#20".
void pw_write_name(WriterContext* ctx, const void* bytes, std::size_t n)
{
    if (!pw_valid(ctx) || ctx->failed)
        return;
    static const char kHex[] = "0123456789ABCDEF";
    const auto* p = static_cast<const unsigned char*>(bytes);
    char chunk[512];
    std::size_t used = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Flushing above 509 used bytes leaves room for a three-byte #XX escape.
        if (used > sizeof chunk - 3) {
            pw_write_bytes(ctx, chunk, used);
            used = 0;
        }
        unsigned char c = p[i];
        if (c >= 33 && c <= 126 && !std::strchr("()<>[]{}/%#", c)) {
            chunk[used++] = static_cast<char>(c);
        } else {
            chunk[used++] = '#';
            chunk[used++] = kHex[c >> 4];
            chunk[used++] = kHex[c & 15];
        }
    }
    pw_write_bytes(ctx, chunk, used);
}

char* pw_strdup(WriterContext* ctx, const char* text)
{
    if (!pw_valid(ctx) || !text)
        return nullptr;
    // The length includes the terminator, and one more zero byte is added, e.g. "ab" gives a
    // 4-byte copy.
    std::size_t length = pw_text_length(text);
    auto* copy = static_cast<char*>(ctx->alloc_proc(ctx, length + 1, kCaller));
    if (!copy) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return nullptr;
    }
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// Returns a buffer the caller frees with free_proc, with n + 32 bytes so AES can grow the data;
// number is the file-wide number.
unsigned char* pw_encrypt_for_object(WriterContext* ctx, int number, int generation,
                                     const void* plain, std::size_t n, std::size_t* length)
{
    if (length)
        *length = 0;
    if (!pw_valid(ctx) || ctx->failed || (n && !plain))
        return nullptr;
    auto* data = static_cast<unsigned char*>(ctx->alloc_proc(ctx, n + 32, kCaller));
    auto* scratch = static_cast<unsigned char*>(ctx->alloc_proc(ctx, n + 32, kCaller));
    if (!data || !scratch) {
        if (data)
            ctx->free_proc(ctx, data);
        if (scratch)
            ctx->free_proc(ctx, scratch);
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return nullptr;
    }
    if (n)
        std::memcpy(data, plain, n);
    std::int64_t delta = 0;
    if (ctx->encrypt_mode == 3) {
        pw_aes_encrypt_string(ctx, n, scratch, data, number, generation, &delta);
    } else {
        // The object key is shared with an RC4 stream that may be open: keep it.
        OutputBuffer& out = ctx->output;
        Rc4Key saved_key = out.object_key;
        int saved_number = out.object_number;
        int saved_generation = out.generation;
        out.object_number = number;
        out.generation = generation;
        pw_object_rc4_key(ctx);
        pw_rc4_crypt(ctx, data, n, data);
        out.object_key = saved_key;
        out.object_number = saved_number;
        out.generation = saved_generation;
    }
    ctx->free_proc(ctx, scratch);
    // The length returned includes the AES vector and padding; RC4 leaves the length unchanged.
    if (length)
        *length = n + static_cast<std::size_t>(delta);
    return data;
}

void pw_write_encrypted_hex_bytes(WriterContext* ctx, int number, int generation,
                                  const void* bytes, std::size_t n)
{
    if (!pw_valid(ctx) || ctx->failed)
        return;
    std::size_t total = 0;
    // The local number plus base_object_count gives the file-wide number used for the key.
    unsigned char* data = pw_encrypt_for_object(ctx, number + ctx->base_object_count, generation,
                                                bytes, n, &total);
    if (!data)
        return;
    static const char kHex[] = "0123456789ABCDEF";
    // Each byte becomes two uppercase hex digits; no angle brackets are written here.
    for (std::size_t i = 0; i < total; ++i) {
        char pair[2] = {kHex[data[i] >> 4], kHex[data[i] & 15]};
        pw_write_bytes(ctx, pair, 2);
    }
    ctx->free_proc(ctx, data);
}

void pw_write_encrypted_hex(WriterContext* ctx, int number, int generation, const char* text)
{
    if (!text)
        return;
    // The count stops at the first NUL byte, so text holding zero bytes needs
    // pw_write_encrypted_hex_bytes.
    pw_write_encrypted_hex_bytes(ctx, number, generation, text, std::strlen(text));
}

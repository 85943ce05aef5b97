// Object-text scanners and the read window over the source file of an update.
#include "writer/scanners.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

// The reader's headers first: Array.h and Dict.h need Object.h before them.
#include "writer/detail/reader_imp.h"
#include "writer/update.h"

#include <Object.h>
#include <Array.h>
#include <Dict.h>
#include <Stream.h>

namespace {

constexpr char kEndObj[] = "endobj";
constexpr std::size_t kEndObjLength = sizeof kEndObj - 1;
// A window never grows beyond this: the count of valid bytes is 32-bit.
constexpr std::size_t kWindowLimit = 0x40000000;

int lower(int c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// True when `text` begins with `key`, ASCII case ignored. Stops at the text's NUL.
bool starts_with_nocase(const char* text, const char* key)
{
    for (; *key; ++text, ++key) {
        if (*text == '\0' || lower(static_cast<unsigned char>(*text)) !=
                                 lower(static_cast<unsigned char>(*key)))
            return false;
    }
    return true;
}

bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

bool is_blank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool is_token_end(int c)
{
    return c == '\0' || is_blank(c) || c == '/' || c == '[' || c == ']' || c == '<' || c == '>';
}

void clear_window(ScanWindow* window)
{
    window->count = 0;
    window->next_offset = -1;
    if (window->data)
        window->data[0] = '\0';
}

// Copies `n` bytes of the source at `offset` into `dest`; returns the number
// copied. Bytes below `output.flushed` are in the file (read through the
// context's callbacks; the file position is put back, since the update appends
// through the same file); bytes from there on are still in the output buffer
// (objects this update wrote and has not flushed yet).
std::size_t read_source(WriterContext* ctx, std::int64_t offset, char* dest, std::size_t n)
{
    if (offset < 0 || n == 0)
        return 0;
    std::size_t got = 0;
    const std::int64_t flushed = ctx->output.flushed;
    if (offset < flushed) {
        if (!ctx->read_proc || !ctx->seek_proc)
            return 0;
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), flushed - offset));
        const std::int64_t saved = ctx->tell_proc ? ctx->tell_proc(ctx) : -1;
        if (ctx->seek_proc(ctx, offset, 0))
            got = ctx->read_proc(ctx, dest, want);
        if (saved >= 0)
            ctx->seek_proc(ctx, saved, 0);
        if (got < want)
            return got;
    }
    const std::int64_t at = offset + static_cast<std::int64_t>(got) - flushed;
    if (at >= 0 && ctx->output.start) {
        const std::int64_t buffered = ctx->output.write - ctx->output.start;
        if (at < buffered) {
            const std::size_t more = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(n - got), buffered - at));
            std::memcpy(dest + got, ctx->output.start + at, more);
            got += more;
        }
    }
    return got;
}

// Reads the next bytes of the source into the window when the cursor stands
// at its end; true when a byte is at the cursor. A null window is a plain
// text, which ends at its NUL and is never refilled.
bool more_bytes(WriterContext* ctx, ScanWindow* window, const char** cursor)
{
    if (!window)
        return **cursor != '\0';
    if (*cursor < window->data + window->count)
        return true;
    if (window->next_offset < 0 || window->count == 0 || !pw_valid(ctx))
        return false;
    const std::size_t n = read_source(ctx, window->next_offset, window->data, window->capacity);
    window->count = static_cast<std::int32_t>(n);
    window->data[n] = '\0';
    window->next_offset = n ? window->next_offset + static_cast<std::int64_t>(n) : -1;
    *cursor = window->data;
    return n > 0;
}

// Position of the first "endobj" (case ignored) in bytes [from, count) of the
// window, NUL bytes included; -1 when there is none.
std::int64_t find_endobj(const ScanWindow* window, std::size_t from)
{
    const std::size_t count = static_cast<std::size_t>(window->count);
    for (std::size_t i = from; i + kEndObjLength <= count; ++i) {
        std::size_t k = 0;
        while (k < kEndObjLength &&
               lower(static_cast<unsigned char>(window->data[i + k])) == kEndObj[k])
            ++k;
        if (k == kEndObjLength)
            return static_cast<std::int64_t>(i);
    }
    return -1;
}

// Fills the window from `offset`, growing it until it holds "endobj" or the
// source ends, so that no object is cut at the window's end.
bool fill_object(WriterContext* ctx, ScanWindow* window, std::int64_t offset)
{
    std::size_t n = read_source(ctx, offset, window->data, window->capacity);
    std::size_t count = n;
    window->count = static_cast<std::int32_t>(count);
    std::size_t searched = 0;
    while (find_endobj(window, searched) < 0 && n > 0 && count == window->capacity) {
        searched = count >= kEndObjLength ? count - kEndObjLength + 1 : 0;
        if (window->capacity >= kWindowLimit ||
            !pw_scan_window_reserve(window, std::min(window->capacity * 2, kWindowLimit))) {
            pw_fail(ctx, PW_ERR_NO_MEMORY);
            break;
        }
        n = read_source(ctx, offset + static_cast<std::int64_t>(count), window->data + count,
                        window->capacity - count);
        count += n;
        window->count = static_cast<std::int32_t>(count);
    }
    window->data[count] = '\0';
    window->next_offset = count ? offset + static_cast<std::int64_t>(count) : -1;
    return count > 0;
}

// True when the update has written object `n` again (its offset in
// `source_offsets` is then a new one, in the output file or buffer).
bool rewritten_by_update(const WriterContext* ctx, std::int32_t n)
{
    return pw_object_noted(ctx, n) == 1;
}

// Appends text to a window that holds a complete text, growing it.
class WindowText {
public:
    WindowText(WriterContext* ctx, ScanWindow* window) : ctx_(ctx), window_(window)
    {
        clear_window(window);
    }

    void append(const char* bytes, std::size_t n)
    {
        if (!ok_)
            return;
        const std::size_t used = static_cast<std::size_t>(window_->count);
        if (used + n > window_->capacity) {
            const std::size_t wanted = std::max(window_->capacity * 2, used + n);
            if (wanted > kWindowLimit || !pw_scan_window_reserve(window_, wanted)) {
                pw_fail(ctx_, PW_ERR_NO_MEMORY);
                ok_ = false;
                return;
            }
        }
        std::memcpy(window_->data + used, bytes, n);
        window_->count = static_cast<std::int32_t>(used + n);
        window_->data[used + n] = '\0';
    }

    void append(const char* text) { append(text, std::strlen(text)); }

    template <typename... Args>
    void format(const char* fmt, const Args&... args)
    {
        char buffer[64];
        const std::size_t n = pw_format(ctx_, buffer, sizeof buffer, fmt, args...);
        append(buffer, std::min(n, sizeof buffer - 1));
    }

    bool ok() const { return ok_; }
    void fail() { ok_ = false; }

private:
    WriterContext* ctx_;
    ScanWindow* window_;
    bool ok_ = true;
};

}  // namespace

// ---------------------------------------------------------------------------
// Windows

int pw_scan_window_init(ScanWindow* window, std::size_t capacity)
{
    if (!window)
        return 0;
    window->data = static_cast<char*>(std::calloc(capacity + 1, 1));
    window->capacity = window->data ? capacity : 0;
    clear_window(window);
    return window->data ? 1 : 0;
}

int pw_scan_window_reserve(ScanWindow* window, std::size_t capacity)
{
    if (!window)
        return 0;
    if (window->data && capacity <= window->capacity)
        return 1;
    auto* grown = static_cast<char*>(std::realloc(window->data, capacity + 1));
    if (!grown)
        return 0;
    if (!window->data)
        window->count = 0;
    std::memset(grown + window->count, 0, capacity + 1 - static_cast<std::size_t>(window->count));
    window->data = grown;
    window->capacity = capacity;
    return 1;
}

void pw_scan_window_free(ScanWindow* window)
{
    if (!window)
        return;
    std::free(window->data);
    window->data = nullptr;
    window->capacity = 0;
    window->count = 0;
    window->next_offset = -1;
}

// ---------------------------------------------------------------------------
// Scanners

int pw_scan_find_key(const char** cursor, const char* key)
{
    if (!cursor || !*cursor || !key)
        return 0;
    const char* p = *cursor;
    for (; *p; ++p) {
        if (starts_with_nocase(p, kEndObj))
            break;
        if (starts_with_nocase(p, key)) {
            *cursor = p;
            return 1;
        }
    }
    *cursor = p;
    return 0;
}

int pw_scan_find(const char** cursor, const char* text)
{
    if (!cursor || !*cursor || !text)
        return 0;
    const char* p = *cursor;
    for (; *p; ++p) {
        if (starts_with_nocase(p, text)) {
            *cursor = p;
            return 1;
        }
    }
    *cursor = p;
    return 0;
}

void pw_scan_skip_space(WriterContext* ctx, ScanWindow* window, const char** cursor)
{
    if (!cursor || !*cursor)
        return;
    while (more_bytes(ctx, window, cursor) && (**cursor == '\0' || is_blank(**cursor)))
        ++*cursor;
}

void pw_scan_skip_blanks(const char** cursor)
{
    if (!cursor || !*cursor)
        return;
    while (is_blank(**cursor))
        ++*cursor;
}

void pw_scan_token_end(const char** cursor)
{
    if (!cursor || !*cursor)
        return;
    while (!is_token_end(**cursor))
        ++*cursor;
}

std::int32_t pw_scan_number(WriterContext* ctx, ScanWindow* window, const char** cursor)
{
    if (!cursor || !*cursor)
        return 0;
    while (more_bytes(ctx, window, cursor) && !is_digit(**cursor))
        ++*cursor;
    std::int64_t value = 0;
    for (const char* p = *cursor; is_digit(*p); ++p)
        value = std::min<std::int64_t>(value * 10 + (*p - '0'), std::numeric_limits<std::int32_t>::max());
    while (more_bytes(ctx, window, cursor) && (is_digit(**cursor) || **cursor == '.'))
        ++*cursor;
    return static_cast<std::int32_t>(value);
}

int pw_scan_match_close(const char* start, const char* open, const char* close, const char** end)
{
    if (!start || !open || !close || !*open || !*close)
        return 0;
    const std::size_t open_length = std::strlen(open);
    const std::size_t close_length = std::strlen(close);
    int depth = 0;
    const char* p = start;
    while (*p) {
        if (std::strncmp(p, open, open_length) == 0) {
            p += open_length - 1;
            ++depth;
        }
        if (std::strncmp(p, close, close_length) == 0) {
            --depth;
            if (depth == 0) {
                if (end)
                    *end = p + close_length;
                return 1;
            }
            p += close_length - 1;
        }
        ++p;
    }
    if (end)
        *end = p;
    return 0;
}

int pw_scan_fetch_object(WriterContext* ctx, ScanWindow* window, std::int32_t object_number)
{
    if (!window || !window->data)
        return 0;
    clear_window(window);
    if (!pw_valid(ctx) || !ctx->source_document || object_number < 0)
        return 0;
    XRef* xref = ctx->source_document->getXRef();
    if (!xref)
        return 0;
    const ReaderXRefEntry entry = ctx->source_document->getXRefEntry(object_number);
    const int generation = entry.kind == READER_XREF_IN_USE ? entry.generation : 0;
    // A free or missing object comes back as null.
    const Object obj = xref->fetch(object_number, generation);
    WindowText out(ctx, window);
    out.format("%d %d obj ", object_number, generation);
    // The text is what the update writes back under this number: strings are
    // encrypted for this object, as the file's own bytes would be.
    char* text = nullptr;
    std::size_t capacity = 0x8000;
    std::size_t position = 0;
    const int saved_number = ctx->output.object_number;
    const int saved_generation = ctx->output.generation;
    pw_set_current_object(ctx, object_number, generation);
    const int serialised =
        pw_serialize_object(ctx->source_document, ctx, obj, &text, &capacity, &position, 0, 0);
    pw_set_current_object(ctx, saved_number, saved_generation);
    if (serialised == 1 && text)
        out.append(text, position);
    std::free(text);
    if (serialised != 1)
        out.fail();
    out.append(kEndObj);
    if (!out.ok()) {
        clear_window(window);
        return 0;
    }
    return 1;
}

int pw_scan_seek_object(WriterContext* ctx, ScanWindow* window, const char** cursor,
                        std::int32_t object_number)
{
    if (!window || !window->data)
        return 0;
    clear_window(window);
    if (cursor)
        *cursor = window->data;
    if (!pw_valid(ctx) || object_number < 0)
        return 0;
    std::int64_t offset = -1;
    if (ctx->source_offsets && object_number < ctx->source_capacity)
        offset = ctx->source_offsets[object_number];
    if (ctx->source_document && !rewritten_by_update(ctx, object_number)) {
        // What the source table holds for an object inside an object stream is
        // that stream's number, not an offset: such objects (and free ones)
        // have no bytes of their own in the file.
        const ReaderXRefEntry entry = ctx->source_document->getXRefEntry(object_number);
        if (entry.kind != READER_XREF_IN_USE)
            return pw_scan_fetch_object(ctx, window, object_number);
        if (offset < 0)
            offset = entry.offset;
    }
    if (offset < 0)
        return 0;
    return fill_object(ctx, window, offset) ? 1 : 0;
}

int pw_scan_copy_object(WriterContext* ctx, const char** cursor, char** copy)
{
    if (!pw_valid(ctx) || !cursor || !*cursor || !copy)
        return -1;
    const char* p = *cursor;
    pw_scan_find_key(&p, kEndObj);
    const bool found = starts_with_nocase(p, kEndObj);
    const std::size_t length = static_cast<std::size_t>(p - *cursor) + (found ? kEndObjLength : 0);
    if (*copy) {
        ctx->free_proc(ctx, *copy);
        *copy = nullptr;
    }
    *copy = static_cast<char*>(pw_calloc(ctx, length + 70, "pw_scan_copy_object"));
    if (!*copy) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return -1;
    }
    std::memcpy(*copy, *cursor, length);
    return found ? 1 : 0;
}

int pw_text_dict_value(WriterContext* ctx, const char* text, ScanWindow* out, const char* key)
{
    if (!pw_valid(ctx) || !text || !out || !key)
        return 0;
    const char* cursor = text;
    if (!pw_scan_find_key(&cursor, key))
        return 0;
    cursor += std::strlen(key);
    pw_scan_skip_space(ctx, nullptr, &cursor);

    if (*cursor == '<' || *cursor == '[') {
        const char* end = nullptr;
        const bool dict = *cursor == '<';
        if (!pw_scan_match_close(cursor, dict ? "<<" : "[", dict ? ">>" : "]", &end))
            return 0;
        // The text may lie in `out` itself: keep positions, not pointers, across growth.
        const bool inside = out->data && cursor >= out->data && cursor <= out->data + out->capacity;
        const std::size_t from = inside ? static_cast<std::size_t>(cursor - out->data) : 0;
        const std::size_t length = static_cast<std::size_t>(end - cursor);
        if (length > kWindowLimit || !pw_scan_window_reserve(out, length)) {
            pw_fail(ctx, PW_ERR_NO_MEMORY);
            return 0;
        }
        std::memmove(out->data, inside ? out->data + from : cursor, length);
        out->data[length] = '\0';
        out->count = static_cast<std::int32_t>(length);
        out->next_offset = -1;
        return 1;
    }

    // Only "N G R" is a reference; any other value (a name, a number) counts as
    // absent, so nothing is read for it.
    const char* p = cursor;
    if (!is_digit(*p))
        return 0;
    const std::int32_t number = pw_scan_number(ctx, nullptr, &p);
    if (!is_blank(*p))
        return 0;
    pw_scan_skip_blanks(&p);
    if (!is_digit(*p))
        return 0;
    while (is_digit(*p))
        ++p;
    if (!is_blank(*p))
        return 0;
    pw_scan_skip_blanks(&p);
    if (*p != 'R' || !is_token_end(p[1]))
        return 0;

    if (!out->data && !pw_scan_window_init(out)) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return 0;
    }
    const char* at = nullptr;
    if (!pw_scan_seek_object(ctx, out, &at, number))
        return 0;
    const std::int64_t end = find_endobj(out, 0);
    if (end < 0 || std::memchr(out->data, '\0', static_cast<std::size_t>(end)) != nullptr) {
        // Cut short, or bytes the text scanners cannot hold: no usable text.
        clear_window(out);
        return 0;
    }
    out->count = static_cast<std::int32_t>(end + static_cast<std::int64_t>(kEndObjLength));
    out->data[out->count] = '\0';
    out->next_offset = -1;
    return 1;
}

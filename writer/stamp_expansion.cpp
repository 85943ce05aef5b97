#include "writer/stamp_expansion.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/clock.h"
#include "platform/codepage.h"
#include "writer/update.h"

namespace {

constexpr const char* kCaller = " ";

// Page offsets and bracket fields stop growing here, so arithmetic on them can
// never overflow whatever digits a stamp text holds.
constexpr std::int64_t kNumberLimit = 1000000000000LL;

// The end of a bracket form's field: the first NUL, white space, "/", "[",
// "]", "<" or ">" (the field is stamp text, not PDF).
const char* field_end(const char* p)
{
    while (*p && !std::strchr(" \t\n\f\r/[]<>", *p))
        ++p;
    return p;
}

// The expanded text: a block from the context's allocator that doubles as it
// fills. After a failed allocation nothing more is written and the block is
// dropped at the end.
class Expansion {
public:
    Expansion(WriterContext* ctx, std::size_t hint) : ctx_(ctx)
    {
        capacity_ = hint + 64;
        data_ = static_cast<char*>(ctx_->alloc_proc(ctx_, capacity_, kCaller));
        if (!data_) {
            capacity_ = 0;
            pw_fail(ctx_, PW_ERR_NO_MEMORY);
        }
    }
    Expansion(const Expansion&) = delete;
    Expansion& operator=(const Expansion&) = delete;
    ~Expansion()
    {
        if (data_)
            ctx_->free_proc(ctx_, data_);
    }

    void put(const char* bytes, std::size_t n)
    {
        if (n == 0 || !reserve(n))
            return;
        std::memcpy(data_ + used_, bytes, n);
        used_ += n;
    }

    void put(const std::string& text) { put(text.data(), text.size()); }

    void put(char c) { put(&c, 1); }

    // Numbers go through the writer's own formatter.
    template <typename... Args>
    void format(const char* format_text, const Args&... args)
    {
        std::size_t n = pw_format(ctx_, nullptr, 0, format_text, args...);
        if (n == 0 || !reserve(n))
            return;
        pw_format(ctx_, data_ + used_, capacity_ - used_, format_text, args...);
        used_ += n;
    }

    // Hands the NUL-terminated text to the caller; null after a failure.
    char* release()
    {
        if (!data_)
            return nullptr;
        data_[used_] = '\0';
        char* text = data_;
        data_ = nullptr;
        return text;
    }

private:
    // Room for `n` more bytes and the NUL.
    bool reserve(std::size_t n)
    {
        if (!data_)
            return false;
        if (capacity_ - used_ > n)
            return true;
        std::size_t wanted = capacity_ * 2;
        if (wanted < used_ + n + 1)
            wanted = used_ + n + 1;
        void* block = data_;
        if (!pw_grow(ctx_, &block, 1, capacity_, wanted, 0)) {
            ctx_->free_proc(ctx_, data_);
            data_ = nullptr;
            return false;
        }
        data_ = static_cast<char*>(block);
        capacity_ = wanted;
        return true;
    }

    WriterContext* ctx_;
    char* data_ = nullptr;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
};

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Consumes every decimal digit at *p; 0 when none comes.
std::int64_t scan_digits(const char** p)
{
    std::int64_t value = 0;
    for (; is_digit(**p); ++*p) {
        if (value < kNumberLimit)
            value = value * 10 + (**p - '0');
    }
    return value;
}

// The decimal value of a bracket field as a C library conversion reads it: an
// optional sign, then digits up to the first other byte.
std::int64_t field_value(const char* p)
{
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    std::int64_t value = scan_digits(&p);
    return negative ? -value : value;
}

// "%0<width>d" for the formatter.
void padded_format(WriterContext* ctx, char (&format)[32], std::int64_t width)
{
    pw_format(ctx, format, sizeof format, "%%0%dd", width);
}

// The "\P" forms from the byte after the letter; returns the first byte after the form.
const char* expand_page_form(WriterContext* ctx, Expansion& out, std::int64_t page,
                             const char* q)
{
    if (*q == '+' || *q == '-') {
        bool minus = *q == '-';
        ++q;
        std::int64_t n = scan_digits(&q);
        out.format("%d", minus ? page - n : page + n);
        return q;
    }
    if (*q >= '1' && *q <= '9' && (q[1] == '+' || q[1] == '-')) {
        int width = *q - '0';
        bool minus = q[1] == '-';
        q += 2;
        std::int64_t n = scan_digits(&q);
        char format[32];
        padded_format(ctx, format, width);
        out.format(format, minus ? page - n : page + n);
        return q;
    }
    std::int64_t n = scan_digits(&q);
    out.format("%d", page + n);
    return q;
}

// The "\b" and "\B" forms; `form` is on the backslash. Returns the first byte
// after what was consumed.
const char* expand_bracket_form(WriterContext* ctx, Expansion& out, std::int64_t value,
                                const char* form)
{
    // The byte after the letter is the form's "[" and is not examined; a letter
    // that ends the text has no such byte.
    if (!form[2])
        return form + 2;
    const char* field = form + 3;
    const char* end = field_end(field);
    if (*end != ']')
        return form + 2;   // the two bytes are dropped; the rest is plain text
    std::int64_t first = field_value(field);
    if (first <= 0)
        first = 1;
    char format[32];
    padded_format(ctx, format, end - field);
    out.format(format, value + first - 1);
    return end + 1;
}

// An information value as host text: a value taken over from a file as UTF-16
// (FE FF first) is converted; characters host text lacks become '?'.
std::string info_as_host(const WriterContext* ctx, int slot)
{
    const char* value = ctx->info_values[slot];
    int length = ctx->info_utf16_lengths[slot];
    if (length <= 0)
        return value;
    const auto* bytes = reinterpret_cast<const unsigned char*>(value);
    std::string utf8;
    std::size_t n = static_cast<std::size_t>(length);
    for (std::size_t i = 2; i + 1 < n; i += 2) {
        std::uint32_t unit = (bytes[i] << 8) | bytes[i + 1];
        std::uint32_t code = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < n) {
            std::uint32_t low = (bytes[i + 2] << 8) | bytes[i + 3];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (code >= 0xD800 && code <= 0xDFFF)
            code = '?';   // an unpaired surrogate
        if (code < 0x80) {
            utf8 += static_cast<char>(code);
        } else if (code < 0x800) {
            utf8 += static_cast<char>(0xC0 | (code >> 6));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            utf8 += static_cast<char>(0xE0 | (code >> 12));
            utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | (code >> 18));
            utf8 += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return plat::Utf8ToWindows1252(utf8);
}

// "\f" (after the last '/', the whole path without one) and "\F" (before it,
// nothing without one), of the name the output is shown by. No output path
// gives nothing.
void expand_path_part(const WriterContext* ctx, Expansion& out, bool folder)
{
    const char* shown = ctx->shown_path ? ctx->shown_path : ctx->output_path;
    if (!shown)
        return;
    std::string path = plat::Utf8ToWindows1252(shown);
    std::size_t slash = path.rfind('/');
    if (folder) {
        if (slash != std::string::npos)
            out.put(path.data(), slash);
    } else {
        out.put(slash == std::string::npos ? path : path.substr(slash + 1));
    }
}

}  // namespace

char* pc_expand_stamp_text(WriterContext* ctx, const char* source)
{
    if (!pw_valid(ctx) || !source)
        return nullptr;
    Expansion out(ctx, std::strlen(source));
    const std::int64_t page = ctx->current_page > 0 ? ctx->current_page : ctx->page_count;
    const std::int64_t count = ctx->update->source_page_count;

    const char* p = source;
    while (*p) {
        // A backslash that ends the text is copied like any other byte.
        if (*p != '\\' || !p[1]) {
            out.put(*p++);
            continue;
        }
        const char letter = p[1];
        const char* next = p + 2;
        int slot = -1;
        switch (letter) {
        case 'p':
            out.format("%d", page);
            break;
        case 'c':
            out.format("%d", count);
            break;
        case 'P':
            next = expand_page_form(ctx, out, page, next);
            break;
        case 'b':
            next = expand_bracket_form(ctx, out, page, p);
            break;
        case 'B':
            next = expand_bracket_form(ctx, out, count, p);
            break;
        case 'D':
        case 'd':
        case 't': {
            std::tm now = plat::LocalTimeNow();   // one reading per sequence
            int day = now.tm_mday;
            int month = now.tm_mon + 1;
            int year = now.tm_year + 1900;
            if (letter == 'D')
                out.format("%02d-%02d-%4d", day, month, year);
            else if (letter == 'd')
                out.format("%02d-%02d-%4d", month, day, year);
            else
                out.format("%02d:%02d:%02d", now.tm_hour, now.tm_min, now.tm_sec);
            break;
        }
        case 'T':
            slot = PW_INFO_TITLE;
            break;
        case 'A':
            slot = PW_INFO_AUTHOR;
            break;
        case 'S':
            slot = PW_INFO_SUBJECT;
            break;
        case 'f':
            expand_path_part(ctx, out, false);
            break;
        case 'F':
            expand_path_part(ctx, out, true);
            break;
        case 'n':
            out.put('\n');
            break;
        case '\\':
            out.put('\\');
            break;
        case 'h':
            out.put("1", 1);
            break;
        case 'H':
            out.put("XXX", 3);
            break;
        default:
            out.put(p, 2);
            break;
        }
        if (slot >= 0) {
            if (ctx->info_values[slot])
                out.put(info_as_host(ctx, slot));
            else
                out.put(p, 2);   // not set: the sequence stays as written
        }
        p = next;
    }
    return out.release();
}

int pc_set_stamp_output_name(WriterContext* ctx, const char* name)
{
    if (!pw_valid(ctx))
        return 0;
    char* copy = nullptr;
    if (name && !(copy = pw_strdup(ctx, name)))
        return -1;
    pw_free(ctx, ctx->shown_path);
    ctx->shown_path = copy;
    return 1;
}

char* pc_text_rendering_key(char* buffer)
{
    if (buffer)
        std::memcpy(buffer, "textrendering", 14);
    return buffer;
}

// The context's encoding slots: the built-in tables in slots 0-2, encodings
// loaded from files in the others (owned by the context), lookups by short
// name, and the reader of encoding files.
#include <cctype>
#include <cstring>

#include "fonts/detail/fonts_imp.h"
#include "fonts/glyph_list.h"
#include "platform/files.h"
#include "writer/resource_config.h"
#include "writer/writer_context.h"

using pf_detail::copy_text;

namespace {

constexpr const char* kCaller = "encoding";
constexpr std::size_t kMaxGlyphName = 127;   // longest glyph name an encoding line may give
constexpr unsigned long kTooLarge = 0x100000000ul;

void release(WriterContext* ctx, const void* block)
{
    if (block)
        ctx->free_proc(ctx, const_cast<void*>(block));
}

// Small scanners for the two line forms. They accept what the C library's
// "0x%x", "%d" and "%s" would, but saturate instead of overflowing and refuse
// a word longer than a glyph name may be.

void skip_space(const char*& p)
{
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
}

bool literal_0x(const char*& p)
{
    if (p[0] != '0' || p[1] != 'x')
        return false;
    p += 2;
    return true;
}

int digit_value(char c, int base)
{
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    return v < base ? v : -1;
}

// A number in `base` after optional white space and sign (hex may repeat its
// "0x"). A negative number or one above 32 bits comes back as kTooLarge.
bool scan_number(const char*& p, int base, unsigned long& value)
{
    const char* q = p;
    skip_space(q);
    bool negative = false;
    if (*q == '+' || *q == '-') {
        negative = *q == '-';
        ++q;
    }
    if (base == 16 && q[0] == '0' && (q[1] == 'x' || q[1] == 'X') && digit_value(q[2], 16) >= 0)
        q += 2;
    if (digit_value(*q, base) < 0)
        return false;
    unsigned long v = 0;
    for (int d; (d = digit_value(*q, base)) >= 0; ++q)
        v = v >= kTooLarge ? kTooLarge : v * static_cast<unsigned long>(base) + static_cast<unsigned long>(d);
    value = negative && v != 0 ? kTooLarge : (v > kTooLarge ? kTooLarge : v);
    p = q;
    return true;
}

// A word of at most kMaxGlyphName bytes into `word`.
bool scan_word(const char*& p, char (&word)[kMaxGlyphName + 1])
{
    const char* q = p;
    skip_space(q);
    std::size_t n = 0;
    while (q[n] != '\0' && !std::isspace(static_cast<unsigned char>(q[n])))
        ++n;
    if (n == 0 || n > kMaxGlyphName)
        return false;
    std::memcpy(word, q, n);
    word[n] = '\0';
    p = q + n;
    return true;
}

// The code that ends a line, from `p` on: "0x%x", else "%d".
bool scan_code(const char* p, unsigned long& code)
{
    skip_space(p);
    const char* after = p;
    if (literal_0x(p) && scan_number(p, 16, code))
        return true;
    p = after;
    return scan_number(p, 10, code);
}

// "0x%x 0x%x", else "0x%x %d": a Unicode value, then the code.
bool scan_code_point_line(const char* line, unsigned long& value, unsigned long& code)
{
    const char* p = line;
    return literal_0x(p) && scan_number(p, 16, value) && scan_code(p, code);
}

// "%s 0x%x", else "%s %d": a glyph name, then the code.
bool scan_glyph_name_line(const char* line, char (&name)[kMaxGlyphName + 1], unsigned long& code)
{
    const char* p = line;
    return scan_word(p, name) && scan_code(p, code);
}

bool starts_code_point_form(const char* line)
{
    const char* p = line;
    unsigned long value = 0;
    return literal_0x(p) && scan_number(p, 16, value);
}

// Replaces the glyph name of `code` by a copy of `name` (null clears it).
bool set_glyph_name(WriterContext* ctx, EncodingTable* table, int code, const char* name)
{
    char* copy = nullptr;
    if (name) {
        copy = copy_text(ctx, name);
        if (!copy)
            return false;
    }
    release(ctx, table->glyph_names[code]);
    table->glyph_names[code] = copy;
    return true;
}

}  // namespace

namespace pf_detail {

void set_builtin_slots(WriterContext* ctx)
{
    for (int i = 0; i < pf_builtin_encoding_count; ++i)
        ctx->user_encodings[i] = pf_builtin_encoding(i);
}

void free_loaded_encodings(WriterContext* ctx)
{
    for (int i = pf_builtin_encoding_count; i < PW_ENCODING_SLOTS; ++i) {
        pf_free_encoding(ctx, ctx->user_encodings[i]);
        ctx->user_encodings[i] = nullptr;
    }
}

}  // namespace pf_detail

int pf_encoding_slot(WriterContext* ctx, const char* name)
{
    if (!pw_valid(ctx) || !name)
        return -1;
    for (int i = 0; i < PW_ENCODING_SLOTS && ctx->user_encodings[i]; ++i) {
        if (std::strcmp(ctx->user_encodings[i]->short_name, name) == 0)
            return i;
    }
    return -1;
}

const EncodingTable* pf_encoding(WriterContext* ctx, int index)
{
    if (!pw_valid(ctx) || index < 0 || index >= PW_ENCODING_SLOTS)
        return nullptr;
    return ctx->user_encodings[index];
}

void pf_free_encoding(WriterContext* ctx, const EncodingTable* table)
{
    if (!pw_valid(ctx) || !table)
        return;
    for (int i = 0; i < pf_builtin_encoding_count; ++i) {
        if (table == pf_builtin_encoding(i))
            return;   // static, shared by every context
    }
    release(ctx, table->short_name);
    release(ctx, table->unicode_values);
    for (const char* name : table->glyph_names)
        release(ctx, name);
    release(ctx, table);
}

int pf_load_user_encoding(WriterContext* ctx, const char* path, const char* name)
{
    if (!pw_valid(ctx) || !path || !name)
        return -3;
    pf_detail::set_builtin_slots(ctx);
    int slot = -1;
    for (int i = pf_builtin_encoding_count; i < PW_ENCODING_SLOTS; ++i) {
        if (!ctx->user_encodings[i]) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        pw_error(ctx, PW_ERR_ENCODING_SLOTS, "");
        return -3;
    }

    auto* table = static_cast<EncodingTable*>(pw_calloc(ctx, sizeof(EncodingTable), kCaller));
    if (!table) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return -3;
    }
    table->short_name = copy_text(ctx, name);
    if (!table->short_name) {
        pf_free_encoding(ctx, table);
        return -3;
    }

    std::FILE* file = plat::OpenRegularFile(path);
    if (!file) {
        pf_free_encoding(ctx, table);
        if (ctx->report_resource_errors)
            pw_error(ctx, PW_ERR_FILE_OPEN, "%s", path);
        return -3;
    }

    uint16_t* values = nullptr;   // the table's Unicode values in code-point form
    bool ok = true;
    int line_number = 0;
    while (ok) {
        char* line = pw_read_config_line(ctx, file);
        if (!line) {
            ok = !ctx->failed;
            break;
        }
        ++line_number;
        if (line_number == 1 && starts_code_point_form(line)) {
            values = static_cast<uint16_t*>(pw_calloc(ctx, 256 * sizeof(uint16_t), kCaller));
            table->unicode_values = values;
            if (!values) {
                pw_fail(ctx, PW_ERR_NO_MEMORY);
                release(ctx, line);
                ok = false;
                break;
            }
        }

        unsigned long code = 0;
        if (values) {
            unsigned long value = 0;
            ok = scan_code_point_line(line, value, code) && code <= 255 && value <= 0xFFFF;
            if (ok) {
                values[code] = static_cast<uint16_t>(value);
                const char* glyph = pf_unicode_to_glyph_name(ctx, values[code]);
                if (!glyph && value != 0 && ctx->report_resource_errors)
                    pw_error(ctx, PW_ERR_ENCODING_GLYPH, "%d %s", code, path);
                ok = set_glyph_name(ctx, table, static_cast<int>(code), glyph);
            }
        } else {
            char glyph[kMaxGlyphName + 1];
            ok = scan_glyph_name_line(line, glyph, code) && code <= 255 &&
                 set_glyph_name(ctx, table, static_cast<int>(code), glyph);
        }
        release(ctx, line);
        if (!ok && !ctx->failed && ctx->report_resource_errors)
            pw_error(ctx, PW_ERR_ENCODING_LINE, "%d %s", line_number, path);
    }
    std::fclose(file);
    if (!ok) {
        pf_free_encoding(ctx, table);
        return -3;
    }
    ctx->user_encodings[slot] = table;
    return slot;
}

// Font objects written when a document ends, the descriptor and encoding
// writers the loaders share, and the Type 1 font file readers.
#include "fonts/font_objects.h"

#include <cstring>
#include <limits>
#include <string>

#include "fonts/font_record.h"
#include "fonts/host_fonts.h"
#include "platform/files.h"
#include "writer/data_source.h"
#include "writer/writer_context.h"

PfSubsetBuilder pf_subset_builder = pf_build_truetype_subset;
PfHostTablesRelease pf_host_tables_release = pf_free_host_font_tables;

namespace {

constexpr const char* kCaller = "font objects";
constexpr int kPfaLineBytes = 256;          // PFA line buffer: 255 characters and a NUL
constexpr int kBfcharBlock = 100;           // entries a CMap allows in one bfchar block

const char* const kStandardNames[] = {
    "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique",
    "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Symbol", "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic",
    "ZapfDingbats",
};

bool is_standard_name(const char* name)
{
    if (!name)
        return false;
    for (const char* standard : kStandardNames)
        if (std::strcmp(name, standard) == 0)
            return true;
    return false;
}

// A local object number as it is written (the update's base added).
long ref(const WriterContext* ctx, int number)
{
    return static_cast<long>(number) + ctx->base_object_count;
}

// Float metrics become integers truncated toward zero (clamped, NaN gives 0).
int truncated(float v)
{
    if (!(v == v))
        return 0;
    if (v >= static_cast<float>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= static_cast<float>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Bytes a name may hold as written: readers keep names to 127 bytes, so a
// name taken from a record (a font file may give any length) is cut to fit.
constexpr std::size_t kMaxNameBytes = 127;

// Bytes the name writer makes of `c`: a #xx escape for a byte below 33 or
// above 126 and for the delimiters, else the byte.
std::size_t escaped_size(unsigned char c)
{
    return c < 33 || c > 126 || std::strchr("()<>[]{}/%#", c) ? 3 : 1;
}

// Walks `name` character by character in name form: a byte with the
// writer's escaping, or with `keep_escapes` a "#xx" that is already in name
// form (the CJK font table's names, "#B7#C2#CB#CE#5FGB2312") as it stands.
// Answers the leading bytes whose written form fits in `room` bytes (never
// cut inside a character) and their written size in `*written`.
std::size_t fitting_bytes(const char* name, bool keep_escapes, std::size_t room,
                          std::size_t* written = nullptr)
{
    std::size_t in = 0;
    std::size_t out = 0;
    while (name && name[in]) {
        const bool kept = keep_escapes && name[in] == '#' && is_hex_digit(name[in + 1]) &&
                          is_hex_digit(name[in + 2]);
        const std::size_t size = kept ? 3 : escaped_size(static_cast<unsigned char>(name[in]));
        if (out + size > room)
            break;
        out += size;
        in += kept ? 3 : 1;
    }
    if (written)
        *written = out;
    return in;
}

// Writes the first `n` bytes of `name` in name form (as fitting_bytes walks them).
void write_name_bytes(WriterContext* ctx, const char* name, std::size_t n, bool keep_escapes)
{
    if (!keep_escapes) {
        pw_write_name(ctx, name, n);
        return;
    }
    for (std::size_t i = 0; i < n;) {
        if (name[i] == '#' && is_hex_digit(name[i + 1]) && is_hex_digit(name[i + 2])) {
            pw_write_bytes(ctx, name + i, 3);
            i += 3;
        } else {
            pw_write_name(ctx, name + i, 1);
            ++i;
        }
    }
}

// Writes "/", `prefix` (plain name bytes), the record's `name` and `suffix`
// (escaped) as one name of at most 127 bytes: the record's name is cut to
// the room the prefix and the suffix leave.
void write_name(WriterContext* ctx, const char* prefix, const char* name, bool keep_escapes,
                const char* suffix = "")
{
    std::size_t fixed = 0;
    const std::size_t suffix_bytes = fitting_bytes(suffix, false, kMaxNameBytes, &fixed);
    fixed += std::strlen(prefix);
    const std::size_t room = fixed < kMaxNameBytes ? kMaxNameBytes - fixed : 0;
    pw_write_string(ctx, "/");
    pw_write_string(ctx, prefix);
    if (name)
        write_name_bytes(ctx, name, fitting_bytes(name, keep_escapes, room), keep_escapes);
    write_name_bytes(ctx, suffix, suffix_bytes, false);
}

// A record's name in the form its kind needs.
void write_record_name(WriterContext* ctx, const FontRecord* r)
{
    write_name(ctx, "", r->name, r->kind == PF_KIND_CJK);
}

// "/<key> /<prefix><escaped name><tail>" as a dictionary entry.
void write_name_entry(WriterContext* ctx, const char* key, const char* prefix, const char* name,
                      const char* tail)
{
    pw_write_string(ctx, key);
    pw_write_string(ctx, " ");
    write_name(ctx, prefix, name, false);
    pw_write_string(ctx, tail);
}

// Writes a literal string, as encrypted hex "<...>" when the output is
// encrypted (for object `holder`, local).
void write_string_value(WriterContext* ctx, int holder, const char* text, const char* open,
                        const char* close)
{
    if (ctx->encrypt_mode != 0) {
        pw_write_string(ctx, "<");
        pw_write_encrypted_hex(ctx, holder, 0, text);
        pw_write_string(ctx, ">");
    } else {
        pw_write_string(ctx, open);
        pw_write_string(ctx, text);
        pw_write_string(ctx, close);
    }
}

// The metric entries of a font descriptor, /FontBBox to /Descent; /StdVW
// (the CJK host fonts' only) when `std_vw` is set.
void write_descriptor_metrics(WriterContext* ctx, const FontRecord* r, bool std_vw)
{
    pw_printf(ctx, "/FontBBox [%d %d %d %d] ", truncated(r->bbox[0]), truncated(r->bbox[1]),
              truncated(r->bbox[2]), truncated(r->bbox[3]));
    pw_write_string(ctx, "/MissingWidth 500 ");
    pw_printf(ctx, "/ItalicAngle %d ", truncated(r->italic_angle));
    pw_printf(ctx, "/StemV %d ", r->stem_v);
    if (r->stem_h > 0)
        pw_printf(ctx, "/StemH %d ", r->stem_h);
    if (std_vw && r->stem_v > 0)
        pw_printf(ctx, "/StdVW %d ", r->stem_v);
    if (r->x_height > 0)
        pw_printf(ctx, "/XHeight %d ", r->x_height);
    pw_printf(ctx, "/CapHeight %d ", r->cap_height);
    pw_printf(ctx, "/Ascent %d ", r->ascent);
    pw_printf(ctx, "/Descent %d ", r->descent);
}

// The 256 widths in 16 rows of 16.
void write_widths(WriterContext* ctx, const FontRecord* r)
{
    for (int row = 0; row < 16; ++row) {
        for (int col = 0; col < 16; ++col)
            pw_printf(ctx, " %d", r->widths[row * 16 + col]);
        pw_write_string(ctx, " ");
    }
}

// The /Encoding entry of a simple font. Answers the local number reserved
// for a /Differences object (written later by write_encoding_object), or -1.
int write_encoding_entry(WriterContext* ctx, const FontRecord* r)
{
    if (r->encoding_index < 0)
        return -1;
    const EncodingTable* table = pf_encoding(ctx, r->encoding_index);
    if (!table)
        return -1;
    if (table->pdf_name) {
        pw_printf(ctx, "/Encoding /%s ", table->pdf_name);
        return -1;
    }
    const int e = pw_new_object_number(ctx);
    if (e < 0)
        return -1;
    pw_printf(ctx, "/Encoding %ld 0 R ", ref(ctx, e));
    return e;
}

void write_encoding_object(WriterContext* ctx, const FontRecord* r, int e)
{
    if (e >= 0)
        pf_write_encoding_differences(ctx, pf_encoding(ctx, r->encoding_index), e);
}

// Reserves a number; -1 when none could be had (the context has failed).
int reserve(WriterContext* ctx)
{
    return pw_new_object_number(ctx);
}

// A stream length, written after its stream as its own object.
void write_length_object(WriterContext* ctx, int number, std::int64_t length)
{
    if (number < 0 || pw_begin_object(ctx, number) < 0)
        return;
    pw_printf(ctx, "%ld ", length);
    pw_write_string(ctx, "endobj ");
}

// Keyword and line end before a stream's data; answers where the data start.
std::int64_t begin_stream_data(WriterContext* ctx)
{
    pw_write_string(ctx, ">> ");
    pw_write_string(ctx, " stream\r\n");
    return pw_output_tell(ctx);
}

// Ends a stream's data; answers the byte count written since `start`.
std::int64_t end_stream_data(WriterContext* ctx, std::int64_t start)
{
    const std::int64_t length = pw_output_tell(ctx) - start;
    pw_write_string(ctx, "\rendstream ");
    pw_write_string(ctx, "endobj ");
    return length;
}

bool is_cjk_charset(const FontRecord* r)
{
    return r->windows_charset == 128 || r->windows_charset == 129 ||
           r->windows_charset == 134 || r->windows_charset == 136;
}

void release_host_tables(WriterContext* ctx, FontRecord* r)
{
    if (r->host_tables && pf_host_tables_release) {
        pf_host_tables_release(ctx, r->host_tables);
        r->host_tables = nullptr;
    }
}

// The font dictionary of an installed simple font (both simple forms);
// `name_tail` follows the escaped name. Answers the descriptor number and the
// encoding number through the pointers.
void write_simple_dictionary(WriterContext* ctx, int index, const FontRecord* r,
                             const char* name_tail, int* d, int* e)
{
    pw_write_string(ctx, " <<");
    pw_write_string(ctx, "/Type /Font ");
    pw_write_string(ctx, r->kind == PF_KIND_OPENTYPE_CFF ? "/Subtype /Type1 "
                                                         : "/Subtype /TrueType ");
    pw_printf(ctx, "/Name /F%d ", index);
    write_name_entry(ctx, "/BaseFont", "", r->name, name_tail);
    pw_write_string(ctx, "/FirstChar 0 ");
    pw_write_string(ctx, "/LastChar 255 ");
    pw_write_string(ctx, "/Widths [ ");
    write_widths(ctx, r);
    pw_write_string(ctx, "] ");
    *e = write_encoding_entry(ctx, r);
    *d = reserve(ctx);
    pw_printf(ctx, "/FontDescriptor %ld 0 R ", ref(ctx, *d));
    pw_write_string(ctx, ">> ");
    pw_write_string(ctx, "endobj ");
}

// ---------------------------------------------------------------------------
// A growing text from the context's allocator (the ToUnicode CMap).

class CMapText {
public:
    explicit CMapText(WriterContext* ctx) : ctx_(ctx) {}
    ~CMapText()
    {
        if (data_)
            ctx_->free_proc(ctx_, data_);
    }
    CMapText(const CMapText&) = delete;
    CMapText& operator=(const CMapText&) = delete;

    template <typename... Args>
    void add(const char* format, const Args&... args)
    {
        char piece[256];
        std::size_t n = pw_format(ctx_, piece, sizeof piece, format, args...);
        if (n >= sizeof piece)
            n = sizeof piece - 1;
        append(piece, n);
    }
    // Adds `name` in name form, cut to `room` written bytes.
    void add_name(const char* name, std::size_t room)
    {
        // The writer's name escaping, formed in memory: at most 3 bytes per byte.
        static const char kHex[] = "0123456789ABCDEF";
        const std::size_t n = fitting_bytes(name, false, room);
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name ? name : ""),
                                 *end = p + n;
             p < end; ++p) {
            if (*p >= 33 && *p <= 126 && !std::strchr("()<>[]{}/%#", *p)) {
                append(reinterpret_cast<const char*>(p), 1);
            } else {
                const char esc[3] = {'#', kHex[*p >> 4], kHex[*p & 15]};
                append(esc, 3);
            }
        }
    }
    const unsigned char* data() const { return data_; }
    std::int32_t size() const { return static_cast<std::int32_t>(size_); }

private:
    void append(const char* bytes, std::size_t n)
    {
        if (!ok_)
            return;
        if (size_ + n > capacity_) {
            std::size_t grown = capacity_ ? capacity_ * 2 : 1024;
            while (grown < size_ + n)
                grown *= 2;
            auto* block = static_cast<unsigned char*>(
                data_ ? ctx_->realloc_proc(ctx_, data_, grown, kCaller)
                      : ctx_->alloc_proc(ctx_, grown, kCaller));
            if (!block) {
                ok_ = false;
                pw_fail(ctx_, PW_ERR_NO_MEMORY);
                return;
            }
            data_ = block;
            capacity_ = grown;
        }
        std::memcpy(data_ + size_, bytes, n);
        size_ += n;
    }

    WriterContext* ctx_;
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool ok_ = true;
};

// ---------------------------------------------------------------------------
// PFA reading

// Reads one line of at most 255 characters into `line`, its end made LF.
// Answers its length; 0 at the end of the file.
int read_pfa_line(std::FILE* file, char* line)
{
    int n = 0;
    while (n < kPfaLineBytes - 1) {
        int c = std::fgetc(file);
        if (c == EOF)
            break;
        if (c == '\r') {
            int next = std::fgetc(file);
            if (next != '\n' && next != EOF)
                std::ungetc(next, file);
            c = '\n';
        }
        line[n++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    line[n] = '\0';
    return n;
}

bool is_zeros_line(const char* line, int n)
{
    int zeros = 0;
    for (int i = 0; i < n; ++i) {
        if (line[i] == '0')
            ++zeros;
        else if (!(line[i] == '\n' && i == n - 1))
            return false;
    }
    return zeros > 0;
}

int hex_value(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Closes a font file that turned out malformed, saying `why`; the font
// program ends there.
void fail_font_file(WriterContext* ctx, PfFontFileState* state, const char* why)
{
    pw_error(ctx, PW_ERR_FONT_FILE, "%s: %s", state->path ? state->path : "", why);
    if (state->file)
        std::fclose(state->file);
    state->file = nullptr;
}

bool is_white(int c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// Zeros that end the encrypted part of a Type 1 program before "cleartomark".
constexpr int kTrailerZeros = 512;
// Bytes at the end of a ".t1" file searched for the trailer: its 512 zeros
// with their line ends, "cleartomark" and what may follow it.
constexpr long kTrailerWindow = 16384;

// Where the encrypted part of a ".t1" file that begins at `from` ends: at the
// first of the zeros (up to 512, white space between them) before the last
// "cleartomark"; at that word when no zero precedes it; at the end of the
// file when there is none. -1 when the file cannot be read.
long binary_part_end(WriterContext* ctx, std::FILE* file, long from)
{
    if (std::fseek(file, 0, SEEK_END) != 0)
        return -1;
    const long end = std::ftell(file);
    if (end < from)
        return -1;
    const long window = end - from < kTrailerWindow ? end - from : kTrailerWindow;
    const long start = end - window;
    auto* tail = static_cast<char*>(ctx->alloc_proc(ctx, window > 0 ? window : 1, kCaller));
    if (!tail) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return -1;
    }
    const auto size = static_cast<std::size_t>(window);
    long result = -1;
    if (std::fseek(file, start, SEEK_SET) == 0 && std::fread(tail, 1, size, file) == size) {
        static const char kWord[] = "cleartomark";
        const long word = static_cast<long>(sizeof kWord) - 1;
        long at = -1;
        for (long i = window - word; i >= 0 && at < 0; --i) {
            if (std::memcmp(tail + i, kWord, static_cast<std::size_t>(word)) == 0)
                at = i;
        }
        result = end;
        if (at >= 0) {
            long first = at;
            int zeros = 0;
            for (long i = at - 1; i >= 0 && zeros < kTrailerZeros; --i) {
                if (tail[i] == '0') {
                    ++zeros;
                    first = i;
                } else if (!is_white(static_cast<unsigned char>(tail[i]))) {
                    break;
                }
            }
            result = start + first;
        }
    }
    ctx->free_proc(ctx, tail);
    return result;
}

// Tells the form of the encrypted part that begins at the reading position
// (after the "currentfile eexec" line): hex digits, or the bytes themselves
// when its first four bytes (after any white space) are not all hex digits.
// For the bytes, positions the file at their first one and counts them up to
// the trailer. False when the file cannot be read.
bool find_eexec_form(WriterContext* ctx, PfFontFileState* state)
{
    std::FILE* file = state->file;
    const long here = std::ftell(file);
    if (here < 0)
        return false;
    int c = std::fgetc(file);
    while (is_white(c))
        c = std::fgetc(file);
    const long first = c == EOF ? -1 : std::ftell(file) - 1;
    unsigned char head[4] = {};
    std::size_t got = 0;
    if (c != EOF) {
        head[got++] = static_cast<unsigned char>(c);
        got += std::fread(head + 1, 1, 3, file);
    }
    bool hex = true;
    for (std::size_t i = 0; i < got; ++i)
        hex = hex && hex_value(head[i]) >= 0;
    if (hex || got < 4) {
        // Hex digits (or too little to be anything else): read as lines.
        state->eexec_form = 1;
        return std::fseek(file, here, SEEK_SET) == 0;
    }
    const long end = binary_part_end(ctx, file, first);
    if (end < 0 || std::fseek(file, first, SEEK_SET) != 0)
        return false;
    state->eexec_form = 2;
    state->binary_left = end - first;
    return true;
}

PfFontFileState* state_of(DataSource* source)
{
    return source ? static_cast<PfFontFileState*>(source->private_data) : nullptr;
}

// The font file stream of an embedded Type 1 font: dictionary, the program
// copied from `file` (closed here), and the four length objects.
void write_type1_font_file(WriterContext* ctx, int f, std::FILE* file, const char* path)
{
    if (pw_begin_object(ctx, f) < 0) {
        std::fclose(file);
        return;
    }
    pw_write_string(ctx, " <<");
    const int length = reserve(ctx);
    const int length1 = reserve(ctx);
    const int length2 = reserve(ctx);
    const int length3 = reserve(ctx);
    pw_printf(ctx, "/Length %ld 0 R ", ref(ctx, length));
    pw_printf(ctx, "/Length1 %ld 0 R ", ref(ctx, length1));
    pw_printf(ctx, "/Length2 %ld 0 R ", ref(ctx, length2));
    pw_printf(ctx, "/Length3 %ld 0 R ", ref(ctx, length3));
    const std::int64_t start = begin_stream_data(ctx);

    PfFontFileState state{};
    state.file = file;
    state.path = path;
    const int first = std::fgetc(file);
    if (first != EOF)
        std::ungetc(first, file);
    DataSource source{};
    source.init = pf_font_file_reset;
    source.fill = first == 0x80 ? pf_read_pfb_segment : pf_read_pfa_chunk;
    source.terminate = pw_free_source_buffer;
    source.private_data = &state;
    pw_write_source_stream(ctx, &source, f, 0);
    // A program without its encrypted part has no glyphs for a reader to draw.
    if (state.file && state.length2 == 0 && !pw_failed(ctx))
        pw_error(ctx, PW_ERR_FONT_FILE, "%s: %s", path ? path : "",
                 "no encrypted part after eexec");
    if (state.file)
        std::fclose(state.file);
    state.file = nullptr;

    const std::int64_t written = end_stream_data(ctx, start);
    write_length_object(ctx, length, written);
    write_length_object(ctx, length1, state.length1);
    write_length_object(ctx, length2, state.length2);
    write_length_object(ctx, length3, state.length3);
}

}  // namespace

// ---------------------------------------------------------------------------
// The end of a document

void pf_write_all_fonts(WriterContext* ctx)
{
    if (!pw_valid(ctx) || !ctx->fonts)
        return;
    for (int i = 0; i < ctx->font_count; ++i) {
        const FontRecord* r = ctx->fonts[i];
        if (!r)
            continue;
        switch (r->kind) {
        case PF_KIND_OPENTYPE_CFF:
        case PF_KIND_TRUETYPE:
            pf_write_host_font(ctx, i);
            break;
        case PF_KIND_CJK:
            pf_write_cjk_type0_font(ctx, i);
            break;
        default:
            // Kinds 0 and 3; a record of any other kind still gets a font
            // dictionary under its reserved number.
            pf_write_type1_font(ctx, i);
            break;
        }
    }
}

void pf_write_type1_font(WriterContext* ctx, int index)
{
    FontRecord* r = pf_font(ctx, index);
    if (!r)
        return;

    if (r->embed == 0 && is_standard_name(r->name)) {
        if (pw_begin_object(ctx, r->object_number) < 0)
            return;
        pw_write_string(ctx, " <<");
        pw_write_string(ctx, "/Type /Font ");
        pw_write_string(ctx, "/Subtype /Type1 ");
        const int e = write_encoding_entry(ctx, r);
        write_name_entry(ctx, "/BaseFont", "", r->name, " ");
        pw_write_string(ctx, ">> ");
        pw_write_string(ctx, "endobj ");
        write_encoding_object(ctx, r, e);
        return;
    }

    // The font file is opened before anything is written: a file that cannot
    // be opened leaves the font unembedded (no /FontFile, no number reserved
    // for a stream that would have nothing in it).
    std::FILE* file = nullptr;
    if (r->embed == 1) {
        file = r->font_file_path ? plat::OpenRegularFile(r->font_file_path) : nullptr;
        if (!file)
            pw_error(ctx, PW_ERR_FILE_OPEN, "%s", r->font_file_path ? r->font_file_path : "");
    }

    if (pw_begin_object(ctx, r->object_number) < 0) {
        if (file)
            std::fclose(file);
        return;
    }
    pw_write_string(ctx, " <<");
    pw_write_string(ctx, "/Type /Font ");
    pw_write_string(ctx, r->kind == PF_KIND_MULTIPLE_MASTER ? "/Subtype /MMType1 "
                                                            : "/Subtype /Type1 ");
    pw_write_string(ctx, "/FirstChar 0 ");
    pw_write_string(ctx, "/LastChar 255 ");
    pw_write_string(ctx, "/Widths[ ");
    write_widths(ctx, r);
    pw_write_string(ctx, "]  ");
    const int e = write_encoding_entry(ctx, r);
    write_name_entry(ctx, "/BaseFont", "", r->name, " ");
    const int d = reserve(ctx);
    pw_printf(ctx, "/FontDescriptor %ld 0 R ", ref(ctx, d));
    pw_write_string(ctx, ">> ");
    pw_write_string(ctx, "endobj ");

    const int f = file ? reserve(ctx) : -1;
    pf_write_font_descriptor(ctx, r, d, f);
    write_encoding_object(ctx, r, e);
    if (file) {
        if (f >= 0)
            write_type1_font_file(ctx, f, file, r->font_file_path);
        else
            std::fclose(file);
    }
}

void pf_write_cjk_type0_font(WriterContext* ctx, int index)
{
    FontRecord* r = pf_font(ctx, index);
    if (!r || pw_begin_object(ctx, r->object_number) < 0)
        return;
    const char* cmap = r->encoding_scheme ? r->encoding_scheme : "";
    pw_write_string(ctx, " <<");
    pw_write_string(ctx, "/Type /Font ");
    pw_write_string(ctx, "/Subtype /Type0 ");
    pw_write_string(ctx, "/BaseFont ");
    write_name(ctx, "", r->name, true, (std::string("-") + cmap).c_str());
    pw_write_string(ctx, " ");
    write_name_entry(ctx, "/Encoding", "", cmap, " ");
    const int d = reserve(ctx);
    pw_printf(ctx, "/DescendantFonts[%ld 0 R] ", ref(ctx, d));
    pw_write_string(ctx, ">> ");
    pw_write_string(ctx, "endobj ");

    if (pw_begin_object(ctx, d) < 0)
        return;
    pw_write_string(ctx, " <<");
    pw_write_string(ctx, "/Type /Font ");
    pw_write_string(ctx, "/Subtype /CIDFontType0 ");
    pw_write_string(ctx, "/BaseFont ");
    write_name(ctx, "", r->name, true);
    pw_write_string(ctx, " ");
    const int e = reserve(ctx);
    pw_printf(ctx, "/FontDescriptor %ld 0 R ", ref(ctx, e));
    if (r->collection_index >= 0 && r->collection_index < pf_collection_count) {
        const CharacterCollection& c = pf_collection_table[r->collection_index];
        pw_write_string(ctx, "/CIDSystemInfo<</Registry");
        write_string_value(ctx, d, "Adobe", "(", ")");
        pw_write_string(ctx, "/Ordering");
        write_string_value(ctx, d, c.ordering, "(", ")");
        pw_printf(ctx, "/Supplement %d>> ", c.supplement);
    }
    pw_write_string(ctx, ">> ");
    pw_write_string(ctx, "endobj ");

    pf_write_font_descriptor(ctx, r, e, -1);
}

void pf_write_host_font(WriterContext* ctx, int index)
{
    const FontRecord* r = pf_font(ctx, index);
    if (!r)
        return;
    const bool cjk = is_cjk_charset(r);
    if (r->embed == 1) {
        if (cjk)
            pf_write_identity_font(ctx, index);
        else
            pf_write_embedded_simple_font(ctx, index);
    } else {
        if (cjk)
            pf_write_cjk_host_font(ctx, index);
        else
            pf_write_simple_font(ctx, index);
    }
}

void pf_write_simple_font(WriterContext* ctx, int index)
{
    FontRecord* r = pf_font(ctx, index);
    if (!r || pw_begin_object(ctx, r->object_number) < 0)
        return;
    int d = -1;
    int e = -1;
    write_simple_dictionary(ctx, index, r, "  ", &d, &e);
    pf_write_font_descriptor(ctx, r, d, -1);
    write_encoding_object(ctx, r, e);
    release_host_tables(ctx, r);
}

void pf_write_embedded_simple_font(WriterContext* ctx, int index)
{
    FontRecord* r = pf_font(ctx, index);
    if (!r || pw_begin_object(ctx, r->object_number) < 0)
        return;
    int d = -1;
    int e = -1;
    write_simple_dictionary(ctx, index, r, " ", &d, &e);
    const int f = reserve(ctx);
    r->flags = 4;
    pf_write_font_descriptor(ctx, r, d, f);
    write_encoding_object(ctx, r, e);

    if (pw_begin_object(ctx, f) >= 0) {
        pw_write_string(ctx, " <<");
        const int length = reserve(ctx);
        pw_printf(ctx, "/Length %ld 0 R ", ref(ctx, length));
        int length1 = -1;
        if (r->kind == PF_KIND_OPENTYPE_CFF) {
            pw_write_string(ctx, "/Subtype /Type1C ");
        } else {
            length1 = reserve(ctx);
            pw_printf(ctx, "/Length1 %ld 0 R ", ref(ctx, length1));
        }
        const bool filtered = ctx->compress_level != 0 && r->font_data_length != 0;
        if (filtered)
            pw_write_string(ctx, "/Filter /FlateDecode ");
        const std::int64_t start = begin_stream_data(ctx);

        // Kind 1 embeds the "CFF " table only; kind 2 the whole file.
        const unsigned char* bytes = r->font_data;
        std::int32_t count = r->font_data ? r->font_data_length : 0;
        if (r->kind == PF_KIND_OPENTYPE_CFF) {
            const bool inside = r->font_data && r->cff_offset >= 0 && r->cff_length >= 0 &&
                                r->cff_offset <= r->font_data_length &&
                                r->cff_length <= r->font_data_length - r->cff_offset;
            bytes = inside ? r->font_data + r->cff_offset : nullptr;
            count = inside ? r->cff_length : 0;
        }
        DataSource source;
        pw_init_memory_source(&source, bytes, count);
        if (filtered)
            pw_write_source_compressed(ctx, &source, f, 0);
        else
            pw_write_source_stream(ctx, &source, f, 0);
        const std::int64_t written = end_stream_data(ctx, start);
        write_length_object(ctx, length, written);
        write_length_object(ctx, length1, count);
    }
    release_host_tables(ctx, r);
}

void pf_write_cjk_host_font(WriterContext* ctx, int index)
{
    FontRecord* r = pf_font(ctx, index);
    if (!r)
        return;
    const int e = reserve(ctx);
    const int d = reserve(ctx);

    const char* cmap = "/Encoding /ETen-B5-H ";
    const char* ordering = "CNS1";
    int supplement = 1;
    switch (r->windows_charset) {
    case 128:
        cmap = "/Encoding /90ms-RKSJ-H ";
        ordering = "Japan1";
        supplement = 2;
        break;
    case 129:
        cmap = "/Encoding /KSCms-UHC-H ";
        ordering = "Korea1";
        break;
    case 134:
        cmap = "/Encoding /GBK-EUC-H ";
        ordering = "GB1";
        supplement = 2;
        break;
    default:
        break;
    }

    if (pw_begin_object(ctx, r->object_number) >= 0) {
        pw_write_string(ctx, " <<");
        pw_write_string(ctx, "/Type /Font ");
        pw_write_string(ctx, "/Subtype /Type0 ");
        write_name_entry(ctx, "/BaseFont", "", r->name, " ");
        pw_printf(ctx, "/DescendantFonts [%ld 0 R] ", ref(ctx, d));
        pw_write_string(ctx, cmap);
        pw_write_string(ctx, ">> ");
        pw_write_string(ctx, "endobj ");
    }

    if (pw_begin_object(ctx, d) >= 0) {
        pw_write_string(ctx, " <<");
        pw_write_string(ctx, "/Type /Font ");
        pw_write_string(ctx, "/Subtype /CIDFontType2 ");
        write_name_entry(ctx, "/BaseFont", "", r->name, " ");
        pw_printf(ctx, "/WinCharSet %d ", static_cast<int>(r->windows_charset));
        pw_printf(ctx, "/FontDescriptor %ld 0 R ", ref(ctx, e));
        pw_write_string(ctx, "/CIDSystemInfo ");
        pw_write_string(ctx, "<< ");
        pw_write_string(ctx, "/Registry");
        write_string_value(ctx, d, "Adobe", "(", ")");
        pw_write_string(ctx, " /Ordering");
        write_string_value(ctx, d, ordering, "(", ")");
        pw_printf(ctx, " /Supplement %d ", supplement);
        pw_write_string(ctx, ">> ");
        pw_write_string(ctx, ">> ");
        pw_write_string(ctx, "endobj ");
    }

    if (pw_begin_object(ctx, e) >= 0) {
        pw_write_string(ctx, " <<");
        pw_write_string(ctx, "/Type /FontDescriptor ");
        write_name_entry(ctx, "/FontName", "", r->name, " ");
        pw_printf(ctx, "/Flags %ld ", r->flags);
        write_descriptor_metrics(ctx, r, true);
        pw_write_string(ctx, "/Leading 141 ");
        pw_write_string(ctx, "/MaxWidth 1000 ");
        pw_write_string(ctx, "/AvgWidth 500 ");
        pw_write_string(ctx, "/Style ");
        if (ctx->encrypt_mode != 0) {
            static const unsigned char kZeros[12] = {};
            pw_write_string(ctx, "<< /Panose <");
            pw_write_encrypted_hex_bytes(ctx, e, 0, kZeros, sizeof kZeros);
            pw_write_string(ctx, "> >> ");
        } else {
            pw_write_string(ctx, "<< /Panose <000000000000000000000000> >> ");
        }
        pw_write_string(ctx, ">> ");
        pw_write_string(ctx, "endobj ");
    }
    release_host_tables(ctx, r);
}

void pf_write_identity_font(WriterContext* ctx, int index)
{
    FontRecord* r = pf_font(ctx, index);
    if (!r)
        return;
    const int e = reserve(ctx);
    const int d = reserve(ctx);
    const int f = reserve(ctx);
    int t = -1;

    // The subset first: its glyph advances go into the descendant's /W.
    PfSubset subset{};
    const bool subset_built = pf_subset_builder && pf_subset_builder(ctx, index, &subset) == 1;
    if (pf_subset_builder && !subset_built && !pw_failed(ctx))
        pw_error(ctx, PW_ERR_FONT_SUBSET, "%s", r->name ? r->name : "");

    if (pw_begin_object(ctx, r->object_number) >= 0) {
        pw_write_string(ctx, " <<");
        pw_write_string(ctx, "/Type /Font ");
        pw_write_string(ctx, "/Subtype /Type0 ");
        pw_printf(ctx, "/Name /F%d ", index);
        write_name_entry(ctx, "/BaseFont", "ABCDEF+", r->name, " ");
        pw_printf(ctx, "/DescendantFonts [%ld 0 R] ", ref(ctx, d));
        pw_write_string(ctx, "/Encoding /Identity-H ");
        t = reserve(ctx);
        pw_printf(ctx, "/ToUnicode %ld 0 R ", ref(ctx, t));
        pw_write_string(ctx, ">> ");
        pw_write_string(ctx, "endobj ");
    }

    if (pw_begin_object(ctx, d) >= 0) {
        pw_write_string(ctx, " <<");
        pw_write_string(ctx, "/Type /Font ");
        pw_write_string(ctx, "/Subtype /CIDFontType2 ");
        write_name_entry(ctx, "/BaseFont", "ABCDEF+", r->name, " ");
        pw_printf(ctx, "/FontDescriptor %ld 0 R ", ref(ctx, e));
        pw_write_string(ctx, "/CIDSystemInfo ");
        pw_write_string(ctx, "<< ");
        pw_write_string(ctx, "/Registry ");
        write_string_value(ctx, d, "Adobe", "(", ")");
        pw_write_string(ctx, " /Ordering ");
        write_string_value(ctx, d, "Identity", "(", ")");
        pw_write_string(ctx, " /Supplement 0 ");
        pw_write_string(ctx, ">> ");
        pw_write_string(ctx, "/DW 1000 ");
        if (subset_built && subset.width_count > 0) {
            // Glyph k advances by its own width, not by the default of 1000.
            pw_write_string(ctx, "/W [0 [");
            for (std::int32_t k = 0; k < subset.width_count; ++k)
                pw_printf(ctx, "%d ", subset.widths[k]);
            pw_write_string(ctx, "]] ");
        }
        pw_write_string(ctx, ">> ");
        pw_write_string(ctx, "endobj ");
    }

    if (pw_begin_object(ctx, e) >= 0) {
        pw_write_string(ctx, " <<");
        pw_write_string(ctx, "/Type /FontDescriptor ");
        write_name_entry(ctx, "/FontName", "ABCDEF+", r->name, " ");
        r->flags = 4;
        pw_printf(ctx, "/Flags %ld ", r->flags);
        write_descriptor_metrics(ctx, r, false);
        pw_printf(ctx, "/FontFile2 %ld 0 R ", ref(ctx, f));
        pw_write_string(ctx, ">> ");
        pw_write_string(ctx, "endobj ");
    }

    if (pw_begin_object(ctx, f) >= 0) {
        pw_write_string(ctx, " <<");
        const int length = reserve(ctx);
        pw_printf(ctx, "/Length %ld 0 R ", ref(ctx, length));
        int length1 = -1;
        if (r->kind == PF_KIND_TRUETYPE) {
            length1 = reserve(ctx);
            pw_printf(ctx, "/Length1 %ld 0 R ", ref(ctx, length1));
        }
        const bool filtered = ctx->compress_level != 0;
        if (filtered)
            pw_write_string(ctx, "/Filter /FlateDecode ");
        const std::int64_t start = begin_stream_data(ctx);

        // The subset; a subset that could not be built (the font cannot be
        // opened again, it has no glyph locations) leaves the stream empty,
        // since the codes are the subset's glyph numbers, not the font's. A
        // build without a subset builder embeds the whole font.
        const unsigned char* bytes = pf_subset_builder ? nullptr : r->font_data;
        std::int32_t count = !pf_subset_builder && r->font_data ? r->font_data_length : 0;
        if (subset_built) {
            bytes = subset.data;
            count = subset.length;
        }
        DataSource source;
        pw_init_memory_source(&source, bytes, count);
        if (filtered)
            pw_write_source_compressed(ctx, &source, f, 0);
        else
            pw_write_source_stream(ctx, &source, f, 0);
        const std::int64_t written = end_stream_data(ctx, start);
        write_length_object(ctx, length, written);
        write_length_object(ctx, length1, count);
    }

    if (subset.data)
        ctx->free_proc(ctx, subset.data);
    if (subset.widths)
        ctx->free_proc(ctx, subset.widths);
    if (t >= 0)
        pf_write_tounicode_cmap(ctx, index, t);
    release_host_tables(ctx, r);
}

void pf_write_tounicode_cmap(WriterContext* ctx, int index, int number)
{
    const FontRecord* r = pf_font(ctx, index);
    if (!r || pw_begin_object(ctx, number) < 0)
        return;
    pw_write_string(ctx, " <<");
    const int length = reserve(ctx);
    pw_printf(ctx, "/Length %ld 0 R ", ref(ctx, length));
    const std::int64_t start = begin_stream_data(ctx);

    CMapText text(ctx);
    text.add("/CIDInit /ProcSet findresource begin  ");
    text.add("12 dict begin ");
    text.add("begincmap ");
    text.add("/CIDSystemInfo ");
    text.add("<< ");
    // Both names as the font's /BaseFont: "ABCDEF+" and the name, held to 127 bytes.
    const std::size_t room = kMaxNameBytes - std::strlen("ABCDEF+");
    text.add("/Registry /ABCDEF+");
    text.add_name(r->name, room);
    text.add("/Ordering (Brenn1) ");
    text.add("/Supplement 0 ");
    text.add(">> def ");
    text.add("/CMapName /ABCDEF+");
    text.add_name(r->name, room);
    text.add(" def ");
    text.add("/CMapType 2 def ");
    text.add("1 begincodespacerange ");
    text.add("<0000> <FFFF> ");
    text.add("endcodespacerange ");
    // One code to one value each: bfchar entries (Ghostscript misreads
    // one-code bfrange entries of values above 0xFF). A CMap allows at most
    // 100 entries per block.
    const int count = r->glyph_list ? r->glyph_list_count : 0;
    int k = 0;
    do {
        const int block = count - k < kBfcharBlock ? count - k : kBfcharBlock;
        text.add("%d beginbfchar ", block);
        for (int j = 0; j < block; ++j, ++k)
            text.add("<%04X> <%04X>  ", k, static_cast<int>(r->glyph_list[k].unicode));
        text.add("endbfchar ");
    } while (k < count);
    text.add("endcmap ");
    text.add("CMapName currentdict /CMap defineresource pop ");
    text.add("end ");
    text.add("end ");

    DataSource source;
    pw_init_memory_source(&source, text.data(), text.size());
    pw_write_source_stream(ctx, &source, number, 0);
    const std::int64_t written = end_stream_data(ctx, start);
    write_length_object(ctx, length, written);
}

// ---------------------------------------------------------------------------
// Helpers shared with the loaders

void pf_write_font_descriptor(WriterContext* ctx, const FontRecord* record, int number,
                              int font_file)
{
    if (!pw_valid(ctx) || !record || pw_begin_object(ctx, number) < 0)
        return;
    pw_write_string(ctx, " <<");
    pw_write_string(ctx, "/Type /FontDescriptor ");
    pw_printf(ctx, "/Ascent %d ", record->ascent);
    pw_printf(ctx, "/CapHeight %d ", record->cap_height);
    pw_printf(ctx, "/Descent %d ", record->descent);
    pw_printf(ctx, "/Flags %ld ", record->flags);
    pw_printf(ctx, "/FontBBox[%d %d %d %d] ", truncated(record->bbox[0]),
              truncated(record->bbox[1]), truncated(record->bbox[2]), truncated(record->bbox[3]));
    pw_write_string(ctx, "/FontName ");
    write_record_name(ctx, record);
    pw_write_string(ctx, " ");
    pw_printf(ctx, "/ItalicAngle %d ", truncated(record->italic_angle));
    pw_printf(ctx, "/StemV %d ", record->stem_v);
    if (record->stem_h > 0)
        pw_printf(ctx, "/StemH %d ", record->stem_h);
    if (record->x_height > 0)
        pw_printf(ctx, "/XHeight %d ", record->x_height);
    if (font_file != -1) {
        switch (record->kind) {
        case PF_KIND_TYPE1:
        case PF_KIND_MULTIPLE_MASTER:
            pw_printf(ctx, "/FontFile %ld 0 R ", ref(ctx, font_file));
            break;
        case PF_KIND_TRUETYPE:
            pw_printf(ctx, "/FontFile2 %ld 0 R ", ref(ctx, font_file));
            break;
        case PF_KIND_OPENTYPE_CFF:
            pw_printf(ctx, "/FontFile3 %ld 0 R ", ref(ctx, font_file));
            break;
        default:
            pw_error(ctx, PW_ERR_FONT_KIND, "%d", record->kind);
            break;
        }
    }
    pw_write_string(ctx, ">> ");
    pw_write_string(ctx, "endobj ");
}

void pf_write_encoding_differences(WriterContext* ctx, const EncodingTable* table, int number)
{
    if (!pw_valid(ctx) || pw_begin_object(ctx, number) < 0)
        return;
    pw_write_string(ctx, " <<");
    pw_write_string(ctx, "/Type /Encoding ");
    pw_write_string(ctx, "/Differences[0 ");
    for (int code = 0; code < 256; ++code) {
        const char* glyph = table ? table->glyph_names[code] : nullptr;
        write_name(ctx, "", glyph && *glyph ? glyph : ".notdef", false);
        pw_write_string(ctx, " ");
    }
    pw_write_string(ctx, "] ");
    pw_write_string(ctx, ">> ");
    pw_write_string(ctx, "endobj ");
}

void pf_compute_font_flags(WriterContext* ctx, FontRecord* record)
{
    if (!pw_valid(ctx) || !record || record->kind < PF_KIND_TYPE1 ||
        record->kind > PF_KIND_MULTIPLE_MASTER)
        return;
    int bits = 0;
    if (record->fixed_pitch != 0)
        bits |= 1;
    if (record->encoding_scheme &&
        std::strcmp(record->encoding_scheme, "AdobeStandardEncoding") == 0)
        bits |= 32;
    else
        bits |= 4;
    if (record->italic_angle < 0)
        bits |= 64;
    const char* name = record->name ? record->name : "";
    const std::size_t n = std::strlen(name);
    if (std::strstr(name, "Caps") || (n >= 2 && std::strcmp(name + n - 2, "SC") == 0))
        bits |= 131072;
    if (std::strstr(name, "Bold") || record->stem_v > 135)
        bits |= 262144;
    // Bits already set stay set once (a loader may have set some of them).
    record->flags |= bits;
}

// ---------------------------------------------------------------------------
// Type 1 font file readers

int pf_read_u32_le(std::FILE* file, std::uint32_t* value)
{
    if (!file || !value)
        return 0;
    unsigned char b[4];
    if (std::fread(b, 1, 4, file) != 4)
        return 0;
    *value = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
             static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    return 1;
}

void pf_font_file_reset(WriterContext*, DataSource* source)
{
    PfFontFileState* state = state_of(source);
    if (!state)
        return;
    state->section = 0;
    state->length1 = state->length2 = state->length3 = 0;
    state->pending_nibble = -1;
    state->eexec_form = 0;
    state->binary_left = 0;
    state->remaining = 0;
    source->data = nullptr;
    source->length = 0;
    if (state->file) {
        std::fseek(state->file, 0, SEEK_END);
        const long size = std::ftell(state->file);
        std::fseek(state->file, 0, SEEK_SET);
        state->remaining = size > 0 ? size : 0;
    }
}

int pf_read_pfb_segment(WriterContext* ctx, DataSource* source)
{
    PfFontFileState* state = state_of(source);
    if (!pw_valid(ctx) || !state || !state->file)
        return 0;
    pw_free_source_buffer(ctx, source);
    source->data = nullptr;
    source->length = 0;
    source->buffer_size = 0;
    for (;;) {
        const int marker = std::fgetc(state->file);
        const int type = marker == EOF ? EOF : std::fgetc(state->file);
        if (marker == 0x80 && type == 3)
            return 0;   // the end marker; the writer closes the file
        std::uint32_t length = 0;
        if (marker != 0x80 || (type != 1 && type != 2) ||
            !pf_read_u32_le(state->file, &length)) {
            fail_font_file(ctx, state, "a PFB segment header is wrong or cut short");
            return 0;
        }
        state->remaining -= 6;
        // Clear text, binary, trailer; a part may come in several segments of its type.
        if (type == 1 && state->section == 1)
            state->section = 2;
        else if (type == 2 && state->section == 0)
            state->section = 1;
        else if (type == 2 && state->section == 2) {
            fail_font_file(ctx, state, "a binary PFB segment after the trailer");
            return 0;
        }
        if (static_cast<std::int64_t>(length) > state->remaining ||
            length > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
            fail_font_file(ctx, state, "a PFB segment is longer than the rest of the file");
            return 0;
        }
        if (length == 0)
            continue;
        auto* block = static_cast<unsigned char*>(ctx->alloc_proc(ctx, length, kCaller));
        if (!block) {
            pw_fail(ctx, PW_ERR_NO_MEMORY);
            return 0;
        }
        source->buffer = block;
        source->buffer_size = static_cast<std::int32_t>(length);
        if (std::fread(block, 1, length, state->file) != length) {
            fail_font_file(ctx, state, "a PFB segment is cut short");
            return 0;
        }
        state->remaining -= length;
        const auto n = static_cast<std::int32_t>(length);
        if (state->section == 0)
            state->length1 += n;
        else if (state->section == 1)
            state->length2 += n;
        else
            state->length3 += n;
        source->data = block;
        source->length = length;
        return 1;
    }
}

int pf_read_pfa_chunk(WriterContext* ctx, DataSource* source)
{
    PfFontFileState* state = state_of(source);
    if (!pw_valid(ctx) || !state || !state->file)
        return 0;
    if (!source->buffer) {
        source->buffer = static_cast<unsigned char*>(ctx->alloc_proc(ctx, kPfaLineBytes, kCaller));
        if (!source->buffer) {
            pw_fail(ctx, PW_ERR_NO_MEMORY);
            return 0;
        }
        source->buffer_size = kPfaLineBytes;
    }
    char* line = reinterpret_cast<char*>(source->buffer);
    for (;;) {
        if (state->section == 1 && state->eexec_form == 0 && !find_eexec_form(ctx, state)) {
            if (!pw_failed(ctx))
                fail_font_file(ctx, state, "the encrypted part cannot be read");
            return 0;
        }
        if (state->section == 1 && state->eexec_form == 2) {
            // The encrypted part as it stands, then the trailer's lines.
            if (state->binary_left == 0) {
                state->section = 2;
                continue;
            }
            const auto n = static_cast<std::size_t>(
                state->binary_left < kPfaLineBytes ? state->binary_left : kPfaLineBytes);
            if (std::fread(source->buffer, 1, n, state->file) != n) {
                fail_font_file(ctx, state, "the encrypted part is cut short");
                return 0;
            }
            state->binary_left -= static_cast<std::int64_t>(n);
            state->length2 += static_cast<std::int32_t>(n);
            source->data = source->buffer;
            source->length = static_cast<std::uint32_t>(n);
            return 1;
        }
        const int n = read_pfa_line(state->file, line);
        if (n == 0)
            return 0;
        if (state->section != 2 && is_zeros_line(line, n))
            state->section = 2;
        if (state->section == 0) {
            state->length1 += n;
            if (std::strncmp(line, "currentfile eexec", 17) == 0)
                state->section = 1;
            source->data = source->buffer;
            source->length = static_cast<std::uint32_t>(n);
            return 1;
        }
        if (state->section == 2) {
            state->length3 += n;
            source->data = source->buffer;
            source->length = static_cast<std::uint32_t>(n);
            return 1;
        }
        // Binary part: pairs of hex digits (a pair may span two reads of a
        // line longer than the buffer), decoded in place.
        int out = 0;
        for (int i = 0; i < n; ++i) {
            const int c = static_cast<unsigned char>(line[i]);
            const int v = hex_value(c);
            if (v < 0) {
                if (is_white(c))
                    continue;
                fail_font_file(ctx, state,
                               "a character that is not a hex digit in the encrypted part");
                return 0;
            }
            if (state->pending_nibble < 0) {
                state->pending_nibble = v;
            } else {
                source->buffer[out++] = static_cast<unsigned char>(state->pending_nibble << 4 | v);
                state->pending_nibble = -1;
            }
        }
        if (out == 0)
            continue;   // a blank line: nothing to hand out
        state->length2 += out;
        source->data = source->buffer;
        source->length = static_cast<std::uint32_t>(out);
        return 1;
    }
}

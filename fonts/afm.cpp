// AFM (Adobe Font Metrics) files: the global metrics, the character metrics
// with their names and ligatures, and the widths of a chosen encoding. Kerning
// and composite-character sections are read over: nothing here uses them.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>

#include "fonts/detail/font_files_imp.h"
#include "fonts/detail/fonts_imp.h"
#include "fonts/font_files.h"
#include "fonts/font_objects.h"
#include "fonts/font_record.h"
#include "platform/files.h"
#include "writer/writer_context.h"

using pf_detail::copy_text;

namespace {

constexpr const char* kCaller = "afm";
constexpr std::size_t kTokenBytes = 4096;   // one token or line value, NUL included
constexpr int kDefaultWidth = 250;          // a font without "space"

// What is wrong with a file, as its report says.
constexpr const char* kCutShort = "it ends before EndFontMetrics";
constexpr const char* kNegativeCount = "a negative count of character metrics";
constexpr const char* kTooManyMetrics = "more character metrics than StartCharMetrics announces";
constexpr const char* kTooFewMetrics = "fewer character metrics than StartCharMetrics announces";
constexpr const char* kUnknownMetricKeyword = "an unknown keyword among the character metrics";
constexpr const char* kNoFontName = "it names no font (no FontName)";
constexpr const char* kNoMetrics = "it holds no character metrics";

enum class Key {
    Ascender, B, C, CC, CapHeight, CharWidth, CharacterSet, Characters, Comment, Descender,
    EncodingScheme, EndCharMetrics, EndComposites, EndFontMetrics, EndKernData, EndKernPairs,
    EndTrackKern, FamilyName, FontBBox, FontName, FullName, IsFixedPitch, ItalicAngle, KP, KPX,
    L, N, Notice, PCC, StartCharMetrics, StartComposites, StartFontMetrics, StartKernData,
    StartKernPairs, StartTrackKern, StdHW, StdVW, TrackKern, UnderlinePosition,
    UnderlineThickness, Version, W, WX, Weight, XHeight, Unknown
};

struct Keyword {
    const char* text;
    Key key;
};

// In byte order, for the bisection ("CharacterSet" sorts before "Characters").
constexpr Keyword kKeywords[] = {
    {"Ascender", Key::Ascender},
    {"B", Key::B},
    {"C", Key::C},
    {"CC", Key::CC},
    {"CapHeight", Key::CapHeight},
    {"CharWidth", Key::CharWidth},
    {"CharacterSet", Key::CharacterSet},
    {"Characters", Key::Characters},
    {"Comment", Key::Comment},
    {"Descender", Key::Descender},
    {"EncodingScheme", Key::EncodingScheme},
    {"EndCharMetrics", Key::EndCharMetrics},
    {"EndComposites", Key::EndComposites},
    {"EndFontMetrics", Key::EndFontMetrics},
    {"EndKernData", Key::EndKernData},
    {"EndKernPairs", Key::EndKernPairs},
    {"EndTrackKern", Key::EndTrackKern},
    {"FamilyName", Key::FamilyName},
    {"FontBBox", Key::FontBBox},
    {"FontName", Key::FontName},
    {"FullName", Key::FullName},
    {"IsFixedPitch", Key::IsFixedPitch},
    {"ItalicAngle", Key::ItalicAngle},
    {"KP", Key::KP},
    {"KPX", Key::KPX},
    {"L", Key::L},
    {"N", Key::N},
    {"Notice", Key::Notice},
    {"PCC", Key::PCC},
    {"StartCharMetrics", Key::StartCharMetrics},
    {"StartComposites", Key::StartComposites},
    {"StartFontMetrics", Key::StartFontMetrics},
    {"StartKernData", Key::StartKernData},
    {"StartKernPairs", Key::StartKernPairs},
    {"StartTrackKern", Key::StartTrackKern},
    {"StdHW", Key::StdHW},
    {"StdVW", Key::StdVW},
    {"TrackKern", Key::TrackKern},
    {"UnderlinePosition", Key::UnderlinePosition},
    {"UnderlineThickness", Key::UnderlineThickness},
    {"Version", Key::Version},
    {"W", Key::W},
    {"WX", Key::WX},
    {"Weight", Key::Weight},
    {"XHeight", Key::XHeight},
};
constexpr int kKeywordCount = static_cast<int>(sizeof kKeywords / sizeof kKeywords[0]);

constexpr int compare_bytes(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        const auto x = static_cast<unsigned char>(*a);
        const auto y = static_cast<unsigned char>(*b);
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}

constexpr bool keywords_sorted()
{
    for (int i = 1; i < kKeywordCount; ++i) {
        if (compare_bytes(kKeywords[i - 1].text, kKeywords[i].text) >= 0)
            return false;
    }
    return true;
}
static_assert(kKeywordCount == 45 && keywords_sorted(), "the bisection needs byte order");

Key find_keyword(const char* token)
{
    int low = 0;
    int high = kKeywordCount;
    while (low < high) {
        const int mid = low + (high - low) / 2;
        const int c = compare_bytes(kKeywords[mid].text, token);
        if (c == 0)
            return kKeywords[mid].key;
        if (c < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return Key::Unknown;
}

bool is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Reads tokens and line values of one file into a fixed buffer; a longer
// token is cut to the buffer, the rest of it read over.
class AfmReader {
public:
    explicit AfmReader(std::FILE* file) : file_(file) {}

    // The next token, or null at the end of the file.
    const char* token()
    {
        int c = std::getc(file_);
        while (is_space(c) || c == ',' || c == ';')
            c = std::getc(file_);
        if (c == EOF)
            return nullptr;
        std::size_t n = 0;
        buffer_[n++] = static_cast<char>(c);
        if (c != ':') {
            for (;;) {
                c = std::getc(file_);
                if (c == EOF || c == ':')
                    break;   // a ":" ends the token and goes with it
                if (is_space(c) || c == ';') {
                    std::ungetc(c, file_);
                    break;
                }
                if (n < kTokenBytes - 1)
                    buffer_[n++] = static_cast<char>(c);
            }
        }
        buffer_[n] = '\0';
        return buffer_;
    }

    // The rest of the line after blanks and tabs (its end is left unread).
    const char* line()
    {
        int c = std::getc(file_);
        while (c == ' ' || c == '\t')
            c = std::getc(file_);
        std::size_t n = 0;
        while (c != EOF && c != '\r' && c != '\n') {
            if (n < kTokenBytes - 1)
                buffer_[n++] = static_cast<char>(c);
            c = std::getc(file_);
        }
        if (c != EOF)
            std::ungetc(c, file_);
        buffer_[n] = '\0';
        return buffer_;
    }

    void skip_line() { line(); }

    std::FILE* file() const { return file_; }

    // The next token as an integer: sign and digits, a fractional part or
    // anything after the digits dropped, saturated to 32 bits; 0 when none.
    int32_t integer()
    {
        const char* t = token();
        if (!t)
            return 0;
        const bool negative = *t == '-';
        if (*t == '-' || *t == '+')
            ++t;
        long long value = 0;
        for (; *t >= '0' && *t <= '9'; ++t) {
            value = value * 10 + (*t - '0');
            if (value > INT32_MAX)
                value = static_cast<long long>(INT32_MAX) + 1;
        }
        if (negative)
            value = -value;
        if (value > INT32_MAX)
            value = INT32_MAX;
        return static_cast<int32_t>(value);
    }

    // The next token as a real number (the C locale's form); 0 when none.
    float real()
    {
        const char* t = token();
        if (!t)
            return 0;
        if (*t == '+')
            ++t;
        double value = 0;
        std::from_chars(t, t + std::strlen(t), value);
        if (!(value == value) || value > 1e30 || value < -1e30)
            return 0;   // NaN or out of any font's range
        return static_cast<float>(value);
    }

private:
    std::FILE* file_;
    char buffer_[kTokenBytes];
};

void release(WriterContext* ctx, void* block)
{
    if (block)
        ctx->free_proc(ctx, block);
}

// Replaces an owned text by a copy of `text`; false when memory ran out.
bool replace_text(WriterContext* ctx, char** slot, const char* text)
{
    char* copy = copy_text(ctx, text);
    if (!copy)
        return false;
    release(ctx, *slot);
    *slot = copy;
    return true;
}

int stem_from_weight(const char* weight)
{
    static const struct {
        const char* name;
        int stem;
    } kStems[] = {{"Light", 71}, {"SemiBold", 135}, {"Bold", 165},
                  {"ExtraBold", 201}, {"Black", 241}};
    for (const auto& s : kStems) {
        if (std::strcmp(weight, s.name) == 0)
            return s.stem;
    }
    return 109;
}

enum class Section { Done, EndOfFile, CharMetrics, Failed };

// The global section, up to "StartCharMetrics", "EndFontMetrics" or the end.
Section read_global(WriterContext* ctx, AfmReader& in, FontRecord* r)
{
    char weight[32] = "";
    Section result = Section::EndOfFile;
    for (const char* t; (t = in.token()) != nullptr;) {
        const Key key = find_keyword(t);
        if (key == Key::StartCharMetrics) {
            result = Section::CharMetrics;
            break;
        }
        if (key == Key::EndFontMetrics) {
            result = Section::Done;
            break;
        }
        switch (key) {
        case Key::FontName: {
            const char* name = in.token();
            if (name && !replace_text(ctx, &r->name, name))
                return Section::Failed;
            break;
        }
        case Key::FamilyName: {
            const char* family = in.line();
            const std::size_t n = std::strlen(family);
            if (n > 3 && std::strcmp(family + n - 3, " MM") == 0)
                r->kind = PF_KIND_MULTIPLE_MASTER;
            break;
        }
        case Key::Weight: {
            // Only the few names of the stem rule matter; a longer one matches none.
            const char* w = in.line();
            const std::size_t n = std::strlen(w);
            if (n < sizeof weight)
                std::memcpy(weight, w, n + 1);
            else
                std::strcpy(weight, "-");
            break;
        }
        case Key::ItalicAngle:
            r->italic_angle = in.real();
            break;
        case Key::IsFixedPitch: {
            const char* value = in.token();
            r->fixed_pitch = value && std::strcmp(value, "false") == 0 ? 0 : 1;
            break;
        }
        case Key::CharWidth:
            in.token();
            in.token();
            r->fixed_pitch = 1;
            break;
        case Key::FontBBox:
            for (float& v : r->bbox)
                v = in.real();
            break;
        case Key::UnderlinePosition:
            r->underline_position = in.integer();
            break;
        case Key::UnderlineThickness:
            r->underline_thickness = in.integer();
            break;
        case Key::EncodingScheme: {
            const char* scheme = in.token();
            if (scheme && std::strcmp(scheme, "StandardEncoding") == 0)
                scheme = "AdobeStandardEncoding";
            if (scheme && !replace_text(ctx, &r->encoding_scheme, scheme))
                return Section::Failed;
            break;
        }
        case Key::CapHeight:
            r->cap_height = in.integer();
            break;
        case Key::XHeight:
            r->x_height = in.integer();
            break;
        case Key::Ascender:
            r->ascent = in.integer();
            break;
        case Key::Descender:
            r->descent = in.integer();
            break;
        case Key::StdHW:
            r->stem_h = in.integer();
            break;
        case Key::StdVW:
            r->stem_v = in.integer();
            break;
        case Key::Characters:
        case Key::CharacterSet:
        case Key::StartFontMetrics:
            in.token();
            break;
        case Key::Comment:
        case Key::FullName:
        case Key::Notice:
        case Key::Version:
            in.skip_line();
            break;
        default:
            break;   // not a global keyword: read over
        }
    }
    if (r->stem_v == 0)
        r->stem_v = stem_from_weight(weight);
    return result;
}

// Appends one ligature pair at `*tail`, the end of a metric's list, and
// moves `*tail` past it (a character may have many pairs: appending never
// walks the list); false when memory ran out.
bool add_ligature(WriterContext* ctx, AfmReader& in, AfmLigature*** tail)
{
    char* successor = copy_text(ctx, in.token());   // null at the end of the file
    char* ligature = copy_text(ctx, in.token());
    auto* pair = static_cast<AfmLigature*>(pw_calloc(ctx, sizeof(AfmLigature), kCaller));
    if (!pair) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        release(ctx, successor);
        release(ctx, ligature);
        return false;
    }
    pair->successor = successor;
    pair->ligature = ligature;
    **tail = pair;
    *tail = &pair->next;
    return true;
}

// Bytes from the reading position to the end of the file; -1 when unknown.
long remaining_bytes(std::FILE* file)
{
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0)
        return -1;
    const long end = std::ftell(file);
    if (std::fseek(file, here, SEEK_SET) != 0)
        return -1;
    return end >= here ? end - here : -1;
}

// The character metrics after "StartCharMetrics", then the rest of the file.
// Entries the count made but no "C" line filled are left unencoded and
// nameless, so no lookup finds them. A failed section says why in `*why`.
Section read_char_metrics(WriterContext* ctx, AfmReader& in, FontRecord* r, const char** why)
{
    const int32_t count = in.integer();
    if (count < 0) {
        *why = kNegativeCount;
        return Section::Failed;
    }
    // Every entry needs a "C" line of at least four bytes ("C 0" and a
    // separator): a count beyond what the rest of the file can hold gets only
    // the entries it could fill (the section then ends short of its count,
    // which fails the file anyway).
    const long rest = remaining_bytes(in.file());
    const int32_t room =
        rest < 0 ? 65536 : static_cast<int32_t>(std::min<long>(rest / 4 + 1, INT32_MAX));
    const int32_t made = std::min(count, room);
    if (made > 0) {
        r->char_metrics = static_cast<AfmCharMetric*>(
            pw_calloc(ctx, static_cast<std::size_t>(made) * sizeof(AfmCharMetric), kCaller));
        if (!r->char_metrics) {
            pw_fail(ctx, PW_ERR_NO_MEMORY);
            return Section::Failed;
        }
        for (int32_t i = 0; i < made; ++i)
            r->char_metrics[i].code = -1;
        r->char_metrics_count = made;
    }

    int32_t filled = 0;
    bool faulty = false;
    AfmCharMetric* m = nullptr;   // the entry of the latest "C"; metrics before one are read over
    AfmLigature** tail = nullptr; // the end of m's ligature list
    for (const char* t; (t = in.token()) != nullptr;) {
        switch (find_keyword(t)) {
        case Key::C: {
            if (filled == count || filled == made) {
                *why = kTooManyMetrics;
                return Section::Failed;
            }
            m = &r->char_metrics[filled++];
            m->code = in.integer();
            tail = &m->ligatures;
            break;
        }
        case Key::WX: {
            const int32_t wx = in.integer();
            if (m)
                m->wx = wx;
            break;
        }
        case Key::W: {
            const int32_t wx = in.integer();
            const int32_t wy = in.integer();
            if (m) {
                m->wx = wx;
                m->wy = wy;
            }
            break;
        }
        case Key::N: {
            const char* name = in.token();
            if (m && name && !replace_text(ctx, &m->glyph_name, name))
                return Section::Failed;
            break;
        }
        case Key::B: {
            float box[4];
            for (float& v : box)
                v = static_cast<float>(in.integer());
            if (m)
                std::memcpy(m->char_bbox, box, sizeof box);
            break;
        }
        case Key::L:
            if (m) {
                if (!add_ligature(ctx, in, &tail))
                    return Section::Failed;
            } else {
                in.token();
                in.token();
            }
            break;
        case Key::Comment:
            in.skip_line();
            break;
        case Key::EndCharMetrics:
            if (faulty || filled != count) {
                *why = faulty ? kUnknownMetricKeyword : kTooFewMetrics;
                return Section::Failed;
            }
            return Section::CharMetrics;
        case Key::EndFontMetrics:
            return Section::Done;
        default:
            faulty = true;
            break;
        }
    }
    return Section::EndOfFile;
}

// Kerning, track kerning and composites after the character metrics: read
// over up to "EndFontMetrics".
Section read_rest(AfmReader& in)
{
    for (const char* t; (t = in.token()) != nullptr;) {
        const Key key = find_keyword(t);
        if (key == Key::EndFontMetrics)
            return Section::Done;
        Key end1 = Key::Unknown;
        Key end2 = Key::Unknown;
        if (key == Key::StartTrackKern) {
            end1 = Key::EndTrackKern;
            end2 = Key::EndKernData;
        } else if (key == Key::StartKernPairs) {
            end1 = Key::EndKernPairs;
            end2 = Key::EndKernData;
        } else if (key == Key::StartComposites) {
            end1 = end2 = Key::EndComposites;
        } else {
            continue;
        }
        in.token();   // the count
        for (const char* u; (u = in.token()) != nullptr;) {
            const Key k = find_keyword(u);
            if (k == Key::EndFontMetrics)
                return Section::Done;
            if (k == end1 || k == end2)
                break;
        }
    }
    return Section::EndOfFile;
}

// The `wx` of the first filled metric named `glyph`, or `fallback`.
int32_t width_of(const FontRecord* r, const char* glyph, int32_t fallback)
{
    for (int32_t i = 0; i < r->char_metrics_count; ++i) {
        const AfmCharMetric& m = r->char_metrics[i];
        if (m.glyph_name && std::strcmp(m.glyph_name, glyph) == 0)
            return m.wx;
    }
    return fallback;
}

// pf_parse_afm, saying in `*why` what is wrong with a file that does not
// read through "EndFontMetrics" (null when memory ran out).
int parse_afm(WriterContext* ctx, std::FILE* file, FontRecord* record, const char** why)
{
    *why = nullptr;
    if (!pw_valid(ctx) || !file || !record)
        return 0;
    pf_init_font_record(ctx, record);
    record->kind = PF_KIND_TYPE1;
    AfmReader in(file);
    Section s = read_global(ctx, in, record);
    if (s == Section::CharMetrics) {
        s = read_char_metrics(ctx, in, record, why);
        if (s == Section::CharMetrics)
            s = read_rest(in);
    }
    if (s == Section::EndOfFile)
        *why = kCutShort;
    if (s != Section::Done)
        return 0;
    if (!record->encoding_scheme && !replace_text(ctx, &record->encoding_scheme, "FontSpecific"))
        return 0;
    return 1;
}

}  // namespace

int pf_parse_afm(WriterContext* ctx, std::FILE* file, FontRecord* record)
{
    const char* why = nullptr;
    return parse_afm(ctx, file, record, &why);
}

int pf_finish_afm_font(WriterContext* ctx, FontRecord* record, const char* name,
                       int encoding_index, const char* path)
{
    if (!pw_valid(ctx) || !record || pw_failed(ctx) || !record->name)
        return 0;
    if (record->char_metrics_count == 0)
        pw_error(ctx, PW_ERR_FONT_METRICS, "%s: %s", path ? path : "", kNoMetrics);
    if (name && std::strcmp(name, record->name) != 0)
        pw_error(ctx, PW_ERR_FONT_MISMATCH, "%s", path ? path : "");   // the record keeps the file's name
    record->encoding_index = encoding_index;

    const int32_t fallback = width_of(record, "space", kDefaultWidth);
    const EncodingTable* table = encoding_index >= 0 ? pf_encoding(ctx, encoding_index) : nullptr;
    for (int code = 0; code < 256; ++code) {
        const char* glyph = table ? table->glyph_names[code] : nullptr;
        record->widths[code] = glyph ? width_of(record, glyph, fallback) : fallback;
    }
    if (!table) {
        // The font's own encoding: the codes of the metrics, later ones winning.
        for (int32_t i = 0; i < record->char_metrics_count; ++i) {
            const AfmCharMetric& m = record->char_metrics[i];
            if (m.code >= 0 && m.code <= 255)
                record->widths[m.code] = m.wx;
        }
    }
    pf_compute_font_flags(ctx, record);
    return 1;
}

int pf_load_afm_font(WriterContext* ctx, FontRecord* record, const char* name,
                     int encoding_index, const char* path)
{
    if (!pw_valid(ctx) || !record || !path)
        return 0;
    std::FILE* file = plat::OpenRegularFile(path);
    if (!file) {
        pw_error(ctx, PW_ERR_FILE_OPEN, "%s", path);
        return 0;
    }
    const char* why = nullptr;
    const int parsed = parse_afm(ctx, file, record, &why);
    std::fclose(file);
    if (pw_failed(ctx))
        return 0;
    if (!record->name) {
        pw_error(ctx, PW_ERR_FONT_METRICS, "%s: %s", path, kNoFontName);
        return 0;
    }
    const int loaded = pf_finish_afm_font(ctx, record, name, encoding_index, path);
    // What was read is used; the report, last, says what is wrong with the rest.
    if (parsed != 1 && why)
        pw_error(ctx, PW_ERR_FONT_METRICS, "%s: %s", path, why);
    return loaded;
}

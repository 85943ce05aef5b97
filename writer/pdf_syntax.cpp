// The writer's one reader of PDF syntax and the edits built on it.
#include "writer/pdf_syntax.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "writer/inline_decoder.h"

namespace {

// Byte classes of PDF syntax, looked up rather than compared: every text the
// update edits and every page's content pass through here.
enum ByteClass : unsigned char { kRegular = 0, kWhite = 1, kDelimiter = 2 };

struct ByteClasses {
    unsigned char of[256];
    constexpr ByteClasses() : of()
    {
        const char white[] = {'\0', '\t', '\n', '\f', '\r', ' '};
        const char delimiters[] = {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'};
        for (char c : white)
            of[static_cast<unsigned char>(c)] = kWhite;
        for (char c : delimiters)
            of[static_cast<unsigned char>(c)] = kDelimiter;
    }
};

constexpr ByteClasses kClasses;

bool is_white(unsigned char c)
{
    return kClasses.of[c] == kWhite;
}

bool is_regular(unsigned char c)
{
    return kClasses.of[c] == kRegular;
}

bool is_digit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

int hex_value(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A run of regular bytes that reads as a number: a sign, digits, at most one
// point, at least one digit.
bool is_number(std::string_view run)
{
    std::size_t i = 0;
    if (i < run.size() && (run[i] == '+' || run[i] == '-'))
        ++i;
    bool digit = false;
    bool point = false;
    for (; i < run.size(); ++i) {
        const auto c = static_cast<unsigned char>(run[i]);
        if (is_digit(c)) {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digit;
}

bool is_integer_token(std::string_view text, const PdfToken& t)
{
    if (t.kind != PDF_TOKEN_NUMBER)
        return false;
    for (std::size_t i = t.start; i < t.end; ++i) {
        if (!is_digit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

bool token_is(std::string_view text, const PdfToken& t, std::string_view word)
{
    return t.kind == PDF_TOKEN_KEYWORD && text.substr(t.start, t.end - t.start) == word;
}

// Keywords that end an object's value: a value never runs across them.
bool ends_object(std::string_view text, const PdfToken& t)
{
    if (t.kind != PDF_TOKEN_KEYWORD)
        return false;
    const std::string_view word = text.substr(t.start, t.end - t.start);
    return word == "endobj" || word == "stream" || word == "endstream" || word == "obj";
}

bool parse_integer(std::string_view text, const PdfToken& t, std::int64_t* out)
{
    if (!is_integer_token(text, t))
        return false;
    std::int64_t v = 0;
    for (std::size_t i = t.start; i < t.end; ++i) {
        v = v * 10 + (text[i] - '0');
        if (v > std::numeric_limits<std::int32_t>::max())
            return false;
    }
    *out = v;
    return true;
}

// Replaces [at, at + remove) by `bytes`, with a blank on either side where a
// byte of the text and a byte of the insertion would otherwise form one token.
void splice(std::string* text, std::size_t at, std::size_t remove, std::string_view bytes)
{
    std::string insertion(bytes);
    const std::size_t after = at + remove;
    const bool regular_before = at > 0 && is_regular(static_cast<unsigned char>((*text)[at - 1]));
    const bool regular_after =
        after < text->size() && is_regular(static_cast<unsigned char>((*text)[after]));
    if (insertion.empty()) {
        if (regular_before && regular_after)
            insertion = " ";
    } else {
        if (regular_before && is_regular(static_cast<unsigned char>(insertion.front())))
            insertion.insert(insertion.begin(), ' ');
        if (regular_after && is_regular(static_cast<unsigned char>(insertion.back())))
            insertion.push_back(' ');
    }
    text->replace(at, remove, insertion);
}

// The value after key token `key`; kind NONE when a close, the end or an
// object keyword comes instead.
PdfValue value_after_key(std::string_view text, const PdfToken& key)
{
    PdfValue v = pw_pdf_value(text, key.end);
    if (v.kind == PDF_VALUE_KEYWORD) {
        const PdfToken t = pw_pdf_token(text, v.start);
        if (ends_object(text, t)) {
            v.kind = PDF_VALUE_NONE;
            v.end = v.start;
        }
    }
    return v;
}

// Walks the entries of the dictionary opening at `open`. `visit` gets each
// key token and its value and returns true to stop. Returns the token that
// ended the walk (">>", the end, or an object keyword), or the key at which
// `visit` stopped.
template <typename Visit>
PdfToken walk_entries(std::string_view text, std::size_t open, Visit visit)
{
    PdfToken t = pw_pdf_token(text, open);
    if (t.kind != PDF_TOKEN_DICT_OPEN || t.start != open)
        return PdfToken{};
    std::size_t p = t.end;
    for (;;) {
        const PdfToken u = pw_pdf_token(text, p);
        if (u.kind == PDF_TOKEN_END || u.kind == PDF_TOKEN_DICT_CLOSE || ends_object(text, u))
            return u;
        if (u.kind == PDF_TOKEN_NAME) {
            const PdfValue v = value_after_key(text, u);
            if (visit(u, v))
                return u;
            p = v.kind == PDF_VALUE_NONE ? u.end : v.end;
            continue;
        }
        // Not a key: stepped over as a value (a damaged dictionary).
        const PdfValue v = pw_pdf_value(text, u.start);
        p = v.end > u.start ? v.end : u.end;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading

PdfToken pw_pdf_token(std::string_view text, std::size_t pos)
{
    const std::size_t n = text.size();
    std::size_t p = pos > n ? n : pos;
    for (;;) {
        while (p < n && is_white(static_cast<unsigned char>(text[p])))
            ++p;
        if (p < n && text[p] == '%') {
            while (p < n && text[p] != '\r' && text[p] != '\n')
                ++p;
            continue;
        }
        break;
    }
    PdfToken t;
    t.start = p;
    if (p >= n) {
        t.kind = PDF_TOKEN_END;
        t.start = t.end = n;
        return t;
    }
    const auto c = static_cast<unsigned char>(text[p]);
    switch (c) {
    case '/': {
        std::size_t q = p + 1;
        while (q < n && is_regular(static_cast<unsigned char>(text[q])))
            ++q;
        t.kind = PDF_TOKEN_NAME;
        t.end = q;
        return t;
    }
    case '(': {
        int depth = 0;
        std::size_t q = p;
        bool closed = false;
        while (q < n) {
            const char ch = text[q];
            if (ch == '\\') {
                q += 2;
                continue;
            }
            if (ch == '(') {
                ++depth;
            } else if (ch == ')' && --depth == 0) {
                ++q;
                closed = true;
                break;
            }
            ++q;
        }
        t.kind = PDF_TOKEN_STRING;
        t.end = q > n ? n : q;
        t.complete = closed;
        return t;
    }
    case '<': {
        if (p + 1 < n && text[p + 1] == '<') {
            t.kind = PDF_TOKEN_DICT_OPEN;
            t.end = p + 2;
            return t;
        }
        const std::size_t close = text.find('>', p + 1);
        t.kind = PDF_TOKEN_HEX_STRING;
        t.complete = close != std::string_view::npos;
        t.end = t.complete ? close + 1 : n;
        return t;
    }
    case '>':
        if (p + 1 < n && text[p + 1] == '>') {
            t.kind = PDF_TOKEN_DICT_CLOSE;
            t.end = p + 2;
        } else {
            t.kind = PDF_TOKEN_STRAY;
            t.end = p + 1;
        }
        return t;
    case '[':
        t.kind = PDF_TOKEN_ARRAY_OPEN;
        t.end = p + 1;
        return t;
    case ']':
        t.kind = PDF_TOKEN_ARRAY_CLOSE;
        t.end = p + 1;
        return t;
    case ')':
    case '{':
    case '}':
        t.kind = PDF_TOKEN_STRAY;
        t.end = p + 1;
        return t;
    default:
        break;
    }
    std::size_t q = p;
    while (q < n && is_regular(static_cast<unsigned char>(text[q])))
        ++q;
    t.end = q;
    t.kind = is_number(text.substr(p, q - p)) ? PDF_TOKEN_NUMBER : PDF_TOKEN_KEYWORD;
    return t;
}

PdfValue pw_pdf_value(std::string_view text, std::size_t pos)
{
    const PdfToken t = pw_pdf_token(text, pos);
    PdfValue v;
    v.start = t.start;
    v.end = t.end;
    v.complete = t.complete;
    switch (t.kind) {
    case PDF_TOKEN_END:
    case PDF_TOKEN_DICT_CLOSE:
    case PDF_TOKEN_ARRAY_CLOSE:
        v.kind = PDF_VALUE_NONE;
        v.end = t.start;
        return v;
    case PDF_TOKEN_NAME: v.kind = PDF_VALUE_NAME; return v;
    case PDF_TOKEN_STRING:
    case PDF_TOKEN_HEX_STRING: v.kind = PDF_VALUE_STRING; return v;
    case PDF_TOKEN_KEYWORD: v.kind = PDF_VALUE_KEYWORD; return v;
    case PDF_TOKEN_STRAY: v.kind = PDF_VALUE_STRAY; return v;
    case PDF_TOKEN_NUMBER: {
        v.kind = PDF_VALUE_NUMBER;
        if (!is_integer_token(text, t))
            return v;
        const PdfToken g = pw_pdf_token(text, t.end);
        if (!is_integer_token(text, g))
            return v;
        const PdfToken r = pw_pdf_token(text, g.end);
        if (token_is(text, r, "R")) {
            v.kind = PDF_VALUE_REF;
            v.end = r.end;
        }
        return v;
    }
    case PDF_TOKEN_DICT_OPEN:
    case PDF_TOKEN_ARRAY_OPEN:
        break;
    }

    // A dictionary or an array: through the close that balances its open.
    v.kind = t.kind == PDF_TOKEN_DICT_OPEN ? PDF_VALUE_DICT : PDF_VALUE_ARRAY;
    // The opens not yet closed, innermost last.
    struct OpenStack {
        PdfTokenKind kinds[PW_PDF_MAX_DEPTH];
        std::size_t count = 0;
        std::size_t size() const { return count; }
        bool empty() const { return count == 0; }
        PdfTokenKind back() const { return kinds[count - 1]; }
        void push_back(PdfTokenKind k) { kinds[count++] = k; }
        void pop_back() { --count; }
    } open;
    open.push_back(t.kind);
    std::size_t p = t.end;
    for (;;) {
        const PdfToken u = pw_pdf_token(text, p);
        if (u.kind == PDF_TOKEN_END || !u.complete) {
            v.complete = false;
            v.end = text.size();
            return v;
        }
        if (ends_object(text, u)) {
            v.complete = false;
            v.end = u.start;
            return v;
        }
        if (u.kind == PDF_TOKEN_DICT_OPEN || u.kind == PDF_TOKEN_ARRAY_OPEN) {
            if (open.size() >= static_cast<std::size_t>(PW_PDF_MAX_DEPTH)) {
                v.complete = false;
                v.end = text.size();
                return v;
            }
            open.push_back(u.kind);
        } else if ((u.kind == PDF_TOKEN_DICT_CLOSE && open.back() == PDF_TOKEN_DICT_OPEN) ||
                   (u.kind == PDF_TOKEN_ARRAY_CLOSE && open.back() == PDF_TOKEN_ARRAY_OPEN)) {
            open.pop_back();
            if (open.empty()) {
                v.end = u.end;
                return v;
            }
        }
        // A close that matches nothing open is stepped over.
        p = u.end;
    }
}

std::string pw_pdf_name(std::string_view text, const PdfToken& token)
{
    std::string out;
    if (token.kind != PDF_TOKEN_NAME)
        return out;
    for (std::size_t i = token.start + 1; i < token.end; ++i) {
        const char c = text[i];
        if (c == '#' && i + 2 < token.end) {
            const int hi = hex_value(static_cast<unsigned char>(text[i + 1]));
            const int lo = hex_value(static_cast<unsigned char>(text[i + 2]));
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += c;
    }
    return out;
}

bool pw_pdf_name_is(std::string_view text, std::size_t start, std::size_t end, std::string_view name)
{
    if (start >= end || end > text.size() || text[start] != '/')
        return false;
    if (!name.empty() && name.front() == '/')
        name.remove_prefix(1);
    PdfToken t;
    t.kind = PDF_TOKEN_NAME;
    t.start = start;
    t.end = end;
    // Most names hold no escape: compare in place.
    const std::string_view raw = text.substr(start + 1, end - start - 1);
    if (raw.find('#') == std::string_view::npos)
        return raw == name;
    return pw_pdf_name(text, t) == name;
}

std::size_t pw_pdf_first_dict(std::string_view text, std::size_t from)
{
    std::size_t p = from;
    while (p < text.size()) {
        // A dictionary's open is its position: no need to read through its close.
        const PdfToken first = pw_pdf_token(text, p);
        if (first.kind == PDF_TOKEN_DICT_OPEN)
            return first.start;
        if (first.kind == PDF_TOKEN_END)
            return PW_PDF_NPOS;
        const PdfValue v = pw_pdf_value(text, first.start);
        if (v.kind == PDF_VALUE_DICT)
            return v.start;
        if (v.kind == PDF_VALUE_NONE) {
            const PdfToken t = pw_pdf_token(text, p);
            if (t.kind == PDF_TOKEN_END)
                return PW_PDF_NPOS;
            p = t.end;
            continue;
        }
        p = v.end > p ? v.end : p + 1;
    }
    return PW_PDF_NPOS;
}

std::size_t pw_pdf_dict_close(std::string_view text, std::size_t open)
{
    if (open >= text.size())
        return PW_PDF_NPOS;
    const PdfValue v = pw_pdf_value(text, open);
    if (v.kind != PDF_VALUE_DICT || v.start != open || !v.complete)
        return PW_PDF_NPOS;
    return v.end - 2;
}

bool pw_pdf_dict_find(std::string_view text, std::size_t open, std::string_view key, PdfEntry* entry)
{
    if (open >= text.size())
        return false;
    bool found = false;
    walk_entries(text, open, [&](const PdfToken& k, const PdfValue& v) {
        if (!pw_pdf_name_is(text, k.start, k.end, key))
            return false;
        if (entry) {
            entry->key_start = k.start;
            entry->key_end = k.end;
            entry->value = v;
        }
        found = true;
        return true;
    });
    return found;
}

std::size_t pw_pdf_dict_find_keys(std::string_view text, std::size_t open, const std::string_view* keys,
                                  std::size_t count, PdfEntry* entries, bool* found)
{
    if (!keys || !found)
        return 0;
    for (std::size_t i = 0; i < count; ++i)
        found[i] = false;
    if (open >= text.size() || count == 0)
        return 0;
    std::size_t hits = 0;
    walk_entries(text, open, [&](const PdfToken& k, const PdfValue& v) {
        for (std::size_t i = 0; i < count; ++i) {
            if (found[i] || !pw_pdf_name_is(text, k.start, k.end, keys[i]))
                continue;
            if (entries) {
                entries[i].key_start = k.start;
                entries[i].key_end = k.end;
                entries[i].value = v;
            }
            found[i] = true;
            ++hits;
        }
        return hits == count;
    });
    return hits;
}

bool pw_pdf_array_has_name(std::string_view text, std::size_t open, std::string_view name)
{
    const PdfToken t = pw_pdf_token(text, open);
    if (t.kind != PDF_TOKEN_ARRAY_OPEN || t.start != open)
        return false;
    std::size_t p = t.end;
    for (;;) {
        const PdfValue v = pw_pdf_value(text, p);
        if (v.kind == PDF_VALUE_NONE)
            return false;
        if (v.kind == PDF_VALUE_KEYWORD && ends_object(text, pw_pdf_token(text, v.start)))
            return false;
        if (v.kind == PDF_VALUE_NAME && pw_pdf_name_is(text, v.start, v.end, name))
            return true;
        p = v.end;
    }
}

bool pw_pdf_read_ref(std::string_view text, const PdfValue& value, std::int32_t* number,
                     std::int32_t* generation)
{
    if (value.kind != PDF_VALUE_REF)
        return false;
    const PdfToken n = pw_pdf_token(text, value.start);
    const PdfToken g = pw_pdf_token(text, n.end);
    std::int64_t a = 0;
    std::int64_t b = 0;
    if (!parse_integer(text, n, &a) || !parse_integer(text, g, &b))
        return false;
    if (number)
        *number = static_cast<std::int32_t>(a);
    if (generation)
        *generation = static_cast<std::int32_t>(b);
    return true;
}

bool pw_pdf_object_header(std::string_view text, std::int32_t* number, std::int32_t* generation,
                          std::size_t* body)
{
    const PdfToken n = pw_pdf_token(text, 0);
    const PdfToken g = pw_pdf_token(text, n.end);
    const PdfToken obj = pw_pdf_token(text, g.end);
    std::int64_t a = 0;
    std::int64_t b = 0;
    if (!parse_integer(text, n, &a) || !parse_integer(text, g, &b) || !token_is(text, obj, "obj"))
        return false;
    if (number)
        *number = static_cast<std::int32_t>(a);
    if (generation)
        *generation = static_cast<std::int32_t>(b);
    if (body)
        *body = obj.end;
    return true;
}

PdfValue pw_pdf_object_value(std::string_view text)
{
    std::size_t body = 0;
    if (!pw_pdf_object_header(text, nullptr, nullptr, &body))
        return PdfValue{};
    const PdfValue v = pw_pdf_value(text, body);
    if (v.kind == PDF_VALUE_NONE || !v.complete)
        return PdfValue{};
    if (!token_is(text, pw_pdf_token(text, v.end), "endobj"))
        return PdfValue{};
    return v;
}

// ---------------------------------------------------------------------------
// Edits

bool pw_pdf_dict_insert_first(std::string* text, std::size_t open, std::string_view bytes)
{
    if (!text || open >= text->size())
        return false;
    const PdfToken t = pw_pdf_token(*text, open);
    if (t.kind != PDF_TOKEN_DICT_OPEN || t.start != open)
        return false;
    splice(text, t.end, 0, bytes);
    return true;
}

bool pw_pdf_dict_insert_last(std::string* text, std::size_t open, std::string_view bytes)
{
    if (!text)
        return false;
    const std::size_t close = pw_pdf_dict_close(*text, open);
    if (close == PW_PDF_NPOS)
        return false;
    splice(text, close, 0, bytes);
    return true;
}

bool pw_pdf_array_insert(std::string* text, std::size_t open, std::string_view bytes)
{
    if (!text || open >= text->size())
        return false;
    const PdfValue v = pw_pdf_value(*text, open);
    if (v.kind != PDF_VALUE_ARRAY || v.start != open || !v.complete)
        return false;
    splice(text, v.end - 1, 0, bytes);
    return true;
}

bool pw_pdf_replace_value(std::string* text, const PdfEntry& entry, std::string_view bytes)
{
    if (!text || entry.key_end == PW_PDF_NPOS || entry.key_end > text->size())
        return false;
    if (entry.value.kind == PDF_VALUE_NONE) {
        // A key without a value: the value goes right after the key.
        splice(text, entry.key_end, 0, std::string(" ") + std::string(bytes));
        return true;
    }
    if (!entry.value.complete || entry.value.end > text->size())
        return false;
    splice(text, entry.value.start, entry.value.end - entry.value.start, bytes);
    return true;
}

bool pw_pdf_dict_set(std::string* text, std::size_t open, std::string_view key,
                     std::string_view value)
{
    if (!text)
        return false;
    PdfEntry entry;
    if (pw_pdf_dict_find(*text, open, key, &entry))
        return pw_pdf_replace_value(text, entry, value);
    std::string bytes;
    if (key.empty() || key.front() != '/')
        bytes += '/';
    bytes.append(key);
    bytes += ' ';
    bytes.append(value);
    bytes += ' ';
    return pw_pdf_dict_insert_first(text, open, bytes);
}

bool pw_pdf_dict_remove(std::string* text, std::size_t open, std::string_view key)
{
    if (!text)
        return false;
    bool removed = false;
    PdfEntry entry;
    while (pw_pdf_dict_find(*text, open, key, &entry)) {
        const std::size_t end = entry.value.kind == PDF_VALUE_NONE ? entry.key_end : entry.value.end;
        if (entry.value.kind != PDF_VALUE_NONE && !entry.value.complete)
            break;
        splice(text, entry.key_start, end - entry.key_start, "");
        removed = true;
    }
    return removed;
}

// ---------------------------------------------------------------------------
// Content streams

namespace {

// Names an inline image's dictionary uses, abbreviated or not, as codes.
enum ImageName : unsigned char {
    kNoName = 0,
    // Keys
    kWidth, kHeight, kBits, kColorSpace, kImageMask, kFilter, kDecodeParms, kOtherKey,
    // Values
    kOneComponent, kThreeComponents, kFourComponents, kAscii85, kAsciiHex, kFlate, kLzw,
    kRunLength, kOtherValue,
};

struct NameCode {
    std::string_view name;
    ImageName code;
};

constexpr NameCode kImageKeys[] = {
    {"W", kWidth}, {"Width", kWidth}, {"H", kHeight}, {"Height", kHeight},
    {"BPC", kBits}, {"BitsPerComponent", kBits}, {"CS", kColorSpace}, {"ColorSpace", kColorSpace},
    {"IM", kImageMask}, {"ImageMask", kImageMask}, {"F", kFilter}, {"Filter", kFilter},
    {"DP", kDecodeParms}, {"DecodeParms", kDecodeParms},
};

// Colour spaces and filters ("/I" is Indexed where it is a value, and the
// interpolation flag where it is a key).
constexpr NameCode kImageValues[] = {
    {"G", kOneComponent}, {"DeviceGray", kOneComponent}, {"I", kOneComponent},
    {"Indexed", kOneComponent}, {"CalGray", kOneComponent}, {"Separation", kOneComponent},
    {"RGB", kThreeComponents}, {"DeviceRGB", kThreeComponents}, {"CalRGB", kThreeComponents},
    {"Lab", kThreeComponents}, {"CMYK", kFourComponents}, {"DeviceCMYK", kFourComponents},
    {"A85", kAscii85}, {"ASCII85Decode", kAscii85}, {"AHx", kAsciiHex}, {"ASCIIHexDecode", kAsciiHex},
    {"Fl", kFlate}, {"FlateDecode", kFlate}, {"LZW", kLzw}, {"LZWDecode", kLzw},
    {"RL", kRunLength}, {"RunLengthDecode", kRunLength},
};

template <std::size_t N>
ImageName name_code(const NameCode (&table)[N], std::string_view name, ImageName otherwise)
{
    for (const NameCode& entry : table) {
        if (entry.name == name)
            return entry.code;
    }
    return otherwise;
}

// The components of a colour space given by name code; 0 when the code
// names none the dictionary itself defines (a resource name, ICCBased).
std::int64_t components_of(unsigned char code)
{
    return code == kOneComponent ? 1 : code == kThreeComponents ? 3 : code == kFourComponents ? 4 : 0;
}

// A whole number as readers take one for an image's size; -1 otherwise.
std::int64_t whole_number(std::string_view word)
{
    std::size_t i = word.empty() || word[0] != '+' ? 0 : 1;
    if (i == word.size() || word.size() - i > 10)
        return -1;
    std::int64_t v = 0;
    for (; i < word.size(); ++i) {
        if (!is_digit(static_cast<unsigned char>(word[i])))
            return -1;
        v = v * 10 + (word[i] - '0');
    }
    return v;
}

}  // namespace

void PdfContentScanner::value_done(Token token)
{
    if (inline_dict_)
        image_token(token);
    // A value at the level of a dictionary completes a key or a pair.
    if (!containers_.empty() && containers_.back() != '[')
        containers_.back() = containers_.back() == 'e' ? 'o' : 'e';
}

void PdfContentScanner::open_container(char kind)
{
    if (inline_dict_)
        image_token(kind == '[' ? Token::OpenArray : Token::OpenDict);
    if (containers_.size() >= static_cast<std::size_t>(PW_PDF_CONTENT_MAX_OPEN))
        ++containers_overflow_;
    else
        containers_.push_back(kind);
}

void PdfContentScanner::close_container(bool array)
{
    if (containers_overflow_ > 0) {
        --containers_overflow_;
        return;
    }
    if (containers_.empty() || (containers_.back() == '[') != array)
        return;   // a stray close: readers skip it
    containers_.pop_back();
    value_done(Token::Close);
}

// A token of the inline image's dictionary: a key, a value, or the start,
// element or end of a value that is an array or a dictionary. Only the
// dictionary's own keys and the first element of an array value (a filter
// list, a colour space array) count.
void PdfContentScanner::image_token(Token token)
{
    const std::size_t level = containers_.size() + static_cast<std::size_t>(containers_overflow_);
    const bool named = token == Token::Name && token_length_ <= kTokenKeep;
    std::string text;
    if (named) {
        // Names are compared once their "#xx" escapes are decoded.
        const std::string slashed = "/" + std::string(token_, token_length_);
        text = pw_pdf_name(slashed, pw_pdf_token(slashed, 0));
    }
    InlineImage& im = image_;
    if (level == 1 && containers_[0] == '[') {
        // An element of an array value (one that opens counts as it opens).
        if (token != Token::Close && im.items++ == 0 && named)
            im.first = name_code(kImageValues, text, kOtherValue);
        return;
    }
    if (level != 0)
        return;
    if (token == Token::OpenArray || token == Token::OpenDict) {
        im.array = token == Token::OpenArray;
        im.items = 0;
        im.first = kNoName;
        return;
    }
    if (im.key == kNoName) {
        if (named)
            im.key = name_code(kImageKeys, text, kOtherKey);
        return;   // a key that is no name means nothing
    }
    const std::string_view word(token_, std::min(token_length_, kTokenKeep));
    // A colour space or filter by name, or by the first element of an array
    // (an empty filter array is no filter).
    const bool array = token == Token::Close && im.array;
    unsigned char value = kOtherValue;
    if (named)
        value = name_code(kImageValues, text, kOtherValue);
    else if (array)
        value = im.items == 0 ? static_cast<unsigned char>(kNoName) : im.first;
    switch (im.key) {
    case kWidth:
        im.width = token == Token::Word ? whole_number(word) : -1;
        break;
    case kHeight:
        im.height = token == Token::Word ? whole_number(word) : -1;
        break;
    case kBits:
        im.bits = token == Token::Word ? whole_number(word) : -1;
        break;
    case kImageMask:
        im.mask = token == Token::Word && word == "true";
        break;
    case kColorSpace:
        im.components = components_of(value);
        // A name of none of the device spaces is one of the page's resources.
        im.space_length = 0;
        if (named && value == kOtherValue && text.size() <= kTokenKeep) {
            std::memcpy(im.space, text.data(), text.size());
            im.space_length = static_cast<unsigned char>(text.size());
        }
        break;
    case kFilter:
        if (named || array) {
            im.filter = value;
            im.chained = array && im.items > 1;
        }
        break;
    case kDecodeParms:
        im.params = !(token == Token::Word && word == "null");
        break;
    default:
        break;
    }
    im.key = kNoName;
}

// The components of the colour space the image names from the page's
// resources; 0 when it names none, or one that is not there.
std::int64_t PdfContentScanner::resource_components() const
{
    if (!colour_spaces_ || image_.space_length == 0)
        return 0;
    const auto it = colour_spaces_->find(std::string_view(image_.space, image_.space_length));
    return it == colour_spaces_->end() ? 0 : it->second;
}

void PdfContentScanner::begin_inline_data()
{
    inline_dict_ = false;
    mode_ = Mode::InlineData;
    inline_end_ = 0;
    data_crossed_ = false;
    // Where the end is measured, readers take the byte after "ID" as its
    // delimiter; where "EI" is searched for, it is the white space before
    // an "EI" that ends empty data.
    data_skip_ = true;
    const InlineImage& im = image_;
    if (im.filter == kAscii85) {
        data_end_ = DataEnd::Ascii85;
        return;
    }
    if (im.filter == kAsciiHex) {
        data_end_ = DataEnd::AsciiHex;
        return;
    }
    // The bytes of the samples, where the dictionary (and the colour spaces
    // of the resources) tell them the way readers take them (`sized`).
    const std::int64_t bits = im.mask ? (im.bits == -1 || im.bits == 1 ? 1 : -1) : im.bits;
    const std::int64_t components = im.mask ? 1 : im.components > 0 ? im.components : resource_components();
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    const bool sized = im.width > 0 && im.height > 0 && im.width <= kMax && im.height <= kMax &&
                       components > 0 && (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16) &&
                       im.width * components * bits <= kMax - 7;
    const std::uint64_t samples =
        sized ? static_cast<std::uint64_t>(im.height) * static_cast<std::uint64_t>((im.width * components * bits + 7) / 8)
              : 0;
    if (im.filter == kFlate || im.filter == kRunLength || (im.filter == kLzw && !im.params)) {
        // Decoded until the samples came out; behind more filters or a
        // predictor, the decoder's output is not the samples: it then runs
        // to the data's own end. (LZW's parameters change how it decodes.)
        const auto kind = im.filter == kFlate ? PdfInlineDecoder::Flate
                          : im.filter == kLzw ? PdfInlineDecoder::Lzw
                                              : PdfInlineDecoder::RunLength;
        decoder_.decoder = PdfInlineDecoder::make(kind);
        if (decoder_.decoder) {
            data_end_ = DataEnd::Decode;
            data_left_ = sized && !im.chained && !im.params ? samples
                                                            : std::numeric_limits<std::uint64_t>::max();
            return;
        }
    }
    data_end_ = DataEnd::Search;
    data_skip_ = false;
    if (im.filter != kNoName || !sized)
        return;
    // Unfiltered samples: as many bytes as the image has.
    data_end_ = DataEnd::Count;
    data_skip_ = true;
    data_left_ = samples;
}

PdfContentScanner::DecoderSlot::DecoderSlot() = default;

PdfContentScanner::DecoderSlot::DecoderSlot(const DecoderSlot&) {}

PdfContentScanner::DecoderSlot& PdfContentScanner::DecoderSlot::operator=(const DecoderSlot&)
{
    decoder.reset();
    return *this;
}

PdfContentScanner::DecoderSlot::~DecoderSlot() = default;

std::uint64_t PdfContentScanner::take_decoded()
{
    const std::uint64_t decoded = decoded_;
    decoded_ = 0;
    return decoded;
}

void PdfContentScanner::end_inline_data()
{
    decoder_.decoder.reset();
    mode_ = Mode::Normal;
    inline_end_ = 0;
    data_crossed_ = false;
}

// Reads inline image data from s[p, n); returns where the reading stopped:
// at n, or at the delimiter after the "EI" that ends them (read again as
// content).
std::size_t PdfContentScanner::read_inline_data(const char* s, std::size_t p, std::size_t n)
{
    // Data whose end is measured do not run on into the next stream for
    // every reader.
    if (data_crossed_ && data_end_ != DataEnd::Search && data_end_ != DataEnd::Seek)
        lost_ = true;
    if (data_skip_ && p < n && data_end_ != DataEnd::Search) {
        data_skip_ = false;
        ++p;
    }
    switch (data_end_) {
    case DataEnd::Count: {
        const std::uint64_t take = std::min<std::uint64_t>(data_left_, n - p);
        p += static_cast<std::size_t>(take);
        data_left_ -= take;
        if (data_left_ == 0)
            data_end_ = DataEnd::Seek;
        break;
    }
    case DataEnd::Ascii85:
    case DataEnd::AsciiHex: {
        const char mark = data_end_ == DataEnd::Ascii85 ? '~' : '>';
        const void* at = std::memchr(s + p, mark, n - p);
        if (!at)
            return n;
        p = static_cast<std::size_t>(static_cast<const char*>(at) - s) + 1;
        data_end_ = DataEnd::Seek;
        break;
    }
    case DataEnd::Decode: {
        PdfInlineDecoder* decoder = decoder_.decoder.get();
        PdfInlineDecoder::Step step = PdfInlineDecoder::Broken;
        if (decoder) {
            std::uint64_t produced = 0;
            step = decoder->step(s, &p, n, &data_left_, &produced);
            decoded_ += produced;
            if (decoded_ > decode_limit_)
                lost_ = true;   // more than may be decoded: the end is not known
        } else {
            lost_ = true;
        }
        if (step == PdfInlineDecoder::More && !lost_)
            return p;
        // Readers look for the "EI" from where their decoder stopped.
        decoder_.decoder.reset();
        data_end_ = DataEnd::Seek;
        break;
    }
    case DataEnd::Search:
    case DataEnd::Seek:
        break;
    }
    if (data_end_ == DataEnd::Count)
        return p;
    // "EI" (after white space where the data's end is not known) and then a
    // delimiter. Image data that met the end of a stream must end at the
    // first "EI" of the next: one reader ends them with their stream, the
    // other reads on.
    const bool white_first = data_end_ == DataEnd::Search;
    while (p < n) {
        const auto b = static_cast<unsigned char>(s[p]);
        if (inline_end_ == 3) {
            if (!is_regular(b)) {
                end_inline_data();
                return p;
            }
            inline_end_ = 0;
        }
        if (b == 'E' && (inline_end_ == 1 || !white_first))
            inline_end_ = 2;
        else if (b == 'I' && inline_end_ == 2)
            inline_end_ = 3;
        else
            inline_end_ = is_white(b) ? 1 : 0;
        if (data_crossed_ && inline_end_ <= 1 && !is_white(b))
            lost_ = true;
        ++p;
    }
    return p;
}

void PdfContentScanner::end_word()
{
    mode_ = Mode::Normal;
    const std::size_t length = token_length_;
    if (!containers_.empty() || containers_overflow_ > 0) {
        value_done(Token::Word);   // operators inside arrays and dictionaries are values
    } else if (inline_dict_) {
        if (length == 2 && token_[0] == 'I' && token_[1] == 'D')
            begin_inline_data();
        else
            value_done(Token::Word);
    } else {
        count_operator(length);
    }
    token_length_ = 0;
}

// Counts the operator of `length` bytes in token_ (saves, restores, text
// objects, marked-content sequences) or begins an inline image.
void PdfContentScanner::count_operator(std::size_t length)
{
    // A close takes an open one of the reading, else one from before it.
    const auto close = [](std::int64_t* open, std::int64_t* before) {
        if (*open > 0)
            --*open;
        else
            ++*before;
    };
    if (length == 1) {
        if (token_[0] == 'q')
            ++depth_;
        else if (token_[0] == 'Q')
            close(&depth_, &restores_);
    } else if (length == 2) {
        const char a = token_[0];
        const char b = token_[1];
        if ((a == 'B' || a == 'E') && b == 'T') {
            in_text_ = a == 'B';
            text_set_ = true;
        } else if (a == 'B' && b == 'I') {
            inline_dict_ = true;
            image_ = InlineImage();
        }
    } else if (length == 3 && token_[1] == 'M' && token_[2] == 'C') {
        if (token_[0] == 'B')
            ++marked_;
        else if (token_[0] == 'E')
            close(&marked_, &marked_ends_);
    } else if (length == 3 && token_[0] == 'B' && token_[1] == 'D' && token_[2] == 'C') {
        ++marked_;
    }
}

void PdfContentScanner::feed(std::string_view bytes)
{
    const char* s = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t p = 0;
    while (p < n) {
        const auto c = static_cast<unsigned char>(s[p]);
        switch (mode_) {
        case Mode::Comment: {
            // Up to the line end, which the normal reading then takes.
            while (p < n && s[p] != '\r' && s[p] != '\n')
                ++p;
            if (p < n)
                mode_ = Mode::Normal;
            continue;
        }
        case Mode::Hex: {
            const void* close = std::memchr(s + p, '>', n - p);
            if (!close) {
                p = n;
                continue;
            }
            p = static_cast<std::size_t>(static_cast<const char*>(close) - s) + 1;
            mode_ = Mode::Normal;
            value_done(Token::Other);
            continue;
        }
        case Mode::String: {
            // Most strings hold no parentheses or escapes: the loop runs
            // over plain bytes quickly and stops only at those three.
            while (p < n) {
                const char b = s[p++];
                if (escape_) {
                    escape_ = false;
                } else if (b == '\\') {
                    escape_ = true;
                } else if (b == '(') {
                    ++string_depth_;
                } else if (b == ')' && --string_depth_ == 0) {
                    mode_ = Mode::Normal;
                    value_done(Token::Other);
                    break;
                }
            }
            continue;
        }
        case Mode::InlineData:
            p = read_inline_data(s, p, n);
            continue;
        case Mode::Name:
        case Mode::Word:
            if (is_regular(c)) {
                if (token_length_ < kTokenKeep)
                    token_[token_length_] = static_cast<char>(c);
                if (token_length_ <= kTokenKeep)
                    ++token_length_;
                ++p;
                continue;
            }
            if (mode_ == Mode::Name) {
                mode_ = Mode::Normal;
                value_done(Token::Name);
                token_length_ = 0;
            } else {
                end_word();
            }
            continue;   // the byte that ended the token is read again
        case Mode::Normal:
            break;
        }

        if (less_) {
            less_ = false;
            if (c == '<') {
                open_container('e');
                ++p;
                continue;
            }
            mode_ = Mode::Hex;
            continue;
        }
        if (greater_) {
            greater_ = false;
            if (c == '>') {
                close_container(false);
                ++p;
                continue;
            }
        }
        ++p;
        if (is_white(c))
            continue;
        switch (c) {
        case '%': mode_ = Mode::Comment; break;
        case '/':
            mode_ = Mode::Name;
            token_length_ = 0;
            break;
        case '(':
            mode_ = Mode::String;
            string_depth_ = 1;
            break;
        case '<': less_ = true; break;
        case '>': greater_ = true; break;
        case '[': open_container('['); break;
        case ']': close_container(true); break;
        case ')': case '{': case '}': break;   // stray: readers skip it
        default:
            mode_ = Mode::Word;
            token_[0] = static_cast<char>(c);
            token_length_ = 1;
            break;
        }
    }
}

void PdfContentScanner::end_stream()
{
    // The end of a stream is white space: it ends a word, a name, a comment
    // and a pending "<" or ">"; strings run on.
    switch (mode_) {
    case Mode::Word: end_word(); break;
    case Mode::Name:
        mode_ = Mode::Normal;
        value_done(Token::Name);
        token_length_ = 0;
        break;
    case Mode::Comment: mode_ = Mode::Normal; break;
    case Mode::String: escape_ = false; break;
    case Mode::InlineData:
        if (inline_end_ == 3) {
            end_inline_data();
        } else {
            data_crossed_ = true;
            if (data_end_ == DataEnd::Decode) {
                // Data being decoded do not run on into the next stream for
                // every reader.
                decoder_.decoder.reset();
                data_end_ = DataEnd::Seek;
                lost_ = true;
            }
            if (data_end_ == DataEnd::Search || data_end_ == DataEnd::Seek)
                inline_end_ = 1;
        }
        break;
    case Mode::Hex:
    case Mode::Normal: break;
    }
    if (less_) {
        less_ = false;
        mode_ = Mode::Hex;
    }
    greater_ = false;
}

PdfContentBalance PdfContentScanner::balance() const
{
    PdfContentBalance b;
    b.unmatched_restores = restores_;
    b.open_saves = depth_;
    b.open_marked = marked_;
    b.in_text = in_text_;
    b.string_depth = mode_ == Mode::String ? string_depth_ : 0;
    b.in_hex_string = mode_ == Mode::Hex || less_;
    b.in_inline_data = mode_ == Mode::InlineData;
    b.containers = containers_;
    const bool data_unended =
        b.in_inline_data && data_end_ != DataEnd::Search && data_end_ != DataEnd::Seek;
    if (containers_overflow_ > 0 || inline_dict_ || lost_ || data_unended ||
        b.string_depth > PW_PDF_CONTENT_MAX_OPEN || b.open_saves > PW_PDF_CONTENT_MAX_OPEN ||
        b.open_marked > PW_PDF_CONTENT_MAX_OPEN ||
        b.unmatched_restores > PW_PDF_CONTENT_MAX_OPEN)
        b.known = false;
    return b;
}

PdfContentScanner PdfContentScanner::fresh() const
{
    PdfContentScanner next = *this;
    next.depth_ = 0;
    next.restores_ = 0;
    next.marked_ = 0;
    next.marked_ends_ = 0;
    next.in_text_ = false;
    next.text_set_ = false;
    next.lost_ = false;
    next.decoded_ = 0;
    return next;
}

void PdfContentScanner::append(const PdfContentScanner& next)
{
    const PdfColourSpaces* spaces = colour_spaces_;
    const std::uint64_t limit = decode_limit_;
    const std::uint64_t decoded = decoded_;
    const std::int64_t depth = depth_;
    const std::int64_t restores = restores_;
    const std::int64_t marked = marked_;
    const std::int64_t marked_ends = marked_ends_;
    const bool in_text = in_text_;
    const bool text_set = text_set_;
    const bool lost = lost_;
    *this = next;
    // What `next` restored below where it began takes the saves open here first.
    const std::int64_t taken = std::min(depth, next.restores_);
    depth_ = depth - taken + next.depth_;
    restores_ = restores + next.restores_ - taken;
    const std::int64_t ended = std::min(marked, next.marked_ends_);
    marked_ = marked - ended + next.marked_;
    marked_ends_ = marked_ends + next.marked_ends_ - ended;
    in_text_ = next.text_set_ ? next.in_text_ : in_text;
    text_set_ = text_set || next.text_set_;
    lost_ = lost || next.lost_;
    colour_spaces_ = spaces;
    decode_limit_ = limit;
    decoded_ = decoded + next.decoded_;
}

std::string PdfContentScanner::syntax_key() const
{
    std::string key;
    const auto put = [&key](const auto& value) {
        key.append(reinterpret_cast<const char*>(&value), sizeof value);
    };
    put(mode_);
    put(escape_);
    put(less_);
    put(greater_);
    put(inline_dict_);
    put(data_end_);
    put(data_skip_);
    put(data_crossed_);
    put(inline_end_);
    put(data_left_);
    put(token_length_);
    key.append(token_, std::min(token_length_, kTokenKeep));
    put(image_.key);
    put(image_.filter);
    put(image_.first);
    put(image_.mask);
    put(image_.chained);
    put(image_.params);
    put(image_.space_length);
    key.append(image_.space, image_.space_length);
    put(image_.items);
    put(image_.width);
    put(image_.height);
    put(image_.bits);
    put(image_.components);
    put(string_depth_);
    put(containers_overflow_);
    key += containers_;
    return key;
}

void pw_pdf_content_balance(std::string_view content, PdfContentBalance* balance)
{
    if (!balance)
        return;
    PdfContentScanner scanner;
    scanner.feed(content);
    scanner.end_stream();
    *balance = scanner.balance();
}

std::string pw_pdf_content_closers(const PdfContentBalance& balance)
{
    std::string closers;
    if (balance.in_inline_data)
        closers += " EI ";
    if (balance.string_depth > 0)
        closers.append(static_cast<std::size_t>(balance.string_depth), ')');
    if (balance.in_hex_string)
        closers += '>';
    // A string or container still open inside a dictionary is the value its
    // key waits for once it is closed.
    bool value_open = balance.string_depth > 0 || balance.in_hex_string;
    for (auto it = balance.containers.rbegin(); it != balance.containers.rend(); ++it) {
        const bool waiting = (*it == 'o') != value_open;
        closers += *it == '[' ? " ]" : waiting ? " null >>" : " >>";
        value_open = true;
    }
    if (!closers.empty())
        closers = "\n" + closers + " ";
    return closers;
}

// The writer's one reader of PDF syntax and the edits built on it.
#include "writer/pdf_syntax.h"

#include <cstring>
#include <limits>
#include <vector>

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

void pw_pdf_content_balance(std::string_view content, PdfContentBalance* balance)
{
    if (!balance)
        return;
    // The tokens of pw_pdf_token, read in one loop: a page's content is the
    // longest text read here, and only its operators matter.
    const char* s = content.data();
    const std::size_t n = content.size();
    std::int64_t depth = 0;
    std::size_t p = 0;
    while (p < n) {
        const auto c = static_cast<unsigned char>(s[p]);
        const unsigned char kind = kClasses.of[c];
        if (kind == kWhite) {
            ++p;
            continue;
        }
        if (kind == kDelimiter) {
            switch (c) {
            case '%':
                while (p < n && s[p] != '\r' && s[p] != '\n')
                    ++p;
                break;
            case '/':
                ++p;
                while (p < n && is_regular(static_cast<unsigned char>(s[p])))
                    ++p;
                break;
            case '(': {
                // Strings hide their bytes: nesting and escapes as the tokenizer
                // reads them. Most strings hold neither, so the search runs
                // from one closing parenthesis to the next.
                int nesting = 1;
                ++p;
                while (nesting > 0 && p < n) {
                    const auto* close = static_cast<const char*>(std::memchr(s + p, ')', n - p));
                    const std::size_t end = close ? static_cast<std::size_t>(close - s) : n;
                    const auto* open = static_cast<const char*>(std::memchr(s + p, '(', end - p));
                    const auto* escape = static_cast<const char*>(std::memchr(s + p, '\\', end - p));
                    if (!open && !escape) {
                        p = close ? end + 1 : n;
                        --nesting;
                        continue;
                    }
                    p = static_cast<std::size_t>(
                        (open && (!escape || open < escape) ? open : escape) - s);
                    if (s[p] == '\\') {
                        p += 2;
                    } else {
                        ++nesting;
                        ++p;
                    }
                }
                if (p > n)
                    p = n;
                break;
            }
            case '<':
                if (p + 1 < n && s[p + 1] == '<') {
                    p += 2;
                } else {
                    const void* close = std::memchr(s + p + 1, '>', n - p - 1);
                    p = close ? static_cast<std::size_t>(static_cast<const char*>(close) - s) + 1 : n;
                }
                break;
            case '>':
                p += p + 1 < n && s[p + 1] == '>' ? 2 : 1;
                break;
            default:
                ++p;
                break;
            }
            continue;
        }
        // A run of regular bytes: an operator, a number or another word.
        const std::size_t start = p;
        while (p < n && is_regular(static_cast<unsigned char>(s[p])))
            ++p;
        const std::size_t length = p - start;
        if (length == 1) {
            if (s[start] == 'q') {
                ++depth;
            } else if (s[start] == 'Q') {
                if (depth > 0)
                    --depth;
                else
                    ++balance->unmatched_restores;
            }
        } else if (length == 2) {
            const char a = s[start];
            const char b = s[start + 1];
            if (a == 'B' && b == 'T') {
                balance->in_text = true;
            } else if (a == 'E' && b == 'T') {
                balance->in_text = false;
            } else if (a == 'I' && b == 'D') {
                // Inline image data: binary up to an "EI" that stands alone.
                std::size_t q = p + 1;
                for (;;) {
                    q = content.find("EI", q);
                    if (q == std::string_view::npos) {
                        p = n;
                        break;
                    }
                    const bool before = is_white(static_cast<unsigned char>(content[q - 1]));
                    const bool after = q + 2 >= n || !is_regular(static_cast<unsigned char>(content[q + 2]));
                    if (before && after) {
                        p = q + 2;
                        break;
                    }
                    q += 2;
                }
            }
        }
    }
    balance->open_saves = depth;
}

// Text recovery from PCL jobs. The stand-in renders nothing but text: escape
// sequences are skipped with their parameters, binary blocks (raster rows,
// downloaded fonts, patterns) by their byte counts, so none of their bytes can
// show up as text. Every read is bounds-checked: the input is untrusted.
#include "tools/engine/engine.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace engine {
namespace {

constexpr char kEsc = 0x1B;
constexpr std::string_view kUel = "\x1b%-12345X";

bool At(const std::string& data, size_t pos, std::string_view what)
{
    return pos <= data.size() && std::string_view(data).substr(pos, what.size()) == what;
}

// Position just after the next line feed (or the end).
size_t SkipLine(const std::string& data, size_t pos)
{
    size_t lf = data.find('\n', pos);
    return lf == std::string::npos ? data.size() : lf + 1;
}

// Collects lines and pages the way a PCL page is filled and ejected.
class PageBuilder {
public:
    void Char(char c)
    {
        line_ += c;
        marked_ = true;
    }
    void Space()
    {
        if (!line_.empty() && line_.back() != ' ')
            line_ += ' ';
    }
    void Tab()
    {
        do
            line_ += ' ';
        while (line_.size() % 8 != 0);
    }
    void Backspace()
    {
        if (!line_.empty())
            line_.pop_back();
    }
    void LineBreak()
    {
        page_.push_back(std::move(line_));
        line_.clear();
    }
    // A vertical move: starts a new line unless the cursor already is at one.
    void SoftBreak()
    {
        if (!line_.empty())
            LineBreak();
    }
    // Form feed: ejects the page whether or not it holds text.
    void Eject()
    {
        if (!line_.empty())
            LineBreak();
        while (!page_.empty() && page_.back().empty())
            page_.pop_back();
        pages_.push_back(std::move(page_));
        page_.clear();
        marked_ = false;
    }
    // Reset or end of job: ejects only a page that holds text.
    void Flush()
    {
        if (marked_)
            Eject();
        page_.clear();
        line_.clear();
    }
    std::vector<TextPage> Take()
    {
        Flush();
        return std::move(pages_);
    }

private:
    std::vector<TextPage> pages_;
    TextPage page_;
    std::string line_;
    bool marked_ = false;
};

bool IsParamChar(unsigned char c) { return c >= '!' && c <= '/'; }
bool IsGroupChar(unsigned char c) { return c >= '`' && c <= '~'; }
bool IsTermChar(unsigned char c) { return c >= '@' && c <= '~'; }

// Keeps the printable bytes of transparent print data as text.
void KeepPrintable(PageBuilder* out, std::string_view bytes)
{
    for (unsigned char c : bytes)
        if ((c >= 0x20 && c < 0x7F) || c >= 0xA0)
            out->Char(static_cast<char>(c));
}

}  // namespace

std::vector<TextPage> ExtractPcl5Text(const std::string& data)
{
    PageBuilder out;
    const size_t n = data.size();
    size_t i = 0;
    bool pjl = true;     // at the start and after a UEL, PJL lines may come
    bool hpgl = false;   // inside HP-GL/2 only escape sequences matter
    bool after_cr = false;

    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(data[i]);

        if (c == kEsc) {
            after_cr = false;
            if (i + 1 >= n) {
                ++i;
                continue;
            }
            const unsigned char p = static_cast<unsigned char>(data[i + 1]);
            if (!IsParamChar(p)) {
                i += (p >= '0' && p <= '~') ? 2 : 1;
                if (p == 'E') {     // printer reset
                    out.Flush();
                    hpgl = false;
                }
                pjl = false;
                continue;
            }
            // Parameterized sequence: ESC p [g] (value term)...
            size_t j = i + 2;
            unsigned char g = 0;
            if (j < n && IsGroupChar(static_cast<unsigned char>(data[j])))
                g = static_cast<unsigned char>(data[j++]);
            bool uel = At(data, i, kUel);
            for (;;) {
                size_t k = j;
                bool negative = false;
                if (k < n && (data[k] == '+' || data[k] == '-'))
                    negative = data[k++] == '-';
                uint64_t value = 0;
                while (k < n && data[k] >= '0' && data[k] <= '9') {
                    if (value < (uint64_t{1} << 40))
                        value = value * 10 + static_cast<unsigned>(data[k] - '0');
                    ++k;
                }
                if (k < n && data[k] == '.') {
                    ++k;
                    while (k < n && data[k] >= '0' && data[k] <= '9')
                        ++k;
                }
                if (k >= n || !IsTermChar(static_cast<unsigned char>(data[k]))) {
                    j = k;  // malformed: what follows is read as plain data
                    break;
                }
                const unsigned char t = static_cast<unsigned char>(data[k]);
                const unsigned char upper = t >= '`' ? static_cast<unsigned char>(t - 32) : t;
                j = k + 1;
                const size_t count = negative ? 0 : static_cast<size_t>(std::min<uint64_t>(value, n - j));
                if (upper == 'W' || (p == '*' && g == 'b' && upper == 'V')) {
                    j += count;  // raster rows, font data, patterns, ...
                } else if (p == '&' && g == 'p' && upper == 'X') {
                    if (!hpgl)
                        KeepPrintable(&out, std::string_view(data).substr(j, count));
                    j += count;
                } else if (!hpgl && ((p == '*' && g == 'p' && upper == 'Y') ||
                                     (p == '&' && g == 'a' && (upper == 'R' || upper == 'V')))) {
                    out.SoftBreak();
                } else if (!hpgl && ((p == '*' && g == 'p' && upper == 'X') ||
                                     (p == '&' && g == 'a' && (upper == 'C' || upper == 'H')))) {
                    out.Space();
                } else if (p == '%' && g == 0 && upper == 'B') {
                    hpgl = true;
                } else if (p == '%' && g == 0 && upper == 'A') {
                    hpgl = false;
                }
                if (t < '`')
                    break;  // an upper-case character ends the sequence
            }
            i = j;
            if (uel) {
                out.Flush();
                hpgl = false;
                pjl = true;
            } else {
                pjl = false;
            }
            continue;
        }

        if (hpgl) {
            ++i;
            continue;
        }
        if (pjl) {
            if (At(data, i, "@PJL")) {
                i = SkipLine(data, i);
                continue;
            }
            if (c == '\r' || c == '\n' || c == ' ' || c == '\t') {
                ++i;
                continue;
            }
            pjl = false;
        }

        ++i;
        if (c == '\n') {
            if (!after_cr)
                out.LineBreak();
            after_cr = false;
            continue;
        }
        after_cr = c == '\r';
        if (c == '\r')
            out.LineBreak();
        else if (c == '\f')
            out.Eject();
        else if (c == '\t')
            out.Tab();
        else if (c == '\b')
            out.Backspace();
        else if ((c >= 0x20 && c < 0x7F) || c >= 0xA0)
            out.Char(static_cast<char>(c));
        // Other control characters (SI/SO font shifts, bell, ...) print nothing.
    }
    return out.Take();
}

namespace {

// Reads PCL XL data types in the stream's byte order; every read checks bounds.
class XlReader {
public:
    XlReader(const std::string& data, bool big_endian) : data_(data), big_(big_endian) {}

    bool Has(size_t count) const { return count <= data_.size() - pos_; }
    size_t Remaining() const { return data_.size() - pos_; }
    size_t pos() const { return pos_; }
    void Skip(size_t count) { pos_ += std::min(count, Remaining()); }
    unsigned char Byte() { return static_cast<unsigned char>(data_[pos_++]); }

    // Unsigned integer of `size` bytes (1, 2 or 4); caller checked Has(size).
    uint32_t Unsigned(size_t size)
    {
        uint32_t v = 0;
        for (size_t b = 0; b < size; ++b) {
            uint32_t byte = Byte();
            v |= big_ ? byte << (8 * (size - 1 - b)) : byte << (8 * b);
        }
        return v;
    }

    // One element of data type `type` (0 ubyte .. 5 real32) as a number.
    double Element(int type)
    {
        static constexpr size_t kSizes[] = {1, 2, 4, 2, 4, 4};
        uint32_t raw = Unsigned(kSizes[type]);
        switch (type) {
        case 3: return static_cast<int16_t>(raw);
        case 4: return static_cast<int32_t>(raw);
        case 5: {
            float f;
            std::memcpy(&f, &raw, sizeof f);
            return std::isfinite(f) ? f : 0.0;
        }
        default: return raw;
        }
    }
    static size_t ElementSize(int type)
    {
        static constexpr size_t kSizes[] = {1, 2, 4, 2, 4, 4};
        return kSizes[type];
    }

private:
    const std::string& data_;
    bool big_;
    size_t pos_ = 0;
};

// Text of a TextData array: character codes that are printable Latin-1.
std::string CodesToText(const std::vector<uint32_t>& codes)
{
    std::string s;
    for (uint32_t code : codes)
        if ((code >= 0x20 && code < 0x7F) || (code >= 0xA0 && code <= 0xFF))
            s += static_cast<char>(code);
    return s;
}

}  // namespace

std::vector<TextPage> ExtractPclXlText(const std::string& data, char binding,
                                       const std::string& name)
{
    enum : unsigned char {
        kBeginPage = 0x43, kEndPage = 0x44, kSetCursor = 0x6B, kSetCursorRel = 0x6C,
        kText = 0xA8, kTextPath = 0xA9,
        kAttrPoint = 0x4C, kAttrTextData = 0xAB,
    };
    // Arrays longer than this are kept only as far as text goes.
    constexpr size_t kMaxTextCodes = 65536;

    XlReader in(data, binding == '(');
    std::vector<TextPage> pages;
    bool in_page = false;
    std::string line;
    double line_y = 0;
    bool have_line_y = false;

    std::vector<uint32_t> last_array, text_codes;
    double last_y = 0, point_y = 0;
    bool have_point = false;

    auto end_line = [&]() {
        if (in_page && !line.empty())
            pages.back().push_back(line);
        line.clear();
    };
    auto begin_page = [&]() {
        end_line();
        pages.push_back({"PCL XL page " + std::to_string(pages.size() + 1) + " of " + name, ""});
        in_page = true;
        have_line_y = false;
    };

    while (in.Remaining() > 0) {
        const unsigned char tag = in.Byte();
        if (tag >= 0xC0 && tag <= 0xC5) {                 // single value
            const int type = tag - 0xC0;
            if (!in.Has(XlReader::ElementSize(type)))
                break;
            in.Element(type);
        } else if (tag >= 0xC8 && tag <= 0xCD) {          // array: length, then elements
            const int type = tag - 0xC8;
            if (!in.Has(1))
                break;
            const unsigned char len_tag = in.Byte();
            if (len_tag != 0xC0 && len_tag != 0xC1 && len_tag != 0xC2)
                break;
            const size_t len_size = XlReader::ElementSize(len_tag - 0xC0);
            if (!in.Has(len_size))
                break;
            const size_t count = in.Unsigned(len_size);
            const size_t size = XlReader::ElementSize(type);
            if (count > in.Remaining() / size)
                break;
            last_array.clear();
            for (size_t e = 0; e < count; ++e) {
                if (e < kMaxTextCodes && type <= 2) {
                    last_array.push_back(static_cast<uint32_t>(in.Element(type)));
                } else {
                    in.Skip(size * (count - e));
                    break;
                }
            }
        } else if ((tag >= 0xD0 && tag <= 0xD5) || (tag >= 0xE0 && tag <= 0xE5)) {  // xy, box
            const int type = tag & 0x0F;
            const size_t items = tag >= 0xE0 ? 4 : 2;
            if (!in.Has(items * XlReader::ElementSize(type)))
                break;
            in.Element(type);  // x: only rows matter for line breaks
            last_y = in.Element(type);
            for (size_t e = 2; e < items; ++e)
                in.Element(type);
        } else if (tag == 0xF8 || tag == 0xF9) {          // attribute id
            const size_t size = tag == 0xF8 ? 1 : 2;
            if (!in.Has(size))
                break;
            const uint32_t id = in.Unsigned(size);
            if (id == kAttrTextData) {
                text_codes = last_array;
            } else if (id == kAttrPoint) {
                point_y = last_y;
                have_point = true;
            }
        } else if (tag == 0xFA || tag == 0xFB) {          // embedded data with its length
            const size_t size = tag == 0xFA ? 4 : 1;
            if (!in.Has(size))
                break;
            const size_t len = in.Unsigned(size);
            if (len > in.Remaining())
                break;
            in.Skip(len);
        } else if (tag == static_cast<unsigned char>(kEsc)) {
            // A UEL ends the PCL XL stream; PJL text after it holds no pages.
            if (At(data, in.pos() - 1, kUel))
                break;
        } else if (tag >= 0x41 && tag <= 0xBF) {          // operator
            if (tag == kBeginPage) {
                begin_page();
            } else if (tag == kEndPage) {
                end_line();
                in_page = false;
            } else if (tag == kSetCursor && have_point) {
                if (!have_line_y || std::fabs(point_y - line_y) > 0.5)
                    end_line();
                else if (!line.empty())
                    line += ' ';
                line_y = point_y;
                have_line_y = true;
            } else if (tag == kSetCursorRel && have_point) {
                if (std::fabs(point_y) > 0.5)
                    end_line();
                line_y += point_y;
            } else if ((tag == kText || tag == kTextPath) && in_page) {
                line += CodesToText(text_codes);
            }
            text_codes.clear();
            have_point = false;
        }
        // White space and unknown bytes are passed over one at a time.
    }
    end_line();
    if (pages.empty()) {
        // No page operator survived: still show which file this was.
        pages.push_back({"PCL XL job without pages: " + name});
    }
    return pages;
}

std::vector<TextPage> ExtractPclText(const std::string& data, const std::string& name)
{
    // PCL XL announces itself after the optional UEL and PJL lines.
    size_t pos = 0;
    for (;;) {
        if (At(data, pos, kUel))
            pos += kUel.size();
        else if (At(data, pos, "@PJL"))
            pos = SkipLine(data, pos);
        else if (pos < data.size() && (data[pos] == '\r' || data[pos] == '\n'))
            ++pos;
        else
            break;
    }
    std::vector<TextPage> pages;
    if (At(data, pos, ") HP-PCL XL") || At(data, pos, "( HP-PCL XL")) {
        const char binding = data[pos];
        const size_t body = SkipLine(data, pos);
        pages = ExtractPclXlText(data.substr(body), binding, name);
    } else {
        pages = ExtractPcl5Text(data);
    }
    if (pages.empty())
        pages.emplace_back();  // a job that marks nothing still gives one blank page
    return pages;
}

}  // namespace engine

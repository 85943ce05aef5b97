// Lays recovered text out as a PostScript program for Ghostscript: Courier
// 10 point re-encoded to ISO Latin-1, one PostScript page per text page,
// document information and rotation as pdfmarks that pdfwrite carries over.
#include "tools/engine/engine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace engine {
namespace {

// All four values are in PostScript points. A Courier character is 600/1000 of the font size wide,
// so at 10 points each one advances exactly 6 points, and lines are 12 points apart.
constexpr double kFontSize = 10;
constexpr double kAdvance = 6;    // Courier is 600 units wide
constexpr double kLeading = 12;
constexpr double kMargin = 36;

}  // namespace

// Prints with two decimals, then trims trailing zeros and a bare dot, so 36.50 becomes "36.5" and
// 10.00 becomes "10". If the fixed form does not fit 64 bytes, the result is "0".
std::string PsNumber(double v)
{
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    if (ec != std::errc())
        return "0";
    std::string s(buf, end);
    // The decimal point always stops this loop, so zeros in the integer part survive: "100.00"
    // becomes "100." and then "100".
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    // A small negative value such as -0.001 rounds to "-0.00" and trims to "-0", which is printed
    // as "0".
    return s == "-0" ? "0" : s;
}

namespace {

// Decodes UTF-8 into code points; false when the bytes are not valid UTF-8.
bool DecodeUtf8(const std::string& s, std::vector<uint32_t>* out)
{
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The sequence length comes from the lead byte's high bits: 0xxxxxxx gives 1, 110xxxxx
        // gives 2, 1110xxxx gives 3 and 11110xxx gives 4. A stray continuation byte or a byte from
        // 0xF8 up gives 0 and is rejected.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size())
            return false;
        // Keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
        uint32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms (C0 80 decodes to 0, below the two-byte minimum of 0x80), values
        // past U+10FFFF and surrogate code points.
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        out->push_back(cp);
        i += len;
    }
    return true;
}

}  // namespace

// The input bytes are taken as ISO Latin-1, matching the re-encoded font. Anything outside
// printable ASCII becomes a three-digit octal escape, so 0xE9 is written as \351.
std::string PsLiteral(const std::string& latin1)
{
    std::string s = "(";
    for (unsigned char c : latin1) {
        if (c == '(' || c == ')' || c == '\\') {
            s += '\\';
            s += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            s += static_cast<char>(c);
        } else {
            s += '\\';
            s += static_cast<char>('0' + (c >> 6));
            s += static_cast<char>('0' + ((c >> 3) & 7));
            s += static_cast<char>('0' + (c & 7));
        }
    }
    return s + ")";
}

namespace {

bool IsAscii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

// The code points of `text`: UTF-8, or Latin-1 when the bytes are not valid UTF-8.
std::vector<uint32_t> CodePoints(const std::string& text)
{
    std::vector<uint32_t> cps;
    if (!DecodeUtf8(text, &cps)) {
        // Drops the code points decoded before the failure, then maps each byte to the
        // same-numbered code point.
        cps.clear();
        for (unsigned char c : text)
            cps.push_back(c);
    }
    return cps;
}

}  // namespace

// Non-ASCII text becomes UTF-16BE behind an FE FF byte-order mark. A code point above the BMP is
// split into a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving 0xD83D then 0xDE00.
std::string InfoStringBytes(const std::string& text)
{
    if (IsAscii(text))
        return text;
    std::string s = "\xFE\xFF";
    auto unit = [&](uint32_t u) {
        s += static_cast<char>(u >> 8);
        s += static_cast<char>(u & 0xFF);
    };
    for (uint32_t cp : CodePoints(text)) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return s;
}

// Valid UTF-8 comes back unchanged. Bytes that were read as Latin-1 come back as their UTF-8 form,
// so 0xE9 becomes C3 A9.
std::string InfoTextUtf8(const std::string& text)
{
    std::string s;
    for (uint32_t cp : CodePoints(text)) {
        if (cp < 0x80) {
            s += static_cast<char>(cp);
        } else if (cp < 0x800) {
            s += static_cast<char>(0xC0 | (cp >> 6));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += static_cast<char>(0xE0 | (cp >> 12));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (cp >> 18));
            s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return s;
}

std::string HexString(const std::string& bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string s = "<";
    for (unsigned char c : bytes) {
        s += kHex[c >> 4];
        s += kHex[c & 0xF];
    }
    return s + ">";
}

std::string PsInfoString(const std::string& text)
{
    // Hex is used for the UTF-16 form because its bytes include zeros and other unprintable
    // values.
    return IsAscii(text) ? PsLiteral(text) : HexString(InfoStringBytes(text));
}

PageGeometry GeometryFromOptions(const Options& opts)
{
    PageGeometry geo;
    // The page size is replaced only when both dimensions are given, so 6120 by 7920 becomes 612
    // by 792.
    if (opts.page_w_tenths && opts.page_h_tenths) {
        geo.width = *opts.page_w_tenths / 10.0;
        geo.height = *opts.page_h_tenths / 10.0;
    }
    geo.x_offset = opts.x_offset;
    geo.y_offset = opts.y_offset;
    geo.rotate = opts.rotate;
    return geo;
}

std::string BuildPostScript(const std::vector<TextPage>& pages, const PageGeometry& geo,
                            const Options& opts)
{
    // The offsets move the text's top-left corner, as they move the printable
    // area of a page on the printer.
    const double left = kMargin + geo.x_offset;
    // With height 792 and no offsets, the first baseline is 792 - 36 - 36 - 10 = 746.
    const double first_baseline = geo.height - kMargin - geo.y_offset - kFontSize;
    // A 612-wide page with a 36-point left edge gives (612 - 72) / 6 = 90 columns. Clamping to at
    // least 1 keeps the wrap loop moving forward.
    const size_t columns =
        static_cast<size_t>(std::max(1.0, std::floor((geo.width - left - kMargin) / kAdvance)));
    // From baseline 746 down to the 36-point margin there are floor(710 / 12) + 1 = 60 rows.
    const size_t rows = static_cast<size_t>(
        std::max(1.0, std::floor((first_baseline - kMargin) / kLeading) + 1));

    // Wrap long lines and continue full pages on the next one.
    std::vector<TextPage> laid;
    for (const TextPage& page : pages) {
        laid.emplace_back();
        for (const std::string& line : page) {
            size_t at = 0;
            // The do-while gives an empty line one blank row. Lines are cut every `columns` bytes.
            // Each input page starts a new output page, even when it is empty.
            do {
                if (laid.back().size() == rows)
                    laid.emplace_back();
                laid.back().push_back(line.substr(at, columns));
                at += columns;
            } while (at < line.size());
        }
    }

    std::string ps;
    ps += "%!PS-Adobe-3.0\n";
    ps += "%%Creator: Quillcraft stand-in engine\n";
    ps += "%%Pages: " + std::to_string(laid.size()) + "\n";
    ps += "%%EndComments\n";
    // Where the interpreter has no pdfmark, it is defined as cleartomark, so the marks are
    // discarded instead of raising an error.
    ps += "/pdfmark where { pop } { userdict /pdfmark /cleartomark load put } ifelse\n";

    const std::pair<const char*, const std::optional<std::string>*> info[] = {
        {"/Title", &opts.title},       {"/Author", &opts.author},
        {"/Subject", &opts.subject},   {"/Keywords", &opts.keywords},
        {"/Creator", &opts.creator},   {"/Producer", &opts.producer},
    };
    std::string docinfo;
    // Only options that are set are added. If none are set, no DOCINFO mark is written.
    for (const auto& [key, value] : info)
        if (*value)
            docinfo += std::string(" ") + key + " " + PsInfoString(**value);
    if (!docinfo.empty())
        ps += "[" + docinfo + " /DOCINFO pdfmark\n";

    // Copies every entry of Courier except FID and swaps in ISOLatin1Encoding, so the octal bytes
    // from PsLiteral print as Latin-1 glyphs.
    ps += "/QcCourier /Courier findfont dup length dict begin\n"
          "  { 1 index /FID ne { def } { pop pop } ifelse } forall\n"
          "  /Encoding ISOLatin1Encoding def currentdict end definefont pop\n"
          "/L { moveto show } bind def\n"
          "%%EndProlog\n";

    for (size_t p = 0; p < laid.size(); ++p) {
        const std::string number = std::to_string(p + 1);
        ps += "%%Page: " + number + " " + number + "\n";
        if (geo.rotate != 0)
            ps += "[ {ThisPage} << /Rotate " + std::to_string(geo.rotate) + " >> /PUT pdfmark\n";
        ps += "/QcCourier " + PsNumber(kFontSize) + " selectfont\n";
        for (size_t r = 0; r < laid[p].size(); ++r) {
            // A blank row is skipped but still counts in `r`, so later rows keep their baselines.
            if (laid[p][r].empty())
                continue;
            // Row r sits at first_baseline - r × 12. For example, row 2 is at 722.
            ps += PsLiteral(laid[p][r]) + " " + PsNumber(left) + " " +
                  PsNumber(first_baseline - static_cast<double>(r) * kLeading) + " L\n";
        }
        ps += "showpage\n";
    }
    ps += "%%EOF\n";
    return ps;
}

}  // namespace engine

#include "platform/codepage.h"

#include <cstdint>

namespace plat {
namespace {

// Code points of the bytes 0x80-0x9F; the undefined five map to themselves.
constexpr uint16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char ToByte(uint32_t cp)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<char>(cp);
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == cp)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

void AppendUtf8(std::string* out, uint32_t cp)
{
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::string Utf8ToWindows1252(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    const size_t n = utf8.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(utf8[i]);
        if (b0 < 0x80) {
            out.push_back(static_cast<char>(b0));
            ++i;
            continue;
        }
        // Lead byte: how many continuation bytes and the smallest code point
        // that may use this length (anything below is overlong).
        int more;
        uint32_t cp;
        uint32_t min;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            more = 1; cp = b0 & 0x1F; min = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            more = 2; cp = b0 & 0x0F; min = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            more = 3; cp = b0 & 0x07; min = 0x10000;
        } else {
            out.push_back('?');  // stray continuation byte, C0/C1, F5-FF
            ++i;
            continue;
        }
        // Take continuation bytes while they fit; a broken sequence is one '?'
        // and resumes at the first byte that did not belong to it.
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < more; ++k, ++j) {
            if (j >= n || (static_cast<unsigned char>(utf8[j]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[j]) & 0x3F);
        }
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        out.push_back(ok ? ToByte(cp) : '?');
        i = j;
    }
    return out;
}

std::string Utf16ToWindows1252(std::string_view bytes, bool big_endian)
{
    std::string out;
    out.reserve(bytes.size() / 2 + 1);
    const size_t n = bytes.size();
    auto unit = [&](size_t at) -> uint32_t {
        const auto a = static_cast<unsigned char>(bytes[at]);
        const auto b = static_cast<unsigned char>(bytes[at + 1]);
        return big_endian ? (uint32_t{a} << 8) | b : (uint32_t{b} << 8) | a;
    };
    size_t i = 0;
    while (i + 1 < n) {
        const uint32_t u = unit(i);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF) {
            // A high surrogate takes the low one that follows it: a character
            // beyond the Basic Multilingual Plane, which has no byte.
            if (i + 1 < n) {
                const uint32_t low = unit(i);
                if (low >= 0xDC00 && low <= 0xDFFF)
                    i += 2;
            }
            out.push_back('?');
            continue;
        }
        out.push_back(u >= 0xDC00 && u <= 0xDFFF ? '?' : ToByte(u));
    }
    if (i < n)
        out.push_back('?');   // half a code unit at the end
    return out;
}

std::string Windows1252ToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && b <= 0x9F)
            AppendUtf8(&out, kHigh[b - 0x80]);
        else
            AppendUtf8(&out, b);
    }
    return out;
}

}  // namespace plat

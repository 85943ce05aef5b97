// The choice of the installed-font host, the character-set rule GDI applies
// to a font's code pages, and fonts served from their bytes in memory with
// GetFontData's rules of reading.
#include "platform/font_host.h"

#include <cstring>

#include "platform/byte_order.h"

namespace plat {

namespace {

FontHost* g_replacement = nullptr;
int g_system_charset = 0;   // ANSI

// Code-page bits of ulCodePageRange1 in the order GDI tries them, with the
// character set each stands for.
struct CodePageCharset {
    int bit;
    int charset;
};
constexpr CodePageCharset kCodePages[] = {
    {0, 0},     {1, 238},   {2, 204},   {3, 161},   {4, 162},   {5, 177},
    {6, 178},   {7, 186},   {8, 163},   {16, 222},  {17, 128},  {18, 134},
    {19, 129},  {20, 136},  {21, 130},  {31, 2},
};

constexpr std::uint32_t kCollection = 0x74746366;   // "ttcf"
constexpr std::uint32_t kOs2 = 0x4F532F32;          // "OS/2"

}  // namespace

FontHost& CurrentFontHost()
{
    return g_replacement ? *g_replacement : SystemFontHost();
}

void SetFontHost(FontHost* host)
{
    g_replacement = host;
}

int SystemCharset()
{
    return g_system_charset;
}

void SetSystemCharset(int charset)
{
    g_system_charset = charset;
}

int CharsetFromCodePages(std::uint32_t code_pages, int system_charset)
{
    for (const CodePageCharset& c : kCodePages) {
        if (c.charset == system_charset && (code_pages >> c.bit & 1u))
            return system_charset;
    }
    for (const CodePageCharset& c : kCodePages) {
        if (code_pages >> c.bit & 1u)
            return c.charset;
    }
    return 0;
}

MemoryHostFont::MemoryHostFont(std::string data, int charset)
    : data_(std::move(data)), charset_(charset)
{
}

bool MemoryHostFont::FindTable(std::uint32_t tag, std::uint64_t* start,
                               std::uint64_t* length) const
{
    const auto* p = reinterpret_cast<const unsigned char*>(data_.data());
    const std::uint64_t size = data_.size();
    if (size < 12 || Be32(p) == kCollection)
        return false;
    const std::uint64_t count = Be16(p + 4);
    for (std::uint64_t i = 0; i < count && 12 + 16 * (i + 1) <= size; ++i) {
        const unsigned char* e = p + 12 + 16 * i;
        if (Be32(e) != tag)
            continue;
        const std::uint64_t offset = Be32(e + 8);
        if (offset > size)
            return false;
        // A table that runs past the end of the file ends with the file.
        const std::uint64_t declared = Be32(e + 12);
        *start = offset;
        *length = declared < size - offset ? declared : size - offset;
        return true;
    }
    return false;
}

std::int64_t MemoryHostFont::ReadData(std::uint32_t tag, std::uint32_t offset, void* buffer,
                                      std::uint32_t size)
{
    std::uint64_t start = 0;
    std::uint64_t length = data_.size();
    if (tag != 0 && !FindTable(tag, &start, &length))
        return -1;
    if (offset > length)
        return -1;
    const std::uint64_t available = length - offset;
    if (!buffer)
        return static_cast<std::int64_t>(available);
    const std::uint64_t n = size < available ? size : available;
    if (n > 0)
        std::memcpy(buffer, data_.data() + start + offset, n);
    return static_cast<std::int64_t>(n);
}

int MemoryHostFont::Charset()
{
    if (charset_ >= 0)
        return charset_;
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    std::uint32_t code_pages = 0;
    // ulCodePageRange1 sits at byte 78 of an OS/2 table of version 1 or later.
    if (FindTable(kOs2, &start, &length) && length >= 82) {
        const auto* os2 = reinterpret_cast<const unsigned char*>(data_.data()) + start;
        if (Be16(os2) >= 1)
            code_pages = Be32(os2 + 78);
    }
    return CharsetFromCodePages(code_pages, g_system_charset);
}

}  // namespace plat

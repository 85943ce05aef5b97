// The format-4 cmap lookup on an open installed font: Unicode value to glyph
// through the font's Windows subtable, read afresh through the host for the
// question; nothing is kept between calls, so it needs no loaded tables.
//
// The subtable is copied with its 16-bit values in the machine's order and
// its arrays found by position: endCode at byte 14, startCode at
// 16 + 2 * segCount, idDelta at 16 + 4 * segCount, idRangeOffset at
// 16 + 6 * segCount, the glyph index array after it. A subtable is used only
// when its length holds the header and those arrays.
#include <cstring>
#include <vector>

#include "fonts/host_fonts.h"
#include "platform/byte_order.h"
#include "platform/font_host.h"

using plat::Be16;
using plat::Be32;

namespace {

constexpr std::uint32_t kCmap = 0x636D6170;   // "cmap"
constexpr std::uint32_t kHeaderBytes = 14;

// A 16-bit machine value at byte `at` of a converted subtable.
std::uint16_t value_at(const unsigned char* subtable, std::uint32_t at)
{
    std::uint16_t v = 0;
    std::memcpy(&v, subtable + at, sizeof v);
    return v;
}

// Exactly `size` bytes of the cmap table at `offset`, or false.
bool read_exact(plat::HostFont* font, std::uint64_t offset, void* buffer, std::uint32_t size)
{
    return offset <= 0xFFFFFFFFu &&
           font->ReadData(kCmap, static_cast<std::uint32_t>(offset), buffer, size) ==
               static_cast<std::int64_t>(size);
}

// Where the subtable of the last (3,0) or (3,1) encoding record lies, and its
// 14-byte header (big-endian); false when there is no such record or a read
// fails.
bool find_subtable(plat::HostFont* font, std::uint32_t* offset, unsigned char (&header)[kHeaderBytes])
{
    unsigned char count_bytes[2];
    if (!read_exact(font, 2, count_bytes, sizeof count_bytes))
        return false;
    const int count = Be16(count_bytes);
    bool found = false;
    for (int i = 0; i < count; ++i) {
        unsigned char record[8];
        if (!read_exact(font, 4ull + 8ull * i, record, sizeof record))
            return false;
        const int platform = Be16(record);
        const int encoding = Be16(record + 2);
        if (platform == 3 && (encoding == 0 || encoding == 1)) {
            *offset = Be32(record + 4);
            found = true;
        }
    }
    return found && read_exact(font, *offset, header, sizeof header);
}

}  // namespace

int pf_read_host_cmap_format4(plat::HostFont* font, void* buffer, std::uint32_t capacity,
                              std::uint32_t* size)
{
    if (size)
        *size = 0;
    if (!font)
        return 0;
    std::uint32_t offset = 0;
    unsigned char header[kHeaderBytes];
    if (!find_subtable(font, &offset, header) || Be16(header) != 4)
        return 0;
    const std::uint32_t length = Be16(header + 2);
    const std::uint32_t seg_count = Be16(header + 6) / 2u;
    if (length < kHeaderBytes || length < 16 + 8 * seg_count)
        return 0;
    if (size)
        *size = length;
    if (!buffer || length > capacity)
        return 0;

    std::vector<unsigned char> block(length);
    std::memcpy(block.data(), header, kHeaderBytes);
    if (!read_exact(font, offset + 14ull, block.data() + kHeaderBytes, length - kHeaderBytes)) {
        if (size)
            *size = 0;
        return 0;
    }
    // Every 16-bit value into the machine's order; the pad after endCode too,
    // which no one reads.
    for (std::uint32_t at = 0; at + 2 <= length; at += 2) {
        const std::uint16_t v = Be16(block.data() + at);
        std::memcpy(block.data() + at, &v, sizeof v);
    }
    std::memcpy(buffer, block.data(), length);
    return 1;
}

int pf_find_format4_segment(const void* subtable, std::uint32_t code, int* segment)
{
    if (!subtable)
        return 0;
    const auto* s = static_cast<const unsigned char*>(subtable);
    const std::uint32_t seg_count = value_at(s, 6) / 2u;
    if (value_at(s, 2) < 16 + 8 * seg_count)
        return 0;
    for (std::uint32_t i = 0; i < seg_count; ++i) {
        if (value_at(s, 14 + 2 * i) >= code) {
            if (code < value_at(s, 16 + 2 * seg_count + 2 * i))
                return 0;
            if (segment)
                *segment = static_cast<int>(i);
            return 1;
        }
    }
    return 0;
}

std::uint16_t pf_format4_subtable_glyph(const void* subtable, std::uint32_t code)
{
    if (!subtable)
        return 0;
    code &= 0xFFFFu;
    const auto* s = static_cast<const unsigned char*>(subtable);
    const std::uint32_t length = value_at(s, 2);
    const std::uint32_t seg_count = value_at(s, 6) / 2u;
    if (length < 16 + 8 * seg_count)
        return 0;
    int found = 0;
    if (!pf_find_format4_segment(subtable, code, &found))
        return 0;
    const auto seg = static_cast<std::uint32_t>(found);
    const std::uint32_t start = value_at(s, 16 + 2 * seg_count + 2 * seg);
    const std::uint32_t delta = value_at(s, 16 + 4 * seg_count + 2 * seg);
    const std::uint32_t range_array = 16 + 6 * seg_count;
    const std::uint32_t range = value_at(s, range_array + 2 * seg);
    if (range == 0)
        return static_cast<std::uint16_t>((code + delta) & 0xFFFFu);
    // Counted in 16-bit units from the start of the idRangeOffset array.
    const std::uint64_t position = seg + range / 2u + (code - start);
    const std::uint64_t at = range_array + 2 * position;
    if (at + 2 > length)
        return 0;
    const std::uint32_t glyph = value_at(s, static_cast<std::uint32_t>(at));
    return glyph == 0 ? 0 : static_cast<std::uint16_t>((glyph + delta) & 0xFFFFu);
}

std::uint16_t pf_host_char_to_glyph(plat::HostFont* font, std::uint32_t code)
{
    std::uint32_t size = 0;
    pf_read_host_cmap_format4(font, nullptr, 0, &size);
    if (size == 0)
        return 0;
    std::vector<unsigned char> subtable(size);
    if (pf_read_host_cmap_format4(font, subtable.data(), size, &size) != 1)
        return 0;
    return pf_format4_subtable_glyph(subtable.data(), code);
}

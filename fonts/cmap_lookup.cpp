// The format-4 cmap lookup of the font component, one for every road: on the
// decoded tables of a loaded font, and on an open installed font, whose
// Windows subtable is read afresh through the host for the question (nothing
// kept between calls, so it needs no loaded tables). Whichever road, a glyph
// number at or above the font's glyph count is glyph 0.
//
// A subtable read through the host is copied with its 16-bit values in the
// machine's order and its arrays found by position: endCode at byte 14,
// startCode at 16 + 2 * segCount, idDelta at 16 + 4 * segCount, idRangeOffset
// at 16 + 6 * segCount, the glyph index array after it. A subtable is used
// only when its length holds the header and those arrays.
#include <cstring>
#include <vector>

#include "fonts/detail/sfnt_tables.h"
#include "fonts/host_fonts.h"
#include "platform/byte_order.h"
#include "platform/font_host.h"

using plat::Be16;
using plat::Be32;

namespace {

constexpr std::uint32_t kCmap = 0x636D6170;   // "cmap"
constexpr std::uint32_t kMaxp = 0x6D617870;   // "maxp"
constexpr std::uint32_t kHeaderBytes = 14;
constexpr std::uint32_t kAnyGlyph = 0x10000;  // a bound no 16-bit glyph number reaches

// The 16-bit machine value `i` of an array.
std::uint16_t value_of(const void* array, std::uint64_t i)
{
    std::uint16_t v = 0;
    std::memcpy(&v, static_cast<const unsigned char*>(array) + 2 * i, sizeof v);
    return v;
}

// Exactly `size` bytes of the table `tag` at `offset`, or false.
bool read_exact(plat::HostFont* font, std::uint32_t tag, std::uint64_t offset, void* buffer,
                std::uint32_t size)
{
    return offset <= 0xFFFFFFFFu &&
           font->ReadData(tag, static_cast<std::uint32_t>(offset), buffer, size) ==
               static_cast<std::int64_t>(size);
}

// Where the subtable of the last (3,0) or (3,1) encoding record lies, and its
// 14-byte header (big-endian); false when there is no such record or a read
// fails.
bool find_subtable(plat::HostFont* font, std::uint32_t* offset, unsigned char (&header)[kHeaderBytes])
{
    unsigned char count_bytes[2];
    if (!read_exact(font, kCmap, 2, count_bytes, sizeof count_bytes))
        return false;
    const int count = Be16(count_bytes);
    bool found = false;
    for (int i = 0; i < count; ++i) {
        unsigned char record[8];
        if (!read_exact(font, kCmap, 4ull + 8ull * i, record, sizeof record))
            return false;
        const int platform = Be16(record);
        const int encoding = Be16(record + 2);
        if (platform == 3 && (encoding == 0 || encoding == 1)) {
            *offset = Be32(record + 4);
            found = true;
        }
    }
    return found && read_exact(font, kCmap, *offset, header, sizeof header);
}

// The arrays of a subtable copied by pf_read_host_cmap_format4; false when
// its length cannot hold them.
bool subtable_arrays(const void* subtable, pf_detail::Format4Arrays* f)
{
    const auto* s = static_cast<const unsigned char*>(subtable);
    const std::uint32_t length = value_of(s, 1);
    const std::uint32_t seg_count = value_of(s, 3) / 2u;
    if (length < 16 + 8 * seg_count)
        return false;
    f->seg_count = seg_count;
    f->end_codes = s + 14;
    f->start_codes = s + 16 + 2 * seg_count;
    f->id_deltas = s + 16 + 4 * seg_count;
    f->id_range_offsets = s + 16 + 6 * seg_count;
    f->glyph_ids = s + 16 + 8 * seg_count;
    f->glyph_id_count = (length - 16 - 8 * seg_count) / 2;
    f->ranges_then_glyphs = true;
    return true;
}

// The glyph count the open font's maxp gives; kAnyGlyph when it has none to give.
std::uint32_t host_glyph_count(plat::HostFont* font)
{
    unsigned char count[2];
    return read_exact(font, kMaxp, 4, count, sizeof count) ? Be16(count) : kAnyGlyph;
}

}  // namespace

// ---------------------------------------------------------------------------
// The lookup itself

namespace pf_detail {

int format4_segment(const Format4Arrays& f, std::uint32_t code)
{
    for (std::uint32_t i = 0; i < f.seg_count; ++i) {
        if (value_of(f.end_codes, i) >= code)
            return static_cast<int>(i);
    }
    return -1;
}

std::uint16_t format4_glyph(const Format4Arrays& f, std::uint32_t code, std::uint32_t num_glyphs,
                            Format4Miss* miss)
{
    if (miss)
        *miss = Format4Miss::kNone;
    const int i = format4_segment(f, code);
    if (i < 0) {
        if (miss)
            *miss = Format4Miss::kNoSegment;
        return 0;
    }
    const std::uint32_t start = value_of(f.start_codes, i);
    if (code < start)
        return 0;
    const std::uint32_t delta = value_of(f.id_deltas, i);
    const std::uint32_t range = value_of(f.id_range_offsets, i);
    std::uint32_t glyph = 0;
    if (range == 0) {
        glyph = (code + delta) & 0xFFFFu;
    } else {
        // Counted in 16-bit units from the start of the idRangeOffset array.
        const std::int64_t position = static_cast<std::int64_t>(i) + range / 2 + (code - start);
        const std::int64_t j = position - f.seg_count;
        std::uint32_t stored = 0;
        if (j >= 0 && j < f.glyph_id_count) {
            stored = value_of(f.glyph_ids, static_cast<std::uint64_t>(j));
        } else if (j < 0 && f.ranges_then_glyphs) {
            stored = value_of(f.id_range_offsets, static_cast<std::uint64_t>(position));
        } else {
            if (miss)
                *miss = Format4Miss::kOutsideArray;
            return 0;
        }
        if (stored == 0)
            return 0;
        glyph = (stored + delta) & 0xFFFFu;
    }
    return glyph < num_glyphs ? static_cast<std::uint16_t>(glyph) : 0;
}

Format4Arrays format4_arrays(const SfntWindowsCmap& cmap)
{
    Format4Arrays f{};
    f.seg_count = cmap.seg_count;
    f.end_codes = cmap.end_codes;
    f.start_codes = cmap.start_codes;
    f.id_deltas = cmap.id_deltas;
    f.id_range_offsets = cmap.id_range_offsets;
    f.glyph_ids = cmap.glyph_ids;
    f.glyph_id_count = cmap.glyph_ids && cmap.glyph_id_count > 0
                           ? static_cast<std::uint32_t>(cmap.glyph_id_count) : 0;
    f.ranges_then_glyphs = false;
    return f;
}

}  // namespace pf_detail

// ---------------------------------------------------------------------------
// Through the host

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
    if (!read_exact(font, kCmap, offset + 14ull, block.data() + kHeaderBytes, length - kHeaderBytes)) {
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
    pf_detail::Format4Arrays f{};
    if (!subtable || !subtable_arrays(subtable, &f))
        return 0;
    const int i = pf_detail::format4_segment(f, code);
    if (i < 0 || code < value_of(f.start_codes, static_cast<std::uint64_t>(i)))
        return 0;
    if (segment)
        *segment = i;
    return 1;
}

std::uint16_t pf_format4_subtable_glyph(const void* subtable, std::uint32_t code,
                                        std::uint32_t num_glyphs)
{
    pf_detail::Format4Arrays f{};
    if (!subtable || !subtable_arrays(subtable, &f))
        return 0;
    return pf_detail::format4_glyph(f, code & 0xFFFFu, num_glyphs, nullptr);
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
    return pf_format4_subtable_glyph(subtable.data(), code, host_glyph_count(font));
}

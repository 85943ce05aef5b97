// TrueType and OpenType fonts: the one table reader of the font component and
// the font-file loader on top of it. The whole font is read into memory (from
// a file or from the installed-font host), its table directory and the tables
// cmap, head, hhea, maxp, hmtx, name, post, OS/2 and CFF decoded into
// `SfntTables`, and the record filled: kind, names, the single-byte encoding
// resolved against the font's cmap subtables, the descriptor metrics in
// 1000-unit space and 256 widths. The font data stays with the record for
// embedding. The installed-font loader (fonts/host_fonts.cpp) decodes with the
// same reader on its own road and fills the record with the same code.
#include <algorithm>
#include <cstring>
#include <memory>

#include "fonts/detail/fonts_imp.h"
#include "fonts/detail/sfnt_reader.h"
#include "fonts/encoding_table.h"
#include "fonts/font_files.h"
#include "fonts/font_objects.h"
#include "fonts/font_record.h"
#include "fonts/host_fonts.h"
#include "platform/byte_order.h"
#include "platform/files.h"
#include "platform/font_host.h"
#include "writer/writer_context.h"

using plat::Be16;
using plat::Be32;

namespace {

constexpr const char* kCaller = "sfnt";
constexpr int kMaxFaceName = 31;                 // bytes of an installed face name
constexpr std::uint64_t kLargestFont = 0x7FFFFFFF;   // 2 GB and more is refused
constexpr std::uint16_t kSmallestUnitsPerEm = 16;
constexpr std::uint16_t kLargestUnitsPerEm = 16384;
constexpr int kMostCmapRecords = 32;             // encoding records the installed road reads

std::uint64_t data_size(const SfntReader* r)
{
    return static_cast<std::uint64_t>(r->end - r->start);
}

// A malformed font: reported once on the font-file road (the file, or a blank
// for an installed font); the installed-font road reports nothing.
bool format_error(WriterContext* ctx, SfntReader* r)
{
    if (!r->failed) {
        r->failed = 1;
        if (!r->installed)
            pw_error(ctx, PW_ERR_FONT_FILE, "%s ", r->path ? r->path : "");
    }
    return false;
}

void* allocate(WriterContext* ctx, std::size_t size)
{
    void* block = pw_calloc(ctx, size ? size : 1, kCaller);
    if (!block)
        pw_fail(ctx, PW_ERR_NO_MEMORY);
    return block;
}

void release(WriterContext* ctx, void* block)
{
    if (block)
        ctx->free_proc(ctx, block);
}

// The bytes one read gave: `held` of them are in the font, every byte after
// them reads as 0.
struct Piece {
    const unsigned char* bytes = nullptr;
    std::uint64_t held = 0;

    unsigned byte(std::uint64_t at) const { return at < held ? bytes[at] : 0u; }
    std::uint16_t u16(std::uint64_t at) const
    {
        return static_cast<std::uint16_t>(byte(at) << 8 | byte(at + 1));
    }
    std::int16_t s16(std::uint64_t at) const { return static_cast<std::int16_t>(u16(at)); }
    std::uint32_t u32(std::uint64_t at) const
    {
        return static_cast<std::uint32_t>(u16(at)) << 16 | u16(at + 2);
    }
    void copy(unsigned char* out, std::size_t n) const
    {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = static_cast<unsigned char>(byte(i));
    }
};

// `n` bytes of table `t` from its byte `at`; false when the road cannot have
// them (nothing reported: the caller decides). The font-file road reads
// within the data, not within the table's length; the installed road reads
// as the host does: within the table and the data, failing when not one
// byte is there.
bool read(const SfntReader* r, const SfntTableEntry& t, std::uint64_t at, std::uint64_t n, Piece* out)
{
    const std::uint64_t size = data_size(r);
    const std::uint64_t from = static_cast<std::uint64_t>(t.offset) + at;
    if (!r->installed) {
        if (from > size || n > size - from)
            return false;
        *out = {r->start + from, n};
        return true;
    }
    if (t.offset > size)
        return false;
    const std::uint64_t table_end = t.offset + std::min<std::uint64_t>(t.length, size - t.offset);
    if (from > table_end || (n > 0 && from == table_end))
        return false;
    *out = {r->start + from, std::min(n, table_end - from)};
    return true;
}

// A read the font must allow: its failure makes the font malformed.
bool need(WriterContext* ctx, SfntReader* r, const SfntTableEntry& t, std::uint64_t at,
          std::uint64_t n, Piece* out)
{
    return read(r, t, at, n, out) || format_error(ctx, r);
}

const SfntTableEntry* table(const SfntReader* r, const char* tag)
{
    const int i = pf_detail::sfnt_table_index(r->tables, tag);
    return i < 0 ? nullptr : &r->tables->directory[i];
}

// A table the font must have: a missing one is a format error.
const SfntTableEntry* required(WriterContext* ctx, SfntReader* r, const char* tag)
{
    const SfntTableEntry* t = table(r, tag);
    if (!t)
        format_error(ctx, r);
    return t;
}

bool read_directory(WriterContext* ctx, SfntReader* r)
{
    SfntTables* t = r->tables;
    if (data_size(r) < 12)
        return format_error(ctx, r);
    const unsigned char* p = r->start;
    const std::uint16_t count = Be16(p + 4);
    if (data_size(r) - 12 < 16ull * count)
        return format_error(ctx, r);
    t->directory = static_cast<SfntTableEntry*>(allocate(ctx, sizeof(SfntTableEntry) * count));
    if (!t->directory)
        return false;
    t->sfnt_version = Be32(p);
    t->num_tables = count;
    t->search_range = Be16(p + 6);
    t->entry_selector = Be16(p + 8);
    t->range_shift = Be16(p + 10);
    for (int i = 0; i < count; ++i) {
        const unsigned char* e = p + 12 + 16 * i;
        SfntTableEntry& entry = t->directory[i];
        std::memcpy(entry.tag, e, 4);
        entry.tag[4] = '\0';
        entry.checksum = Be32(e + 4);
        entry.offset = Be32(e + 8);
        entry.length = Be32(e + 12);
    }
    return true;
}

// `count` 16-bit values of `piece` from byte `at`, decoded into a new block;
// null when memory ran out.
std::uint16_t* decode_array(WriterContext* ctx, const Piece& piece, std::uint64_t at, std::uint64_t count)
{
    auto* values = static_cast<std::uint16_t*>(allocate(ctx, sizeof(std::uint16_t) * count));
    for (std::uint64_t i = 0; values && i < count; ++i)
        values[i] = piece.u16(at + 2 * i);
    return values;
}

// The segment arrays and glyph index array of a format-4 subtable from its
// body (the bytes after the 14-byte header): endCode, the pad, startCode,
// idDelta, idRangeOffset, the glyph index array.
bool decode_format4(WriterContext* ctx, const Piece& body, int seg_count, int glyph_count,
                    SfntWindowsCmap* w)
{
    const std::uint64_t array = 2ull * seg_count;
    w->end_codes = decode_array(ctx, body, 0, seg_count);
    w->start_codes = decode_array(ctx, body, array + 2, seg_count);
    w->id_deltas = decode_array(ctx, body, 2 * array + 2, seg_count);
    w->id_range_offsets = decode_array(ctx, body, 3 * array + 2, seg_count);
    if (glyph_count > 0)
        w->glyph_ids = decode_array(ctx, body, 4 * array + 2, glyph_count);
    if (!w->end_codes || !w->start_codes || !w->id_deltas || !w->id_range_offsets ||
        (glyph_count > 0 && !w->glyph_ids))
        return false;
    w->seg_count = static_cast<std::uint16_t>(seg_count);
    w->glyph_id_count = glyph_count > 0 ? glyph_count : 0;
    return true;
}

void keep_format4_header(const Piece& h, std::uint16_t encoding, SfntWindowsCmap* w)
{
    w->encoding_id = encoding;
    w->format = h.u16(0);
    w->length = h.u16(2);
    w->language = h.u16(4);
    w->seg_count_x2 = h.u16(6);
    w->search_range = h.u16(8);
    w->entry_selector = h.u16(10);
    w->range_shift = h.u16(12);
}

// Font-file road: a Macintosh subtable of `format` at `at` in the cmap table.
bool read_mac_subtable(WriterContext* ctx, SfntReader* r, const SfntTableEntry& cmap,
                       std::uint64_t at, std::uint16_t format)
{
    SfntMacCmap& mac = r->tables->mac;
    Piece p;
    if (format == 0) {
        if (!need(ctx, r, cmap, at + 2, 4 + 256, &p))
            return false;
        mac.format = 0;
        mac.first_code = 0;
        mac.entry_count = 256;
        for (int code = 0; code < 256; ++code)
            mac.glyphs[code] = static_cast<std::uint16_t>(p.byte(4 + code));
        mac.present = 1;
        return true;
    }
    if (!need(ctx, r, cmap, at + 2, 8, &p))
        return false;
    const std::uint16_t first = p.u16(4);
    const std::uint16_t count = p.u16(6);
    if (first + count > 256)
        return format_error(ctx, r);
    Piece ids;
    if (!need(ctx, r, cmap, at + 10, 2ull * count, &ids))
        return false;
    mac.format = 6;
    mac.first_code = first;
    mac.entry_count = count;
    std::memset(mac.glyphs, 0, sizeof mac.glyphs);
    for (int k = 0; k < count; ++k)
        mac.glyphs[first + k] = ids.u16(2ull * k);
    mac.present = 1;
    return true;
}

// Font-file road: the (3,0) or (3,1) subtable at `at`; it must be format 4
// with segment arrays that end in 0xFFFF, and it must be the only one.
bool read_file_windows_subtable(WriterContext* ctx, SfntReader* r, const SfntTableEntry& cmap,
                                std::uint64_t at, std::uint16_t encoding)
{
    SfntWindowsCmap& w = r->tables->cmap;
    if (w.present)
        return format_error(ctx, r);   // both a symbol and a Unicode subtable
    Piece h;
    if (!need(ctx, r, cmap, at, 14, &h))
        return false;
    if (h.u16(0) != 4)
        return format_error(ctx, r);
    const int length = h.u16(2);
    const int seg_count = h.u16(6) / 2;
    const int glyph_count = (length - 8 * seg_count - 16) / 2;
    if (glyph_count < 0 || glyph_count >= length)
        return format_error(ctx, r);
    Piece body;
    if (!need(ctx, r, cmap, at + 14, 8ull * seg_count + 2 + 2ull * glyph_count, &body))
        return false;
    if (seg_count == 0 || body.u16(2ull * seg_count - 2) != 0xFFFF)
        return format_error(ctx, r);
    keep_format4_header(h, encoding, &w);
    w.present = 1;
    return decode_format4(ctx, body, seg_count, glyph_count, &w);
}

bool read_file_cmap(WriterContext* ctx, SfntReader* r, const SfntTableEntry& cmap)
{
    Piece h;
    if (!need(ctx, r, cmap, 0, 4, &h))
        return false;
    const std::uint16_t count = h.u16(2);
    for (int i = 0; i < count; ++i) {
        Piece rec;
        if (!need(ctx, r, cmap, 4ull + 8ull * i, 8, &rec))
            return false;
        const std::uint16_t platform = rec.u16(0);
        const std::uint16_t encoding = rec.u16(2);
        const std::uint64_t at = rec.u32(4);
        if (platform == 1 && encoding == 0) {
            Piece f;
            if (!need(ctx, r, cmap, at, 2, &f))
                return false;
            const std::uint16_t format = f.u16(0);
            if ((format == 0 || format == 6) && !r->tables->mac.present &&
                !read_mac_subtable(ctx, r, cmap, at, format))
                return false;
        } else if (platform == 3 && (encoding == 0 || encoding == 1)) {
            if (!read_file_windows_subtable(ctx, r, cmap, at, encoding))
                return false;
        }
    }
    return true;
}

// Installed road: the first platform-3 record of at most 32, whose subtable
// must be format 4. A subtable too short for its segment arrays is kept
// without segments: every code then gives glyph 0.
bool read_installed_cmap(WriterContext* ctx, SfntReader* r, const SfntTableEntry& cmap)
{
    Piece h;
    if (!need(ctx, r, cmap, 0, 4, &h))
        return false;
    const int count = h.u16(2);
    if (count == 0 || count > kMostCmapRecords)
        return format_error(ctx, r);
    Piece records;
    if (!need(ctx, r, cmap, 4, 8ull * count, &records))
        return false;
    int chosen = -1;
    for (int i = 0; i < count && chosen < 0; ++i) {
        if (records.u16(8ull * i) == 3)
            chosen = i;
    }
    if (chosen < 0)
        return format_error(ctx, r);
    const std::uint64_t at = records.u32(8ull * chosen + 4);
    Piece header;
    if (!need(ctx, r, cmap, at, 14, &header))
        return false;
    if (header.u16(0) != 4)
        return format_error(ctx, r);
    SfntWindowsCmap& w = r->tables->cmap;
    keep_format4_header(header, records.u16(8ull * chosen + 2), &w);
    w.present = 1;
    const int seg_count = w.seg_count_x2 / 2;
    if (w.length < 16 + 8 * seg_count)
        return true;
    Piece body;
    if (!need(ctx, r, cmap, at + 14, w.length - 14u, &body))
        return false;
    return decode_format4(ctx, body, seg_count, (w.length - 8 * seg_count - 16) / 2, &w);
}

bool read_head(WriterContext* ctx, SfntReader* r, const SfntTableEntry& head)
{
    SfntTables* t = r->tables;
    Piece p;
    if (!need(ctx, r, head, 0, sizeof t->head, &p))
        return false;
    p.copy(t->head, sizeof t->head);
    t->units_per_em = p.u16(18);
    t->x_min = p.s16(36);
    t->y_min = p.s16(38);
    t->x_max = p.s16(40);
    t->y_max = p.s16(42);
    // Every metric is divided by it.
    if (t->units_per_em < kSmallestUnitsPerEm || t->units_per_em > kLargestUnitsPerEm)
        return format_error(ctx, r);
    return true;
}

bool read_hhea(WriterContext* ctx, SfntReader* r, const SfntTableEntry& hhea)
{
    SfntTables* t = r->tables;
    Piece p;
    if (!need(ctx, r, hhea, 0, sizeof t->hhea, &p))
        return false;
    p.copy(t->hhea, sizeof t->hhea);
    t->number_of_hmetrics = p.u16(34);
    return true;
}

// maxp as far as the table goes: version 0.5 (CFF fonts) holds only the
// version and numGlyphs.
bool read_maxp(WriterContext* ctx, SfntReader* r)
{
    SfntTables* t = r->tables;
    const SfntTableEntry* e = required(ctx, r, "maxp");
    Piece p;
    if (!e || !need(ctx, r, *e, 0, std::min<std::uint64_t>(e->length, sizeof t->maxp), &p))
        return false;
    p.copy(t->maxp, sizeof t->maxp);
    t->num_glyphs = p.held >= 6 ? p.u16(4) : 0;
    return true;
}

bool read_hmtx(WriterContext* ctx, SfntReader* r)
{
    SfntTables* t = r->tables;
    const SfntTableEntry* e = required(ctx, r, "hmtx");
    if (!e)
        return false;
    const int long_metrics = t->number_of_hmetrics;
    const int glyphs = t->num_glyphs;
    if (long_metrics == 0 || glyphs < long_metrics)
        return format_error(ctx, r);
    Piece p;
    if (!need(ctx, r, *e, 0, 4ull * long_metrics + 2ull * (glyphs - long_metrics), &p))
        return false;
    t->advances = static_cast<std::uint16_t*>(allocate(ctx, sizeof(std::uint16_t) * long_metrics));
    t->left_side_bearings = static_cast<std::int16_t*>(allocate(ctx, sizeof(std::int16_t) * glyphs));
    if (!t->advances || !t->left_side_bearings)
        return false;
    for (int g = 0; g < glyphs; ++g) {
        if (g < long_metrics) {
            t->advances[g] = p.u16(4ull * g);
            t->left_side_bearings[g] = p.s16(4ull * g + 2);
        } else {
            t->left_side_bearings[g] = p.s16(4ull * long_metrics + 2ull * (g - long_metrics));
        }
    }
    return true;
}

// Names 0 to 6: the first suitable record of each ID (an empty one does not
// count), Macintosh in any language, Windows in US English. The font-file
// road needs a name table of format 0, Windows strings of even length and
// the full name; the installed road the full or the PostScript name, and a
// string the table does not hold stays empty there.
bool read_name(WriterContext* ctx, SfntReader* r)
{
    SfntTables* t = r->tables;
    const SfntTableEntry* e = required(ctx, r, "name");
    if (!e)
        return false;
    t->name_length = e->length;
    Piece h;
    if (!need(ctx, r, *e, 0, 6, &h))
        return false;
    if (!r->installed && h.u16(0) != 0)
        return format_error(ctx, r);
    const std::uint16_t count = h.u16(2);
    const std::uint16_t strings = h.u16(4);
    Piece records;
    if (count > 0 && !need(ctx, r, *e, 6, 12ull * count, &records))
        return false;

    int taken[7] = {-1, -1, -1, -1, -1, -1, -1};
    auto length_of = [&records](int i) { return records.u16(12ull * i + 8); };
    for (int i = 0; i < count; ++i) {
        const std::uint16_t platform = records.u16(12ull * i);
        const std::uint16_t language = records.u16(12ull * i + 4);
        const std::uint16_t id = records.u16(12ull * i + 6);
        if (id >= 7 || (taken[id] >= 0 && length_of(taken[id]) != 0))
            continue;
        if (platform != 1 && !(platform == 3 && language == 0x409))
            continue;
        if (!r->installed && platform == 3 && length_of(i) % 2 != 0)
            return format_error(ctx, r);
        taken[id] = i;
    }
    for (int id = 0; id < 7; ++id) {
        const int i = taken[id];
        if (i < 0 || length_of(i) == 0)
            continue;
        const std::uint16_t length = length_of(i);
        auto* text = static_cast<char*>(allocate(ctx, length + 1u));
        if (!text)
            return false;
        t->names[id] = text;
        Piece s;
        const std::uint64_t at = static_cast<std::uint64_t>(strings) + records.u16(12ull * i + 10);
        if (!read(r, *e, at, length, &s)) {
            if (!r->installed)
                return format_error(ctx, r);
            continue;   // stays empty
        }
        if (records.u16(12ull * i) == 3) {
            for (int k = 0; k < length / 2; ++k)
                text[k] = static_cast<char>(s.byte(2ull * k + 1));   // the low byte of each UTF-16 unit
        } else {
            s.copy(reinterpret_cast<unsigned char*>(text), length);
        }
    }
    if (!t->names[4] && (!r->installed || !t->names[6]))
        return format_error(ctx, r);
    return true;
}

bool read_post(WriterContext* ctx, SfntReader* r)
{
    SfntTables* t = r->tables;
    const SfntTableEntry* e = required(ctx, r, "post");
    Piece p;
    if (!e || !need(ctx, r, *e, 0, sizeof t->post, &p))
        return false;
    p.copy(t->post, sizeof t->post);
    t->italic_angle = static_cast<float>(static_cast<std::int32_t>(p.u32(4)) / 65536.0);
    t->underline_position = p.s16(8);
    t->underline_thickness = p.s16(10);
    t->is_fixed_pitch = p.u32(12);
    return true;
}

// OS/2 as far as its version goes: version 0 ends after usWinDescent,
// version 1 after the code-page ranges, 2 and later after usMaxContext.
bool read_os2(WriterContext* ctx, SfntReader* r)
{
    SfntOs2& o = r->tables->os2;
    const SfntTableEntry* e = required(ctx, r, "OS/2");
    Piece p;
    if (!e || !need(ctx, r, *e, 0, 2, &p))
        return false;
    const std::uint16_t version = p.u16(0);
    const std::uint64_t size = version == 0 ? 78 : version == 1 ? 86 : 96;
    if (!need(ctx, r, *e, 0, size, &p))
        return false;
    o.version = version;
    o.weight_class = p.u16(4);
    o.fs_type = p.u16(8);
    o.first_char_index = p.u16(64);
    o.typo_ascender = p.s16(68);
    o.typo_descender = p.s16(70);
    if (version >= 1) {
        o.code_page_range1 = p.u32(78);
        o.code_page_range2 = p.u32(82);
    }
    if (version >= 2) {
        o.x_height = p.s16(86);
        o.cap_height = p.s16(88);
    }
    return true;
}

// The CFF table of an OpenType font, which is embedded on its own: it is
// taken only when it lies inside the data, and on the font-file road one
// that does not is malformed.
bool read_cff(WriterContext* ctx, SfntReader* r)
{
    SfntTables* t = r->tables;
    const SfntTableEntry* e = table(r, "CFF ");
    if (!e)
        return true;
    if (static_cast<std::uint64_t>(e->offset) + e->length > data_size(r))
        return r->installed || format_error(ctx, r);
    t->has_cff = 1;
    t->cff_offset = e->offset;
    t->cff_length = e->length;
    return true;
}

// Installed road: loca as 32-bit offsets (short ones doubled; head then says
// long). A font without a readable loca simply has none.
void read_loca(WriterContext* ctx, SfntReader* r)
{
    SfntTables* t = r->tables;
    const SfntTableEntry* e = table(r, "loca");
    if (!e)
        return;
    const std::uint32_t count = t->num_glyphs + 1u;
    const bool short_offsets = static_cast<std::int16_t>(Be16(t->head + 50)) == 0;
    Piece p;
    if (!read(r, *e, 0, (short_offsets ? 2ull : 4ull) * count, &p))
        return;
    t->loca = static_cast<std::uint32_t*>(allocate(ctx, sizeof(std::uint32_t) * count));
    if (!t->loca)
        return;
    for (std::uint32_t i = 0; i < count; ++i)
        t->loca[i] = short_offsets ? 2u * p.u16(2ull * i) : p.u32(4ull * i);
    t->loca_count = static_cast<std::int32_t>(count);
    t->head[50] = 0;
    t->head[51] = 1;
}

// Installed road: a hinting table whole, as far as the data holds it.
void read_program(WriterContext* ctx, SfntReader* r, const char* tag, unsigned char** bytes,
                  std::uint32_t* length)
{
    const SfntTableEntry* e = table(r, tag);
    Piece p;
    if (!e || e->length == 0 || !read(r, *e, 0, e->length, &p))
        return;
    *bytes = static_cast<unsigned char*>(allocate(ctx, p.held));
    if (*bytes) {
        p.copy(*bytes, p.held);
        *length = static_cast<std::uint32_t>(p.held);
    }
}

// S(v): v in 1000-unit space, rounded half away from zero.
int scaled(const SfntTables* t, int value)
{
    return pf_detail::to_1000_units(value, t->units_per_em);
}

void report_option(WriterContext* ctx, int number, const char* text)
{
    if (ctx->report_resource_errors)
        pw_error(ctx, number, "%s", text ? text : "");
}

// The encoding the font can give for the requested one (-3 when none);
// sets the Symbolic flag for a symbol font read as its own encoding.
int resolve_encoding(WriterContext* ctx, SfntReader* r, FontRecord* record, int requested,
                     const char* font_name)
{
    const SfntWindowsCmap& w = r->tables->cmap;
    const bool mac = r->tables->mac.present != 0;
    if (!w.present && !mac) {
        report_option(ctx, PW_ERR_FONT_FILE, font_name);
        return -3;
    }
    int result = requested;
    if (requested == PF_ENCODING_BUILTIN) {
        if (w.present && w.encoding_id == 0) {
            record->flags |= 4;
        } else {
            result = w.present ? 0 : 1;
            pw_error(ctx, PW_ERR_FONT_MISMATCH, "%s", font_name);
        }
    } else if (requested == 0) {
        if (!w.present) {
            report_option(ctx, PW_ERR_FONT_ENCODING, font_name);
            return -3;
        }
        if (w.encoding_id == 0) {
            record->flags |= 4;
            result = PF_ENCODING_BUILTIN;
            pw_error(ctx, PW_ERR_FONT_MISMATCH, "%s", font_name);
        }
    } else if (requested == 1) {
        if (!mac) {
            report_option(ctx, PW_ERR_FONT_ENCODING, font_name);
            return -3;
        }
    } else if (!w.present || !pf_encoding(ctx, requested)) {
        report_option(ctx, PW_ERR_FONT_ENCODING, font_name);
        return -3;
    }
    return result;
}

// Gives a loaded encoding its Unicode values from its glyph names (kept by
// the shared table for every later font); false when memory ran out.
bool give_unicode_values(WriterContext* ctx, int index)
{
    const EncodingTable* table = pf_encoding(ctx, index);
    if (!table || table->unicode_values)
        return true;
    auto* values = static_cast<std::uint16_t*>(pw_calloc(ctx, 256 * sizeof(std::uint16_t), kCaller));
    if (!values) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return false;
    }
    pf_encoding_unicode_from_names(table, values);
    // Only loaded tables lack the values, and those belong to the context.
    const_cast<EncodingTable*>(table)->unicode_values = values;
    return true;
}

bool fill_widths(WriterContext* ctx, SfntReader* r, FontRecord* record)
{
    const bool symbolic = (record->flags & 4) != 0;
    const int index = record->encoding_index;
    const EncodingTable* table = index >= 0 ? pf_encoding(ctx, index) : nullptr;
    const std::uint32_t first_char = r->tables->os2.first_char_index;
    for (int code = 0; code < 256; ++code) {
        std::int32_t glyph = 0;
        if (index == 1)
            glyph = pf_mac_cmap_glyph(ctx, r, code);
        else if (symbolic)
            glyph = pf_format4_glyph(ctx, r, (first_char & 0xFF00u) + code);
        else
            glyph = pf_format4_glyph(ctx, r, table && table->unicode_values
                                                 ? table->unicode_values[code] : 0);
        if (glyph < 0)
            return false;
        record->widths[code] = pf_sfnt_glyph_width(r, glyph);
    }
    return true;
}

// Font-file road: encoding, embedding test and name, then what both roads fill.
bool fill_record(WriterContext* ctx, SfntReader* r, FontRecord* record, const char* name,
                 int encoding_index, int embed)
{
    const SfntTables* t = r->tables;
    const char* font_name = r->path ? t->names[4] : name;
    const int resolved = resolve_encoding(ctx, r, record, encoding_index, font_name);
    if (resolved == -3)
        return false;
    if (embed == 1 && t->os2.fs_type == 2) {
        // Restricted-licence embedding: the font is used, but not embedded.
        report_option(ctx, PW_ERR_FONT_EMBEDDING, font_name);
        record->embedding_refused = 1;
    }
    record->encoding_index = resolved;
    record->name = pf_detail::copy_text(ctx, font_name);
    return record->name && pf_fill_sfnt_record(ctx, r, record);
}

void release_font_data(WriterContext* ctx, FontRecord* record)
{
    release(ctx, record->font_data);
    record->font_data = nullptr;
    record->font_data_length = 0;
}

// The whole file into the record's font data; false (error 2) when it cannot
// be opened as a regular file, is empty or 2 GB or more, or reads short.
bool read_font_file(WriterContext* ctx, const char* path, FontRecord* record)
{
    std::FILE* file = plat::OpenRegularFile(path);
    long length = -1;
    if (file && std::fseek(file, 0, SEEK_END) == 0)
        length = std::ftell(file);
    bool ok = file && length > 0 && static_cast<std::uint64_t>(length) < kLargestFont &&
              std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        record->font_data = static_cast<unsigned char*>(ctx->alloc_proc(ctx, length, kCaller));
        if (!record->font_data) {
            pw_fail(ctx, PW_ERR_NO_MEMORY);
            ok = false;
        } else {
            record->font_data_length = static_cast<std::int32_t>(length);
            ok = std::fread(record->font_data, 1, length, file) == static_cast<std::size_t>(length);
        }
    }
    if (file)
        std::fclose(file);
    if (!ok) {
        release_font_data(ctx, record);
        if (!pw_failed(ctx))
            report_option(ctx, PW_ERR_FONT_FILE, path);
    }
    return ok;
}

bool starts_with(const FontRecord* record, const char* tag)
{
    return record->font_data_length >= 4 && std::memcmp(record->font_data, tag, 4) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The decoded tables

namespace pf_detail {

int sfnt_table_index(const SfntTables* tables, const char* tag)
{
    if (!tables || !tables->directory || !tag)
        return -1;
    for (int i = 0; i < tables->num_tables; ++i) {
        if (std::memcmp(tables->directory[i].tag, tag, 4) == 0)
            return i;
    }
    return -1;
}

void free_sfnt_tables(WriterContext* ctx, SfntTables* t)
{
    if (!pw_valid(ctx) || !t)
        return;
    void* blocks[] = {t->directory,        t->cmap.end_codes,  t->cmap.start_codes,
                      t->cmap.id_deltas,   t->cmap.id_range_offsets, t->cmap.glyph_ids,
                      t->advances,         t->left_side_bearings,    t->loca,
                      t->cvt,              t->fpgm,            t->prep};
    for (void* block : blocks)
        release(ctx, block);
    for (char*& name : t->names) {
        release(ctx, name);
        name = nullptr;
    }
    t->directory = nullptr;
    t->num_tables = 0;
    t->cmap = {};
    t->advances = nullptr;
    t->left_side_bearings = nullptr;
    t->loca = nullptr;
    t->loca_count = 0;
    t->cvt = t->fpgm = t->prep = nullptr;
    t->cvt_count = 0;
    t->fpgm_length = t->prep_length = 0;
}

std::uint16_t sfnt_cmap_glyph(const SfntTables* t, std::uint32_t code, Format4Miss* miss)
{
    if (miss)
        *miss = Format4Miss::kNone;
    if (!t || !t->cmap.present)
        return 0;
    return format4_glyph(format4_arrays(t->cmap), code, t->num_glyphs, miss);
}

std::int32_t sfnt_glyph_advance(const SfntTables* t, std::uint32_t glyph)
{
    if (!t || !t->advances || t->number_of_hmetrics == 0 || t->units_per_em == 0)
        return 0;
    if (glyph >= t->num_glyphs)
        glyph = 0;
    const std::uint32_t last = t->number_of_hmetrics - 1u;
    return static_cast<std::int32_t>(t->advances[glyph < last ? glyph : last]) * 1000 /
           t->units_per_em;
}

}  // namespace pf_detail

// ---------------------------------------------------------------------------
// Reader

void pf_init_sfnt_reader(SfntReader* reader, const unsigned char* data, std::uint64_t length,
                         const char* path, int installed, SfntTables* tables)
{
    std::memset(static_cast<void*>(reader), 0, sizeof *reader);
    reader->start = data;
    reader->end = data + length;
    reader->path = path;
    reader->installed = installed ? 1 : 0;
    reader->tables = tables ? tables : &reader->own;
}

int pf_sfnt_find_table(const SfntReader* reader, const char* tag)
{
    return reader ? pf_detail::sfnt_table_index(reader->tables, tag) : -1;
}

int pf_read_sfnt_tables(WriterContext* ctx, SfntReader* r)
{
    if (!pw_valid(ctx) || !r || !r->tables || !read_directory(ctx, r))
        return 0;
    // A font without these three is no font of this kind: not reported.
    const SfntTableEntry* cmap = table(r, "cmap");
    if (!cmap || !(r->installed ? read_installed_cmap(ctx, r, *cmap) : read_file_cmap(ctx, r, *cmap)))
        return 0;
    const SfntTableEntry* head = table(r, "head");
    if (!head || !read_head(ctx, r, *head))
        return 0;
    const SfntTableEntry* hhea = table(r, "hhea");
    if (!hhea || !read_hhea(ctx, r, *hhea))
        return 0;
    if (!read_maxp(ctx, r) || !read_hmtx(ctx, r) || !read_name(ctx, r) || !read_post(ctx, r) ||
        !read_os2(ctx, r) || !read_cff(ctx, r))
        return 0;
    if (r->installed) {
        SfntTables* t = r->tables;
        read_loca(ctx, r);
        read_program(ctx, r, "fpgm", &t->fpgm, &t->fpgm_length);
        std::uint32_t cvt_length = 0;
        read_program(ctx, r, "cvt ", &t->cvt, &cvt_length);
        t->cvt_count = static_cast<std::int32_t>(cvt_length / 2);
        read_program(ctx, r, "prep", &t->prep, &t->prep_length);
    }
    return pw_failed(ctx) ? 0 : 1;
}

std::int32_t pf_format4_glyph(WriterContext* ctx, SfntReader* r, std::uint32_t code)
{
    if (!r->tables->cmap.present) {
        if (r->installed)
            return 0;
        pw_error(ctx, PW_ERR_FONT_FILE, "%s ", r->path ? r->path : "");
        return -1;
    }
    pf_detail::Format4Miss miss = pf_detail::Format4Miss::kNone;
    const std::uint16_t glyph = pf_detail::sfnt_cmap_glyph(r->tables, code, &miss);
    if (miss != pf_detail::Format4Miss::kNone && !r->installed) {
        format_error(ctx, r);
        return -1;
    }
    return glyph;
}

std::int32_t pf_mac_cmap_glyph(WriterContext* ctx, SfntReader* r, std::int32_t code)
{
    const SfntTables* t = r->tables;
    if (!t->mac.present || code < 0 || code > 255) {
        pw_error(ctx, PW_ERR_FONT_FILE, "%s ", r->path ? r->path : "");
        return -1;
    }
    const std::uint16_t glyph = t->mac.glyphs[code];
    return glyph < t->num_glyphs ? glyph : 0;
}

std::int32_t pf_sfnt_glyph_width(const SfntReader* r, std::int32_t glyph)
{
    return glyph < 0 ? 0 : pf_detail::sfnt_glyph_advance(r->tables, static_cast<std::uint32_t>(glyph));
}

bool pf_fill_sfnt_record(WriterContext* ctx, SfntReader* r, FontRecord* record)
{
    const SfntTables* t = r->tables;
    record->postscript_name = pf_detail::copy_text(ctx, t->names[6] ? t->names[6] : t->names[4]);
    const bool unicode_font = t->cmap.present && t->cmap.encoding_id == 1;
    record->encoding_scheme =
        pf_detail::copy_text(ctx, unicode_font ? "AdobeStandardEncoding" : "FontSpecific");
    if (!record->postscript_name || !record->encoding_scheme)
        return false;

    record->bbox[0] = static_cast<float>(scaled(t, t->x_min));
    record->bbox[1] = static_cast<float>(scaled(t, t->y_min));
    record->bbox[2] = static_cast<float>(scaled(t, t->x_max));
    record->bbox[3] = static_cast<float>(scaled(t, t->y_max));
    record->underline_position = scaled(t, t->underline_position);
    record->underline_thickness = scaled(t, t->underline_thickness);
    record->cap_height = t->os2.cap_height != 0 ? scaled(t, t->os2.cap_height) : 666;
    record->x_height = scaled(t, t->os2.x_height);
    record->ascent = scaled(t, t->os2.typo_ascender);
    record->descent = scaled(t, t->os2.typo_descender);
    record->italic_angle = t->italic_angle;
    record->fixed_pitch = t->is_fixed_pitch != 0 ? 1 : 0;
    const float weight = t->os2.weight_class * 0.015384615f;   // 1/65 in single precision
    record->stem_v = static_cast<std::int32_t>(50 + weight * weight);

    const int index = record->encoding_index;
    if (index >= 0 && (record->flags & 4) == 0 && !give_unicode_values(ctx, index))
        return false;
    if (!fill_widths(ctx, r, record))
        return false;
    record->char_metrics_count = 256;
    return true;
}

void pf_free_sfnt_reader(WriterContext* ctx, SfntReader* reader)
{
    if (!pw_valid(ctx) || !reader)
        return;
    pf_detail::free_sfnt_tables(ctx, &reader->own);
    ctx->free_proc(ctx, reader);
}

int pf_parse_sfnt_data(WriterContext* ctx, FontRecord* record, const char* path,
                       const char* name, int encoding_index, int embed)
{
    if (!pw_valid(ctx) || !record || !record->font_data || record->font_data_length <= 0)
        return 0;
    auto* r = static_cast<SfntReader*>(allocate(ctx, sizeof(SfntReader)));
    if (!r) {
        release_font_data(ctx, record);
        return 0;
    }
    pf_init_sfnt_reader(r, record->font_data, static_cast<std::uint64_t>(record->font_data_length),
                        path, 0, nullptr);

    bool ok = true;
    if (starts_with(record, "ttcf")) {
        // A collection holds several fonts; one would have to be chosen.
        ok = format_error(ctx, r);
    }
    ok = ok && pf_read_sfnt_tables(ctx, r) == 1;
    if (ok) {
        const SfntTables* t = r->tables;
        if (t->has_cff) {
            record->kind = PF_KIND_OPENTYPE_CFF;
            record->cff_offset = static_cast<std::int32_t>(t->cff_offset);
            record->cff_length = static_cast<std::int32_t>(t->cff_length);
        } else {
            record->kind = PF_KIND_TRUETYPE;
            ok = (table(r, "glyf") || format_error(ctx, r)) && (table(r, "loca") || format_error(ctx, r));
        }
    }
    ok = ok && fill_record(ctx, r, record, name, encoding_index, embed);
    pf_free_sfnt_reader(ctx, r);
    if (!ok)
        release_font_data(ctx, record);
    return ok ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Loading

int pf_read_installed_font_file(WriterContext* ctx, const char* face, FontRecord* record)
{
    if (!pw_valid(ctx) || !face || !record)
        return 0;
    if (std::strlen(face) > static_cast<std::size_t>(kMaxFaceName)) {
        report_option(ctx, PW_ERR_FACE_NAME, face);
        return 0;
    }
    std::unique_ptr<plat::HostFont> font = plat::CurrentFontHost().Open(
        face, ctx->font_bold ? 700 : 0, ctx->font_italic != 0);
    return font ? pf_read_host_font_data(ctx, font.get(), record) : 0;
}

int pf_parse_truetype_font(WriterContext* ctx, const char* path, const char* name,
                           FontRecord* record, int encoding_index, int embed)
{
    if (!pw_valid(ctx) || !record || (!path && !name))
        return 0;
    pf_init_font_record(ctx, record);
    if (path ? !read_font_file(ctx, path, record)
             : pf_read_installed_font_file(ctx, name, record) != 1)
        return 0;
    return pf_parse_sfnt_data(ctx, record, path, name, encoding_index, embed);
}

int pf_load_truetype_font(WriterContext* ctx, FontRecord* record, const char* name,
                          int encoding_index, const char* path, int embed)
{
    if (pf_parse_truetype_font(ctx, path, name, record, encoding_index, embed) != 1)
        return 0;
    pf_compute_font_flags(ctx, record);
    return 1;
}

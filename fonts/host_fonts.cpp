// Installed fonts by face name: the font is opened through the installed-font
// host, its character set and whole data taken, and its tables read one by
// one with the host's GetFontData-like reads into a `HostFontTables` block
// that stays with the record for the font dictionaries and the subset. The
// record gets names, encoding, metrics and widths as the font-file loader
// gives them.
#include "fonts/host_fonts.h"

#include <cstring>
#include <memory>

#include "fonts/detail/fonts_imp.h"
#include "fonts/detail/host_font_tables.h"
#include "fonts/encoding_table.h"
#include "fonts/font_objects.h"
#include "fonts/font_record.h"
#include "platform/byte_order.h"
#include "platform/font_host.h"
#include "writer/writer_context.h"

using plat::Be16;
using plat::Be32;
using plat::SignedBe16;

namespace {

constexpr const char* kCaller = "host fonts";
constexpr std::size_t kMaxFaceName = 31;
constexpr int kMaxCmapRecords = 32;
constexpr std::uint16_t kSmallestUnitsPerEm = 16;
constexpr std::uint16_t kLargestUnitsPerEm = 16384;

constexpr std::uint32_t tag_of(const char (&t)[5])
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(t[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(t[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(t[2])) << 8 |
           static_cast<unsigned char>(t[3]);
}

constexpr std::uint32_t kCmap = tag_of("cmap");
constexpr std::uint32_t kHead = tag_of("head");
constexpr std::uint32_t kHhea = tag_of("hhea");
constexpr std::uint32_t kMaxp = tag_of("maxp");
constexpr std::uint32_t kLoca = tag_of("loca");
constexpr std::uint32_t kFpgm = tag_of("fpgm");
constexpr std::uint32_t kCvt = tag_of("cvt ");
constexpr std::uint32_t kPrep = tag_of("prep");
constexpr std::uint32_t kHmtx = tag_of("hmtx");
constexpr std::uint32_t kName = tag_of("name");
constexpr std::uint32_t kPost = tag_of("post");
constexpr std::uint32_t kOs2 = tag_of("OS/2");
constexpr std::uint32_t kCff = tag_of("CFF ");
constexpr std::uint32_t kGlyf = tag_of("glyf");

void release(WriterContext* ctx, void* block)
{
    if (block)
        ctx->free_proc(ctx, block);
}

void* allocate(WriterContext* ctx, std::size_t size)
{
    void* block = pw_calloc(ctx, size, kCaller);
    if (!block)
        pw_fail(ctx, PW_ERR_NO_MEMORY);
    return block;
}

// One read through the host, as GDI counts it: an error or no byte at all is
// a failed read. Bytes the table does not have stay zero.
bool read(plat::HostFont* font, std::uint32_t tag, std::uint64_t offset, void* buffer,
          std::uint64_t size)
{
    std::memset(buffer, 0, size);
    if (offset > 0xFFFFFFFFu || size > 0xFFFFFFFFu)
        return false;
    if (size == 0)
        return true;
    return font->ReadData(tag, static_cast<std::uint32_t>(offset), buffer,
                          static_cast<std::uint32_t>(size)) > 0;
}

// A block of `size` bytes read from table `tag` at `offset`; null (nothing
// to release) when memory ran out or the read failed.
unsigned char* read_block(WriterContext* ctx, plat::HostFont* font, std::uint32_t tag,
                          std::uint64_t offset, std::uint64_t size)
{
    auto* block = static_cast<unsigned char*>(allocate(ctx, size));
    if (block && !read(font, tag, offset, block, size)) {
        release(ctx, block);
        return nullptr;
    }
    return block;
}

const HostTableRecord* directory_entry(const HostFontTables* t, std::uint32_t tag)
{
    for (int i = 0; i < t->num_tables; ++i) {
        if (t->directory[i].tag == tag)
            return &t->directory[i];
    }
    return nullptr;
}

bool read_directory(WriterContext* ctx, plat::HostFont* font, HostFontTables* t)
{
    unsigned char offsets[12];
    if (font->ReadData(0, 0, offsets, sizeof offsets) != sizeof offsets)
        return false;
    t->sfnt_version = Be32(offsets);
    t->num_tables = Be16(offsets + 4);
    t->search_range = Be16(offsets + 6);
    t->entry_selector = Be16(offsets + 8);
    t->range_shift = Be16(offsets + 10);
    const std::uint32_t bytes = 16u * t->num_tables;
    auto* entries = static_cast<unsigned char*>(allocate(ctx, bytes));
    t->directory = static_cast<HostTableRecord*>(
        allocate(ctx, sizeof(HostTableRecord) * (t->num_tables ? t->num_tables : 1)));
    bool ok = entries && t->directory &&
              font->ReadData(0, 12, entries, bytes) == static_cast<std::int64_t>(bytes);
    for (int i = 0; ok && i < t->num_tables; ++i) {
        const unsigned char* e = entries + 16 * i;
        t->directory[i] = {Be32(e), Be32(e + 4), Be32(e + 8), Be32(e + 12)};
    }
    release(ctx, entries);
    if (!ok)
        t->num_tables = 0;
    return ok;
}

// The first platform-3 encoding record's subtable, which must be format 4.
// A subtable too short for its segment arrays is kept without segments:
// every code then gives glyph 0.
bool read_cmap(WriterContext* ctx, plat::HostFont* font, HostFontTables* t)
{
    unsigned char header[4];
    if (!read(font, kCmap, 0, header, sizeof header))
        return false;
    const int count = Be16(header + 2);
    if (count == 0 || count > kMaxCmapRecords)
        return false;
    unsigned char records[8 * kMaxCmapRecords];
    if (!read(font, kCmap, 4, records, 8ull * count))
        return false;
    int chosen = -1;
    for (int i = 0; i < count && chosen < 0; ++i) {
        if (Be16(records + 8 * i) == 3)
            chosen = i;
    }
    if (chosen < 0)
        return false;
    const std::uint32_t at = Be32(records + 8 * chosen + 4);
    unsigned char h[14];
    if (!read(font, kCmap, at, h, sizeof h) || Be16(h) != 4)
        return false;
    HostCmapFormat4& c = t->cmap;
    c.encoding_id = Be16(records + 8 * chosen + 2);
    c.format = 4;
    c.length = Be16(h + 2);
    c.language = Be16(h + 4);
    c.seg_count_x2 = Be16(h + 6);
    c.search_range = Be16(h + 8);
    c.entry_selector = Be16(h + 10);
    c.range_shift = Be16(h + 12);
    c.present = 1;
    const int seg_count = c.seg_count_x2 / 2;
    if (c.length < 16 + 8 * seg_count)
        return true;

    unsigned char* body = read_block(ctx, font, kCmap, at + 14ull, c.length - 14u);
    if (!body)
        return false;
    const int glyph_count = (c.length - 8 * seg_count - 16) / 2;
    auto array = [&](int n) {
        return static_cast<std::uint16_t*>(allocate(ctx, sizeof(std::uint16_t) * (n ? n : 1)));
    };
    c.end_codes = array(seg_count);
    c.start_codes = array(seg_count);
    c.id_deltas = array(seg_count);
    c.id_range_offsets = array(seg_count);
    c.glyph_ids = glyph_count > 0 ? array(glyph_count) : nullptr;
    const bool ok = c.end_codes && c.start_codes && c.id_deltas && c.id_range_offsets &&
                    (glyph_count <= 0 || c.glyph_ids);
    if (ok) {
        // endCode, the pad, startCode, idDelta, idRangeOffset, glyph indexes.
        const unsigned char* p = body;
        for (int i = 0; i < seg_count; ++i)
            c.end_codes[i] = Be16(p + 2 * i);
        p += 2 * seg_count + 2;
        for (int i = 0; i < seg_count; ++i)
            c.start_codes[i] = Be16(p + 2 * i);
        p += 2 * seg_count;
        for (int i = 0; i < seg_count; ++i)
            c.id_deltas[i] = Be16(p + 2 * i);
        p += 2 * seg_count;
        for (int i = 0; i < seg_count; ++i)
            c.id_range_offsets[i] = Be16(p + 2 * i);
        p += 2 * seg_count;
        for (int i = 0; i < glyph_count; ++i)
            c.glyph_ids[i] = Be16(p + 2 * i);
        c.seg_count = static_cast<std::uint16_t>(seg_count);
        c.glyph_id_count = glyph_count > 0 ? glyph_count : 0;
    }
    release(ctx, body);
    return ok;
}

bool read_head(plat::HostFont* font, HostFontTables* t)
{
    if (!read(font, kHead, 0, t->head, sizeof t->head))
        return false;
    t->units_per_em = Be16(t->head + 18);
    t->x_min = SignedBe16(t->head + 36);
    t->y_min = SignedBe16(t->head + 38);
    t->x_max = SignedBe16(t->head + 40);
    t->y_max = SignedBe16(t->head + 42);
    // Every metric is divided by it.
    return t->units_per_em >= kSmallestUnitsPerEm && t->units_per_em <= kLargestUnitsPerEm;
}

// loca as 32-bit offsets: short ones are doubled, and head then says long.
// A font without a readable loca simply has none.
void read_loca(WriterContext* ctx, plat::HostFont* font, HostFontTables* t)
{
    if (!directory_entry(t, kLoca))
        return;
    const std::uint32_t count = t->num_glyphs + 1u;
    const bool short_offsets = SignedBe16(t->head + 50) == 0;
    unsigned char* stored = read_block(ctx, font, kLoca, 0, (short_offsets ? 2ull : 4ull) * count);
    if (!stored)
        return;
    t->loca = static_cast<std::uint32_t*>(allocate(ctx, sizeof(std::uint32_t) * count));
    if (t->loca) {
        for (std::uint32_t i = 0; i < count; ++i)
            t->loca[i] = short_offsets ? 2u * Be16(stored + 2 * i) : Be32(stored + 4 * i);
        t->loca_count = static_cast<std::int32_t>(count);
        t->head[50] = 0;
        t->head[51] = 1;
    }
    release(ctx, stored);
}

// A hinting table read whole: as long as the directory says, but no longer
// than the font holds.
void read_optional(WriterContext* ctx, plat::HostFont* font, const HostFontTables* t,
                   std::uint32_t tag, unsigned char** bytes, std::uint32_t* length)
{
    const HostTableRecord* e = directory_entry(t, tag);
    if (!e || e->length == 0)
        return;
    const std::int64_t held = font->ReadData(tag, 0, nullptr, 0);
    if (held <= 0)
        return;
    const std::uint32_t n = static_cast<std::uint64_t>(held) < e->length
                                ? static_cast<std::uint32_t>(held) : e->length;
    *bytes = read_block(ctx, font, tag, 0, n);
    *length = *bytes ? n : 0;
}

bool read_hmtx(WriterContext* ctx, plat::HostFont* font, HostFontTables* t)
{
    const int long_metrics = t->number_of_hmetrics;
    const int glyphs = t->num_glyphs;
    if (long_metrics == 0 || glyphs < long_metrics)
        return false;
    unsigned char* p = read_block(ctx, font, kHmtx, 0, 4ull * long_metrics + 2ull * (glyphs - long_metrics));
    if (!p)
        return false;
    t->advances = static_cast<std::uint16_t*>(allocate(ctx, sizeof(std::uint16_t) * long_metrics));
    t->left_side_bearings = static_cast<std::int16_t*>(allocate(ctx, sizeof(std::int16_t) * glyphs));
    const bool ok = t->advances && t->left_side_bearings;
    for (int g = 0; ok && g < glyphs; ++g) {
        if (g < long_metrics) {
            t->advances[g] = Be16(p + 4 * g);
            t->left_side_bearings[g] = SignedBe16(p + 4 * g + 2);
        } else {
            t->left_side_bearings[g] = SignedBe16(p + 4 * long_metrics + 2 * (g - long_metrics));
        }
    }
    release(ctx, p);
    return ok;
}

// Names 0 to 6: the first suitable record of each (Macintosh in any
// language, Windows in US English); the full or the PostScript name must be
// there.
bool read_name(WriterContext* ctx, plat::HostFont* font, HostFontTables* t)
{
    const HostTableRecord* e = directory_entry(t, kName);
    t->name_length = e ? e->length : 0;
    unsigned char header[6];
    if (!read(font, kName, 0, header, sizeof header))
        return false;
    const int count = Be16(header + 2);
    const std::uint32_t strings = Be16(header + 4);
    unsigned char* records = count ? read_block(ctx, font, kName, 6, 12ull * count) : nullptr;
    if (count && !records)
        return false;
    const unsigned char* taken[7] = {};
    for (int i = 0; i < count; ++i) {
        const unsigned char* rec = records + 12 * i;
        const int platform = Be16(rec);
        const int language = Be16(rec + 4);
        const int id = Be16(rec + 6);
        if (id >= 7 || (taken[id] && Be16(taken[id] + 8) != 0))
            continue;
        if (platform == 1 || (platform == 3 && language == 0x409))
            taken[id] = rec;
    }
    bool ok = true;
    for (int id = 0; ok && id < 7; ++id) {
        const unsigned char* rec = taken[id];
        if (!rec || Be16(rec + 8) == 0)
            continue;
        const std::uint32_t length = Be16(rec + 8);
        auto* text = static_cast<char*>(allocate(ctx, length + 1u));
        ok = text != nullptr;
        if (ok) {
            // A string the table does not hold stays empty (zeroed).
            read(font, kName, static_cast<std::uint64_t>(strings) + Be16(rec + 10), text, length);
            if (Be16(rec) == 3) {
                for (std::uint32_t k = 0; k < length / 2; ++k)
                    text[k] = text[2 * k + 1];   // the low byte of each UTF-16 unit
                std::memset(text + length / 2, 0, length - length / 2);
            }
            t->names[id] = text;
        }
    }
    release(ctx, records);
    return ok && (t->names[4] || t->names[6]);
}

bool read_post(plat::HostFont* font, HostFontTables* t)
{
    if (!read(font, kPost, 0, t->post, sizeof t->post))
        return false;
    t->italic_angle = static_cast<float>(static_cast<std::int32_t>(Be32(t->post + 4)) / 65536.0);
    t->underline_position = SignedBe16(t->post + 8);
    t->underline_thickness = SignedBe16(t->post + 10);
    t->is_fixed_pitch = Be32(t->post + 12);
    return true;
}

// OS/2 by its version: the fields a version lacks stay 0.
bool read_os2(plat::HostFont* font, HostFontTables* t)
{
    unsigned char p[100];
    if (!read(font, kOs2, 0, p, 2))
        return false;
    const std::uint16_t version = Be16(p);
    const std::uint32_t size = version >= 2 ? 100 : version == 1 ? 88 : 80;
    if (!read(font, kOs2, 0, p, size))
        return false;
    HostOs2& o = t->os2;
    o.version = version;
    o.weight_class = Be16(p + 4);
    o.fs_type = Be16(p + 8);
    o.first_char_index = Be16(p + 64);
    o.typo_ascender = SignedBe16(p + 68);
    o.typo_descender = SignedBe16(p + 70);
    if (version >= 1) {
        o.code_page_range1 = Be32(p + 78);
        o.code_page_range2 = Be32(p + 82);
    }
    if (version >= 2) {
        o.x_height = SignedBe16(p + 86);
        o.cap_height = SignedBe16(p + 88);
    }
    return true;
}

// S(v): v in 1000-unit space, rounded half away from zero.
int scaled(const HostFontTables* t, int value)
{
    return pf_detail::to_1000_units(value, t->units_per_em);
}

void release_font_data(WriterContext* ctx, FontRecord* record)
{
    release(ctx, record->font_data);
    record->font_data = nullptr;
    record->font_data_length = 0;
}

bool is_cjk_charset(int charset)
{
    return charset == 128 || charset == 129 || charset == 134 || charset == 136;
}

// The record's names, encoding, metrics and widths from the tables.
bool fill_record(WriterContext* ctx, const char* face, FontRecord* record,
                 const HostFontTables* t)
{
    const HostTableRecord* cff = directory_entry(t, kCff);
    if (cff && !directory_entry(t, kGlyf) &&
        static_cast<std::uint64_t>(cff->offset) + cff->length <=
            static_cast<std::uint64_t>(record->font_data_length)) {
        // CFF outlines: embedded as their own table, never as a TrueType program.
        record->kind = PF_KIND_OPENTYPE_CFF;
        record->cff_offset = static_cast<std::int32_t>(cff->offset);
        record->cff_length = static_cast<std::int32_t>(cff->length);
    } else {
        record->kind = PF_KIND_TRUETYPE;
    }
    record->char_metrics_count = 256;
    const bool symbolic = t->cmap.encoding_id == 0;
    if (symbolic)
        record->flags |= 4;
    record->encoding_index = symbolic ? PF_ENCODING_BUILTIN : 0;

    record->name = pf_strdup(ctx, face);
    record->postscript_name = pf_strdup(ctx, t->names[6] ? t->names[6] : t->names[4]);
    record->encoding_scheme =
        pf_strdup(ctx, t->cmap.encoding_id == 1 ? "AdobeStandardEncoding" : "FontSpecific");
    if (!record->name || !record->postscript_name || !record->encoding_scheme)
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

    const EncodingTable* winansi = pf_encoding(ctx, 0);
    for (int code = 0; code < 256; ++code) {
        const std::uint32_t character =
            symbolic ? (t->os2.first_char_index & 0xFF00u) + code
                     : (winansi && winansi->unicode_values ? winansi->unicode_values[code] : 0u);
        record->widths[code] = pf_host_glyph_width(t, pf_host_format4_glyph(t, character));
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Loading

int pf_read_host_font_data(WriterContext* ctx, plat::HostFont* font, FontRecord* record)
{
    if (!pw_valid(ctx) || !font || !record)
        return 0;
    release_font_data(ctx, record);
    const std::int64_t size = font->ReadData(0, 0, nullptr, 0);
    if (size < 10 || size > 0x7FFFFFFF)
        return 0;
    record->font_data = static_cast<unsigned char*>(ctx->alloc_proc(ctx, size, kCaller));
    if (!record->font_data) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return 0;
    }
    record->font_data_length = static_cast<std::int32_t>(size);
    static const unsigned char kTrueType[4] = {0, 1, 0, 0};
    if (font->ReadData(0, 0, record->font_data, static_cast<std::uint32_t>(size)) != size ||
        (std::memcmp(record->font_data, kTrueType, 4) != 0 &&
         std::memcmp(record->font_data, "OTTO", 4) != 0)) {
        release_font_data(ctx, record);   // a collection ("ttcf") among others
        return 0;
    }
    return 1;
}

int pf_read_host_font_tables(WriterContext* ctx, plat::HostFont* font, HostFontTables* t)
{
    if (!pw_valid(ctx) || !font || !t)
        return 0;
    if (!read_directory(ctx, font, t) || !read_cmap(ctx, font, t) || !read_head(font, t))
        return 0;
    if (!read(font, kHhea, 0, t->hhea, sizeof t->hhea) ||
        !read(font, kMaxp, 0, t->maxp, sizeof t->maxp))
        return 0;
    t->number_of_hmetrics = Be16(t->hhea + 34);
    t->num_glyphs = Be16(t->maxp + 4);
    read_loca(ctx, font, t);
    read_optional(ctx, font, t, kFpgm, &t->fpgm, &t->fpgm_length);
    std::uint32_t cvt_length = 0;
    read_optional(ctx, font, t, kCvt, &t->cvt, &cvt_length);
    t->cvt_count = static_cast<std::int32_t>(cvt_length / 2);
    read_optional(ctx, font, t, kPrep, &t->prep, &t->prep_length);
    if (pw_failed(ctx))
        return 0;
    return read_hmtx(ctx, font, t) && read_name(ctx, font, t) && read_post(font, t) &&
           read_os2(font, t) ? 1 : 0;
}

int pf_read_host_font(WriterContext* ctx, const char* face, FontRecord* record)
{
    if (!pw_valid(ctx) || !face || !record)
        return 0;
    if (std::strlen(face) > kMaxFaceName)
        return 0;
    std::unique_ptr<plat::HostFont> font = plat::CurrentFontHost().Open(face, 0, false);
    if (!font)
        return 0;
    const int charset = font->Charset();
    record->windows_charset = static_cast<std::uint8_t>(charset);
    record->double_byte = is_cjk_charset(charset) ? 1 : 0;

    auto* tables = static_cast<HostFontTables*>(allocate(ctx, sizeof(HostFontTables)));
    if (!tables)
        return 0;
    pf_free_host_font_tables(ctx, record->host_tables);
    record->host_tables = tables;
    std::memcpy(tables->face, face, std::strlen(face) + 1);
    pf_init_font_record(ctx, record);

    const bool ok = pf_read_host_font_data(ctx, font.get(), record) == 1 &&
                    pf_read_host_font_tables(ctx, font.get(), tables) == 1 &&
                    tables->cmap.present && fill_record(ctx, face, record, tables);
    font.reset();
    if (!ok) {
        // Nothing of a failed load stays with the record.
        pf_free_host_font_tables(ctx, tables);
        record->host_tables = nullptr;
        record->windows_charset = 0;
        record->double_byte = 0;
        pf_init_font_record(ctx, record);
        return 0;
    }
    return 1;
}

int pf_load_host_font(WriterContext* ctx, FontRecord* record, const char* face, int embed)
{
    if (pf_read_host_font(ctx, face, record) != 1)
        return 0;
    pf_compute_font_flags(ctx, record);
    // CFF outlines cannot be subset, and a CJK font is embedded only as a subset.
    if (embed == 1 && record->double_byte && record->kind == PF_KIND_OPENTYPE_CFF)
        record->embedding_refused = 1;
    return 1;
}

std::uint16_t pf_host_format4_glyph(const HostFontTables* t, std::uint32_t code)
{
    if (!t)
        return 0;
    const HostCmapFormat4& c = t->cmap;
    int i = 0;
    while (i < c.seg_count && c.end_codes[i] < code)
        ++i;
    if (i == c.seg_count || code < c.start_codes[i])
        return 0;
    std::uint32_t glyph = 0;
    if (c.id_range_offsets[i] == 0) {
        glyph = (code + c.id_deltas[i]) & 0xFFFFu;
    } else {
        const std::int64_t j = static_cast<std::int64_t>(i) + c.id_range_offsets[i] / 2 +
                               (static_cast<std::int64_t>(code) - c.seg_count - c.start_codes[i]);
        if (!c.glyph_ids || j < 0 || j >= c.glyph_id_count || c.glyph_ids[j] == 0)
            return 0;
        glyph = (c.glyph_ids[j] + c.id_deltas[i]) & 0xFFFFu;
    }
    return glyph < t->num_glyphs ? static_cast<std::uint16_t>(glyph) : 0;
}

std::int32_t pf_host_glyph_width(const HostFontTables* t, std::uint32_t glyph)
{
    if (!t || !t->advances || t->number_of_hmetrics == 0 || t->units_per_em == 0)
        return 0;
    if (glyph >= t->num_glyphs)
        glyph = 0;
    const std::uint32_t last = t->number_of_hmetrics - 1u;
    return static_cast<std::int32_t>(t->advances[glyph < last ? glyph : last]) * 1000 /
           t->units_per_em;
}

void pf_free_host_font_tables(WriterContext* ctx, HostFontTables* t)
{
    if (!pw_valid(ctx) || !t)
        return;
    release(ctx, t->directory);
    release(ctx, t->cmap.end_codes);
    release(ctx, t->cmap.start_codes);
    release(ctx, t->cmap.id_deltas);
    release(ctx, t->cmap.id_range_offsets);
    release(ctx, t->cmap.glyph_ids);
    release(ctx, t->advances);
    release(ctx, t->left_side_bearings);
    for (char* name : t->names)
        release(ctx, name);
    release(ctx, t->loca);
    release(ctx, t->cvt);
    release(ctx, t->fpgm);
    release(ctx, t->prep);
    release(ctx, t);
}

// ---------------------------------------------------------------------------
// Helpers

char* pf_strdup(WriterContext* ctx, const char* text)
{
    if (!pw_valid(ctx))
        return nullptr;
    return pf_detail::copy_text(ctx, text);
}

void pf_write_name_escaped(WriterContext* ctx, const char* text, std::size_t length)
{
    if (text)
        pw_write_name(ctx, text, length);
}

void pf_swap16(void* value)
{
    auto* p = static_cast<unsigned char*>(value);
    const std::uint16_t v = Be16(p);
    std::memcpy(p, &v, sizeof v);
}

void pf_swap32(void* value)
{
    auto* p = static_cast<unsigned char*>(value);
    const std::uint32_t v = Be32(p);
    std::memcpy(p, &v, sizeof v);
}

unsigned char* pf_new_bitset(WriterContext* ctx, std::uint32_t bits)
{
    if (!pw_valid(ctx))
        return nullptr;
    auto* set = static_cast<unsigned char*>(
        allocate(ctx, sizeof(std::uint32_t) + (static_cast<std::size_t>(bits) + 7) / 8));
    if (set)
        std::memcpy(set, &bits, sizeof bits);
    return set;
}

int pf_bitset_test(const unsigned char* set, std::uint32_t bit)
{
    std::uint32_t bits = 0;
    if (!set)
        return 0;
    std::memcpy(&bits, set, sizeof bits);
    return bit < bits && (set[4 + bit / 8] >> (bit % 8) & 1) ? 1 : 0;
}

void pf_bitset_set(unsigned char* set, std::uint32_t bit)
{
    std::uint32_t bits = 0;
    if (!set)
        return;
    std::memcpy(&bits, set, sizeof bits);
    if (bit < bits)
        set[4 + bit / 8] = static_cast<unsigned char>(set[4 + bit / 8] | 1u << (bit % 8));
}

int pf_find_sfnt_table(const HostFontTables* tables, const char* tag)
{
    if (!tables || !tables->directory || !tag)
        return -1;
    const std::uint32_t wanted = Be32(reinterpret_cast<const unsigned char*>(tag));
    for (int i = 0; i < tables->num_tables; ++i) {
        if (tables->directory[i].tag == wanted)
            return i;
    }
    return -1;
}

// TrueType and OpenType fonts: the whole font read into memory (from a file or
// from the installed-font host), its table directory and the tables cmap,
// head, hhea, maxp, hmtx, name, post, OS/2 and CFF decoded, and the record
// filled: kind, names, the single-byte encoding resolved against the font's
// cmap subtables, the descriptor metrics in 1000-unit space and 256 widths.
// The font data stays with the record for embedding.
#include <cstring>
#include <limits>
#include <memory>

#include "fonts/detail/fonts_imp.h"
#include "fonts/detail/sfnt_reader.h"
#include "fonts/encoding_table.h"
#include "fonts/font_files.h"
#include "fonts/font_objects.h"
#include "fonts/font_record.h"
#include "platform/byte_order.h"
#include "platform/files.h"
#include "platform/font_host.h"
#include "writer/writer_context.h"

using plat::Be16;
using plat::Be32;
using plat::SignedBe16;

namespace {

constexpr const char* kCaller = "sfnt";
constexpr int kMaxFaceName = 31;                 // bytes of an installed face name
constexpr std::uint64_t kLargestFont = 0x7FFFFFFF;   // 2 GB and more is refused
constexpr std::uint16_t kSmallestUnitsPerEm = 16;
constexpr std::uint16_t kLargestUnitsPerEm = 16384;

std::uint64_t data_size(const SfntReader* r)
{
    return static_cast<std::uint64_t>(r->end - r->start);
}

// A malformed font: reported once (the file, or a blank for an installed font).
bool format_error(WriterContext* ctx, SfntReader* r)
{
    if (!r->failed) {
        r->failed = 1;
        pw_error(ctx, PW_ERR_FONT_FILE, "%s ", r->path ? r->path : "");
    }
    return false;
}

bool seek(WriterContext* ctx, SfntReader* r, std::uint64_t offset)
{
    if (offset > data_size(r))
        return format_error(ctx, r);
    r->position = offset;
    return true;
}

// The next `n` bytes, the position moved past them; null (a format error)
// when they pass the end of the data.
const unsigned char* take(WriterContext* ctx, SfntReader* r, std::uint64_t n)
{
    if (n > data_size(r) || r->position > data_size(r) - n) {
        format_error(ctx, r);
        return nullptr;
    }
    const unsigned char* p = r->start + r->position;
    r->position += n;
    return p;
}

const SfntTableEntry* table(const SfntReader* r, const char* tag)
{
    const int i = pf_sfnt_find_table(r, tag);
    return i < 0 ? nullptr : &r->tables[i];
}

// Seeks to table `tag`; false (with a format error when `required`) when the
// font has none.
bool open_table(WriterContext* ctx, SfntReader* r, const char* tag, bool required)
{
    const SfntTableEntry* t = table(r, tag);
    if (!t)
        return required ? format_error(ctx, r) : false;
    return seek(ctx, r, t->offset);
}

bool read_directory(WriterContext* ctx, SfntReader* r)
{
    const unsigned char* p = nullptr;
    if (!seek(ctx, r, 0) || !(p = take(ctx, r, 12)))
        return false;
    const std::uint16_t count = Be16(p + 4);
    const unsigned char* entries = take(ctx, r, 16ull * count);
    if (!entries)
        return false;
    r->tables = static_cast<SfntTableEntry*>(
        pw_calloc(ctx, sizeof(SfntTableEntry) * (count ? count : 1), kCaller));
    if (!r->tables) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return false;
    }
    r->table_count = count;
    for (int i = 0; i < count; ++i) {
        const unsigned char* e = entries + 16 * i;
        SfntTableEntry& t = r->tables[i];
        std::memcpy(t.tag, e, 4);
        t.tag[4] = '\0';
        t.checksum = Be32(e + 4);
        t.offset = Be32(e + 8);
        t.length = Be32(e + 12);
    }
    return true;
}

// A Macintosh subtable at the current position (its format read already).
bool read_mac_subtable(WriterContext* ctx, SfntReader* r, std::uint16_t format)
{
    SfntMacCmap& mac = r->mac;
    if (format == 0) {
        const unsigned char* p = take(ctx, r, 4 + 256);
        if (!p)
            return false;
        mac.format = 0;
        mac.first_code = 0;
        mac.entry_count = 256;
        for (int code = 0; code < 256; ++code)
            mac.glyphs[code] = p[4 + code];
        mac.present = 1;
        return true;
    }
    const unsigned char* p = take(ctx, r, 8);
    if (!p)
        return false;
    const std::uint16_t first = Be16(p + 4);
    const std::uint16_t count = Be16(p + 6);
    if (first + count > 256)
        return format_error(ctx, r);
    const unsigned char* ids = take(ctx, r, 2ull * count);
    if (!ids)
        return false;
    mac.format = 6;
    mac.first_code = first;
    mac.entry_count = count;
    std::memset(mac.glyphs, 0, sizeof mac.glyphs);
    for (int k = 0; k < count; ++k)
        mac.glyphs[first + k] = Be16(ids + 2 * k);
    mac.present = 1;
    return true;
}

// A Windows subtable at the current position.
bool read_windows_subtable(WriterContext* ctx, SfntReader* r, std::uint16_t encoding)
{
    SfntWindowsCmap& w = r->windows;
    if (w.present)
        return format_error(ctx, r);   // both a symbol and a Unicode subtable
    const unsigned char* h = take(ctx, r, 14);
    if (!h)
        return false;
    if (Be16(h) != 4)
        return format_error(ctx, r);
    const int length = Be16(h + 2);
    const int seg_count = Be16(h + 6) / 2;
    const int glyph_count = (length - 8 * seg_count - 16) / 2;
    if (glyph_count < 0 || glyph_count >= length)
        return format_error(ctx, r);
    const std::uint64_t array = 2ull * seg_count;
    const unsigned char* ends = take(ctx, r, array);
    if (!ends)
        return false;
    if (seg_count == 0 || Be16(ends + array - 2) != 0xFFFF)
        return format_error(ctx, r);
    if (!take(ctx, r, 2))
        return false;   // the pad
    w.end_codes = ends;
    if (!(w.start_codes = take(ctx, r, array)) || !(w.id_deltas = take(ctx, r, array)) ||
        !(w.id_range_offsets = take(ctx, r, array)) ||
        !(w.glyph_ids = take(ctx, r, 2ull * glyph_count)))
        return false;
    w.seg_count = static_cast<std::uint16_t>(seg_count);
    w.glyph_id_count = glyph_count;
    w.encoding_id = encoding;
    w.present = 1;
    return true;
}

bool read_cmap(WriterContext* ctx, SfntReader* r, const SfntTableEntry& cmap)
{
    const unsigned char* p = nullptr;
    if (!seek(ctx, r, cmap.offset) || !(p = take(ctx, r, 4)))
        return false;
    const std::uint16_t count = Be16(p + 2);
    for (int i = 0; i < count; ++i) {
        const unsigned char* rec = nullptr;
        if (!seek(ctx, r, cmap.offset + 4ull + 8ull * i) || !(rec = take(ctx, r, 8)))
            return false;
        const std::uint16_t platform = Be16(rec);
        const std::uint16_t encoding = Be16(rec + 2);
        const std::uint64_t at = static_cast<std::uint64_t>(cmap.offset) + Be32(rec + 4);
        if (platform == 1 && encoding == 0) {
            const unsigned char* f = nullptr;
            if (!seek(ctx, r, at) || !(f = take(ctx, r, 2)))
                return false;
            const std::uint16_t format = Be16(f);
            if ((format == 0 || format == 6) && !r->mac.present &&
                !read_mac_subtable(ctx, r, format))
                return false;
        } else if (platform == 3 && (encoding == 0 || encoding == 1)) {
            if (!seek(ctx, r, at) || !read_windows_subtable(ctx, r, encoding))
                return false;
        }
    }
    return true;
}

bool read_head(WriterContext* ctx, SfntReader* r)
{
    const unsigned char* p = take(ctx, r, 54);
    if (!p)
        return false;
    r->units_per_em = Be16(p + 18);
    r->x_min = SignedBe16(p + 36);
    r->y_min = SignedBe16(p + 38);
    r->x_max = SignedBe16(p + 40);
    r->y_max = SignedBe16(p + 42);
    // Every metric is divided by it.
    if (r->units_per_em < kSmallestUnitsPerEm || r->units_per_em > kLargestUnitsPerEm)
        return format_error(ctx, r);
    return true;
}

// maxp as far as the table goes: version 0.5 (CFF fonts) holds only the
// version and numGlyphs.
bool read_maxp(WriterContext* ctx, SfntReader* r)
{
    const SfntTableEntry* t = table(r, "maxp");
    if (!t)
        return format_error(ctx, r);
    const std::uint32_t n = t->length < 32 ? t->length : 32;
    const unsigned char* p = nullptr;
    if (!seek(ctx, r, t->offset) || !(p = take(ctx, r, n)))
        return false;
    r->num_glyphs = n >= 6 ? Be16(p + 4) : 0;
    return true;
}

bool read_hmtx(WriterContext* ctx, SfntReader* r)
{
    if (!open_table(ctx, r, "hmtx", true))
        return false;
    const int long_metrics = r->number_of_hmetrics;
    if (long_metrics == 0 || r->num_glyphs < long_metrics)
        return format_error(ctx, r);
    const std::uint64_t bytes = 4ull * long_metrics + 2ull * (r->num_glyphs - long_metrics);
    const unsigned char* p = take(ctx, r, bytes);
    if (!p)
        return false;
    r->hmetrics = p;
    return true;
}

bool read_name(WriterContext* ctx, SfntReader* r)
{
    const SfntTableEntry* t = table(r, "name");
    if (!t)
        return format_error(ctx, r);
    const unsigned char* h = nullptr;
    if (!seek(ctx, r, t->offset) || !(h = take(ctx, r, 6)))
        return false;
    if (Be16(h) != 0)
        return format_error(ctx, r);
    const std::uint16_t count = Be16(h + 2);
    const std::uint16_t strings = Be16(h + 4);
    const unsigned char* records = take(ctx, r, 12ull * count);
    if (!records)
        return false;

    // The first suitable record of each ID below 7 (an empty one does not
    // count): Macintosh in any language, Windows in US English.
    const unsigned char* taken[7] = {};
    for (int i = 0; i < count; ++i) {
        const unsigned char* rec = records + 12 * i;
        const std::uint16_t platform = Be16(rec);
        const std::uint16_t language = Be16(rec + 4);
        const std::uint16_t id = Be16(rec + 6);
        if (id >= 7 || (taken[id] && Be16(taken[id] + 8) != 0))
            continue;
        if (platform != 1 && !(platform == 3 && language == 0x409))
            continue;
        if (platform == 3 && Be16(rec + 8) % 2 != 0)
            return format_error(ctx, r);
        taken[id] = rec;
    }
    for (int id = 0; id < 7; ++id) {
        const unsigned char* rec = taken[id];
        if (!rec || Be16(rec + 8) == 0)
            continue;
        const std::uint16_t length = Be16(rec + 8);
        const std::uint64_t at = static_cast<std::uint64_t>(t->offset) + strings + Be16(rec + 10);
        const unsigned char* s = nullptr;
        if (!seek(ctx, r, at) || !(s = take(ctx, r, length)))
            return false;
        auto* text = static_cast<char*>(pw_calloc(ctx, length + 1u, kCaller));
        if (!text) {
            pw_fail(ctx, PW_ERR_NO_MEMORY);
            return false;
        }
        if (Be16(rec) == 3) {
            for (int k = 0; k < length / 2; ++k)
                text[k] = static_cast<char>(s[2 * k + 1]);   // the low byte of each UTF-16 unit
        } else {
            std::memcpy(text, s, length);
        }
        r->names[id] = text;
    }
    if (!r->names[4])
        return format_error(ctx, r);
    return true;
}

bool read_post(WriterContext* ctx, SfntReader* r)
{
    if (!open_table(ctx, r, "post", true))
        return false;
    const unsigned char* p = take(ctx, r, 32);
    if (!p)
        return false;
    r->italic_angle = static_cast<float>(static_cast<std::int32_t>(Be32(p + 4)) / 65536.0);
    r->underline_position = SignedBe16(p + 8);
    r->underline_thickness = SignedBe16(p + 10);
    r->is_fixed_pitch = Be32(p + 12);
    return true;
}

// OS/2 as far as its version goes: version 0 ends after usWinDescent,
// version 1 after the code-page ranges, 2 and later after usMaxContext.
bool read_os2(WriterContext* ctx, SfntReader* r)
{
    const SfntTableEntry* t = table(r, "OS/2");
    if (!t)
        return format_error(ctx, r);
    const unsigned char* p = nullptr;
    if (!seek(ctx, r, t->offset) || !(p = take(ctx, r, 2)))
        return false;
    const std::uint16_t version = Be16(p);
    const std::uint64_t size = version == 0 ? 78 : version == 1 ? 86 : 96;
    if (!seek(ctx, r, t->offset) || !(p = take(ctx, r, size)))
        return false;
    r->os2_version = version;
    r->weight_class = Be16(p + 4);
    r->fs_type = Be16(p + 8);
    r->first_char_index = Be16(p + 64);
    r->typo_ascender = SignedBe16(p + 68);
    r->typo_descender = SignedBe16(p + 70);
    if (version >= 2) {
        r->x_height = SignedBe16(p + 86);
        r->cap_height = SignedBe16(p + 88);
    }
    return true;
}

// The CFF table of an OpenType font, which is embedded on its own: it must
// lie inside the data.
bool read_cff(WriterContext* ctx, SfntReader* r)
{
    const SfntTableEntry* t = table(r, "CFF ");
    if (!t)
        return true;
    if (static_cast<std::uint64_t>(t->offset) + t->length > data_size(r))
        return format_error(ctx, r);
    r->has_cff = 1;
    r->cff_offset = t->offset;
    r->cff_length = t->length;
    return true;
}

// S(v): v in 1000-unit space, rounded half away from zero.
int scaled(const SfntReader* r, int value)
{
    return pf_detail::to_1000_units(value, r->units_per_em);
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
    const SfntWindowsCmap& w = r->windows;
    if (!w.present && !r->mac.present) {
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
        if (!r->mac.present) {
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
    for (int code = 0; code < 256; ++code) {
        std::int32_t glyph = 0;
        if (index == 1)
            glyph = pf_mac_cmap_glyph(ctx, r, code);
        else if (symbolic)
            glyph = pf_format4_glyph(ctx, r, (r->first_char_index & 0xFF00u) + code);
        else
            glyph = pf_format4_glyph(ctx, r, table && table->unicode_values
                                                 ? table->unicode_values[code] : 0);
        if (glyph < 0)
            return false;
        record->widths[code] = pf_sfnt_glyph_width(r, glyph);
    }
    return true;
}

bool fill_record(WriterContext* ctx, SfntReader* r, FontRecord* record, const char* name,
                 int encoding_index, int embed)
{
    const char* font_name = r->path ? r->names[4] : name;
    const int resolved = resolve_encoding(ctx, r, record, encoding_index, font_name);
    if (resolved == -3)
        return false;
    if (embed == 1 && r->fs_type == 2) {
        // Restricted-licence embedding: the font is used, but not embedded.
        report_option(ctx, PW_ERR_FONT_EMBEDDING, font_name);
        record->embedding_refused = 1;
    }
    record->encoding_index = resolved;

    record->name = pf_detail::copy_text(ctx, font_name);
    record->postscript_name = pf_detail::copy_text(ctx, r->names[6] ? r->names[6] : r->names[4]);
    const bool unicode_font = r->windows.present && r->windows.encoding_id == 1;
    record->encoding_scheme =
        pf_detail::copy_text(ctx, unicode_font ? "AdobeStandardEncoding" : "FontSpecific");
    if (!record->name || !record->postscript_name || !record->encoding_scheme)
        return false;

    record->bbox[0] = static_cast<float>(scaled(r, r->x_min));
    record->bbox[1] = static_cast<float>(scaled(r, r->y_min));
    record->bbox[2] = static_cast<float>(scaled(r, r->x_max));
    record->bbox[3] = static_cast<float>(scaled(r, r->y_max));
    record->underline_position = scaled(r, r->underline_position);
    record->underline_thickness = scaled(r, r->underline_thickness);
    record->cap_height = r->cap_height != 0 ? scaled(r, r->cap_height) : 666;
    record->x_height = scaled(r, r->x_height);
    record->ascent = scaled(r, r->typo_ascender);
    record->descent = scaled(r, r->typo_descender);
    record->italic_angle = r->italic_angle;
    record->fixed_pitch = r->is_fixed_pitch != 0 ? 1 : 0;
    const float weight = r->weight_class * 0.015384615f;   // 1/65 in single precision
    record->stem_v = static_cast<std::int32_t>(50 + weight * weight);

    if (resolved >= 0 && (record->flags & 4) == 0 && !give_unicode_values(ctx, resolved))
        return false;
    if (!fill_widths(ctx, r, record))
        return false;
    record->char_metrics_count = 256;
    return true;
}

void release_font_data(WriterContext* ctx, FontRecord* record)
{
    if (record->font_data)
        ctx->free_proc(ctx, record->font_data);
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
// Reader helpers

int pf_sfnt_find_table(const SfntReader* reader, const char* tag)
{
    if (!reader || !reader->tables || !tag)
        return -1;
    for (int i = 0; i < reader->table_count; ++i) {
        if (std::memcmp(reader->tables[i].tag, tag, 4) == 0)
            return i;
    }
    return -1;
}

int pf_read_sfnt_tables(WriterContext* ctx, SfntReader* r)
{
    if (!read_directory(ctx, r))
        return 0;
    const SfntTableEntry* cmap = table(r, "cmap");
    if (!cmap)
        return 0;
    if (!read_cmap(ctx, r, *cmap))
        return 0;
    if (!table(r, "head") || !open_table(ctx, r, "head", true) || !read_head(ctx, r))
        return 0;
    const unsigned char* hhea = nullptr;
    if (!table(r, "hhea") || !open_table(ctx, r, "hhea", true) || !(hhea = take(ctx, r, 36)))
        return 0;
    r->number_of_hmetrics = Be16(hhea + 34);
    return read_maxp(ctx, r) && read_hmtx(ctx, r) && read_name(ctx, r) && read_post(ctx, r) &&
           read_os2(ctx, r) && read_cff(ctx, r) ? 1 : 0;
}

std::int32_t pf_format4_glyph(WriterContext* ctx, SfntReader* r, std::uint32_t code)
{
    const SfntWindowsCmap& w = r->windows;
    if (!w.present) {
        pw_error(ctx, PW_ERR_FONT_FILE, "%s ", r->path ? r->path : "");
        return -1;
    }
    int i = 0;
    while (i < w.seg_count && Be16(w.end_codes + 2 * i) < code)
        ++i;
    if (i == w.seg_count) {
        format_error(ctx, r);
        return -1;
    }
    const std::uint32_t start = Be16(w.start_codes + 2 * i);
    if (code < start)
        return 0;
    const std::uint32_t delta = Be16(w.id_deltas + 2 * i);
    const std::uint32_t range = Be16(w.id_range_offsets + 2 * i);
    if (range == 0)
        return static_cast<std::int32_t>((delta + code) & 0xFFFF);
    const std::int64_t j = static_cast<std::int64_t>(range / 2) - w.seg_count + i + (code - start);
    if (j < 0 || j >= w.glyph_id_count) {
        format_error(ctx, r);
        return -1;
    }
    const std::uint32_t glyph = Be16(w.glyph_ids + 2 * j);
    return glyph == 0 ? 0 : static_cast<std::int32_t>((delta + glyph) & 0xFFFF);
}

std::int32_t pf_mac_cmap_glyph(WriterContext* ctx, SfntReader* r, std::int32_t code)
{
    if (!r->mac.present || code < 0 || code > 255) {
        pw_error(ctx, PW_ERR_FONT_FILE, "%s ", r->path ? r->path : "");
        return -1;
    }
    return r->mac.glyphs[code];
}

std::int32_t pf_sfnt_glyph_width(const SfntReader* r, std::int32_t glyph)
{
    const int last = r->number_of_hmetrics - 1;
    const int g = glyph < last ? glyph : last;
    return static_cast<std::int32_t>(Be16(r->hmetrics + 4 * g)) * 1000 / r->units_per_em;
}

void pf_free_sfnt_reader(WriterContext* ctx, SfntReader* reader)
{
    if (!pw_valid(ctx) || !reader)
        return;
    if (reader->tables)
        ctx->free_proc(ctx, reader->tables);
    for (char* name : reader->names) {
        if (name)
            ctx->free_proc(ctx, name);
    }
    ctx->free_proc(ctx, reader);
}

int pf_parse_sfnt_data(WriterContext* ctx, FontRecord* record, const char* path,
                       const char* name, int encoding_index, int embed)
{
    if (!pw_valid(ctx) || !record || !record->font_data || record->font_data_length <= 0)
        return 0;
    auto* r = static_cast<SfntReader*>(pw_calloc(ctx, sizeof(SfntReader), kCaller));
    if (!r) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        release_font_data(ctx, record);
        return 0;
    }
    r->start = record->font_data;
    r->end = record->font_data + record->font_data_length;
    r->path = path;

    bool ok = true;
    if (starts_with(record, "ttcf")) {
        // A collection holds several fonts; one would have to be chosen.
        ok = format_error(ctx, r);
    }
    ok = ok && pf_read_sfnt_tables(ctx, r) == 1;
    if (ok) {
        if (r->has_cff) {
            record->kind = PF_KIND_OPENTYPE_CFF;
            record->cff_offset = static_cast<std::int32_t>(r->cff_offset);
            record->cff_length = static_cast<std::int32_t>(r->cff_length);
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
    if (!font)
        return 0;
    const std::int64_t size = font->ReadData(0, 0, nullptr, 0);
    if (size < 10 || static_cast<std::uint64_t>(size) >= kLargestFont)
        return 0;
    record->font_data = static_cast<unsigned char*>(ctx->alloc_proc(ctx, size, kCaller));
    if (!record->font_data) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return 0;
    }
    record->font_data_length = static_cast<std::int32_t>(size);
    const std::int64_t read =
        font->ReadData(0, 0, record->font_data, static_cast<std::uint32_t>(size));
    static const unsigned char kTrueType[4] = {0, 1, 0, 0};
    if (read != size || (std::memcmp(record->font_data, kTrueType, 4) != 0 &&
                         !starts_with(record, "OTTO"))) {
        release_font_data(ctx, record);   // a collection ("ttcf") among others
        return 0;
    }
    return 1;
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

// Installed fonts by face name: the font is opened through the installed-font
// host, its character set and whole data taken, and its tables decoded from
// that data by the one table reader (fonts/sfnt.cpp) on the installed road
// into a `HostFontTables` block that stays with the record for the font
// dictionaries and the subset. The record gets names, encoding, metrics and
// widths through the same code as a font file.
#include "fonts/host_fonts.h"

#include <cstring>
#include <memory>

#include "fonts/detail/fonts_imp.h"
#include "fonts/detail/host_font_tables.h"
#include "fonts/detail/sfnt_reader.h"
#include "fonts/font_objects.h"
#include "fonts/font_record.h"
#include "platform/byte_order.h"
#include "platform/font_host.h"
#include "writer/writer_context.h"

using plat::Be16;
using plat::Be32;

namespace {

constexpr const char* kCaller = "host fonts";
constexpr std::size_t kMaxFaceName = 31;
constexpr std::int64_t kLargestFont = 0x7FFFFFFF;   // 2 GB and more is refused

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

// The installed road's kind, encoding and name, then what both roads fill.
bool fill_record(WriterContext* ctx, const char* face, FontRecord* record, HostFontTables* t)
{
    if (t->has_cff && pf_detail::sfnt_table_index(t, "glyf") < 0) {
        // CFF outlines: embedded as their own table, never as a TrueType program.
        record->kind = PF_KIND_OPENTYPE_CFF;
        record->cff_offset = static_cast<std::int32_t>(t->cff_offset);
        record->cff_length = static_cast<std::int32_t>(t->cff_length);
    } else {
        record->kind = PF_KIND_TRUETYPE;
    }
    const bool symbolic = t->cmap.encoding_id == 0;
    if (symbolic)
        record->flags |= 4;
    record->encoding_index = symbolic ? PF_ENCODING_BUILTIN : 0;
    record->name = pf_strdup(ctx, face);
    if (!record->name)
        return false;
    SfntReader reader;
    pf_init_sfnt_reader(&reader, record->font_data, static_cast<std::uint64_t>(record->font_data_length),
                        nullptr, 1, t);
    return pf_fill_sfnt_record(ctx, &reader, record);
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
    if (size < 10 || size >= kLargestFont)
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

int pf_read_host_font_tables(WriterContext* ctx, const unsigned char* data, std::int32_t length,
                             HostFontTables* tables)
{
    if (!pw_valid(ctx) || !data || length <= 0 || !tables)
        return 0;
    SfntReader reader;
    pf_init_sfnt_reader(&reader, data, static_cast<std::uint64_t>(length), nullptr, 1, tables);
    return pf_read_sfnt_tables(ctx, &reader);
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

    // The whole font once, as the host hands it over; its tables are decoded
    // from those bytes.
    const bool ok = pf_read_host_font_data(ctx, font.get(), record) == 1 &&
                    pf_read_host_font_tables(ctx, record->font_data, record->font_data_length,
                                             tables) == 1 &&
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
    return pf_detail::sfnt_cmap_glyph(t, code, nullptr);
}

std::int32_t pf_host_glyph_width(const HostFontTables* t, std::uint32_t glyph)
{
    return pf_detail::sfnt_glyph_advance(t, glyph);
}

void pf_free_host_font_tables(WriterContext* ctx, HostFontTables* t)
{
    if (!pw_valid(ctx) || !t)
        return;
    pf_detail::free_sfnt_tables(ctx, t);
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
    return pf_detail::sfnt_table_index(tables, tag);
}

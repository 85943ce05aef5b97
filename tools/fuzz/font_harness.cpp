#include "tools/fuzz/font_harness.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fonts/detail/font_files_imp.h"
#include "fonts/detail/sfnt_reader.h"
#include "fonts/font_files.h"
#include "fonts/font_objects.h"
#include "fonts/font_record.h"
#include "fonts/host_fonts.h"
#include "platform/font_host.h"
#include "tools/fuzz/scratch_file.h"
#include "writer/writer_context.h"

namespace {

// A record in the next slot of the context's font list, so that the font
// writers and the release of the document see it.
FontRecord* add_record(WriterContext* ctx)
{
    if (ctx->font_count >= ctx->font_capacity && !pf_grow_font_array(ctx))
        return nullptr;
    auto* record = static_cast<FontRecord*>(pw_calloc(ctx, sizeof(FontRecord), "fuzz"));
    if (!record)
        return nullptr;
    pf_init_font_record(ctx, record);
    record->object_number = pw_new_object_number(ctx);
    ctx->fonts[ctx->font_count++] = record;
    return record;
}

// The bytes as a file open for reading, without a copy on disk. The stream
// is read-only, so the fuzzer's data is never written; an empty input (which
// a memory stream cannot hold) goes through a temporary file.
std::FILE* open_bytes(const std::uint8_t* data, std::size_t size)
{
    if (size > 0)
        return fmemopen(const_cast<std::uint8_t*>(data), size, "r");
    return std::tmpfile();
}

int load_afm(WriterContext* ctx, const std::uint8_t* data, std::size_t size)
{
    int loaded = 0;
    for (int encoding : {0, -1}) {
        FontRecord* record = add_record(ctx);
        std::FILE* file = record ? open_bytes(data, size) : nullptr;
        if (!file)
            return loaded;
        pf_parse_afm(ctx, file, record);
        std::fclose(file);
        loaded += pf_finish_afm_font(ctx, record, "Fuzz", encoding, "fuzz.afm");
    }
    return loaded;
}

int load_pfm(WriterContext* ctx, const std::uint8_t* data, std::size_t size)
{
    FontRecord* record = add_record(ctx);
    std::FILE* file = record ? open_bytes(data, size) : nullptr;
    if (!file)
        return 0;
    const int loaded = pf_parse_pfm(ctx, file, record, "fuzz.pfm");
    std::fclose(file);
    if (loaded == 1)
        pf_compute_font_flags(ctx, record);
    return loaded;
}

int load_sfnt(WriterContext* ctx, const std::uint8_t* data, std::size_t size)
{
    int loaded = 0;
    for (int encoding : {-1, 0, 1}) {
        FontRecord* record = add_record(ctx);
        if (!record || size == 0)
            return loaded;
        record->font_data = static_cast<unsigned char*>(ctx->alloc_proc(ctx, size, "fuzz"));
        if (!record->font_data)
            return loaded;
        std::memcpy(record->font_data, data, size);
        record->font_data_length = static_cast<std::int32_t>(size);
        if (pf_parse_sfnt_data(ctx, record, "fuzz.ttf", "Fuzz", encoding, 1) == 1) {
            pf_compute_font_flags(ctx, record);
            record->embed = record->embedding_refused ? 0 : 1;
            ++loaded;
        }
    }
    return loaded;
}

// Serves the fuzzer's bytes as the one installed font "Fuzz", of a Chinese
// character set so that embedding takes the subset road.
class BytesHost final : public plat::FontHost {
public:
    explicit BytesHost(std::string data) : data_(std::move(data)) { plat::SetFontHost(this); }
    ~BytesHost() override { plat::SetFontHost(nullptr); }
    BytesHost(const BytesHost&) = delete;
    BytesHost& operator=(const BytesHost&) = delete;
    std::unique_ptr<plat::HostFont> Open(const std::string& face, int, bool) override
    {
        if (face != "Fuzz")
            return nullptr;
        return std::make_unique<plat::MemoryHostFont>(data_, 134);
    }

private:
    std::string data_;
};

// Codes looked up in every pass: the usual ones and a few taken from the data.
std::vector<std::uint32_t> codes_for(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint32_t> codes = {0, 0x20, 0x30, 0x41, 0xC5, 0xE9, 0x100, 0x102,
                                        0x20AC, 0x4E2D, 0xFFFF, 0x10041};
    for (std::size_t i = 0; i + 1 < size && codes.size() < 20; i += 1 + size / 8)
        codes.push_back(static_cast<std::uint32_t>(data[i]) << 8 | data[i + 1]);
    return codes;
}

// The bytes as the cmap table of a font of nothing else but a maxp table,
// whose glyph count of 1000 bounds the glyphs the lookup answers.
int lookup_cmap(const std::uint8_t* data, std::size_t size)
{
    // Offset table of two tables, their directory entries: "maxp" at offset
    // 44 (6 bytes), "cmap" at offset 52.
    std::string font;
    auto u32 = [&font](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            font += static_cast<char>(v >> shift & 0xFF);
    };
    u32(0x00010000);
    u32(0x00020000);
    u32(0);
    font += "maxp";
    u32(0);
    u32(44);
    u32(6);
    font += "cmap";
    u32(0);
    u32(52);
    u32(static_cast<std::uint32_t>(size));
    u32(0x00005000);
    u32(1000u << 16);   // numGlyphs, and two bytes of padding
    font.append(reinterpret_cast<const char*>(data), size);
    plat::MemoryHostFont host_font(font);
    std::uint32_t length = 0;
    pf_read_host_cmap_format4(&host_font, nullptr, 0, &length);
    if (length > 0) {
        std::vector<unsigned char> small(length - 1 ? length - 1 : 1);
        pf_read_host_cmap_format4(&host_font, small.data(), length - 1, &length);
    }
    int mapped = 0;
    for (std::uint32_t code : codes_for(data, size)) {
        if (pf_host_char_to_glyph(&host_font, code) != 0)
            ++mapped;
    }
    return mapped;
}

// The bytes as an installed font: loaded, shown with a few characters,
// embedded as a subset, written.
int subset_font(WriterContext* ctx, const std::uint8_t* data, std::size_t size)
{
    BytesHost host(std::string(reinterpret_cast<const char*>(data), size));
    const int font = pf_find_host_font(ctx, "Fuzz", 1);
    if (font < 0)
        return 0;
    for (std::uint32_t code : codes_for(data, size))
        pf_host_glyph_code(ctx, font, static_cast<std::uint16_t>(code));
    pf_write_all_fonts(ctx);
    return 1;
}

// The bytes as the program file at `path` of an embedded Type 1 font, read
// when the font is written (the record borrows the path).
int embed_type1(WriterContext* ctx, const std::uint8_t* data, std::size_t size,
                const std::string& path)
{
    FontRecord* record = add_record(ctx);
    if (!record || !qc_fuzz_write_scratch(path, data, size))
        return 0;
    record->name = pw_strdup(ctx, "Fuzz-Type1");
    record->embed = 1;
    record->font_file_path = path.c_str();
    return record->name ? 1 : 0;
}

}  // namespace

int qc_fuzz_font_one(int kind, const std::uint8_t* data, std::size_t size)
{
    if (kind < QC_FUZZ_AFM || kind > QC_FUZZ_TYPE1 || (!data && size > 0) || size > 0x7FFFFFF)
        return -1;
    pf_register_fonts();   // the font list comes with the document reset
    if (kind == QC_FUZZ_CMAP)
        return lookup_cmap(data, size);
    WriterContext* ctx = pw_new_document();
    if (!ctx)
        return -1;
    if (pw_reset_document(ctx) != 1) {
        pw_free_context(ctx);
        return -1;
    }
    int loaded = 0;
    const std::string type1_path = qc_fuzz_scratch_path("qc-fuzz-type1-", ".pfa");
    if (kind == QC_FUZZ_TYPE1)
        loaded = embed_type1(ctx, data, size, type1_path);
    else if (kind == QC_FUZZ_AFM)
        loaded = load_afm(ctx, data, size);
    else if (kind == QC_FUZZ_PFM)
        loaded = load_pfm(ctx, data, size);
    else if (kind == QC_FUZZ_SFNT)
        loaded = load_sfnt(ctx, data, size);
    else
        loaded = subset_font(ctx, data, size);

    // Every record, loaded or left with what a failed load kept, is written:
    // the writers must cope with whatever a reader left in a record.
    pf_write_all_fonts(ctx);
    ctx->output.write = ctx->output.start;   // memory output: the bytes are dropped
    pw_release_document(ctx);
    pw_set_scope(ctx, PW_SCOPE_OBJECT);
    pw_free_context(ctx);
    return loaded;
}

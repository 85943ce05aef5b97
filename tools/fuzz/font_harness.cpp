#include "tools/fuzz/font_harness.h"

#include <cstdio>
#include <cstring>

#include "fonts/detail/font_files_imp.h"
#include "fonts/detail/sfnt_reader.h"
#include "fonts/font_files.h"
#include "fonts/font_objects.h"
#include "fonts/font_record.h"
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

}  // namespace

int qc_fuzz_font_kind(const char* name)
{
    if (!name)
        return -1;
    if (std::strcmp(name, "afm") == 0)
        return QC_FUZZ_AFM;
    if (std::strcmp(name, "pfm") == 0)
        return QC_FUZZ_PFM;
    if (std::strcmp(name, "sfnt") == 0)
        return QC_FUZZ_SFNT;
    return -1;
}

int qc_fuzz_font_one(int kind, const std::uint8_t* data, std::size_t size)
{
    if (kind < QC_FUZZ_AFM || kind > QC_FUZZ_SFNT || (!data && size > 0) || size > 0x7FFFFFF)
        return -1;
    pf_register_fonts();   // the font list comes with the document reset
    WriterContext* ctx = pw_new_document();
    if (!ctx)
        return -1;
    if (pw_reset_document(ctx) != 1) {
        pw_free_context(ctx);
        return -1;
    }
    int loaded = 0;
    if (kind == QC_FUZZ_AFM)
        loaded = load_afm(ctx, data, size);
    else if (kind == QC_FUZZ_PFM)
        loaded = load_pfm(ctx, data, size);
    else
        loaded = load_sfnt(ctx, data, size);

    // Every record, loaded or left with what a failed load kept, is written:
    // the writers must cope with whatever a reader left in a record.
    pf_write_all_fonts(ctx);
    ctx->output.write = ctx->output.start;   // memory output: the bytes are dropped
    pw_release_document(ctx);
    pw_set_scope(ctx, PW_SCOPE_OBJECT);
    pw_free_context(ctx);
    return loaded;
}

// Data sources (file and memory) and the writers that copy a source into a stream.
#include "writer/data_source.h"

#include <cstring>

#include "platform/files.h"
#include "writer/detail/writer_imp.h"

using namespace pw_detail;

namespace {

void call_init(WriterContext* ctx, DataSource* source)
{
    if (source->init)
        source->init(ctx, source);
}

void call_terminate(WriterContext* ctx, DataSource* source)
{
    if (source->terminate)
        source->terminate(ctx, source);
}

int call_fill(WriterContext* ctx, DataSource* source)
{
    return source->fill ? source->fill(ctx, source) : 0;
}

// Appends `n` bytes RC4-encrypted with the output's current object key.
void append_rc4(WriterContext* ctx, const unsigned char* bytes, std::size_t n)
{
    // Nothing is appended for an empty block or when room cannot be reserved. Otherwise RC4 keeps
    // the length, so the block is encrypted straight into the reserved space at the write pointer,
    // which then moves on by exactly `n`.
    if (n == 0 || !pw_output_reserve(ctx, n))
        return;
    // The pointer is read only after the reserve, because reserving may move the output buffer.
    unsigned char* at = ctx->output.write;
    pw_rc4_crypt(ctx, bytes, n, at);
    ctx->output.write += n;
}

}  // namespace

// ---------------------------------------------------------------------------
// Sources

void pw_init_file_source(DataSource* source, const char* path, std::int32_t start,
                         std::int32_t limit)
{
    if (!source)
        return;
    std::memset(source, 0, sizeof *source);
    source->init = pw_file_source_init;
    source->fill = pw_file_source_fill;
    source->terminate = pw_file_source_term;
    // The path is borrowed and kept in `private_data`, which is untyped. pw_file_source_init and
    // pw_file_source_term read it back as text.
    source->private_data = const_cast<char*>(path);
    source->start_offset = start;
    source->length_limit = limit;
}

void pw_init_memory_source(DataSource* source, const void* bytes, std::int32_t size)
{
    if (!source)
        return;
    std::memset(source, 0, sizeof *source);
    // A memory source has no init or terminate. `data` stays null until the first fill, and that
    // is how pw_memory_source_fill tells a fresh source from one already delivered.
    source->fill = pw_memory_source_fill;
    source->buffer = static_cast<unsigned char*>(const_cast<void*>(bytes));
    source->buffer_size = size;
}

void pw_file_source_init(WriterContext* ctx, DataSource* source)
{
    if (!pw_valid(ctx) || !source)
        return;
    source->bytes_read = 0;
    source->file = nullptr;
    // When the allocation fails, the context is already failed and `file` stays null. Fill then
    // returns 0 at once, and terminate neither closes anything nor reports a short file.
    pw_alloc_source_buffer(ctx, source, PW_FILE_BLOCK);
    if (!source->buffer)
        return;
    const char* path = static_cast<const char*>(source->private_data);
    // Only a regular file: a FIFO under the name would block the open.
    source->file = path ? plat::OpenRegularFile(path) : nullptr;
    if (!source->file) {
        pw_error(ctx, PW_ERR_FILE_OPEN, "%s", path ? path : "");
        return;
    }
    if (source->start_offset != 0)
        fseeko(source->file, static_cast<off_t>(source->start_offset), SEEK_SET);
}

int pw_file_source_fill(WriterContext*, DataSource* source)
{
    if (!source || !source->file || !source->buffer)
        return 0;
    std::int32_t block = PW_FILE_BLOCK;
    // Example: with limit 2500, after two blocks `bytes_read` is 2048. 2048 + 1024 > 2500, so the
    // block becomes 452. On the next call it is 0, and fill returns 0.
    if (source->length_limit > 0 && source->bytes_read + block > source->length_limit)
        block = source->length_limit - source->bytes_read;
    if (block <= 0)
        return 0;
    std::size_t got = std::fread(source->buffer, 1, static_cast<std::size_t>(block), source->file);
    source->data = source->buffer;
    source->length = static_cast<std::uint32_t>(got);
    source->bytes_read += static_cast<std::int32_t>(got);
    // A short read still counts as a block. Only a read that gets nothing ends the source.
    return got != 0 ? 1 : 0;
}

void pw_file_source_term(WriterContext* ctx, DataSource* source)
{
    if (!source)
        return;
    pw_free_source_buffer(ctx, source);
    // Whether a file was open is taken before closing. A file that never opened was already
    // reported by init and is not reported again as short.
    bool opened = source->file != nullptr;
    if (source->file)
        std::fclose(source->file);
    source->file = nullptr;
    source->data = nullptr;
    source->length = 0;
    // Example: limit 2500, but only 2000 bytes follow `start_offset`. `bytes_read` ends at 2000,
    // which differs from 2500, so the short source is reported with its path.
    if (opened && source->length_limit > 0 && source->bytes_read != source->length_limit)
        pw_error(ctx, PW_ERR_SOURCE_SHORT, "%s", static_cast<const char*>(source->private_data));
}

int pw_memory_source_fill(WriterContext*, DataSource* source)
{
    // A second call finds `data` set and returns 0. A size of zero or below gives length 0, so
    // even the first call returns 0.
    if (!source || source->data)
        return 0;
    source->data = source->buffer;
    source->length = source->buffer_size > 0 ? static_cast<std::uint32_t>(source->buffer_size) : 0;
    return source->length != 0 ? 1 : 0;
}

void pw_alloc_source_buffer(WriterContext* ctx, DataSource* source, std::size_t size)
{
    source->data = nullptr;
    source->length = 0;
    // The size is kept so that fill functions such as pi_fill_rows know how many bytes the buffer
    // holds.
    source->buffer_size = static_cast<std::int32_t>(size);
    source->buffer = static_cast<unsigned char*>(ctx->alloc_proc(ctx, size, kCaller));
    if (!source->buffer)
        pw_fail(ctx, PW_ERR_NO_MEMORY);
}

void pw_free_source_buffer(WriterContext* ctx, DataSource* source)
{
    if (!pw_valid(ctx) || !source)
        return;
    if (source->buffer)
        ctx->free_proc(ctx, source->buffer);
    // The pointer is cleared so that a second release frees nothing.
    source->buffer = nullptr;
}

// ---------------------------------------------------------------------------
// Writers

void pw_write_source_stream(WriterContext* ctx, DataSource* source, int number, int generation)
{
    if (!pw_valid(ctx) || !source)
        return;
    call_init(ctx, source);
    OutputBuffer& out = ctx->output;
    const int mode = ctx->encrypt_mode;
    // The body's start is kept as a distance into the buffer (which may move
    // while it grows); nothing is flushed in the middle of an object.
    std::ptrdiff_t body_start = out.start ? out.write - out.start : 0;
    if (mode != 0) {
        // The output's object number is absolute (local number plus `base_object_count`). The RC4
        // key is derived here from it and the generation, before any block is written.
        out.object_number = number + ctx->base_object_count;
        out.generation = generation;
        if (mode != 3)
            pw_object_rc4_key(ctx);
    }
    while (call_fill(ctx, source)) {
        if (ctx->failed)
            continue;   // drain the source so terminate sees a finished copy
        if (mode != 0 && mode != 3)
            append_rc4(ctx, source->data, source->length);
        else
            pw_write_bytes(ctx, source->data, source->length);
    }
    // AES needs the whole body. It is encrypted in place only after the last block is in, and only
    // if nothing failed.
    if (mode == 3 && !ctx->failed && out.start) {
        // The body's length counts just the bytes written by this call, from the remembered offset
        // to the write pointer.
        std::size_t length = static_cast<std::size_t>((out.write - out.start) - body_start);
        auto* scratch = static_cast<unsigned char*>(ctx->alloc_proc(ctx, length + 32, kCaller));
        // 32 spare bytes are reserved because the encrypted body is longer than the clear one. The
        // reserve may move the buffer, which is why the body start was kept as an offset.
        if (!scratch || !pw_output_reserve(ctx, 32)) {
            if (scratch)
                ctx->free_proc(ctx, scratch);
            pw_fail(ctx, PW_ERR_NO_MEMORY);
        } else {
            std::int64_t delta = 0;
            pw_aes_encrypt_string(ctx, length, scratch, out.start + body_start, out.object_number,
                                  out.generation, &delta);
            // `delta` is how much the body grew in place; the write pointer moves past the larger
            // body.
            out.write += delta;
            ctx->free_proc(ctx, scratch);
        }
    }
    call_terminate(ctx, source);
}

void pw_write_source_compressed(WriterContext* ctx, DataSource* source, int number,
                                int generation)
{
    if (!pw_valid(ctx) || !source)
        return;
    // Without compression the filter passes data through in clear; an
    // encrypted document still needs them encrypted.
    if (ctx->compress_level == 0) {
        pw_write_source_stream(ctx, source, number, generation);
        return;
    }
    // Between begin and end, the plain writes of pw_copy_source go into the filter of this object.
    pw_stream_begin_filter(ctx, number, generation);
    pw_copy_source(ctx, source);
    pw_stream_end_filter(ctx);
}

void pw_copy_source(WriterContext* ctx, DataSource* source)
{
    if (!pw_valid(ctx) || !source)
        return;
    call_init(ctx, source);
    while (call_fill(ctx, source))
        pw_write_bytes(ctx, source->data, source->length);
    call_terminate(ctx, source);
}

void pw_write_source_hex(WriterContext* ctx, DataSource* source)
{
    if (!pw_valid(ctx) || !source)
        return;
    static const char kHex[] = "0123456789ABCDEF";
    call_init(ctx, source);
    // Digits are counted across blocks, so a CR falls after every 64 digits (32 source bytes)
    // wherever the block boundaries lie.
    int digits = 0;
    char chunk[520];
    std::size_t used = 0;
    while (call_fill(ctx, source)) {
        for (std::uint32_t i = 0; i < source->length; ++i) {
            unsigned char c = source->data[i];
            chunk[used++] = kHex[c >> 4];
            chunk[used++] = kHex[c & 15];
            digits += 2;
            if (digits == 64) {
                chunk[used++] = '\r';
                digits = 0;
            }
            // Each byte adds at most three characters (two digits and a CR). Flushing once more
            // than 516 are used keeps the chunk at 519 bytes or fewer, inside its 520.
            if (used > sizeof chunk - 4) {
                pw_write_bytes(ctx, chunk, used);
                used = 0;
            }
        }
    }
    // This writes what is left after the last block; it may be nothing.
    pw_write_bytes(ctx, chunk, used);
    call_terminate(ctx, source);
    // The string is closed with '>' and a blank only after terminate, so a file source's report
    // comes before it.
    pw_write_string(ctx, "> ");
}

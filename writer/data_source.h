// Data sources: the bytes of a stream object delivered block by block (a file,
// bytes in memory, an image loader, a font file) and the writers that copy a
// source into the stream being written: unchanged (encrypted when the document
// is), through the Flate filter, or as hexadecimal text.
//
// Every writer calls init once, fill until it returns 0, and terminate once,
// in this order. The caller writes the stream keyword before and
// "\rendstream " after.
#pragma once

#include <cstdint>
#include <cstdio>

#include "writer/writer_context.h"

struct DataSource;

/* Prepares or releases a source; the context serves its allocator and reports. */
using PwSourceProc = void (*)(WriterContext* ctx, DataSource* source);
/* Makes the next block current (`data`, `length`); 0 when there is none, and
   from then on always 0. */
using PwSourceFill = int (*)(WriterContext* ctx, DataSource* source);

struct DataSource {
    const unsigned char* data;   // the current block, set by fill
    std::uint32_t length;        // bytes in the current block
    PwSourceProc init;           // called once before the first fill; may be null
    PwSourceFill fill;
    PwSourceProc terminate;      // called once after the last fill; may be null
    unsigned char* buffer;       // file and loader sources: their block buffer (owned);
                                 // memory sources: the bytes (borrowed)
    std::int32_t buffer_size;    // size of the block buffer, or a memory source's byte count
    void* private_data;          // file source: the path (borrowed); loaders: their record
    std::int32_t start_offset;   // file source: where reading begins
    std::int32_t length_limit;   // file source: bytes to read in all, 0 = to the end
    std::int32_t bytes_read;     // file source: bytes delivered so far
    std::FILE* file;             // file source: the open file between init and terminate
};

constexpr std::int32_t PW_FILE_BLOCK = 1024;   // block size of a file source

/* Makes `source` a file source over `path` (borrowed: it must outlive every
   copy) from byte `start` on, `limit` bytes in all (0 = to the end). */
void pw_init_file_source(DataSource* source, const char* path, std::int32_t start,
                         std::int32_t limit);

/* Makes `source` a memory source over `size` bytes (borrowed), delivered as one block. */
void pw_init_memory_source(DataSource* source, const void* bytes, std::int32_t size);

/* File source init: allocates the 1024-byte buffer and opens the file
   (error 2 with the path when it cannot be opened: the source is then empty). */
void pw_file_source_init(WriterContext* ctx, DataSource* source);

/* File source fill: the next block of at most 1024 bytes, within the limit. */
int pw_file_source_fill(WriterContext* ctx, DataSource* source);

/* File source terminate: frees the buffer and closes the file; error 2 when a
   limit was set and the file ended before it. */
void pw_file_source_term(WriterContext* ctx, DataSource* source);

/* Memory source fill: the whole buffer once, then 0. */
int pw_memory_source_fill(WriterContext* ctx, DataSource* source);

/* Clears the current block and allocates a block buffer of `size` bytes
   through the context (an init for loader sources); on failure the buffer is
   null and the context fails. */
void pw_alloc_source_buffer(WriterContext* ctx, DataSource* source, std::size_t size);

/* Frees the block buffer through the context (a terminate for loader sources). */
void pw_free_source_buffer(WriterContext* ctx, DataSource* source);

/* Copies every block unchanged into the open stream of object `number` (local)
   and `generation`, encrypting for the document's mode (RC4 block by block,
   AES over the whole body once the last block is in). */
void pw_write_source_stream(WriterContext* ctx, DataSource* source, int number, int generation);

/* Copies every block through the Flate filter of object `number` (local);
   without compression the data are copied as pw_write_source_stream does. */
void pw_write_source_compressed(WriterContext* ctx, DataSource* source, int number,
                                int generation);

/* Init, pw_write_bytes of every block, terminate. */
void pw_copy_source(WriterContext* ctx, DataSource* source);

/* Init, every byte as two upper-case hex digits (a CR after each 64 digits),
   terminate, then "> ". */
void pw_write_source_hex(WriterContext* ctx, DataSource* source);

// Private helpers shared by the writer's sources: the first sizes of the
// context's tables, the calls through the module hooks, number clamps and the
// writer's one text builder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "writer/writer_context.h"

namespace pw_detail {

constexpr const char* kCaller = " ";   // caller name handed to every allocation

// First sizes of the context's tables.
constexpr int kObjectSlots = 2048;
constexpr int kPageSlots = 512;
constexpr int kPageTreeSlots = 64;
constexpr int kSourceSlots = 10240;
constexpr int kNotedSlots = 128;
constexpr int kPendingSlots = 512;
constexpr int kContentSlots = 64;
constexpr std::size_t kOutputStart = 65536;

/* zlib's memory callbacks over the context's allocator (`opaque` is the
   WriterContext): z_stream's zalloc and zfree. */
void* zlib_alloc(void* opaque, unsigned items, unsigned size);
void zlib_free(void* opaque, void* block);

/* Calls hook `hook` of the module in `slot` (nothing for an empty slot or a
   null hook). The core names the slots in the order of each moment (see the
   top of writer/writer_context.h). */
void module_hook(WriterContext* ctx, int slot, void (*PwModuleHooks::*hook)(WriterContext*));

/* Calls the page-merge hook of the module in `slot` on `resources`. */
void module_merge(WriterContext* ctx, int slot, std::string* resources);

/* A finite float for page geometry: NaN gives 0, infinities the largest float. */
double finite_or_clamped(double v);

/* Truncates a float to int without undefined behaviour (clamped, NaN gives 0). */
int truncate_to_int(double v);

/* Counts one more page in `page_count`, the page table doubled first when it
   has no slot for it (new slots -1); false when memory ran out. */
bool add_page_slot(WriterContext* ctx);

/* Puts the page scope on with a page's state fresh: no thumbnail, content
   streams, procedure sets, boxes, saved states or annotations, and the
   graphics, colour and text states reset. The page's size and box are the
   caller's. */
void reset_page_state(WriterContext* ctx);

// Spare room of a work buffer (see TextBuilder): a block holds `capacity` +
// this many bytes and grows in steps of this size.
constexpr std::size_t kWorkSpare = 0x8000;

// The writer's one text builder: a NUL-terminated text that grows as it is
// appended to, with numbers written by the writer's formatter. Its memory is
// either
//  - the context's allocator (page objects, annotation entries): owned,
//    doubling as it grows; a failed growth fails the context; or
//  - a work buffer on the process heap in the serialiser's convention (the
//    update's and the object copier's object texts): the block holds
//    `capacity` + kWorkSpare bytes and grows in steps of kWorkSpare, so that
//    at least that much room stays beyond the capacity mark. The builder owns
//    it, or works on a caller's (buffer, capacity, position) for its own
//    life. A failed growth only stops the builder (ok() turns false); its
//    caller decides what that means.
// After a failure every append is a no-op and answers false.
class TextBuilder {
public:
    struct WorkBuffer {};

    /* Context memory, owned. */
    explicit TextBuilder(WriterContext* ctx);
    /* A work buffer of its own, made now (check ok()). */
    explicit TextBuilder(WorkBuffer);
    /* The caller's work buffer: `*buffer` may be null (made on the first
       append); the three values are kept up to date. Borrowed. */
    TextBuilder(char** buffer, std::size_t* capacity, std::size_t* position);
    ~TextBuilder();
    TextBuilder(const TextBuilder&) = delete;
    TextBuilder& operator=(const TextBuilder&) = delete;

    bool append(const char* text);
    bool append(const char* bytes, std::size_t n);
    /* Decimal integer (pw_format_integer). */
    bool append_integer(std::int64_t v);
    /* A real at a precision of the writer's formatter (PwPrecision); the
       content precision takes the digits of the context given at construction. */
    bool append_real(double v, int precision);

    bool ok() const { return ok_; }
    void fail() { ok_ = false; }
    const char* data() const { return *data_ ? *data_ : ""; }
    std::size_t size() const { return *size_; }

    /* Hands the text over and leaves the builder empty: context memory as it
       is (free it through the context), a work buffer cut down to its length
       and 64 bytes (free it with std::free). Null when there is none. */
    char* release();

    /* The work buffer's three values, for the functions that take the
       serialiser's convention (pw_serialize_object, pw_copy_stream_data). */
    char** buffer() { return data_; }
    std::size_t* capacity() { return capacity_; }
    std::size_t* position() { return size_; }

    /* Grows a work buffer (`*buffer` may be null) so that `needed` bytes and
       a NUL fit below its spare room; false when memory ran out (the buffer
       stays as it was). */
    static bool reserve_work(char** buffer, std::size_t* capacity, std::size_t needed);

private:
    bool reserve(std::size_t more);
    bool settle();

    WriterContext* ctx_ = nullptr;      // context memory, and the digits of content reals
    bool work_ = false;                 // work-buffer convention
    bool owned_ = true;
    char* own_data_ = nullptr;
    std::size_t own_capacity_ = 0;
    std::size_t own_size_ = 0;
    char** data_ = &own_data_;
    std::size_t* capacity_ = &own_capacity_;
    std::size_t* size_ = &own_size_;
    bool ok_ = true;
};

}  // namespace pw_detail

// Private helpers shared by the writer's core sources: C-locale number text
// for the page objects and a growing text buffer that takes its memory from
// the context.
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

// A NUL-terminated text that grows through the context's realloc_proc. A failed
// growth fails the context and makes every later append a no-op.
class TextBuilder {
public:
    explicit TextBuilder(WriterContext* ctx) : ctx_(ctx) {}
    ~TextBuilder();
    TextBuilder(const TextBuilder&) = delete;
    TextBuilder& operator=(const TextBuilder&) = delete;

    void append(const char* text);
    void append(const char* bytes, std::size_t n);
    /* Decimal integer, as printf's "%ld" in the C locale. */
    void append_integer(std::int64_t v);
    /* Six decimals, as printf's "%f" in the C locale. */
    void append_fixed(double v);

    bool ok() const { return ok_; }
    const char* data() const { return data_ ? data_ : ""; }
    std::size_t size() const { return size_; }

private:
    bool reserve(std::size_t more);

    WriterContext* ctx_;
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool ok_ = true;
};

}  // namespace pw_detail

// The writer context: creation, document reset and release, freeing, default
// memory and file callbacks, scope checks, error reports and the name tag.
#include "writer/writer_context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "writer/colour.h"
#include "writer/copy_objects.h"
#include "writer/detail/update_imp.h"
#include "writer/detail/writer_imp.h"
#include "writer/graphics_state.h"
#include "writer/info.h"
#include "writer/md5.h"
#include "writer/resource_config.h"
#include "writer/save.h"
#include "writer/security.h"
#include "writer/text.h"
#include "writer/update.h"

using namespace pw_detail;

namespace {

// Stands in when the caller gives no error handler, so the context can always call its handler
// without checking for null.
void empty_error_handler(WriterContext*, int, const char*) {}

// Releases a block through the context and clears the pointer.
template <typename T>
void release(WriterContext* ctx, T*& block)
{
    if (block) {
        ctx->free_proc(ctx, const_cast<std::remove_const_t<T>*>(block));
        block = nullptr;
    }
}

// Allocates a table of `count` elements filled with `fill` bytes.
template <typename T>
bool make_table(WriterContext* ctx, T*& table, int count, int fill)
{
    // Any table held from an earlier document is freed first, so a reset never leaks the old
    // block. On failure the pointer stays null and the failure is recorded through pw_fail.
    release(ctx, table);
    table = static_cast<T*>(ctx->alloc_proc(ctx, sizeof(T) * static_cast<std::size_t>(count), kCaller));
    if (!table) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return false;
    }
    // Filling bytes rather than elements: with 0xff every int or int64 element reads -1, which is
    // the "unknown" mark of the source offsets and generations and of unfilled page slots.
    std::memset(table, fill, sizeof(T) * static_cast<std::size_t>(count));
    return true;
}

// Frees every per-document table but not the update and copier records themselves, which live as
// long as the context. It reads ctx->update, so it relies on that record existing; pw_new_context
// refuses to hand out a context without it, and pw_free_context frees it only after its last call
// here.
void release_tables(WriterContext* ctx)
{
    release(ctx, ctx->object_offsets);
    release(ctx, ctx->object_generations);
    release(ctx, ctx->page_objects);
    release(ctx, ctx->page_tree_nodes);
    release(ctx, ctx->update->source_offsets);
    release(ctx, ctx->update->source_generations);
    release(ctx, ctx->update->source_kinds);
    release(ctx, ctx->update->noted_objects);
    release(ctx, ctx->update->noted_bits);
    release(ctx, ctx->content_streams);
    release(ctx, ctx->content_under);
    // Each pending object is a separate block, so the first pending_count entries are freed one by
    // one before the array that holds them.
    if (ctx->pending_objects) {
        for (int i = 0; i < ctx->pending_count; ++i)
            release(ctx, ctx->pending_objects[i]);
        release(ctx, ctx->pending_objects);
    }
    ctx->pending_count = 0;
    ctx->pending_capacity = 0;
    release(ctx, ctx->document_md5);
    // The update path keeps the source catalog and /Pages texts on the process heap.
    std::free(ctx->update->catalog_text);
    ctx->update->catalog_text = nullptr;
    std::free(ctx->update->pages_text);
    ctx->update->pages_text = nullptr;
    release(ctx, ctx->base_uri);
    release(ctx, ctx->shown_path);
    release(ctx, ctx->copier->copied_catalog_text);
    release(ctx, ctx->update->page_mask);
    ctx->update->page_mask_length = 0;
    pw_free_update_cache(ctx);
}

}  // namespace

// ---------------------------------------------------------------------------
// Memory

void* pw_default_alloc(WriterContext*, std::size_t size, const char*)
{
    // Asks for at least one byte, so a request of 0 still gets a real zeroed block instead of
    // whatever calloc does with a size of 0.
    return std::calloc(1, size ? size : 1);
}

void* pw_default_realloc(WriterContext*, void* block, std::size_t size, const char*)
{
    // A size of 0 is raised to 1 so realloc is never asked to shrink a block to nothing.
    return std::realloc(block, size ? size : 1);
}

void pw_default_free(WriterContext*, void* block)
{
    std::free(block);
}

void pw_free(WriterContext* ctx, void* block)
{
    // Ignores null blocks and invalid contexts, so callers may pass either.
    if (pw_valid(ctx) && block)
        ctx->free_proc(ctx, block);
}

void* pw_calloc(WriterContext* ctx, std::size_t size, const char* caller)
{
    if (!pw_valid(ctx))
        return nullptr;
    if (size == 0)
        size = 1;
    // The block is zeroed here as well, because an allocator the caller supplies need not clear
    // its memory.
    void* block = ctx->alloc_proc(ctx, size, caller);
    if (block)
        std::memset(block, 0, size);
    return block;
}

bool pw_grow(WriterContext* ctx, void** table, std::size_t element_size, std::size_t count,
             std::size_t new_count, int fill)
{
    // Growing to a size that is not larger is a no-op that succeeds, so callers may call this
    // unconditionally.
    if (new_count <= count)
        return true;
    // Refuses sizes whose byte count would overflow size_t before multiplying.
    if (new_count > std::numeric_limits<std::size_t>::max() / element_size) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return false;
    }
    // If realloc fails the old block is still valid and *table is left as it was, so the caller
    // keeps its data and its old count.
    void* grown = ctx->realloc_proc(ctx, *table, new_count * element_size, kCaller);
    if (!grown) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return false;
    }
    // Only the new tail is filled: count 4 growing to 8 with 4-byte elements reallocates 32 bytes
    // and fills bytes 16 to 31 with `fill`.
    std::memset(static_cast<unsigned char*>(grown) + count * element_size, fill,
                (new_count - count) * element_size);
    *table = grown;
    return true;
}

// ---------------------------------------------------------------------------
// File callbacks

std::size_t pw_file_write(WriterContext* ctx, const void* bytes, std::size_t count)
{
    if (!ctx || !ctx->output_file)
        return 0;
    return std::fwrite(bytes, 1, count, ctx->output_file);
}

std::size_t pw_file_read(WriterContext* ctx, void* buffer, std::size_t count)
{
    if (!ctx || !ctx->output_file)
        return 0;
    return std::fread(buffer, 1, count, ctx->output_file);
}

int pw_file_seek(WriterContext* ctx, std::int64_t offset, int whence)
{
    if (!ctx || !ctx->output_file)
        return 0;
    // Maps whence 0, 1 and 2 to SEEK_SET, SEEK_CUR and SEEK_END; any other value is taken as
    // SEEK_SET. Returns 1 on success and 0 on failure or when no file is open.
    int origin = whence == 2 ? SEEK_END : whence == 1 ? SEEK_CUR : SEEK_SET;
    return fseeko(ctx->output_file, static_cast<off_t>(offset), origin) == 0 ? 1 : 0;
}

std::int64_t pw_file_tell(WriterContext* ctx)
{
    if (!ctx || !ctx->output_file)
        return 0;
    off_t pos = ftello(ctx->output_file);
    // A failed ftello (negative result) is reported as position 0.
    return pos < 0 ? 0 : static_cast<std::int64_t>(pos);
}

// ---------------------------------------------------------------------------
// Checks and reports

bool pw_valid(const WriterContext* ctx)
{
    // The magic value is set at creation and cleared just before the context's memory is handed
    // back, so every public entry point checks it before touching any field.
    return ctx && ctx->magic == PW_MAGIC;
}

int pw_scope(const WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return 0;
    // The current scope is the top of the scope stack; scopes are bit flags, which pw_enter tests
    // against a mask.
    return ctx->scope_stack[ctx->scope_depth];
}

void pw_set_scope(WriterContext* ctx, int scope)
{
    if (pw_valid(ctx))
        ctx->scope_stack[ctx->scope_depth] = scope;
}

bool pw_enter(WriterContext* ctx, int allowed, const char* caller)
{
    if (!pw_valid(ctx))
        return false;
    // A call outside its allowed scopes is reported with PW_ERR_SCOPE but still returns true, so
    // the caller goes on; false comes only from an invalid context.
    if ((pw_scope(ctx) & allowed) == 0)
        pw_report(ctx, PW_ERR_SCOPE, caller);
    return true;
}

namespace {

// Appends `text` to the message, cut at the message's size.
void message_append(std::string& message, std::string_view text)
{
    // Keeps the message at most PW_MESSAGE_SIZE - 1 bytes so it fits with its NUL; text beyond
    // that point is dropped, and once the message is full further appends add nothing.
    const std::size_t room = PW_MESSAGE_SIZE - 1;
    if (message.size() < room)
        message.append(text.substr(0, room - message.size()));
}

// Formats the values of a report for its message. Unlike the writer's
// formatter it never reports: a message cannot fail the document.
std::string message_values(const char* format, const PwArg* args, std::size_t count)
{
    std::string out;
    std::size_t next = 0;
    for (const char* p = format ? format : ""; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        ++p;
        // Flags, widths and the 'l' length modifier are skipped: only the conversion letter
        // matters, and only 'X' changes the output (hex for integers).
        while (*p == '0' || (*p >= '1' && *p <= '9') || *p == 'l')
            ++p;
        // A '%' at the very end of the format ends the text without output.
        if (*p == '\0')
            break;
        if (*p == '%') {
            out += '%';
            continue;
        }
        // A conversion with no argument left yields '?': for "%d of %s" with one integer 3, the
        // result is "3 of ?".
        if (next >= count) {
            out += '?';
            continue;
        }
        const PwArg& a = args[next++];
        char buffer[64];
        // The argument's own kind decides the formatting, not the conversion letter: an Integer
        // given for %s still prints as a decimal number, and a null Text prints "(none)".
        switch (a.kind) {
        case PwArg::Integer:
            std::snprintf(buffer, sizeof buffer, *p == 'X' ? "%llX" : "%lld",
                          static_cast<long long>(a.i));
            out += buffer;
            break;
        case PwArg::Real:
            std::snprintf(buffer, sizeof buffer, "%g", a.f);
            out += buffer;
            break;
        case PwArg::Text:
            out += a.s ? a.s : "(none)";
            break;
        }
    }
    return out;
}

// Builds "where: error text: values", leaving out the prefix when `where` is empty and the suffix
// when there are no values. It counts every report, so callers can tell whether a report happened
// since a mark.
void record(WriterContext* ctx, int number, const char* where, const std::string& values)
{
    ctx->last_error = number;
    std::string message;
    if (where && *where) {
        message_append(message, where);
        message_append(message, ": ");
    }
    message_append(message, pw_error_text(number));
    if (!values.empty()) {
        message_append(message, ": ");
        message_append(message, values);
    }
    // The message was capped by message_append, so its bytes plus the NUL never exceed
    // PW_MESSAGE_SIZE.
    std::memcpy(ctx->last_message, message.c_str(), message.size() + 1);
    ++ctx->report_count;
}

}  // namespace

const char* pw_error_text(int number)
{
    // Any number not listed, including new codes, maps to "unknown error"; PW_ERR_NONE maps to an
    // empty text.
    switch (number) {
    case PW_ERR_NONE: return "";
    case PW_ERR_CONTEXT: return "the writer's record cannot be allocated";
    case PW_ERR_SCOPE: return "called where it is not allowed";
    case PW_ERR_NO_MEMORY: return "out of memory";
    case PW_ERR_WRITE: return "the file took fewer bytes than were written (disk full?)";
    case PW_ERR_FILE_OPEN: return "a file cannot be opened";
    case PW_ERR_SOURCE_SHORT: return "a file gave fewer bytes than expected";
    case PW_ERR_ENCODING_LINE: return "an encoding-file line is malformed";
    case PW_ERR_ENCODING_GLYPH: return "an encoding-file code has no glyph name";
    case PW_ERR_ENCODING_SLOTS: return "every encoding slot is in use";
    case PW_ERR_CONFIG_CATEGORY: return "a resource-configuration category is missing";
    case PW_ERR_FONT_UNRESOLVED: return "a font or an encoding cannot be found";
    case PW_ERR_FONT_FILE: return "a font file cannot be read or is malformed";
    case PW_ERR_FONT_KIND: return "a font of an unknown kind";
    case PW_ERR_CJK_COLLECTION: return "a CJK font's collection differs from its CMap's";
    case PW_ERR_NO_FONT: return "no font is selected";
    case PW_ERR_FONT_HANDLE: return "a font handle that names no font";
    case PW_ERR_FONT_SIZE: return "a font size of 0";
    case PW_ERR_IMAGE_HANDLE: return "an image handle that names no image";
    case PW_ERR_NO_PAGES: return "a document ended without a page";
    case PW_ERR_UNWRITTEN_OUTPUT: return "the memory output still holds bytes";
    case PW_ERR_PAGE_SIDE: return "a page side that is not above 0";
    case PW_ERR_PAGE_SIZE: return "a page side outside 3..14400";
    case PW_ERR_PAGE_SIZE_PDF12: return "a page side outside 72..3240 (PDF 1.2)";
    case PW_ERR_PAGE_BOX: return "a page box whose corners are swapped";
    case PW_ERR_SAVES_OPEN: return "a page ended with graphics states still saved";
    case PW_ERR_SAVE_DEPTH: return "no level left to save the graphics state";
    case PW_ERR_RESTORE_DEPTH: return "a graphics state restored with none saved";
    case PW_ERR_SCALE_ZERO: return "a scale factor of 0";
    case PW_ERR_PATH_BEGIN: return "no level left to begin a path";
    case PW_ERR_PATH_END: return "a path ended that was never begun";
    case PW_ERR_FILL_RULE: return "an unknown fill rule";
    case PW_ERR_HORIZ_SCALING: return "a horizontal scaling of 0";
    case PW_ERR_TEXT_RENDERING: return "a text rendering mode outside 0..7";
    case PW_ERR_COLOR_WHICH: return "a colour for neither fill nor stroke";
    case PW_ERR_COLOR_SPACE: return "an unknown colour space";
    case PW_ERR_COLOR_VALUE: return "a colour component outside 0..1";
    case PW_ERR_PATTERN_INDEX: return "a pattern index that names no pattern";
    case PW_ERR_SPOT_INDEX: return "a spot colour that names no separation";
    case PW_ERR_SPOT_TINT: return "a tint outside 0..1";
    case PW_ERR_COLOR_SPACE_KIND: return "a colour space of an unknown kind";
    case PW_ERR_SEPARATION_NAME: return "a separation without a colorant name";
    case PW_ERR_OBJECT_NUMBER: return "an object number that was never reserved";
    case PW_ERR_NUMBER_RANGE: return "a number too large to write";
    case PW_ERR_FORMAT_STRING: return "a malformed format";
    case PW_ERR_ZLIB: return "compression failed";
    case PW_ERR_OUTLINE_MODE: return "an unknown outline destination mode";
    case PW_ERR_DESTINATION: return "an unknown link destination";
    case PW_ERR_LINK_PAGE: return "a link to a page that does not exist";
    case PW_ERR_LINK_TARGET: return "a link without a target";
    case PW_ERR_BORDER_STYLE: return "an unknown border style";
    case PW_ERR_BORDER_WIDTH: return "a negative border width";
    case PW_ERR_ANNOTATION_KIND: return "an annotation of an unknown kind";
    case PW_ERR_PARAMETER: return "an unknown parameter";
    case PW_ERR_PARAMETER_VERSION: return "a parameter that needs a later PDF version";
    case PW_ERR_PARAMETER_VALUE: return "a parameter value out of range";
    case PW_ERR_PARAMETER_MODIFIER: return "a modifier for a parameter that takes none";
    case PW_ERR_OBJECT_TEXT: return "an object of the file holds no dictionary where one is needed";
    case PW_ERR_NO_ROOM: return "an edited object does not fit its buffer";
    case PW_ERR_PAGE_UNREACHABLE: return "the reader cannot reach the page's object";
    case PW_ERR_DIRECT_PAGE:
        return "the page tree holds a page directly in /Kids, which an update cannot rewrite";
    case PW_ERR_FONT_METRICS: return "a font metrics file is malformed";
    case PW_ERR_FONT_MISMATCH: return "a font file gives another name or encoding than asked for";
    case PW_ERR_FONT_ENCODING: return "a font has no character map for the encoding asked for";
    case PW_ERR_FONT_EMBEDDING: return "the font's licence forbids embedding";
    case PW_ERR_FACE_NAME: return "a face name longer than 31 characters";
    case PW_ERR_IMAGE_TYPE: return "an image type that cannot be read";
    case PW_ERR_IMAGE_OPTION: return "an image option that is refused";
    case PW_ERR_IMAGE_MASK: return "an image mask handle that names no open image mask";
    case PW_ERR_IMAGE_FILE: return "an image file that is malformed or cut short";
    case PW_ERR_IMAGE_UNSUPPORTED: return "an image of a kind that cannot be written as it is";
    case PW_ERR_IMAGE_VERSION: return "an image that needs a later PDF version";
    case PW_ERR_IMAGE_TOO_LARGE: return "an image too large to take";
    case PW_ERR_IMAGE_DATA: return "an image's data are damaged or end early";
    case PW_ERR_IMAGE_SCALE: return "an image scale of 0";
    case PW_ERR_IMAGE_COLOR_KIND: return "an image of an unknown colour kind";
    case PW_ERR_IMAGE_PAGE: return "an image file has no such page";
    case PW_ERR_PATTERN_WHICH: return "a pattern colour for neither fill nor stroke";
    case PW_ERR_PATTERN_UNDERLYING: return "a colour that cannot underlie a pattern";
    case PW_ERR_PATTERN_IN_DEFINITION: return "a pattern used inside its own definition";
    case PW_ERR_STREAM_PAST_END:
        return "a content stream of the page runs past the end of the file (a wrong /Length)";
    case PW_ERR_FONT_SUBSET: return "an installed font cannot be subset: its text does not show";
    case PW_ERR_FONT_GLYPHS:
        return "characters an installed font shows empty (no glyph, or one that cannot be read)";
    default: return "unknown error";
    }
}

void pw_report(WriterContext* ctx, int number, const char* where)
{
    // The library's error routine: it keeps the latest number and message for
    // whoever looks and lets the operation go on.
    if (pw_valid(ctx))
        record(ctx, number, where, std::string());
}

void pw_report_values(WriterContext* ctx, int number, const char* format, const PwArg* args,
                      std::size_t count)
{
    // Passes an empty `where`, so a values report has no caller prefix: just the error text and
    // the formatted values.
    if (pw_valid(ctx))
        record(ctx, number, "", message_values(format, args, count));
}

const char* pw_last_error_message(const WriterContext* ctx)
{
    // An invalid context gives an empty string rather than null, so callers can print the result
    // directly.
    return pw_valid(ctx) ? ctx->last_message : "";
}

std::uint32_t pw_report_mark(const WriterContext* ctx)
{
    return pw_valid(ctx) ? ctx->report_count : 0;
}

const char* pw_message_since(const WriterContext* ctx, std::uint32_t mark)
{
    // Pairs with pw_report_mark: take a mark, run an operation, and this returns the latest
    // message only if report_count moved, e.g. mark 7 and count still 7 gives "".
    return pw_valid(ctx) && ctx->report_count != mark ? ctx->last_message : "";
}

const char* pw_failure_message(const WriterContext* ctx)
{
    return pw_valid(ctx) && ctx->failed ? ctx->failure_message : "";
}

void pw_fail(WriterContext* ctx, int number)
{
    if (!pw_valid(ctx))
        return;
    // Records the report first, so pw_fail_reported copies this very message as the failure's
    // cause when it is the first failure.
    pw_report(ctx, number, "");
    pw_fail_reported(ctx);
}

void pw_fail_reported(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return;
    // The first failure is the cause: what follows it is a consequence.
    if (!ctx->failed)
        std::memcpy(ctx->failure_message, ctx->last_message, sizeof ctx->failure_message);
    ctx->failed = 1;
}

int pw_failed(const WriterContext* ctx)
{
    // An invalid context counts as failed, so a check of this result also catches a released or
    // null context.
    return !pw_valid(ctx) || ctx->failed ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Creation

WriterContext* pw_new_document()
{
    return pw_new_context(nullptr, nullptr, nullptr, nullptr, 0);
}

WriterContext* pw_new_context(PwErrorHandler error_handler, PwAllocProc alloc,
                              PwReallocProc realloc_fn, PwFreeProc free_fn, int user_value)
{
    // Missing callbacks are replaced here so later code calls them unconditionally. Without an
    // allocator all three memory callbacks become the defaults, and any realloc or free callback
    // given alongside it is ignored.
    if (!error_handler)
        error_handler = empty_error_handler;
    if (!alloc) {
        alloc = pw_default_alloc;
        realloc_fn = pw_default_realloc;
        free_fn = pw_default_free;
    }
    // The allocator is called with a null context because the context does not exist yet.
    auto* ctx = static_cast<WriterContext*>(alloc(nullptr, sizeof(WriterContext), kCaller));
    if (!ctx) {
        // With no context to report through, a temporary one on the stack carries the magic and
        // the user value, so the handler sees a valid-looking context for PW_ERR_CONTEXT.
        WriterContext stand_in{};
        stand_in.magic = PW_MAGIC;
        stand_in.user_value = user_value;
        error_handler(&stand_in, PW_ERR_CONTEXT, " ");
        return nullptr;
    }
    // Cleared again even after a zeroing allocator, because a supplied allocator need not zero;
    // every field not set below starts at 0 or null.
    std::memset(static_cast<void*>(ctx), 0, sizeof(WriterContext));
    ctx->magic = PW_MAGIC;
    ctx->pdf_version = 14;
    ctx->error_handler = error_handler;
    ctx->alloc_proc = alloc;
    ctx->realloc_proc = realloc_fn;
    ctx->free_proc = free_fn;
    ctx->output_flags = 1;
    ctx->float_digits = 4;
    ctx->user_value = user_value;
    ctx->compress_level = 6;
    ctx->encrypt_mode = 0;
    ctx->permissions = -4;
    ctx->report_resource_errors = 1;
    // The context begins in object scope at depth 0; pw_reset_tables moves it to document scope
    // when a document begins.
    ctx->scope_stack[0] = PW_SCOPE_OBJECT;
    ctx->scope_depth = 0;
    ctx->thumb_number = -1;
    ctx->open_action_page = 1;
    // The update's and the copier's records live as long as the context.
    ctx->update = static_cast<PwUpdateState*>(pw_calloc(ctx, sizeof(PwUpdateState), kCaller));
    ctx->copier = static_cast<PwCopyState*>(pw_calloc(ctx, sizeof(PwCopyState), kCaller));
    if (!ctx->update || !ctx->copier || !pw_output_create(ctx)) {
        pw_output_free(ctx);
        release(ctx, ctx->update);
        release(ctx, ctx->copier);
        ctx->magic = 0;
        free_fn(nullptr, ctx);
        WriterContext stand_in{};
        stand_in.magic = PW_MAGIC;
        stand_in.user_value = user_value;
        error_handler(&stand_in, PW_ERR_CONTEXT, " ");
        return nullptr;
    }
    return ctx;
}

// ---------------------------------------------------------------------------
// Document reset and release

int pw_reset_tables(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return -1;
    // Frees the last document's tables and clears the failure state, so a context used again
    // starts clean; a failure while making the new tables below sets `failed` afresh through
    // pw_fail.
    release_tables(ctx);
    ctx->failed = 0;
    ctx->last_error = 0;
    ctx->last_message[0] = '\0';
    ctx->failure_message[0] = '\0';

    // The && chain stops at the first allocation that fails, so later tables stay null. The
    // capacities below are therefore taken from whether a table of each group was made: a null
    // table gives capacity 0.
    bool ok = make_table(ctx, ctx->object_offsets, kObjectSlots, 0) &&
              make_table(ctx, ctx->object_generations, kObjectSlots, 0) &&
              make_table(ctx, ctx->content_streams, kContentSlots, 0) &&
              make_table(ctx, ctx->content_under, kContentSlots, 0) &&
              make_table(ctx, ctx->page_objects, kPageSlots, 0xff) &&
              make_table(ctx, ctx->update->source_offsets, kSourceSlots, 0xff) &&
              make_table(ctx, ctx->update->source_generations, kSourceSlots, 0xff) &&
              make_table(ctx, ctx->update->noted_objects, kNotedSlots, 0xff) &&
              make_table(ctx, ctx->page_tree_nodes, kPageTreeSlots, 0) &&
              make_table(ctx, ctx->pending_objects, kPendingSlots, 0) &&
              make_table(ctx, ctx->document_md5, 1, 0);
    ctx->object_capacity = ctx->object_offsets ? kObjectSlots : 0;
    ctx->object_count = 0;
    ctx->content_capacity = ctx->content_under ? kContentSlots : 0;
    ctx->content_count = 0;
    ctx->page_capacity = ctx->page_objects ? kPageSlots : 0;
    ctx->page_count = 0;
    ctx->update->source_capacity = ctx->update->source_generations ? kSourceSlots : 0;
    ctx->update->noted_capacity = ctx->update->noted_objects ? kNotedSlots : 0;
    ctx->update->noted_count = 0;
    ctx->update->noted_bits_capacity = 0;
    ctx->page_tree_capacity = ctx->page_tree_nodes ? kPageTreeSlots : 0;
    ctx->page_tree_current = 0;
    ctx->page_tree_fill = 0;
    ctx->pending_capacity = ctx->pending_objects ? kPendingSlots : 0;
    ctx->pending_count = 0;

    // Copier slots are made by the object copier when it registers a source;
    // a context used again drops the maps of its last document.
    pw_free_copy_sources(ctx);

    ctx->base_object_count = 0;
    ctx->update->prev_xref_offset = 0;
    ctx->update->root_ref = 0;
    ctx->update->info_ref = 0;
    ctx->update->pages_ref = 0;
    ctx->update->source_page_count = 0;
    ctx->update->source_length = 0;
    ctx->update->header_offset = 0;
    ctx->update->source_direct_pages = 0;
    std::memset(ctx->update->source_id_first, 0, sizeof ctx->update->source_id_first);
    std::memset(ctx->update->source_id_second, 0, sizeof ctx->update->source_id_second);
    ctx->update->source_id_first_length = 0;
    ctx->update->source_id_second_length = 0;
    ctx->update->source_document = nullptr;

    // The update and output fields return to the values of a new file: base_object_count 0 means
    // local numbers are written as they are, and a null source_document means no update.
    ctx->output_file = nullptr;
    ctx->owns_output_file = 0;
    release(ctx, ctx->output_path);
    ctx->root_number = 0;
    ctx->info_number = 0;
    ctx->open_action_mode = 0;
    ctx->open_action_page = 1;
    ctx->page_mode = 0;
    ctx->outline_dest_mode = 0;
    ctx->viewer_flags = 0;
    ctx->update->update_pending = 0;
    ctx->content_mode = 0;
    ctx->content_line_ends = 0;
    ctx->content_shared = 0;
    ctx->insert_position = 0;
    // The document's MD5 state starts here; pw_make_name_tag later hashes into it to derive the
    // resource name tag.
    if (ctx->document_md5)
        md5_init(ctx->document_md5);
    pw_set_scope(ctx, PW_SCOPE_DOCUMENT);
    // The reset still finishes and enters document scope when a table could not be made; the -1
    // tells the caller.
    return ok ? 1 : -1;
}

int pw_reset_document(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return -1;
    // The modules in their fixed order, the core's own steps between them.
    pw_reset_tables(ctx);
    pw_reset_info(ctx);
    module_hook(ctx, PW_MODULE_IMAGES, &PwModuleHooks::reset);
    module_hook(ctx, PW_MODULE_FONTS, &PwModuleHooks::reset);
    pw_reset_transition(ctx);
    pw_reset_outlines(ctx);
    module_hook(ctx, PW_MODULE_ANNOTATIONS, &PwModuleHooks::reset);
    if (!pw_output_reset(ctx))
        pw_fail(ctx, PW_ERR_NO_MEMORY);
    module_hook(ctx, PW_MODULE_COLOR_SPACES, &PwModuleHooks::reset);
    module_hook(ctx, PW_MODULE_PATTERNS, &PwModuleHooks::reset);
    pc_init_graphics_state(ctx);   // every level of the three stacks, depth 0
    ctx->save_depth = 0;
    pc_reset_text_state(ctx);
    pc_reset_color_state(ctx);
    pw_make_name_tag(ctx);
    // Because pw_reset_tables cleared `failed`, -1 here means some step of this reset failed.
    return ctx->failed ? -1 : 1;
}

void pw_make_name_tag(WriterContext* ctx)
{
    if (!pw_valid(ctx) || !ctx->document_md5)
        return;
    static const char kLetters[] = "XVUTEQYONMLGIHJZFSDCBARKWP";
    char ticks[16] = {};
    // The tick count is formatted into a zeroed 16-byte buffer and all 16 bytes are hashed, so the
    // digest covers the digits and the trailing NULs.
    pw_format_integer(ticks, sizeof ticks, plat::TickCount());
    unsigned char digest[16];
    md5_update(ctx->document_md5, ticks, sizeof ticks);
    md5_final(digest, ctx->document_md5);
    // Each of the first five digest bytes picks a letter by its value modulo 26: a byte of 27
    // gives index 1, the table's second letter. The tag is always five letters and a NUL.
    for (int i = 0; i < 5; ++i)
        ctx->resource_name_tag[i] = kLetters[digest[i] % 26];
    ctx->resource_name_tag[5] = '\0';
}

void pw_close_file(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return;
    // Only a file the context opened itself is closed; standard output and the "-" path are left
    // open, though the context forgets them all the same.
    if (ctx->output_file && ctx->owns_output_file && ctx->output_file != stdout &&
        !(ctx->output_path && std::strcmp(ctx->output_path, "-") == 0))
        std::fclose(ctx->output_file);
    ctx->output_file = nullptr;
    ctx->owns_output_file = 0;
    release(ctx, ctx->output_path);
}

void pw_release_document(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return;
    // The file is closed here only when a write callback is set; the pointer and path are dropped
    // either way by pw_close_file when it runs.
    if (ctx->write_proc)
        pw_close_file(ctx);
    // The capacities are zeroed along with the tables so no later code treats the freed tables as
    // having room.
    release_tables(ctx);
    ctx->object_capacity = ctx->object_count = 0;
    ctx->page_capacity = ctx->page_count = 0;
    ctx->page_tree_capacity = 0;
    ctx->update->source_capacity = 0;
    ctx->update->noted_capacity = ctx->update->noted_count = ctx->update->noted_bits_capacity = 0;
    ctx->content_capacity = ctx->content_count = 0;
    module_hook(ctx, PW_MODULE_FONTS, &PwModuleHooks::release);
    pw_free_outlines(ctx);
    pw_free_info(ctx);
    module_hook(ctx, PW_MODULE_COLOR_SPACES, &PwModuleHooks::release);
    module_hook(ctx, PW_MODULE_PATTERNS, &PwModuleHooks::release);
    module_hook(ctx, PW_MODULE_IMAGES, &PwModuleHooks::release);
    module_hook(ctx, PW_MODULE_ANNOTATIONS, &PwModuleHooks::release);
    pc_free_graphics_state(ctx);
    pw_free_copy_sources(ctx);
}

void pw_free_context(WriterContext* ctx)
{
    // A context with no error handler is not freed here; pw_new_context always sets one, so this
    // only stops contexts it did not make.
    if (!pw_valid(ctx) || !ctx->error_handler)
        return;
    if ((pw_scope(ctx) & PW_SCOPE_OBJECT) == 0)
        pw_report(ctx, PW_ERR_SCOPE, "pw_free_context");
    // Without a write callback, bytes still held in the memory output at this point would be lost,
    // so they are reported first.
    if (!ctx->write_proc && pw_output_pending(ctx))
        pw_report(ctx, PW_ERR_UNWRITTEN_OUTPUT, "pw_free_context");
    // A document still open is ended first so its save mode writes it, then the scope stack is
    // forced back to depth 0 and object scope.
    if (pw_scope(ctx) != PW_SCOPE_OBJECT) {
        // A document still open is saved by its save mode before the context goes.
        pw_end_document(ctx);
        ctx->scope_depth = 0;
        pw_set_scope(ctx, PW_SCOPE_OBJECT);
    }
    // Safe after pw_end_document because release nulls every pointer it frees and the capacity
    // resets are plain stores.
    pw_release_document(ctx);   // idempotent: tables of an ended document are gone already
    pw_output_free(ctx);
    pw_free_resource_config(ctx);
    pw_wipe_secrets(ctx);   // passwords and keys do not outlive the context
    release(ctx, ctx->update);
    release(ctx, ctx->copier);
    // The magic is cleared before the memory goes back, so pw_valid rejects this context from then
    // on.
    ctx->magic = 0;
    ctx->free_proc(ctx, ctx);
}

// ---------------------------------------------------------------------------
// Private helpers

namespace pw_detail {

double finite_or_clamped(double v)
{
    // NaN becomes 0 and values beyond the float range, infinities included, are clamped to plus or
    // minus the largest float: 1e300 becomes about 3.4e38.
    if (std::isnan(v))
        return 0.0;
    constexpr double kMax = std::numeric_limits<float>::max();
    return std::clamp(v, -kMax, kMax);
}

// Saturates instead of overflowing: 3e9 gives INT_MAX, NaN gives 0, and values in range truncate
// toward zero, so -2.7 gives -2.
int truncate_to_int(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<int>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

bool add_page_slot(WriterContext* ctx)
{
    // Grows while one spare slot remains, doubling the table: capacity 8 with 7 pages grows to 16
    // before the 8th page. New slots are filled with -1 like the rest of page_objects.
    if (ctx->page_count + 1 >= ctx->page_capacity) {
        const int grown = ctx->page_capacity * 2;
        if (!pw_grow(ctx, reinterpret_cast<void**>(&ctx->page_objects), sizeof(int),
                     static_cast<std::size_t>(ctx->page_capacity), static_cast<std::size_t>(grown),
                     0xff))
            return false;
        ctx->page_capacity = grown;
    }
    // The count moves only after any needed growth succeeded, so on failure the page count is
    // unchanged.
    ctx->page_count += 1;
    return true;
}

TextBuilder::TextBuilder(WriterContext* ctx) : ctx_(ctx) {}

// A work buffer lives on the process heap, not the context allocator; the block is kWorkSpare
// bytes larger than its capacity, and a failed allocation latches ok_ to false so every append
// fails.
TextBuilder::TextBuilder(WorkBuffer) : work_(true)
{
    own_capacity_ = kWorkSpare;
    own_data_ = static_cast<char*>(std::malloc(own_capacity_ + kWorkSpare));
    if (own_data_)
        own_data_[0] = '\0';
    else
        ok_ = false;
}

// Borrows a buffer the caller keeps: the builder grows it in place through the three pointers but
// never frees it.
TextBuilder::TextBuilder(char** buffer, std::size_t* capacity, std::size_t* position)
    : work_(true), owned_(false), data_(buffer), capacity_(capacity), size_(position)
{
}

TextBuilder::~TextBuilder()
{
    // Only a buffer the builder owns and still holds is freed, with the matching allocator:
    // std::free for work buffers, the context's free callback otherwise.
    if (!owned_ || !own_data_)
        return;
    if (work_)
        std::free(own_data_);
    else if (pw_valid(ctx_))
        ctx_->free_proc(ctx_, own_data_);
}

bool TextBuilder::reserve_work(char** buffer, std::size_t* capacity, std::size_t needed)
{
    // A block is capacity plus kWorkSpare bytes, so the text and its NUL fit while needed + 1
    // stays within that.
    if (*buffer && needed + 1 <= *capacity + kWorkSpare)
        return true;
    // The new capacity is the next multiple of kWorkSpare above `needed`, never below the current
    // one: needed at 2.5 kWorkSpare gives capacity 3 kWorkSpare and a block of 4 kWorkSpare.
    const std::size_t grown = std::max((needed / kWorkSpare + 1) * kWorkSpare, *capacity);
    auto* moved = static_cast<char*>(std::realloc(*buffer, grown + kWorkSpare));
    if (!moved)
        return false;
    // A freshly made buffer is given a NUL so it reads as empty text.
    if (!*buffer)
        moved[0] = '\0';
    *buffer = moved;
    *capacity = grown;
    return true;
}

bool TextBuilder::reserve(std::size_t more)
{
    // Once any growth has failed the builder refuses all further text, so a partial result is
    // never mistaken for a whole one.
    if (!ok_)
        return false;
    if (work_) {
        if (!reserve_work(data_, capacity_, *size_ + more))
            ok_ = false;
        return ok_;
    }
    if (*size_ + more + 1 <= *capacity_)
        return true;
    if (!pw_valid(ctx_)) {
        ok_ = false;
        return false;
    }
    // Context buffers double, starting at 256, but always take at least the bytes needed: capacity
    // 300, size 290 and 20 more gives max(600, 311) = 600.
    std::size_t wanted = std::max<std::size_t>(*capacity_ ? *capacity_ * 2 : 256, *size_ + more + 1);
    void* grown = ctx_->realloc_proc(ctx_, *data_, wanted, kCaller);
    if (!grown) {
        ok_ = false;
        // Unlike work buffers, a context buffer that cannot grow also fails the document.
        pw_fail(ctx_, PW_ERR_NO_MEMORY);
        return false;
    }
    *data_ = static_cast<char*>(grown);
    *capacity_ = wanted;
    return true;
}

// A work buffer's growth rule after every item: past the capacity mark, the
// mark moves to the next multiple of kWorkSpare above the position.
bool TextBuilder::settle()
{
    if (!work_ || *size_ < *capacity_)
        return true;
    // Size exactly 2 kWorkSpare with capacity 2 kWorkSpare moves the mark to 3 kWorkSpare and the
    // block to 4 kWorkSpare, keeping a full spare region beyond the text.
    const std::size_t capacity = (*size_ / kWorkSpare + 1) * kWorkSpare;
    auto* grown = static_cast<char*>(std::realloc(*data_, capacity + kWorkSpare));
    if (!grown) {
        ok_ = false;
        return false;
    }
    *data_ = grown;
    *capacity_ = capacity;
    return true;
}

bool TextBuilder::append(const char* bytes, std::size_t n)
{
    if (!reserve(n))
        return false;
    // The text is kept NUL-terminated after every append; reserve left room for that byte.
    std::memcpy(*data_ + *size_, bytes, n);
    *size_ += n;
    (*data_)[*size_] = '\0';
    return settle();
}

bool TextBuilder::append(const char* text)
{
    // `text` must be NUL-terminated and non-null, since its length is taken with strlen.
    return append(text, std::strlen(text));
}

bool TextBuilder::append_integer(std::int64_t v)
{
    char digits[PW_NUMBER_TEXT];
    const std::size_t n = pw_format_integer(digits, sizeof digits, v);
    // The formatter's returned length is capped at the buffer's size minus the NUL, so a larger
    // count can never copy past the digits buffer.
    return append(digits, std::min(n, sizeof digits - 1));
}

bool TextBuilder::append_real(double v, int precision)
{
    char digits[PW_NUMBER_TEXT];
    // Reals are formatted through the context, which gives the formatter its settings and a place
    // to report.
    const std::size_t n = pw_format_real(ctx_, digits, sizeof digits, v, precision);
    return append(digits, std::min(n, sizeof digits - 1));
}

char* TextBuilder::release()
{
    // Hands the buffer to the caller and clears the builder's pointer, size and capacity, so the
    // next append starts a new buffer.
    char* out = *data_;
    const std::size_t length = *size_;
    *data_ = nullptr;
    *size_ = 0;
    *capacity_ = 0;
    if (out && work_) {
        // A list may hold a great many of them: each keeps only its length and 64 bytes.
        if (auto* cut = static_cast<char*>(std::realloc(out, length + 64)))
            out = cut;
    }
    return out;
}

}  // namespace pw_detail

// The read window over the source file of an update, and the object-text
// reads and edits that follow references into it.
#include "writer/scanners.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

// The reader's headers first: Array.h and Dict.h need Object.h before them.
#include "writer/detail/reader_objects.h"
#include "writer/detail/update_imp.h"
#include "writer/pdf_syntax.h"
#include "writer/update.h"

#include <Object.h>
#include <Array.h>
#include <Dict.h>
#include <Stream.h>

namespace {

constexpr char kEndObj[] = "endobj";
constexpr std::size_t kEndObjLength = sizeof kEndObj - 1;
// A window never grows beyond this: the count of valid bytes is 32-bit.
constexpr std::size_t kWindowLimit = 0x40000000;

int lower(int c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

void clear_window(ScanWindow* window)
{
    window->count = 0;
    window->next_offset = -1;
    if (window->data)
        window->data[0] = '\0';
}

// Copies `n` bytes of the source at `offset` into `dest`; returns the number
// copied. Bytes below `output.flushed` are in the file (read through the
// context's callbacks; the file position is put back, since the update appends
// through the same file); bytes from there on are still in the output buffer
// (objects this update wrote and has not flushed yet).
std::size_t read_source(WriterContext* ctx, std::int64_t offset, char* dest, std::size_t n)
{
    if (offset < 0 || n == 0)
        return 0;
    std::size_t got = 0;
    const std::int64_t flushed = ctx->output.flushed;
    if (offset < flushed) {
        if (!ctx->read_proc || !ctx->seek_proc)
            return 0;
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), flushed - offset));
        const std::int64_t saved = ctx->tell_proc ? ctx->tell_proc(ctx) : -1;
        // Offsets count from the header; the file may hold bytes before it.
        if (ctx->seek_proc(ctx, offset + ctx->update->header_offset, 0))
            got = ctx->read_proc(ctx, dest, want);
        if (saved >= 0)
            ctx->seek_proc(ctx, saved, 0);
        if (got < want)
            return got;
    }
    const std::int64_t at = offset + static_cast<std::int64_t>(got) - flushed;
    if (at >= 0 && ctx->output.start) {
        const std::int64_t buffered = ctx->output.write - ctx->output.start;
        if (at < buffered) {
            const std::size_t more = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(n - got), buffered - at));
            std::memcpy(dest + got, ctx->output.start + at, more);
            got += more;
        }
    }
    return got;
}

// Position of the first "endobj" (case ignored) in bytes [from, count) of the
// window, NUL bytes included; -1 when there is none.
std::int64_t find_endobj(const ScanWindow* window, std::size_t from)
{
    const std::size_t count = static_cast<std::size_t>(window->count);
    for (std::size_t i = from; i + kEndObjLength <= count; ++i) {
        std::size_t k = 0;
        while (k < kEndObjLength &&
               lower(static_cast<unsigned char>(window->data[i + k])) == kEndObj[k])
            ++k;
        if (k == kEndObjLength)
            return static_cast<std::int64_t>(i);
    }
    return -1;
}

// Fills the window from `offset`, growing it until it holds "endobj" or the
// source ends, so that no object is cut at the window's end.
bool fill_object(WriterContext* ctx, ScanWindow* window, std::int64_t offset)
{
    std::size_t n = read_source(ctx, offset, window->data, window->capacity);
    std::size_t count = n;
    window->count = static_cast<std::int32_t>(count);
    std::size_t searched = 0;
    while (find_endobj(window, searched) < 0 && n > 0 && count == window->capacity) {
        searched = count >= kEndObjLength ? count - kEndObjLength + 1 : 0;
        if (window->capacity >= kWindowLimit ||
            !pw_scan_window_reserve(window, std::min(window->capacity * 2, kWindowLimit))) {
            pw_fail(ctx, PW_ERR_NO_MEMORY);
            break;
        }
        n = read_source(ctx, offset + static_cast<std::int64_t>(count), window->data + count,
                        window->capacity - count);
        count += n;
        window->count = static_cast<std::int32_t>(count);
    }
    window->data[count] = '\0';
    window->next_offset = count ? offset + static_cast<std::int64_t>(count) : -1;
    return count > 0;
}

// True when the update has written object `n` again (its offset in
// `source_offsets` is then a new one, in the output file or buffer).
bool rewritten_by_update(const WriterContext* ctx, std::int32_t n)
{
    return pw_object_noted(ctx, n) == 1;
}

// Appends text to a window that holds a complete text, growing it.
class WindowText {
public:
    WindowText(WriterContext* ctx, ScanWindow* window) : ctx_(ctx), window_(window)
    {
        clear_window(window);
    }

    void append(const char* bytes, std::size_t n)
    {
        if (!ok_)
            return;
        const std::size_t used = static_cast<std::size_t>(window_->count);
        if (used + n > window_->capacity) {
            const std::size_t wanted = std::max(window_->capacity * 2, used + n);
            if (wanted > kWindowLimit || !pw_scan_window_reserve(window_, wanted)) {
                pw_fail(ctx_, PW_ERR_NO_MEMORY);
                ok_ = false;
                return;
            }
        }
        std::memcpy(window_->data + used, bytes, n);
        window_->count = static_cast<std::int32_t>(used + n);
        window_->data[used + n] = '\0';
    }

    void append(const char* text) { append(text, std::strlen(text)); }

    template <typename... Args>
    void format(const char* fmt, const Args&... args)
    {
        char buffer[64];
        const std::size_t n = pw_format(ctx_, buffer, sizeof buffer, fmt, args...);
        append(buffer, std::min(n, sizeof buffer - 1));
    }

    bool ok() const { return ok_; }
    void fail() { ok_ = false; }

private:
    WriterContext* ctx_;
    ScanWindow* window_;
    bool ok_ = true;
};

}  // namespace

// ---------------------------------------------------------------------------
// Windows

int pw_scan_window_init(ScanWindow* window, std::size_t capacity)
{
    if (!window)
        return 0;
    window->data = static_cast<char*>(std::calloc(capacity + 1, 1));
    window->capacity = window->data ? capacity : 0;
    clear_window(window);
    return window->data ? 1 : 0;
}

int pw_scan_window_reserve(ScanWindow* window, std::size_t capacity)
{
    if (!window)
        return 0;
    if (window->data && capacity <= window->capacity)
        return 1;
    auto* grown = static_cast<char*>(std::realloc(window->data, capacity + 1));
    if (!grown)
        return 0;
    if (!window->data)
        window->count = 0;
    std::memset(grown + window->count, 0, capacity + 1 - static_cast<std::size_t>(window->count));
    window->data = grown;
    window->capacity = capacity;
    return 1;
}

void pw_scan_window_free(ScanWindow* window)
{
    if (!window)
        return;
    std::free(window->data);
    window->data = nullptr;
    window->capacity = 0;
    window->count = 0;
    window->next_offset = -1;
}

// ---------------------------------------------------------------------------
// Object texts of the source

int pw_scan_fetch_object(WriterContext* ctx, ScanWindow* window, std::int32_t object_number)
{
    if (!window || !window->data)
        return 0;
    clear_window(window);
    if (!pw_valid(ctx) || !ctx->update->source_document || object_number < 0)
        return 0;
    XRef* xref = ctx->update->source_document->getXRef();
    if (!xref)
        return 0;
    const ReaderXRefEntry entry = ctx->update->source_document->getXRefEntry(object_number);
    const int generation = entry.kind == READER_XREF_IN_USE ? entry.generation : 0;
    // A free or missing object comes back as null. A stream's data cannot
    // travel in an object text.
    const Object obj = xref->fetch(object_number, generation);
    if (obj.isStream())
        return 0;
    WindowText out(ctx, window);
    out.format("%d %d obj ", object_number, generation);
    // The text is what the update writes back under this number: strings are
    // encrypted for this object, as the file's own bytes would be.
    char* text = nullptr;
    std::size_t capacity = 0x8000;
    std::size_t position = 0;
    const int saved_number = ctx->output.object_number;
    const int saved_generation = ctx->output.generation;
    pw_set_current_object(ctx, object_number, generation);
    const int serialised =
        pw_serialize_object(ctx->update->source_document, ctx, obj, &text, &capacity, &position, 0, 0);
    pw_set_current_object(ctx, saved_number, saved_generation);
    if (serialised == 1 && text)
        out.append(text, position);
    std::free(text);
    if (serialised != 1)
        out.fail();
    out.append(kEndObj);
    if (!out.ok()) {
        clear_window(window);
        return 0;
    }
    return 1;
}

int pw_scan_seek_object(WriterContext* ctx, ScanWindow* window, const char** cursor,
                        std::int32_t object_number)
{
    if (!window || !window->data)
        return 0;
    clear_window(window);
    if (cursor)
        *cursor = window->data;
    if (!pw_valid(ctx) || object_number < 0)
        return 0;
    std::int64_t offset = -1;
    if (ctx->update->source_offsets && object_number < ctx->update->source_capacity)
        offset = ctx->update->source_offsets[object_number];
    if (ctx->update->source_document && !rewritten_by_update(ctx, object_number)) {
        // What the source table holds for an object inside an object stream is
        // that stream's number, not an offset: such objects (and free ones)
        // have no bytes of their own in the file.
        const ReaderXRefEntry entry = ctx->update->source_document->getXRefEntry(object_number);
        if (entry.kind != READER_XREF_IN_USE)
            return pw_scan_fetch_object(ctx, window, object_number);
        if (offset < 0)
            offset = entry.offset;
    }
    if (offset < 0)
        return 0;
    return fill_object(ctx, window, offset) ? 1 : 0;
}


namespace {

// Cuts the window's text right after the "endobj" that ends the object whose
// value is `value`; false when no such keyword follows.
bool trim_after_endobj(ScanWindow* window, const PdfValue& value)
{
    const std::string_view text(window->data, static_cast<std::size_t>(window->count));
    const PdfToken end = pw_pdf_token(text, value.end);
    if (end.kind != PDF_TOKEN_KEYWORD || text.substr(end.start, end.end - end.start) != "endobj")
        return false;
    window->count = static_cast<std::int32_t>(end.end);
    window->data[window->count] = '\0';
    window->next_offset = -1;
    return true;
}

// True when the window holds the text of object `number` whose value reads
// whole and is followed by "endobj" (then cut right after it).
bool holds_object(ScanWindow* window, std::int32_t number)
{
    const std::string_view text(window->data, static_cast<std::size_t>(window->count));
    std::int32_t n = -1;
    if (!pw_pdf_object_header(text, &n, nullptr, nullptr) || n != number)
        return false;
    const PdfValue value = pw_pdf_object_value(text);
    return value.kind != PDF_VALUE_NONE && trim_after_endobj(window, value);
}

// Copies `length` bytes at `from` (possibly inside the window itself) as the
// window's complete text.
bool set_window_text(WriterContext* ctx, ScanWindow* out, const char* from, std::size_t length)
{
    const bool inside = out->data && from >= out->data && from <= out->data + out->capacity;
    const std::size_t offset = inside ? static_cast<std::size_t>(from - out->data) : 0;
    if (length > kWindowLimit || !pw_scan_window_reserve(out, length)) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return false;
    }
    std::memmove(out->data, inside ? out->data + offset : from, length);
    out->data[length] = '\0';
    out->count = static_cast<std::int32_t>(length);
    out->next_offset = -1;
    return true;
}

}  // namespace

bool pw_source_bytes(WriterContext* ctx, int number, PwSourceBytes* out)
{
    PwUpdateCache* cache = pw_update_cache(ctx);
    if (!cache || !cache->view.data() || !out || number <= 0 || !ctx->update->source_document ||
        pw_object_noted(ctx, number))
        return false;
    const ReaderXRefEntry entry = ctx->update->source_document->getXRefEntry(number);
    if (entry.kind != READER_XREF_IN_USE || entry.offset < 0)
        return false;
    const std::int64_t at = entry.offset + ctx->update->header_offset;
    if (at < 0 || at >= static_cast<std::int64_t>(cache->view.size()))
        return false;
    const std::string_view text(cache->view.data() + at,
                                cache->view.size() - static_cast<std::size_t>(at));
    std::int32_t n = -1;
    std::int32_t g = -1;
    std::size_t body = 0;
    if (!pw_pdf_object_header(text, &n, &g, &body) || n != number || g != entry.generation)
        return false;
    const PdfValue value = pw_pdf_value(text, body);
    if (value.kind == PDF_VALUE_NONE || !value.complete)
        return false;
    const PdfToken end = pw_pdf_token(text, value.end);
    if (end.kind != PDF_TOKEN_KEYWORD)
        return false;
    const std::string_view word = text.substr(end.start, end.end - end.start);
    if (word == "endobj") {
        out->stream = false;
        out->data = 0;
    } else if (word == "stream" && value.kind == PDF_VALUE_DICT) {
        // The data begins after CR LF or LF; anything else is left to the reader.
        std::size_t data = end.end;
        if (data + 1 < text.size() && text[data] == '\r' && text[data + 1] == '\n')
            data += 2;
        else if (data < text.size() && text[data] == '\n')
            data += 1;
        else
            return false;
        out->stream = true;
        out->data = data;
    } else {
        return false;
    }
    out->text = text.substr(0, end.end);
    out->value = value;
    return true;
}

void pw_keep_rewritten_text(WriterContext* ctx, int number, std::string_view text)
{
    PwUpdateCache* cache = pw_update_cache(ctx);
    if (cache && number > 0)
        cache->rewritten[number] = std::string(text);
}

void pw_edit_source_object(WriterContext* ctx, std::int32_t number,
                           const std::function<bool(std::string* object, const PdfValue& value)>& edit)
{
    ScanWindow window{};
    if (pw_read_source_object(ctx, &window, number) == 1) {
        std::string object(window.data, static_cast<std::size_t>(window.count));
        const PdfValue value = pw_pdf_object_value(object);
        std::int32_t generation = 0;
        pw_pdf_object_header(object, nullptr, &generation, nullptr);
        if (edit(&object, value)) {
            pw_set_xref_entry(ctx, number, pw_output_object_start(ctx), generation, PW_XREF_REPLACE);
            pw_write_bytes(ctx, object.data(), object.size());
            pw_write_char(ctx, ' ');
            pw_keep_rewritten_text(ctx, number, object);
        }
    }
    pw_scan_window_free(&window);
}

int pw_read_source_object(WriterContext* ctx, ScanWindow* window, std::int32_t number)
{
    if (!pw_valid(ctx) || !window)
        return 0;
    // The view of the source, or the text this update wrote the object with.
    if (PwUpdateCache* cache = pw_update_cache(ctx)) {
        std::string_view text;
        PwSourceBytes bytes;
        if (rewritten_by_update(ctx, number)) {
            const auto it = cache->rewritten.find(number);
            if (it != cache->rewritten.end())
                text = it->second;
        } else if (pw_source_bytes(ctx, number, &bytes)) {
            if (bytes.stream) {
                clear_window(window);
                return 0;   // a stream's data cannot travel in an object text
            }
            text = bytes.text;
        }
        if (!text.empty())
            return set_window_text(ctx, window, text.data(), text.size()) ? 1 : 0;
    }
    if (!window->data && !pw_scan_window_init(window)) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return 0;
    }
    if (pw_scan_seek_object(ctx, window, nullptr, number) == 1 && holds_object(window, number))
        return 1;
    // Not the object's bytes (the reader rebuilt a damaged cross-reference
    // table, or the object is a stream): what the reader makes of it decides.
    // An object the update wrote again is its own text, never the reader's.
    if (ctx->update->source_document && !rewritten_by_update(ctx, number) &&
        pw_scan_fetch_object(ctx, window, number) == 1 && holds_object(window, number))
        return 1;
    clear_window(window);
    return 0;
}

int pw_text_dict_value(WriterContext* ctx, std::string_view text, ScanWindow* out, const char* key)
{
    if (!pw_valid(ctx) || !out || !key)
        return 0;
    const std::size_t open = pw_pdf_first_dict(text);
    PdfEntry entry;
    if (open == PW_PDF_NPOS || !pw_pdf_dict_find(text, open, key, &entry))
        return 0;
    const PdfValue& v = entry.value;
    if ((v.kind == PDF_VALUE_DICT || v.kind == PDF_VALUE_ARRAY) && v.complete) {
        if (!out->data && !pw_scan_window_init(out)) {
            pw_fail(ctx, PW_ERR_NO_MEMORY);
            return 0;
        }
        return set_window_text(ctx, out, text.data() + v.start, v.end - v.start) ? 1 : 0;
    }
    std::int32_t number = 0;
    if (!pw_pdf_read_ref(text, v, &number, nullptr))
        return 0;
    if (pw_read_source_object(ctx, out, number) != 1)
        return 0;
    const PdfValue value =
        pw_pdf_object_value(std::string_view(out->data, static_cast<std::size_t>(out->count)));
    if (value.kind == PDF_VALUE_DICT || value.kind == PDF_VALUE_ARRAY)
        return 1;
    clear_window(out);
    return 0;
}

int pw_merge_resource_entries(WriterContext* ctx, std::string* resources, const char* category,
                              const std::vector<PwResourceEntry>& entries)
{
    if (!pw_valid(ctx) || !resources || !category)
        return -1;
    const std::size_t open = pw_pdf_first_dict(*resources);
    if (open == PW_PDF_NPOS || pw_pdf_dict_close(*resources, open) == PW_PDF_NPOS) {
        pw_error(ctx, PW_ERR_OBJECT_TEXT, "%s", category);
        return -1;
    }
    if (entries.empty())
        return 0;

    // The entries that the dictionary opening at `dict` of `text` lacks.
    auto missing = [&entries](std::string_view text, std::size_t dict) {
        std::string out;
        int count = 0;
        for (const PwResourceEntry& e : entries) {
            if (dict != PW_PDF_NPOS && pw_pdf_dict_find(text, dict, e.name, nullptr))
                continue;
            out += e.name + " " + e.value + " ";
            ++count;
        }
        return std::make_pair(out, count);
    };

    PdfEntry entry;
    if (!pw_pdf_dict_find(*resources, open, category, &entry)) {
        const auto [text, count] = missing(*resources, PW_PDF_NPOS);
        pw_pdf_dict_insert_first(resources, open, std::string(category) + " << " + text + " >> ");
        return count;
    }
    const PdfValue& v = entry.value;
    if (v.kind == PDF_VALUE_DICT && v.complete) {
        const auto [text, count] = missing(*resources, v.start);
        if (count > 0)
            pw_pdf_dict_insert_last(resources, v.start, text);
        return count;
    }

    std::int32_t number = 0;
    if (pw_pdf_read_ref(*resources, v, &number, nullptr)) {
        // A sub-dictionary of its own, often shared by many pages: written
        // again with the new entries as part of the update; the page's
        // reference to it stays as it is.
        int result = -2;   // -2: not a dictionary object
        pw_edit_source_object(ctx, number, [&](std::string* object, const PdfValue& value) {
            if (value.kind != PDF_VALUE_DICT)
                return false;
            const auto [text, count] = missing(*object, value.start);
            result = count;
            return count > 0 && pw_pdf_dict_insert_last(object, value.start, text);
        });
        if (ctx->failed)
            return -1;
        if (result != -2)
            return result;
    }

    // Null, a name, a number, an array, or a reference to a missing object or
    // a stream: readers take that as no sub-dictionary, so the page gets one.
    const auto [text, count] = missing(*resources, PW_PDF_NPOS);
    if (!pw_pdf_replace_value(resources, entry, "<< " + text + ">>"))
        return 0;
    return count;
}

// Objects, content streams and pages: object numbers and offsets, indirect
// object headers, page content streams with their length objects, the page
// object kept as text until the save, the page's resources and the leaves of
// the page tree.
#include <cstring>
#include <string>

#include "writer/annotations.h"
#include "writer/colour.h"
#include "writer/detail/info_imp.h"
#include "writer/detail/update_imp.h"
#include "writer/detail/writer_imp.h"
#include "writer/text.h"
#include "writer/update.h"
#include "writer/writer_context.h"

using namespace pw_detail;

namespace {

// A box counts as set when any of its four coordinates is non-zero; reset_page_state zeroes all
// four boxes, so a box the page never set is left out of the page dictionary.
bool box_set(const float box[4])
{
    return box[0] != 0 || box[1] != 0 || box[2] != 0 || box[3] != 0;
}

// Writes "key[a b c d] " into the page text for a set box, giving lower-left then upper-right
// corner; a NaN coordinate also fails the corner comparisons and is reported.
void append_box(WriterContext* ctx, TextBuilder& text, const char* key, const float box[4])
{
    if (!box_set(box))
        return;
    // A box with its corners swapped is reported and written as given.
    if (!(box[0] < box[2]) || !(box[3] > box[1]))
        pw_report(ctx, PW_ERR_PAGE_BOX, "");
    // The key runs straight into the bracket, e.g. "/CropBox[" followed by four numbers separated
    // by single blanks.
    text.append(key);
    text.append("[");
    for (int i = 0; i < 4; ++i) {
        if (i)
            text.append(" ");
        text.append_real(box[i], PW_PRECISION_FIXED);
    }
    text.append("] ");
}

// Keeps a page object's text until the document is saved.
bool add_pending(WriterContext* ctx, int number, const TextBuilder& text)
{
    // The table of pending pointers grows by doubling, starting at kPendingSlots; on failure false
    // is returned and the capacity is left as it was.
    if (ctx->pending_count >= ctx->pending_capacity) {
        int grown = ctx->pending_capacity ? ctx->pending_capacity * 2 : kPendingSlots;
        if (!pw_grow(ctx, reinterpret_cast<void**>(&ctx->pending_objects), sizeof(PendingObject*),
                     static_cast<std::size_t>(ctx->pending_capacity), static_cast<std::size_t>(grown), 0))
            return false;
        ctx->pending_capacity = grown;
    }
    // One allocation holds the record header and, behind it, the text together with one
    // terminating byte, which pw_pending_text locates.
    auto* record = static_cast<PendingObject*>(
        ctx->alloc_proc(ctx, sizeof(PendingObject) + text.size() + 1, kCaller));
    if (!record) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return false;
    }
    // The caller passes the number as written in the file, i.e. the local number plus
    // base_object_count.
    record->object_number = number;
    record->length = static_cast<std::int64_t>(text.size());
    std::memcpy(pw_pending_text(record), text.data(), text.size() + 1);
    // Records are kept in the order pages end, not in page order.
    ctx->pending_objects[ctx->pending_count++] = record;
    return true;
}

// Writes content-stream bytes `data` as a stream object of their own, the
// length direct: the data is filtered where the object will stand, then
// moved behind the dictionary that gives its length. Returns the local number.
int write_stream_object(WriterContext* ctx, const unsigned char* data, std::size_t n)
{
    // The object number is reserved before filtering because the RC4 or AES key of the stream is
    // derived from it.
    const int number = pw_new_object_number(ctx);
    if (number < 0)
        return -1;
    OutputBuffer& out = ctx->output;
    // An offset rather than a pointer: filtering can grow the buffer through pw_output_reserve and
    // move it.
    const std::size_t mark = static_cast<std::size_t>(out.write - out.start);
    pw_stream_begin_filter(ctx, number, 0);
    pw_write_bytes(ctx, data, n);
    pw_stream_end_filter(ctx);
    if (ctx->failed)
        return -1;
    // The filtered (and possibly encrypted) bytes are copied out, and the write position is
    // rewound so the dictionary can be written where they stood.
    const std::string body(reinterpret_cast<const char*>(out.start + mark),
                           static_cast<std::size_t>(out.write - out.start) - mark);
    out.write = out.start + mark;
    if (pw_begin_object(ctx, number) < 0)
        return -1;
    pw_write_string(ctx, " <<");
    // The direct length is the size after filtering and encryption; with AES that includes the
    // 16-byte vector and the padding.
    pw_printf(ctx, "/Length %ld ", static_cast<std::int64_t>(body.size()));
    if (ctx->compress_level != 0)
        pw_write_string(ctx, "/Filter /FlateDecode ");
    pw_write_string(ctx, ">> ");
    pw_write_string(ctx, " stream\r\n");
    pw_write_bytes(ctx, body.data(), body.size());
    pw_write_string(ctx, "\rendstream ");
    pw_write_string(ctx, "endobj ");
    // Any failed write on the way gives -1 rather than the number.
    return ctx->failed ? -1 : number;
}

// The stream object holding content bytes `data`: one written earlier in
// this update for the same bytes, else a new one (remembered while the
// update's table of streams has room).
int shared_content_stream(WriterContext* ctx, const unsigned char* data, std::size_t n)
{
    // Without an update cache every call writes a new stream object.
    PwUpdateCache* cache = pw_update_cache(ctx);
    std::string key;
    if (cache) {
        // The key is the raw content bytes themselves, so only byte-identical streams are shared.
        key.assign(reinterpret_cast<const char*>(data), n);
        const auto it = cache->shared_streams.find(key);
        if (it != cache->shared_streams.end())
            return it->second;
    }
    const int number = write_stream_object(ctx, data, n);
    // Only written objects are remembered, and only while the remembered bytes stay within
    // PW_SHARED_STREAM_BYTES; e.g. with 100 bytes left a 150-byte stream is still written but
    // later copies of it get their own objects.
    if (cache && number > 0 && cache->shared_bytes + n <= PW_SHARED_STREAM_BYTES) {
        cache->shared_bytes += n;
        cache->shared_streams.emplace(std::move(key), number);
    }
    return number;
}

}  // namespace

// Local numbers start at 1 and index object_offsets and object_generations directly, so entry 0 is
// unused; an offset of -1 marks a number reserved but not yet written, which pw_begin_object later
// fills in.
int pw_new_object_number(WriterContext* ctx)
{
    if (!pw_valid(ctx) || ctx->failed || !ctx->object_offsets)
        return -1;
    int n = ctx->object_count + 1;
    // Growing when n reaches the capacity keeps n a valid index: with capacity 8 and count 7, n is
    // 8 and both arrays double to 16.
    if (n >= ctx->object_capacity) {
        auto old_capacity = static_cast<std::size_t>(ctx->object_capacity);
        int grown = ctx->object_capacity * 2;
        if (!pw_grow(ctx, reinterpret_cast<void**>(&ctx->object_offsets), sizeof(std::int64_t),
                     old_capacity, static_cast<std::size_t>(grown), 0) ||
            !pw_grow(ctx, reinterpret_cast<void**>(&ctx->object_generations), sizeof(int),
                     old_capacity, static_cast<std::size_t>(grown), 0))
            return -1;
        ctx->object_capacity = grown;
    }
    ctx->object_count = n;
    ctx->object_offsets[n] = -1;
    ctx->object_generations[n] = 0;
    return n;
}

// n == 0 asks for a new number; otherwise n must be a number already handed out (1 to
// object_count).
int pw_begin_object(WriterContext* ctx, int n)
{
    if (!pw_valid(ctx) || ctx->failed)
        return -1;
    if (n == 0)
        n = pw_new_object_number(ctx);
    if (n <= 0 || n > ctx->object_count) {
        // -1 comes from a failed pw_new_object_number, which has already been dealt with, so no
        // second error is raised.
        if (n != -1)
            pw_error(ctx, PW_ERR_OBJECT_NUMBER, "%d", n);
        return -1;
    }
    // The offset recorded is that of the "N 0 obj" text, after the line end pw_output_object_start
    // may add in an update.
    ctx->object_offsets[n] = pw_output_object_start(ctx);
    // The file number is the local one plus base_object_count, e.g. local 3 with 120 base objects
    // gives "123 0 obj "; the generation written is always 0.
    pw_printf(ctx, "%ld 0 obj ", static_cast<long>(n) + ctx->base_object_count);
    return ctx->failed ? -1 : n;
}

// Opens the page's next content stream and returns its 1-based index; content_mode non-zero means
// a stream is already open, and its mode (positive) is returned instead.
int pw_begin_content_stream(WriterContext* ctx)
{
    if (!pw_valid(ctx) || ctx->failed)
        return -1;
    if (ctx->content_mode != 0)
        return ctx->content_mode;
    // The stream numbers and their under flags grow together, starting at kContentSlots.
    if (ctx->content_count >= ctx->content_capacity) {
        auto old_capacity = static_cast<std::size_t>(ctx->content_capacity);
        int grown = ctx->content_capacity ? ctx->content_capacity * 2 : kContentSlots;
        if (!pw_grow(ctx, reinterpret_cast<void**>(&ctx->content_streams), sizeof(int), old_capacity,
                     static_cast<std::size_t>(grown), 0) ||
            !pw_grow(ctx, reinterpret_cast<void**>(&ctx->content_under), sizeof(int), old_capacity,
                     static_cast<std::size_t>(grown), 0))
            return -1;
        ctx->content_capacity = grown;
    }
    if (ctx->content_shared) {
        // Collected, and written when it closes (once for the same bytes);
        // its stream_start is where its bytes begin among those collected.
        ctx->content_streams[ctx->content_count] = 0;
        ctx->content_under[ctx->content_count] = 0;
        ctx->content_mode = 1;
        pw_output_begin_capture(ctx);
        if (ctx->content_line_ends)
            pw_write_char(ctx, '\n');
        // Taken after the optional leading line end, so that line end alone does not make the
        // stream count as drawn into.
        ctx->stream_start = static_cast<std::int64_t>(pw_output_captured(ctx));
        ctx->content_count += 1;
        return ctx->failed ? -1 : ctx->content_count;
    }
    int number = pw_begin_object(ctx, 0);
    if (number < 0)
        return -1;
    ctx->content_streams[ctx->content_count] = number;
    ctx->content_under[ctx->content_count] = 0;
    ctx->content_mode = 1;
    pw_write_string(ctx, " <<");
    // The length is unknown until the stream ends, so an indirect length object is reserved now
    // and written after endstream.
    ctx->length_number = pw_new_object_number(ctx);
    pw_printf(ctx, "/Length %ld 0 R ", static_cast<long>(ctx->length_number) + ctx->base_object_count);
    if (ctx->compress_level != 0)
        pw_write_string(ctx, "/Filter /FlateDecode ");
    pw_write_string(ctx, ">> ");
    // CR LF: a lone CR is no valid end of line after the keyword.
    pw_write_string(ctx, " stream\r\n");
    // The filter gets the local number; pw_stream_begin_filter adds base_object_count for the
    // encryption key.
    pw_stream_begin_filter(ctx, number, 0);
    // The Length counts from here, the first byte after "stream\r\n", up to the end of the filter
    // output.
    ctx->stream_start = pw_output_tell(ctx);
    // Readers join a page's streams into one text: a stream that follows a
    // comment without a line end would be read as part of that comment.
    if (ctx->content_line_ends)
        pw_write_char(ctx, '\n');
    ctx->content_count += 1;
    return ctx->failed ? -1 : ctx->content_count;
}

// Closes the open stream: a captured stream is handed to shared_content_stream, a direct one gets
// its endstream and its length object.
void pw_end_content_stream(WriterContext* ctx)
{
    if (!pw_valid(ctx) || ctx->content_mode == 0)
        return;
    // Mode 3 marks an open text object, which is closed with ET before the stream ends.
    if (ctx->content_mode == 3) {
        pw_write_string(ctx, "ET ");
        ctx->content_mode = 1;
    }
    // Capturing means the stream was opened in shared mode.
    if (ctx->output.capturing) {
        // Measured before the trailing line end, so only drawn bytes decide emptiness.
        const bool empty = static_cast<std::int64_t>(pw_output_captured(ctx)) == ctx->stream_start;
        if (ctx->content_line_ends)
            pw_write_char(ctx, '\n');
        ctx->content_mode = 0;
        std::size_t size = 0;
        // The captured bytes stay owned by the output buffer; they are only read here before the
        // next capture reuses them.
        const unsigned char* bytes = pw_output_end_capture(ctx, &size);
        // A stream nothing was drawn into is left out of the page.
        const int number = empty || ctx->failed ? 0 : shared_content_stream(ctx, bytes, size);
        if (ctx->content_count > 0)
            ctx->content_streams[ctx->content_count - 1] = number > 0 ? number : 0;
        return;
    }
    // The trailing line end is written inside the filter and is counted in the length.
    if (ctx->content_line_ends)
        pw_write_char(ctx, '\n');
    ctx->content_mode = 0;
    // The filter is ended before measuring, so the deflate tail and any AES growth are counted.
    pw_stream_end_filter(ctx);
    std::int64_t length = pw_output_tell(ctx) - ctx->stream_start;
    pw_write_string(ctx, "\rendstream ");
    pw_write_string(ctx, "endobj ");
    // Length objects follow "endstream" so the stream is written in one pass.
    if (pw_begin_object(ctx, ctx->length_number) > 0) {
        pw_printf(ctx, "%ld ", length);
        pw_write_string(ctx, "endobj ");
    }
}

// Starts a page and its first content stream; a false pw_enter gives 0, a failure -1, success 1.
int pw_begin_page(WriterContext* ctx, float width, float height, int position)
{
    if (!pw_enter(ctx, PW_SCOPE_DOCUMENT, "pw_begin_page"))
        return 0;
    if (ctx->failed || !ctx->page_objects)
        return -1;
    // Sizes are checked by version: from pdf_version 13 each side must be 3 to 14400, at 12 it
    // must be 72 to 3240; a non-positive or NaN side fails the first test.
    if (!(width > 0) || !(height > 0)) {
        pw_error(ctx, PW_ERR_PAGE_SIDE, "%f x %f", width, height);
    } else if (ctx->pdf_version >= 13) {
        if (width < 3 || width > 14400 || height < 3 || height > 14400)
            pw_error(ctx, PW_ERR_PAGE_SIZE, "%f x %f", width, height);
    } else if (ctx->pdf_version == 12) {
        if (width < 72 || width > 3240 || height < 72 || height > 3240)
            pw_error(ctx, PW_ERR_PAGE_SIZE_PDF12, "%f x %f", width, height);
    }

    // Insertion only happens in an update (base objects exist) at a position from 1 to the source
    // page count; 0 means the page is appended.
    ctx->insert_position =
        (ctx->base_object_count > 0 && position >= 1 && position <= ctx->update->source_page_count) ? position : 0;

    if (!add_page_slot(ctx))
        return -1;
    // An entry of -1 has no object number yet, so one is reserved here.
    if (ctx->page_objects[ctx->page_count] == -1) {
        int number = pw_new_object_number(ctx);
        if (number < 0)
            return -1;
        // Entries from the insertion point move up one, e.g. page_count 5 and position 2: entries
        // 4, 3, 2 move to 5, 4, 3 and entry 2 gets the new number.
        if (ctx->insert_position) {
            for (int k = ctx->page_count; k > ctx->insert_position; --k)
                ctx->page_objects[k] = ctx->page_objects[k - 1];
            ctx->page_objects[ctx->insert_position] = number;
        } else {
            ctx->page_objects[ctx->page_count] = number;
        }
    }

    ctx->page_width = width;
    ctx->page_height = height;
    ctx->page_box_x = 0;
    ctx->page_box_y = 0;
    ctx->page_box_width = truncate_to_int(width);
    ctx->page_box_height = truncate_to_int(height);
    ctx->fill_rule = 0;
    // This also sets the page scope that pw_end_page expects.
    reset_page_state(ctx);

    // Its result is not looked at here; a failure shows in ctx->failed.
    pw_begin_content_stream(ctx);
    return ctx->failed ? -1 : 1;
}

// Clears per-page state: no thumbnail (-1), no content streams, no open saves, all four boxes
// unset, then the page scope and annotation, graphics, colour and text state.
void pw_detail::reset_page_state(WriterContext* ctx)
{
    ctx->thumb_number = -1;
    ctx->content_count = 0;
    ctx->content_mode = 0;
    ctx->procset_bits = 0;
    ctx->save_depth = 0;
    std::memset(ctx->crop_box, 0, sizeof ctx->crop_box);
    std::memset(ctx->bleed_box, 0, sizeof ctx->bleed_box);
    std::memset(ctx->trim_box, 0, sizeof ctx->trim_box);
    std::memset(ctx->art_box, 0, sizeof ctx->art_box);
    pw_set_scope(ctx, PW_SCOPE_PAGE);
    pc_clear_annotations(ctx);
    pc_reset_graphics_state(ctx);
    pc_reset_color_state(ctx);
    pc_reset_text_state(ctx);
}

// Closes the page's stream, keeps the page object as text, writes its annotations and its
// resources object, and returns to document scope on every path after pw_enter.
int pw_end_page(WriterContext* ctx)
{
    if (!pw_enter(ctx, PW_SCOPE_PAGE, "pw_end_page"))
        return 0;
    if (ctx->page_count == 0 || !ctx->page_objects)
        return ctx->failed ? -1 : 0;   // no page was ever begun: nothing to end
    // Unbalanced saves are reported, but the page is still finished.
    if (ctx->save_depth > 0)
        pw_report(ctx, PW_ERR_SAVES_OPEN, "pw_end_page");
    pc_reset_text_state(ctx);
    pc_reset_color_state(ctx);
    pw_end_content_stream(ctx);
    if (ctx->failed) {
        pw_set_scope(ctx, PW_SCOPE_DOCUMENT);
        return -1;
    }

    const long base = ctx->base_object_count;
    // An inserted page keeps its number at the insertion slot; an appended one sits at page_count.
    int page_number = ctx->insert_position ? ctx->page_objects[ctx->insert_position]
                                           : ctx->page_objects[ctx->page_count];
    // An inserted page takes the tree node covering its position, an appended one the next slot of
    // the current leaf.
    int leaf = ctx->insert_position ? pw_page_tree_node(ctx, ctx->insert_position)
                                    : pw_next_page_tree_slot(ctx);
    // The resources number is reserved first because the page text refers to it.
    ctx->resources_number = pw_new_object_number(ctx);
    if (ctx->failed) {
        pw_set_scope(ctx, PW_SCOPE_DOCUMENT);
        return -1;
    }

    // The page object stays text until the save, so the page tree (and in an
    // update its re-parenting) needs nothing read back. Numbers here use the C
    // locale whatever the process locale is.
    TextBuilder text(ctx);
    text.append_integer(page_number + base);
    text.append(" 0 obj ");
    text.append(" <<");
    // Five blanks keep room for the update to rewrite the parent in place.
    text.append("/Parent ");
    // E.g. leaf 4 with 100 base objects gives "/Parent 104     0 R ".
    text.append_integer(leaf + base);
    text.append("     0 R ");
    text.append("/MediaBox[0 0 ");
    text.append_real(ctx->page_width, PW_PRECISION_FIXED);
    text.append(" ");
    text.append_real(ctx->page_height, PW_PRECISION_FIXED);
    text.append("] ");
    append_box(ctx, text, "/CropBox", ctx->crop_box);
    append_box(ctx, text, "/BleedBox", ctx->bleed_box);
    append_box(ctx, text, "/TrimBox", ctx->trim_box);
    append_box(ctx, text, "/ArtBox", ctx->art_box);
    text.append("/Type /Page ");
    // Other rotations are left out.
    if (ctx->page_rotation == 90 || ctx->page_rotation == 180 || ctx->page_rotation == 270) {
        text.append("/Rotate ");
        text.append_integer(ctx->page_rotation);
        text.append(" ");
    }
    if (ctx->transition_duration > 0) {
        text.append("/Dur ");
        text.append_real(ctx->transition_duration, PW_PRECISION_FIXED);
        text.append(" ");
        pw_write_transition(ctx, text);
    }
    text.append("/Contents[");
    // Every stream of the page is listed in the order it was opened.
    for (int i = 0; i < ctx->content_count; ++i) {
        text.append_integer(ctx->content_streams[i] + base);
        text.append(" 0 R ");
    }
    text.append("] ");
    text.append("/Resources ");
    text.append_integer(ctx->resources_number + base);
    text.append(" 0 R ");
    if (ctx->thumb_number != -1) {
        text.append("/Thumb ");
        text.append_integer(ctx->thumb_number + base);
        text.append(" 0 R ");
    }
    pc_write_page_annots(ctx, text);
    text.append(">> ");
    text.append("endobj ");
    // The text is kept under its file number, page_number plus base_object_count.
    if (!text.ok() || !add_pending(ctx, page_number + ctx->base_object_count, text)) {
        pw_set_scope(ctx, PW_SCOPE_DOCUMENT);
        return -1;
    }

    // Annotations are written after the page text, whose /Annots entry was built by
    // pc_write_page_annots.
    pc_write_annotations(ctx);
    pc_free_annotations(ctx);

    // The resources object comes after the annotations; a failure here shows in ctx->failed at the
    // end.
    pw_begin_object(ctx, ctx->resources_number);
    pw_write_string(ctx, " <<");
    module_hook(ctx, PW_MODULE_IMAGES, &PwModuleHooks::page_resources);   // /XObject
    pw_write_procset(ctx);
    module_hook(ctx, PW_MODULE_COLOR_SPACES, &PwModuleHooks::page_resources);
    module_hook(ctx, PW_MODULE_PATTERNS, &PwModuleHooks::page_resources);
    module_hook(ctx, PW_MODULE_FONTS, &PwModuleHooks::page_resources);
    pw_write_string(ctx, ">> ");
    pw_write_string(ctx, "endobj ");

    pw_set_scope(ctx, PW_SCOPE_DOCUMENT);
    // Bit 1 of output_flags hands the buffer to the write callback after each page.
    if (ctx->output_flags & 1u)
        pw_output_flush(ctx);
    return ctx->failed ? -1 : 1;
}

int pw_content_stream_count(const WriterContext* ctx)
{
    return pw_valid(ctx) ? ctx->content_count : 0;
}

// Only indices of streams already opened on this page are accepted; any non-zero value stores 1.
void pw_set_content_under(WriterContext* ctx, int index, int under)
{
    if (pw_valid(ctx) && ctx->content_under && index >= 0 && index < ctx->content_count)
        ctx->content_under[index] = under ? 1 : 0;
}

// Bits 1, 2, 4 and 8 add ImageB, ImageC, ImageI and Text, e.g. bits 9 give "/ProcSet[/PDF
// /ImageB/Text] ".
void pw_write_procset(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return;
    pw_write_string(ctx, "/ProcSet[/PDF ");
    if (ctx->procset_bits & 1)
        pw_write_string(ctx, "/ImageB");
    if (ctx->procset_bits & 2)
        pw_write_string(ctx, "/ImageC");
    if (ctx->procset_bits & 4)
        pw_write_string(ctx, "/ImageI");
    if (ctx->procset_bits & 8)
        pw_write_string(ctx, "/Text");
    pw_write_string(ctx, "] ");
}

// Each leaf takes up to 10 pages, page_tree_fill counting those in the current one; the eleventh
// page starts a new leaf with a new object number and a fill of 1.
int pw_next_page_tree_slot(WriterContext* ctx)
{
    if (!pw_valid(ctx) || ctx->failed || !ctx->page_tree_nodes)
        return -1;
    if (ctx->page_tree_fill == 10) {
        int next = ctx->page_tree_current + 1;
        if (next >= ctx->page_tree_capacity) {
            int grown = ctx->page_tree_capacity * 2;
            if (!pw_grow(ctx, reinterpret_cast<void**>(&ctx->page_tree_nodes), sizeof(int),
                         static_cast<std::size_t>(ctx->page_tree_capacity),
                         static_cast<std::size_t>(grown), 0))
                return -1;
            ctx->page_tree_capacity = grown;
        }
        int number = pw_new_object_number(ctx);
        if (number < 0)
            return -1;
        ctx->page_tree_current = next;
        ctx->page_tree_nodes[next] = number;
        ctx->page_tree_fill = 1;
    } else {
        // The first node starts out as 0.
        if (ctx->page_tree_nodes[ctx->page_tree_current] == 0) {
            // The very first node gets its number with the first page placed.
            int number = pw_new_object_number(ctx);
            if (number < 0)
                return -1;
            ctx->page_tree_nodes[ctx->page_tree_current] = number;
        }
        ctx->page_tree_fill += 1;
    }
    return ctx->page_tree_nodes[ctx->page_tree_current];
}

// Counts one more page in the current leaf, then returns the node covering position n, (n - 1) /
// 10 and never past the current leaf, e.g. n 23 gives node 2.
int pw_page_tree_node(WriterContext* ctx, int n)
{
    if (pw_next_page_tree_slot(ctx) < 0)
        return -1;
    int node = n >= 1 ? (n - 1) / 10 : 0;
    if (node > ctx->page_tree_current)
        node = ctx->page_tree_current;
    return ctx->page_tree_nodes[node];
}

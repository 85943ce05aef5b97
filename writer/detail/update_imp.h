// What an update keeps so that stamping costs the same for every page: one
// view of the source file's bytes, the content streams already written (a
// stamp that does not change is written once and shared by every page), what
// the page-tree nodes hand down to their pages, the graphics-state balance
// of content already read, and the texts of source objects the update wrote
// again. Private to the writer; owned by the update state (`cache` of
// PwUpdateState), made when an opened file's update begins and gone with the
// document. Its memory is the process heap, like the update's work buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/files.h"
#include "writer/pdf_syntax.h"
#include "writer/writer_context.h"

// Bytes of content-stream text kept as keys of the shared streams; beyond
// this, further streams are written for their page alone.
constexpr std::size_t PW_SHARED_STREAM_BYTES = 16u << 20;

// Decoded content bytes an update reads in all to learn what its pages leave
// open: this much plus a multiple of the source file's size, so that stamping
// time follows the file, not what its streams inflate to.
constexpr std::size_t PW_CONTENT_BUDGET_BASE = 256u << 20;
constexpr std::size_t PW_CONTENT_BUDGET_PER_BYTE = 64;

class Object;   // the reader library's object (writer/detail/reader_imp.h)

// One content stream as read for what it leaves: the scanner that read it
// (fresh, from the state it was met in) and whether it was read to its end.
struct PwStreamScan {
    PdfContentScanner scanner;
    bool whole = true;
};

struct PwUpdateCache {
    PwUpdateCache();
    ~PwUpdateCache();   // where the reader's Object is complete
    PwUpdateCache(const PwUpdateCache&) = delete;
    PwUpdateCache& operator=(const PwUpdateCache&) = delete;

    plat::FileView view;        // the source file, bytes [0, source_length)

    // Content streams written by the overlay: their bytes (as drawn, before
    // compression) to the local number of the stream object.
    std::unordered_map<std::string, int> shared_streams;
    std::size_t shared_bytes = 0;

    // What each content stream read leaves, by "N G " and the state of the
    // syntax it was read from (PdfContentScanner::syntax_key): a stream
    // that many pages draw (a letterhead) is read once, and costs the
    // budget once.
    std::unordered_map<std::string, PwStreamScan> stream_scans;
    std::size_t stream_scans_kept = 0;   // bytes they take, roughly
    // The sets of colour spaces pages name for inline images, by number
    // (part of the keys of stream_scans).
    std::unordered_map<std::string, int> colour_space_sets;

    // Page-tree nodes as the reader read them, by object number: what a page
    // inherits is looked up in them, each node parsed once however many
    // pages hang under it.
    std::unordered_map<int, std::unique_ptr<Object>> nodes;

    // Source objects the update wrote again (a merged resource
    // sub-dictionary): their new text "N G obj ... endobj", read by later merges.
    std::unordered_map<int, std::string> rewritten;

    // The page being stamped: its own content streams as "N G R " references
    // and, when the view held them, its object's own bytes (as the overlay
    // edits them), found when the overlay begins and used when it is written.
    int overlay_page = 0;
    std::string overlay_streams;
    std::string overlay_text;   // empty: the page was read through the reader
    // The page's content could not be read to its end: every stream of the
    // overlay goes before it, so nothing is drawn after content whose state
    // is not known.
    bool overlay_under = false;

    // Decoded content bytes the update may still read to learn what pages
    // leave open (set when the update begins, from the source's size).
    std::size_t content_budget = 0;
    std::vector<unsigned char> inflated;   // inflate output (reused)
};

/* The update's cache, or null (no update, light mode, or memory ran out). */
PwUpdateCache* pw_update_cache(const WriterContext* ctx);

/* Frees the update's cache (when the document's tables go). */
void pw_free_update_cache(WriterContext* ctx);

// Where a source object stands in the view of the source file.
struct PwSourceBytes {
    std::string_view text;      // from its header through "endobj"; for a stream
                                // through its dictionary and the keyword "stream"
    PdfValue value;             // its value, positions within `text`
    bool stream = false;        // the value is a stream's dictionary
    std::size_t data = 0;       // stream: position of its first data byte within
                                // `text`'s memory (text.data() + data)
};

/* The bytes of source object `number` (absolute) as the file holds them,
   through the view: found at its cross-reference offset with the header
   "number generation obj" (the reader's generation), a complete value and
   "endobj" (or, for a dictionary, "stream" and a line end). False when the
   view does not hold them: no view, an object this update wrote again, one
   kept in an object stream or free, or bytes that are not that object (the
   caller then goes through the reader). */
bool pw_source_bytes(WriterContext* ctx, int number, PwSourceBytes* out);

/* Keeps `text` ("N G obj ... endobj") as what source object `number` now is:
   the update has written it again, and later reads of it take this text. */
void pw_keep_rewritten_text(WriterContext* ctx, int number, std::string_view text);

/* Hands the text of source object `number` (pw_read_source_object) and its
   value to `edit`; when `edit` changed the text (returns true), the object is
   written again in the update under its own generation, followed by a blank,
   and the new text kept for later reads. Nothing when the object cannot be read. */
void pw_edit_source_object(WriterContext* ctx, std::int32_t number,
                           const std::function<bool(std::string* object, const PdfValue& value)>& edit);

// Stamping a page of an opened file: new content streams placed under and
// over the page's own content, and the page object written again under its
// own number with /Contents rebuilt around the new streams, its resources made
// direct and merged with what the new content uses, its inherited attributes
// made its own and /Parent pointing at the update's page-tree leaf.
//
// The page is edited as PDF text through the object-text reader
// (writer/pdf_syntax.h), so only the keys of the page dictionary itself count
// — never a key of a nested dictionary, inside a string or a comment. The
// text is the page object's own bytes in the source file where the file holds
// them (read through the update's view of the file), else the reader's
// object written by the serialiser (a page inside an object stream, offsets
// the reader had to rebuild, a page whose /Annots takes new annotations).
//
// What the page's own content does with the graphics state is read from its
// streams, one after the other with each stream's end taken as white space as
// readers take it — decoded from the file's bytes when they are plain or
// Flate data, else by the reader — once for every distinct list of streams: a
// page that restores more states than it saves, leaves states saved or ends
// inside a text object, a string, an array or a dictionary is framed so that
// the stamp is still drawn in the page's default coordinates. A page whose
// content cannot be read to its end within the update's budget of decoded
// bytes (a decompression bomb) has the overlay's streams all put before its
// own content, which then draws over the stamp whatever it does. Every stream
// the overlay adds begins and ends with a line end, so a page whose last
// stream ends in a comment cannot swallow it.
// The overlay's streams are written when they close, once per update for the
// same bytes (the frame, a stamp that does not change from page to page) and
// not at all when nothing was drawn into them; what a page inherits is looked
// up in its old page-tree nodes, each parsed once per update.
#pragma once

#include <cstdint>
#include <string>

#include "writer/writer_context.h"

class ReaderDocument;

// Procedure-set names in bit order of `procset_bits` (1, 2, 4, 8).
constexpr const char* PW_PROCSET_NAMES[4] = {"/ImageB", "/ImageC", "/ImageI", "/Text"};

// ---------------------------------------------------------------------------
// Framing a stamped page

/* What page `page_number` of the opened file is to the overlay: 1 a page
   object it can stamp; 0 no page at all (the page tree names no page object
   there: a missing object, a number, a /Count above the pages there are);
   -1 a page it cannot rewrite (held directly in /Kids) or no such page
   number. */
std::int32_t pw_source_page_kind(WriterContext* ctx, ReaderDocument* reader, std::int32_t page_number);

/* Starts stamping page `page_number` (from 1) of `reader`: takes the page box
   (crop box, else media box) and rotation into the page settings, enters the
   page scope, writes a "q " stream to go under the page's own content and a
   "Q " stream to go after it, and opens a third stream for the caller's
   drawing. Returns that stream's index (1-based), or -1 on failure: a failed
   context, or a page the reader cannot reach (a number outside the pages, a
   page written directly in its node's /Kids: PW_ERR_PAGE_UNREACHABLE, nothing
   written); 0 for an invalid context. Must be called in document scope. */
std::int32_t pw_begin_page_overlay(WriterContext* ctx, ReaderDocument* reader,
                                   std::int32_t page_number);

/* Closes the open stream and writes page `page_number` again: /Contents holds
   every stream with its `content_under` flag set (in opening order), then the
   page's own content, then the other streams; resources merged; parent set to
   the update's leaf node. Back in document scope; the output is flushed when
   bit 0 of `output_flags` is set. 1 written; 0 for an invalid context; -1 on
   failure, or when the page has no object the reader can reach (reported;
   its streams stay unreferenced). A page is stamped at most once per update. */
std::int32_t pw_write_page_overlay(WriterContext* ctx, ReaderDocument* reader,
                                   std::int32_t page_number);

// ---------------------------------------------------------------------------
// Text edits on object texts (used by pw_write_page_overlay; texts are
// NUL-free PDF texts as the serialiser writes them)

/* Position of `key` (with its slash) as a key of the first dictionary of
   `text` itself, or std::string::npos. Exact: a longer name
   ("/FontDescriptor" for "/Font") or another case does not match. */
std::size_t pw_text_top_level_key(const std::string& text, const char* key);

/* Splits a page object text around the value of its /Contents: the rebuilt
   text is head + under-streams + middle + over-streams + tail. A reference
   becomes a one-element array; a page without /Contents gets one right after
   its "<<"; any other value (null) counts as no content of its own. */
void pw_split_page_contents(const std::string& page_text, std::string* head, std::string* middle,
                            std::string* tail);

/* Runs the resource merges in their fixed order (procedure sets, fonts, colour
   spaces) on `resources`, "/Resources" and a dictionary text (or the rest of a
   page text from that key on). Entries already present are not added again;
   a sub-dictionary given by reference is written again as an object of the
   update. 1, -1 when the document failed, 0 for a bad context. */
int pw_merge_page_resources(WriterContext* ctx, std::string* resources);

/* Adds the names of `procset_bits` that the array lacks to the /ProcSet of
   `resources` ("/Resources" or "<<" first, a resource dictionary text). A
   /ProcSet array object given by reference is written again (only when a
   name is added) and noted; a single name becomes an array; a missing entry
   is opened right after the dictionary's "<<"; any other value (null, a
   stream, a missing object) is replaced by an array of its own. 1, -1 on
   failure. */
int pw_merge_procset(WriterContext* ctx, std::string* resources);

/* Adds the names of `procset_bits` that `array_text` (an array or an array
   object's text) lacks before its closing "]". Returns the number added. */
int pw_merge_procset_array(WriterContext* ctx, std::string* array_text);

/* 1 when the page text has its own /MediaBox, else 0. */
int pw_text_has_media_box(const std::string& text);

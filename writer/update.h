// The incremental update of an existing PDF file: the writer context made
// from an opened reader document (the source's cross-reference entries,
// catalog, information, identifier, encryption and page objects), the tables
// of source objects the update writes again, the object serialiser that turns
// reader objects back into PDF text, and the tail that closes the update
// (font and colour-space objects, a new page tree, the information dictionary,
// the catalog, the cross-reference section and the trailer).
//
// The page overlay (writer/overlay.h) and the object copier
// (writer/copy_objects.h) work on what is built here.
//
// Object numbers: every number the update reserves is local (1, 2, ...) and is
// written with `base_object_count` added; numbers of the source file (the
// catalog, the information dictionary, pages, rewritten resources, /Encrypt)
// are absolute and written as they are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "writer/reader_document.h"
#include "writer/writer_context.h"


struct PwUpdateCache;

// Operation of pw_set_xref_entry.
enum PwXRefSet : int {
    PW_XREF_KEEP_FIRST = 0,   // store only when the slot is still unknown (opening)
    PW_XREF_REPLACE = 1,      // the update wrote the object again: store and note it
    PW_XREF_NOTE_ONLY = 2,    // note the number without an offset
};

// Kind of a source entry in `source_kinds` (the reader's own kinds).
enum PwSourceKind : signed char {
    PW_SOURCE_FREE = 0,         // free, or in no section
    PW_SOURCE_IN_USE = 1,       // at a file offset (`source_offsets`)
    PW_SOURCE_COMPRESSED = 2,   // inside an object stream: no offset of its own
};

// The state of an incremental update: the source file's cross-reference
// entries and trailer values, the numbers of source objects this update wrote
// again, and what the document API keeps for the pages it stamps. The context
// points at one (`update`) from its creation to its release; the tables are
// made when a document begins and are empty for a new file.
struct PwUpdateState {
    ReaderDocument* source_document;        // borrowed; outlives the context; null for a new
                                            // file and in light mode
    std::int64_t* source_offsets;           // by absolute number; -1 = unknown
    int* source_generations;                // -1 = unknown
    signed char* source_kinds;              // PwSourceKind per entry; null outside an update
    int source_capacity;                    // slots of the three source tables
    std::int64_t prev_xref_offset;          // /Prev: the source's newest section, 0 none
    int root_ref;                           // the source's catalog
    char* catalog_text;                     // its serialised text (process heap)
    int info_ref;                           // the source's information dictionary, 0 none
    unsigned char source_id_first[64];      // the source's /ID strings as stored
    unsigned char source_id_second[64];
    int source_id_first_length;
    int source_id_second_length;
    int pages_ref;                          // the source's page-tree root
    char* pages_text;                       // its serialised text (process heap)
    int source_page_count;
    std::int64_t source_length;             // bytes of the source file
    std::int64_t header_offset;             // bytes before "%PDF-": the source's offsets,
                                            // and the update's, count from the header
    int source_direct_pages;                // 1: the source's page tree holds a page
                                            // dictionary directly in /Kids
    int* noted_objects;                     // source numbers written again; -1 terminated
    int noted_capacity;
    int noted_count;                        // entries of noted_objects before the -1
    unsigned char* noted_bits;              // bit n set: absolute number n is noted
    int noted_bits_capacity;                // bytes at noted_bits
    int update_pending;                     // 1: pages were stamped or added; the tail is due
    unsigned char* page_mask;               // pages to stamp, one byte per source page
                                            // (context allocator); null = none set
    int page_mask_length;                   // bytes of page_mask
    int file_at_end;                        // 1: the shared file stands at its end after
                                            // the update's last write (no read or seek
                                            // since), so the next write needs no seek
    PwUpdateCache* cache;                   // owned (process heap): the view of the source
                                            // and what stamping keeps from page to page
                                            // (writer/detail/update_imp.h); null = none
};

// Serialiser modes (`mode` of pw_serialize_object).
enum PwSerializeMode : int {
    PW_SERIALIZE_PLAIN = 0,        // references as they are
    PW_SERIALIZE_DIRECT_ARRAYS = -1,   // as 0; a value of the object's own dictionary
                                       // that refers to an array is written as the
                                       // array (page objects); nested values keep
                                       // their references
    PW_SERIALIZE_CATALOG_COPY = -2,    // references through the copy map; /Pages left out
    PW_SERIALIZE_COPY = 1,             // references through the copy map
    // m > 1: through the copy map, except a reference to object m - 1 (kept)
};

// Nesting depth beyond which the serialiser writes "null " instead of going on
// (direct objects of a parsed file cannot form cycles, but very deep ones are cut).
constexpr int PW_SERIALIZE_MAX_DEPTH = 256;

// ---------------------------------------------------------------------------
// Opening

/* Makes the update context of an opened reader document (a reader in light
   mode gets a plain fresh context). Takes over the reader's open file (the
   context closes it when it is released). `progress` (may be null) receives
   17 to 20. Offsets are counted from the source's header, as readers count
   them; /Prev is kept only when "startxref" points at a section; the
   information dictionary keeps its number only when it is a dictionary of its
   own (not the catalog, a page or a page-tree node). Null when no context can
   be made or the source's encryption cannot be continued (the file is then
   untouched and still the reader's). */
WriterContext* pw_open_for_update(ReaderDocument* reader, std::int32_t* progress);

/* Sets source entry `object_number` (absolute) by `operation` (PwXRefSet):
   offset and generation (the generation only when above 0). Grows the tables.
   Returns 1, or 0 for an invalid context or number or when memory ran out. */
int pw_set_xref_entry(WriterContext* ctx, int object_number, std::int64_t offset,
                      int generation, int operation);

/* Adds `object_number` (absolute) to `noted_objects` unless it is there; the
   tail lists every noted number with its `source_offsets` entry. 1, 0 for an
   invalid context, -1 when memory ran out. */
int pw_note_object_number(WriterContext* ctx, int object_number);

/* 1 when `object_number` was noted (written again by this update), else 0. */
int pw_object_noted(const WriterContext* ctx, int object_number);

/* Copies the values of information dictionary `info` (read by the reader
   layer) into the context's slots as their raw bytes: a UTF-16 value stays
   the very bytes it was, a PDFDocEncoding value is written back as is (up to
   a NUL); /Trapped may also be a name. With `merge` set (another file's
   information going into this document), slots that hold a value are kept
   and /ModDate is not taken. */
void pw_take_info_values(WriterContext* ctx, const ReaderInfo& info, int merge);

/* 1 while the context updates an opened file (not in light mode), else 0. */
int pw_updating(const WriterContext* ctx);

/* The generation of object `number` of the source file being updated (0 when
   it has none above 0, or the context updates no file): every reference the
   update writes to a source object carries it. */
int pw_source_generation(const WriterContext* ctx, int number);

/* The output offset at which the update of the source file begins (its
   length, counted from its header); -1 when the context updates none. */
std::int64_t pw_update_start(const WriterContext* ctx);

/* Pages of the source file being updated; -1 when the context updates none. */
int pw_source_page_count(const WriterContext* ctx);

/* Marks that the update holds stamped or added pages: saving writes its tail. */
void pw_mark_update_pending(WriterContext* ctx);

/* 1 when the update's tail is due (pw_mark_update_pending), else 0. */
int pw_update_pending(const WriterContext* ctx);

/* Sets the page mask of the pages to stamp: a copy of `length` bytes of
   `mask` (nonzero = stamp that page) replaces the mask held; null clears it.
   1, -1 when memory ran out (the old mask stays), 0 for an invalid context. */
int pw_set_page_mask(WriterContext* ctx, const unsigned char* mask, int length);

/* The page mask and its length; null (length 0) when none is set. Borrowed:
   valid until the mask is set again or the document is released. */
const unsigned char* pw_page_mask(const WriterContext* ctx, int* length);

/* Makes source object `number`, `generation` (absolute) the output's current
   object for the encryption of strings that the serialiser writes. */
void pw_set_current_object(WriterContext* ctx, int number, int generation);

// ---------------------------------------------------------------------------
// Tail

/* Writes the tail when `update_pending` is 1, flushes, closes the file and
   frees the context. When any write of the update failed the file is cut back
   to its length before the update, and the context's latest error message is
   copied into `message` (`message_size` bytes, NUL included; may be null)
   before the context goes. 1 written (or nothing to write), -1 failed, 0 for
   an invalid context. */
int pw_finish_update(WriterContext* ctx, ReaderDocument* reader, char* message = nullptr,
                     std::size_t message_size = 0);

/* Writes font and colour-space objects, the page tree, the information
   dictionary, the catalog, the cross-reference section (a stream when the
   source's newest section is one) and the trailer. Offsets count from the
   source's header. A source whose table the reader rebuilt, or whose
   "startxref" points at no section, gets a section that lists all its
   objects and no /Prev. A source whose page tree holds a page directly in
   /Kids fails the update (PW_ERR_DIRECT_PAGE): the new tree would lose it. */
void pw_write_update_tail(WriterContext* ctx, ReaderDocument* reader);

/* Writes the page tree over `count` page slots from `pages` with the leaves
   `nodes`; `parent` is the parent's number (base included) or -1 for the root.
   Slots of pages the reader could not reach are left out (and out of /Count).
   Returns the local number of the subtree's root node, 0 when it holds no
   page (nothing written), -1 on failure. */
int pw_write_update_page_tree(WriterContext* ctx, ReaderDocument* reader, int parent,
                              const int* nodes, const int* pages, int count);

/* Writes node `node` (local) with `kid_count` kids (local numbers) holding
   `page_count` pages; a leaf re-parents its pages. */
void pw_write_update_pages_node(WriterContext* ctx, ReaderDocument* reader, int node, int parent,
                                const int* kids, int kid_count, int page_count, int is_leaf);

/* Writes source page `local_page` (0 or below) again under `parent_local`, with
   the attributes it inherited from its old nodes made its own. 1 written, 0 not
   found or already written by this update. */
int pw_reparent_source_page(WriterContext* ctx, ReaderDocument* reader, int local_page,
                            int parent_local);

/* Writes pending new page `local_page` with its parent set to `parent_local`. 1, 0 not found. */
int pw_reparent_pending_page(WriterContext* ctx, int local_page, int parent_local);

/* Writes the source catalog again with its own /Pages (added when absent)
   pointing at `pages_number` (absolute); every other byte stays. */
void pw_patch_catalog_pages(WriterContext* ctx, int pages_number);

/* Writes the classic cross-reference section and the trailer (offsets 0 = not
   written): the information dictionary, the catalog, every source object the
   update wrote again and every new object, one subsection for each run of
   consecutive numbers, in number order. */
void pw_write_xref_and_trailer_raw(WriterContext* ctx, std::int64_t info_offset,
                                   std::int64_t catalog_offset);

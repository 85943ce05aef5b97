// The object copier: pages and catalog entries of another opened file taken
// into the document being written (a new file, or the update of an opened
// file). Every source file has a map from its object numbers to numbers of
// this document; an object is copied with everything it refers to, its
// references renumbered through the map, its stream body taken from the
// reader (decrypted) and encrypted again for this document when it is
// encrypted. Copied objects are collected as texts in a list and written in
// one go; copied pages are hung into this document's page tree.
//
// Object numbers: the map holds local numbers (written with
// `base_object_count` added); source numbers are the source file's own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "writer/writer_context.h"

class ReaderDocument;

// One source file of the copier. Its map lives for the life of the context, so
// a page imported twice from one file shares what the first import copied.
struct CopySource {
    char* file_name;       // copy of the source's name (context allocator)
    int* object_map;       // source number -> local number; -1 = not copied yet
                           // (process heap)
    int map_capacity;      // entries of `object_map`
    int filled;            // entries set to -1 so far
};

// The object copier's state: the source files and their maps, the current
// source, and the options that choose what is copied. The context points at
// one (`copier`) from its creation to its release; the sources go with each
// document.
struct PwCopyState {
    CopySource* copy_sources;      // registered sources (context allocator)
    int copy_source_count;
    int copy_source_capacity;
    int current_copy_source;       // index (from 1) of the source being copied from
    int copy_source_fixed;         // 1: the caller fixed the source (pw_set_copy_source)
    int copy_options[7];           // by PwCopyOption: 1 copy, 0 leave out
    int annotation_filter;         // working filter of the page being copied
    char* copied_catalog_text;     // a copied catalog kept for the final catalog (context
                                   // allocator: a 32-bit length, the text, a NUL)
};

// Copy options (`copy_options` index), set by the Document API.
enum PwCopyOption : int {
    PW_COPY_OUTLINES = 0,           // the catalog's /Outlines
    PW_COPY_THREADS = 1,            // the catalog's /Threads and a page's /B
    PW_COPY_ACROFORM = 2,           // the catalog's /AcroForm and widget annotations
    PW_COPY_METADATA = 3,           // the catalog's /Metadata
    PW_COPY_VIEWER_PREFERENCES = 4, // the catalog's /ViewerPreferences
    PW_COPY_STRUCT_TREE = 5,        // the catalog's /StructTreeRoot
    PW_COPY_ANNOTATIONS = 6,        // a page's annotations other than widgets
};

// Kind of a node of the copy list.
enum PwCopyKind : int {
    PW_COPY_HEAD = -1,      // the empty head node the caller makes
    PW_COPY_PLAIN = 10,     // an object without stream
    PW_COPY_STREAM = 11,    // a stream object (text with its body)
    PW_COPY_PAGE = 12,      // a page object: hung into the new page tree when written
};

// One node of the copy list: the complete PDF text of one copied object, from
// "n g obj " through "endobj " (with the stream body for a stream), NUL-ended.
// Texts may hold NUL bytes inside a stream body: `length` counts them.
struct CopyNode {
    int kind;               // a PwCopyKind
    char* text;             // process heap; null in the head
    std::size_t length;     // bytes of `text` without its terminating NUL
    CopyNode* next;         // next node, null at the end
};

/* Makes the empty head of a copy list (process heap); null when memory ran out.
   Freed with pw_free_copy_list. */
CopyNode* pw_new_copy_list();

/* Registers source file `file_name` and returns its index (from 1): an entry of
   the same name (byte for byte) is reused unless `force_new` is 1. Copies the
   name. -1 when memory ran out, 0 for an invalid context or a null name. */
int pw_register_source_file(WriterContext* ctx, const char* file_name, int force_new);

/* Sets copy option `option` (PwCopyOption) to copy (`value` nonzero) or not.
   1, or 0 for an invalid context or option. */
int pw_set_copy_option(WriterContext* ctx, int option, int value);

/* Registers `file_name` as a new source (never a reused entry) and fixes it as
   the source of every later copy: importing pages then registers nothing of
   its own. Returns its index (from 1), -1 when memory ran out, 0 for an
   invalid context or a null name. */
int pw_set_copy_source(WriterContext* ctx, const char* file_name);

/* Looks source object `source_number` up in the current source's map and
   reserves a new local number when it has none (`*already_mapped` 0, else 1;
   may be null). The generation of a copied object is its source generation.
   Returns the local number (write it with `base_object_count` added), or -1
   when there is no current source, the number is negative or memory ran out. */
int pw_map_source_object(WriterContext* ctx, int source_number, int* already_mapped);

/* Writes every object of the list to the output, recording its offset and
   generation, and hangs copied pages into this document's page tree (their
   /Parent becomes the page-tree node of their new page slot). 1, -1 when the
   document has failed, 0 for an invalid context. */
int pw_rewrite_parents(WriterContext* ctx, CopyNode* head);

/* Frees every node of the list with its text, and the head. Null is ignored. */
void pw_free_copy_list(WriterContext* ctx, CopyNode* head);

/* Frees the registered sources and their maps; belongs in the release of the
   context's document (the maps live as long as the document). */
void pw_free_copy_sources(WriterContext* ctx);

/* Imports page `page_index` (from 1) of `source` into the document: registers
   the source file (unless a source is fixed), copies the page with what it
   refers to, writes it and hangs it into the page tree. Returns the page's
   local object number, 0 for bad arguments or no such page, -1 on failure. */
int pw_import_page(WriterContext* ctx, ReaderDocument* source, int page_index);

/* Copies the catalog entries of `source` (its /Root dictionary) with
   everything they refer to into this document, as pw_copy_catalog_entries
   does, and writes the copied objects: registers the source file first
   (unless a source is fixed). The rebuilt catalog text stays in the context
   for the final catalog. 1 copied; 0 for bad arguments or a source without a
   catalog dictionary (nothing copied); -1 when memory ran out. */
int pw_copy_source_catalog(WriterContext* ctx, ReaderDocument* source);

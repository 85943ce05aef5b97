// Beginning and ending a document: the file header, the output on a path (a
// file, the standard output or memory), and the end of the document by save
// mode: a complete new file (information dictionary, fonts, colour spaces,
// page tree, catalog, outlines, page objects, /Encrypt, cross-reference
// section and trailer with /ID), a rewrite of an opened file, or nothing.
//
// Save modes (`save_mode`): 0 a new file, 1 a rewrite of an opened file
// (appended as an update of the source), 3 nothing is written.
#pragma once

#include <cstddef>
#include <cstdio>

#include "writer/writer_context.h"

/* Makes a context, sets `pdf_version` to `version` (10..18; anything else
   gives the 1.4 header) and begins a document on `path`; null when the
   context cannot be made or the output cannot be opened. The caller frees
   it with pw_close_document or pw_free_context. */
WriterContext* pw_create_writer(const char* path, int version);

/* As pw_create_writer, writing to `file`, a stream open for writing that
   `path` names: the writer takes it over (it is closed when the document
   ends, or at once when null is returned; null `file` gives null). The file
   is never opened again by its name, so whatever is put at `path` meanwhile
   (a symbolic link) is never written through. Copies `path`. */
WriterContext* pw_create_writer_on(std::FILE* file, const char* path, int version);

/* Begins a new document (save mode 0, fresh tables) on `path`: "-" is the
   standard output (never closed by the writer), any other non-empty path a
   file opened for binary writing, null or "" memory output. Writes the
   header. 1; -1 for an invalid context, an output that cannot be opened
   (scope back to object) or a failed reset. Copies `path`. */
int pw_begin_document(WriterContext* ctx, const char* path);

/* Raises the header version of the document to `version` (10..18) when it
   is higher than the current one (the header is written again at the end). */
void pw_raise_pdf_version(WriterContext* ctx, int version);

/* Writes the header of the current `pdf_version`: "%PDF-1.x ", a percent sign
   and four bytes above 127, and a CR (15 bytes for every version). */
void pw_write_header(WriterContext* ctx);

/* Ends the document: a page still open is ended first; a document without
   pages is reported (3) and written with an empty page tree; then writes by
   `save_mode`, flushes, releases the document (closing its file) and returns
   to object scope. 1; -1 when any write of the document failed; 0 for an
   invalid context. */
int pw_end_document(WriterContext* ctx);

/* pw_end_document, then pw_free_context. Returns what pw_end_document did. */
int pw_close_document(WriterContext* ctx);

/* Save mode 0: writes the end of a complete new file, then the header again
   at offset 0 when the output can seek. */
void pw_write_document(WriterContext* ctx);

/* Save mode 1: appends the update of an opened file: fonts, colour spaces,
   the new pages with their tree under the source's /Pages, the patched
   catalog, the information dictionary, the source's /Pages with its new
   /Count and kid, the cross-reference section and the trailer. */
void pw_rewrite_document(WriterContext* ctx);

/* The bytes a memory output holds (the whole document after it ended, until
   the next document begins or the context is freed); `size` receives their
   number. Borrowed from the context; null when there are none. */
const unsigned char* pw_get_buffer(WriterContext* ctx, std::size_t* size);

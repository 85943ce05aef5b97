// Fonts read from files: Type 1 metrics from AFM (text) and PFM (Windows
// binary) files, and TrueType and OpenType fonts from font files or from the
// data of an installed font. Each loader fills a `FontRecord` that
// `pf_find_font` made: name, descriptor metrics in 1000-unit glyph space,
// encoding, 256 widths and, for TrueType/OpenType, the whole font kept in
// memory for embedding. They are the entries of `pf_font_sources`.
//
// Failures are reported with the writer's error numbers: 2 a file that cannot
// be read or is malformed, 3 a file with missing parts or a font without the
// requested encoding or whose licence forbids embedding, 9 an installed face
// name that is too long, 10 an internal lookup fault, 11 a font that answers
// with another name or encoding than asked (reported only).
//
// C-style like the writer: every function takes the context first; a null or
// freed context answers 0.
#pragma once

#include <cstdio>

struct WriterContext;
struct FontRecord;

// ---------------------------------------------------------------------------
// AFM and PFM metrics (Type 1 fonts)

/* Fills `record` from the AFM file at `path` for the font `name` with
   encoding slot `encoding_index` (-1 the font's own encoding). 1 loaded; 0
   when the file cannot be opened as a regular file (error 2) or names no
   font (error 3). A file that does not parse through its end (error 3, saying
   what is wrong) still gives what was read; the record keeps the name the
   file gives (error 11 when it differs from `name`). */
int pf_load_afm_font(WriterContext* ctx, FontRecord* record, const char* name,
                     int encoding_index, const char* path);

/* Reads an open AFM file into `record` (reset first; kind 0): global metrics,
   the character metrics (their names and ligatures owned by the record) and
   the encoding scheme ("FontSpecific" when the file gives none). 1 when the
   file was read through "EndFontMetrics", else 0 with what was read kept. */
int pf_parse_afm(WriterContext* ctx, std::FILE* file, FontRecord* record);

/* Fills `record` from the PFM file at `path` for `name`. A PFM file decides
   its own encoding ("winansi" or the font's own); asked for another, it
   reports 11 and keeps its own. 1 loaded; 0 when the file cannot be opened
   as a regular file (error 2) or is refused (error 3, saying why). */
int pf_load_pfm_font(WriterContext* ctx, FontRecord* record, const char* name,
                     int encoding_index, const char* path);

/* Reads an open PFM file into `record` (reset first; kind 0); `path` is for
   reports. 1, or 0 for a file that is not a PostScript PFM file, is cut
   short, or has a character set other than 0 (ANSI) or 2 (symbol): error 3
   with the path and what is wrong. */
int pf_parse_pfm(WriterContext* ctx, std::FILE* file, FontRecord* record, const char* path);

// ---------------------------------------------------------------------------
// TrueType and OpenType fonts

/* Fills `record` from the font file at `path`, or from the installed font
   named `name` when `path` is null, with encoding slot `encoding_index`
   (resolved against the font's cmap subtables; a change is reported as 11).
   With `embed` 1 a font whose licence forbids embedding (fsType 2) is loaded
   all the same, marked `embedding_refused`, and error 3 reported. 1 loaded
   (descriptor flags computed), else 0 with no font data left in the record. */
int pf_load_truetype_font(WriterContext* ctx, FontRecord* record, const char* name,
                          int encoding_index, const char* path, int embed);

/* The loading itself, without the descriptor flags; same arguments and results. */
int pf_parse_truetype_font(WriterContext* ctx, const char* path, const char* name,
                           FontRecord* record, int encoding_index, int embed);

/* Puts the whole font file of the installed font `face` (at most 31 bytes;
   the bold and italic choice of the context's page settings) into the
   record's font data. 1, or 0 with no font data: no such font, a face name
   too long (error 9), data that cannot be read or is not a single TrueType or
   OpenType font (a collection is refused). */
int pf_read_installed_font_file(WriterContext* ctx, const char* face, FontRecord* record);

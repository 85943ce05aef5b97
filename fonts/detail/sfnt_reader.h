// The one TrueType/OpenType table reader: a byte span holding a whole font
// (a font file read into memory, or an installed font's data as the host
// hands it over), its directory and tables decoded into `SfntTables`, and the
// record filled from them. Private to the font component (fonts/sfnt.cpp,
// fonts/host_fonts.cpp, their tests and the fuzzing harness).
//
// The two roads share every decoder and differ only where their callers
// expect it:
// - the font-file road (pf_parse_truetype_font) reads within the data, not
//   within a table's length, and reports a malformed font (error 2, once);
//   it keeps the first Macintosh subtable and the one (3,0) or (3,1)
//   subtable (a second is malformed), and takes name ID 4 as required;
// - the installed-font road (pf_read_host_font) reads as the host's
//   GetFontData-like reads do (within the table, bytes a table lacks read
//   as 0) and reports nothing; it takes the first platform-3 record of at
//   most 32, keeps a format-4 subtable too short for its arrays as one that
//   maps nothing, takes name ID 4 or 6, and keeps loca and the hinting
//   tables for the subset.
#pragma once

#include <cstdint>

#include "fonts/detail/sfnt_tables.h"

struct WriterContext;
struct FontRecord;

struct SfntReader {
    const unsigned char* start;  // the font data (owned by the caller)
    const unsigned char* end;
    const char* path;            // for reports; null for an installed font
    int installed;               // 1: the installed-font road's rules
    int failed;                  // the font was found malformed
    SfntTables* tables;          // where the tables go: `own`, or the caller's block
    SfntTables own;
};

/* A reader over `length` bytes at `data` for the road `installed` (1) or the
   font-file road (0), decoding into `tables` (null: its own tables). */
void pf_init_sfnt_reader(SfntReader* reader, const unsigned char* data, std::uint64_t length,
                         const char* path, int installed, SfntTables* tables);

/* Index of the first directory entry with `tag` (four characters), -1 none. */
int pf_sfnt_find_table(const SfntReader* reader, const char* tag);

/* Reads the table directory and the tables cmap, head, hhea, maxp, hmtx,
   name, post, OS/2 and CFF (optional), and on the installed road loca, fpgm,
   cvt and prep (optional). 1, or 0: a missing cmap, head or hhea (not
   reported), a format error (reported on the font-file road, error 2) or
   memory that ran out (the context has failed). What was read stays in the
   tables for their release. */
int pf_read_sfnt_tables(WriterContext* ctx, SfntReader* reader);

/* Glyph of character `code` through the Windows subtable; 0 for a glyph at
   or above the font's glyph count. On the font-file road -1 after a format
   error (reported): no subtable, no segment covers the code or the glyph
   index array is too short for it; the installed road answers 0 for those. */
std::int32_t pf_format4_glyph(WriterContext* ctx, SfntReader* reader, std::uint32_t code);

/* Glyph of `code` (0 to 255) through the Macintosh subtable, 0 for a glyph
   at or above the font's glyph count; -1 (reported) for a code outside
   0..255 or no such subtable. */
std::int32_t pf_mac_cmap_glyph(WriterContext* ctx, SfntReader* reader, std::int32_t code);

/* Advance of `glyph` (the last long metric's beyond them, glyph 0's beyond
   the font) in 1000-unit space, truncated. */
std::int32_t pf_sfnt_glyph_width(const SfntReader* reader, std::int32_t glyph);

/* The record's PostScript name, encoding scheme word, descriptor metrics,
   the Unicode values of its encoding and its 256 widths, from the decoded
   tables; the caller has set the name, `encoding_index` and the Symbolic
   flag. false after a format error or when memory ran out. */
bool pf_fill_sfnt_record(WriterContext* ctx, SfntReader* reader, FontRecord* record);

/* Releases a reader made by pf_parse_sfnt_data's allocation and the tables it
   owns; the font data stays. */
void pf_free_sfnt_reader(WriterContext* ctx, SfntReader* reader);

/* Parses the font data the record already holds (`font_data`,
   `font_data_length`) on the font-file road and fills the record; `path`
   names the file in reports (null for an installed font, whose record takes
   `name`). The font data is released on failure. 1 or 0, as
   pf_parse_truetype_font. */
int pf_parse_sfnt_data(WriterContext* ctx, FontRecord* record, const char* path,
                       const char* name, int encoding_index, int embed);

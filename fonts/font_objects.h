// Font objects written when a document ends: every record of the context's
// font list becomes its font dictionary (under the number reserved when the
// record was made) and the objects it refers to: descendant font, font
// descriptor, encoding object, font file stream, ToUnicode CMap and the
// stream length objects. Also the helpers the font loaders share: the
// descriptor flags rule, the descriptor and the /Differences encoding writer,
// and the Type 1 font file readers used as data-source callbacks.
//
// Every number a writer here reserves is also written, so no cross-reference
// entry of the document points nowhere, even when a font file is missing.
//
// C-style like the writer: the context comes first; a null or freed context
// does nothing.
#pragma once

#include <cstdint>
#include <cstdio>

struct WriterContext;
struct FontRecord;
struct EncodingTable;
struct DataSource;
struct HostFontTables;

// ---------------------------------------------------------------------------
// The end of a document

/* Writes every font record in index order, used on a page or not (Type 1 and
   multiple master, installed TrueType/OpenType, CJK with a predefined CMap).
   Called once after the last page by the new-file save and the update tail;
   failures are reported (errors 2, 10) or carried by the sticky flag. */
void pf_write_all_fonts(WriterContext* ctx);

/* Kinds 0 and 3: the short form for an unembedded standard-14 name, else the
   full form with widths, descriptor and, embedded, the font file from the
   record's .pfb/.pfa path. */
void pf_write_type1_font(WriterContext* ctx, int index);

/* Kind 6: Type0 font, CIDFontType0 descendant and descriptor (never embedded). */
void pf_write_cjk_type0_font(WriterContext* ctx, int index);

/* Kinds 1 and 2 (installed TrueType/OpenType): picks one of the four forms
   below by the character set and the embed flag, then releases the record's
   host tables through pf_host_tables_release. */
void pf_write_host_font(WriterContext* ctx, int index);
void pf_write_simple_font(WriterContext* ctx, int index);
void pf_write_cjk_host_font(WriterContext* ctx, int index);
void pf_write_embedded_simple_font(WriterContext* ctx, int index);
void pf_write_identity_font(WriterContext* ctx, int index);

/* The ToUnicode CMap stream of record `index` as object `number` (local),
   one bfchar entry per glyph-list entry, then its length object. */
void pf_write_tounicode_cmap(WriterContext* ctx, int index, int number);

// ---------------------------------------------------------------------------
// Helpers shared with the loaders

/* Writes the font descriptor of `record` as object `number` (local); with
   `font_file` other than -1 it names that object as /FontFile (kinds 0, 3),
   /FontFile2 (2) or /FontFile3 (1); another kind reports error 10. */
void pf_write_font_descriptor(WriterContext* ctx, const FontRecord* record, int number,
                              int font_file);

/* Writes `table` as an /Encoding object with all 256 codes in /Differences
   (".notdef" for a code without a glyph) as object `number` (local). */
void pf_write_encoding_differences(WriterContext* ctx, const EncodingTable* table, int number);

/* Adds the descriptor flag bits derived from the metrics (fixed pitch,
   symbolic/nonsymbolic, italic, small caps, force bold) to `record->flags`;
   kinds 0 to 3 only. Called by every loader after loading. */
void pf_compute_font_flags(WriterContext* ctx, FontRecord* record);

// ---------------------------------------------------------------------------
// Type 1 font file readers (data-source callbacks)

// Reading state of one Type 1 font file, held in `DataSource::private_data`.
// The writer opens and closes `file`; a reader that meets malformed data
// closes it early (and sets it to null) so the font program ends there.
struct PfFontFileState {
    std::FILE* file;             // open font file; null once closed
    const char* path;            // for reports; borrowed
    int section;                 // 0 clear text, 1 binary part, 2 trailer
    std::int32_t length1;        // bytes handed out per section
    std::int32_t length2;
    std::int32_t length3;
    std::int64_t remaining;      // PFB: file bytes not read yet (a segment may not exceed them)
    int pending_nibble;          // PFA: a hex digit waiting for its pair, -1 none
    int eexec_form;              // PFA: the encrypted part's form, 0 not known yet, 1 hex
                                 // digits, 2 the bytes themselves (the ".t1" form)
    std::int64_t binary_left;    // PFA in ".t1" form: bytes of the encrypted part still to
                                 // hand out before the trailer
};

/* Init callback: rewinds the reading state (section 0, counts 0). */
void pf_font_file_reset(WriterContext* ctx, DataSource* source);

/* Fill callback for PFB files: hands out the next segment (clear text, then
   binary, then trailer; each may be split into several segments of its type)
   up to the end marker. A wrong header or a short segment reports error 2,
   closes the file and ends the data. */
int pf_read_pfb_segment(WriterContext* ctx, DataSource* source);

/* Fill callback for PFA files: one line of at most 255 characters at a time,
   line ends made LF; the hex lines after "currentfile eexec" are handed out
   as bytes, up to a line of zeros (the trailer). A character that is neither
   hex nor white space in the binary part reports error 2, closes the file
   and ends the data. The encrypted part may also be the bytes themselves
   (the ".t1" form: its first four bytes are not all hex digits): it is handed
   out as it stands, up to the zeros before the last "cleartomark" (to the end
   of the file when there is none), and the rest is the trailer. */
int pf_read_pfa_chunk(WriterContext* ctx, DataSource* source);

/* Reads a 4-byte little-endian number from `file` into `value`; 1, or 0 at
   the end of the file. */
int pf_read_u32_le(std::FILE* file, std::uint32_t* value);

// ---------------------------------------------------------------------------
// Seams for the installed-font modules

// The TrueType subset of an embedded installed font and the advance of each
// glyph the font's glyph list asks for. Both blocks come from the context's
// allocator; the caller frees them.
struct PfSubset {
    unsigned char* data;        // the font program
    std::int32_t length;
    std::int32_t* widths;       // 1000-unit advance of glyph k for each list entry k
    std::int32_t width_count;
};

/* Builds the subset of record `index` into `*subset`; 1, or 0 with nothing
   built (no installed-font tables, no glyph locations, the font cannot be
   opened again: the identity form's font stream then stays empty, which the
   identity form reports as PW_ERR_FONT_SUBSET). Null
   leaves the identity form to embed the record's whole font data, with /DW
   widths only. */
using PfSubsetBuilder = int (*)(WriterContext* ctx, int index, PfSubset* subset);
extern PfSubsetBuilder pf_subset_builder;

/* Releases an installed font's tables once its objects are written (and a
   record's that is released unwritten). Null leaves them as they are. */
using PfHostTablesRelease = void (*)(WriterContext* ctx, HostFontTables* tables);
extern PfHostTablesRelease pf_host_tables_release;

// Installed fonts read through the installed-font host of platform/ (the
// system's fonts by face name): the loader that fills a `FontRecord` from the
// font's tables, the format-4 cmap lookup that reads the font's Unicode
// subtable afresh for every question, the TrueType subset of the glyphs a
// document shows, and the small helpers the font writers share with them.
//
// The loader takes the whole font from the host once and decodes its tables
// from those bytes with the font-file loader's table reader; it keeps them
// with the record (`host_tables`) until the font objects are written; a
// failed load leaves nothing on the record. No error is reported on this
// road: a font that cannot be read is simply not found. Every lookup here
// maps a glyph number at or above the font's glyph count to glyph 0.
//
// C-style like the writer: the context comes first; a null or freed context
// answers 0 (or does nothing).
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {
class HostFont;
}

struct WriterContext;
struct FontRecord;
struct HostFontTables;
struct PfSubset;

// ---------------------------------------------------------------------------
// Loading

/* The source of pf_find_host_font: fills `record` from the installed font
   `face` (at most 31 bytes) and computes its descriptor flags. 1 loaded; 0
   with nothing attached to the record. `embed` is not used by the loading,
   except that a CJK font with CFF outlines, which cannot be subset, is
   marked `embedding_refused`. */
int pf_load_host_font(WriterContext* ctx, FontRecord* record, const char* face, int embed);

/* The loading itself: the host's font `face` (weight and italic left to the
   host), its character set, its whole data, its tables into a new
   `host_tables` block, then names, encoding, metrics and 256 widths. 1, or 0
   with no tables and no font data left in the record. */
int pf_read_host_font(WriterContext* ctx, const char* face, FontRecord* record);

/* The whole data of the open `font` into the record's font data (what it
   held before is released); 1, or 0 with none (unreadable, shorter than 10
   bytes, 2 GB or more, or neither TrueType 00 01 00 00 nor "OTTO"). */
int pf_read_host_font_data(WriterContext* ctx, plat::HostFont* font, FontRecord* record);

/* The offset table, the directory and the tables cmap, head, hhea, maxp,
   loca, fpgm, cvt, prep, hmtx, name, post, OS/2 and CFF of the installed
   font whose whole data are the `length` bytes at `data` (borrowed) into
   `tables`, on the installed road's rules. 1, or 0 when a required table (all
   but loca, fpgm, cvt, prep and CFF) cannot be read or is unusable; what was
   read stays for pf_free_host_font_tables. */
int pf_read_host_font_tables(WriterContext* ctx, const unsigned char* data, std::int32_t length,
                             HostFontTables* tables);

/* Glyph of character `code` through the loaded Windows subtable; 0 when the
   code is not mapped or the glyph lies beyond the font's glyph count. */
std::uint16_t pf_host_format4_glyph(const HostFontTables* tables, std::uint32_t code);

/* Advance of `glyph` (the last long metric's beyond them; glyph 0's for a
   glyph beyond the font) in 1000-unit space, truncated. */
std::int32_t pf_host_glyph_width(const HostFontTables* tables, std::uint32_t glyph);

/* Releases the block and everything in it; null is ignored. */
void pf_free_host_font_tables(WriterContext* ctx, HostFontTables* tables);

// ---------------------------------------------------------------------------
// Helpers

/* A copy of `text` from the context's allocator; null for null. */
char* pf_strdup(WriterContext* ctx, const char* text);

/* Writes `length` bytes of a name: bytes below 33 or above 126 and
   "()<>[]{}/%#" as "#" and two uppercase hex digits, the rest as they are. */
void pf_write_name_escaped(WriterContext* ctx, const char* text, std::size_t length);

/* Turn a stored big-endian 16-bit or 32-bit value into the machine's, in place. */
void pf_swap16(void* value);
void pf_swap32(void* value);

/* A bit set of `bits` bits, all clear: the count (32-bit) then (bits + 7) / 8
   bytes, from the context's allocator; null when memory ran out. */
unsigned char* pf_new_bitset(WriterContext* ctx, std::uint32_t bits);

/* Bit `bit` of a set made by pf_new_bitset (a bit beyond the set reads 0 and
   is not set). */
int pf_bitset_test(const unsigned char* set, std::uint32_t bit);
void pf_bitset_set(unsigned char* set, std::uint32_t bit);

/* Directory index of the first table with the four tag bytes `tag`; -1 when
   there is none or the directory is empty. */
int pf_find_sfnt_table(const HostFontTables* tables, const char* tag);

// ---------------------------------------------------------------------------
// Format-4 cmap lookup through the host

/* Glyph of `code` (its low 16 bits) in the open `font`, read afresh from the
   font's last (3,0) or (3,1) format-4 subtable; 0 when the code is not
   mapped, the font has no usable subtable, or the glyph is at or above the
   glyph count the font's maxp gives (a font without one bounds nothing). */
std::uint16_t pf_host_char_to_glyph(plat::HostFont* font, std::uint32_t code);

/* Copies that subtable into `buffer` (at most `capacity` bytes), its 16-bit
   values in the machine's order; 1 when copied. `*size` receives the
   subtable's length whenever one was found, also when `buffer` is null or
   too small (a size query), else 0. A subtable whose length cannot hold its
   header and segment arrays counts as none. */
int pf_read_host_cmap_format4(plat::HostFont* font, void* buffer, std::uint32_t capacity,
                              std::uint32_t* size);

/* In a subtable copied by pf_read_host_cmap_format4: the first segment whose
   endCode is at least `code`, when `code` is not below its startCode; 1 and
   `*segment`, or 0. */
int pf_find_format4_segment(const void* subtable, std::uint32_t code, int* segment);

/* Glyph of `code` (its low 16 bits) in such a subtable; 0 when not mapped or
   at or above `num_glyphs`. */
std::uint16_t pf_format4_subtable_glyph(const void* subtable, std::uint32_t code,
                                        std::uint32_t num_glyphs);

// ---------------------------------------------------------------------------
// TrueType subset

/* Builds the subset font of record `index` (an embedded installed TrueType
   font): glyph k is the glyph the font's cmap gives for the Unicode value of
   glyph-list entry k (at most 32767 entries), followed by the components of
   composite glyphs, whose numbers in the copied glyphs are rewritten to the
   subset's. 1 with `*subset` filled, or 0 with nothing built. Listed
   characters that come out empty (no glyph in the font, or an outline that
   is damaged or cannot be read) are reported (PW_ERR_FONT_GLYPHS). */
int pf_build_truetype_subset(WriterContext* ctx, int index, PfSubset* subset);

/* The code to show Unicode value `unicode` with the embedded installed font
   `font` through its Identity-H encoding: the index of its glyph-list entry,
   added (with its glyph marked used) when the value is new. -1 for a font
   without installed-font tables or glyph list, a full list (32767 entries)
   or when memory ran out. */
int pf_host_glyph_code(WriterContext* ctx, int font, std::uint16_t unicode);

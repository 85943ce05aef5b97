#pragma once
// Single-byte encodings: the glyph name and Unicode value of each of the 256
// codes. A writer context holds 128 slots of them; slots 0 to 2 always point to
// the built-in tables below, the others to tables loaded from encoding files.
#include <cstdint>

struct EncodingTable {
    // Name callers use ("winansi", or the name a loaded file was registered under).
    const char* short_name;
    // PDF base-encoding name written after "/Encoding /"; null for tables that
    // are written as /Differences objects ("ebcdic" and every loaded table).
    const char* pdf_name;
    // 256 values, 0 for a code without a glyph; null for a loaded table given
    // only by glyph names until a TrueType font needs them.
    const uint16_t* unicode_values;
    // Glyph name of each code; null for a code without a glyph.
    const char* glyph_names[256];
};
// Ownership: the built-in tables and everything they point to are static and
// never released. A loaded table and its name, values and glyph names are
// allocated through its context's allocator and released with the fonts.

inline constexpr int pf_encoding_slot_count = 128;
inline constexpr int pf_builtin_encoding_count = 3;

extern const EncodingTable pf_winansi_encoding;   // slot 0, "WinAnsiEncoding"
extern const EncodingTable pf_macroman_encoding;  // slot 1, "MacRomanEncoding"
extern const EncodingTable pf_ebcdic_encoding;    // slot 2, no PDF name

/* Answers built-in table `index` (0 "winansi", 1 "macroman", 2 "ebcdic"), or
   null for any other index. The table is static: never free it. */
const EncodingTable* pf_builtin_encoding(int index);

/* Fills `values` with the glyph-list value of every code's glyph name (0 for a
   code without a name or a name outside the list). Writes 256 entries. */
void pf_encoding_unicode_from_names(const EncodingTable* table, uint16_t values[256]);

// The working state of one TrueType/OpenType load: a read position over the
// font data in memory, the table directory and the decoded tables the loader
// needs. Private to the font component (fonts/sfnt.cpp, its tests and the
// fuzzing harness).
//
// Every read is bounded by the end of the font data in 64-bit arithmetic; a
// read that would pass it is a format error. Arrays of the cmap subtables are
// not copied: they point into the font data, their whole extent checked when
// the subtable is read.
#pragma once

#include <cstdint>

struct WriterContext;
struct FontRecord;

struct SfntTableEntry {
    char tag[5];                 // four tag bytes and a NUL
    std::uint32_t checksum;      // read, never verified
    std::uint32_t offset;
    std::uint32_t length;
};

// Macintosh subtable (platform 1, encoding 0; format 0 or 6).
struct SfntMacCmap {
    int present;
    std::uint16_t format;
    std::uint16_t first_code;
    std::uint16_t entry_count;
    std::uint16_t glyphs[256];   // glyph number by character code (whole, also above 255)
};

// Windows subtable (platform 3, encoding 0 symbol or 1 Unicode; format 4).
struct SfntWindowsCmap {
    int present;
    std::uint16_t encoding_id;
    std::uint16_t seg_count;
    const unsigned char* end_codes;       // seg_count big-endian values each, in the font data
    const unsigned char* start_codes;
    const unsigned char* id_deltas;
    const unsigned char* id_range_offsets;
    const unsigned char* glyph_ids;       // `glyph_id_count` values
    std::int32_t glyph_id_count;
};

struct SfntReader {
    const unsigned char* start;  // the font data (owned by the record)
    const unsigned char* end;
    std::uint64_t position;      // offset from `start`
    const char* path;            // for reports; null for an installed font
    int failed;                  // a format error was reported

    std::uint16_t table_count;
    SfntTableEntry* tables;      // `table_count` entries, from the context's allocator

    // head
    std::uint16_t units_per_em;
    std::int16_t x_min, y_min, x_max, y_max;
    // hhea, maxp
    std::uint16_t number_of_hmetrics;
    std::uint16_t num_glyphs;
    const unsigned char* hmetrics;   // `number_of_hmetrics` (advance, lsb) pairs
    // name: IDs 0 to 6, each an owned 8-bit text or null
    char* names[7];
    // post
    float italic_angle;
    std::int16_t underline_position;
    std::int16_t underline_thickness;
    std::uint32_t is_fixed_pitch;
    // OS/2
    std::uint16_t os2_version;
    std::uint16_t weight_class;
    std::uint16_t fs_type;
    std::uint16_t first_char_index;
    std::int16_t typo_ascender;
    std::int16_t typo_descender;
    std::int16_t x_height;
    std::int16_t cap_height;
    // CFF
    int has_cff;
    std::uint32_t cff_offset;
    std::uint32_t cff_length;

    SfntMacCmap mac;
    SfntWindowsCmap windows;
};

/* Index of the first directory entry with `tag` (four characters), -1 none. */
int pf_sfnt_find_table(const SfntReader* reader, const char* tag);

/* Reads the table directory and the tables cmap, head, hhea, maxp, hmtx,
   name, post, OS/2 and CFF (optional). 1, or 0: a missing cmap, head or hhea
   (not reported), or a format error (reported, error 2). */
int pf_read_sfnt_tables(WriterContext* ctx, SfntReader* reader);

/* Glyph of character `code` through the Windows subtable; -1 after a format
   error (reported): no segment covers the code or the glyph index array is
   too short for it. */
std::int32_t pf_format4_glyph(WriterContext* ctx, SfntReader* reader, std::uint32_t code);

/* Glyph of `code` (0 to 255) through the Macintosh subtable; -1 (error 10)
   for a code outside 0..255 or no such subtable. */
std::int32_t pf_mac_cmap_glyph(WriterContext* ctx, SfntReader* reader, std::int32_t code);

/* Advance of `glyph` (the last long metric's beyond them) in 1000-unit
   space, truncated. */
std::int32_t pf_sfnt_glyph_width(const SfntReader* reader, std::int32_t glyph);

/* Releases what the reader owns (directory, names); the font data stays. */
void pf_free_sfnt_reader(WriterContext* ctx, SfntReader* reader);

/* Parses the font data the record already holds (`font_data`,
   `font_data_length`) and fills the record; `path` names the file in reports
   (null for an installed font, whose record takes `name`). The font data is
   released on failure. 1 or 0, as pf_parse_truetype_font. */
int pf_parse_sfnt_data(WriterContext* ctx, FontRecord* record, const char* path,
                       const char* name, int encoding_index, int embed);

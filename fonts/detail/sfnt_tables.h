// The decoded tables of one TrueType/OpenType font: what the one table reader
// (pf_read_sfnt_tables, fonts/sfnt.cpp) makes of the font's bytes, whichever
// road they came by (a font file, or the whole font handed over by the
// installed-font host), and the lookups on them. Private to the font
// component.
//
// Every block here comes from the context's allocator and goes back through
// pf_detail::free_sfnt_tables. Nothing points into the font data, so the
// tables may outlive it.
#pragma once

#include <cstdint>

struct WriterContext;

// One entry of the table directory.
struct SfntTableEntry {
    char tag[5];                 // four tag bytes and a NUL
    std::uint32_t checksum;      // read, never verified
    std::uint32_t offset;
    std::uint32_t length;
};

// The Windows subtable (platform 3, format 4) the road took, its arrays
// decoded. Which record is taken, and what makes a subtable unusable, is the
// road's rule (see pf_read_sfnt_tables).
struct SfntWindowsCmap {
    int present;
    std::uint16_t encoding_id;         // 0 symbol, 1 Unicode (the installed road takes any)
    std::uint16_t format;
    std::uint16_t length;
    std::uint16_t language;
    std::uint16_t seg_count_x2;
    std::uint16_t search_range;        // kept as stored
    std::uint16_t entry_selector;      // kept as stored
    std::uint16_t range_shift;         // kept as stored
    std::uint16_t seg_count;           // 0 when `length` cannot hold the segment arrays
    std::uint16_t* end_codes;          // `seg_count` values each
    std::uint16_t* start_codes;
    std::uint16_t* id_deltas;
    std::uint16_t* id_range_offsets;
    std::uint16_t* glyph_ids;          // `glyph_id_count` values, null when none
    std::int32_t glyph_id_count;
};

// The Macintosh subtable (platform 1, encoding 0; format 0 or 6); only the
// font-file road reads one.
struct SfntMacCmap {
    int present;
    std::uint16_t format;
    std::uint16_t first_code;
    std::uint16_t entry_count;
    std::uint16_t glyphs[256];         // glyph number by character code (whole, also above 255)
};

struct SfntOs2 {
    std::uint16_t version;
    std::uint16_t weight_class;
    std::uint16_t fs_type;
    std::uint16_t first_char_index;
    std::int16_t typo_ascender;
    std::int16_t typo_descender;
    std::uint32_t code_page_range1;    // 0 for version 0
    std::uint32_t code_page_range2;
    std::int16_t x_height;             // 0 below version 2
    std::int16_t cap_height;           // 0 below version 2
};

struct SfntTables {
    // Offset table and directory.
    std::uint32_t sfnt_version;
    std::uint16_t num_tables;
    std::uint16_t search_range;
    std::uint16_t entry_selector;
    std::uint16_t range_shift;
    SfntTableEntry* directory;         // `num_tables` entries

    SfntWindowsCmap cmap;
    SfntMacCmap mac;

    // head, hhea, maxp and post as stored (big-endian; bytes a short table
    // lacks are 0), for the subset, and the fields the loaders use, decoded.
    // head's indexToLocFormat reads 1 once loca is held as 32-bit offsets.
    unsigned char head[54];
    unsigned char hhea[36];
    unsigned char maxp[32];
    unsigned char post[32];
    std::uint16_t units_per_em;
    std::int16_t x_min, y_min, x_max, y_max;
    std::uint16_t number_of_hmetrics;
    std::uint16_t num_glyphs;
    float italic_angle;
    std::int16_t underline_position;
    std::int16_t underline_thickness;
    std::uint32_t is_fixed_pitch;
    SfntOs2 os2;

    // hmtx: the long metrics' advances, and a left side bearing for every glyph.
    std::uint16_t* advances;           // `number_of_hmetrics` values
    std::int16_t* left_side_bearings;  // `num_glyphs` values

    // name: IDs 0 to 6, each an 8-bit text or null; the table's length.
    char* names[7];
    std::uint32_t name_length;

    // The "CFF " table, when the font has one that lies within the data.
    int has_cff;
    std::uint32_t cff_offset;
    std::uint32_t cff_length;

    // Kept for the TrueType subset (installed road only). loca as 32-bit byte
    // offsets into glyf (numGlyphs + 1 of them), or none; the hinting programs
    // and control values, each absent (null, 0) when the font has none.
    std::int32_t loca_count;
    std::uint32_t* loca;
    std::int32_t cvt_count;            // 16-bit values
    unsigned char* cvt;
    std::uint32_t fpgm_length;
    unsigned char* fpgm;
    std::uint32_t prep_length;
    unsigned char* prep;
};

namespace pf_detail {

/* Directory index of the first entry with the four tag bytes `tag`; -1 when
   there is none or the directory is empty. */
int sfnt_table_index(const SfntTables* tables, const char* tag);

/* Releases every block the tables hold (not `tables` itself) and zeroes the
   pointers; null is ignored. */
void free_sfnt_tables(WriterContext* ctx, SfntTables* tables);

// ---------------------------------------------------------------------------
// Glyph lookups. One rule for every road: a glyph number at or above the
// font's glyph count is glyph 0, as an unmapped code is.

// Why a format-4 lookup found no glyph in the subtable's own terms.
enum class Format4Miss {
    kNone,            // mapped, or not mapped as the subtable says (glyph 0)
    kNoSegment,       // no segment's endCode reaches the code
    kOutsideArray,    // the idRangeOffset points outside the glyph index array
};

// The arrays of a format-4 subtable: 16-bit values in the machine's order,
// read with memcpy (they need not be aligned).
struct Format4Arrays {
    std::uint32_t seg_count;
    const void* end_codes;
    const void* start_codes;
    const void* id_deltas;
    const void* id_range_offsets;
    const void* glyph_ids;                // follows id_range_offsets when `ranges_then_glyphs`
    std::uint32_t glyph_id_count;
    // The subtable lies in memory as stored: a position before the glyph
    // index array reads the idRangeOffset array, as the format's pointer
    // arithmetic does. Otherwise such a position is outside the array.
    bool ranges_then_glyphs;
};

/* The first segment whose endCode is at least `code`; -1 when none. */
int format4_segment(const Format4Arrays& f, std::uint32_t code);

/* Glyph of `code` (taken as given; the caller cuts it to 16 bits where it
   should): 0 when not mapped, when `*miss` (may be null) is set, and when the
   glyph is `num_glyphs` or above. */
std::uint16_t format4_glyph(const Format4Arrays& f, std::uint32_t code, std::uint32_t num_glyphs,
                            Format4Miss* miss);

/* The arrays of the tables' Windows subtable. */
Format4Arrays format4_arrays(const SfntWindowsCmap& cmap);

/* Glyph of `code` through the tables' Windows subtable, bounded by the
   font's glyph count; 0 without a subtable. */
std::uint16_t sfnt_cmap_glyph(const SfntTables* tables, std::uint32_t code, Format4Miss* miss);

/* Advance of `glyph` in 1000-unit space, truncated: glyph 0's for a glyph
   beyond the font, the last long metric's for one beyond the long metrics;
   0 without metrics. */
std::int32_t sfnt_glyph_advance(const SfntTables* tables, std::uint32_t glyph);

}  // namespace pf_detail

// The tables of an installed font read through the installed-font host: what
// the loader decodes once and keeps with the record until the font is
// written, for the font dictionaries and the TrueType subset. Private to the
// font component (fonts/host_fonts.cpp, fonts/subset.cpp and their tests).
//
// Every block here comes from the context's allocator and goes back through
// pf_free_host_font_tables.
#pragma once

#include <cstdint>

// One entry of the font's table directory.
struct HostTableRecord {
    std::uint32_t tag;          // the four tag bytes, the first in the high byte
    std::uint32_t checksum;
    std::uint32_t offset;
    std::uint32_t length;
};

// The Windows (platform 3) format-4 subtable the loader took.
struct HostCmapFormat4 {
    int present;
    std::uint16_t encoding_id;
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

struct HostOs2 {
    std::uint16_t version;
    std::uint16_t weight_class;
    std::uint16_t fs_type;
    std::uint16_t first_char_index;
    std::int16_t typo_ascender;
    std::int16_t typo_descender;
    std::uint32_t code_page_range1;
    std::uint32_t code_page_range2;
    std::int16_t x_height;             // 0 below version 2
    std::int16_t cap_height;           // 0 below version 2
};

struct HostFontTables {
    char face[32];                     // the requested face name

    // Offset table and directory.
    std::uint32_t sfnt_version;
    std::uint16_t num_tables;
    std::uint16_t search_range;
    std::uint16_t entry_selector;
    std::uint16_t range_shift;
    HostTableRecord* directory;        // `num_tables` entries

    HostCmapFormat4 cmap;

    // head, hhea, maxp and post as stored (big-endian), for the subset, and
    // the fields the loader uses, decoded. head's indexToLocFormat reads 1
    // once loca is held as 32-bit offsets.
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
    HostOs2 os2;

    // hmtx: the long metrics' advances, and a left side bearing for every glyph.
    std::uint16_t* advances;           // `number_of_hmetrics` values
    std::int16_t* left_side_bearings;  // `num_glyphs` values

    // name: IDs 0 to 6, each an 8-bit text or null; the table's length.
    char* names[7];
    std::uint32_t name_length;

    // CFF outlines: where the "CFF " table lies in the font data (0, 0 none).
    std::uint32_t cff_offset;
    std::uint32_t cff_length;

    // loca as 32-bit byte offsets into glyf (numGlyphs + 1 of them), or none.
    std::int32_t loca_count;
    std::uint32_t* loca;

    // Hinting programs and control values, each absent (null, 0) when the
    // font has none.
    std::int32_t cvt_count;            // 16-bit values
    unsigned char* cvt;
    std::uint32_t fpgm_length;
    unsigned char* fpgm;
    std::uint32_t prep_length;
    unsigned char* prep;
};

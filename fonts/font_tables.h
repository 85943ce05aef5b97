#pragma once
// Constant font tables: the 14 standard Type 1 fonts with their metrics, the
// CJK fonts used with predefined CMaps, the predefined CMaps and the character
// collections. Font lookups copy a template into a font record (with their own
// copies of the strings); the templates themselves are never changed or freed.
#include <cstdint>

// Everything a font record takes from a table, in the record's units (1000
// units per em). Fields a template does not name keep the record defaults.
struct FontTemplate {
    const char* name;             // /BaseFont name; compared exactly (standard) or ignoring case (CJK)
    int32_t encoding_index;       // 0 "winansi", -1 the font's built-in encoding, -2 CJK with a CMap
    const char* encoding_scheme;  // "AdobeStandardEncoding", "FontSpecific"; null for CJK templates
    int32_t flags;                // font descriptor flags
    int32_t kind;                 // 0 Type 1, 6 CJK font with a predefined CMap
    int32_t collection_index;     // index into pf_collection_table; 5 = none
    float italic_angle;
    int32_t fixed_pitch;
    float bbox[4];                // llx, lly, urx, ury
    int32_t underline_position;
    int32_t underline_thickness;
    int32_t cap_height;
    int32_t x_height;
    int32_t ascent;
    int32_t descent;
    int32_t stem_v;
    int32_t stem_h;
    const int32_t* widths;        // 256 advance widths; all 0 for CJK templates (never null)
};

// A predefined CMap: its collection and the lowest PDF version code (10 x the
// version) a document must have to use it.
struct CMapEntry {
    const char* name;
    int32_t collection_index;
    int32_t min_version;
};

// A character collection; every one's registry is "Adobe".
struct CharacterCollection {
    const char* ordering;
    int32_t supplement;
};

inline constexpr int pf_core_font_count = 14;
inline constexpr int pf_cjk_font_count = 12;
inline constexpr int pf_cmap_count = 53;
inline constexpr int pf_collection_count = 5;
inline constexpr int pf_collection_identity = 4;
inline constexpr int pf_collection_none = 5;

extern const FontTemplate pf_core_font_table[pf_core_font_count];
extern const FontTemplate pf_cjk_font_table[pf_cjk_font_count];
extern const CMapEntry pf_cmap_table[pf_cmap_count];
extern const CharacterCollection pf_collection_table[pf_collection_count];

// Widths of the standard fonts by code, in the order of pf_core_font_table:
// the Latin fonts by their "winansi" glyphs, Symbol and ZapfDingbats by their
// own encodings.
extern const int32_t pf_core_font_widths[pf_core_font_count][256];

/* Answers the first standard-font template whose name equals `name` exactly and
   whose encoding index equals `encoding_index`, or null. Static: never free it. */
const FontTemplate* pf_core_font_template(const char* name, int32_t encoding_index);

/* Answers the CJK template whose name equals `name` ignoring ASCII case, or null. */
const FontTemplate* pf_cjk_font_template(const char* name);

/* Answers the metrics a CJK font without a template takes (those of
   "STSong-Light", collection GB1); the caller replaces the name. */
const FontTemplate* pf_cjk_default_template();

/* Answers the predefined CMap named exactly `name`, or null. */
const CMapEntry* pf_cmap_entry(const char* name);

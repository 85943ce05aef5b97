#pragma once
// The Adobe Glyph List (edition 1.2), held twice: by Unicode value for
// value-to-name lookups and by glyph name for name-to-value lookups. Both
// arrays are constant for the life of the process and shared by all contexts.
#include <cstdint>

struct WriterContext;

struct GlyphListEntry {
    uint16_t unicode;  // Unicode value (private-use values of the list included)
    const char* name;  // glyph name
};

inline constexpr int pf_glyph_count_by_unicode = 1051;
inline constexpr int pf_glyph_count_by_name = 1039;

// Every pair of the list, ascending by value (each value once).
extern const GlyphListEntry pf_glyphs_by_unicode[pf_glyph_count_by_unicode];
// One pair per distinct name, ascending by unsigned bytes of the name. The
// twelve names with two values carry the one a name lookup answers ("mu"
// U+03BC, "space" U+0020, "Delta" U+0394, ...).
extern const GlyphListEntry pf_glyphs_by_name[pf_glyph_count_by_name];

/* Answers the Unicode value of a glyph name, 0 for a missing or unknown name.
   `ctx` is not used and may be null. */
uint16_t pf_glyph_name_to_unicode(WriterContext* ctx, const char* name);

/* Answers the glyph name of a Unicode value (static text, never to be freed),
   or null when the list has no name for it. `ctx` is not used and may be null. */
const char* pf_unicode_to_glyph_name(WriterContext* ctx, uint16_t value);

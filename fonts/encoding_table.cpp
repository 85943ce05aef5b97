/*
 * Hands out the three static built-in encoding tables by index, and derives a table's 256 Unicode
 * values from its glyph names through the glyph list.
 */
#include "fonts/encoding_table.h"

#include "fonts/glyph_list.h"

const EncodingTable* pf_builtin_encoding(int index)
{
    switch (index) {
    case 0:
        return &pf_winansi_encoding;
    case 1:
        return &pf_macroman_encoding;
    case 2:
        return &pf_ebcdic_encoding;
    default:
        return nullptr;
    }
}

void pf_encoding_unicode_from_names(const EncodingTable* table, uint16_t values[256])
{
    for (int code = 0; code < 256; ++code) {
        // A null table leaves every code at 0, as a code without a glyph name does.
        const char* name = table != nullptr ? table->glyph_names[code] : nullptr;
        values[code] = name != nullptr ? pf_glyph_name_to_unicode(nullptr, name) : 0;
    }
}

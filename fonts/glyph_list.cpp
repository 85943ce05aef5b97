/*
 * Looks up the glyph list in both directions by binary search over its two sorted arrays. Names
 * are compared as unsigned bytes so that the search order matches the array's order.
 */
#include "fonts/glyph_list.h"

// Byte comparison as unsigned values, so names sort the way the table was built.
static int compare_names(const char* a, const char* b)
{
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    // The loop stops at the end of `a` or at the first differing byte. For "A" against "AE" it
    // answers 0 - 'E', which is negative, so a prefix sorts first.
    while (*x != 0 && *x == *y) {
        ++x;
        ++y;
    }
    return static_cast<int>(*x) - static_cast<int>(*y);
}

uint16_t pf_glyph_name_to_unicode(WriterContext* /*ctx*/, const char* name)
{
    if (name == nullptr)
        return 0;
    int low = 0;
    // `high` is exclusive, so an empty range ends the loop without a read past the array.
    int high = pf_glyph_count_by_name;
    while (low < high) {
        const int mid = low + (high - low) / 2;
        const int cmp = compare_names(name, pf_glyphs_by_name[mid].name);
        if (cmp == 0)
            return pf_glyphs_by_name[mid].unicode;
        if (cmp < 0)
            high = mid;
        else
            low = mid + 1;
    }
    // An unknown name and a null name both answer 0.
    return 0;
}

const char* pf_unicode_to_glyph_name(WriterContext* /*ctx*/, uint16_t value)
{
    int low = 0;
    int high = pf_glyph_count_by_unicode;
    while (low < high) {
        const int mid = low + (high - low) / 2;
        const uint16_t here = pf_glyphs_by_unicode[mid].unicode;
        if (here == value)
            return pf_glyphs_by_unicode[mid].name;
        // Each value appears once in this array, so the first match found is the only one.
        if (value < here)
            high = mid;
        else
            low = mid + 1;
    }
    return nullptr;
}

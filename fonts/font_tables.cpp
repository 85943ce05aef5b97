/*
 * Holds the constant metrics tables for the standard and CJK fonts, the predefined CMaps and the
 * character collections, and answers lookups into them by name. The two helpers `core` and `cjk`
 * build each template so that the fields a table row leaves out get one fixed value per kind. Each
 * lookup is a linear scan that answers a pointer into a static table or null. The CMap entries and
 * the CJK templates refer to collections by their position in `pf_collection_table`, so reordering
 * that table changes what every such index means.
 */
#include "fonts/font_tables.h"

#include <cstring>

#include "platform/ascii.h"

namespace {

// Templates point straight at these arrays, so the scheme strings live as long as the tables do.
const char kStandardScheme[] = "AdobeStandardEncoding";
const char kSpecificScheme[] = "FontSpecific";

// CJK templates carry no widths: text in them is measured by the caller.
const int32_t kZeroWidths[256] = {};

// `index` picks the widths row, so it must equal the row's position in `pf_core_font_table`. The
// scheme follows from `encoding_index`: core(8, "Symbol", -1, ...) gets "FontSpecific" and row 8
// of the widths, while every Latin row passes 0 and gets "AdobeStandardEncoding". Underline
// position and thickness are fixed at -100 and 50 for all fourteen.
constexpr FontTemplate core(int index, const char* name, int32_t encoding_index, int32_t flags,
                            float italic_angle, int32_t fixed_pitch, float llx, float lly,
                            float urx, float ury, int32_t cap_height, int32_t x_height,
                            int32_t ascent, int32_t descent, int32_t stem_v, int32_t stem_h)
{
    return FontTemplate{name, encoding_index,
                        encoding_index == 0 ? kStandardScheme : kSpecificScheme,
                        flags, 0, pf_collection_none, italic_angle, fixed_pitch,
                        {llx, lly, urx, ury}, -100, 50, cap_height, x_height, ascent, descent,
                        stem_v, stem_h, pf_core_font_widths[index]};
}

// Every CJK template gets encoding -2, no scheme, kind 6, italic angle 0, fixed pitch 1 and the
// all-zero widths. Only the name, collection, flags, box and heights vary from row to row.
constexpr FontTemplate cjk(const char* name, int32_t collection, int32_t flags, float llx,
                           float lly, float urx, float ury, int32_t cap_height,
                           int32_t x_height, int32_t ascent, int32_t descent, int32_t stem_v,
                           int32_t stem_h)
{
    return FontTemplate{name, -2, nullptr, flags, 6, collection, 0.0f, 1,
                        {llx, lly, urx, ury}, -100, 50, cap_height, x_height, ascent, descent,
                        stem_v, stem_h, kZeroWidths};
}

}  // namespace

// Metrics of the Adobe Core 14 AFM files; Symbol and ZapfDingbats, which give
// no heights, keep the record defaults 700, 0, 800 and -200.
const FontTemplate pf_core_font_table[pf_core_font_count] = {
    core(0, "Courier-Bold", 0, 262177, 0, 1, -113, -250, 749, 801, 562, 439, 629, -157, 106, 84),
    core(1, "Courier-BoldOblique", 0, 262241, -12, 1, -57, -250, 869, 801, 562, 439, 629, -157, 106, 84),
    core(2, "Courier-Oblique", 0, 97, -12, 1, -27, -250, 849, 805, 562, 426, 629, -157, 51, 51),
    core(3, "Courier", 0, 33, 0, 1, -23, -250, 715, 805, 562, 426, 629, -157, 51, 51),
    core(4, "Helvetica-Bold", 0, 262176, 0, 0, -170, -228, 1003, 962, 718, 532, 718, -207, 140, 118),
    core(5, "Helvetica-BoldOblique", 0, 262240, -12, 0, -174, -228, 1114, 962, 718, 532, 718, -207, 140, 118),
    core(6, "Helvetica-Oblique", 0, 96, -12, 0, -170, -225, 1116, 931, 718, 523, 718, -207, 88, 76),
    core(7, "Helvetica", 0, 32, 0, 0, -166, -225, 1000, 931, 718, 523, 718, -207, 88, 76),
    core(8, "Symbol", -1, 4, 0, 0, -180, -293, 1090, 1010, 700, 0, 800, -200, 85, 92),
    core(9, "Times-Bold", 0, 262176, 0, 0, -168, -218, 1000, 935, 676, 461, 683, -217, 139, 44),
    core(10, "Times-BoldItalic", 0, 262240, -15, 0, -200, -218, 996, 921, 669, 462, 683, -217, 121, 42),
    core(11, "Times-Italic", 0, 96, -15.5f, 0, -169, -217, 1010, 883, 653, 441, 683, -217, 76, 32),
    core(12, "Times-Roman", 0, 32, 0, 0, -168, -218, 1000, 898, 662, 450, 683, -217, 84, 28),
    core(13, "ZapfDingbats", -1, 4, 0, 0, -1, -143, 981, 820, 700, 0, 800, -200, 90, 28),
};

// The Chinese face names are stored as the #-escaped GBK bytes that are written
// into /BaseFont as they stand: FangSong_GB2312, SimSun, LiSu, KaiTi_GB2312, SimHei.
const FontTemplate pf_cjk_font_table[pf_cjk_font_count] = {
    cjk("HeiseiKakuGo-W5", 2, 4, -92, -250, 1010, 922, 737, 553, 752, -221, 114, 0),
    cjk("HeiseiMin-W3", 2, 6, -123, -257, 1001, 910, 709, 450, 723, -241, 69, 0),
    cjk("HYGoThic-Medium", 3, 6, -6, -145, 1003, 880, 737, 553, 752, -271, 58, 0),
    cjk("HYSMyeongJo-Medium", 3, 6, 0, -148, 1001, 880, 737, 553, 752, -271, 58, 0),
    cjk("MHei-Medium", 1, 6, -45, -250, 1015, 887, 737, 553, 752, -271, 58, 0),
    cjk("MSung-Light", 1, 6, -160, -259, 1015, 888, 737, 553, 752, -271, 58, 0),
    cjk("STSong-Light", 0, 4, -250, -143, 600, 857, 857, 599, 857, -143, 91, 91),
    cjk("#B7#C2#CB#CE#5FGB2312", 0, 4, -250, -143, 600, 857, 857, 599, 857, -143, 91, 91),
    cjk("#CB#CE#CC#E5", 0, 4, -250, -143, 600, 857, 857, 599, 857, -143, 91, 91),
    cjk("#C1#A5#CA#E9", 0, 4, -250, -143, 600, 857, 857, 599, 857, -143, 91, 91),
    cjk("#BF#AC#CC#E5#5FGB2312", 0, 4, -250, -143, 600, 857, 857, 599, 857, -143, 91, 91),
    cjk("#BA#DA#CC#E5", 0, 4, -250, -143, 600, 857, 857, 599, 857, -143, 91, 91),
};

// `collection_index` is a position in `pf_collection_table`. For example, "UniJIS-UCS2-H" has 2,
// which means Japan1, and a minimum version of 13, while "Identity-H" has 4 and needs only 12.
const CMapEntry pf_cmap_table[pf_cmap_count] = {
    // GB1
    {"GB-EUC-H", 0, 12}, {"GB-EUC-V", 0, 12}, {"GBpc-EUC-H", 0, 12}, {"GBpc-EUC-V", 0, 13},
    {"GBK-EUC-H", 0, 13}, {"GBK-EUC-V", 0, 13}, {"GBKp-EUC-H", 0, 14}, {"GBKp-EUC-V", 0, 14},
    {"GBK2K-H", 0, 14}, {"GBK2K-V", 0, 14}, {"UniGB-UCS2-H", 0, 13}, {"UniGB-UCS2-V", 0, 13},
    // CNS1
    {"B5pc-H", 1, 12}, {"B5pc-V", 1, 12}, {"HKscs-B5-H", 1, 14}, {"HKscs-B5-V", 1, 14},
    {"ETen-B5-H", 1, 12}, {"ETen-B5-V", 1, 12}, {"ETenms-B5-H", 1, 13}, {"ETenms-B5-V", 1, 13},
    {"CNS-EUC-H", 1, 12}, {"CNS-EUC-V", 1, 12}, {"UniCNS-UCS2-H", 1, 13}, {"UniCNS-UCS2-V", 1, 13},
    // Japan1
    {"83pv-RKSJ-H", 2, 12}, {"90ms-RKSJ-H", 2, 12}, {"90ms-RKSJ-V", 2, 12},
    {"90msp-RKSJ-H", 2, 13}, {"90msp-RKSJ-V", 2, 13}, {"90pv-RKSJ-H", 2, 12},
    {"Add-RKSJ-H", 2, 12}, {"Add-RKSJ-V", 2, 12}, {"EUC-H", 2, 13}, {"EUC-V", 2, 13},
    {"Ext-RKSJ-H", 2, 12}, {"Ext-RKSJ-V", 2, 12}, {"H", 2, 12}, {"V", 2, 12},
    {"UniJIS-UCS2-H", 2, 13}, {"UniJIS-UCS2-V", 2, 13}, {"UniJIS-UCS2-HW-H", 2, 13},
    {"UniJIS-UCS2-HW-V", 2, 13},
    // Korea1
    {"KSC-EUC-H", 3, 12}, {"KSC-EUC-V", 3, 12}, {"KSCms-UHC-H", 3, 12}, {"KSCms-UHC-V", 3, 12},
    {"KSCms-UHC-HW-H", 3, 13}, {"KSCms-UHC-HW-V", 3, 13}, {"KSCpc-EUC-H", 3, 12},
    {"UniKS-UCS2-H", 3, 13}, {"UniKS-UCS2-V", 3, 13},
    // Identity: fits every collection.
    {"Identity-H", 4, 12}, {"Identity-V", 4, 12},
};

// The order fixes the indices 0 to 4 that the CMap entries and CJK templates use. Index 4 is
// `pf_collection_identity`, and index 5 (`pf_collection_none`) has no row.
const CharacterCollection pf_collection_table[pf_collection_count] = {
    {"GB1", 0}, {"CNS1", 1}, {"Japan1", 2}, {"Korea1", 1}, {"Identity", 0},
};

const FontTemplate* pf_core_font_template(const char* name, int32_t encoding_index)
{
    if (name == nullptr)
        return nullptr;
    for (const FontTemplate& t : pf_core_font_table) {
        // Both name and encoding must match. Each standard name appears once, so
        // pf_core_font_template("Symbol", 0) answers null because Symbol's row has -1, and
        // ("Courier", -1) answers null as well.
        if (t.encoding_index == encoding_index && std::strcmp(t.name, name) == 0)
            return &t;
    }
    return nullptr;
}

const FontTemplate* pf_cjk_font_template(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (const FontTemplate& t : pf_cjk_font_table) {
        // Case is folded for ASCII letters only, so "stsong-light" finds "STSong-Light", and
        // lowercase hex digits in an escaped name also match.
        if (plat::EqualIgnoringAsciiCase(t.name, name))
            return &t;
    }
    return nullptr;
}

const FontTemplate* pf_cjk_default_template()
{
    // Row 6 is "STSong-Light". Inserting or reordering rows above it silently changes the default.
    return &pf_cjk_font_table[6];
}

const CMapEntry* pf_cmap_entry(const char* name)
{
    if (name == nullptr)
        return nullptr;
    // The comparison is exact, so "identity-h" is not found.
    for (const CMapEntry& e : pf_cmap_table) {
        if (std::strcmp(e.name, name) == 0)
            return &e;
    }
    return nullptr;
}

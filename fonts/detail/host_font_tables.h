// The tables of an installed font: what the one table reader decoded from
// the font's data on the installed-font road, kept with the record until the
// font is written, for the font dictionaries and the TrueType subset, with
// the face name the font is opened by again. Private to the font component
// (fonts/host_fonts.cpp, fonts/subset.cpp and their tests).
//
// Released through pf_free_host_font_tables.
#pragma once

#include "fonts/detail/sfnt_tables.h"

struct HostFontTables : SfntTables {
    char face[32];                     // the requested face name
};

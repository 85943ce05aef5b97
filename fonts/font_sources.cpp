// The font sources read from files or the system that this build has:
// `pf_find_font` and `pf_find_host_font` skip a source whose entry is null.
// Installed fonts come through the installed-font host of platform/ as their
// whole data, decoded by the one TrueType reader: as a font file's data (the
// TrueType reader without a file) or by face name (the tables kept for the
// subset).
#include "fonts/font_files.h"
#include "fonts/font_record.h"
#include "fonts/host_fonts.h"

PfFontSources pf_font_sources = {
    pf_load_afm_font,        // AFM metrics files
    pf_load_pfm_font,        // PFM metrics files
    pf_load_truetype_font,   // TrueType/OpenType files and installed fonts by file data
    pf_load_host_font,       // installed fonts by face name
};

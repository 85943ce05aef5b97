// The font sources read from files or the system that this build has. The
// AFM/PFM metric readers, the TrueType/OpenType reader and the installed-font
// reader fill in their entries here as they come; `pf_find_font` and
// `pf_find_host_font` skip a source whose entry is null.
#include "fonts/font_record.h"

PfFontSources pf_font_sources = {
    nullptr,   // load_afm: AFM metrics files
    nullptr,   // load_pfm: PFM metrics files
    nullptr,   // load_truetype: TrueType/OpenType files and installed fonts by file data
    nullptr,   // load_host: installed fonts by face name
};

// The font sources read from files or the system that this build has:
// `pf_find_font` and `pf_find_host_font` skip a source whose entry is null.
// Installed fonts by face name wait for the installed-font reader; until then
// the TrueType reader's road without a file asks the installed-font host of
// platform/, which finds none.
#include "fonts/font_files.h"
#include "fonts/font_record.h"

PfFontSources pf_font_sources = {
    pf_load_afm_font,        // AFM metrics files
    pf_load_pfm_font,        // PFM metrics files
    pf_load_truetype_font,   // TrueType/OpenType files and installed fonts by file data
    nullptr,                 // load_host: installed fonts by face name
};

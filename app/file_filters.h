#pragma once
// The filters of the window's file dialogs, written as the dialogs name them
// ("*.pcl;*.prn"). There a pattern matches a name whatever its case, and "*.*"
// matches every name; the file chooser here compares names exactly and "*.*"
// wants a dot, so each filter reaches it through ChooserWildcard.
#include <cstddef>
#include <string>

struct FileFilter {
    const char* label;     // shown in the chooser's list
    const char* patterns;  // ';'-separated
};

// The Add dialog's filters; the first is shown first.
inline constexpr FileFilter kInputFileFilters[] = {
    {"All Supported Formats(*.pcl;*.prn;*.pxl;*.px3)", "*.pcl;*.prn;*.pxl;*.px3"},
    {"PCL Files (*.pcl)", "*.pcl"},
    {"Print Files (*.prn)", "*.prn"},
    {"PCL XL Files (*.pxl)", "*.pxl"},
    {"PCL XL Files (*.px3)", "*.px3"},
    {"All Files (*.*)", "*.*"},
};

// The save dialog's filter for the combined output.
inline constexpr FileFilter kOutputFileFilters[] = {
    {"PDF File(*.pdf)", "*.pdf"},
};

/* `patterns` for a chooser that compares names exactly: each pattern as
   written followed by its case-blind form when that differs ("*.pcl" gives
   "*.pcl;*.[pP][cC][lL]"), and "*.*" as "*". The first pattern stays first,
   so a chooser that adds its extension to a name typed without one still adds
   ".pdf". Patterns hold no bracket classes of their own. */
std::string ChooserPatterns(const std::string& patterns);

/* The chooser's wildcard for `count` filters: "label|patterns|label|patterns...",
   the patterns by ChooserPatterns. */
std::string ChooserWildcard(const FileFilter* filters, std::size_t count);

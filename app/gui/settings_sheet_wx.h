#pragma once
// The settings sheet: "PDF Security", "PDF Info", "Page" and "Text Watermark".
// On OK every page that was shown writes its keys into Profile.ini; the caller
// then reads the settings again. Cancel writes nothing.
#include <string>

#include "app/settings.h"

class wxDialog;
class wxWindow;

/* Shows the sheet modally over copies of `output` and `watermark`; true when it
   was confirmed with OK (the shown pages have written their keys into `profile_path`). */
bool ShowSettingsSheet(wxWindow* parent, const std::string& profile_path,
                       const OutputSettings& output, const WatermarkSettings& watermark);

/* The same over the settings as `profile_path` holds them now. */
bool ShowSettingsSheet(wxWindow* parent, const std::string& profile_path);

/* The sheet over the settings `profile_path` holds, not shown yet, with page
   `first_page` selected; the caller shows and destroys it (pictures of it). */
wxDialog* CreateSettingsSheet(wxWindow* parent, const std::string& profile_path, int first_page);

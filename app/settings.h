#pragma once
// The converter's settings blocks and their keys in Profile.ini (section "Set").
// The settings pages write their own keys; the main dialog reads everything back.
#include <cstdint>
#include <string>

inline constexpr const char* kProfileSection = "Set";
inline constexpr const char* kProductTitle = "Varnholt Quillcraft";

// Engine, security, document-information and page settings.
struct OutputSettings {
    int32_t xdpi = 300;       // x resolution, 72 to 600 dpi
    int32_t ydpi = 300;       // y resolution, 72 to 600 dpi
    int32_t rotate = 0;       // rotation index: 0, 1, 2, 3 for 0, 90, 180, 270 degrees
    int32_t pagesize = 0;     // 0 "Original", 1 to 11 a page size of the table
    int32_t pagexoff = 0;     // page x offset, points
    int32_t pageyoff = 0;     // page y offset, points
    int32_t encrypt = 0;      // 1: encrypt the output
    int32_t nocopy = 0;       // 1: no content copying or extraction
    int32_t noprint = 0;      // 1: no printing
    int32_t nochange = 0;     // 1: no changing the document
    int32_t noadd = 0;        // 1: no adding or changing form fields
    int32_t level = 1;        // key length: 0 40-bit, any other value 128-bit
    std::string upass;        // user password (plain, in memory only)
    std::string opass;        // owner password (plain, in memory only)
    std::string title;
    std::string subject;
    std::string author;
    std::string keywords;
    std::string creator;
    std::string producer;
    std::string defopass = "quarnel";  // owner password given when `opass` is empty

    // Set by the load when a stored protected value could not be turned back; the
    // value then reads empty and must not be used for an encrypted conversion.
    bool upass_lost = false;
    bool opass_lost = false;
    bool defopass_lost = false;
};

// The text watermark stamped onto every page of a produced file.
struct WatermarkSettings {
    int32_t tuse = 0;                  // 1: text watermark on
    std::string text = "watermark";
    int32_t fsize = 16;                // font size, points
    int32_t fcolor = 255;              // colour value, red in the low byte
    int32_t fpos = 0;                  // position index 0 to 8 (unchecked)
    int32_t frotate = 0;               // degrees
    int32_t foffx = 0;                 // points
    int32_t foffy = 0;                 // points
    int32_t bground = 0;               // 1: drawn under the page content
};

/* The user's own Profile.ini: "Profile.ini" in `config_folder` (with its
   trailing '/'), made ready for reading and writing. Missing folders are created
   (mode 0700); a missing file is created with mode 0600, holding a copy of
   `defaults_file` when that is a readable regular file (the defaults an
   installation keeps beside the program), else empty. An existing file is left
   as it is, except that group and other lose their access to it. Returns the
   path also when it could not be prepared (reading it then gives the defaults). */
std::string PrepareUserProfile(const std::string& config_folder, const std::string& defaults_file);

/* The engine's page-size option "-g%dx%d " for a page-size index 1 to 11 (tenths
   of points, offsets added), or empty for any other index. */
std::string PageSizeOption(int32_t pagesize, int32_t xoff, int32_t yoff);

/* True when every password an encrypted conversion would use was read back. */
bool PasswordsUsable(const OutputSettings& settings);

/* Reads the watermark keys in the order text, fsize, frotate, fcolor, fpos,
   foffx, foffy, tuse, bground; missing keys give the defaults. */
void ReadWatermarkSettings(const std::string& ini, WatermarkSettings* settings);

/* Reads the security, information and page keys into `settings` (resolutions
   clamped to 72..600; passwords turned back from their protected form). Returns
   a message for the user when a stored password could not be turned back, else
   an empty text. Passwords never appear in the message. */
std::string ReadOutputSettings(const std::string& ini, OutputSettings* settings);

/* Writers for the settings pages, each its page's keys in the page's order.
   Passwords are stored protected. Return false when a write failed. */
bool WriteSecurityKeys(const std::string& ini, const OutputSettings& settings);
bool WriteInfoKeys(const std::string& ini, const OutputSettings& settings);
bool WritePageKeys(const std::string& ini, const OutputSettings& settings);
bool WriteWatermarkKeys(const std::string& ini, const WatermarkSettings& settings);

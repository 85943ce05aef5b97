#pragma once
// The settings sheet's four pages as data: each holds a copy of one settings
// block and the state of its controls. The window shows and edits that state;
// on OK every page that was shown transfers it into its copy and writes its own
// keys into Profile.ini. Nothing here needs a display.
#include <cstdint>
#include <string>

#include "app/settings.h"

// Page order of the sheet (the index of each page in the book).
enum SettingsPage : int {
    kPageSecurity = 0,   // "PDF Security"
    kPageInfo = 1,       // "PDF Info"
    kPagePaper = 2,      // "Page"
    kPageWatermark = 3,  // "Text Watermark"
    kPageCount = 4
};

inline constexpr const char* kPageCaptions[kPageCount] = {"PDF Security", "PDF Info", "Page",
                                                          "Text Watermark"};

// Items of the page-size list (index = `pagesize`).
inline constexpr const char* kPageSizeItems[] = {"Original", "Executive", "Letter", "Legal",
                                                 "Ledger",   "A4",        "A3",     "Monarch",
                                                 "COM_10",   "DL",        "C5",     "B5"};
inline constexpr int kPageSizeItemCount = 12;

// Items of the orientation list (index = `rotate`).
inline constexpr const char* kRotationItems[] = {"0", "90", "180", "270"};
inline constexpr int kRotationItemCount = 4;

// Items of both resolution lists.
inline constexpr const char* kResolutionItems[] = {"72",  "96",  "120", "150", "200",
                                                   "300", "400", "500", "600"};
inline constexpr int kResolutionItemCount = 9;

// Items of the watermark position list (index = `fpos`).
inline constexpr const char* kPositionItems[] = {
    "Top-Left of the page (default)", "Top-Center of the page", "Top-Right of the page",
    "Right-Center of the page",       "Right-Bottom of the page", "Bottom-Center of the page",
    "Left-Bottom of the page",        "Left-Center of the page",  "Center of the page"};
inline constexpr int kPositionItemCount = 9;

// Edits hold at most this many characters; at most kTextKeyMax of them are written.
inline constexpr int kEditLimit = 256;
inline constexpr size_t kTextKeyMax = 255;

/* Index of the first of `count` items whose text begins with `prefix` (ASCII
   case ignored, like a combo box's search from the top); -1 when none does. */
int FindItemWithPrefix(const char* const* items, int count, const std::string& prefix);

/* `index` when it names one of `count` items, else -1 (no item selected). */
int ItemIndexOrNone(int32_t index, int count);

// Keys as the offset edits of the Page page see them.
enum class OffsetKey {
    Backspace,    // erases left
    Delete,       // erases right
    Digit,        // '0' to '9' of the main keyboard
    NumpadDigit,  // '0' to '9' of the numeric keypad
    NumpadMinus,  // '-' of the numeric keypad
    Minus,        // '-' of the main keyboard
    Other         // anything else: letters, Tab, arrows, Enter...
};

/* The offset edits' key filter: true when the key reaches the edit. Nothing
   passes while Shift is held. */
bool OffsetKeyPasses(OffsetKey key, bool shift);

/* `text` cut to at most `max_bytes` bytes, never inside a UTF-8 sequence. */
std::string CutToBytes(const std::string& text, size_t max_bytes);

/* The integer the settings load reads back from a value typed as `text`: an
   optional sign and the leading digits (none gives 0, wrapping modulo 2^32);
   `empty_default` for an empty text (a key stored empty reads as its default). */
int32_t TypedInteger(const std::string& text, int32_t empty_default);

// "PDF Security": a copy of OutputSettings.
struct SecurityPageModel {
    OutputSettings copy;
    bool encrypt = false;
    int level_index = 1;  // radio: 0 "40-bit RC4", 1 "128-bit RC4"
    bool noprint = false;
    bool nochange = false;
    bool nocopy = false;
    bool noadd = false;
    std::string upass;
    std::string opass;

    /* Fills the controls' state from the copy. */
    void Init(const OutputSettings& settings);
    /* The radios, password edits and permission checks are enabled exactly when
       encryption is on (their values are written either way). */
    bool DetailsEnabled() const { return encrypt; }
    /* Transfers the state into the copy and writes encrypt, level, noprint,
       nochange, nocopy, noadd, upass, opass (passwords protected, at most 255
       bytes). A password the load could not read back keeps its stored form
       while its edit is left empty. False when a write failed. */
    bool Write(const std::string& ini);
};

// "PDF Info": a copy of OutputSettings.
struct InfoPageModel {
    OutputSettings copy;
    std::string title;
    std::string subject;
    std::string author;
    std::string keywords;
    std::string creator;
    std::string producer;

    void Init(const OutputSettings& settings);
    /* Writes title, author, subject, keywords, creator, producer (at most 255 bytes each). */
    bool Write(const std::string& ini);
};

// "Page": a copy of OutputSettings.
struct PaperPageModel {
    OutputSettings copy;
    int pagesize_index = -1;  // into kPageSizeItems; -1 none selected
    int rotation_index = -1;  // into kRotationItems; -1 none selected
    int xres_index = -1;      // into kResolutionItems; -1 none selected
    int yres_index = -1;
    std::string xoff_text;
    std::string yoff_text;

    /* Selects the size and orientation by index and each resolution list's first
       item that begins with the stored value's "%d" text. */
    void Init(const OutputSettings& settings);
    /* The offset edits are enabled exactly when a page size other than "Original" is chosen. */
    bool OffsetsEnabled() const { return pagesize_index != 0; }
    /* Writes rotate, pagesize (the indexes), xdpi, ydpi (the selected items; the
       stored value when a list has no selection), pagexoff, pageyoff (as typed). */
    bool Write(const std::string& ini);
};

// "Text Watermark": a copy of WatermarkSettings.
struct WatermarkPageModel {
    WatermarkSettings copy;
    bool use = false;
    std::string text;
    std::string size_text;
    int32_t color = 0;       // Windows colour value: red in the low byte
    int position_index = -1; // into kPositionItems; -1 none selected
    std::string rotate_text;
    std::string offx_text;
    std::string offy_text;
    bool background = false;

    void Init(const WatermarkSettings& settings);
    /* Every control but the switch is enabled, and the swatch painted, exactly when use is on. */
    bool ControlsEnabled() const { return use; }
    /* The colour dialog may change the colour only while use is on. */
    bool CanChooseColor() const { return use; }
    /* Takes a colour chosen in the colour dialog; false (unchanged) while use is off. */
    bool ChooseColor(int32_t colorref);
    /* Writes text, fsize, fcolor, fpos, frotate, foffx, foffy, tuse, bground. */
    bool Write(const std::string& ini);
};

// The sheet: the four pages and which of them were shown.
class SettingsSheetModel {
public:
    /* Every page gets its copy; none counts as shown yet. */
    SettingsSheetModel(std::string ini, const OutputSettings& output,
                       const WatermarkSettings& watermark);

    SecurityPageModel security;
    InfoPageModel info;
    PaperPageModel paper;
    WatermarkPageModel watermark;

    /* Notes that a page was shown (its window would exist only from then on). */
    void MarkShown(int page);
    bool WasShown(int page) const;
    /* OK: every shown page, in page order, writes its keys; pages never shown
       write nothing. False when a write failed. */
    bool Confirm();

private:
    std::string ini_;
    bool shown_[kPageCount] = {};
};

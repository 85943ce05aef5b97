/*
 * The settings sheet's page models. Each Init copies a stored settings block into the state of its
 * page's controls: list indexes, edit texts and check flags. Each Write turns that state back into
 * its copy and hands the copy to the matching key writer from settings.h. The free helpers map
 * stored values onto list indexes, cut texts to the key limit on UTF-8 boundaries and read typed
 * numbers. SettingsSheetModel builds all four pages at once, and Confirm writes only the pages
 * MarkShown recorded.
 */
#include "app/settings_pages.h"

#include <utility>

#include "platform/profile.h"

namespace {

// Only ASCII letters fold, so the bytes of a UTF-8 sequence compare exactly.
char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

int32_t Checked(bool on)
{
    return on ? 1 : 0;
}

}  // namespace

// Example: prefix "300" matches "300" at index 5, while a stored 100 gives "100", which no item
// begins with, so the result is -1. An empty prefix matches item 0.
int FindItemWithPrefix(const char* const* items, int count, const std::string& prefix)
{
    for (int i = 0; i < count; ++i) {
        const std::string item = items[i];
        if (item.size() < prefix.size())
            continue;
        bool match = true;
        for (size_t k = 0; k < prefix.size() && match; ++k)
            match = LowerAscii(item[k]) == LowerAscii(prefix[k]);
        if (match)
            return i;
    }
    return -1;
}

int ItemIndexOrNone(int32_t index, int count)
{
    return index >= 0 && index < count ? index : -1;
}

// Backspace, Delete, both kinds of digit and both minus keys pass.
bool OffsetKeyPasses(OffsetKey key, bool shift)
{
    if (shift)
        return false;
    return key != OffsetKey::Other;
}

std::string CutToBytes(const std::string& text, size_t max_bytes)
{
    if (text.size() <= max_bytes)
        return text;
    // text[end] is in range because the text is longer than max_bytes. Example: "a\xC3\xA9" cut to
    // 2 bytes finds a continuation byte at index 2, steps back to 1 and returns "a".
    size_t end = max_bytes;
    // Step back over continuation bytes to the start of the sequence that would be split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

int32_t TypedInteger(const std::string& text, int32_t empty_default)
{
    if (text.empty())
        return empty_default;
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // Unsigned arithmetic keeps overflow defined: "4294967297" wraps to 1, and 0u - n negates
    // modulo 2^32. Example: " -12x" reads -12, and "abc" reads 0.
    uint32_t n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        n = n * 10u + static_cast<uint32_t>(text[i] - '0');
    if (negative)
        n = 0u - n;
    return static_cast<int32_t>(n);
}

void SecurityPageModel::Init(const OutputSettings& settings)
{
    copy = settings;
    nocopy = copy.nocopy != 0;
    noadd = copy.noadd != 0;
    nochange = copy.nochange != 0;
    level_index = copy.level == 0 ? 0 : 1;  // any other value means 128-bit
    encrypt = copy.encrypt != 0;
    noprint = copy.noprint != 0;
    upass = copy.upass;
    opass = copy.opass;
}

bool SecurityPageModel::Write(const std::string& ini)
{
    copy.encrypt = Checked(encrypt);
    // The radio index is 0 or 1, so a stored level such as 7 is written back as 1.
    copy.level = level_index;
    copy.noprint = Checked(noprint);
    copy.nochange = Checked(nochange);
    copy.nocopy = Checked(nocopy);
    copy.noadd = Checked(noadd);
    copy.upass = CutToBytes(upass, kTextKeyMax);
    copy.opass = CutToBytes(opass, kTextKeyMax);
    // A stored password that could not be read back (another user's key, a damaged
    // value) shows as an empty edit. Left empty it keeps its stored form: writing
    // the empty text would silently turn the next encrypted conversion into one
    // without that password.
    constexpr size_t kStoredMax = 1u << 16;
    const bool keep_u = copy.upass_lost && copy.upass.empty();
    const bool keep_o = copy.opass_lost && copy.opass.empty();
    // The protected form is read before WriteSecurityKeys overwrites it with the empty value, and
    // it is written back afterwards; swapping these steps would lose it.
    const std::string stored_u =
        keep_u ? plat::ProfileGetString(ini, kProfileSection, "upass", "", kStoredMax) : "";
    const std::string stored_o =
        keep_o ? plat::ProfileGetString(ini, kProfileSection, "opass", "", kStoredMax) : "";
    bool ok = WriteSecurityKeys(ini, copy);
    // The write comes before "&& ok", so it still runs after an earlier failure.
    if (keep_u)
        ok = plat::ProfileWriteString(ini, kProfileSection, "upass", stored_u) && ok;
    if (keep_o)
        ok = plat::ProfileWriteString(ini, kProfileSection, "opass", stored_o) && ok;
    return ok;
}

void InfoPageModel::Init(const OutputSettings& settings)
{
    copy = settings;
    title = copy.title;
    subject = copy.subject;
    author = copy.author;
    keywords = copy.keywords;
    creator = copy.creator;
    producer = copy.producer;
}

bool InfoPageModel::Write(const std::string& ini)
{
    copy.title = CutToBytes(title, kTextKeyMax);
    copy.author = CutToBytes(author, kTextKeyMax);
    copy.subject = CutToBytes(subject, kTextKeyMax);
    copy.keywords = CutToBytes(keywords, kTextKeyMax);
    copy.creator = CutToBytes(creator, kTextKeyMax);
    copy.producer = CutToBytes(producer, kTextKeyMax);
    return WriteInfoKeys(ini, copy);
}

void PaperPageModel::Init(const OutputSettings& settings)
{
    copy = settings;
    // An out-of-range stored value such as rotate 5 leaves no selection, and Write then stores -1.
    rotation_index = ItemIndexOrNone(copy.rotate, kRotationItemCount);
    pagesize_index = ItemIndexOrNone(copy.pagesize, kPageSizeItemCount);
    // Example: xdpi 300 gives "300" and index 5. A value not in the list, such as 250, gives -1,
    // and Write keeps the loaded 250.
    xres_index = FindItemWithPrefix(kResolutionItems, kResolutionItemCount, std::to_string(copy.xdpi));
    yres_index = FindItemWithPrefix(kResolutionItems, kResolutionItemCount, std::to_string(copy.ydpi));
    xoff_text = std::to_string(copy.pagexoff);
    yoff_text = std::to_string(copy.pageyoff);
}

bool PaperPageModel::Write(const std::string& ini)
{
    // A default block supplies the values for emptied edits: 300 dpi and offsets of 0.
    const OutputSettings defaults;
    copy.rotate = rotation_index;
    copy.pagesize = pagesize_index;
    if (xres_index >= 0)
        copy.xdpi = TypedInteger(kResolutionItems[xres_index], defaults.xdpi);
    if (yres_index >= 0)
        copy.ydpi = TypedInteger(kResolutionItems[yres_index], defaults.ydpi);
    // "12abc" stores 12, and an empty edit stores 0.
    copy.pagexoff = TypedInteger(CutToBytes(xoff_text, kTextKeyMax), defaults.pagexoff);
    copy.pageyoff = TypedInteger(CutToBytes(yoff_text, kTextKeyMax), defaults.pageyoff);
    return WritePageKeys(ini, copy);
}

void WatermarkPageModel::Init(const WatermarkSettings& settings)
{
    copy = settings;
    text = copy.text;
    size_text = std::to_string(copy.fsize);
    color = copy.fcolor;
    position_index = ItemIndexOrNone(copy.fpos, kPositionItemCount);
    background = copy.bground != 0;
    rotate_text = std::to_string(copy.frotate);
    offx_text = std::to_string(copy.foffx);
    offy_text = std::to_string(copy.foffy);
    use = copy.tuse != 0;
}

bool WatermarkPageModel::ChooseColor(int32_t colorref)
{
    // The colour stays unchanged while the watermark is switched off.
    if (!CanChooseColor())
        return false;
    color = colorref;
    return true;
}

bool WatermarkPageModel::Write(const std::string& ini)
{
    const WatermarkSettings defaults;
    copy.text = CutToBytes(text, kTextKeyMax);
    // An empty size edit stores 16.
    copy.fsize = TypedInteger(CutToBytes(size_text, kTextKeyMax), defaults.fsize);
    copy.fcolor = color;
    // With no selection this stores -1.
    copy.fpos = position_index;
    copy.frotate = TypedInteger(CutToBytes(rotate_text, kTextKeyMax), defaults.frotate);
    copy.foffx = TypedInteger(CutToBytes(offx_text, kTextKeyMax), defaults.foffx);
    copy.foffy = TypedInteger(CutToBytes(offy_text, kTextKeyMax), defaults.foffy);
    copy.tuse = Checked(use);
    copy.bground = Checked(background);
    return WriteWatermarkKeys(ini, copy);
}

SettingsSheetModel::SettingsSheetModel(std::string ini, const OutputSettings& output,
                                       const WatermarkSettings& watermark)
    : ini_(std::move(ini))
{
    security.Init(output);
    info.Init(output);
    paper.Init(output);
    // The parameter named watermark hides the member, hence this->.
    this->watermark.Init(watermark);
}

void SettingsSheetModel::MarkShown(int page)
{
    // Page numbers outside 0 to kPageCount-1 are ignored.
    if (page >= 0 && page < kPageCount)
        shown_[page] = true;
}

bool SettingsSheetModel::WasShown(int page) const
{
    return page >= 0 && page < kPageCount && shown_[page];
}

bool SettingsSheetModel::Confirm()
{
    bool ok = true;
    // Each page writes even after an earlier page failed. Pages never shown leave their keys in
    // the file untouched.
    if (shown_[kPageSecurity])
        ok = security.Write(ini_) && ok;
    if (shown_[kPageInfo])
        ok = info.Write(ini_) && ok;
    if (shown_[kPagePaper])
        ok = paper.Write(ini_) && ok;
    if (shown_[kPageWatermark])
        ok = watermark.Write(ini_) && ok;
    return ok;
}

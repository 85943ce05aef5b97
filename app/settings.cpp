/*
 * Reads and writes the converter's settings in the per-user Profile.ini, always under
 * kProfileSection. PrepareUserProfile sets that file up once at start. ReadOutputSettings and
 * ReadWatermarkSettings fill the structures, giving every missing key its struct default. Each of
 * the four Write...Keys functions saves one settings page's keys. Passwords are stored through
 * ProtectString, and a stored password that UnprotectString cannot read back is flagged lost
 * instead of used. PageSizeOption turns a stored page size into "-g" option text.
 */
#include "app/settings.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/profile.h"
#include "platform/protect.h"

namespace {

struct PageSize {
    int32_t width;   // points
    int32_t height;  // points
};

// Index 1 to 11 of the Page page's list; index 0 "Original" has no option.
constexpr PageSize kPageSizes[] = {
    {522, 756},   // Executive
    {612, 792},   // Letter
    {612, 1008},  // Legal
    {792, 1224},  // Ledger
    {595, 842},   // A4
    {842, 1191},  // A3
    {279, 540},   // Monarch
    {297, 684},   // COM_10
    {312, 624},   // DL
    {459, 649},   // C5
    {499, 709},   // B5
};

// A profile larger than this reads as empty anyway.
constexpr size_t kMaxProfileBytes = 16u * 1024 * 1024;

// The protected form of a password is longer than the password itself, so it is
// read without the 255-character cut of ordinary text keys.
constexpr size_t kSecretMaxChars = 1u << 16;

int ReadInt(const std::string& ini, const char* key, int def)
{
    return plat::ProfileGetInt(ini, kProfileSection, key, def);
}

std::string ReadText(const std::string& ini, const char* key, const std::string& def)
{
    return plat::ProfileGetString(ini, kProfileSection, key, def);
}

std::string ReadSecret(const std::string& ini, const char* key, const std::string& def, bool* lost)
{
    // The larger character limit is used because the protected form is longer than the password
    // itself.
    const std::string stored = plat::ProfileGetString(ini, kProfileSection, key, def, kSecretMaxChars);
    std::string plain;
    // Plain means the stored text is used as the password as it stands; Ok means the unprotected
    // text is used; Failed means the password is read as empty and flagged lost.
    switch (plat::UnprotectString(stored, &plain)) {
    case plat::UnprotectStatus::Plain:
        *lost = false;
        return stored;  // typed into the file by hand
    case plat::UnprotectStatus::Ok:
        *lost = false;
        return plain;
    case plat::UnprotectStatus::Failed:
        break;
    }
    *lost = true;
    return std::string();
}

bool WriteInt(const std::string& ini, const char* key, int32_t value)
{
    // Integers are written as decimal text, which ReadInt parses back with ProfileGetInt.
    return plat::ProfileWriteString(ini, kProfileSection, key, std::to_string(value));
}

bool WriteText(const std::string& ini, const char* key, const std::string& value)
{
    return plat::ProfileWriteString(ini, kProfileSection, key, value);
}

bool WriteSecret(const std::string& ini, const char* key, const std::string& plain)
{
    const std::string stored = plat::ProtectString(plain);
    // Only a non-empty password with an empty protected form fails. An empty password is written
    // as ProtectString returns it.
    if (stored.empty() && !plain.empty())
        return false;  // no key: never store the password in the clear instead
    return WriteText(ini, key, stored);
}

}  // namespace

std::string PrepareUserProfile(const std::string& config_folder, const std::string& defaults_file)
{
    // config_folder must end with a separator, because the file name is appended to it directly.
    const std::string profile = config_folder + "Profile.ini";
    // When the folders cannot be made, the path is still returned but the file is not created.
    if (!plat::MakePrivateFolders(config_folder))
        return profile;
    // An existing profile is kept as it is, apart from its permissions, and the defaults file is
    // not read.
    if (plat::EntryExists(profile)) {
        // It holds the protected passwords: nobody else has to read it.
        plat::RestrictToOwner(profile);
        return profile;
    }
    // Read as bytes: the defaults beside the program usually belong to whoever
    // installed it, and the profile reader trusts only the user's own files.
    const std::optional<std::string> defaults = plat::ReadSmallFile(defaults_file, kMaxProfileBytes);
    // When ReadSmallFile gives no value, the new profile starts empty.
    plat::CreatePrivateFile(profile, defaults.value_or(std::string()));
    return profile;
}

std::string PageSizeOption(int32_t pagesize, int32_t xoff, int32_t yoff)
{
    // Index 0 ("Original") and any out-of-range value give an empty string, so the caller adds no
    // option.
    if (pagesize < 1 || pagesize > 11)
        return std::string();
    const PageSize& size = kPageSizes[pagesize - 1];
    // The arithmetic is done in long long so large offsets cannot overflow int. Example: pagesize
    // 5 (595 x 842) with offsets 10 and -2 gives "-g6050x8400 ".
    const long long w = (static_cast<long long>(size.width) + xoff) * 10;
    const long long h = (static_cast<long long>(size.height) + yoff) * 10;
    // The trailing space lets the caller append the next option directly.
    return "-g" + std::to_string(w) + "x" + std::to_string(h) + " ";
}

bool PasswordsUsable(const OutputSettings& settings)
{
    // A lost user or owner password always blocks. A lost defopass blocks only when opass is
    // empty; with an explicit opass it does not matter.
    if (settings.upass_lost || settings.opass_lost)
        return false;
    return !(settings.opass.empty() && settings.defopass_lost);
}

void ReadWatermarkSettings(const std::string& ini, WatermarkSettings* settings)
{
    // A fresh default struct supplies the fallback for every key that is missing.
    const WatermarkSettings defaults;
    settings->text = ReadText(ini, "text", defaults.text);
    settings->fsize = ReadInt(ini, "fsize", defaults.fsize);
    settings->frotate = ReadInt(ini, "frotate", defaults.frotate);
    settings->fcolor = ReadInt(ini, "fcolor", defaults.fcolor);
    settings->fpos = ReadInt(ini, "fpos", defaults.fpos);
    settings->foffx = ReadInt(ini, "foffx", defaults.foffx);
    settings->foffy = ReadInt(ini, "foffy", defaults.foffy);
    settings->tuse = ReadInt(ini, "tuse", defaults.tuse);
    settings->bground = ReadInt(ini, "bground", defaults.bground);
}

std::string ReadOutputSettings(const std::string& ini, OutputSettings* settings)
{
    const OutputSettings defaults;
    settings->encrypt = ReadInt(ini, "encrypt", defaults.encrypt);
    settings->nocopy = ReadInt(ini, "nocopy", defaults.nocopy);
    settings->noprint = ReadInt(ini, "noprint", defaults.noprint);
    settings->nochange = ReadInt(ini, "nochange", defaults.nochange);
    settings->noadd = ReadInt(ini, "noadd", defaults.noadd);
    settings->level = ReadInt(ini, "level", defaults.level);
    settings->upass = ReadSecret(ini, "upass", defaults.upass, &settings->upass_lost);
    settings->opass = ReadSecret(ini, "opass", defaults.opass, &settings->opass_lost);
    settings->defopass = ReadSecret(ini, "defopass", defaults.defopass, &settings->defopass_lost);
    settings->title = ReadText(ini, "title", defaults.title);
    settings->author = ReadText(ini, "author", defaults.author);
    settings->subject = ReadText(ini, "subject", defaults.subject);
    settings->keywords = ReadText(ini, "keywords", defaults.keywords);
    settings->creator = ReadText(ini, "creator", defaults.creator);
    settings->producer = ReadText(ini, "producer", defaults.producer);
    settings->rotate = ReadInt(ini, "rotate", defaults.rotate);
    settings->pagesize = ReadInt(ini, "pagesize", defaults.pagesize);
    settings->pagexoff = ReadInt(ini, "pagexoff", defaults.pagexoff);
    settings->pageyoff = ReadInt(ini, "pageyoff", defaults.pageyoff);
    // Both resolutions are clamped. Example: 50 reads as 72 and 1200 reads as 600.
    settings->xdpi = std::clamp(ReadInt(ini, "xdpi", defaults.xdpi), 72, 600);
    settings->ydpi = std::clamp(ReadInt(ini, "ydpi", defaults.ydpi), 72, 600);

    // One warning covers all three passwords; when none is lost, the empty string means no
    // warning.
    if (settings->upass_lost || settings->opass_lost || settings->defopass_lost)
        return "The stored PDF passwords could not be read back (they were saved by another "
               "user or are damaged). Enter them again on the PDF Security page; until then "
               "encrypted conversions fail.";
    return std::string();
}

bool WriteSecurityKeys(const std::string& ini, const OutputSettings& settings)
{
    // Writing "ok = Write(...) && ok" calls every Write even after a failure; "ok && Write(...)"
    // would skip the remaining keys. Only upass and opass are written here, while defopass is read
    // but written by none of these functions.
    bool ok = WriteInt(ini, "encrypt", settings.encrypt);
    ok = WriteInt(ini, "level", settings.level) && ok;
    ok = WriteInt(ini, "noprint", settings.noprint) && ok;
    ok = WriteInt(ini, "nochange", settings.nochange) && ok;
    ok = WriteInt(ini, "nocopy", settings.nocopy) && ok;
    ok = WriteInt(ini, "noadd", settings.noadd) && ok;
    ok = WriteSecret(ini, "upass", settings.upass) && ok;
    ok = WriteSecret(ini, "opass", settings.opass) && ok;
    return ok;
}

bool WriteInfoKeys(const std::string& ini, const OutputSettings& settings)
{
    // Every info key is attempted, and the result is false if any write failed.
    bool ok = WriteText(ini, "title", settings.title);
    ok = WriteText(ini, "author", settings.author) && ok;
    ok = WriteText(ini, "subject", settings.subject) && ok;
    ok = WriteText(ini, "keywords", settings.keywords) && ok;
    ok = WriteText(ini, "creator", settings.creator) && ok;
    ok = WriteText(ini, "producer", settings.producer) && ok;
    return ok;
}

bool WritePageKeys(const std::string& ini, const OutputSettings& settings)
{
    // xdpi and ydpi are written unclamped; the clamp to 72..600 applies only when they are read
    // back.
    bool ok = WriteInt(ini, "rotate", settings.rotate);
    ok = WriteInt(ini, "pagesize", settings.pagesize) && ok;
    ok = WriteInt(ini, "xdpi", settings.xdpi) && ok;
    ok = WriteInt(ini, "ydpi", settings.ydpi) && ok;
    ok = WriteInt(ini, "pagexoff", settings.pagexoff) && ok;
    ok = WriteInt(ini, "pageyoff", settings.pageyoff) && ok;
    return ok;
}

bool WriteWatermarkKeys(const std::string& ini, const WatermarkSettings& settings)
{
    // The watermark text is written as plain text, and the remaining eight keys as integers.
    bool ok = WriteText(ini, "text", settings.text);
    ok = WriteInt(ini, "fsize", settings.fsize) && ok;
    ok = WriteInt(ini, "fcolor", settings.fcolor) && ok;
    ok = WriteInt(ini, "fpos", settings.fpos) && ok;
    ok = WriteInt(ini, "frotate", settings.frotate) && ok;
    ok = WriteInt(ini, "foffx", settings.foffx) && ok;
    ok = WriteInt(ini, "foffy", settings.foffy) && ok;
    ok = WriteInt(ini, "tuse", settings.tuse) && ok;
    ok = WriteInt(ini, "bground", settings.bground) && ok;
    return ok;
}

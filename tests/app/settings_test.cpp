// Profile.ini settings and the utility object.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/convert_dlg.h"
#include "app_test_helpers.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/protect.h"

namespace {

using qctest::FakeHost;
using qctest::TempDir;

// HOME is pointed at a temporary folder so the default "My Doc" output folder is made there. HOME
// and the key file are put back after each test.
struct SettingsFixture : ::testing::Test {
    TempDir home;
    FakeHost host;
    CConvertDlg dlg{&host};
    std::string old_home;

    void SetUp() override
    {
        if (const char* h = std::getenv("HOME"))
            old_home = h;
        setenv("HOME", home.path().c_str(), 1);
        plat::SetProtectKeyFile(home / "secret.key");
        dlg.profile_path = home / "Profile.ini";
    }
    void TearDown() override
    {
        plat::SetProtectKeyFile("");
        setenv("HOME", old_home.c_str(), 1);
    }
    void Put(const char* key, const std::string& value)
    {
        ASSERT_TRUE(plat::ProfileWriteString(dlg.profile_path, "Set", key, value));
    }
    // Loads the output keys (mode, exists, the two paths) and then the page, security, info and
    // watermark settings.
    void LoadAll()
    {
        dlg.LoadOutputSettings();
        dlg.LoadSettings();
    }
};

// With no profile, loading gives mode 1, policy 0, a path1 of "My Doc/" under HOME, and a path0
// made of that folder plus "PDF_Output.pdf". The folder is created, but the profile is not.
TEST_F(SettingsFixture, FreshSystemDefaults)
{
    LoadAll();
    EXPECT_EQ(dlg.output_mode, 1);
    EXPECT_EQ(dlg.exists_policy, 0);
    EXPECT_EQ(dlg.path1, home / "My Doc/");
    EXPECT_EQ(dlg.path0, home / "My Doc/PDF_Output.pdf");
    EXPECT_TRUE(std::filesystem::is_directory(home / "My Doc"));
    const OutputSettings& o = dlg.output_settings;
    EXPECT_EQ(o.xdpi, 300);
    EXPECT_EQ(o.ydpi, 300);
    EXPECT_EQ(o.level, 1);
    EXPECT_EQ(o.encrypt, 0);
    EXPECT_EQ(o.defopass, "quarnel");
    const WatermarkSettings& w = dlg.watermark_settings;
    EXPECT_EQ(w.tuse, 0);
    EXPECT_EQ(w.text, "watermark");
    EXPECT_EQ(w.fsize, 16);
    EXPECT_EQ(w.fcolor, 255);
    EXPECT_EQ(w.fpos, 0);
    EXPECT_EQ(dlg.page_size_option, "");
    EXPECT_EQ(dlg.settings_warning, "");
    EXPECT_FALSE(std::filesystem::exists(dlg.profile_path));  // loading writes nothing
}

// Each user's settings live in their own configuration folder, readable by
// them alone; a Profile.ini beside the program is where a new user starts from,
// and the program's folder is never written (it need not be writable).
TEST_F(SettingsFixture, UserProfileInTheConfigurationFolder)
{
    // Unsetting XDG_CONFIG_HOME makes the configuration folder fall back to .config under HOME.
    qctest::ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    const std::string engine = home / "proc.dll";
    qctest::WriteText(engine, "#!/bin/sh\n");
    std::filesystem::permissions(engine, std::filesystem::perms::owner_all);
    dlg.SetEnginePath(engine);
    ASSERT_TRUE(dlg.OnInitDialog());
    const std::string profile = home / ".config/quillcraft/Profile.ini";
    EXPECT_EQ(dlg.profile_path, profile);
    // Masking with perms::all keeps just the nine permission bits, of which only owner read and
    // write may be set, both after start-up and after close writes the output keys.
    EXPECT_EQ(std::filesystem::status(profile).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_TRUE(dlg.OnClose());
    EXPECT_EQ(plat::ProfileGetString(profile, "Set", "path1", ""), home / "My Doc/");
    EXPECT_EQ(std::filesystem::status(profile).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // Defaults from a read-only program folder (XDG_CONFIG_HOME names the
    // configuration folder when set).
    const std::string program = home / "program/";
    std::filesystem::create_directory(program);
    qctest::WriteText(program + "Profile.ini", "[Set]\nxdpi=150\ntext=from the installation\n");
    // The program folder is made read-only, so any attempt to write beside the program would fail.
    std::filesystem::permissions(program, std::filesystem::perms::owner_read |
                                              std::filesystem::perms::owner_exec);
    qctest::ScopedEnv other("XDG_CONFIG_HOME", (home / "other").c_str());
    // The first call seeds the user's profile from the program's copy, as the reloaded xdpi of 150
    // and the installation's text show.
    const std::string fresh = PrepareUserProfile(plat::ConfigFolder(), program + "Profile.ini");
    EXPECT_EQ(fresh, home / "other/quillcraft/Profile.ini");
    dlg.profile_path = fresh;
    dlg.LoadSettings();
    EXPECT_EQ(dlg.output_settings.xdpi, 150);
    EXPECT_EQ(dlg.watermark_settings.text, "from the installation");
    dlg.output_settings.xdpi = 200;
    EXPECT_TRUE(WritePageKeys(fresh, dlg.output_settings));
    EXPECT_EQ(plat::ProfileGetInt(fresh, "Set", "xdpi", 0), 200);
    // The user's own file is kept from then on; the program's stays as it was.
    EXPECT_EQ(PrepareUserProfile(plat::ConfigFolder(), program + "Profile.ini"), fresh);
    EXPECT_EQ(plat::ProfileGetInt(fresh, "Set", "xdpi", 0), 200);
    EXPECT_EQ(plat::ProfileGetInt(program + "Profile.ini", "Set", "xdpi", 0), 150);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(program),
                            std::filesystem::directory_iterator()),
              1);
    // Restored so the temporary folder can be removed.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
}

// The cases share one profile, and each one reloads everything after its write. A mode out of
// range gives 1 and exists -1 gives 0. Dpi is clamped to 72..600, so "abc" parses as 0 and becomes
// 72. fpos is not checked, numbers are read from their leading digits, and offsets may be
// negative.
TEST_F(SettingsFixture, RangesAndReadingRules)
{
    struct {
        const char* key;
        const char* value;
        std::function<int()> get;
        int expected;
    } const cases[] = {
        {"mode", "7", [&] { return dlg.output_mode; }, 1},
        {"mode", "0", [&] { return dlg.output_mode; }, 0},
        {"exists", "-1", [&] { return dlg.exists_policy; }, 0},
        {"exists", "2", [&] { return dlg.exists_policy; }, 2},
        {"xdpi", "50", [&] { return dlg.output_settings.xdpi; }, 72},
        {"xdpi", "150", [&] { return dlg.output_settings.xdpi; }, 150},
        {"ydpi", "1200", [&] { return dlg.output_settings.ydpi; }, 600},
        {"ydpi", "abc", [&] { return dlg.output_settings.ydpi; }, 72},     // 0, clamped
        {"fpos", "9", [&] { return dlg.watermark_settings.fpos; }, 9},     // unchecked
        {"fsize", "12abc", [&] { return dlg.watermark_settings.fsize; }, 12},
        {"pagexoff", "-15", [&] { return dlg.output_settings.pagexoff; }, -15},
        {"level", "0", [&] { return dlg.output_settings.level; }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        Put(c.key, c.value);
        LoadAll();
        EXPECT_EQ(c.get(), c.expected);
    }
}

// Known sizes give "-g<width>x<height> ", and each offset adds ten times its value to its side.
// For example, size 5 with offsets 10 and -20 gives 5950+100 by 8420-200, that is 6050x8220. Sizes
// 0, 12 and -1 give no option.
TEST_F(SettingsFixture, PageSizeOption)
{
    struct {
        int pagesize, xoff, yoff;
        const char* option;
    } const cases[] = {
        {5, 0, 0, "-g5950x8420 "},    {5, 10, -20, "-g6050x8220 "}, {1, 0, 0, "-g5220x7560 "},
        {11, 1, 1, "-g5000x7100 "},   {0, 5, 5, ""},                {12, 0, 0, ""},
        {-1, 0, 0, ""},
    };
    for (const auto& c : cases) {
        Put("pagesize", std::to_string(c.pagesize));
        Put("pagexoff", std::to_string(c.xoff));
        Put("pageyoff", std::to_string(c.yoff));
        dlg.LoadSettings();
        EXPECT_EQ(dlg.page_size_option, c.option) << c.pagesize;
    }
}

// Stored paths come back unchanged, the title is cut to 255 bytes, and the default folder is still
// made.
TEST_F(SettingsFixture, PathsAndTextsAsStored)
{
    Put("path0", "/data/out put.pdf");
    Put("path1", "/data/x");
    Put("title", std::string(300, 't'));
    Put("producer", "Me");
    LoadAll();
    EXPECT_EQ(dlg.path0, "/data/out put.pdf");
    EXPECT_EQ(dlg.path1, "/data/x");  // no '/' added
    EXPECT_EQ(dlg.output_settings.title, std::string(255, 't'));
    EXPECT_EQ(dlg.output_settings.producer, "Me");
    EXPECT_TRUE(std::filesystem::is_directory(home / "My Doc"));  // made whatever the paths say

    // SaveOutputSettings takes mode and policy from the controls, so a second dialog reading the
    // same file sees 0 and 2.
    host.mode = 0;
    host.policy = 2;
    dlg.SaveOutputSettings();
    CConvertDlg again(&host);
    again.profile_path = dlg.profile_path;
    again.LoadOutputSettings();
    EXPECT_EQ(again.output_mode, 0);
    EXPECT_EQ(again.exists_policy, 2);
    EXPECT_EQ(again.path0, "/data/out put.pdf");
}

// Writes each page's keys directly and checks that LoadSettings reads every one back, including a
// password containing '=', and that size 3 with its offset yields the page size option.
TEST_F(SettingsFixture, PageWritersRoundTrip)
{
    OutputSettings out;
    out.encrypt = 1;
    out.level = 0;
    out.noprint = 1;
    out.noadd = 1;
    out.upass = "user pw";
    out.opass = "owner=pw";
    out.title = "Title";
    out.keywords = "k1 k2";
    out.rotate = 2;
    out.pagesize = 3;
    out.xdpi = 600;
    out.ydpi = 72;
    out.pagexoff = -3;
    WatermarkSettings mark;
    mark.tuse = 1;
    mark.text = "DRAFT";
    mark.fcolor = 0x00ff00;
    mark.bground = 1;
    ASSERT_TRUE(WriteSecurityKeys(dlg.profile_path, out));
    ASSERT_TRUE(WriteInfoKeys(dlg.profile_path, out));
    ASSERT_TRUE(WritePageKeys(dlg.profile_path, out));
    ASSERT_TRUE(WriteWatermarkKeys(dlg.profile_path, mark));

    // Passwords are not in the file as plain text.
    const std::string stored = plat::ProfileGetString(dlg.profile_path, "Set", "upass", "", 4096);
    EXPECT_EQ(stored.find("user pw"), std::string::npos);

    dlg.LoadSettings();
    const OutputSettings& o = dlg.output_settings;
    EXPECT_EQ(o.upass, "user pw");
    EXPECT_EQ(o.opass, "owner=pw");
    // nocopy was never set, so the default is compared on both sides.
    EXPECT_EQ(std::tie(o.encrypt, o.level, o.noprint, o.noadd, o.nocopy, o.rotate, o.pagesize,
                       o.xdpi, o.ydpi, o.pagexoff),
              std::tie(out.encrypt, out.level, out.noprint, out.noadd, out.nocopy, out.rotate,
                       out.pagesize, out.xdpi, out.ydpi, out.pagexoff));
    EXPECT_EQ(o.title, "Title");
    EXPECT_EQ(o.keywords, "k1 k2");
    EXPECT_EQ(dlg.watermark_settings.text, "DRAFT");
    EXPECT_EQ(dlg.watermark_settings.fcolor, 0x00ff00);
    EXPECT_EQ(dlg.watermark_settings.bground, 1);
    EXPECT_EQ(dlg.page_size_option, "-g6090x10080 ");
    EXPECT_EQ(dlg.settings_warning, "");
}

// A hand-typed password is taken as it stands; one protected under another key
// is reported and never becomes an empty password silently.
TEST_F(SettingsFixture, PasswordsThatCannotBeReadBack)
{
    // A value not in protected form is taken as the password itself and counts as usable.
    Put("upass", "typed");
    dlg.LoadSettings();
    EXPECT_EQ(dlg.output_settings.upass, "typed");
    EXPECT_TRUE(PasswordsUsable(dlg.output_settings));

    // Protecting under a second key file and then switching back gives a value that the test's key
    // file cannot turn back.
    plat::SetProtectKeyFile(home / "other.key");
    const std::string foreign = plat::ProtectString("secret");
    ASSERT_FALSE(foreign.empty());
    plat::SetProtectKeyFile(home / "secret.key");
    Put("opass", foreign);
    dlg.LoadSettings();
    // Such a password loads as empty with opass_lost set and makes the settings unusable. It also
    // produces a warning that does not contain the password's text, while defopass keeps its
    // default.
    EXPECT_TRUE(dlg.output_settings.opass_lost);
    EXPECT_EQ(dlg.output_settings.opass, "");
    EXPECT_FALSE(PasswordsUsable(dlg.output_settings));
    EXPECT_NE(dlg.settings_warning, "");
    EXPECT_EQ(dlg.settings_warning.find("secret"), std::string::npos);
    EXPECT_EQ(dlg.output_settings.defopass, "quarnel");
}

// Sizes round up once the part beyond whole kilobytes reaches 103 bytes: 102 bytes gives 0, 103
// gives 1, 1126 gives 1 and 1127 gives 2. A missing file gives 0.
TEST(AppUtility, FileSizeAndExistence)
{
    TempDir dir;
    CAppUtility util;
    struct {
        long bytes;  // -1: no file
        int64_t kb;
    } const cases[] = {{-1, 0}, {0, 0}, {102, 0}, {103, 1}, {1126, 1}, {1127, 2}, {2000, 2}};
    for (const auto& c : cases) {
        // Clears the previous iteration's file; on the first pass there is nothing to remove.
        std::remove((dir / "f").c_str());
        if (c.bytes >= 0)
            qctest::WriteBytes(dir / "f", static_cast<size_t>(c.bytes));
        EXPECT_EQ(util.FileSizeKB(dir / "f"), c.kb) << c.bytes;
        EXPECT_EQ(util.FileExists(dir / "f"), c.bytes >= 0 ? 1 : 0);
    }
    // A folder and an empty path both count as absent, and an empty path has size 0.
    EXPECT_EQ(util.FileExists(dir.path()), 0);  // a folder is not a file
    EXPECT_EQ(util.FileExists(""), 0);
    EXPECT_EQ(util.FileSizeKB(""), 0);
}

// The last component is treated as a file name and is not created. The deep path's result exceeds
// that of its existing base by five, one for each of a to e, and an empty path gives 0.
TEST(AppUtility, CreateFolderChain)
{
    TempDir dir;
    CAppUtility util;
    EXPECT_EQ(util.CreateFolderChain(dir / "a/b/c/d/e/not-a-folder"),
              util.CreateFolderChain(dir.path()) + 5);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c/d/e"));
    EXPECT_FALSE(std::filesystem::exists(dir / "a/b/c/d/e/not-a-folder"));
    EXPECT_EQ(util.CreateFolderChain(""), 0);
}

}  // namespace

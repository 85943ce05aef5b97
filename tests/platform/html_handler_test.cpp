// The fallback through the desktop's default HTML program.
#include "platform/shell.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

#include "temp_dir.h"

namespace {

using Args = std::vector<std::string>;

// ExecLineArgv splits an Exec line into argv. Quotes keep blanks and undo backslash escapes. %u,
// %U, %f and %F become the whole target as one argument, even inside a word such as --url=. %i, %c
// and %k are dropped, and %% gives a percent sign. With no field code, the target is appended. An
// empty program or an unclosed quote yields an empty argv.
TEST(ExecLineArgv, FieldCodesStandForTheTarget)
{
    // The blank, & and $( ) would change the target under any word splitting or shell expansion.
    const std::string t = "https://example.org/a b?x=1&y=$(z)";
    struct Case {
        const char* exec;
        Args argv;
    } cases[] = {
        // A quoted program path with a blank, then the code: program, target.
        {"\"/opt/My Browser/browser\" %u", {"/opt/My Browser/browser", t}},
        {"firefox-esr %u", {"firefox-esr", t}},
        {"chromium  --flag   %U", {"chromium", "--flag", t}},
        {"viewer %f", {"viewer", t}},
        {"viewer %F --after", {"viewer", t, "--after"}},
        // No code: the target is appended, as the registry command would get it.
        {"browser --new-tab", {"browser", "--new-tab", t}},
        {"flatpak run --file-forwarding org.app @@u %u @@",
         {"flatpak", "run", "--file-forwarding", "org.app", "@@u", t, "@@"}},
        {"app --url=%u", {"app", "--url=" + t}},
        {"app %i %c %k 100%% %u", {"app", "100%", t}},
        {"\"/opt/a \\\"q\\\" \\\\x\" %u", {"/opt/a \"q\" \\x", t}},
        {"\"\" %u", {}},         // no program
        {"   ", {}},
        {"\"/opt/unclosed %u", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::ExecLineArgv(c.exec, t), c.argv) << c.exec;
}

TEST(DesktopEntry, ExecOfTheDesktopEntryGroupWithEscapesUndone)
{
    TempDir dir;
    const std::string file = dir / "a.desktop";
    WriteFileBytes(file, "# comment\n[Other]\nExec=wrong\n[Desktop Entry]\nName=A\n"
                         "Exec[de]=lokal\nExec = \"/opt/x\\\\sy/b\" --title\\sT %u\r\nExec=second\n");
    EXPECT_EQ(plat::DesktopEntryExec(file), "\"/opt/x\\sy/b\" --title T %u");
    WriteFileBytes(file, "[Desktop Entry]\nName=A\n[Desktop Action new]\nExec=action\n");
    EXPECT_EQ(plat::DesktopEntryExec(file), "");
    EXPECT_EQ(plat::DesktopEntryExec(dir / "missing.desktop"), "");
}

// The destructor walks the saved values in reverse, so a variable set twice ends at its value from
// before the first Set. The marker "\x01" records a variable that was unset, and such a variable
// is removed again.
struct EnvGuard {
    std::vector<std::pair<std::string, std::string>> saved;
    void Set(const char* name, const std::string& value)
    {
        const char* old = std::getenv(name);
        saved.emplace_back(name, old ? old : std::string("\x01"));
        setenv(name, value.c_str(), 1);
    }
    ~EnvGuard()
    {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second == "\x01")
                unsetenv(it->first.c_str());
            else
                setenv(it->first.c_str(), it->second.c_str(), 1);
        }
    }
};

TEST(DesktopEntry, FoundInDataFoldersInOrderAndVendorSubfolders)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "home/applications");
    std::filesystem::create_directories(dir / "sys/applications/vendor");
    WriteFileBytes(dir / "home/applications/a.desktop", "");
    WriteFileBytes(dir / "sys/applications/a.desktop", "");
    WriteFileBytes(dir / "sys/applications/b.desktop", "");
    WriteFileBytes(dir / "sys/applications/vendor/app.desktop", "");
    EnvGuard env;
    env.Set("XDG_DATA_HOME", dir / "home");
    env.Set("XDG_DATA_DIRS", "relative:" + dir.path() + "sys");

    // XDG_DATA_HOME is searched before XDG_DATA_DIRS, and the relative entry in XDG_DATA_DIRS is
    // skipped. A dash in an id maps to a subfolder, as vendor-app.desktop to vendor/app.desktop.
    EXPECT_EQ(plat::FindDesktopEntry("a.desktop"), dir / "home/applications/a.desktop");
    EXPECT_EQ(plat::FindDesktopEntry("b.desktop"), dir / "sys/applications/b.desktop");
    EXPECT_EQ(plat::FindDesktopEntry("vendor-app.desktop"),
              dir / "sys/applications/vendor/app.desktop");
    for (const char* bad : {"", "c.desktop", "../sys/applications/b.desktop", "b.txt", ".desktop"})
        EXPECT_EQ(plat::FindDesktopEntry(bad), "") << bad;
}

// xdg-mime and the browser are stand-ins: the browser records its arguments.
TEST(OpenWithHtmlHandler, RunsTheEntrysProgramWithTheTargetAsOneArgument)
{
    TempDir dir;
    const std::string bin = dir / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(dir / "data/applications");
    const std::string record = dir / "record";
    // The fake xdg-mime answers only the exact text/html query. The fake browser writes to a .part
    // file and then renames it, so the record appears whole or not at all.
    WriteFileBytes(bin + "/xdg-mime", "#!/bin/sh\n[ \"$*\" = 'query default text/html' ] && "
                                      "echo my-browser.desktop\n");
    const std::string browser = dir / "my browser";
    WriteFileBytes(browser, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                record + ".part'\nmv '" + record + ".part' '" + record + "'\n");
    ASSERT_EQ(chmod((bin + "/xdg-mime").c_str(), 0755), 0);
    ASSERT_EQ(chmod(browser.c_str(), 0755), 0);
    WriteFileBytes(dir / "data/applications/my-browser.desktop",
                   "[Desktop Entry]\nType=Application\nExec=\"" + browser + "\" --new %U\n");
    EnvGuard env;
    env.Set("PATH", bin + ":/usr/bin:/bin");
    env.Set("XDG_DATA_HOME", dir / "data");
    env.Set("XDG_DATA_DIRS", dir / "none");

    const std::string target = "https://example.org/a b;$(touch x)";
    ASSERT_TRUE(plat::OpenWithHtmlHandler(target));
    // The browser may still be running after the call returns, so the test polls for up to 500 ×
    // 10 ms.
    for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadFileBytes(record), "--new\n" + target + "\n");

    // A target that could be read as an option is refused.
    EXPECT_FALSE(plat::OpenWithHtmlHandler("--help"));
    env.Set("XDG_DATA_HOME", dir / "none");  // the entry cannot be found
    EXPECT_FALSE(plat::OpenWithHtmlHandler(target));
}

}  // namespace

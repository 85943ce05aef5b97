// The main dialog's handlers through a fake window: adding files and folders,
// removal and the selection after it, the labels, Browse, the output-mode
// controls, the context menu, busy refusals, closing and start-up.
#include <gtest/gtest.h>

#include <filesystem>

#include "app_test_helpers.h"
#include "platform/profile.h"

namespace {

using qctest::FakeHost;
using qctest::FakeSleep;
using qctest::TempDir;
using qctest::TestDlg;
using Strings = std::vector<std::string>;

struct DialogFixture : ::testing::Test {
    TempDir dir;
    FakeHost host;
    TestDlg dlg{&host};

    void SetUp() override { dlg.profile_path = dir / "Profile.ini"; }

    // Rows named r0.pcl, r1.pcl, ... added through AddFile; the calls so far forgotten.
    void AddRows(int count)
    {
        for (int i = 0; i < count; ++i) {
            const std::string path = dir / ("r" + std::to_string(i) + ".pcl");
            qctest::WriteText(path, "x");
            ASSERT_TRUE(dlg.AddFile(path));
        }
        host.Reset();
        for (int i = 0; i < count; ++i)
            host.paths.push_back(dir / ("r" + std::to_string(i) + ".pcl"));
    }
    std::string Label(int id) { return host.texts[id]; }
};

// The extension filter ignores case; missing files, other extensions and
// folders are left out without a message.
TEST_F(DialogFixture, AddFileFilter)
{
    struct Case {
        const char* name;
        enum { kFile, kFolder, kMissing } kind;
        bool added;
    } cases[] = {
        {"A.PCL", Case::kFile, true},     {"b.Px3", Case::kFile, true},
        {"c.prn", Case::kFile, true},     {"d.pxl", Case::kFile, true},
        {"c.txt", Case::kFile, false},    {"noext", Case::kFile, false},
        {"pcl", Case::kFile, false},      {"gone.pcl", Case::kMissing, false},
        {"dir.pcl", Case::kFolder, false}, {"e.pcl.bak", Case::kFile, false},
    };
    for (const Case& c : cases) {
        const std::string path = dir / c.name;
        if (c.kind == Case::kFile)
            qctest::WriteBytes(path, 2000);
        if (c.kind == Case::kFolder)
            std::filesystem::create_directory(path);
        EXPECT_EQ(dlg.AddFile(path), c.added) << c.name;
    }
    EXPECT_EQ(host.Calls("append"), (Strings{dir / "A.PCL" + " 2 KB", dir / "b.Px3" + " 2 KB",
                                             dir / "c.prn" + " 2 KB", dir / "d.pxl" + " 2 KB"}));
    EXPECT_EQ(host.selected, (std::set<int>{3}));  // each added row is selected
}

// A folder adds its files in name order, not its sub-folders; the labels, row 0
// and the two buttons follow.
TEST_F(DialogFixture, AddFolderTakesFilesOnly)
{
    const std::string folder = dir / "in";
    std::filesystem::create_directories(folder + "/y");
    for (const char* name : {"x.pcl", "c.txt", "b.PRN", "y/z.pcl"})
        qctest::WriteText(folder + "/" + name, "x");
    host.chosen_folder = folder;  // no trailing '/'
    dlg.OnAddFolder();
    EXPECT_EQ(host.Calls("choose-folder"), Strings{"Select folder:"});
    EXPECT_EQ(host.paths, (Strings{folder + "/b.PRN", folder + "/x.pcl"}));
    EXPECT_EQ(Label(kIdCountLabel), "Files Count: 2");
    EXPECT_EQ(Label(kIdSelectedLabel), "Selected: 1");
    EXPECT_EQ(host.selected, (std::set<int>{0}));
    EXPECT_EQ(host.Calls("enable"), (Strings{"1002 1", "1010 1"}));
    EXPECT_EQ(host.Calls("window"), (Strings{"0", "1"}));

    // A cancelled browser or a folder that cannot be read adds nothing.
    host.Reset();
    dlg.OnAddFolder();
    EXPECT_FALSE(dlg.AddFolder(dir / "missing"));
    EXPECT_TRUE(host.Calls("append").empty());
    EXPECT_TRUE(host.Calls("label").empty());
}

// The Add dialog starts at the last file added; the same file twice gives two
// rows; the last chosen path is remembered.
TEST_F(DialogFixture, AddFilesRemembersTheLastOne)
{
    const std::string a = dir / "a.pcl";
    qctest::WriteText(a, "x");
    plat::ProfileWriteString(dlg.profile_path, "Set", "AddFile", "/old/last.pcl");
    host.chosen_files = {a, a, dir / "note.txt"};
    dlg.OnAdd();
    EXPECT_EQ(host.Calls("choose-files"), Strings{"/old/last.pcl"});
    EXPECT_EQ(host.paths, (Strings{a, a}));
    EXPECT_EQ(plat::ProfileGetString(dlg.profile_path, "Set", "AddFile", ""), dir / "note.txt");
    EXPECT_EQ(Label(kIdCountLabel), "Files Count: 2");
    EXPECT_EQ(host.Calls("pump").size(), 3u);

    // Cancelled: nothing changes, not even the labels.
    host.Reset();
    dlg.OnAdd();
    EXPECT_TRUE(host.Calls("label").empty());
    EXPECT_TRUE(host.Calls("window").empty());
}

// Removal deletes from the last selected row to the first and selects the row
// before the first removed one.
TEST_F(DialogFixture, RemoveAndTheSelectionAfterIt)
{
    struct Case {
        int rows;
        std::set<int> selected;
        Strings deletes;
        int left;
        int selected_after;  // -1: the list is empty
    } cases[] = {
        {6, {1, 3}, {"3", "1"}, 4, 0},
        {6, {2, 4}, {"4", "2"}, 4, 1},
        {6, {0, 5}, {"5", "0"}, 4, 0},
        {6, {5}, {"5"}, 5, 4},
        {3, {0, 1, 2}, {"2", "1", "0"}, 0, -1},
    };
    for (const Case& c : cases) {
        host.Reset();
        for (int i = 0; i < c.rows; ++i)
            host.paths.push_back("/r" + std::to_string(i));
        host.selected = c.selected;
        dlg.OnRemove();
        EXPECT_EQ(host.Calls("delete"), c.deletes);
        EXPECT_EQ(static_cast<int>(host.paths.size()), c.left);
        EXPECT_EQ(Label(kIdCountLabel), "Files Count: " + std::to_string(c.left));
        if (c.selected_after < 0) {
            EXPECT_EQ(host.Calls("enable"), (Strings{"1002 0", "1010 0"}));
            EXPECT_EQ(Label(kIdSelectedLabel), "Selected: 0");
        } else {
            EXPECT_EQ(host.selected, (std::set<int>{c.selected_after}));
            EXPECT_EQ(Label(kIdSelectedLabel), "Selected: 1");
            EXPECT_TRUE(host.Calls("enable").empty());
        }
    }
    // Nothing selected: nothing happens.
    host.Reset();
    host.paths = {"/a", "/b"};
    dlg.OnRemove();
    EXPECT_TRUE(host.Calls("delete").empty());
    EXPECT_TRUE(host.Calls("label").empty());
}

// Clicks and keys in the list keep "Remove" and "Selected: %d" in step.
TEST_F(DialogFixture, SelectionLabels)
{
    host.paths = {"/a", "/b", "/c", "/d", "/e"};
    host.selected = {1, 3};
    dlg.OnListClick();
    EXPECT_EQ(Label(kIdSelectedLabel), "Selected: 2");
    host.selected.clear();
    dlg.OnListClick();
    EXPECT_EQ(Label(kIdSelectedLabel), "Selected: 0");
    EXPECT_EQ(host.Calls("enable"), (Strings{"1002 1", "1002 0"}));

    dlg.OnListKeyDown(kKeySelectAll);
    EXPECT_EQ(host.selected, (std::set<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(Label(kIdSelectedLabel), "Selected: 5");

    host.selected = {4};
    dlg.OnListKeyDown(kKeyDelete);
    EXPECT_EQ(host.paths.size(), 4u);
    EXPECT_EQ(Label(kIdCountLabel), "Files Count: 4");

    // An empty list: a click changes nothing.
    FakeHost empty;
    TestDlg other(&empty);
    other.OnListClick();
    EXPECT_TRUE(empty.Calls("label").empty());
}

// The context menu's items follow the list; its commands run the handlers.
TEST_F(DialogFixture, ContextMenu)
{
    host.paths = {"/a", "/b"};
    host.menu_choice = kMenuClearAll;
    dlg.OnListRightClick();
    EXPECT_EQ(host.Calls("menu"), Strings{"0 1 0"});
    EXPECT_TRUE(host.paths.empty());
    EXPECT_EQ(Label(kIdCountLabel), "Files Count: 0");
    EXPECT_EQ(Label(kIdSelectedLabel), "Selected: 0");

    const std::string a = dir / "a.pcl";
    qctest::WriteText(a, "x");
    host.Reset();
    host.paths = {dir / "gone.pcl", a};
    host.selected = {1};
    host.menu_choice = kMenuViewOriginal;
    dlg.OnListRightClick();
    EXPECT_EQ(host.Calls("menu"), Strings{"1 1 1"});
    EXPECT_EQ(host.Calls("open"), Strings{a});

    host.selected = {0};  // a file that is gone is not opened
    dlg.OnViewOriginal();
    EXPECT_EQ(host.Calls("open"), Strings{a});
}

// Browse: ".pdf" is added unless the name ends in it (any case); a folder gets
// its trailing '/'; mode 2 has nothing to browse.
TEST_F(DialogFixture, BrowseOutputRules)
{
    struct Case {
        int mode;
        const char* answer;
        const char* shown;  // nullptr: nothing changes
    } cases[] = {
        {0, "/o/report", "/o/report.pdf"},
        {0, "/o/Report.PDF", "/o/Report.PDF"},
        {0, "/o/a.pdf.txt", "/o/a.pdf.txt.pdf"},
        {0, "/o/pdf", "/o/pdf.pdf"},
        {0, "", nullptr},
        {1, "/o/dir", "/o/dir/"},
        {1, "/o/dir/", "/o/dir/"},
        {1, "", nullptr},
        {2, "/o/x", nullptr},
    };
    for (const Case& c : cases) {
        host.Reset();
        host.mode = c.mode;
        host.chosen_output = host.chosen_folder = c.answer;
        dlg.path0 = "/old.pdf";
        dlg.path1 = "/old/";
        dlg.OnBrowse();
        const std::string& stored = c.mode == 0 ? dlg.path0 : dlg.path1;
        if (c.shown) {
            EXPECT_EQ(Label(kIdOutputPath), c.shown) << c.answer;
            EXPECT_EQ(stored, c.shown) << c.answer;
        } else {
            EXPECT_TRUE(host.Calls("label").empty()) << c.answer;
            EXPECT_EQ(dlg.path0, "/old.pdf");
            EXPECT_EQ(dlg.path1, "/old/");
        }
    }
    host.Reset();
    host.mode = 1;
    dlg.OnBrowse();
    EXPECT_EQ(host.Calls("choose-folder"), Strings{"Please select an output folder..."});
}

TEST_F(DialogFixture, OutputModeControls)
{
    dlg.path0 = "/out/all.pdf";
    dlg.path1 = "/out/";
    struct Case {
        int mode;
        const char* shown;
        const char* enabled;
    } cases[] = {{0, "/out/all.pdf", "1"}, {1, "/out/", "1"}, {2, "", "0"}};
    for (const Case& c : cases) {
        host.Reset();
        host.mode = c.mode;
        dlg.OnOutputModeChange();
        EXPECT_EQ(Label(kIdOutputPath), c.shown);
        const std::string on = c.enabled;
        EXPECT_EQ(host.Calls("enable"), (Strings{"1008 " + on, "1011 " + on, "1012 " + on}));
        EXPECT_EQ(dlg.output_mode, c.mode);
    }
}

// While busy the list, drops and closing are refused, and About/Help opens the
// help file (only when it exists) instead of the About dialog.
TEST_F(DialogFixture, BusyRefusals)
{
    const std::string a = dir / "a.pcl";
    qctest::WriteText(a, "x");
    host.paths = {"/x", "/y"};
    host.selected = {0};
    dlg.busy.store(1);
    dlg.OnDropFiles({a});
    dlg.OnListClick();
    dlg.OnListRightClick();
    dlg.OnListKeyDown(kKeyDelete);
    dlg.OnListKeyDown(kKeySelectAll);
    EXPECT_FALSE(dlg.OnClose());
    dlg.OnAboutOrHelp();
    EXPECT_EQ(host.paths, (Strings{"/x", "/y"}));
    for (const char* call : {"label", "menu", "append", "delete", "selectall", "about", "enable"})
        EXPECT_TRUE(host.Calls(call).empty()) << call;
    EXPECT_FALSE(std::filesystem::exists(dlg.profile_path));

    dlg.busy.store(0);
    dlg.OnAboutOrHelp();
    EXPECT_EQ(host.Calls("about").size(), 1u);
    dlg.OnDropFiles({a, dir.path(), dir / "none.pcl"});
    EXPECT_EQ(host.paths, (Strings{"/x", "/y", a}));
}

// Closing when idle writes the output keys, in the controls' current state.
TEST_F(DialogFixture, CloseSavesTheOutputKeys)
{
    host.mode = 0;
    host.policy = 2;
    dlg.path0 = "/o/all.pdf";
    dlg.path1 = "/o/";
    EXPECT_TRUE(dlg.OnClose());
    const std::string& ini = dlg.profile_path;
    EXPECT_EQ(plat::ProfileGetInt(ini, "Set", "mode", -1), 0);
    EXPECT_EQ(plat::ProfileGetInt(ini, "Set", "exists", -1), 2);
    EXPECT_EQ(plat::ProfileGetString(ini, "Set", "path0", ""), "/o/all.pdf");
    EXPECT_EQ(plat::ProfileGetString(ini, "Set", "path1", ""), "/o/");
}

// The settings are read again only when the sheet was confirmed.
TEST_F(DialogFixture, SettingsReloadOnConfirm)
{
    plat::ProfileWriteString(dlg.profile_path, "Set", "xdpi", "150");
    dlg.OnSettings();
    EXPECT_EQ(dlg.output_settings.xdpi, 300);
    host.settings_confirmed = true;
    dlg.OnSettings();
    EXPECT_EQ(dlg.output_settings.xdpi, 150);
    EXPECT_EQ(host.Calls("settings"), (Strings{dlg.profile_path, dlg.profile_path}));
}

// Start-up: a missing or non-executable engine ends in the message alone.
TEST_F(DialogFixture, StartUpChecksTheEngine)
{
    const std::string engine = dir / "proc.dll";
    dlg.SetEnginePath(engine);
    EXPECT_FALSE(dlg.OnInitDialog());
    qctest::WriteText(engine, "#!/bin/sh\n");
    EXPECT_FALSE(dlg.OnInitDialog());
    EXPECT_EQ(host.Calls("error"), (Strings{"Load proc.dll failed, please reinstall!",
                                            "Load proc.dll failed, please reinstall!"}));
    EXPECT_TRUE(host.Calls("modes").empty());

    std::filesystem::permissions(engine, std::filesystem::perms::owner_all);
    {
        qctest::ScopedEnv home("HOME", dir.path().c_str());
        qctest::ScopedEnv config("XDG_CONFIG_HOME", nullptr);
        EXPECT_TRUE(dlg.OnInitDialog());
    }
    EXPECT_EQ(host.Calls("error").size(), 2u);
    EXPECT_EQ(host.Calls("modes"), Strings{std::to_string(dlg.output_mode) + " " +
                                           std::to_string(dlg.exists_policy)});
    EXPECT_EQ(host.Calls("enable"), (Strings{"1002 0", "1010 0", "1008 1", "1011 1", "1012 1"}));
    EXPECT_EQ(Label(kIdCountLabel), "Files Count: 0");
    EXPECT_EQ(Label(kIdOutputPath), dir / "My Doc/");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "My Doc"));
}

// Two added files converted end to end: controls off while busy, back on after,
// Start/Stop's text and icon switching.
TEST_F(DialogFixture, StartAfterAdding)
{
    FakeSleep sleep;
    for (const char* name : {"a.pcl", "b.pcl"})
        qctest::WriteText(dir / name, "x");
    host.chosen_files = {dir / "a.pcl", dir / "b.pcl"};
    host.mode = 2;
    dlg.OnAdd();
    dlg.OnStartConverting();
    dlg.JoinThreads();
    EXPECT_EQ(host.LastStatuses(), (Strings{"Succeed", "Succeed"}));
    EXPECT_EQ(host.Calls("button"), (Strings{"1010 138 Stop Converting", "1010 131 Start Converting"}));
    const Strings enables = host.Calls("enable");
    ASSERT_GE(enables.size(), 2u);
    EXPECT_NE(std::find(enables.begin(), enables.end(), "1002 0"), enables.end());
    EXPECT_EQ(enables.back(), "1054 1");
    EXPECT_FALSE(dlg.busy.load());
}

}  // namespace

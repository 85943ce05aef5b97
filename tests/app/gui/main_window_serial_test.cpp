// The real window in a virtual X server, driven with synthetic mouse and key
// events: the file list's context menu, the About dialog, the progress bar. Every wx assertion
// is recorded and fails the test (wx would otherwise show its own dialog, whose
// "Stop" ends the program).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/dialog.h>
#include <wx/dnd.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/listctrl.h>
#include <wx/settings.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include "app/gui/main_dialog_wx.h"
#include "platform/process.h"

namespace {

std::vector<std::string> g_assertions;

void RecordAssertion(const wxString& file, int line, const wxString& func, const wxString& cond,
                     const wxString& msg)
{
    g_assertions.push_back(file.utf8_string() + ":" + std::to_string(line) + " " +
                           func.utf8_string() + ": " + cond.utf8_string() + " " +
                           msg.utf8_string());
}

std::string SelfPath()
{
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

// Outside the virtual display: runs the current test again in one (this program
// under xvfb-run, with a scratch home) and answers false, so the caller returns
// and the inner run's result is the test's. Inside: answers true.
bool InsideVirtualDisplay()
{
    if (std::getenv("QC_GUI_TEST_INNER"))
        return true;
    const std::string xvfb_run = "/usr/bin/xvfb-run";
    if (!std::filesystem::exists(xvfb_run)) {
        ADD_FAILURE() << "xvfb-run is missing (package xvfb)";
        return false;
    }
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();

    std::string home = (std::filesystem::temp_directory_path() / "qcgui-XXXXXX").string();
    if (!mkdtemp(home.data())) {
        ADD_FAILURE() << "no scratch folder";
        return false;
    }
    // Read by the child at its start. The toolkit's libraries keep caches that
    // the leak checker would report at exit: the window is checked for memory
    // errors only. No accessibility bus in the virtual display.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string saved_asan = asan ? asan : "";
    const char* old_home = std::getenv("HOME");
    const std::string saved_home = old_home ? old_home : "";
    setenv("ASAN_OPTIONS", (saved_asan + ":detect_leaks=0").c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("QC_GUI_TEST_INNER", "1", 1);

    std::string output;
    plat::RunOptions options;
    options.exit_grace_ms = 10000;
    options.on_output = [&output](const char* data, size_t size) { output.append(data, size); };
    const plat::RunResult run = plat::RunProcess(
        xvfb_run, {"xvfb-run", "-a", "-s", "-screen 0 1024x768x24", SelfPath(), filter}, options);

    unsetenv("QC_GUI_TEST_INNER");
    unsetenv("NO_AT_BRIDGE");
    setenv("HOME", saved_home.c_str(), 1);
    if (asan)
        setenv("ASAN_OPTIONS", saved_asan.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    std::error_code ec;
    std::filesystem::remove_all(home, ec);

    EXPECT_TRUE(run.exited && run.exit_code == 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
    return false;
}

// wx for one test: the toolkit started with a plain application object, every
// assertion recorded.
class WxSession {
public:
    WxSession()
    {
        wxApp::SetInstance(new wxApp);
        started_ = wxEntryStart(argc_, argv_);
        if (started_)
            wxTheApp->CallOnInit();
        previous_ = wxSetAssertHandler(RecordAssertion);
    }
    ~WxSession()
    {
        wxSetAssertHandler(previous_);
        if (started_) {
            wxTheApp->OnExit();
            wxEntryCleanup();
        }
    }
    bool started() const { return started_; }

private:
    char name_[9] = "gui_test";
    char* args_[2] = {name_, nullptr};
    int argc_ = 1;
    char** argv_ = args_;
    bool started_ = false;
    wxAssertHandler_t previous_ = nullptr;
};

// Runs the event loop and calls `step` every 100 ms, also inside the nested
// loops of a pop-up menu or a modal dialog, until it answers true. After
// `seconds` `give_up` is called once (it must end whatever nested loop is
// running) and the loop ends soon after. True when `step` answered true before
// that.
bool RunUntil(const std::function<bool()>& step, int seconds, const std::function<void()>& give_up)
{
    const auto start = std::chrono::steady_clock::now();
    bool done = false;
    bool gave_up = false;
    bool in_step = false;
    wxGUIEventLoop loop;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (in_step || done)
            return;  // the synthetic events may let the timer in again
        in_step = true;
        done = step();
        in_step = false;
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (!done && !gave_up && elapsed > std::chrono::seconds(seconds)) {
            gave_up = true;
            give_up();
        }
        if (done || elapsed > std::chrono::seconds(seconds + 5))
            loop.ScheduleExit();
    });
    timer.Start(100);
    loop.Run();
    timer.Stop();
    return done && !gave_up;
}

wxDialog* ShownDialog(const wxString& title)
{
    for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (dialog && dialog->IsShown() && dialog->GetTitle() == title)
            return dialog;
    }
    return nullptr;
}

// Lets the window go and its deletion happen, then fails the test if wx
// raised an assertion at any time in it.
void CloseWindow(MainDialogWindow* window)
{
    window->Destroy();
    int ticks = 0;
    RunUntil([&ticks] { return ++ticks > 3; }, 5, [] {});
    EXPECT_TRUE(g_assertions.empty()) << g_assertions.size() << " wx assertion(s), the first: "
                                      << (g_assertions.empty() ? "" : g_assertions[0]);
}

// The regression: the menu's command ids were above wx's id range, and every
// entry raised an assertion ("invalid itemid value"). Now the menu opens without
// one, and a chosen entry reaches the dialog's handler.
TEST(MainWindow, ContextMenuOpensWithoutAssertionAndRunsTheChosenEntry)
{
    if (!InsideVirtualDisplay())
        return;
    WxSession wx;
    ASSERT_TRUE(wx.started());
    auto* window = new MainDialogWindow();
    window->AppendRow("/nowhere/a.pcl", "1 KB", "Ready");
    window->AppendRow("/nowhere/b.pcl", "1 KB", "Ready");
    window->Show();
    window->Raise();
    wxWindow* list = window->FindWindow(kIdFileList);
    ASSERT_TRUE(list);
    bool menu_open = false;
    window->Bind(wxEVT_MENU_OPEN, [&menu_open](wxMenuEvent& event) {
        menu_open = true;
        event.Skip();
    });

    wxUIActionSimulator input;
    int ticks = 0;
    int phase = 0;
    const bool done = RunUntil(
        [&]() {
            ++ticks;
            if (phase == 0 && ticks >= 10) {
                // Below the rows: nothing is selected, so only the adding entries
                // and "Clear All Items" can be chosen.
                const wxRect rect = list->GetScreenRect();
                input.MouseMove(rect.x + rect.width / 2, rect.y + rect.height - 10);
                phase = 1;
            } else if (phase == 1 && ticks >= 13) {
                input.MouseClick(wxMOUSE_BTN_RIGHT);
                phase = 2;
            } else if (phase == 2 && menu_open) {
                phase = 3;
                ticks = 0;
            } else if (phase == 3 && ticks >= 3) {
                // "Add File(s)...", "Add Folder...", then (past the separator and
                // the disabled "Delete Selected Items") "Clear All Items".
                for (int i = 0; i < 3; ++i)
                    input.Char(WXK_DOWN);
                input.Char(WXK_RETURN);
                phase = 4;
            }
            return phase == 4 && window->RowCount() == 0;
        },
        20, [&input] { input.Char(WXK_ESCAPE); });

    EXPECT_TRUE(menu_open);
    EXPECT_TRUE(done) << "the chosen entry did not clear the list (phase " << phase << ")";
    EXPECT_EQ(window->ControlText(kIdCountLabel), "Files Count: 0");
    CloseWindow(window);
}

// A file of the scratch home that the window accepts as input.
std::string InputFile(const std::string& name)
{
    const std::string path = std::string(std::getenv("HOME")) + "/" + name;
    std::ofstream(path) << "\x1b" "E" << name << "\f";
    return path;
}

// Files dropped onto the window, as the desktop hands them over.
void DropFiles(MainDialogWindow* window, const std::vector<std::string>& paths)
{
    wxArrayString names;
    for (const std::string& path : paths)
        names.Add(wxString::FromUTF8(path.c_str()));
    static_cast<wxFileDropTarget*>(window->GetDropTarget())->OnDropFiles(0, 0, names);
}

// The middle of a row of the list, on the screen.
wxPoint RowCentre(wxListCtrl* list, long row)
{
    wxRect rect;
    list->GetItemRect(row, rect);
    return list->ClientToScreen(wxPoint(rect.x + rect.width / 4, rect.y + rect.height / 2));
}

// The list once kept the index of a row deleted by Delete or "Remove": after
// it was emptied that way and a file was added, a click on the new row raised
// wx's assertion "idx < m_size" (and went on to a crash). Each way of emptying
// the list, then a click and a right click on a new row: no assertion, the
// window lives on.
TEST(MainWindow, ClickAfterTheListWasEmptiedRowByRow)
{
    if (!InsideVirtualDisplay())
        return;
    WxSession wx;
    ASSERT_TRUE(wx.started());
    auto* window = new MainDialogWindow();
    window->Show();
    window->Raise();
    auto* list = static_cast<wxListCtrl*>(window->FindWindow(kIdFileList));
    ASSERT_TRUE(list);
    const std::string one = InputFile("one.pcl");
    const std::string two = InputFile("two.pcl");
    const std::string three = InputFile("three.pcl");
    bool menu_open = false;
    window->Bind(wxEVT_MENU_OPEN, [&menu_open](wxMenuEvent& event) {
        menu_open = true;
        event.Skip();
    });

    wxUIActionSimulator input;
    const auto click = [&](long row, int button) {
        const wxPoint at = RowCentre(list, row);
        input.MouseMove(at.x, at.y);
        input.MouseClick(button);
    };
    const auto press_remove = [&] {
        const wxRect rect = window->FindWindow(kIdRemove)->GetScreenRect();
        input.MouseMove(rect.x + rect.width / 2, rect.y + rect.height / 2);
        input.MouseClick();
    };
    // Each way of emptying: the rows it starts with, and its steps once the
    // first row was clicked.
    struct Way {
        const char* name;
        std::vector<std::string> rows;
        std::vector<std::function<void()>> steps;
    };
    const std::vector<Way> ways = {
        {"Delete", {one}, {[&] { input.Char(WXK_DELETE); }}},
        {"Remove", {one}, {press_remove}},
        // What Ctrl+A does (the virtual display does not report the key as held).
        {"all selected, Delete", {one, two},
         {[&] { window->SelectAllRows(); }, [&] { input.Char(WXK_DELETE); }}},
        {"one by one", {one, two, three},
         {[&] { input.Char(WXK_DELETE); }, [&] { click(0, wxMOUSE_BTN_LEFT); },
          [&] { input.Char(WXK_DELETE); }, [&] { click(0, wxMOUSE_BTN_LEFT); },
          [&] { input.Char(WXK_DELETE); }}},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        DropFiles(window, way.rows);
        ASSERT_EQ(window->RowCount(), static_cast<int>(way.rows.size()));
        // The click lands on the last row: the one the control remembers.
        std::vector<std::function<void()>> steps = {
            [&] { click(static_cast<long>(way.rows.size()) - 1, wxMOUSE_BTN_LEFT); }};
        steps.insert(steps.end(), way.steps.begin(), way.steps.end());
        steps.push_back([&] {
            EXPECT_EQ(window->RowCount(), 0);
            DropFiles(window, {one});
        });
        steps.push_back([&] { click(0, wxMOUSE_BTN_LEFT); });
        steps.push_back([&] {
            menu_open = false;
            click(0, wxMOUSE_BTN_RIGHT);
        });
        size_t next = 0;
        int ticks = 0;
        const bool done = RunUntil(
            [&]() {
                if (++ticks % 3 != 0)
                    return false;  // time for the events of the last step
                if (next < steps.size()) {
                    steps[next++]();
                    return false;
                }
                if (!menu_open)
                    return false;
                input.Char(WXK_ESCAPE);
                return true;
            },
            20, [&input] { input.Char(WXK_ESCAPE); });
        EXPECT_TRUE(done) << "stopped at step " << next;
        EXPECT_EQ(window->RowCount(), 1);
        EXPECT_EQ(window->SelectedRows(), std::vector<int>{0});
        EXPECT_TRUE(g_assertions.empty()) << g_assertions.size() << " wx assertion(s), the first: "
                                          << (g_assertions.empty() ? "" : g_assertions[0]);
        g_assertions.clear();
        window->DeleteAllRows();
    }
    CloseWindow(window);
}

// Escape closes the About dialog (it has no Cancel button for wx to press).
TEST(MainWindow, EscapeClosesTheAboutDialog)
{
    if (!InsideVirtualDisplay())
        return;
    WxSession wx;
    ASSERT_TRUE(wx.started());
    auto* window = new MainDialogWindow();
    window->Show();

    wxUIActionSimulator input;
    int ticks = 0;
    bool returned = false;
    bool escape_sent = false;
    int shown_ticks = 0;
    const bool done = RunUntil(
        [&]() {
            if (++ticks == 5)
                window->CallAfter([&returned, window] {
                    window->ShowAbout();  // modal: returns when the dialog is closed
                    returned = true;
                });
            wxDialog* about = ShownDialog("About");
            if (about && !escape_sent && ++shown_ticks == 5) {
                about->Raise();
                const wxRect rect = about->GetScreenRect();
                input.MouseMove(rect.x + rect.width / 2, rect.y + rect.height / 2);
            } else if (about && !escape_sent && shown_ticks == 8) {
                input.Char(WXK_ESCAPE);
                escape_sent = true;
            }
            return returned;
        },
        20, [] {
            if (wxDialog* about = ShownDialog("About"))
                about->EndModal(wxID_CANCEL);
        });

    EXPECT_TRUE(escape_sent) << "the About dialog was not shown";
    EXPECT_TRUE(done) << "Escape did not close the About dialog";
    EXPECT_TRUE(window->IsShown());  // the main window stays
    CloseWindow(window);
}

// The progress bar fills the height the status line gives it, from the left,
// up to its position (a native bar was drawn as a line of a few pixels).
TEST(MainWindow, ProgressBarFillsItsHeight)
{
    if (!InsideVirtualDisplay())
        return;
    WxSession wx;
    ASSERT_TRUE(wx.started());
    auto* window = new MainDialogWindow();
    window->Show();
    window->ShowProgress(true);
    window->SetProgress(50);
    int ticks = 0;
    RunUntil([&ticks] { return ++ticks > 10; }, 10, [] {});

    wxWindow* bar = window->FindWindow(kIdProgress);
    ASSERT_TRUE(bar && bar->IsShown());
    const wxRect rect = bar->GetScreenRect();
    ASSERT_GE(rect.height, 10);
    wxBitmap shot(rect.width, rect.height, 24);
    {
        wxScreenDC screen;
        wxMemoryDC memory(shot);
        ASSERT_TRUE(memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y));
    }
    const wxImage image = shot.ConvertToImage();
    const wxColour fill = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    auto filled_rows = [&](int x) {
        int rows = 0;
        for (int y = 0; y < rect.height; ++y)
            if (image.GetRed(x, y) == fill.Red() && image.GetGreen(x, y) == fill.Green() &&
                image.GetBlue(x, y) == fill.Blue())
                ++rows;
        return rows;
    };
    EXPECT_GE(filled_rows(rect.width / 4), rect.height - 4);  // all but the frame
    EXPECT_EQ(filled_rows(rect.width * 3 / 4), 0);
    CloseWindow(window);
}

}  // namespace

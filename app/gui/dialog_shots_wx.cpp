/*
 * Saves a PNG picture of the About dialog or of one settings-sheet page without the main window.
 * DialogShotMain starts the toolkit and runs an event loop. From inside that loop,
 * SaveDialogScreenshot creates the dialog, shows it, lets it paint, copies its screen rectangle
 * into a bitmap and writes the bitmap as PNG. The dialog is hidden and destroyed whether or not
 * the capture succeeded.
 */
#include "app/gui/dialog_shots_wx.h"

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/utils.h>

#include "app/gui/about_dlg_wx.h"
#include "app/gui/settings_sheet_wx.h"
#include "app/settings_pages.h"
#include "platform/files.h"

namespace {

// Lets the window map and paint before it is captured.
void Settle(wxWindow* window)
{
    // Twenty rounds of refresh, yield and a 20 ms sleep give the window about 400 ms to appear and
    // paint.
    for (int i = 0; i < 20; ++i) {
        window->Refresh();
        window->Update();
        wxTheApp->SafeYield(nullptr, true);
        wxMilliSleep(20);
    }
}

bool Capture(wxWindow* window, const std::string& path)
{
    window->Raise();
    Settle(window);
    const wxRect rect = window->GetScreenRect();
    // The rectangle is empty when the window never got a size on screen, and nothing is then
    // written.
    if (rect.IsEmpty())
        return false;
    // The copy is 24-bit with no alpha: it holds what the screen shows, frame included.
    wxBitmap bitmap(rect.width, rect.height, 24);
    {
        wxScreenDC screen;
        wxMemoryDC memory(bitmap);
        if (!memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y))
            return false;
    }
    // The PNG handler is registered only when it is absent, so repeated captures do not add it
    // twice.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    return bitmap.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
}

}  // namespace

bool SaveDialogScreenshot(wxWindow* parent, const std::string& what,
                          const std::string& profile_path, const std::string& png)
{
    wxDialog* dialog = nullptr;
    if (what == "about") {
        dialog = CreateAboutDialog(parent);
    } else if (what.size() == 9 && what.compare(0, 8, "settings") == 0 && what[8] >= '0' &&
               what[8] < '0' + kPageCount) {
        // "settings3" opens page 3. The digit must be below kPageCount, or no dialog is made and
        // the result is false.
        dialog = CreateSettingsSheet(parent, profile_path, what[8] - '0');
    }
    if (!dialog)
        return false;
    // Show rather than ShowModal, so control returns here for the capture while the dialog is up.
    dialog->Show();
    const bool ok = Capture(dialog, png);
    dialog->Hide();
    // Destroy hands the dialog to the toolkit to delete, as a top-level window needs.
    dialog->Destroy();
    return ok;
}

int DialogShotMain(const std::string& what, const std::string& png)
{
    // Only the program name reaches the toolkit: the command's own words are not its options.
    int argc = 1;
    char name[] = "quillcraft";
    char* argv[] = {name, nullptr};
    if (!wxEntryStart(argc, argv))
        return 1;
    // The toolkit paints only from a running event loop.
    bool ok = false;
    {
        wxGUIEventLoop loop;
        // CallAfter runs the capture once the loop is dispatching events. Exit then lets Run
        // return with `ok` set.
        wxTheApp->CallAfter([&]() {
            ok = SaveDialogScreenshot(nullptr, what, plat::ConfigFolder() + "Profile.ini", png);
            loop.Exit();
        });
        loop.Run();
    }
    // The loop's scope has ended before the toolkit is cleaned up, so the loop is gone before wx
    // shuts down.
    wxEntryCleanup();
    return ok ? 0 : 1;
}

// quillcraft: the converter's window. One instance per user; the files named on
// the command line start in the list, as if dropped onto the window.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/msgdlg.h>

#include "app/gui/dialog_shots_wx.h"
#include "app/gui/main_dialog_wx.h"
#include "app/settings.h"
#include "platform/single_instance.h"

namespace {

class CConverterApp : public wxApp {
public:
    bool OnInit() override
    {
        std::vector<std::string> files;
        for (int i = 1; i < argc; ++i)
            files.push_back(std::string(argv[i].utf8_str()));
        auto* window = new MainDialogWindow();
        if (!window->Start(files)) {
            window->Destroy();  // the engine is missing: the message was shown
            return true;        // OnRun ends at once
        }
        window_ = window;
        window->Show();
        return true;
    }

    int OnRun() override
    {
        return window_ ? wxApp::OnRun() : 0;
    }

private:
    MainDialogWindow* window_ = nullptr;  // owned by wx: it deletes itself when closed
};

bool HasDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

// Says why the program cannot start: on standard error, and in a message box
// when a display is there. The status to exit with.
int RefuseStart(int argc, char** argv, const std::string& why)
{
    const std::string text = "Quillcraft cannot start: " + why + ".";
    std::fprintf(stderr, "quillcraft: %s\n", text.c_str());
    if (HasDisplay() && wxEntryStart(argc, argv)) {
        wxMessageBox(wxString::FromUTF8(text.c_str()), wxString::FromUTF8(kProductTitle),
                     wxOK | wxICON_ERROR);
        wxEntryCleanup();
    }
    return 1;
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(CConverterApp);

int main(int argc, char** argv)
{
    // Hidden: "--dialog-shot WHAT PNG" takes a picture of the settings sheet or the
    // About dialog for the smoke test, without the main window, engine or lock.
    if (argc == 4 && std::string(argv[1]) == "--dialog-shot")
        return HasDisplay() ? DialogShotMain(argv[2], argv[3]) : 1;

    // A second instance ends at once, without a message. A start that cannot
    // make the lock (its folder another user's, or open to others) says why.
    plat::SingleInstanceLock instance;
    switch (instance.Acquire("quillcraft")) {
    case plat::InstanceLock::Held:
        break;
    case plat::InstanceLock::Taken:
        return 0;
    case plat::InstanceLock::Failed:
        return RefuseStart(argc, argv, instance.error());
    }
    if (!HasDisplay()) {
        std::fprintf(stderr, "quillcraft: no graphical display (DISPLAY and WAYLAND_DISPLAY "
                             "are not set); the window cannot open.\n");
        return 1;
    }
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "quillcraft: the graphical display could not be opened; "
                             "the window cannot open.\n");
        return 1;
    }
    int result = 1;
    if (wxGetApp().CallOnInit())
        result = wxGetApp().OnRun();
    wxGetApp().OnExit();
    wxEntryCleanup();
    return result;
}

#include "app/gui/about_dlg_wx.h"

#include <algorithm>

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/iconbndl.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include "app/app_utility.h"
#include "app/gui/artwork_wx.h"
#include "app/gui/link_label_wx.h"
#include "app/settings.h"
#include "platform/shell.h"

namespace {

enum AboutId : int {
    kIdHelp = 1005,       // push button "Help"
    kIdTitle = 1052,      // the product title
    kIdVersion = 1053,    // the version text
    kIdWebLink = 1054,    // the web page's link label
    kIdMailLink = 1055,   // the support address's link label
};

class AboutDialog : public wxDialog {
public:
    explicit AboutDialog(wxWindow* parent)
        : wxDialog(parent, wxID_ANY, "About", wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE)
    {
        // Positions in dialog units, so the layout follows the font.
        auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
        auto size = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };

        // The application icon is the window's big and small icon and the picture.
        const wxIconBundle icons = AppIconBundle();
        SetIcons(icons);
        wxBitmap picture;
        picture.CopyFromIcon(icons.GetIcon(size(20, 20), wxIconBundle::FALLBACK_NEAREST_LARGER));
        if (!picture.IsOk())
            picture = wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_MESSAGE_BOX, size(20, 20));
        new wxStaticBitmap(this, wxID_ANY, picture, at(5, 10), size(20, 20));

        auto* title = new wxStaticText(this, kIdTitle, kProductTitle, at(35, 10));
        title->SetMinSize(size(150, 8));
        new wxStaticText(this, kIdVersion, kVersionText, at(35, 20));

        auto* help = new wxButton(this, kIdHelp, "Help", at(250, 10));
        help->SetSize(wxSize(std::max(size(40, 12).x, help->GetBestSize().x),
                             std::max(size(40, 12).y, help->GetBestSize().y)));
        help->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { OpenHelpFile(); });

        // The links show the files they open.
        const CAppUtility utility;
        const std::string help_page = utility.PathBesideExe(kHelpFileName);
        const std::string readme = utility.PathBesideExe(kReadmeFileName);
        auto* web = new LinkLabel(this, kIdWebLink, wxString::FromUTF8(help_page), at(35, 130));
        web->SetURL(help_page);
        auto* mail = new LinkLabel(this, kIdMailLink, wxString::FromUTF8(readme), at(35, 145));
        mail->SetURL(readme);

        // Wide enough for the Help button and the links, tall enough for the links.
        const int right = std::max({help->GetRect().GetRight(), web->GetRect().GetRight(),
                                    mail->GetRect().GetRight()});
        SetClientSize(wxSize(std::max(right + at(10, 0).x, size(300, 0).x),
                             mail->GetRect().GetBottom() + size(0, 10).y));
        // No OK or Cancel button, so wx's own Escape handling would find nothing
        // to press: Escape closes the dialog like its close box.
        Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
            if (event.GetKeyCode() == WXK_ESCAPE)
                Close();
            else
                event.Skip();
        });
        CentreOnParent();
    }
};

}  // namespace

void OpenHelpFile()
{
    plat::ShellOpen(CAppUtility().PathBesideExe(kHelpFileName));
}

void ShowAboutDialog(wxWindow* parent)
{
    AboutDialog dialog(parent);
    dialog.ShowModal();
}

wxDialog* CreateAboutDialog(wxWindow* parent)
{
    return new AboutDialog(parent);
}

/*
 * Builds the main conversion window and ties it to CConvertDlg, held as logic_. The window lays
 * out its controls in dialog units, forwards button, choice, list and drop events to logic_, and
 * gives logic_ the calls it uses to read and change the controls. Calls that may come from worker
 * threads go through OnUiThread, which runs them at once on the main thread or queues them with
 * CallAfter. rows_ mirrors the list's paths under rows_mutex_, so RowCount and RowPath work from
 * any thread. Start runs after construction, and closing joins the workers before the window is
 * destroyed.
 */
#include "app/gui/main_dialog_wx.h"

#include <algorithm>
#include <iterator>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dirdlg.h>
#include <wx/dnd.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/thread.h>

#include "app/file_filters.h"
#include "app/gui/artwork_wx.h"
#include "app/settings.h"
#include "platform/shell.h"

// The settings sheet and the About dialog live in their own files; until they
// are built their buttons open nothing.
#if __has_include("app/gui/settings_sheet_wx.h")
#include "app/gui/settings_sheet_wx.h"
#define QC_HAVE_SETTINGS_SHEET 1
#endif
#if __has_include("app/gui/about_dlg_wx.h")
#include "app/gui/about_dlg_wx.h"
#define QC_HAVE_ABOUT_DIALOG 1
#endif

namespace {

// The controls keep the dialog's own ids: all lie within wx's range and below
// its reserved standard ids.
constexpr int kControlIds[] = {kIdAdd, kIdAddFolder, kIdRemove, kIdSettings, kIdFileList,
                               kIdAbout, kIdOutputPath, kIdProgress, kIdStartStop, kIdBrowse,
                               kIdExplore, kIdCreateNew, kIdOutputMode, kIdCountLabel,
                               kIdSelectedLabel, kIdOverwrite, kIdExistsLabel, kIdSkip};
constexpr bool ControlIdsFitWx()
{
    for (int id : kControlIds)
        if (id <= 0 || id >= wxID_LOWEST)
            return false;
    return true;
}
static_assert(ControlIdsFitWx(), "a control id outside wx's range");

// The dialog's size in dialog units.
constexpr int kDialogWidth = 410;
constexpr int kDialogHeight = 266;

// The item order is the choice index: ReadModeAndPolicy reports the selection, and
// ShowModeAndPolicy clamps it to 0-2, one per item.
constexpr const char* kModeItems[] = {
    "Combine all files into one pdf file",
    "Convert one file to one pdf file (Destination folder)",
    "Convert one file to one pdf file (Source file folder)",
};

wxString ToWx(const std::string& text)
{
    // Text crosses between std::string and wx as UTF-8 in both directions.
    return wxString::FromUTF8(text.c_str());
}

std::string FromWx(const wxString& text)
{
    return std::string(text.utf8_str());
}

// Files dropped onto the window or its list go to the logic.
class DropTarget : public wxFileDropTarget {
public:
    explicit DropTarget(CConvertDlg* logic) : logic_(logic) {}
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override
    {
        std::vector<std::string> paths;
        for (const wxString& name : names)
            paths.push_back(FromWx(name));
        // Every drop is accepted; what happens to the paths is up to the logic.
        logic_->OnDropFiles(paths);
        return true;
    }

private:
    CConvertDlg* logic_;
};

}  // namespace

MainDialogWindow::MainDialogWindow()
    : wxDialog(nullptr, wxID_ANY, ToWx(kProductTitle), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX),
      logic_(this)
{
    SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    SetIcons(AppIconBundle());
    // Controls first, then icons: SetButtonIcons finds the buttons by id.
    BuildControls();
    SetButtonIcons();
    // The size is in dialog units, converted with the font set above, so the layout scales with
    // the system font.
    SetClientSize(ConvertDialogToPixels(wxSize(kDialogWidth, kDialogHeight)));
    Centre();

    Bind(wxEVT_CLOSE_WINDOW, &MainDialogWindow::OnCloseWindow, this);
    Bind(wxEVT_CHAR_HOOK, &MainDialogWindow::OnCharHook, this);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { logic_.OnAdd(); }, kIdAdd);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { logic_.OnAddFolder(); }, kIdAddFolder);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { logic_.OnRemove(); }, kIdRemove);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { logic_.OnSettings(); }, kIdSettings);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { logic_.OnAboutOrHelp(); }, kIdAbout);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { logic_.OnBrowse(); }, kIdBrowse);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { logic_.OnExplore(); }, kIdExplore);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { logic_.OnStartConverting(); }, kIdStartStop);
    Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { logic_.OnOutputModeChange(); }, kIdOutputMode);
    // Selection and deselection both go to one handler, which merges bursts of changes.
    list_->Bind(wxEVT_LIST_ITEM_SELECTED, &MainDialogWindow::OnListSelection, this);
    list_->Bind(wxEVT_LIST_ITEM_DESELECTED, &MainDialogWindow::OnListSelection, this);
    list_->Bind(wxEVT_LIST_KEY_DOWN, &MainDialogWindow::OnListKey, this);
    list_->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) { logic_.OnListRightClick(); });

    // Drops on the dialog and on the list both reach the logic; wx owns and deletes the targets.
    SetDropTarget(new DropTarget(&logic_));
    list_->SetDropTarget(new DropTarget(&logic_));
}

MainDialogWindow::~MainDialogWindow()
{
    // Workers are joined before any control is destroyed, since they call into the window.
    logic_.JoinThreads();
    // The buttons point to the theme loader: they go first.
    DestroyChildren();
}

bool MainDialogWindow::Start(const std::vector<std::string>& files)
{
    // A failing OnInitDialog stops start-up; any files given are then added as if dropped.
    if (!logic_.OnInitDialog())
        return false;
    if (!files.empty())
        logic_.OnDropFiles(files);
    return true;
}

void MainDialogWindow::BuildControls()
{
    // Positions and sizes are written in dialog units and converted to pixels with the current
    // font.
    const auto pos = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
    const auto size = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };

    new CThemedIconPushButton(this, kIdAdd, "Add", pos(5, 5), size(70, 25));
    new CThemedIconPushButton(this, kIdAddFolder, "Add Folder", pos(79, 5), size(70, 25));
    new CThemedIconPushButton(this, kIdRemove, "Remove", pos(153, 5), size(70, 25));
    new CThemedIconPushButton(this, kIdSettings, "Settings", pos(227, 5), size(70, 25));
    // The About button has no caption, only its icon.
    new CThemedIconPushButton(this, kIdAbout, "", pos(385, 3), size(20, 20));

    list_ = new wxListCtrl(this, kIdFileList, pos(5, 35), size(400, 145),
                           wxLC_REPORT | wxBORDER_SUNKEN);
    // Column widths of 300, 100 and 150 pixels suit a dialog font whose 400
    // dialog units are 600 pixels wide; they grow with the font here.
    const int list_width = size(400, 0).x;
    // Example: if 400 dialog units come to 800 pixels, the columns are 400, 133 and 200 pixels.
    const auto column = [list_width](int pixels) { return pixels * list_width / 600; };
    list_->InsertColumn(0, "File", wxLIST_FORMAT_LEFT, column(300));
    list_->InsertColumn(1, "Size", wxLIST_FORMAT_CENTRE, column(100));
    list_->InsertColumn(2, "Status", wxLIST_FORMAT_CENTRE, column(150));

    new wxStaticBox(this, wxID_ANY, "Output Mode", pos(5, 185), size(300, 60));
    mode_ = new wxChoice(this, kIdOutputMode, pos(15, 197), size(190, 14));
    for (const char* item : kModeItems)
        mode_->Append(item);
    new wxButton(this, kIdBrowse, "Browse...", pos(210, 197), size(41, 14));
    new wxButton(this, kIdExplore, "Explore...", pos(254, 197), size(41, 14));
    output_path_ = new wxTextCtrl(this, kIdOutputPath, "", pos(15, 214), size(280, 14),
                                  wxTE_READONLY);
    new wxStaticText(this, kIdExistsLabel, "If file exists", pos(15, 232), size(42, 10));
    // The three radio buttons form one group starting at Overwrite. Their array index is the
    // policy number that ReadModeAndPolicy and ShowModeAndPolicy use.
    policy_[0] = new wxRadioButton(this, kIdOverwrite, "Overwrite", pos(60, 231), size(48, 11),
                                   wxRB_GROUP);
    policy_[1] = new wxRadioButton(this, kIdCreateNew, "Create new file", pos(110, 231), size(68, 11));
    policy_[2] = new wxRadioButton(this, kIdSkip, "Skip", pos(180, 231), size(29, 11));

    start_stop_ = new CThemedIconPushButton(this, kIdStartStop, "Start Converting", pos(310, 189),
                                            size(95, 56));

    new wxStaticLine(this, wxID_ANY, pos(0, 250), size(kDialogWidth, 1), wxLI_HORIZONTAL);
    new wxStaticLine(this, wxID_ANY, pos(130, 252), size(1, 12), wxLI_VERTICAL);
    new wxStaticLine(this, wxID_ANY, pos(260, 252), size(1, 12), wxLI_VERTICAL);
    new wxStaticText(this, kIdCountLabel, "Files Count: 0", pos(5, 254), size(115, 9));
    new wxStaticText(this, kIdSelectedLabel, "Selected: 0", pos(135, 254), size(115, 9));
    progress_ = new SmoothProgressBar(this, kIdProgress, pos(265, 253), size(140, 10));
    // The progress bar stays hidden until ShowProgress; Remove and Start begin disabled.
    progress_->Hide();
    FindWindow(kIdRemove)->Disable();
    start_stop_->Disable();
}

void MainDialogWindow::SetButtonIcons()
{
    const struct {
        int id;
        int icon;
    } themed[] = {{kIdAdd, kIconAdd}, {kIdAddFolder, kIconAddFolder}, {kIdRemove, kIconRemove},
                  {kIdSettings, kIconSettings}, {kIdStartStop, kIconStart}};
    for (const auto& entry : themed) {
        // The cast is unchecked: every id in the table must name a CThemedIconPushButton made in
        // BuildControls.
        auto* button = static_cast<CThemedIconPushButton*>(FindWindow(entry.id));
        button->SetThemeHelper(&theme_loader_);
        button->SetIcon(entry.icon);
    }
    // The Start button's image uses top alignment in its layout.
    start_stop_->SetAlign(kAlignTop);
    auto* about = static_cast<CThemedIconPushButton*>(FindWindow(kIdAbout));
    about->SetIcon(kIconAbout);
    // A null helper turns the flat border back on, so it is switched off right after.
    about->SetThemeHelper(nullptr);
    about->SetDrawBorder(false);
}

template <typename Work>
void MainDialogWindow::OnUiThread(Work work)
{
    // On the main thread the work runs before the call returns. Elsewhere CallAfter queues a copy
    // for the event loop, so the caller cannot count on it having run.
    if (wxThread::IsMain())
        work();
    else
        CallAfter(work);
}

int MainDialogWindow::RowCount()
{
    // rows_ is read under the mutex, so worker threads can ask about rows while the UI thread
    // edits them.
    std::lock_guard<std::mutex> lock(rows_mutex_);
    return static_cast<int>(rows_.size());
}

std::string MainDialogWindow::RowPath(int row)
{
    std::lock_guard<std::mutex> lock(rows_mutex_);
    // A row out of range gives an empty path.
    return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[row] : std::string();
}

void MainDialogWindow::SetRowStatus(int row, const std::string& status)
{
    OnUiThread([this, row, status] {
        // The row is checked when the work runs, since the list may have shrunk since the call.
        if (row < list_->GetItemCount())
            list_->SetItem(row, 2, ToWx(status));
    });
}

void MainDialogWindow::SelectRow(int row)
{
    OnUiThread([this, row] {
        if (row < 0 || row >= list_->GetItemCount())
            return;
        list_->SetFocus();
        // Every current selection is cleared, so only the given row stays selected.
        for (long item = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); item != -1;
             item = list_->GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
            list_->SetItemState(item, 0, wxLIST_STATE_SELECTED);
        list_->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                            wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        list_->EnsureVisible(row);
    });
}

void MainDialogWindow::SetProgress(int pos)
{
    OnUiThread([this, pos] { progress_->SetValue(pos); });
}

void MainDialogWindow::ShowProgress(bool show)
{
    OnUiThread([this, show] { progress_->Show(show); });
}

void MainDialogWindow::SetLabelText(int id, const std::string& text)
{
    OnUiThread([this, id, text] {
        // The output path is a text control set with ChangeValue, which sends no text-change
        // event; any other id has its window label set.
        if (id == kIdOutputPath) {
            output_path_->ChangeValue(ToWx(text));
        } else if (wxWindow* window = FindWindow(id)) {
            window->SetLabel(ToWx(text));
        }
    });
}

void MainDialogWindow::SetButton(int id, int icon, const std::string& text)
{
    OnUiThread([this, id, icon, text] {
        // Only icon push buttons change; any other id is ignored.
        if (auto* button = dynamic_cast<CIconPushButton*>(FindWindow(id))) {
            button->SetIcon(icon);
            button->SetLabel(ToWx(text));
            button->Refresh();
        }
    });
}

void MainDialogWindow::EnableControl(int id, bool enable)
{
    OnUiThread([this, id, enable] {
        if (wxWindow* window = FindWindow(id))
            window->Enable(enable);
    });
}

void MainDialogWindow::ReadModeAndPolicy(int32_t* mode, int32_t* policy)
{
    *mode = mode_->GetSelection();
    *policy = 0;
    // The last checked radio button wins; with none checked, the policy stays 0.
    for (int i = 0; i < 3; ++i)
        if (policy_[i]->GetValue())
            *policy = i;
}

void MainDialogWindow::RunOnUiThread(std::function<void()> work)
{
    OnUiThread(std::move(work));
}

int MainDialogWindow::AppendRow(const std::string& path, const std::string& size,
                                const std::string& status)
{
    // The row goes at the end, and the index InsertItem returns places the path in rows_, so both
    // keep the same order.
    const long row = list_->InsertItem(list_->GetItemCount(), ToWx(path));
    list_->SetItem(row, 1, ToWx(size));
    list_->SetItem(row, 2, ToWx(status));
    std::lock_guard<std::mutex> lock(rows_mutex_);
    rows_.insert(rows_.begin() + row, path);
    return static_cast<int>(row);
}

void MainDialogWindow::DeleteRow(int row)
{
    // wx's own list keeps a count of its selected rows that deleting one row
    // does not lower (deleting every row resets it). A stale count makes a
    // later click deselect rows past the end: the row is deselected first.
    list_->SetItemState(row, 0, wxLIST_STATE_SELECTED);
    list_->DeleteItem(row);
    std::lock_guard<std::mutex> lock(rows_mutex_);
    // The path is erased at the same index, so rows_ stays aligned with the list.
    rows_.erase(rows_.begin() + row);
}

void MainDialogWindow::DeleteAllRows()
{
    list_->DeleteAllItems();
    std::lock_guard<std::mutex> lock(rows_mutex_);
    rows_.clear();
}

std::vector<int> MainDialogWindow::SelectedRows()
{
    std::vector<int> rows;
    // Walks the selected items in index order.
    for (long item = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); item != -1;
         item = list_->GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        rows.push_back(static_cast<int>(item));
    return rows;
}

void MainDialogWindow::SelectAllRows()
{
    for (long item = 0; item < list_->GetItemCount(); ++item)
        list_->SetItemState(item, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

std::string MainDialogWindow::ControlText(int id)
{
    // The output path comes from the text control's value; any other id from its window label, or
    // empty when no window has that id.
    if (id == kIdOutputPath)
        return FromWx(output_path_->GetValue());
    const wxWindow* window = FindWindow(id);
    return window ? FromWx(window->GetLabel()) : std::string();
}

void MainDialogWindow::ShowModeAndPolicy(int32_t mode, int32_t policy)
{
    // Values out of range are clamped into 0-2; a stored mode of 5 shows the last item.
    mode_->SetSelection(std::clamp(mode, 0, 2));
    policy_[std::clamp(policy, 0, 2)]->SetValue(true);
}

void MainDialogWindow::EnableWindow(bool enable)
{
    Enable(enable);
}

void MainDialogWindow::PumpMessages()
{
    // Drawing only: the window refuses input while files are added.
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
        loop->YieldFor(wxEVT_CATEGORY_UI);
}

std::vector<std::string> MainDialogWindow::ChooseInputFiles(const std::string& initial)
{
    // The filter comes from the input filter table; several files may be chosen, and each must
    // exist.
    wxFileDialog dialog(this, ToWx(kProductTitle), "", "",
                        ToWx(ChooserWildcard(kInputFileFilters, std::size(kInputFileFilters))),
                        wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
    // A non-empty initial path presets the chooser's path.
    if (!initial.empty())
        dialog.SetPath(ToWx(initial));
    std::vector<std::string> chosen;
    if (dialog.ShowModal() != wxID_OK)
        return chosen;
    wxArrayString paths;
    dialog.GetPaths(paths);
    for (const wxString& path : paths)
        chosen.push_back(FromWx(path));
    return chosen;
}

std::string MainDialogWindow::ChooseOutputFile()
{
    wxFileDialog dialog(this, ToWx(kProductTitle), "", "",
                        ToWx(ChooserWildcard(kOutputFileFilters, std::size(kOutputFileFilters))),
                        wxFD_SAVE);
    // Cancel gives an empty path.
    return dialog.ShowModal() == wxID_OK ? FromWx(dialog.GetPath()) : std::string();
}

std::string MainDialogWindow::ChooseFolder(const std::string& title)
{
    wxDirDialog dialog(this, ToWx(title), "", wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    return dialog.ShowModal() == wxID_OK ? FromWx(dialog.GetPath()) : std::string();
}

int MainDialogWindow::TrackContextMenu(bool can_delete, bool can_clear, bool can_view)
{
    // The dialog's command ids lie above wx's id range (0 to 32767): the menu
    // is built with ids of wx's own, one per entry, and the choice is mapped back.
    const struct {
        int command;       // 0: a separator
        const char* text;
        bool enabled;
    } entries[] = {
        {kMenuAddFiles, "Add File(s)...", true},
        {kMenuAddFolder, "Add Folder...", true},
        {0, nullptr, false},
        {kMenuDelete, "Delete Selected Items            Del", can_delete},
        {kMenuClearAll, "Clear All Items", can_clear},
        {0, nullptr, false},
        {kMenuViewOriginal, "View Original File", can_view},
    };
    // Example: the fourth entry (Delete) gets id wxID_HIGHEST + 4, and choosing it maps back to
    // index 3 and kMenuDelete.
    constexpr int kFirstMenuId = wxID_HIGHEST + 1;
    wxMenu menu;
    for (size_t i = 0; i < std::size(entries); ++i) {
        // Separators use an index but get no id, so no choice maps back to them.
        if (entries[i].command == 0) {
            menu.AppendSeparator();
            continue;
        }
        const int id = kFirstMenuId + static_cast<int>(i);
        menu.Append(id, entries[i].text);
        menu.Enable(id, entries[i].enabled);
    }
    // A dismissed menu gives wxID_NONE, which maps below zero and so to 0.
    const int chosen = GetPopupMenuSelectionFromUser(menu) - kFirstMenuId;
    if (chosen < 0 || chosen >= static_cast<int>(std::size(entries)))
        return 0;  // dismissed
    return entries[chosen].command;
}

void MainDialogWindow::ShowError(const std::string& text)
{
    // While the dialog is hidden, the message box has no parent.
    wxMessageBox(ToWx(text), ToWx(kProductTitle), wxOK | wxICON_ERROR, IsShown() ? this : nullptr);
}

void MainDialogWindow::OpenWithShell(const std::string& path)
{
    plat::ShellOpen(path);  // a desktop without a program for it is not reported
}

bool MainDialogWindow::ShowSettingsSheet(const std::string& profile_path)
{
#ifdef QC_HAVE_SETTINGS_SHEET
    // Answers what the settings sheet answers; false when the sheet is not built in.
    return ::ShowSettingsSheet(this, profile_path);
#else
    (void)profile_path;
    return false;
#endif
}

void MainDialogWindow::ShowAbout()
{
#ifdef QC_HAVE_ABOUT_DIALOG
    ::ShowAboutDialog(this);
#endif
}

void MainDialogWindow::OnCloseWindow(wxCloseEvent& event)
{
    // If the logic declines and the close can be vetoed, the window stays open. A forced close
    // sets stop_request for the workers and goes on.
    if (!logic_.OnClose()) {
        if (event.CanVeto()) {
            event.Veto();
            return;
        }
        logic_.stop_request.store(1);  // the session ends: stop and go
    }
    // Workers are joined before Destroy, so none calls into a destroyed window.
    logic_.JoinThreads();
    Destroy();
}

void MainDialogWindow::OnCharHook(wxKeyEvent& event)
{
    // Enter and Escape never close the window nor press a button.
    switch (event.GetKeyCode()) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
    case WXK_ESCAPE:
        return;
    default:
        event.Skip();
    }
}

void MainDialogWindow::OnListSelection(wxListEvent& event)
{
    event.Skip();
    // One count after a burst of selection changes (a click deselects, then selects).
    if (click_pending_)
        return;
    click_pending_ = true;
    // The logic runs once, after the burst has been handled, so it sees the final selection.
    CallAfter([this] {
        click_pending_ = false;
        logic_.OnListClick();
    });
}

void MainDialogWindow::OnListKey(wxListEvent& event)
{
    const int code = event.GetKeyCode();
    // Delete and Ctrl+A go to the logic and are consumed; other keys pass on.
    if (code == WXK_DELETE || code == WXK_NUMPAD_DELETE)
        logic_.OnListKeyDown(kKeyDelete);
    else if ((code == 'A' || code == 'a') && wxGetKeyState(WXK_CONTROL))
        logic_.OnListKeyDown(kKeySelectAll);
    else
        event.Skip();
}

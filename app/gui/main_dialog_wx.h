#pragma once
// The main window: the wx controls of the converter's dialog, laid out in dialog
// units, around the headless logic of CConvertDlg. The window is the logic's
// ControlHost: calls from the worker thread are queued to the user-interface
// thread (CallAfter) and never wait for it; the row paths the worker reads come
// from a snapshot kept beside the list.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <wx/dialog.h>

#include "app/control_host.h"
#include "app/convert_dlg.h"
#include "app/gui/icon_push_button_wx.h"
#include "app/gui/progress_bar_wx.h"

class wxChoice;
class wxListCtrl;
class wxListEvent;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;

class MainDialogWindow : public wxDialog, public ControlHost {
public:
    MainDialogWindow();
    ~MainDialogWindow() override;

    /* Start-up of the logic (engine check, settings, output controls), then the
       files named on the command line as if dropped. False when the window must
       close again (the engine is missing). */
    bool Start(const std::vector<std::string>& files);

    // ControlHost
    int RowCount() override;
    std::string RowPath(int row) override;
    void SetRowStatus(int row, const std::string& status) override;
    void SelectRow(int row) override;
    void SetProgress(int pos) override;
    void ShowProgress(bool show) override;
    void SetLabelText(int id, const std::string& text) override;
    void SetButton(int id, int icon, const std::string& text) override;
    void EnableControl(int id, bool enable) override;
    void ReadModeAndPolicy(int32_t* mode, int32_t* policy) override;
    void RunOnUiThread(std::function<void()> work) override;
    int AppendRow(const std::string& path, const std::string& size,
                  const std::string& status) override;
    void DeleteRow(int row) override;
    void DeleteAllRows() override;
    std::vector<int> SelectedRows() override;
    void SelectAllRows() override;
    std::string ControlText(int id) override;
    void ShowModeAndPolicy(int32_t mode, int32_t policy) override;
    void EnableWindow(bool enable) override;
    void PumpMessages() override;
    std::vector<std::string> ChooseInputFiles(const std::string& initial) override;
    std::string ChooseOutputFile() override;
    std::string ChooseFolder(const std::string& title) override;
    int TrackContextMenu(bool can_delete, bool can_clear, bool can_view) override;
    void ShowError(const std::string& text) override;
    void OpenWithShell(const std::string& path) override;
    bool ShowSettingsSheet(const std::string& profile_path) override;
    void ShowAbout() override;

private:
    void BuildControls();
    void SetButtonIcons();
    /* Runs `work` on the user-interface thread: at once when called there, else queued. */
    template <typename Work> void OnUiThread(Work work);

    void OnCloseWindow(wxCloseEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnListSelection(wxListEvent& event);
    void OnListKey(wxListEvent& event);

    CThemeApiLoader theme_loader_;  // outlives the buttons: destroyed after the children
    CConvertDlg logic_;
    wxListCtrl* list_ = nullptr;
    SmoothProgressBar* progress_ = nullptr;
    wxChoice* mode_ = nullptr;
    wxTextCtrl* output_path_ = nullptr;
    wxRadioButton* policy_[3] = {};
    CThemedIconPushButton* start_stop_ = nullptr;

    std::mutex rows_mutex_;
    std::vector<std::string> rows_;  // column 0 of every row, for the worker
    bool click_pending_ = false;      // a selection change waits to be counted
};

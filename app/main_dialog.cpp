// The main dialog's handlers: building the file list, the output controls, the
// context menu, the other dialogs and closing. They run on the user-interface
// thread and reach the window only through the ControlHost.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "app/convert_dlg.h"
#include "platform/files.h"
#include "platform/profile.h"

namespace {

constexpr const char* kEngineMissing = "Load proc.dll failed, please reinstall!";

// Each byte is cast to unsigned char before tolower, so bytes above 127 never reach it as negative
// values.
std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool IsInputExtension(const std::string& path)
{
    // The comparison ignores case: "Job.PCL" and "a.Px3" pass, while ".pdf" and a name without an
    // extension fail.
    const std::string ext = Lower(plat::SplitPath(path).ext);
    return ext == ".pcl" || ext == ".prn" || ext == ".pxl" || ext == ".px3";
}

// The shell opens only what exists: a regular file or a folder.
bool ExistsToOpen(const std::string& path)
{
    std::error_code ec;
    // The error_code overload makes a missing or unreadable path return false instead of throwing.
    const std::filesystem::file_status st = std::filesystem::status(path, ec);
    return !ec && (std::filesystem::is_regular_file(st) || std::filesystem::is_directory(st));
}

std::string WithSlash(const std::string& folder)
{
    // Example: "out" becomes "out/", and "out/" is returned unchanged.
    return !folder.empty() && folder.back() == '/' ? folder : folder + '/';
}

}  // namespace

bool CConvertDlg::CheckEngine() const
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // status follows symbolic links, so a link to an executable regular file passes.
    const fs::file_status st = fs::status(engine_path_, ec);
    if (ec || !fs::is_regular_file(st))
        return false;
    // Any one execute bit is enough. Example: mode 0644 gives false, and 0744 or 0701 gives true.
    const fs::perms exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    return (st.permissions() & exec) != fs::perms::none;
}

bool CConvertDlg::OnInitDialog()
{
    // On false nothing below runs: profile_path stays unset, no controls are prepared and no
    // settings are read.
    if (!CheckEngine()) {
        host_->ShowError(kEngineMissing);
        return false;
    }
    // Each user keeps settings of their own, also when the program's folder is
    // not theirs to write; a Profile.ini beside the program is where a new
    // user's settings start from.
    profile_path = PrepareUserProfile(plat::ConfigFolder(), utility_.PathBesideExe("Profile.ini"));
    // Remove and Start/Stop stay disabled until AfterAdding finds at least one row.
    host_->EnableControl(kIdRemove, false);
    host_->EnableControl(kIdStartStop, false);
    host_->ShowProgress(false);
    ShowFileCount(0);
    ShowSelectedCount(0);
    // ShowModeAndPolicy receives output_mode and exists_policy as they stand after
    // LoadOutputSettings. OnOutputModeChange then reads them back from the controls and fills the
    // path label, so this order matters.
    LoadOutputSettings();
    host_->ShowModeAndPolicy(output_mode, exists_policy);
    OnOutputModeChange();
    LoadSettings();
    // A non-empty warning is shown once, after all controls are set up, and does not stop the
    // start.
    if (!settings_warning.empty())
        host_->ShowError(settings_warning);
    return true;
}

void CConvertDlg::ShowSelectedCount(int count)
{
    host_->SetLabelText(kIdSelectedLabel, "Selected: " + std::to_string(count));
}

void CConvertDlg::ShowFileCount(int count)
{
    host_->SetLabelText(kIdCountLabel, "Files Count: " + std::to_string(count));
}

bool CConvertDlg::AddFile(const std::string& path)
{
    // Returns false for an empty path, a missing file or a name without a .pcl, .prn, .pxl or .px3
    // extension. The callers ignore the result and rely on RowCount.
    if (path.empty())
        return false;
    // Kept absolute: the row names the same file whatever the current folder
    // becomes, and no name of it can read as an engine option.
    const std::string absolute = plat::AbsolutePath(path);
    if (!utility_.FileExists(absolute) || !IsInputExtension(absolute))
        return false;
    const int row = host_->AppendRow(absolute, std::to_string(utility_.FileSizeKB(absolute)) + " KB",
                                     kStatusReady);
    // Each new row is selected as it is added; AfterAdding later moves the selection back to row
    // 0.
    SelectRow(row);
    return true;
}

void CConvertDlg::AfterAdding()
{
    // When nothing was added to an empty list, the counts and the disabled buttons stay as they
    // were.
    const int rows = host_->RowCount();
    if (rows == 0)
        return;
    ShowFileCount(rows);
    ShowSelectedCount(1);
    SelectRow(0);
    host_->EnableControl(kIdRemove, true);
    host_->EnableControl(kIdStartStop, true);
}

bool CConvertDlg::AddFolder(const std::string& folder)
{
    const std::string base = WithSlash(folder);
    // Name order, so a folder adds the same way every time.
    std::vector<std::string> names;
    std::error_code ec;
    // With the error_code constructor, a missing or unreadable folder returns false before the
    // window is disabled.
    std::filesystem::directory_iterator it(base, ec);
    if (ec)
        return false;  // no such folder, or not readable
    // Iteration stops at the first increment error, but the names collected up to then are still
    // added. Only the top level is read; subfolders are not entered.
    for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        // An entry whose type cannot be read counts as not a folder and goes to AddFile, which
        // filters it by existence and extension.
        if (!it->is_directory(type_ec))
            names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    host_->EnableWindow(false);
    for (const std::string& name : names) {
        AddFile(base + name);
        // PumpMessages between files lets the window process events while it is disabled during a
        // long add.
        host_->PumpMessages();
    }
    host_->EnableWindow(true);
    AfterAdding();
    return true;
}

void CConvertDlg::OnAdd()
{
    // The last chosen path is where the file dialog starts. It is written back only after a
    // non-empty choice.
    const std::string last = plat::ProfileGetString(profile_path, kProfileSection, "AddFile", "");
    const std::vector<std::string> chosen = host_->ChooseInputFiles(last);
    if (chosen.empty())
        return;
    host_->EnableWindow(false);
    for (const std::string& path : chosen) {
        AddFile(path);
        host_->PumpMessages();
    }
    // chosen.back() is stored whether or not AddFile accepted that file.
    plat::ProfileWriteString(profile_path, kProfileSection, "AddFile", chosen.back());
    host_->EnableWindow(true);
    AfterAdding();
}

void CConvertDlg::OnAddFolder()
{
    const std::string folder = host_->ChooseFolder("Select folder:");
    if (!folder.empty())
        AddFolder(folder);
}

void CConvertDlg::OnDropFiles(const std::vector<std::string>& paths)
{
    // Drops are ignored while busy is non-zero.
    if (busy.load() != 0 || paths.empty())
        return;
    host_->EnableWindow(false);
    for (const std::string& path : paths)
        AddFile(path);  // folders and missing files fail its existence test
    host_->EnableWindow(true);
    AfterAdding();
}

void CConvertDlg::OnRemove()
{
    const std::vector<int> selected = host_->SelectedRows();
    if (selected.empty())
        return;
    // Rows are deleted from the back of SelectedRows. When that list is ascending, each deletion
    // leaves the remaining indices pointing at the same rows.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it)
        host_->DeleteRow(*it);
    const int rows = host_->RowCount();
    ShowFileCount(rows);
    if (rows == 0) {
        host_->EnableControl(kIdRemove, false);
        host_->EnableControl(kIdStartStop, false);
        ShowSelectedCount(0);
        return;
    }
    // The selection moves to the row before the first removed one. Example: removing rows 3 and 4
    // selects row 2; removing row 0 selects the new row 0.
    SelectRow(selected.front() > 0 ? selected.front() - 1 : 0);
    ShowSelectedCount(1);
}

void CConvertDlg::OnClearAll()
{
    if (host_->RowCount() == 0)
        return;
    host_->DeleteAllRows();
    host_->EnableControl(kIdRemove, false);
    host_->EnableControl(kIdStartStop, false);
    ShowFileCount(0);
    ShowSelectedCount(0);
}

void CConvertDlg::OnListClick()
{
    if (busy.load() != 0 || host_->RowCount() == 0)
        return;
    // Remove is enabled exactly when at least one row is selected.
    const int selected = static_cast<int>(host_->SelectedRows().size());
    host_->EnableControl(kIdRemove, selected > 0);
    ShowSelectedCount(selected);
}

void CConvertDlg::OnListRightClick()
{
    if (busy.load() != 0)
        return;
    OnListClick();
    const bool any_selected = !host_->SelectedRows().empty();
    const bool any_rows = host_->RowCount() > 0;
    // OnListClick runs first so the counts and the Remove button match the selection the menu is
    // built for. A returned id outside the five cases, such as a dismissal, does nothing.
    OnMenuCommand(host_->TrackContextMenu(any_selected, any_rows, any_selected));
}

void CConvertDlg::OnListKeyDown(ListKey key)
{
    if (busy.load() != 0)
        return;
    if (key == kKeyDelete) {
        OnRemove();
    } else if (key == kKeySelectAll) {
        host_->SelectAllRows();
        const int rows = host_->RowCount();
        // Remove is enabled only when there are rows, and the selected count shows every row.
        if (rows > 0)
            host_->EnableControl(kIdRemove, true);
        ShowSelectedCount(rows);
    }
}

void CConvertDlg::OnViewOriginal()
{
    const std::vector<int> selected = host_->SelectedRows();
    if (selected.empty())
        return;
    // Only the first selected row is opened, even when several are selected.
    const std::string path = host_->RowPath(selected.front());
    if (ExistsToOpen(path))
        host_->OpenWithShell(path);
}

void CConvertDlg::OnMenuCommand(int id)
{
    switch (id) {
    case kMenuAddFiles: OnAdd(); break;
    case kMenuAddFolder: OnAddFolder(); break;
    case kMenuDelete: OnRemove(); break;
    case kMenuClearAll: OnClearAll(); break;
    case kMenuViewOriginal: OnViewOriginal(); break;
    default: break;  // the menu was dismissed
    }
}

void CConvertDlg::OnOutputModeChange()
{
    host_->ReadModeAndPolicy(&output_mode, &exists_policy);
    // Only modes 0 (a file, from OnBrowse) and 1 (a folder) have a path. Any other mode blanks the
    // label and disables the path, Browse and Explore controls.
    const bool has_path = output_mode == 0 || output_mode == 1;
    host_->SetLabelText(kIdOutputPath, output_mode == 0 ? path0 : output_mode == 1 ? path1 : "");
    for (int id : {kIdOutputPath, kIdBrowse, kIdExplore})
        host_->EnableControl(id, has_path);
}

void CConvertDlg::OnBrowse()
{
    host_->ReadModeAndPolicy(&output_mode, &exists_policy);
    if (output_mode == 0) {
        std::string path = host_->ChooseOutputFile();
        if (path.empty())
            return;
        // The ".pdf" test ignores case. Example: "a.PDF" is kept, "a" becomes "a.pdf", and "x.pd"
        // becomes "x.pd.pdf".
        if (path.size() < 4 || Lower(path.substr(path.size() - 4)) != ".pdf")
            path += ".pdf";
        host_->SetLabelText(kIdOutputPath, path);
        path0 = path;
    } else if (output_mode == 1) {
        const std::string folder = host_->ChooseFolder("Please select an output folder...");
        if (folder.empty())
            return;
        // The folder is stored with a trailing slash, like the folders AddFolder reads.
        path1 = WithSlash(folder);
        host_->SetLabelText(kIdOutputPath, path1);
    }
}

void CConvertDlg::OnExplore()
{
    // The path comes from the label, which holds path0 or path1 according to the mode shown.
    const std::string path = host_->ControlText(kIdOutputPath);
    if (ExistsToOpen(path))
        host_->OpenWithShell(path);  // a folder not made yet is not reported
}

void CConvertDlg::OnAboutOrHelp()
{
    // While busy, this command opens help.html beside the program instead of the About dialog.
    if (busy.load() != 0) {
        const std::string help = utility_.PathBesideExe("help.html");
        if (ExistsToOpen(help))
            host_->OpenWithShell(help);
        return;
    }
    host_->ShowAbout();
}

void CConvertDlg::OnSettings()
{
    // ShowSettingsSheet returns true only when the sheet was confirmed with OK.
    if (host_->ShowSettingsSheet(profile_path))
        LoadSettings();  // the pages wrote their keys; the output-mode keys stay as they are
}

bool CConvertDlg::OnClose()
{
    // Closing is refused while busy, and the output settings are saved only when the close is
    // accepted.
    if (busy.load() != 0)
        return false;
    SaveOutputSettings();
    return true;
}

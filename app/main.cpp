// quillcraft: converts the PCL files named on the command line with the settings
// of Profile.ini beside the executable, printing each file's status. The window
// replaces this console front end.
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "app/convert_dlg.h"

namespace {

// The file list as a console: rows are the arguments, statuses are printed.
class ConsoleHost : public ControlHost {
public:
    explicit ConsoleHost(std::vector<std::string> paths)
        : paths_(std::move(paths)), statuses_(paths_.size()) {}
    void SetModeAndPolicy(int32_t mode, int32_t policy)
    {
        mode_ = mode;
        policy_ = policy;
    }

    int RowCount() override { return static_cast<int>(paths_.size()); }
    std::string RowPath(int row) override { return paths_[row]; }
    void SetRowStatus(int row, const std::string& status) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        statuses_[row] = status;
        if (status == "Succeed" || status == "Failed" || status == "Skiped")
            std::printf("%s: %s\n", paths_[row].c_str(), status.c_str());
    }
    void SelectRow(int) override {}
    void SetProgress(int) override {}
    void ShowProgress(bool) override {}
    void SetLabelText(int, const std::string&) override {}
    void SetButton(int, int, const std::string&) override {}
    void EnableControl(int, bool) override {}
    void ReadModeAndPolicy(int32_t* mode, int32_t* policy) override
    {
        *mode = mode_;
        *policy = policy_;
    }
    bool AllSucceeded()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& s : statuses_)
            if (s != "Succeed")
                return false;
        return true;
    }

private:
    std::vector<std::string> paths_;
    std::vector<std::string> statuses_;
    int32_t mode_ = 1;
    int32_t policy_ = 0;
    std::mutex mutex_;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: quillcraft FILE.pcl...\n"
                             "Converts each file to PDF with the settings of Profile.ini "
                             "beside the program.\n");
        return 2;
    }
    ConsoleHost console(std::vector<std::string>(argv + 1, argv + argc));
    CConvertDlg dlg(&console);
    dlg.profile_path = CAppUtility().PathBesideExe("Profile.ini");
    dlg.LoadOutputSettings();
    dlg.LoadSettings();
    if (!dlg.settings_warning.empty())
        std::fprintf(stderr, "quillcraft: %s\n", dlg.settings_warning.c_str());

    // The loaded mode and policy stand for the dialog's controls.
    console.SetModeAndPolicy(dlg.output_mode, dlg.exists_policy);
    dlg.OnStartConverting();
    dlg.JoinThreads();
    return console.AllSucceeded() ? 0 : 1;
}

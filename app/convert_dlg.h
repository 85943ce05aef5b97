#pragma once
// The main dialog's logic: settings, the conversion job, the engine runner and
// the worker and watchdog threads. The window around it is a ControlHost.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "app/app_utility.h"
#include "app/control_host.h"
#include "app/settings.h"
#include "platform/process.h"
#include "platform/process_table.h"

// The engine's command line: the pieces as text (each ends in one blank; joined
// they are the command line shown and compared) and the argument vector the
// engine is started with (each piece without its trailing blank and without the
// quotes of the text form).
struct EngineCommand {
    std::vector<std::string> pieces;
    std::vector<std::string> argv;

    /* Appends a piece and its argument. */
    void Add(const std::string& piece, const std::string& arg);
    /* The command line text: every piece joined. */
    std::string Text() const;
};

class CConvertDlg {
public:
    /* `host` is borrowed and must outlive the dialog; `processes` (borrowed, may be
       null for the system's table) is what the watchdog looks at. */
    explicit CConvertDlg(ControlHost* host, plat::ProcessTable* processes = nullptr);
    /* Joins the worker and the watchdog. A derived class that overrides a seam
       calls JoinThreads in its own destructor. */
    virtual ~CConvertDlg();

    CConvertDlg(const CConvertDlg&) = delete;
    CConvertDlg& operator=(const CConvertDlg&) = delete;

    // Settings members (read by the job; changed only while idle).
    std::string profile_path;        // Profile.ini
    int32_t output_mode = -1;        // 0 combine, 1 destination folder, 2 beside the source
    int32_t exists_policy = -1;      // 0 overwrite, 1 new numbered file, 2 skip
    std::string path0;               // output file of the combined mode
    std::string path1;               // destination folder of mode 1, ending in '/'
    OutputSettings output_settings;
    WatermarkSettings watermark_settings;
    std::string page_size_option;    // "-g%dx%d " or empty
    std::string settings_warning;    // why the last load could not read everything; empty when fine

    // Shared with the worker and the watchdog.
    std::atomic<int> busy{0};          // 0 idle, 1 converting
    std::atomic<int> stop_request{0};  // 1: stop before the next row (and end a running engine)

    /* The engine program run (default: "proc.dll" beside the executable). */
    void SetEnginePath(const std::string& path) { engine_path_ = path; }
    const std::string& EnginePath() const { return engine_path_; }

    /* Converts one row into its own PDF; 0 when skipped, else 1. */
    int ConvertOneFile(int row, int count);
    /* Converts every row into the one file `path0`; 0 when skipped, else 1. */
    int ConvertCombined(int count);
    /* `name` itself when no file of that name exists, else the first free
       "<folder><name>_%03d<ext>" (counter from 1, no upper bound). */
    std::string MakeUniqueName(const std::string& name) const;
    /* Builds the options between the fixed head and the inputs (output file to
       rotation) for `output_name`; false (nothing appended) when the name is
       refused: empty, or beginning with '|' or '%'. */
    bool AppendOptions(EngineCommand* command, const std::string& output_name) const;

    /* Runs the engine with `command` and waits for it; result -2 when it could not
       be started, else 1. A stop request ends the engine's process group. */
    virtual plat::RunResult RunEngine(const EngineCommand& command);
    /* Stamps the watermark onto a produced file. Does nothing until the
       post-processing is plugged in. */
    virtual void StampPdf(const std::string& path);

    /* The Start/Stop button: starts a conversion when idle, requests a stop when busy. */
    void OnStartConverting();
    /* Enables (1) or disables (0) the controls that could change settings or the
       list, and hides (1) or shows (0) the progress bar. */
    void EnableControls(int enable);
    /* The worker thread's body. */
    void ConvertThreadProc();
    /* The watchdog thread's body: ends crash reporters of ours, then our engines. */
    void WatchdogThreadProc();
    /* Selects one row of the list. */
    void SelectRow(int row);
    /* Waits until the worker and the watchdog have ended. */
    void JoinThreads();

    /* Reads mode, exists, path0 and path1; creates the default folder. */
    void LoadOutputSettings();
    /* Transfers the controls, then writes path0, path1, mode and exists. */
    void SaveOutputSettings();
    /* Reads the watermark keys. */
    void LoadWatermarkSettings();
    /* Reads the watermark and output settings and rebuilds the page-size option. */
    void LoadSettings();

private:
    /* Runs the engine (unless `allowed` is false) and judges the output: true only
       when the engine started, was neither crashed nor stopped, wrote `output`
       during this run and the file passes the size test. */
    bool RunAndJudge(const EngineCommand& command, const std::string& output, bool allowed);

    ControlHost* host_;
    plat::ProcessTable* processes_;
    CAppUtility utility_;
    std::string engine_path_;
    std::thread worker_;
    std::thread watchdog_;
};

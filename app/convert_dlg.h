#pragma once
// The main dialog's logic: settings, the conversion job, the engine runner and
// the worker and watchdog threads. The window around it is a ControlHost.
#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/app_utility.h"
#include "app/control_host.h"
#include "app/settings.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/process_table.h"

// The status texts of a list row (column 2).
inline constexpr const char kStatusReady[] = "Ready";             // added, waiting
inline constexpr const char kStatusBegun[] = "Converting.";       // a per-file job began
inline constexpr const char kStatusSkipped[] = "Skiped";          // the output exists, policy 2
inline constexpr const char kStatusAdded[] = "Added";             // joined the combined run
inline constexpr const char kStatusBuilt[] = "Converting..";      // command line built
inline constexpr const char kStatusStarting[] = "Converting...";  // the engine is about to run
inline constexpr const char kStatusRan[] = "Converting....";      // the engine has ended
inline constexpr const char kStatusSucceeded[] = "Succeed";       // the output passed the size test
inline constexpr const char kStatusFailed[] = "Failed";           // no usable output
// Every status a row can show, in the order in which they can appear.
inline constexpr const char* kRowStatuses[] = {
    kStatusReady, kStatusBegun, kStatusSkipped, kStatusAdded, kStatusBuilt,
    kStatusStarting, kStatusRan, kStatusSucceeded, kStatusFailed};

// The engine's command line: the pieces as text (each ends in one blank; joined
// they are the command line shown and compared) and the argument vector the
// engine is started with (each piece without its trailing blank and without the
// quotes of the text form). The text names the output file the user gets; the
// engine itself writes a temporary file beside it (RedirectOutput).
struct EngineCommand {
    std::vector<std::string> pieces;
    std::vector<std::string> argv;
    size_t output_arg = static_cast<size_t>(-1);  // index of "-sOutputFile=" in argv, if any
    bool stoppable = false;  // a stop request may end this run once the engine looks hung

    /* Appends a piece and its argument. */
    void Add(const std::string& piece, const std::string& arg);
    /* The command line text: every piece joined. */
    std::string Text() const;
    /* Points the engine's output argument at `path` ('%' doubled); the text
       keeps the output name. */
    void RedirectOutput(const std::string& path);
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
    std::atomic<int> busy{0};          // 0 idle, 1 converting (back to 0 on the window's
                                       // thread, after the run's last window calls)
    std::atomic<int> stop_request{0};  // 1: stop before the next row
    // How long an engine may still run after a stop request before it counts
    // as hung and is ended with its process group (in every mode).
    unsigned stop_limit_ms = 30000;
    // While StampPdf runs: the output name its file (a temporary one beside it)
    // will be given once stamped.
    std::string current_output;

    /* The engine program run (default: "proc.dll" beside the executable). */
    void SetEnginePath(const std::string& path) { engine_path_ = path; }
    const std::string& EnginePath() const { return engine_path_; }

    /* Forgets the outputs of the last run: the next row begins a new run. The
       worker calls it before its first row. */
    void BeginRun();
    /* Converts one row into its own PDF; 0 when skipped, else 1. A name this
       run has written already is never replaced: the row takes the first
       numbered name this run has not written, says so in the log, and the
       policy then applies to that name. A Failed or Skiped row logs its
       input, output and cause; a Succeed row whose engine exited with an
       error status logs that its file was kept. */
    int ConvertOneFile(int row, int count);
    /* Converts every row into the one file `path0`; 0 when skipped or stopped
       before the engine ran (the rows already "Added" show "Ready" again),
       else 1. Rows are logged one line each, as in ConvertOneFile. */
    int ConvertCombined(int count);
    /* `name` itself when no directory entry of that name exists (a dangling link
       counts as one) and this run has not written it, else the first such free
       "<folder><name>_%03d<ext>" (counter from 1, no upper bound). */
    std::string MakeUniqueName(const std::string& name) const;
    /* Builds the options between the fixed head and the inputs (output file to
       rotation) for `output_name`, made absolute first; false (nothing appended)
       when the name is refused: empty, or (absolute) beginning with '|' or '%'. */
    bool AppendOptions(EngineCommand* command, const std::string& output_name) const;

    /* Runs the engine with `command` and waits for it; result -2 when it could not
       be started, else 1. A stoppable command's engine that is still running
       `stop_limit_ms` after a stop request is ended with its process group. */
    virtual plat::RunResult RunEngine(const EngineCommand& command);
    /* Stamps the watermark onto every page of a produced file as an incremental
       update (also with the watermark off: the pages are then written again
       unstamped). When the file is not a PDF at all (no "%PDF-" header in
       its first 1024 bytes, or nothing the reader can open even by
       rebuilding its cross-reference) nothing is written or told, and the
       result says why. Otherwise the result is empty: when the file is
       encrypted with passwords that do not open it, a page cannot be stamped
       or the update fails, the file stays as the engine wrote it and one line
       (the file and the reason, never a password) goes to standard error and
       to "quillcraft.log" in the folder of `profile_path`. */
    virtual std::string StampPdf(const std::string& path);
    /* Tells `text` in one line, the local time in front: on standard error and
       appended to "quillcraft.log" in the folder of `profile_path` (when set).
       Callers never put a password in it. */
    void Log(const std::string& text) const;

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
    /* Waits until the worker and the watchdog have ended; the busy flag and the
       stop request are 0 afterwards. */
    void JoinThreads();

    /* Reads mode, exists, path0 and path1; creates the default folder. */
    void LoadOutputSettings();
    /* Transfers the controls, then writes path0, path1, mode and exists. */
    void SaveOutputSettings();
    /* Reads the watermark keys. */
    void LoadWatermarkSettings();
    /* Reads the watermark and output settings and rebuilds the page-size option. */
    void LoadSettings();

    // The window's handlers (user-interface thread). Each list and button
    // handler that could change the list or the settings does nothing while busy
    // where noted; the buttons that reach the others are disabled while busy.

    /* Start-up after the window is built: checks the engine (false, after the
       error message, when it is missing: the window must close), forms the
       Profile.ini path, loads the settings and fills the output controls. */
    bool OnInitDialog();
    /* True when the engine beside the executable is an executable regular file. */
    bool CheckEngine() const;
    /* Appends a row for `path` when it names an existing file with one of the
       extensions .pcl .prn .pxl .px3 (any case) and selects it; true when added. */
    bool AddFile(const std::string& path);
    /* Adds the files (not the sub-folders) of `folder`, in name order; false when
       the folder could not be read. */
    bool AddFolder(const std::string& folder);
    /* "Add" and "Add File(s)...": the open-file dialog, then every chosen file. */
    void OnAdd();
    /* "Add Folder" and "Add Folder...": the folder browser, then AddFolder. */
    void OnAddFolder();
    /* Files dropped onto the window (ignored while busy). */
    void OnDropFiles(const std::vector<std::string>& paths);
    /* "Remove", "Delete Selected Items" and Del: removes the selected rows. */
    void OnRemove();
    /* "Clear All Items". */
    void OnClearAll();
    /* A click in the list (ignored while busy): "Remove" and "Selected: %d". */
    void OnListClick();
    /* A right click in the list (ignored while busy): the context menu. */
    void OnListRightClick();
    /* A key in the list (ignored while busy): Del removes, Ctrl+A selects all. */
    void OnListKeyDown(ListKey key);
    /* "View Original File": opens the first selected input. */
    void OnViewOriginal();
    /* Runs a context-menu command. */
    void OnMenuCommand(int id);
    /* The output-mode combo: shows path0, path1 or nothing, enables accordingly. */
    void OnOutputModeChange();
    /* "Browse...": the output file (mode 0) or folder (mode 1). */
    void OnBrowse();
    /* "Explore...": opens the shown output file or folder. */
    void OnExplore();
    /* About/Help: the help file while busy, else the About dialog. */
    void OnAboutOrHelp();
    /* "Settings": the settings sheet; reloads the settings when it was confirmed. */
    void OnSettings();
    /* The close command: false (refused) while busy; else saves the output
       settings and answers true. The window then joins the threads and goes. */
    bool OnClose();

private:
    /* The if-file-exists policy on `output`: false when the output exists and is
       to be skipped; a new numbered name replaces it under policy 1. Under
       the other policies a name this run has written gives way to the first
       numbered name it has not, which the policy then judges. */
    bool ApplyExistsPolicy(std::string* output) const;
    /* True when this run has put a file at `name` (by its text, or another
       name of the same folder entry). */
    bool WrittenThisRun(const std::string& name) const;
    /* The first "<folder><name>_%03d<ext>" of `name` that this run has not
       written, whether or not it exists. */
    std::string NextNameNotWrittenThisRun(const std::string& name) const;
    // One engine run's file, still under its temporary name beside the output.
    struct EngineOutput {
        std::string temp;       // empty when none was made
        bool produced = false;  // the run went well and the file passed the size test
        std::string cause;      // when not produced: why, in words for the log
        std::string note;       // when produced: what the log still tells, or empty
    };
    /* Runs the engine (unless `refused` names a cause) into a fresh temporary
       file beside `output` and judges it there: produced only when the engine
       started, neither crashed nor was ended as hung, and the file passes the
       size test. The output name itself is not touched. */
    EngineOutput RunIntoTemporary(const EngineCommand& command, const std::string& output,
                                  const std::string& refused);
    /* A produced file is stamped and then renamed onto `*output` (under "new
       file" the next free name when `*output` was taken meanwhile, written
       back; under "skip" nothing replaces what appeared); true when it is in
       place, and the name is this run's. Otherwise (not produced, not a PDF
       at all, or the rename failed) the temporary file is removed, `*output`
       stays as it was and `*cause` says why. */
    bool FinishOutput(const EngineOutput& result, std::string* output, std::string* cause);
    /* Pieces 6 to 19 for `output`; an empty text, or why the engine must not
       run (a refused output name, or encryption with a stored password that
       was lost). */
    std::string AppendRunOptions(EngineCommand* command, const std::string& output) const;
    /* Renames the finished `temp` onto `*output` by the policy; true when done
       (`*output` then names the file), else `*cause` says why. */
    bool PutInPlace(const std::string& temp, std::string* output, std::string* cause) const;
    /* One log line for a row that shows `status` (Failed or Skiped). */
    void LogRow(const std::string& input, const std::string& output, const char* status,
                const std::string& cause) const;
    /* After a way of adding: the labels, row 0 selected, "Remove" and Start/Stop
       enabled, when the list holds rows. */
    void AfterAdding();
    /* "Selected: %d" and "Files Count: %d". */
    void ShowSelectedCount(int count);
    void ShowFileCount(int count);

    ControlHost* host_;
    plat::ProcessTable* processes_;
    CAppUtility utility_;
    std::string engine_path_;
    // The outputs this run has put in place, by name (lexically normal) and by
    // folder entry. Worker thread only.
    std::set<std::string> run_names_;
    std::set<plat::EntryId> run_entries_;
    std::thread worker_;
    std::thread watchdog_;
};

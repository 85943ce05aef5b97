#include "app/convert_dlg.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/profile.h"

namespace {

constexpr const char* kEngineName = "proc.dll";
constexpr const char* kCrashReporterName = "WerFault.exe";

// The engine reads '%' in its output name as a page-number template; "%%" is a literal '%'.
std::string DoublePercent(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '%')
            out += '%';
    }
    return out;
}

// Pieces 1 to 5: the engine and its fixed device and batch options.
void AppendHead(EngineCommand* command)
{
    command->Add(std::string(kEngineName) + " ", kEngineName);
    for (const char* option : {"-sDEVICE=pdfwrite", "-dNOPAUSE", "-dBATCH", "-dSAFER"})
        command->Add(std::string(option) + " ", option);
}

// A document-information value, wrapped in parentheses inside the quotes of the text form.
void AppendInfo(EngineCommand* command, const char* key, const std::string& value)
{
    const std::string option = std::string("-w") + key + "=";
    command->Add(option + "\"(" + value + ")\" ", option + "(" + value + ")");
}

// The absolute form of a path; an empty path stays empty.
std::string Absolute(const std::string& path)
{
    return path.empty() ? path : plat::AbsolutePath(path);
}

// Absolute, so that no input name can read as an option ("-report.pcl").
void AppendInput(EngineCommand* command, const std::string& path)
{
    const std::string absolute = Absolute(path);
    command->Add("\"" + absolute + "\" ", absolute);
}

// `folder` and `name` joined by exactly one '/', whatever the folder ends with
// (a setting typed by hand often has no trailing separator). An empty folder
// leaves the name as it is.
std::string JoinFolder(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    const size_t end = folder.find_last_not_of('/');
    return (end == std::string::npos ? std::string() : folder.substr(0, end + 1)) + "/" + name;
}

// The first "<drive><folder><name>_%03d<ext>" made from `name` (counter from
// 1, no upper bound) that `taken` does not claim.
template <typename Taken>
std::string FirstNumberedName(const std::string& name, Taken taken)
{
    // Split first: the result replaces the name it was made from.
    const plat::PathParts parts = plat::SplitPath(name);
    for (long long counter = 1;; ++counter) {
        char number[32];
        std::snprintf(number, sizeof number, "_%03lld", counter);
        std::string candidate = parts.drive + parts.dir + parts.name + number + parts.ext;
        if (!taken(candidate))
            return candidate;
    }
}

// The text under which a written output is remembered for the run: "//", "."
// and ".." of the absolute name folded away.
std::string RunKey(const std::string& name)
{
    return std::filesystem::path(name).lexically_normal().string();
}

std::string SystemMessage(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

// A duration as the user set it: whole seconds where it is one.
std::string Duration(unsigned ms)
{
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// Why an engine run produced nothing usable, from what the runner saw and the
// size of the file it left. Never the command line: it holds the passwords.
std::string EngineCause(const plat::RunResult& run, const std::string& temp, unsigned stop_limit_ms)
{
    if (run.result == -2)
        return "the engine could not be started" +
               (run.start_error != 0 ? ": " + SystemMessage(run.start_error) : std::string());
    if (run.stopped)
        return "the engine was still running " + Duration(stop_limit_ms) +
               " after Stop and was ended as hung";
    if (run.signaled && !run.ended_by_us)
        return "the engine crashed (signal " + std::to_string(run.signal) + ")";
    const uint64_t size = plat::FileSize(temp).value_or(0);
    std::string how = run.exited ? "the engine exited with status " + std::to_string(run.exit_code)
                                 : std::string("the engine was ended after closing its output");
    return how + " and wrote " + std::to_string(size) +
           " bytes, fewer than the 103 of a usable PDF file";
}

// Permission value: every permission allowed, less the bits of each checked box.
// With revision 3 each box also takes its finer bit: printing the high-quality
// print bit (12), changing the assembly bit (11), form fields the form-fill bit
// (9). Extraction for accessibility (bit 10) stays allowed.
int32_t PermissionValue(const OutputSettings& s)
{
    uint32_t p = static_cast<uint32_t>(-4);
    if (s.noprint == 1)
        p &= ~(4u | 2048u);
    if (s.nochange == 1)
        p &= ~(8u | 1024u);
    if (s.nocopy == 1)
        p &= ~16u;
    if (s.noadd == 1)
        p &= ~(32u | 256u);
    return static_cast<int32_t>(p);
}

}  // namespace

void EngineCommand::Add(const std::string& piece, const std::string& arg)
{
    pieces.push_back(piece);
    argv.push_back(arg);
}

std::string EngineCommand::Text() const
{
    std::string text;
    for (const std::string& piece : pieces)
        text += piece;
    return text;
}

void EngineCommand::RedirectOutput(const std::string& path)
{
    if (output_arg < argv.size())
        argv[output_arg] = "-sOutputFile=" + DoublePercent(path);
}

CConvertDlg::CConvertDlg(ControlHost* host, plat::ProcessTable* processes)
    : host_(host),
      processes_(processes ? processes : &plat::SystemProcessTable()),
      engine_path_(plat::ExecutableFolder() + kEngineName)
{
}

CConvertDlg::~CConvertDlg()
{
    JoinThreads();
}

void CConvertDlg::JoinThreads()
{
    if (worker_.joinable()) {
        worker_.join();
        // The run is over. The flags are cleared on the window's thread, which
        // may be this one, waiting here: the watchdog must not wait for that.
        stop_request.store(0);
        busy.store(0);
    }
    if (watchdog_.joinable())
        watchdog_.join();
}

void CConvertDlg::BeginRun()
{
    run_names_.clear();
    run_entries_.clear();
}

bool CConvertDlg::WrittenThisRun(const std::string& name) const
{
    if (run_names_.empty())
        return false;
    if (run_names_.count(RunKey(name)))
        return true;
    // Another name of a folder this run wrote into (a link among the folders).
    const std::optional<plat::EntryId> entry = plat::GetEntryId(name);
    return entry && run_entries_.count(*entry);
}

std::string CConvertDlg::MakeUniqueName(const std::string& name) const
{
    auto taken = [this](const std::string& candidate) {
        return plat::EntryExists(candidate) || WrittenThisRun(candidate);
    };
    return taken(name) ? FirstNumberedName(name, taken) : name;
}

std::string CConvertDlg::NextNameNotWrittenThisRun(const std::string& name) const
{
    return FirstNumberedName(
        name, [this](const std::string& candidate) { return WrittenThisRun(candidate); });
}

bool CConvertDlg::AppendOptions(EngineCommand* command, const std::string& output_name) const
{
    // "|cmd" and "%pipe%cmd" would make the engine run a command instead of
    // writing a file. Judged on the absolute name: a relative "|x.pdf" is a
    // file of the current folder.
    const std::string absolute = Absolute(output_name);
    if (absolute.empty() || absolute[0] == '|' || absolute[0] == '%')
        return false;
    const OutputSettings& s = output_settings;
    const std::string output = DoublePercent(absolute);
    command->output_arg = command->argv.size();
    command->Add("-sOutputFile=\"" + output + "\" ", "-sOutputFile=" + output);

    if (s.encrypt == 1) {
        const std::string& owner = s.opass.empty() ? s.defopass : s.opass;
        command->Add("-sOwnerPassword=" + owner + " ", "-sOwnerPassword=" + owner);
        if (!s.upass.empty())
            command->Add("-sUserPassword=" + s.upass + " ", "-sUserPassword=" + s.upass);
        command->Add("-dEncryptionR=3 ", "-dEncryptionR=3");
        const char* key_length = s.level != 0 ? "-dKeyLength=128" : "-dKeyLength=40";
        command->Add(std::string(key_length) + " ", key_length);
        const std::string permissions = "-dPermissions=" + std::to_string(PermissionValue(s));
        command->Add(permissions + " ", permissions);
    }

    if (s.pagesize > 0 && !page_size_option.empty()) {
        std::string option = page_size_option;
        if (option.back() == ' ')
            option.pop_back();
        command->Add(page_size_option, option);
        const std::string xoff = "-wxoff=" + std::to_string(s.pagexoff);
        const std::string yoff = "-wyoff=" + std::to_string(s.pageyoff);
        command->Add(xoff + " ", xoff);
        command->Add(yoff + " ", yoff);
    } else {
        const std::string resolution = "-r" + std::to_string(s.xdpi) + "x" + std::to_string(s.ydpi);
        command->Add(resolution + " ", resolution);
    }

    if (!s.title.empty())
        AppendInfo(command, "Title", s.title);
    if (!s.creator.empty())
        AppendInfo(command, "Creator", s.creator);
    if (!s.author.empty())
        AppendInfo(command, "Author", s.author);
    if (!s.subject.empty())
        AppendInfo(command, "Subject", s.subject);
    if (!s.keywords.empty())
        AppendInfo(command, "Keywords", s.keywords);
    AppendInfo(command, "Producer", s.producer.empty() ? std::string(kProductTitle) : s.producer);

    if (s.rotate > 0) {
        const std::string rotate = "-wRotate=" + std::to_string(static_cast<long long>(s.rotate) * 90);
        command->Add(rotate + " ", rotate);
    }
    return true;
}

plat::RunResult CConvertDlg::RunEngine(const EngineCommand& command)
{
    plat::RunOptions options;
    options.exit_grace_ms = 1000;
    if (command.stoppable) {
        // A stop lets the current run finish; only a hung engine is ended.
        options.stop_request = &stop_request;
        options.stop_grace_ms = stop_limit_ms;
    }
    return plat::RunProcess(engine_path_, command.argv, options);  // output is thrown away
}

CConvertDlg::EngineOutput CConvertDlg::RunIntoTemporary(const EngineCommand& command,
                                                        const std::string& output,
                                                        const std::string& refused)
{
    EngineOutput result;
    if (!refused.empty()) {
        result.cause = refused;
        return result;
    }
    // The engine never sees the output name: it may be a link, a name the
    // engine would mangle, or a file that must survive a failed run.
    int error = 0;
    if (!plat::CreateTempBeside(output, &result.temp, &error)) {
        result.cause = "cannot write into the folder " + plat::SplitPath(output).dir + ": " +
                       SystemMessage(error);
        return result;
    }
    EngineCommand run_command = command;
    run_command.RedirectOutput(result.temp);
    const plat::RunResult run = RunEngine(run_command);

    // A crash, or an engine ended as hung, leaves whatever was written half
    // done. An engine that closed its output but lingered past the exit grace
    // was ended after its work: its file is judged like any other.
    const bool crashed = run.signaled && !run.ended_by_us;
    result.produced = run.result != -2 && !run.stopped && !crashed &&
                      utility_.FileSizeKB(result.temp) >= 1;
    if (!result.produced)
        result.cause = EngineCause(run, result.temp, stop_limit_ms);
    else if (run.exited && run.exit_code != 0)
        // An interpreter that met an error in the job still writes the pages
        // it managed: the file is kept, and the user can find the job.
        result.note = "the engine exited with status " + std::to_string(run.exit_code) +
                      "; its file was kept";
    return result;
}

bool CConvertDlg::FinishOutput(const EngineOutput& result, std::string* output, std::string* cause)
{
    bool in_place = false;
    if (result.produced) {
        current_output = *output;
        const std::string not_pdf = StampPdf(result.temp);
        current_output.clear();
        // What is not a PDF at all never takes the output's name.
        if (not_pdf.empty())
            in_place = PutInPlace(result.temp, output, cause);
        else
            *cause = not_pdf;
    } else {
        *cause = result.cause;
    }
    if (in_place) {
        run_names_.insert(RunKey(*output));
        if (const std::optional<plat::EntryId> entry = plat::GetEntryId(*output))
            run_entries_.insert(*entry);
    } else if (!result.temp.empty()) {
        plat::RemoveFile(result.temp);
    }
    return in_place;
}

bool CConvertDlg::PutInPlace(const std::string& temp, std::string* output, std::string* cause) const
{
    // Overwrite replaces the entry (a link goes, its target stays untouched);
    // the other policies never replace what took the name meanwhile. Names of
    // this run were given up before the engine ran.
    const bool replace = exists_policy != 1 && exists_policy != 2;
    std::string name = *output;
    for (int attempt = 0; attempt < 100; ++attempt) {
        int error = 0;
        switch (plat::MoveOnto(temp, name, replace, &error)) {
        case plat::MoveResult::Done:
            *output = name;
            return true;
        case plat::MoveResult::Failed:
            *cause = "cannot give the file the name " + name + ": " + SystemMessage(error);
            return false;
        case plat::MoveResult::Exists:
            if (exists_policy != 1) {
                *cause = "a file took the name while the engine ran, and Skip leaves it";
                return false;
            }
            name = MakeUniqueName(*output);
            break;
        }
    }
    *cause = "every numbered name tried was taken while the engine ran";
    return false;
}

bool CConvertDlg::ApplyExistsPolicy(std::string* output) const
{
    // "Create new file" passes over this run's names and every existing one.
    if (exists_policy == 1) {
        *output = MakeUniqueName(*output);
        return true;
    }
    // The other policies are about files from before the run: a name this run
    // wrote moves on to the first numbered name it has not written, and the
    // policy then judges that name (a copy left by an earlier run is replaced
    // or skipped like any other file).
    if (WrittenThisRun(*output))
        *output = NextNameNotWrittenThisRun(*output);
    if (exists_policy == 2)
        return !plat::EntryExists(*output);
    return true;
}

std::string CConvertDlg::AppendRunOptions(EngineCommand* command, const std::string& output) const
{
    if (!AppendOptions(command, output))
        return "the output name cannot be given to the engine";
    // Never encrypt with a password that was lost on loading.
    if (output_settings.encrypt == 1 && !PasswordsUsable(output_settings))
        return "a stored PDF password could not be read back; enter it again in the settings";
    return std::string();
}

void CConvertDlg::LogRow(const std::string& input, const std::string& output, const char* status,
                         const std::string& cause) const
{
    Log(input + " -> " + (output.empty() ? std::string("(no output name)") : output) + ": " +
        status + ": " + cause);
}

void CConvertDlg::Log(const std::string& text) const
{
    const std::tm now = plat::LocalTimeNow();
    char stamp[32];
    if (std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &now) == 0)
        stamp[0] = '\0';
    const std::string line = std::string(stamp) + " " + text + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    if (profile_path.empty())
        return;
    const std::string log =
        (std::filesystem::path(profile_path).parent_path() / "quillcraft.log").string();
    std::ofstream out(log, std::ios::binary | std::ios::app);
    out << line;
}

int CConvertDlg::ConvertOneFile(int row, int count)
{
    host_->SetRowStatus(row, kStatusBegun);
    plat::Sleep(100);

    EngineCommand command;
    AppendHead(&command);

    const std::string input = Absolute(host_->RowPath(row));
    const plat::PathParts parts = plat::SplitPath(input);
    const std::string file_name = parts.name + ".pdf";
    std::string output = Absolute(output_mode == 1 ? JoinFolder(path1, file_name)
                                                   : parts.drive + parts.dir + file_name);
    const std::string wanted = output;
    const bool written_before = WrittenThisRun(wanted);
    if (!ApplyExistsPolicy(&output)) {
        host_->SetRowStatus(row, kStatusSkipped);
        LogRow(input, output, kStatusSkipped, "the output exists and the policy is Skip");
        return 0;
    }
    if (written_before)
        Log(input + " -> " + output + ": " + wanted +
            " was written earlier in this run; this file takes the next numbered name");
    const std::string refused = AppendRunOptions(&command, output);

    host_->SetRowStatus(row, kStatusBuilt);
    plat::Sleep(100);
    host_->SetRowStatus(row, kStatusStarting);
    plat::Sleep(300);

    AppendInput(&command, input);
    command.stoppable = true;
    const EngineOutput result = RunIntoTemporary(command, output, refused);

    host_->SetRowStatus(row, kStatusRan);
    plat::Sleep(300);

    std::string cause;
    const bool in_place = FinishOutput(result, &output, &cause);
    host_->SetRowStatus(row, in_place ? kStatusSucceeded : kStatusFailed);
    if (!in_place)
        LogRow(input, output, kStatusFailed, cause);
    else if (!result.note.empty())
        LogRow(input, output, kStatusSucceeded, result.note);
    host_->SetProgress(count > 0 ? (row + 1) * 100 / count : 0);
    return 1;
}

int CConvertDlg::ConvertCombined(int count)
{
    EngineCommand command;
    AppendHead(&command);

    std::string output = Absolute(path0);
    if (!ApplyExistsPolicy(&output)) {
        for (int row = 0; row < count; ++row) {
            host_->SetRowStatus(row, kStatusSkipped);
            LogRow(Absolute(host_->RowPath(row)), output, kStatusSkipped,
                   "the output exists and the policy is Skip");
        }
        return 0;
    }
    const std::string refused = AppendRunOptions(&command, output);

    for (int row = 0; row < count; ++row) {
        // Stop while the rows are collected: no engine runs, the rows taken
        // so far wait again, and the output stays as it was.
        if (stop_request.load() == 1) {
            for (int added = 0; added < row; ++added)
                host_->SetRowStatus(added, kStatusReady);
            return 0;
        }
        SelectRow(row);
        AppendInput(&command, host_->RowPath(row));
        host_->SetRowStatus(row, kStatusAdded);
        plat::Sleep(200);
        host_->SetProgress((row + 1) * 100 / (2 * count));
    }

    // Once the engine runs, Stop does not cut the one run short; only an
    // engine still running stop_limit_ms after it is ended as hung, and every
    // row fails with it.
    command.stoppable = true;
    const EngineOutput result = RunIntoTemporary(command, output, refused);

    host_->SetProgress(70);
    plat::Sleep(500);
    host_->SetProgress(90);

    std::string cause;
    const bool produced = FinishOutput(result, &output, &cause);
    for (int row = 0; row < count; ++row) {
        host_->SetRowStatus(row, produced ? kStatusSucceeded : kStatusFailed);
        if (!produced)
            LogRow(Absolute(host_->RowPath(row)), output, kStatusFailed, cause);
        else if (!result.note.empty())
            LogRow(Absolute(host_->RowPath(row)), output, kStatusSucceeded, result.note);
    }
    return 1;
}

void CConvertDlg::SelectRow(int row)
{
    host_->SelectRow(row);
}

void CConvertDlg::EnableControls(int enable)
{
    const bool on = enable != 0;
    host_->ShowProgress(!on);
    for (int id : {kIdAdd, kIdAddFolder, kIdRemove, kIdSettings, kIdOutputMode})
        host_->EnableControl(id, on);
    if (output_mode != 2) {
        host_->EnableControl(kIdBrowse, on);
        host_->EnableControl(kIdExplore, on);
    }
    for (int id : {kIdExistsLabel, kIdOverwrite, kIdCreateNew, kIdSkip})
        host_->EnableControl(id, on);
}

void CConvertDlg::OnStartConverting()
{
    host_->ReadModeAndPolicy(&output_mode, &exists_policy);
    if (busy.load() != 0) {
        stop_request.store(1);
        return;
    }
    JoinThreads();  // the last run's threads have ended or are about to
    host_->SetButton(kIdStartStop, kIconStop, "Stop Converting");
    busy.store(1);
    EnableControls(0);
    worker_ = std::thread(&CConvertDlg::ConvertThreadProc, this);
    watchdog_ = std::thread(&CConvertDlg::WatchdogThreadProc, this);
}

void CConvertDlg::ConvertThreadProc()
{
    const int count = host_->RowCount();
    BeginRun();
    host_->SetLabelText(kIdSelectedLabel, "Selected: 1");
    if (output_mode == 0) {
        ConvertCombined(count);
    } else {
        for (int row = 0; row < count; ++row) {
            if (stop_request.load() == 1)
                break;
            SelectRow(row);
            ConvertOneFile(row, count);
        }
    }
    host_->SetProgress(0);
    // The run ends on the window's thread, behind every window call queued
    // above: the button, the controls and the flags change in one turn of that
    // thread, so a press of Start never falls between them (it would start a
    // run that the old run's button and controls then land in).
    host_->RunOnUiThread([this] {
        host_->SetButton(kIdStartStop, kIconStart, "Start Converting");
        EnableControls(1);
        SelectRow(0);
        stop_request.store(0);
        busy.store(0);
    });
}

void CConvertDlg::WatchdogThreadProc()
{
    while (busy.load() != 0) {
        plat::Sleep(100);
        if (utility_.KillProcessesByName(kCrashReporterName, *processes_))
            utility_.KillProcessesByName(kEngineName, *processes_);
    }
}

void CConvertDlg::LoadOutputSettings()
{
    output_mode = plat::ProfileGetInt(profile_path, kProfileSection, "mode", 1);
    if (output_mode < 0 || output_mode > 2)
        output_mode = 1;
    exists_policy = plat::ProfileGetInt(profile_path, kProfileSection, "exists", 0);
    if (exists_policy < 0 || exists_policy > 2)
        exists_policy = 0;

    const std::string folder = utility_.DefaultDocumentsFolder() + "My Doc/";
    utility_.CreateFolderChain(folder);
    path0 = plat::ProfileGetString(profile_path, kProfileSection, "path0", "");
    if (path0.empty())
        path0 = folder + "PDF_Output.pdf";
    path1 = plat::ProfileGetString(profile_path, kProfileSection, "path1", "");
    if (path1.empty())
        path1 = folder;
}

void CConvertDlg::SaveOutputSettings()
{
    host_->ReadModeAndPolicy(&output_mode, &exists_policy);
    plat::ProfileWriteString(profile_path, kProfileSection, "path0", path0);
    plat::ProfileWriteString(profile_path, kProfileSection, "path1", path1);
    plat::ProfileWriteString(profile_path, kProfileSection, "mode", std::to_string(output_mode));
    plat::ProfileWriteString(profile_path, kProfileSection, "exists", std::to_string(exists_policy));
}

void CConvertDlg::LoadWatermarkSettings()
{
    ReadWatermarkSettings(profile_path, &watermark_settings);
}

void CConvertDlg::LoadSettings()
{
    LoadWatermarkSettings();
    settings_warning = ReadOutputSettings(profile_path, &output_settings);
    page_size_option = PageSizeOption(output_settings.pagesize, output_settings.pagexoff,
                                      output_settings.pageyoff);
}

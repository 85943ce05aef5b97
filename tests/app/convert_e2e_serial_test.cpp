// The conversion job with the real runner, the stand-in engine "proc.dll" and
// the watermark post-processing, checked with outside tools; and the engine's
// misbehaviours, each of which must end with the right status and leave no
// process behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "app_test_helpers.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/process_table.h"

namespace {

using qctest::FakeHost;
using qctest::FakeProcessTable;
using qctest::FakeSleep;
using qctest::TempDir;
using Strings = std::vector<std::string>;

const std::string kEngine = QC_BIN_DIR "/proc.dll";

struct ToolResult {
    int exit_code = -1;
    std::string out;
};

// Runs an outside checker (qpdf, pdftotext, pdfinfo) from /usr/bin.
ToolResult Tool(const Strings& argv)
{
    ToolResult r;
    plat::RunOptions options;
    options.on_output = [&](const char* data, size_t len) { r.out.append(data, len); };
    const plat::RunResult run = plat::RunProcess("/usr/bin/" + argv[0], argv, options);
    if (run.exited)
        r.exit_code = run.exit_code;
    return r;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The real dialog, keeping a copy of every file the engine wrote, taken before
// the post-processing sees it.
class CapturingDlg : public CConvertDlg {
public:
    using CConvertDlg::CConvertDlg;
    ~CapturingDlg() override { JoinThreads(); }

    std::map<std::string, std::string> engine_bytes;  // output path -> the engine's bytes

    plat::RunResult RunEngine(const EngineCommand& command) override
    {
        const plat::RunResult run = CConvertDlg::RunEngine(command);
        // The engine wrote the temporary file beside the output.
        engine_bytes[qctest::NamedOutputOf(command)] = ReadFile(qctest::OutputOf(command));
        return run;
    }
};

// Every process this program starts inherits this mark in its environment, so
// the leftover check sees our own engines even after they were orphaned, and
// never another program's.
const std::string& RunMark()
{
    static const std::string mark = [] {
        std::string m = "QC_E2E_RUN=" + std::to_string(getpid());
        setenv("QC_E2E_RUN", m.substr(m.find('=') + 1).c_str(), 1);
        return m;
    }();
    return mark;
}

bool CarriesRunMark(pid_t pid)
{
    std::ifstream environ("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::string entry;
    while (std::getline(environ, entry, '\0'))
        if (entry == RunMark())
            return true;
    return false;
}

// The engine, gs and the lingering sleeper: what a run may leave behind.
std::set<pid_t> EngineProcesses()
{
    std::set<pid_t> pids;
    for (const plat::ProcessEntry& e : plat::SystemProcessTable().Snapshot())
        if ((e.name == "proc.dll" || e.name == "gs" || e.name == "sleep") && CarriesRunMark(e.pid))
            pids.insert(e.pid);
    return pids;
}

struct E2e : ::testing::Test {
    TempDir dir;
    FakeSleep sleep;  // the job's pauses do not matter here
    FakeHost host;
    FakeProcessTable table;  // the watchdog is not started by these tests
    CapturingDlg dlg{&host, &table};
    std::set<pid_t> before;

    void SetUp() override
    {
        if (!plat::IsRegularFile(kEngine))
            GTEST_SKIP() << "no engine at " << kEngine;
        unsetenv("QC_ENGINE_MISBEHAVE");
        dlg.SetEnginePath(kEngine);
        dlg.profile_path = dir / "Profile.ini";  // quillcraft.log goes beside it
        dlg.output_mode = 2;
        dlg.exists_policy = 0;
        RunMark();
        before = EngineProcesses();
    }
    void TearDown() override
    {
        unsetenv("QC_ENGINE_MISBEHAVE");
        ExpectNoLeftover();
    }
    void Row(const std::string& name, const std::string& text)
    {
        qctest::WriteText(dir / name, "\x1b" "E" + text + "\r\n\f\x1b" "E");
        host.paths.push_back(dir / name);
    }
    std::string Log() const { return ReadFile(dir / "quillcraft.log"); }
    // A killed orphan may stay a zombie for a moment until init reaps it.
    void ExpectNoLeftover()
    {
        std::set<pid_t> left;
        for (int i = 0; i < 200; ++i) {
            left.clear();
            for (pid_t pid : EngineProcesses())
                if (!before.count(pid))
                    left.insert(pid);
            if (left.empty())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << left.size() << " engine process(es) left behind";
    }
};

TEST_F(E2e, PerFileIntoTheDestinationFolder)
{
    Row("alpha.pcl", "Alpha report text");
    Row("beta.pcl", "Beta figures");
    std::filesystem::create_directory(dir / "out");
    dlg.output_mode = 1;
    dlg.path1 = dir / "out/";
    dlg.output_settings.title = "Quarterly (draft)";
    dlg.output_settings.pagesize = 5;
    dlg.page_size_option = PageSizeOption(5, 0, 0);
    dlg.ConvertOneFile(0, 2);
    dlg.ConvertOneFile(1, 2);
    EXPECT_EQ(host.LastStatuses(), (Strings{"Succeed", "Succeed"}));

    const std::string alpha = dir / "out/alpha.pdf";
    EXPECT_EQ(Tool({"qpdf", "--check", alpha}).exit_code, 0);
    EXPECT_NE(Tool({"pdftotext", alpha, "-"}).out.find("Alpha report text"), std::string::npos);
    EXPECT_NE(Tool({"pdftotext", dir / "out/beta.pdf", "-"}).out.find("Beta figures"),
              std::string::npos);
    const std::string info = Tool({"pdfinfo", alpha}).out;
    EXPECT_NE(info.find("Quarterly (draft)"), std::string::npos) << info;
    EXPECT_NE(info.find("595 x 842 pts"), std::string::npos) << info;

    // Again with "Create new file": the first output stays, the new one is numbered.
    dlg.exists_policy = 1;
    dlg.ConvertOneFile(0, 2);
    EXPECT_EQ(host.LastStatuses()[0], "Succeed");
    EXPECT_EQ(Tool({"qpdf", "--check", dir / "out/alpha_001.pdf"}).exit_code, 0);
}

TEST_F(E2e, EncryptedWithTheGivenPasswords)
{
    Row("sec.pcl", "Secret text");
    OutputSettings& s = dlg.output_settings;
    s.encrypt = 1;
    s.upass = "user pw";  // a blank survives: the engine gets an argument vector
    s.opass = "own";
    s.noprint = 1;
    dlg.ConvertOneFile(0, 1);
    ASSERT_EQ(host.LastStatuses()[0], "Succeed");

    const std::string out = dir / "sec.pdf";
    const ToolResult owner = Tool({"qpdf", "--show-encryption", "--password=own", out});
    EXPECT_NE(owner.out.find("R = 3"), std::string::npos) << owner.out;
    EXPECT_NE(owner.out.find("P = -2056"), std::string::npos) << owner.out;
    EXPECT_NE(owner.out.find("Supplied password is owner password"), std::string::npos);
    EXPECT_NE(owner.out.find("extract for accessibility: allowed"), std::string::npos);
    EXPECT_NE(owner.out.find("print high resolution: not allowed"), std::string::npos);
    const ToolResult user = Tool({"qpdf", "--show-encryption", "--password=user pw", out});
    EXPECT_NE(user.out.find("User password = user pw"), std::string::npos) << user.out;
    EXPECT_NE(Tool({"pdftotext", "-upw", "user pw", out, "-"}).out.find("Secret text"),
              std::string::npos);
}

TEST_F(E2e, Combined)
{
    Row("one.pcl", "First file");
    Row("two.pcl", "Second file");
    dlg.output_mode = 0;
    dlg.path0 = dir / "all files.pdf";
    dlg.ConvertCombined(2);
    EXPECT_EQ(host.LastStatuses(), (Strings{"Succeed", "Succeed"}));
    const std::string out = dir / "all files.pdf";
    EXPECT_EQ(Tool({"qpdf", "--check", out}).exit_code, 0);
    const std::string text = Tool({"pdftotext", out, "-"}).out;
    EXPECT_NE(text.find("First file"), std::string::npos);
    EXPECT_LT(text.find("First file"), text.find("Second file"));
    EXPECT_NE(Tool({"pdfinfo", out}).out.find("Pages:           2"), std::string::npos);
}

// The engine reads its output name the way Ghostscript does ("%d" a page number,
// "%%" a literal '%'); the job doubles every '%', so the name arrives unchanged.
// The job doubles '%' for the engine, which reads "%%" as one '%'.
TEST_F(E2e, OutputNameWithPercent)
{
    Row("p.pcl", "Percent");
    dlg.output_mode = 0;
    dlg.path0 = dir / "all 100%d.pdf";
    dlg.ConvertCombined(1);
    EXPECT_EQ(host.LastStatuses()[0], "Succeed");
    EXPECT_TRUE(plat::IsRegularFile(dir / "all 100%d.pdf"));
}

TEST_F(E2e, MisbehavingEngines)
{
    Row("m.pcl", "Misbehaving");
    struct {
        const char* mode;
        const char* status;
    } const cases[] = {
        {"crash", "Failed"},        // SIGSEGV before writing
        {"tiny", "Failed"},         // 102 bytes
        {"nothing", "Failed"},      // exits 0 without output
        {"flood", "Succeed"},       // megabytes on standard output, read and thrown away
        {"late-exit", "Succeed"},   // closes its output, lingers, is ended after the grace
        {"grandchild", "Succeed"},  // a sleeper holds the output after the engine exited
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        std::remove((dir / "m.pdf").c_str());
        setenv("QC_ENGINE_MISBEHAVE", c.mode, 1);
        dlg.BeginRun();
        dlg.ConvertOneFile(0, 1);
        EXPECT_EQ(host.LastStatuses()[0], c.status);
        ExpectNoLeftover();
    }
}

// A PDF that the reader takes whole: qpdf finds no damage and pdfinfo counts its pages.
bool ValidPdf(const std::string& path)
{
    return Tool({"qpdf", "--check", path}).exit_code == 0 &&
           Tool({"pdfinfo", path}).out.find("Pages:") != std::string::npos;
}

std::string LinkTarget(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::read_symlink(path, ec).string();
}

// Waits until an engine of ours runs.
bool EngineRunning()
{
    plat::ProcessTable& system = plat::SystemProcessTable();
    for (int i = 0; i < 1000; ++i) {
        const std::vector<plat::ProcessEntry> snap = system.Snapshot();
        for (const plat::ProcessEntry& e : snap)
            if (e.name == "proc.dll" && plat::DescendsFrom(snap, e.pid, system.Self()))
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Outputs are never written through links: an existing link is replaced by the
// new file, a dangling one counts as an existing name, and no link target is
// created or touched.
TEST_F(E2e, LinksAtTheOutputName)
{
    std::filesystem::create_directory(dir / "elsewhere");
    qctest::WriteText(dir / "elsewhere/victim.txt", "the victim's own text");
    struct {
        const char* input;
        int policy;
        const char* link;
        const char* target;
        const char* status;
        const char* written;  // the PDF that must now exist, or ""
    } const cases[] = {
        {"a.pcl", 0, "a.pdf", "elsewhere/victim.txt", "Succeed", "a.pdf"},
        {"b.pcl", 2, "b.pdf", "elsewhere/new_b.pdf", "Skiped", ""},
        {"c.pcl", 1, "c.pdf", "elsewhere/new_c.pdf", "Succeed", "c_001.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        host.paths.clear();
        Row(c.input, std::string("Text of ") + c.input);
        std::filesystem::create_symlink(c.target, dir / c.link);
        dlg.exists_policy = c.policy;
        dlg.ConvertOneFile(0, 1);
        EXPECT_EQ(host.LastStatuses()[0], c.status);
        if (*c.written) {
            EXPECT_TRUE(ValidPdf(dir / c.written));
            EXPECT_TRUE(std::filesystem::is_regular_file(
                std::filesystem::symlink_status(dir / c.written)));
        }
        // The link is gone only where it was overwritten; its target never changes.
        if (std::string(c.written) != c.link) {
            EXPECT_EQ(LinkTarget(dir / c.link), c.target);
        }
    }
    EXPECT_EQ(ReadFile(dir / "elsewhere/victim.txt"), "the victim's own text");
    EXPECT_FALSE(plat::EntryExists(dir / "elsewhere/new_b.pdf"));
    EXPECT_FALSE(plat::EntryExists(dir / "elsewhere/new_c.pdf"));
    EXPECT_TRUE(qctest::TemporaryFiles(dir.path()).empty());
}

// Under "Overwrite" an existing output is replaced only by a finished file: a
// failing engine leaves it as it was, and no temporary file stays behind.
TEST_F(E2e, ExistingOutputSurvivesAFailingEngine)
{
    Row("keep.pcl", "New text");
    for (const char* mode : {"crash", "tiny", "nothing"}) {
        SCOPED_TRACE(mode);
        qctest::WriteText(dir / "keep.pdf", "an earlier, precious file");
        setenv("QC_ENGINE_MISBEHAVE", mode, 1);
        dlg.ConvertOneFile(0, 1);
        EXPECT_EQ(host.LastStatuses()[0], "Failed");
        EXPECT_EQ(ReadFile(dir / "keep.pdf"), "an earlier, precious file");
        EXPECT_TRUE(qctest::TemporaryFiles(dir.path()).empty());
    }
}

// An input name that is not UTF-8 gives its output that very name; a file the
// engine would have made of a mangled name stays untouched, even under "Skip".
TEST_F(E2e, NonUtf8InputName)
{
    const std::string name = "bad\xffutf";
    Row(name + ".pcl", "Odd name");
    qctest::WriteText(dir / "badutf.pdf", "an unrelated file");
    dlg.exists_policy = 2;
    dlg.ConvertOneFile(0, 1);
    EXPECT_EQ(host.LastStatuses()[0], "Succeed");
    EXPECT_TRUE(ValidPdf(dir / (name + ".pdf")));
    EXPECT_NE(Tool({"pdftotext", dir / (name + ".pdf"), "-"}).out.find("Odd name"),
              std::string::npos);
    EXPECT_EQ(ReadFile(dir / "badutf.pdf"), "an unrelated file");
    EXPECT_TRUE(qctest::TemporaryFiles(dir.path()).empty());
}

// Relative input names, as given on the command line, become absolute: one
// beginning with '-' is no engine option, one beginning with '|' no pipe.
TEST_F(E2e, RelativeInputNames)
{
    qctest::CurrentFolder here(dir.path());
    for (const char* name : {"-report.pcl", "|x.pcl", "-raw.pcl"})
        qctest::WriteText(dir / name, std::string("\x1b" "ELine of ") + name + "\r\n\f");
    EXPECT_TRUE(dlg.AddFile("-report.pcl"));
    EXPECT_TRUE(dlg.AddFile("|x.pcl"));
    EXPECT_EQ(host.paths, (Strings{dir / "-report.pcl", dir / "|x.pcl"}));
    host.paths.push_back("-raw.pcl");  // a row kept relative is made absolute by the job
    for (int row = 0; row < 3; ++row)
        dlg.ConvertOneFile(row, 3);
    EXPECT_EQ(host.LastStatuses(), (Strings{"Succeed", "Succeed", "Succeed"}));
    for (const char* out : {"-report.pdf", "|x.pdf", "-raw.pdf"})
        EXPECT_TRUE(ValidPdf(dir / out)) << out;
    // The engine's font draws '-' as a minus sign, which pdftotext gives as U+2212.
    EXPECT_NE(Tool({"pdftotext", dir / "-raw.pdf", "-"}).out.find("raw.pcl"),
              std::string::npos);
}

// Stop while a slow engine converts the first row: that row finishes with a
// whole PDF, no further row is converted.
TEST_F(E2e, StopLetsTheCurrentRowFinish)
{
    Row("s0.pcl", "First row");
    Row("s1.pcl", "Second row");
    host.mode = 2;
    setenv("QC_ENGINE_MISBEHAVE", "slow", 1);
    setenv("QC_ENGINE_DELAY_MS", "1500", 1);
    dlg.OnStartConverting();
    EXPECT_TRUE(EngineRunning());
    dlg.OnStartConverting();  // Stop
    dlg.JoinThreads();
    unsetenv("QC_ENGINE_DELAY_MS");
    EXPECT_EQ(host.LastStatuses(), (Strings{"Succeed", ""}));
    EXPECT_TRUE(ValidPdf(dir / "s0.pdf"));
    EXPECT_NE(Tool({"pdftotext", dir / "s0.pdf", "-"}).out.find("First row"), std::string::npos);
    EXPECT_FALSE(plat::EntryExists(dir / "s1.pdf"));
    EXPECT_EQ(dlg.stop_request.load(), 0);
}

// An engine still running when the stop limit after a Stop has passed is hung:
// it is ended with whatever it started, its file goes, the output that was
// there stays.
TEST_F(E2e, HungEngineEndedAfterTheStopLimit)
{
    Row("h.pcl", "Hang");
    qctest::WriteText(dir / "h.pdf", "an earlier file");
    setenv("QC_ENGINE_MISBEHAVE", "hang", 1);
    dlg.stop_limit_ms = 200;
    std::thread worker([&] { dlg.ConvertOneFile(0, 1); });
    EXPECT_TRUE(EngineRunning());
    dlg.stop_request.store(1);
    worker.join();
    EXPECT_EQ(host.LastStatuses()[0], "Failed");
    EXPECT_EQ(ReadFile(dir / "h.pdf"), "an earlier file");
    EXPECT_TRUE(qctest::TemporaryFiles(dir.path()).empty());
}

// The engine stand-in of the next test: it writes the start of its file and
// then waits for ever on a child of its own.
const char kNeverEndingEngine[] =
    "#!/bin/sh\n"
    "for arg; do\n"
    "  case \"$arg\" in -sOutputFile=*) printf '%%PDF-1.4 unfinished' > \"${arg#-sOutputFile=}\" ;; esac\n"
    "done\n"
    "sleep 3600 &\n"
    "wait\n";

// A combined run once could not end while its engine hung: Stop did nothing
// and the window could not close. Its engine, still running at the stop
// limit after Stop, is now ended with what it started, as in the per-file
// modes: every row fails with the reason in the log, the unfinished file goes
// and the output from before stays.
TEST_F(E2e, CombinedRunWithAHungEngineEndsAfterStop)
{
    EXPECT_EQ(dlg.stop_limit_ms, 30000u);  // the window's limit; shortened here
    dlg.stop_limit_ms = 2000;
    std::filesystem::create_directory(dir / "app");
    const std::string engine = dir / "app/proc.dll";
    qctest::WriteText(engine, kNeverEndingEngine);
    std::filesystem::permissions(engine, std::filesystem::perms::owner_all);
    dlg.SetEnginePath(engine);
    Row("h0.pcl", "first");
    Row("h1.pcl", "second");
    qctest::WriteText(dir / "all.pdf", "an earlier file");
    host.mode = 0;
    dlg.path0 = dir / "all.pdf";

    dlg.OnStartConverting();
    // Running once its temporary file holds the first bytes.
    bool started = false;
    for (int i = 0; i < 1000 && !started; ++i) {
        for (const std::string& name : qctest::TemporaryFiles(dir.path()))
            started = started || ReadFile(dir / name).size() > 0;
        if (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(started);
    const auto stop = std::chrono::steady_clock::now();
    dlg.OnStartConverting();  // Stop
    EXPECT_FALSE(dlg.OnClose());  // refused while the run lasts
    dlg.JoinThreads();
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - stop).count();
    EXPECT_GE(waited, 2.0);   // not cut short: it had the stop limit to end by itself
    EXPECT_LT(waited, 12.0);  // the limit and a little more

    EXPECT_EQ(host.LastStatuses(), (Strings{"Failed", "Failed"}));
    EXPECT_EQ(ReadFile(dir / "all.pdf"), "an earlier file");
    EXPECT_TRUE(qctest::TemporaryFiles(dir.path()).empty());
    for (const char* input : {"h0.pcl", "h1.pcl"})
        EXPECT_NE(Log().find(dir / input + " -> " + dir / "all.pdf" +
                             ": Failed: the engine was still running 2 s after Stop and was "
                             "ended as hung\n"),
                  std::string::npos)
            << Log();
    // TearDown: its sleeping child is gone too.
}

// A combined run whose engine ends within the stop limit goes to its end
// after Stop: every row goes into the one file.
TEST_F(E2e, CombinedRunEndingByItselfAfterStopIsWhole)
{
    Row("c0.pcl", "Combined first");
    Row("c1.pcl", "Combined second");
    host.mode = 0;
    dlg.path0 = dir / "combined.pdf";
    dlg.stop_limit_ms = 20000;
    setenv("QC_ENGINE_MISBEHAVE", "slow", 1);
    setenv("QC_ENGINE_DELAY_MS", "1000", 1);
    dlg.OnStartConverting();
    EXPECT_TRUE(EngineRunning());
    dlg.OnStartConverting();  // Stop
    dlg.JoinThreads();
    unsetenv("QC_ENGINE_DELAY_MS");
    EXPECT_EQ(host.LastStatuses(), (Strings{"Succeed", "Succeed"}));
    EXPECT_TRUE(ValidPdf(dir / "combined.pdf"));
    EXPECT_NE(Tool({"pdfinfo", dir / "combined.pdf"}).out.find("Pages:           2"),
              std::string::npos);
    EXPECT_EQ(dlg.stop_request.load(), 0);
}

// Rows of one run with one output name each keep their own output: the first
// takes the name (replacing the file from before the run), each later row the
// next numbered name, said in the log. Run again, they replace the same files:
// no further numbered copy piles up. The folder setting of the destination
// mode has no trailing '/' here: the outputs still go into the folder.
TEST_F(E2e, SameNamedInputsInOneRunKeepEveryOutput)
{
    for (const char* folder : {"a", "b", "out"})
        std::filesystem::create_directory(dir / folder);
    Row("a/report.pcl", "Text of a pcl");
    Row("a/report.prn", "Text of a prn");
    Row("b/report.pcl", "Text of b pcl");
    const Strings texts = {"Text of a pcl", "Text of a prn", "Text of b pcl"};
    struct {
        int mode;
        Strings outputs;            // per row
        std::vector<size_t> moved;  // the rows that took a numbered name
    } const cases[] = {
        {1, {"out/report.pdf", "out/report_001.pdf", "out/report_002.pdf"}, {1, 2}},
        {2, {"a/report.pdf", "a/report_001.pdf", "b/report.pdf"}, {1}},
    };
    dlg.path1 = dir / "out";
    host.policy = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        qctest::WriteText(dir / c.outputs[0], "a file from before the run");
        host.mode = c.mode;
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass == 0 ? "first run" : "run again");
            const size_t logged = Log().size();
            dlg.OnStartConverting();
            dlg.JoinThreads();
            EXPECT_EQ(host.LastStatuses(), (Strings{"Succeed", "Succeed", "Succeed"}));
            for (size_t row = 0; row < 3; ++row) {
                SCOPED_TRACE(c.outputs[row]);
                const std::string text = Tool({"pdftotext", dir / c.outputs[row], "-"}).out;
                for (size_t other = 0; other < 3; ++other)
                    EXPECT_EQ(text.find(texts[other]) != std::string::npos, other == row) << text;
            }
            const std::string told = Log().substr(logged);
            EXPECT_EQ(std::count(told.begin(), told.end(), '\n'),
                      static_cast<std::ptrdiff_t>(c.moved.size()))
                << told;
            for (size_t row : c.moved)
                EXPECT_NE(told.find(host.paths[row] + " -> " + dir / c.outputs[row] + ": " +
                                    dir / c.outputs[0] + " was written earlier in this run"),
                          std::string::npos)
                    << told;
        }
    }
    for (const char* numbered : {"out/report_003.pdf", "a/report_002.pdf"})
        EXPECT_FALSE(plat::EntryExists(dir / numbered)) << numbered;
    for (const char* glued : {"outreport.pdf", "outreport_001.pdf"})
        EXPECT_FALSE(plat::EntryExists(dir / glued));
}

// An engine stand-in beside the app: a script that takes the name of the file
// it is to write from "-sOutputFile=" and then runs `body` on it ($out).
std::string ScriptEngine(const TempDir& dir, const std::string& body)
{
    std::filesystem::create_directories(dir / "app");
    const std::string engine = dir / "app/proc.dll";
    qctest::WriteText(engine, "#!/bin/sh\n"
                              "for arg; do\n"
                              "  case \"$arg\" in -sOutputFile=*) out=\"${arg#-sOutputFile=}\" ;; esac\n"
                              "done\n" +
                                  body + "\n");
    std::filesystem::permissions(engine, std::filesystem::perms::owner_all);
    return engine;
}

// What an engine leaves besides a clean exit with a whole PDF. Bytes that are
// no PDF at all (noise, or a PDF cut in half) once replaced the output from
// before and showed "Succeed": now the row fails with the cause in the log,
// the output keeps what it held and no temporary file stays. A whole PDF from
// an engine that exited with an error status is kept, and the log says so; a
// PDF that merely cannot be stamped is kept and told as before.
TEST_F(E2e, EngineFilesThatAreNoPdfOrCameWithAnErrorStatus)
{
    // A whole PDF of the stand-in engine, and one whose passwords are unknown.
    Row("job.pcl", "Job text");
    dlg.ConvertOneFile(0, 1);
    ASSERT_EQ(host.LastStatuses()[0], "Succeed");
    const std::string whole = ReadFile(dir / "job.pdf");
    qctest::WriteText(dir / "whole.pdf", whole);
    ASSERT_EQ(Tool({"qpdf", "--encrypt", "u1", "o1", "128", "--use-aes=y", "--", dir / "whole.pdf",
                    dir / "guarded.pdf"})
                  .exit_code,
              0);
    std::string noise;
    uint32_t seed = 2024;
    for (int i = 0; i < 5000; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise += static_cast<char>(seed >> 24);
    }
    ASSERT_EQ(noise.find("%PDF-"), std::string::npos);
    qctest::WriteText(dir / "noise.bin", noise);
    const std::string half = std::to_string(whole.size() / 2);

    struct {
        const char* name;
        std::string body;  // what the engine does
        const char* status;
        std::string told;  // after "<input> -> <output>: " in the one log line
    } const cases[] = {
        {"noise", "cat '" + dir / "noise.bin" + "' > \"$out\"", "Failed",
         "Failed: the engine's file is not a PDF file: it has no PDF header"},
        {"a PDF cut in half", "head -c " + half + " '" + dir / "whole.pdf" + "' > \"$out\"",
         "Failed", "Failed: the engine's file is not a PDF the reader can open: "},
        {"a whole PDF, then status 3", "cat '" + dir / "whole.pdf" + "' > \"$out\"; exit 3",
         "Succeed", "Succeed: the engine exited with status 3; its file was kept"},
    };
    dlg.SetEnginePath(ScriptEngine(dir, ""));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptEngine(dir, c.body);
        qctest::WriteText(dir / "job.pdf", "the job.pdf from before");
        const size_t logged = Log().size();
        testing::internal::CaptureStderr();
        dlg.BeginRun();
        dlg.ConvertOneFile(0, 1);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(host.LastStatuses()[0], c.status);
        const std::string line = Log().substr(logged);
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
        EXPECT_NE(line.find(" " + dir / "job.pcl" + " -> " + dir / "job.pdf" + ": " + c.told),
                  std::string::npos)
            << line;
        if (std::string(c.status) == "Failed")
            EXPECT_EQ(ReadFile(dir / "job.pdf"), "the job.pdf from before");
        else
            EXPECT_TRUE(ValidPdf(dir / "job.pdf"));
        EXPECT_TRUE(qctest::TemporaryFiles(dir.path()).empty());
    }

    // A PDF that merely cannot be stamped: kept as the engine wrote it, told.
    ScriptEngine(dir, "cat '" + dir / "guarded.pdf" + "' > \"$out\"");
    const size_t logged = Log().size();
    testing::internal::CaptureStderr();
    dlg.BeginRun();
    dlg.ConvertOneFile(0, 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(host.LastStatuses()[0], "Succeed");
    EXPECT_EQ(ReadFile(dir / "job.pdf"), ReadFile(dir / "guarded.pdf"));
    EXPECT_NE(Log().substr(logged).find(dir / "job.pdf" + ": the watermark was not applied: "),
              std::string::npos)
        << Log().substr(logged);
}

// A folder in which no file can be made, also by root (who passes over the
// permission bits): read-only, and immutable where the bits alone do not
// stop this process. Undone at the end, so the scratch folder can go.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::string path) : path_(std::move(path)) {}
    ~ReadOnlyFolder()
    {
        if (immutable_)
            Tool({"chattr", "-i", path_});
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    }
    /* True when no file can be made in the folder now. */
    bool Made()
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_exec, ec);
        if (Refused())
            return true;
        immutable_ = Tool({"chattr", "+i", path_}).exit_code == 0;
        return immutable_ && Refused();
    }

private:
    bool Refused() const
    {
        const std::string probe = path_ + "/probe";
        if (!std::ofstream(probe))
            return true;
        std::filesystem::remove(probe);
        return false;
    }
    std::string path_;
    bool immutable_ = false;
};

// Every Failed or Skiped row tells its input, output and cause in one line of
// quillcraft.log (and on standard error), never with a password in it.
TEST_F(E2e, FailedAndSkippedRowsTellWhy)
{
    const std::string long_name(251, 'n');  // "<name>.pdf" fits, "<name>_001.pdf" does not
    std::filesystem::create_directory(dir / "ro");
    ReadOnlyFolder read_only(dir / "ro");
    OutputSettings& s = dlg.output_settings;
    s.encrypt = 1;
    s.upass = "UserSecret9";
    s.opass = "OwnerSecret8";
    struct Case {
        const char* name;
        std::function<bool()> prepare;  // false: cannot be shown here
        int mode, policy;
        std::string input, output;      // in the scratch folder
        const char* status;
        std::vector<std::string> causes;  // one of them follows "<status>: "
    };
    const Case cases[] = {
        {"missing folder", [] { return true; }, 1, 0, "m.pcl", "missing/m.pdf", "Failed",
         {"cannot write into the folder " + dir / "missing/" + ": No such file or directory"}},
        {"read-only folder", [&] { return read_only.Made(); }, 1, 0, "r.pcl", "ro/r.pdf", "Failed",
         {"cannot write into the folder " + dir / "ro/" + ": Permission denied",
          "cannot write into the folder " + dir / "ro/" + ": Operation not permitted"}},
        {"numbered name too long",
         [&] {
             qctest::WriteText(dir / (long_name + ".pdf"), "taken");
             return true;
         },
         2, 1, long_name + ".pcl", long_name + "_001.pdf", "Failed",
         {"cannot give the file the name " + dir / (long_name + "_001.pdf") +
          ": File name too long"}},
        {"engine exits with an error (input gone)", [] { return true; }, 2, 0, "gone.pcl",
         "gone.pdf", "Failed", {"the engine exited with status 3 and wrote 0 bytes"}},
        {"engine writes too little",
         [] { return setenv("QC_ENGINE_MISBEHAVE", "tiny", 1) == 0; }, 2, 0, "t.pcl", "t.pdf",
         "Failed", {"the engine exited with status 0 and wrote 102 bytes, fewer than the 103"}},
        {"output exists, policy Skip",
         [&] {
             qctest::WriteText(dir / "k.pdf", "kept");
             return true;
         },
         2, 2, "k.pcl", "k.pdf", "Skiped", {"the output exists and the policy is Skip"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsetenv("QC_ENGINE_MISBEHAVE");
        host.paths.clear();
        Row(c.input, "Some text");
        if (c.input == "gone.pcl")
            std::filesystem::remove(dir / c.input);
        if (!c.prepare()) {
            std::printf("skipped: %s (cannot be made here)\n", c.name);
            continue;
        }
        dlg.output_mode = c.mode;
        dlg.exists_policy = c.policy;
        dlg.path1 = dir / plat::SplitPath(c.output).dir;
        const size_t logged = Log().size();
        testing::internal::CaptureStderr();
        dlg.BeginRun();
        dlg.ConvertOneFile(0, 1);
        const std::string stderr_text = testing::internal::GetCapturedStderr();
        EXPECT_EQ(host.LastStatuses()[0], c.status);

        const std::string line = Log().substr(logged);
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
        EXPECT_NE(stderr_text.find(line), std::string::npos) << stderr_text;
        const std::string head = " " + dir / c.input + " -> " + dir / c.output + ": " + c.status + ": ";
        bool found = false;
        for (const std::string& cause : c.causes)
            found = found || line.find(head + cause) != std::string::npos;
        EXPECT_TRUE(found) << line;
        EXPECT_EQ(line.find(s.upass), std::string::npos);
        EXPECT_EQ(line.find(s.opass), std::string::npos);
    }
}

TEST_F(E2e, MissingEngineFails)
{
    Row("x.pcl", "x");
    dlg.SetEnginePath(dir / "no-such-engine");
    testing::internal::CaptureStderr();
    dlg.ConvertOneFile(0, 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(host.LastStatuses()[0], "Failed");
    EXPECT_NE(Log().find(": Failed: the engine could not be started: No such file or directory\n"),
              std::string::npos)
        << Log();
}

// Ending by name works on the real process table for a child of ours.
TEST_F(E2e, KillByNameOnTheSystemTable)
{
    const std::string sleeper = dir / "qc-test-sleeper";
    std::filesystem::copy_file("/bin/sleep", sleeper);
    std::filesystem::permissions(sleeper, std::filesystem::perms::owner_all);
    plat::RunResult run;
    std::thread child([&] { run = plat::RunProcess(sleeper, {"qc-test-sleeper", "30"}); });
    CAppUtility util;
    int killed = 0;
    for (int i = 0; i < 1000 && !killed; ++i) {
        killed = util.KillProcessesByName("qc-test-sleeper");
        if (!killed)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    child.join();
    EXPECT_EQ(killed, 1);
    EXPECT_TRUE(run.signaled);
    EXPECT_EQ(util.KillProcessesByName("qc-test-sleeper"), 0);
}

// ---------------------------------------------------------------------------
// The watermark post-processing on the engine's real output

const char kWatermarkUtf8[] = "DRAFT Caf\xc3\xa9 \xe2\x9c\x93";  // "DRAFT Café ✓"
// As pdftotext shows it, and as the content stream holds it (Windows-1252; ✓
// has no byte there).
const char kWatermarkShown[] = "DRAFT Caf\xc3\xa9 ?";
const char kWatermarkShowOp[] = "(DRAFT Caf\xe9 ?)Tj";

// The pages of a file as pdftotext gives them (form feeds end pages).
Strings PageTexts(const std::string& path, const std::string& password)
{
    Strings argv = {"pdftotext"};
    if (!password.empty())
        argv.insert(argv.end(), {"-upw", password});
    argv.insert(argv.end(), {path, "-"});
    const std::string text = Tool(argv).out;
    Strings pages;
    size_t start = 0;
    for (size_t ff; (ff = text.find('\f', start)) != std::string::npos; start = ff + 1)
        pages.push_back(text.substr(start, ff - start));
    return pages;
}

// The content streams of each page, decrypted and uncompressed by qpdf, in the
// order of the page's /Contents (the drawing order).
Strings PageContents(const std::string& path, const std::string& password, size_t pages)
{
    const std::string out = path + ".qdf";
    // Joined into one stream per page: a stream that several pages share (an
    // unchanging stamp) is labelled with one page only.
    Tool({"qpdf", "--qdf", "--object-streams=disable", "--coalesce-contents",
          "--password=" + password, path, out});
    const std::string qdf = ReadFile(out);
    Strings contents(pages);
    for (size_t page = 1; page <= pages; ++page) {
        const std::string marker = "%% Contents for page " + std::to_string(page) + "\n";
        for (size_t at = qdf.find(marker); at != std::string::npos; at = qdf.find(marker, at + 1)) {
            const size_t end = qdf.find("endstream", at);
            contents[page - 1] += qdf.substr(at, end - at);
        }
    }
    return contents;
}

// The box around every word on page 1 other than the page's own `text` (so the
// pieces of a turned stamp count too), in points from the top-left corner.
struct Box {
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
};
Box StampBox(const std::string& path, const std::string& password, const std::string& text)
{
    Strings argv = {"pdftotext", "-bbox", "-f", "1", "-l", "1"};
    if (!password.empty())
        argv.insert(argv.end(), {"-upw", password});
    argv.insert(argv.end(), {path, "-"});
    const std::string html = Tool(argv).out;
    static const std::regex word("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" "
                                 "xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
    Box box;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator();
         ++it) {
        if (text.find((*it)[5].str()) != std::string::npos)
            continue;
        box.x0 = std::min(box.x0, std::stod((*it)[1]));
        box.y0 = std::min(box.y0, std::stod((*it)[2]));
        box.x1 = std::max(box.x1, std::stod((*it)[3]));
        box.y1 = std::max(box.y1, std::stod((*it)[4]));
    }
    return box;
}

// pdfinfo's line for `key` ("Producer"), without the key.
std::string InfoLine(const std::string& path, const std::string& password, const std::string& key)
{
    Strings argv = {"pdfinfo"};
    if (!password.empty())
        argv.insert(argv.end(), {"-upw", password});
    argv.push_back(path);
    const std::string info = Tool(argv).out;
    const size_t at = info.find(key + ":");
    if (at == std::string::npos)
        return std::string();
    const size_t value = info.find_first_not_of(' ', at + key.size() + 1);
    return info.substr(value, info.find('\n', value) - value);
}

enum class Place { TopLeft, Centre, BottomCentre, None };

struct StampCase {
    const char* name;
    int mode;          // output mode
    int tuse, fpos, frotate, fcolor, bground;
    const char* colour_op;  // the fill colour operator the stamp must set
    Place place;
    int encrypt, level;
    const char* upass;
    const char* opass;
    const char* tool_password;  // what the outside tools are given
    const char* producer;       // the setting; empty gives the product title
};

TEST_F(E2e, WatermarkOnEveryPageInEveryMode)
{
    const StampCase cases[] = {
        {"beside, centre, turned 45, red, no encryption", 2, 1, 8, 45, 0x0000FF, 0,
         "1 0 0 rg", Place::Centre, 0, 0, "", "", "", ""},
        {"folder, top-left, blue under the page, RC4-40 user and owner", 1, 1, 0, 0, 0xFF0000, 1,
         "0 0 1 rg", Place::TopLeft, 1, 0, "upw", "opw", "upw", "Quill Press (test)"},
        {"combined, bottom-centre, turned 90, RC4-128 user only", 0, 1, 5, 90, 0x00FF00, 0,
         "0 1 0 rg", Place::BottomCentre, 1, 1, "u pw", "", "u pw", "Presse Zo\xc3\xab"},
        {"beside, watermark off, RC4-128 owner only", 2, 0, 8, 0, 0x0000FF, 0, "", Place::None,
         1, 1, "", "own", "", ""},  // no user password: the tools open it as anyone
    };
    int n = 0;
    for (const StampCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir / ("case" + std::to_string(n++) + "/");
        std::filesystem::create_directories(folder + "out");
        host.Reset();
        for (const char* name : {"a", "b"}) {
            const std::string upper = name[0] == 'a' ? "Alpha" : "Beta";
            qctest::WriteText(folder + name + ".pcl",
                              "\x1b" "E" + upper + " one\r\n\f" + upper + " two\r\n\f\x1b" "E");
            host.paths.push_back(folder + name + ".pcl");
        }
        dlg.output_mode = c.mode;
        dlg.path0 = folder + "all.pdf";
        dlg.path1 = folder + "out/";
        WatermarkSettings& w = dlg.watermark_settings;
        w = WatermarkSettings();
        w.tuse = c.tuse;
        w.text = kWatermarkUtf8;
        w.fsize = 20;
        w.fpos = c.fpos;
        w.frotate = c.frotate;
        w.fcolor = c.fcolor;
        w.bground = c.bground;
        OutputSettings& s = dlg.output_settings;
        s = OutputSettings();
        s.title = "Stamp run";
        s.encrypt = c.encrypt;
        s.level = c.level;
        s.upass = c.upass;
        s.opass = c.opass;
        s.producer = c.producer;
        dlg.engine_bytes.clear();

        // Output names and the text each must hold, page by page.
        std::vector<std::pair<std::string, Strings>> outputs;
        if (c.mode == 0) {
            dlg.ConvertCombined(2);
            outputs = {{folder + "all.pdf", {"Alpha one", "Alpha two", "Beta one", "Beta two"}}};
            EXPECT_EQ(host.Calls("progress"), (Strings{"25", "50", "70", "90"}));
        } else {
            dlg.ConvertOneFile(0, 2);
            dlg.ConvertOneFile(1, 2);
            const std::string where = c.mode == 1 ? folder + "out/" : folder;
            outputs = {{where + "a.pdf", {"Alpha one", "Alpha two"}},
                       {where + "b.pdf", {"Beta one", "Beta two"}}};
            EXPECT_EQ(host.Calls("progress"), (Strings{"50", "100"}));
        }
        EXPECT_EQ(host.LastStatuses(), (Strings{"Succeed", "Succeed"}));
        ASSERT_EQ(dlg.engine_bytes.size(), outputs.size());

        for (const auto& [path, texts] : outputs) {
            SCOPED_TRACE(path);
            ASSERT_TRUE(dlg.engine_bytes.count(path));
            const std::string& engine = dlg.engine_bytes[path];
            const std::string final_bytes = ReadFile(path);
            // One incremental update after the engine's untouched bytes, also
            // with the watermark off (every page is written again).
            ASSERT_GT(final_bytes.size(), engine.size());
            EXPECT_EQ(final_bytes.compare(0, engine.size(), engine), 0);
            EXPECT_EQ(final_bytes.substr(final_bytes.size() - 7), "%%EOF\r\n");
            const std::string update = final_bytes.substr(engine.size());
            static const std::regex page_object("/Type ?/Page[^s]");
            EXPECT_EQ(std::distance(std::sregex_iterator(update.begin(), update.end(), page_object),
                                    std::sregex_iterator()),
                      static_cast<std::ptrdiff_t>(texts.size()));

            const std::string password = c.tool_password;
            const ToolResult check = Tool({"qpdf", "--check", "--password=" + password, path});
            EXPECT_EQ(check.exit_code, 0) << check.out;
            EXPECT_EQ(InfoLine(path, password, "Pages"), std::to_string(texts.size()));
            EXPECT_EQ(InfoLine(path, password, "Title"), "Stamp run");
            EXPECT_EQ(InfoLine(path, password, "Encrypted").substr(0, 3), c.encrypt ? "yes" : "no");
            // The producer of the settings (the engine's own is never shown),
            // carried into the update with the rest of what the engine wrote.
            EXPECT_EQ(InfoLine(path, password, "Producer"), *c.producer ? c.producer : kProductTitle);
            const std::string engine_copy = folder + "engine.pdf";
            qctest::WriteText(engine_copy, engine);
            EXPECT_EQ(InfoLine(path, password, "Producer"),
                      InfoLine(engine_copy, password, "Producer"));

            // Every page keeps its text and carries the stamp (a turned stamp
            // falls apart into pieces in pdftotext: its content shows it whole).
            const Strings pages = PageTexts(path, password);
            const Strings contents = PageContents(path, password, texts.size());
            ASSERT_EQ(pages.size(), texts.size());
            for (size_t i = 0; i < pages.size(); ++i) {
                SCOPED_TRACE("page " + std::to_string(i + 1));
                EXPECT_NE(pages[i].find(texts[i]), std::string::npos) << pages[i];
                if (c.frotate % 90 == 0) {
                    EXPECT_EQ(pages[i].find(kWatermarkShown) != std::string::npos, c.tuse == 1)
                        << pages[i];
                }
                const size_t stamp_at = contents[i].find(kWatermarkShowOp);
                EXPECT_EQ(stamp_at != std::string::npos, c.tuse == 1) << contents[i];
                if (c.tuse != 1)
                    continue;
                // In Times-Roman, the chosen colour, and under the page's own
                // content exactly when the background flag is set.
                EXPECT_NE(contents[i].find(c.colour_op), std::string::npos);
                const size_t text_at = contents[i].find("(" + texts[i] + ")Tj");
                ASSERT_NE(text_at, std::string::npos);
                EXPECT_EQ(stamp_at < text_at, c.bground == 1);
                if (c.frotate == 45) {
                    EXPECT_NE(contents[i].find(" 0.7071 0.7071 -0.7071 0.7071 0 0 cm "),
                              std::string::npos);
                } else if (c.frotate == 90) {
                    EXPECT_NE(contents[i].find(" 0 1 -1 0 0 0 cm "), std::string::npos)
                        << contents[i];
                }
            }
            if (c.tuse != 1)
                continue;
            EXPECT_NE(ReadFile(path + ".qdf").find("/BaseFont /Times-Roman"), std::string::npos);

            // The position code puts the stamp on the 612 x 792 page.
            const Box b = StampBox(path, password, texts[0]);
            const double cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
            switch (c.place) {
            case Place::TopLeft:
                EXPECT_LT(b.x0, 20);
                EXPECT_LT(b.y0, 40);
                break;
            case Place::Centre:
                EXPECT_NEAR(cx, 306, 40);
                EXPECT_NEAR(cy, 396, 40);
                break;
            case Place::BottomCentre:
                EXPECT_NEAR(cx, 306, 40);
                EXPECT_GT(b.y1, 760);
                break;
            case Place::None:
                break;
            }
        }
    }
}

// The engine writes a temporary file beside the output and the watermark is
// stamped there, yet "\f" and "\F" name the output the file becomes, on every
// page: in the combined mode, and under "Create new file" the numbered name.
TEST_F(E2e, FileNamePlaceholdersShowTheOutputNotTheTemporaryFile)
{
    for (const char* name : {"a", "b"}) {
        qctest::WriteText(dir / (std::string(name) + ".pcl"),
                          "\x1b" "E" + std::string(name) + " one\r\n\f" + name + " two\r\n\f\x1b" "E");
        host.paths.push_back(dir / (std::string(name) + ".pcl"));
    }
    std::filesystem::create_directory(dir / "out");
    qctest::WriteText(dir / "out/a.pdf", "taken");
    dlg.path0 = dir / "all.pdf";
    dlg.path1 = dir / "out/";
    dlg.exists_policy = 1;
    dlg.watermark_settings.tuse = 1;
    dlg.watermark_settings.fsize = 8;
    dlg.watermark_settings.text = "Name \\f in \\F";

    dlg.output_mode = 1;
    dlg.ConvertOneFile(0, 2);
    dlg.ConvertOneFile(1, 2);
    dlg.output_mode = 0;
    dlg.ConvertCombined(2);
    EXPECT_EQ(host.LastStatuses(), (Strings{"Succeed", "Succeed"}));

    const std::string folder = dir.path().substr(0, dir.path().size() - 1);
    const std::pair<std::string, std::string> outputs[] = {
        {dir / "out/a_001.pdf", "Name a_001.pdf in " + folder + "/out"},
        {dir / "out/b.pdf", "Name b.pdf in " + folder + "/out"},
        {dir / "all.pdf", "Name all.pdf in " + folder},
    };
    for (const auto& [path, shown] : outputs) {
        SCOPED_TRACE(path);
        const Strings pages = PageTexts(path, "");
        ASSERT_EQ(pages.size(), path == dir / "all.pdf" ? 4u : 2u);
        for (const std::string& page : pages) {
            EXPECT_NE(page.find(shown + "\n"), std::string::npos) << page;
            EXPECT_EQ(page.find(".qc-"), std::string::npos) << page;
        }
    }
}

// The three open attempts: none, then the stored passwords in their roles,
// then swapped. Each time the engine's encrypted file is stamped afresh; when
// every attempt is refused the file stays byte for byte.
TEST_F(E2e, PasswordAttempts)
{
    Row("pw.pcl", "Guarded text");
    OutputSettings& s = dlg.output_settings;
    s.encrypt = 1;
    s.upass = "alpha";
    s.opass = "beta";
    dlg.watermark_settings.tuse = 1;
    dlg.watermark_settings.text = "Stamped";
    dlg.ConvertOneFile(0, 1);
    ASSERT_EQ(host.LastStatuses()[0], "Succeed");
    const std::string engine = dlg.engine_bytes[dir / "pw.pdf"];
    ASSERT_FALSE(engine.empty());

    struct {
        const char* upass;
        const char* opass;
        bool stamped;
    } const cases[] = {
        {"alpha", "beta", true},   // second attempt: as the engine was given them
        {"beta", "alpha", true},   // third attempt: roles swapped
        {"", "beta", true},        // second attempt: the owner password alone
        {"gamma", "delta", false}, // wrong: the file stays as the engine wrote it
        {"", "", false},           // none stored
    };
    const std::string path = dir / "again.pdf";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.upass) + "/" + c.opass);
        qctest::WriteText(path, engine);
        s.upass = c.upass;
        s.opass = c.opass;
        EXPECT_EQ(dlg.StampPdf(path), "");  // a PDF, opened or not
        const std::string after = ReadFile(path);
        if (!c.stamped) {
            EXPECT_EQ(after, engine);
            continue;
        }
        ASSERT_GT(after.size(), engine.size());
        EXPECT_EQ(after.compare(0, engine.size(), engine), 0);
        EXPECT_EQ(Tool({"qpdf", "--check", "--password=alpha", path}).exit_code, 0);
        const Strings pages = PageTexts(path, "alpha");
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_NE(pages[0].find("Stamped"), std::string::npos) << pages[0];
    }
}

}  // namespace

// The conversion job with the real runner and the stand-in engine "proc.dll",
// checked with outside tools; and the engine's misbehaviours, each of which must
// end with the right status and leave no process behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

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

// The engine, gs and the lingering sleeper: what a run may leave behind.
std::set<pid_t> EngineProcesses()
{
    std::set<pid_t> pids;
    for (const plat::ProcessEntry& e : plat::SystemProcessTable().Snapshot())
        if (e.name == "proc.dll" || e.name == "gs" || e.name == "sleep")
            pids.insert(e.pid);
    return pids;
}

struct E2e : ::testing::Test {
    TempDir dir;
    FakeSleep sleep;  // the job's pauses do not matter here
    FakeHost host;
    FakeProcessTable table;  // the watchdog is not started by these tests
    CConvertDlg dlg{&host, &table};
    std::set<pid_t> before;

    void SetUp() override
    {
        if (!plat::IsRegularFile(kEngine))
            GTEST_SKIP() << "no engine at " << kEngine;
        unsetenv("QC_ENGINE_MISBEHAVE");
        dlg.SetEnginePath(kEngine);
        dlg.output_mode = 2;
        dlg.exists_policy = 0;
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
        dlg.ConvertOneFile(0, 1);
        EXPECT_EQ(host.LastStatuses()[0], c.status);
        ExpectNoLeftover();
    }
}

// A hanging engine is ended by the stop request, with whatever it started.
TEST_F(E2e, HangEndedByStop)
{
    Row("h.pcl", "Hang");
    setenv("QC_ENGINE_MISBEHAVE", "hang", 1);
    std::thread worker([&] { dlg.ConvertOneFile(0, 1); });
    plat::ProcessTable& system = plat::SystemProcessTable();
    bool seen = false;
    for (int i = 0; i < 1000 && !seen; ++i) {
        const std::vector<plat::ProcessEntry> snap = system.Snapshot();
        for (const plat::ProcessEntry& e : snap)
            if (e.name == "proc.dll" && plat::DescendsFrom(snap, e.pid, system.Self()))
                seen = true;
        if (!seen)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(seen);
    dlg.stop_request.store(1);
    worker.join();
    EXPECT_EQ(host.LastStatuses()[0], "Failed");
}

TEST_F(E2e, MissingEngineFails)
{
    Row("x.pcl", "x");
    dlg.SetEnginePath(dir / "no-such-engine");
    dlg.ConvertOneFile(0, 1);
    EXPECT_EQ(host.LastStatuses()[0], "Failed");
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

}  // namespace

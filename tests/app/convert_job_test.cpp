// The conversion job with a fake engine: naming, policies, statuses, pauses,
// progress and the success test.
#include <gtest/gtest.h>

#include "app_test_helpers.h"
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/files.h"

namespace {

using qctest::FakeHost;
using qctest::FakeRun;
using qctest::FakeSleep;
using qctest::TempDir;
using qctest::TestDlg;
using Strings = std::vector<std::string>;

struct JobFixture : ::testing::Test {
    TempDir dir;
    FakeSleep sleep;
    FakeHost host;
    TestDlg dlg{&host};

    void SetUp() override
    {
        dlg.output_mode = 2;
        dlg.exists_policy = 0;
    }
    // Rows for the named inputs (created, in the scratch folder).
    void Rows(const Strings& names)
    {
        for (const std::string& name : names) {
            qctest::WriteText(dir / name, "\x1b" "E hello\f");
            host.paths.push_back(dir / name);
        }
    }
    // The log beside the settings file, as far as it was written.
    std::string LogText() const
    {
        std::ifstream in(dir / "quillcraft.log", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(JobFixture, PerFileStatusesPausesAndProgress)
{
    Rows({"a.pcl", "b.pcl", "c.pcl", "d.prn"});
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(dlg.ConvertOneFile(row, 4), 1);

    EXPECT_EQ(host.Calls("progress"), (Strings{"25", "50", "75", "100"}));
    const Strings row0 = {"0 Converting.", "0 Converting..", "0 Converting...", "0 Converting....",
                          "0 Succeed"};
    const Strings statuses = host.Calls("status");
    ASSERT_EQ(statuses.size(), 20u);
    EXPECT_EQ(Strings(statuses.begin(), statuses.begin() + 5), row0);
    EXPECT_EQ(sleep.Pauses(), (std::vector<unsigned>{100, 100, 300, 300, 100, 100, 300, 300,
                                                     100, 100, 300, 300, 100, 100, 300, 300}));
    ASSERT_EQ(dlg.runs.size(), 4u);
    EXPECT_EQ(dlg.runs[3].argv.back(), dir / "d.prn");
    EXPECT_EQ(qctest::NamedOutputOf(dlg.runs[3]), dir / "d.pdf");  // beside the source
    // The engine wrote, and the stamp saw, a temporary file beside the output;
    // the output has its name only once stamped.
    EXPECT_EQ(dlg.stamped_as, (Strings{dir / "a.pdf", dir / "b.pdf", dir / "c.pdf", dir / "d.pdf"}));
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(dlg.stamped[i], qctest::OutputOf(dlg.runs[i]));
        EXPECT_EQ(plat::SplitPath(dlg.stamped[i]).dir, dir.path());
        EXPECT_EQ(plat::FileSize(dlg.stamped_as[i]), 1000u);
    }
    EXPECT_TRUE(qctest::TemporaryFiles(dir.path()).empty());
}

// Only a file this run wrote, of at least 103 bytes, from an engine that was
// not ended as hung, is a success; only then is the watermark stamped. A
// failure leaves the file that was there before as it was, no temporary file
// behind, and one line with its cause on standard error and in the log. A
// success is told only when the engine exited with an error status.
TEST_F(JobFixture, SuccessTest)
{
    dlg.profile_path = dir / "Profile.ini";
    plat::RunResult crashed = {1, false, 0, true, 11, false, false};
    plat::RunResult not_started = {-2, false, 0, false, 0, false, false, EACCES};
    plat::RunResult failed_status = {1, true, 3, false, 0, false, false};
    plat::RunResult ended_by_us = {1, false, 0, true, 9, true, false};
    plat::RunResult hung = {1, false, 0, true, 9, true, true};
    struct {
        const char* name;
        bool existed;
        FakeRun run;
        const char* status;
        const char* cause;  // what the log line says after the status, or ""
        int stop = 0;
    } const cases[] = {
        {"103 bytes", false, {103}, "Succeed", ""},
        {"102 bytes", false, {102}, "Failed",
         "the engine exited with status 0 and wrote 102 bytes, fewer than the 103 of a usable "
         "PDF file"},
        {"nothing written", false, {-1}, "Failed", "the engine exited with status 0 and wrote 0 bytes"},
        {"stale output left from before", true, {-1}, "Failed",
         "the engine exited with status 0 and wrote 0 bytes"},
        {"rewritten output", true, {5000}, "Succeed", ""},
        {"engine failed with a status", false, {5000, failed_status}, "Succeed",
         "the engine exited with status 3; its file was kept"},
        {"engine failed without a file", false, {-1, failed_status}, "Failed",
         "the engine exited with status 3 and wrote 0 bytes"},
        {"engine crashed after writing", false, {5000, crashed}, "Failed",
         "the engine crashed (signal 11)"},
        {"engine could not start", false, {5000, not_started}, "Failed",
         "the engine could not be started: Permission denied"},
        {"engine lingered after closing its output", false, {5000, ended_by_us}, "Succeed", ""},
        {"lingered, with a stop requested", false, {5000, ended_by_us}, "Succeed", "", 1},
        {"engine ended as hung after a stop", true, {5000, hung}, "Failed",
         "the engine was still running 30 s after Stop and was ended as hung", 1},
    };
    Rows({"a.pcl"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove((dir / "a.pdf").c_str());
        if (c.existed)
            qctest::WriteBytes(dir / "a.pdf", 2000);
        dlg.stamped.clear();
        dlg.stop_request.store(c.stop);
        dlg.engine = [&](const EngineCommand&) { return c.run; };
        dlg.BeginRun();
        const size_t logged = LogText().size();
        testing::internal::CaptureStderr();
        dlg.ConvertOneFile(0, 1);
        const std::string told = testing::internal::GetCapturedStderr();
        const bool succeeded = std::string(c.status) == "Succeed";
        EXPECT_EQ(host.LastStatuses()[0], c.status);
        const std::string line = LogText().substr(logged);
        EXPECT_EQ(told, line);
        if (*c.cause == '\0') {
            EXPECT_EQ(line, "");
        } else {
            EXPECT_NE(line.find(" " + dir / "a.pcl" + " -> " + dir / "a.pdf" + ": " + c.status +
                                ": " + c.cause),
                      std::string::npos)
                << line;
            EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
        }
        EXPECT_EQ(dlg.stamped.size(), succeeded ? 1u : 0u);
        if (succeeded)
            EXPECT_EQ(plat::FileSize(dir / "a.pdf"), static_cast<uint64_t>(c.run.output_bytes));
        else if (c.existed)
            EXPECT_EQ(plat::FileSize(dir / "a.pdf"), 2000u);  // the earlier file survives
        else
            EXPECT_FALSE(plat::EntryExists(dir / "a.pdf"));
        EXPECT_TRUE(qctest::TemporaryFiles(dir.path()).empty());
    }
    dlg.stop_request.store(0);
    EXPECT_EQ(host.Calls("progress"), Strings(std::size(cases), "100"));  // failed rows too
}

TEST_F(JobFixture, OutputNamesAndPolicies)
{
    Rows({"a.pcl"});
    std::filesystem::create_directory(dir / "dest");
    struct {
        const char* name;
        int mode;
        int policy;
        Strings existing;
        std::string path1;
        std::string output;
    } const cases[] = {
        {"mode 1 into the destination folder", 1, 0, {}, dir / "dest/", dir / "dest/a.pdf"},
        {"mode 1, a folder without '/' gets one", 1, 0, {}, dir / "dest", dir / "dest/a.pdf"},
        {"mode 1, a folder ending in '//'", 1, 0, {}, dir / "dest//", dir / "dest/a.pdf"},
        {"mode 2 beside the source", 2, 0, {}, "", dir / "a.pdf"},
        {"mode 7 counts as mode 2", 7, 0, {}, "", dir / "a.pdf"},
        {"overwrite", 2, 0, {"a.pdf"}, "", dir / "a.pdf"},
        {"new file, none exists", 2, 1, {}, "", dir / "a.pdf"},
        {"new file after a.pdf and a_001.pdf", 2, 1, {"a.pdf", "a_001.pdf"}, "", dir / "a_002.pdf"},
        {"new file, a_001.pdf alone is no reason", 2, 1, {"a_001.pdf"}, "", dir / "a.pdf"},
        {"unknown policy overwrites", 2, 5, {"a.pdf"}, "", dir / "a.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* f : {"a.pdf", "a_001.pdf", "a_002.pdf", "dest/a.pdf", "desta.pdf"})
            std::remove((dir / f).c_str());
        for (const std::string& f : c.existing)
            qctest::WriteBytes(dir / f, 10);
        dlg.output_mode = c.mode;
        dlg.exists_policy = c.policy;
        dlg.path1 = c.path1;
        dlg.runs.clear();
        dlg.BeginRun();
        EXPECT_EQ(dlg.ConvertOneFile(0, 1), 1);
        ASSERT_EQ(dlg.runs.size(), 1u);
        EXPECT_EQ(qctest::NamedOutputOf(dlg.runs[0]), c.output);
        EXPECT_EQ(plat::FileSize(c.output), 1000u);
        EXPECT_EQ(host.LastStatuses()[0], "Succeed");
    }
}

// Rows of one run whose outputs share a name: a name this run has written is
// never replaced, the later row takes the first numbered name this run has
// not written, and the policy then judges that name as any other (a copy left
// by an earlier run is overwritten or skipped; "Create new file" passes over
// it). A folder reached through a link is the same folder. A new run starts
// afresh.
TEST_F(JobFixture, OneNameTwiceInOneRun)
{
    for (const char* folder : {"a", "b", "out"})
        std::filesystem::create_directory(dir / folder);
    std::filesystem::create_directory_symlink(dir / "a", dir / "l");
    Rows({"a/r.pcl", "a/r.prn", "b/r.pcl", "l/r.px3"});
    dlg.path1 = dir / "out/";
    struct {
        const char* name;
        int mode;
        int policy;
        Strings before;   // files from before the run
        Strings outputs;  // per row; "" when skipped
    } const cases[] = {
        {"folder, overwrite", 1, 0, {"out/r.pdf"},
         {"out/r.pdf", "out/r_001.pdf", "out/r_002.pdf", "out/r_003.pdf"}},
        {"folder, overwrite, again", 1, 0, {"out/r.pdf", "out/r_001.pdf", "out/r_002.pdf"},
         {"out/r.pdf", "out/r_001.pdf", "out/r_002.pdf", "out/r_003.pdf"}},
        {"folder, new file", 1, 1, {"out/r.pdf"},
         {"out/r_001.pdf", "out/r_002.pdf", "out/r_003.pdf", "out/r_004.pdf"}},
        {"folder, new file, again", 1, 1, {"out/r.pdf", "out/r_002.pdf"},
         {"out/r_001.pdf", "out/r_003.pdf", "out/r_004.pdf", "out/r_005.pdf"}},
        {"folder, skip, nothing before", 1, 2, {},
         {"out/r.pdf", "out/r_001.pdf", "out/r_002.pdf", "out/r_003.pdf"}},
        {"folder, skip, a file before", 1, 2, {"out/r.pdf"}, {"", "", "", ""}},
        {"folder, skip, a numbered copy before", 1, 2, {"out/r_002.pdf"},
         {"out/r.pdf", "out/r_001.pdf", "", ""}},
        {"beside the source, overwrite", 2, 0, {"a/r.pdf"},
         {"a/r.pdf", "a/r_001.pdf", "b/r.pdf", "l/r_002.pdf"}},
        {"beside the source, overwrite, again", 2, 0, {"a/r.pdf", "a/r_001.pdf", "a/r_002.pdf"},
         {"a/r.pdf", "a/r_001.pdf", "b/r.pdf", "l/r_002.pdf"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* folder : {"a", "b", "out"})
            for (const char* name :
                 {"r.pdf", "r_001.pdf", "r_002.pdf", "r_003.pdf", "r_004.pdf", "r_005.pdf"})
                std::remove((dir / folder + "/" + name).c_str());
        for (const std::string& before : c.before)
            qctest::WriteBytes(dir / before, 10);
        dlg.output_mode = c.mode;
        dlg.exists_policy = c.policy;
        dlg.runs.clear();
        dlg.BeginRun();
        for (int row = 0; row < 4; ++row)
            dlg.ConvertOneFile(row, 4);
        Strings named;
        for (const EngineCommand& run : dlg.runs)
            named.push_back(qctest::NamedOutputOf(run));
        Strings expected_named, expected_statuses;
        for (const std::string& output : c.outputs) {
            expected_statuses.push_back(output.empty() ? "Skiped" : "Succeed");
            if (output.empty())
                continue;
            expected_named.push_back(dir / output);
            EXPECT_EQ(plat::FileSize(dir / output), 1000u) << output;  // the engine's file
        }
        EXPECT_EQ(named, expected_named);
        EXPECT_EQ(host.LastStatuses(), expected_statuses);
    }

    // The next run overwrites what the last one wrote.
    dlg.exists_policy = 0;
    dlg.BeginRun();
    dlg.ConvertOneFile(0, 4);
    EXPECT_EQ(qctest::NamedOutputOf(dlg.runs.back()), dir / "a/r.pdf");
}

TEST_F(JobFixture, CounterHasNoUpperBound)
{
    qctest::WriteBytes(dir / "r.pdf", 1);
    char name[32];
    for (int i = 1; i <= 999; ++i) {
        std::snprintf(name, sizeof name, "r_%03d.pdf", i);
        qctest::WriteBytes(dir / name, 1);
    }
    EXPECT_EQ(dlg.MakeUniqueName(dir / "r.pdf"), dir / "r_1000.pdf");
    EXPECT_EQ(dlg.MakeUniqueName(dir / "new.pdf"), dir / "new.pdf");
    EXPECT_EQ(dlg.MakeUniqueName(dir / "r_001.pdf"), dir / "r_001_001.pdf");
}

TEST_F(JobFixture, SkipWhenTheOutputExists)
{
    Rows({"a.pcl"});
    qctest::WriteBytes(dir / "a.pdf", 10);
    dlg.exists_policy = 2;
    dlg.profile_path = dir / "Profile.ini";
    testing::internal::CaptureStderr();
    EXPECT_EQ(dlg.ConvertOneFile(0, 1), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(host.Calls("status"), (Strings{"0 Converting.", "0 Skiped"}));
    EXPECT_EQ(sleep.Pauses(), (std::vector<unsigned>{100}));
    EXPECT_TRUE(host.Calls("progress").empty());
    EXPECT_TRUE(dlg.runs.empty());
    EXPECT_NE(LogText().find(" " + dir / "a.pcl" + " -> " + dir / "a.pdf" +
                             ": Skiped: the output exists and the policy is Skip\n"),
              std::string::npos)
        << LogText();
}

TEST_F(JobFixture, Combined)
{
    Rows({"a.pcl", "b.pcl", "c.pcl", "d.pcl"});
    dlg.output_mode = 0;
    dlg.path0 = dir / "all.pdf";
    EXPECT_EQ(dlg.ConvertCombined(4), 1);

    EXPECT_EQ(host.Calls("progress"), (Strings{"12", "25", "37", "50", "70", "90"}));
    EXPECT_EQ(host.Calls("select"), (Strings{"0", "1", "2", "3"}));
    EXPECT_EQ(sleep.Pauses(), (std::vector<unsigned>{200, 200, 200, 200, 500}));
    EXPECT_EQ(host.Calls("status"), (Strings{"0 Added", "1 Added", "2 Added", "3 Added", "0 Succeed",
                                             "1 Succeed", "2 Succeed", "3 Succeed"}));
    ASSERT_EQ(dlg.runs.size(), 1u);
    const Strings& argv = dlg.runs[0].argv;
    EXPECT_EQ(Strings(argv.end() - 4, argv.end()),
              (Strings{dir / "a.pcl", dir / "b.pcl", dir / "c.pcl", dir / "d.pcl"}));
    EXPECT_EQ(dlg.stamped_as, Strings{dir / "all.pdf"});
    EXPECT_EQ(plat::FileSize(dir / "all.pdf"), 1000u);
}

TEST_F(JobFixture, CombinedFailsOrSkipsEveryRow)
{
    Rows({"a.pcl", "b.pcl"});
    dlg.output_mode = 0;
    dlg.path0 = dir / "all.pdf";
    dlg.profile_path = dir / "Profile.ini";
    dlg.engine = [](const EngineCommand&) { return FakeRun{102}; };
    testing::internal::CaptureStderr();
    EXPECT_EQ(dlg.ConvertCombined(2), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(host.LastStatuses(), (Strings{"Failed", "Failed"}));
    // One line for each row, with its own input.
    for (const char* input : {"a.pcl", "b.pcl"})
        EXPECT_NE(LogText().find(" " + dir / input + " -> " + dir / "all.pdf" +
                                 ": Failed: the engine exited with status 0 and wrote 102 bytes"),
                  std::string::npos)
            << LogText();
    EXPECT_TRUE(dlg.stamped.empty());
    EXPECT_FALSE(plat::EntryExists(dir / "all.pdf"));  // the short file was not kept

    qctest::WriteBytes(dir / "all.pdf", 10);
    dlg.exists_policy = 2;
    const size_t progress_before = host.Calls("progress").size();
    EXPECT_EQ(dlg.ConvertCombined(2), 0);
    EXPECT_EQ(host.LastStatuses(), (Strings{"Skiped", "Skiped"}));
    EXPECT_EQ(host.Calls("progress").size(), progress_before);
    EXPECT_EQ(dlg.runs.size(), 1u);

    dlg.exists_policy = 1;
    dlg.engine = nullptr;
    EXPECT_EQ(dlg.ConvertCombined(2), 1);
    EXPECT_EQ(qctest::NamedOutputOf(dlg.runs.back()), dir / "all_001.pdf");
}

// The engine only ever writes a temporary file of a plain name: a relative
// output name that an engine would read as a command is a file of the current
// folder.
TEST_F(JobFixture, PipeLikeNamesAreFilesOfTheCurrentFolder)
{
    Rows({"a.pcl"});
    qctest::CurrentFolder here(dir.path());
    dlg.output_mode = 0;
    dlg.path0 = "|touch ran.pdf";
    dlg.ConvertCombined(1);
    ASSERT_EQ(dlg.runs.size(), 1u);
    EXPECT_EQ(qctest::NamedOutputOf(dlg.runs[0]), dir / "|touch ran.pdf");
    EXPECT_EQ(plat::SplitPath(qctest::OutputOf(dlg.runs[0])).dir, dir.path());
    EXPECT_EQ(host.LastStatuses()[0], "Succeed");
    EXPECT_EQ(plat::FileSize(dir / "|touch ran.pdf"), 1000u);
}

// A lost stored password fails encrypted rows without running the engine;
// unencrypted rows do not need it.
TEST_F(JobFixture, LostPasswordFailsEncryptedRows)
{
    Rows({"a.pcl"});
    dlg.output_settings.opass_lost = true;
    dlg.output_settings.encrypt = 1;
    dlg.ConvertOneFile(0, 1);
    EXPECT_TRUE(dlg.runs.empty());
    EXPECT_EQ(host.LastStatuses()[0], "Failed");

    dlg.output_settings.encrypt = 0;
    dlg.ConvertOneFile(0, 1);
    EXPECT_EQ(dlg.runs.size(), 1u);
    EXPECT_EQ(host.LastStatuses()[0], "Succeed");
}

}  // namespace

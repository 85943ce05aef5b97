// The post-processing tells which file's watermark was not applied and why:
// one line on standard error and in "quillcraft.log" beside Profile.ini,
// never with a password in it, while the file stays as the engine wrote it.
// A file that is stamped adds no line.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/convert_dlg.h"
#include "app_test_helpers.h"
#include "platform/process.h"

namespace {

const std::string kGenerator = QC_SOURCE_DIR "/tools/fixtures/make_fixture.py";
constexpr const char* kUserPassword = "SecretUser1";
constexpr const char* kOwnerPassword = "SecretOwner2";

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

int RunTool(const std::vector<std::string>& argv)
{
    plat::RunOptions options;
    options.on_output = [](const char*, size_t) {};
    const plat::RunResult run = plat::RunProcess("/usr/bin/" + argv[0], argv, options);
    return run.exited ? run.exit_code : -1;
}

struct Logged {
    std::string stderr_text;
    std::string log;
};

class StampLog : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"/usr/bin/python3", "/usr/bin/qpdf"}) {
            if (!std::ifstream(tool))
                GTEST_SKIP() << tool << " is not installed";
        }
        dlg.profile_path = dir / "Profile.ini";
        dlg.watermark_settings.tuse = 1;
        dlg.watermark_settings.text = "Logged";
        dlg.output_settings.upass = kUserPassword;
        dlg.output_settings.opass = kOwnerPassword;
    }

    // Stamps `path` and returns what was told.
    Logged Stamp(const std::string& path)
    {
        testing::internal::CaptureStderr();
        EXPECT_EQ(dlg.StampPdf(path), "");  // a PDF, stamped or not
        Logged out;
        out.stderr_text = testing::internal::GetCapturedStderr();
        out.log = ReadFile(dir / "quillcraft.log");
        return out;
    }

    qctest::TempDir dir;
    qctest::FakeHost host;
    qctest::FakeProcessTable table;
    CConvertDlg dlg{&host, &table};
};

TEST_F(StampLog, OneLinePerFileNotStampedWithItsReason)
{
    // A page the update cannot keep: refused, the file left as it was.
    const std::string refused = dir / "refused.pdf";
    ASSERT_EQ(RunTool({"python3", kGenerator, "--case", "direct-kid", refused}), 0);
    const std::string engine = ReadFile(refused);
    Logged told = Stamp(refused);
    EXPECT_EQ(ReadFile(refused), engine);
    const std::string line = told.log;
    EXPECT_EQ(told.stderr_text, line);
    ASSERT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_NE(line.find(refused + ": the watermark was not applied: page 3: "), std::string::npos)
        << line;
    EXPECT_NE(line.find("cannot reach"), std::string::npos) << line;

    // Stamped: nothing more is told.
    const std::string good = dir / "good.pdf";
    ASSERT_EQ(RunTool({"python3", kGenerator, good}), 0);
    const std::size_t good_size = ReadFile(good).size();
    told = Stamp(good);
    EXPECT_GT(ReadFile(good).size(), good_size);
    EXPECT_EQ(told.stderr_text, "");
    EXPECT_EQ(told.log, line);

    // A page tree that counts pages it does not hold: the pages there are get
    // the watermark, and nothing is told.
    const std::string counted = dir / "counted.pdf";
    ASSERT_EQ(RunTool({"python3", kGenerator, "--case", "count-high", counted}), 0);
    const std::size_t counted_size = ReadFile(counted).size();
    told = Stamp(counted);
    EXPECT_GT(ReadFile(counted).size(), counted_size);
    EXPECT_EQ(told.stderr_text, "");
    EXPECT_EQ(told.log, line);

    // Passwords that do not open the file: told, and never the passwords.
    const std::string guarded = dir / "guarded.pdf";
    ASSERT_EQ(RunTool({"qpdf", "--encrypt", "u1", "o1", "128", "--use-aes=y", "--", good, guarded}), 0);
    const std::string before = ReadFile(guarded);
    told = Stamp(guarded);
    EXPECT_EQ(ReadFile(guarded), before);
    const std::string second = told.log.substr(line.size());
    EXPECT_EQ(told.stderr_text, second);
    EXPECT_NE(second.find(guarded + ": the watermark was not applied: "), std::string::npos)
        << second;
    EXPECT_NE(second.find("passwords were refused"), std::string::npos) << second;
    EXPECT_EQ(told.log.find(kUserPassword), std::string::npos);
    EXPECT_EQ(told.log.find(kOwnerPassword), std::string::npos);
}

TEST_F(StampLog, TemporaryFileIsToldByItsOutputName)
{
    // The engine wrote a temporary name; the user knows the file as its output.
    const std::string temporary = dir / ".qc-0123456789abcdef.tmp";
    ASSERT_EQ(RunTool({"python3", kGenerator, "--case", "direct-kid", temporary}), 0);
    dlg.current_output = dir / "report.pdf";
    const Logged told = Stamp(temporary);
    EXPECT_NE(told.log.find(dlg.current_output + ": the watermark was not applied: "),
              std::string::npos)
        << told.log;
    EXPECT_EQ(told.log.find(".qc-"), std::string::npos) << told.log;
}

}  // namespace

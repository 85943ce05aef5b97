// Damaged engine output handed to the watermark post-processing: truncated
// files, files whose offsets are shifted, files with garbage after the end.
// Each one runs in a child process of this program with a time limit, so a
// crash or a hang in the reader or the update shows up as a failure of that
// input alone. A damaged file is either stamped (the input's bytes stay in
// front and one complete update follows) or refused (left byte for byte);
// bytes that are no PDF at all are told apart from a PDF that was refused.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/convert_dlg.h"
#include "app_test_helpers.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

using Strings = std::vector<std::string>;

const std::string kEngine = QC_BIN_DIR "/proc.dll";
constexpr const char kUserPassword[] = "upw";
constexpr const char kWatermark[] = "Robust";
// Generous for a sanitized build; a healthy run takes well under a second.
constexpr auto kTimeLimit = std::chrono::seconds(60);
// The child's exit status when the post-processing found no PDF at all.
constexpr int kNotPdf = 10;

std::string g_self;  // this program, for the child runs

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The child's work: the post-processing of one file, as the worker runs it.
int StampChild(const std::string& path, const std::string& user_password)
{
    qctest::FakeHost host;
    qctest::FakeProcessTable table;
    CConvertDlg dlg(&host, &table);
    dlg.watermark_settings.tuse = 1;
    dlg.watermark_settings.text = kWatermark;
    dlg.output_settings.upass = user_password;
    dlg.output_settings.opass = "owner";
    return dlg.StampPdf(path).empty() ? 0 : kNotPdf;
}

struct ChildOutcome {
    plat::RunResult run;
    bool timed_out = false;
};

// Runs the post-processing of `path` in a child, ended when it outlives the limit.
ChildOutcome StampInChild(const std::string& path, const std::string& user_password)
{
    std::atomic<int> stop{0};
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    ChildOutcome outcome;
    std::thread timer([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!done_cv.wait_for(lock, kTimeLimit, [&] { return done; })) {
            outcome.timed_out = true;
            stop.store(1);
        }
    });
    plat::RunOptions options;
    options.stop_request = &stop;
    outcome.run = plat::RunProcess(g_self, {g_self, "--stamp-child", path, user_password}, options);
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    done_cv.notify_one();
    timer.join();
    return outcome;
}

std::string ToolOutput(const Strings& argv, int* exit_code)
{
    std::string out;
    plat::RunOptions options;
    options.on_output = [&](const char* data, size_t len) { out.append(data, len); };
    const plat::RunResult run = plat::RunProcess("/usr/bin/" + argv[0], argv, options);
    *exit_code = run.exited ? run.exit_code : -1;
    return out;
}

struct Variant {
    std::string name;
    std::string bytes;
};

// The damaged forms of one good file.
std::vector<Variant> Variants(const std::string& good)
{
    std::vector<Variant> out;
    const size_t n = good.size();
    const size_t xref = good.rfind("\nxref") + 1;  // the table, not "startxref"
    const size_t startxref = good.rfind("startxref");
    for (size_t keep : {size_t{16}, n / 4, n / 2, xref + 30, startxref, n - 7, n - 1})
        out.push_back({"truncated to " + std::to_string(keep), good.substr(0, keep)});

    // Every offset off by 40: bytes slipped in after the header line.
    const size_t header_end = good.find('\n') + 1;
    out.push_back({"offsets shifted by padding",
                   good.substr(0, header_end) + "%" + std::string(38, 'p') + "\n" +
                       good.substr(header_end)});
    // The last cross-reference section pointed at the wrong place.
    std::string moved = good;
    const size_t digits = moved.find_first_of("0123456789", startxref);
    moved.insert(digits, "1");
    out.push_back({"startxref off", moved});
    std::string zero = good;
    zero.replace(digits, zero.find_first_not_of("0123456789", digits) - digits, "0");
    out.push_back({"startxref zero", zero});

    std::string noise;
    uint32_t seed = 12345;
    for (int i = 0; i < 600; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise += static_cast<char>(seed >> 24);
    }
    out.push_back({"binary tail", good + noise});
    out.push_back({"second header tail", good + "%PDF-1.4\n1 0 obj << /Type /Catalog"});
    out.push_back({"half a cross-reference section tail",
                   good + "xref\n0 3\n0000000000 65535 f \n0000000017 00000 n \ntrailer\n<<"});
    out.push_back({"garbage in place of the end", good.substr(0, startxref) + noise});
    out.push_back({"not a PDF at all", noise + noise});
    return out;
}

struct Robustness : ::testing::Test {
    qctest::TempDir dir;

    // A two-page file from the stand-in engine, encrypted or not.
    std::string EngineFile(bool encrypted)
    {
        const std::string pcl = dir / "in.pcl";
        qctest::WriteText(pcl, "\x1b" "EFirst page\r\n\fSecond page\r\n\f\x1b" "E");
        const std::string out = dir / (encrypted ? "enc.pdf" : "plain.pdf");
        Strings argv = {"proc.dll", "-sDEVICE=pdfwrite", "-dNOPAUSE", "-dBATCH", "-dSAFER",
                        "-sOutputFile=" + out};
        if (encrypted)
            argv.insert(argv.end(), {"-sOwnerPassword=owner", std::string("-sUserPassword=") +
                                     kUserPassword, "-dEncryptionR=3", "-dKeyLength=128"});
        argv.push_back(pcl);
        plat::RunProcess(kEngine, argv);
        return ReadFile(out);
    }

    void FeedVariants(const std::string& good, const std::string& password)
    {
        ASSERT_GT(good.size(), 1000u);
        int stamped = 0;
        for (const Variant& v : Variants(good)) {
            SCOPED_TRACE(v.name);
            const std::string path = dir / "damaged.pdf";
            qctest::WriteText(path, v.bytes);
            const ChildOutcome child = StampInChild(path, password);
            ASSERT_FALSE(child.timed_out);
            ASSERT_TRUE(child.run.exited) << "signal " << child.run.signal;
            const int found = child.run.exit_code;
            EXPECT_TRUE(found == 0 || found == kNotPdf) << found;
            if (v.name == "not a PDF at all") {
                EXPECT_EQ(found, kNotPdf);
            }

            const std::string after = ReadFile(path);
            if (after == v.bytes)
                continue;  // refused: left as it was
            EXPECT_EQ(found, 0);  // stamped, so a PDF
            ++stamped;
            ASSERT_GT(after.size(), v.bytes.size());
            EXPECT_EQ(after.compare(0, v.bytes.size(), v.bytes), 0);
            EXPECT_EQ(after.substr(after.size() - 7), "%%EOF\r\n");
            Strings argv = {"pdftotext"};
            if (!password.empty())
                argv.insert(argv.end(), {"-upw", password});
            argv.insert(argv.end(), {path, "-"});
            int code = -1;
            const std::string text = ToolOutput(argv, &code);
            EXPECT_EQ(code, 0);
            EXPECT_NE(text.find(kWatermark), std::string::npos) << text;
        }
        // The mildly damaged files (garbage after the end) are stamped.
        EXPECT_GE(stamped, 3);
    }
};

TEST_F(Robustness, DamagedPlainFiles)
{
    if (!plat::IsRegularFile(kEngine))
        GTEST_SKIP() << "no engine at " << kEngine;
    FeedVariants(EngineFile(false), "");
}

TEST_F(Robustness, DamagedEncryptedFiles)
{
    if (!plat::IsRegularFile(kEngine))
        GTEST_SKIP() << "no engine at " << kEngine;
    FeedVariants(EngineFile(true), kUserPassword);
}

}  // namespace

// The program is also its own child: "--stamp-child PATH USER-PASSWORD" runs the
// post-processing of one file and exits.
int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--stamp-child")
        return StampChild(argv[2], argv[3]);
    g_self = plat::ExecutableFolder() + plat::SplitPath(argv[0]).name + plat::SplitPath(argv[0]).ext;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The stand-in engine run as the application runs it: a program with an
// argument vector, judged by the PDF it leaves (pdftotext, pdfinfo, qpdf).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

// The engine's path under the build's binary folder; every test starts it through RunTool.
const std::string kEngine = std::string(QC_BIN_DIR) + "/proc.dll";

// Outcome of one tool run; status stays -1 when the process could not start or ended without a
// normal exit, so such runs never pass an equality check against 0.
struct Ran {
    int status = -1;   // exit status, -1 when it did not exit normally
    std::string out;   // standard output
};

// Runs `program` with `args`, putting the program's file name first as argument zero, and collects
// all standard output; the exit status is kept only when the start succeeded (result 1) and the
// process exited.
Ran RunTool(const std::string& program, std::vector<std::string> args)
{
    Ran r;
    plat::RunOptions opts;
    opts.exit_grace_ms = 30000;
    opts.on_output = [&r](const char* d, size_t n) { r.out.append(d, n); };
    args.insert(args.begin(), fs::path(program).filename().string());
    plat::RunResult res = plat::RunProcess(program, args, opts);
    if (res.result == 1 && res.exited)
        r.status = res.exit_code;
    return r;
}

// Sets an environment variable for one scope (read by the engine we start).
class ScopedEnv {
public:
    // The destructor always removes the variable rather than putting an earlier value back, and
    // only the name's pointer is kept, so the name must outlive the object; the tests pass
    // literals.
    ScopedEnv(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
    ~ScopedEnv() { unsetenv(name_); }
private:
    const char* name_;
};

// Gives each test a fresh temporary folder, a helper that writes inputs there, and wrappers for
// the engine and for pdftotext, pdfinfo and qpdf, whose output the tests search.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "qc-engine-test-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in the string's own buffer and creates the folder,
        // so `tmpl` holds the real name afterwards; dir_ keeps a trailing slash so file names can
        // be appended directly.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl + "/";
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Write(const std::string& name, const std::string& bytes)
    {
        // The stream is a temporary destroyed at the end of this statement, so the file is flushed
        // and closed before its path is returned.
        std::ofstream(dir_ + name, std::ios::binary) << bytes;
        return dir_ + name;
    }

    // Runs the engine with the fixed leading options, `options`, then `inputs`.
    Ran Engine(const std::string& output, const std::vector<std::string>& options,
               const std::vector<std::string>& inputs)
    {
        // The fixed options come first, then the case's options, then the inputs, so a test's
        // options always follow the output file name.
        std::vector<std::string> args = {"-sDEVICE=pdfwrite", "-dNOPAUSE", "-dBATCH",
                                         "-dSAFER", "-sOutputFile=" + output};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), inputs.begin(), inputs.end());
        return RunTool(kEngine, args);
    }

    std::string Text(const std::string& pdf, const std::string& password = "")
    {
        // With -layout pdftotext keeps the words of a line together, and '-' as output sends the
        // text to standard output, which RunTool collects; an empty password adds no -upw.
        std::vector<std::string> a = {"-layout"};
        if (!password.empty())
            a.insert(a.end(), {"-upw", password});
        a.insert(a.end(), {pdf, "-"});
        return RunTool("/usr/bin/pdftotext", a).out;
    }
    std::string Info(const std::string& pdf)
    {
        return RunTool("/usr/bin/pdfinfo", {pdf}).out;
    }
    int Check(const std::string& pdf, const std::string& password = "")
    {
        // Gives qpdf's exit status; the password option is placed before the file name.
        std::vector<std::string> a = {"--check", pdf};
        if (!password.empty())
            a.insert(a.begin(), "--password=" + password);
        return RunTool("/usr/bin/qpdf", a).status;
    }

    std::string dir_;
};

// A small PCL XL stream (little-endian binding) with two pages of text, an
// image block whose bytes must not come out as text.
std::string PclXlJob()
{
    std::string s = "\x1b%-12345X@PJL ENTER LANGUAGE=PCLXL\r\n) HP-PCL XL;2;0;test\n";
    // Little-endian 16-bit value: 600 = 2*256 + 88 becomes the bytes 88 then 2.
    auto u16 = [](unsigned v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
    auto text = [&](const std::string& t) {
        return std::string("\xC8\xC1", 2) + u16(static_cast<unsigned>(t.size())) + t + "\xF8\xAB\xA8";
    };
    auto cursor = [&](unsigned x, unsigned y) { return "\xD3" + u16(x) + u16(y) + "\xF8\x4C\x6B"; };
    // Literals holding a zero byte are built with an explicit length, since a plain literal would
    // end the std::string at that byte; the same holds at the page's second block.
    s += "\xD1" + u16(600) + u16(600) + "\xF8\x89" + std::string("\xC0\x00\xF8\x86\x41", 5);
    s += std::string("\xC0\x00\xF8\x28\xC0\x02\xF8\x25\x43", 9);
    s += cursor(100, 100) + text("Hello") + cursor(400, 100) + text("XL") + cursor(100, 200) +
         text("second line");
    s += std::string("\xB1\xFB\x0A", 3) + "HIDDENDATA";  // ReadImage and its data
    s += "\x44";
    s += std::string("\xC0\x00\xF8\x28\xC0\x02\xF8\x25\x43", 9) + cursor(100, 100) +
         text("Page two of XL") + "\x44\x42";
    s += "\x1b%-12345X@PJL EOJ NAME=\"Clean Corner\"\r\n";  // 'C' here is no page
    return s;
}

// One conversion case: the input bytes, the page count pdfinfo must report, and strings the
// extracted text must and must not contain.
struct TextCase {
    const char* name;
    std::string pcl;
    int pages;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

TEST_F(EngineTest, TextOfPclJobs)
{
    const std::string esc = "\x1b";
    const std::vector<TextCase> cases = {
        {"escapes and binary blocks skipped",
         esc + "E" + esc + "&l0O" + esc + "(s0p12h10v0s0b3T" + "Hello (world) caf\xE9\r\n" +
             esc + "*r1A" + esc + "*b12WRASTERSECRET" + esc + "*rB" + esc + ")s9WFONTBYTES" +
             "After\\blocks\r\n" + esc + "E",
         1, {"Hello (world) café", "After\\blocks"},
         {"RASTER", "FONTBYTES", "0p12h", "l0O"}},
        {"combined sequence carries data after its W",
         esc + "*b2m6WZZZZZZtext after combined" + esc + "*b" , 1, {"text after combined"},
         {"ZZZZ"}},
        {"form feeds make pages, a trailing one none",
         "first page\fsecond page\f", 2, {"first page", "second page"}, {}},
        {"PJL header and trailer skipped",
         esc + "%-12345X@PJL JOB NAME=\"job\"\r\n@PJL ENTER LANGUAGE=PCL\r\n" + esc +
             "Eonly this" + esc + "E" + esc + "%-12345X@PJL EOJ\r\n" + esc + "%-12345X",
         1, {"only this"}, {"PJL", "ENTER", "EOJ"}},
        {"PCL XL pages", PclXlJob(), 2,
         {"Hello XL", "second line", "Page two of XL", "job.pcl"}, {"HIDDENDATA"}},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes the same job.pcl and out.pdf, overwriting the last; the XL case
        // expects the name job.pcl itself in the text.
        const std::string in = Write("job.pcl", c.pcl);
        const std::string out = dir_ + "out.pdf";
        ASSERT_EQ(Engine(out, {"-r300x300"}, {in}).status, 0);
        EXPECT_EQ(Check(out), 0);
        // The trailing newline pins the count: for 2 pages, "Pages: ... 2\n" cannot match a file
        // of 20 pages.
        EXPECT_NE(Info(out).find("Pages:           " + std::to_string(c.pages) + "\n"),
                  std::string::npos) << Info(out);
        const std::string text = Text(out);
        for (const std::string& s : c.present)
            EXPECT_NE(text.find(s), std::string::npos) << s << " missing in:\n" << text;
        for (const std::string& s : c.absent)
            EXPECT_EQ(text.find(s), std::string::npos) << s << " leaked into:\n" << text;
    }
}

TEST_F(EngineTest, CombinedInputsKeepTheirOrder)
{
    const std::string a = Write("a.pcl", "alpha text");
    const std::string b = Write("b.pcl", "beta text");
    const std::string out = dir_ + "all.pdf";
    ASSERT_EQ(Engine(out, {}, {a, b}).status, 0);
    const std::string text = Text(out);
    // The alpha input is given first, so its text must come before beta's; each input makes its
    // own page, hence two.
    EXPECT_LT(text.find("alpha"), text.find("beta"));
    EXPECT_NE(Info(out).find("Pages:           2\n"), std::string::npos);
}

// Malformed input never crashes the engine (the sanitizer build checks reads).
TEST_F(EngineTest, MalformedInputStillConverts)
{
    const std::string xl = ") HP-PCL XL;2;0\n";
    // Every input must still give exit status 0 and a file qpdf accepts. The literal is split
    // after the last \xFF so the hex escape does not swallow "abc", whose letters are hex digits;
    // the 20-digit block length exceeds what 64 bits can hold.
    const std::vector<std::string> inputs = {
        xl + "\x43\xC8\xC2\xFF\xFF\xFF\x7F",               // array longer than the file
        xl + "\x43\xFA\xFF\xFF\xFF\xFF" "abc",               // embedded data past the end
        xl + "\x43\xC9\xC1\x03",                           // truncated length
        xl + "\xD5\x01",                                   // truncated pair
        xl,                                                // header only
        "\x1b*b99999999999999999999Wshort",               // block past the end
        "text\x1b(s",                                      // sequence cut short
        "end\x1b",
        "",
    };
    // All inputs share one output name; SCOPED_TRACE(i) names a failing input by its index.
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string out = dir_ + "m.pdf";
        ASSERT_EQ(Engine(out, {}, {Write("m.pcl", inputs[i])}).status, 0);
        EXPECT_EQ(Check(out), 0);
    }
}

TEST_F(EngineTest, PageSizeInformationAndRotation)
{
    const std::string in = Write("p.pcl", "page text");
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> info;
    };
    // pdfinfo reports points: the -g sizes come out at one tenth, 5950x8420 as 595 x 842, the
    // offsets leaving the size alone; -r300x300 alone gives 612 x 792. The metadata case carries
    // nested parentheses and UTF-8 bytes through.
    const std::vector<Case> cases = {
        {{"-r300x300"}, {"Page size:       612 x 792 pts", "Page rot:        0\n"}},
        {{"-g5950x8420", "-wxoff=0", "-wyoff=0"}, {"Page size:       595 x 842 pts"}},
        {{"-g6050x8220", "-wxoff=10", "-wyoff=-20"}, {"Page size:       605 x 822 pts"}},
        {{"-wTitle=\"(Quarterly (draft))\"", "-wAuthor=\"(Ann Zo\xC3\xAB)\"",
          "-wSubject=(Plain)", "-wProducer=\"(Varnholt Quillcraft)\""},
         {"Title:           Quarterly (draft)\n", "Author:          Ann Zoë\n",
          "Subject:         Plain\n", "Producer:        Varnholt Quillcraft\n"}},
        {{"-wRotate=90"}, {"Page rot:        90\n"}},
        {{"-wRotate=270"}, {"Page rot:        270\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.front());
        const std::string out = dir_ + "p.pdf";
        ASSERT_EQ(Engine(out, c.options, {in}).status, 0);
        EXPECT_EQ(Check(out), 0);
        const std::string info = Info(out);
        for (const std::string& s : c.info)
            EXPECT_NE(info.find(s), std::string::npos) << s << " not in:\n" << info;
        // Every case must still carry the page's text, whatever its options.
        EXPECT_NE(Text(out).find("page text"), std::string::npos);
    }
}

TEST_F(EngineTest, EncryptionWithBothKeyLengths)
{
    const std::string in = Write("e.pcl", "secret text");
    // Both key lengths use revision 3 with the same passwords and permissions; the owner password
    // contains a space, which must arrive as part of one argument.
    for (const char* bits : {"40", "128"}) {
        SCOPED_TRACE(bits);
        const std::string out = dir_ + "e.pdf";
        ASSERT_EQ(Engine(out, {"-sOwnerPassword=own pw", "-sUserPassword=usr", "-dEncryptionR=3",
                               std::string("-dKeyLength=") + bits, "-dPermissions=-3904"},
                         {in})
                      .status,
                  0);
        const std::string shown =
            RunTool("/usr/bin/qpdf", {"--show-encryption-key", "--show-encryption", "--password=usr", out}).out;
        EXPECT_NE(shown.find("R = 3\n"), std::string::npos) << shown;
        EXPECT_NE(shown.find("P = -3904\n"), std::string::npos) << shown;
        EXPECT_NE(shown.find("Supplied password is user password"), std::string::npos);
        const size_t key = shown.find("Encryption key = ");
        ASSERT_NE(key, std::string::npos);
        // 17 is the length of "Encryption key = "; the key is printed in hex, two digits per byte,
        // so 40 bits (5 bytes) give 10 digits and 128 bits (16 bytes) give 32.
        EXPECT_EQ(shown.find('\n', key) - key - 17, std::string(bits) == "40" ? 10u : 32u);
        EXPECT_NE(RunTool("/usr/bin/qpdf", {"--show-encryption", "--password=own pw", out})
                      .out.find("Supplied password is owner password"),
                  std::string::npos);
        // qpdf --requires-password exits 0 when the file is encrypted and opening it needs a
        // password, as the user password makes it.
        EXPECT_EQ(RunTool("/usr/bin/qpdf", {"--requires-password", out}).status, 0);
        EXPECT_EQ(Check(out, "usr"), 0);
        EXPECT_NE(Text(out, "usr").find("secret text"), std::string::npos);
    }
}

// Ghostscript's pdfwrite writes its own name as the producer whatever the job
// asks; the engine's producer must be the one of its command line, in the
// information dictionary and in the XMP packet, encrypted or not.
TEST_F(EngineTest, ProducerOfTheCommandLineNotGhostscripts)
{
    const std::string in = Write("p.pcl", "producer text");
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* password;   // the user password, for the tools
        const char* producer;   // as pdfinfo shows it
        const char* xmp;        // as the XMP packet holds it
    };
    // The first case checks that delimiters become XML entities in the XMP packet while pdfinfo
    // shows them plain; the others cover RC4 key lengths and revisions, with and without a user
    // password.
    const std::vector<Case> cases = {
        {"plain, with delimiters", {"-wProducer=\"(Quill (draft) & <co>)\""}, "",
         "Quill (draft) & <co>", "Quill (draft) &amp; &lt;co&gt;"},
        {"RC4-128, user and owner, not ASCII",
         {"-sOwnerPassword=own", "-sUserPassword=usr", "-dEncryptionR=3", "-dKeyLength=128",
          "-dPermissions=-3904", "-wProducer=(Presse Zoë)"},
         "usr", "Presse Zoë", "Presse Zoë"},
        {"RC4-40 revision 3, owner only",
         {"-sOwnerPassword=own", "-dEncryptionR=3", "-dKeyLength=40", "-dPermissions=-4",
          "-wProducer=(Forty)"},
         "", "Forty", "Forty"},
        {"RC4-40 revision 2",
         {"-sOwnerPassword=own", "-sUserPassword=u", "-dEncryptionR=2", "-dKeyLength=40",
          "-dPermissions=-4", "-wProducer=(Two)"},
         "u", "Two", "Two"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir_ + "p.pdf";
        ASSERT_EQ(Engine(out, c.options, {in}).status, 0);
        EXPECT_EQ(Check(out, c.password), 0);
        std::vector<std::string> pdfinfo = {out};
        // An empty password leaves -upw out; the owner-only case opens without one.
        if (*c.password)
            pdfinfo.insert(pdfinfo.begin(), {"-upw", c.password});
        const std::string info = RunTool("/usr/bin/pdfinfo", pdfinfo).out;
        EXPECT_NE(info.find(std::string("Producer:        ") + c.producer + "\n"), std::string::npos)
            << info;
        // -meta prints the XMP packet instead of the information dictionary, keeping the password
        // options already in place.
        pdfinfo.insert(pdfinfo.begin(), "-meta");
        const std::string meta = RunTool("/usr/bin/pdfinfo", pdfinfo).out;
        EXPECT_NE(meta.find(std::string("pdf:Producer='") + c.xmp + "'"), std::string::npos) << meta;
        EXPECT_EQ(meta.find("Ghostscript"), std::string::npos) << meta;
        EXPECT_NE(Text(out, c.password).find("producer text"), std::string::npos);
    }
}

// Every refused run leaves no output file behind.
TEST_F(EngineTest, ErrorsLeaveNoOutput)
{
    const std::string in = Write("ok.pcl", "text");
    const std::string out = dir_ + "x.pdf";
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    // These runs call the engine directly, without Engine's fixed options, and each must exit
    // nonzero; all share one output path, which must still be missing after each.
    const std::vector<Case> cases = {
        {"unknown option", {"-sOutputFile=" + out, "-dFOO", in}},
        {"missing input", {"-sOutputFile=" + out, dir_ + "missing.pcl"}},
        {"folder as input", {"-sOutputFile=" + out, dir_}},
        {"no input", {"-sOutputFile=" + out}},
        {"no output", {in}},
        {"bad page size", {"-sOutputFile=" + out, "-g0x100", in}},
        {"bad rotation", {"-sOutputFile=" + out, "-wRotate=45", in}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(RunTool(kEngine, c.args).status, 0);
        EXPECT_FALSE(fs::exists(out));
    }
    // Output names that Ghostscript would take as a command or a device.
    EXPECT_NE(RunTool(kEngine, {"-sOutputFile=|touch " + dir_ + "ran", in}).status, 0);
    EXPECT_NE(RunTool(kEngine, {"-sOutputFile=%pipe%touch " + dir_ + "ran", in}).status, 0);
    // The file `ran` would exist only if a shell had run the touch command named in either output
    // name.
    EXPECT_FALSE(fs::exists(dir_ + "ran"));

    // The engine reads this variable; pointing it at /bin/false, which always exits with failure,
    // must make the run fail without leaving output.
    ScopedEnv gs("QC_ENGINE_GS", "/bin/false");
    EXPECT_NE(RunTool(kEngine, {"-sOutputFile=" + out, in}).status, 0);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(EngineTest, OutputNameTakenLiterally)
{
    const std::string in = Write("n.pcl", "text");
    // "%%" stands for one '%', as for Ghostscript; the quoted form is what the
    // Windows command line carries.
    ASSERT_EQ(RunTool(kEngine, {"-sOutputFile=\"" + dir_ + "100%%d one.pdf\"", in}).status, 0);
    EXPECT_EQ(Check(dir_ + "100%d one.pdf"), 0);
    // Two entries: the input and the single output, whose name kept the literal %d and the space,
    // so no page-numbered files appeared.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
    // A lone '%' would be a page template: refused, nothing written.
    EXPECT_NE(RunTool(kEngine, {"-sOutputFile=" + dir_ + "p%d.pdf", in}).status, 0);
    // Still two entries, so the refused run wrote nothing.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(EngineTest, MisbehaviourTinyAndNothing)
{
    const std::string in = Write("t.pcl", "text");
    {
        // Each mode's variable lives only within its braces, so it is removed before the next mode
        // runs.
        ScopedEnv mode("QC_ENGINE_MISBEHAVE", "tiny");
        ASSERT_EQ(Engine(dir_ + "tiny.pdf", {}, {in}).status, 0);
        // value_or(0) turns a missing file into size 0, which fails the 102-byte check instead of
        // throwing.
        EXPECT_EQ(plat::FileSize(dir_ + "tiny.pdf").value_or(0), 102u);
    }
    {
        ScopedEnv mode("QC_ENGINE_MISBEHAVE", "nothing");
        ASSERT_EQ(Engine(dir_ + "none.pdf", {}, {in}).status, 0);
        // This mode exits 0 yet writes no file.
        EXPECT_FALSE(fs::exists(dir_ + "none.pdf"));
    }
}

}  // namespace

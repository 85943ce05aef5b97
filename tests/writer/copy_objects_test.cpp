// The object copier: pages imported from other files into a new document
// (plain and encrypted sources into plain and encrypted files, read back by
// pdftotext and qpdf), a source /Length larger than the data, a reference
// cycle and a chain of references far deeper than any call stack.
#include "writer/copy_objects.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include "minimal_pdf_helpers.h"
#include "writer/reader_document.h"
#include "writer/save.h"
#include "writer/security.h"
#include "writer/update.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A PDF of the given object bodies (numbers 1 ..), catalog 1, with offsets computed.
std::string BuildPdf(const std::map<int, std::string>& objects)
{
    std::string out = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    const int size = objects.rbegin()->first + 1;
    std::vector<std::size_t> offsets(static_cast<std::size_t>(size), 0);
    for (const auto& [number, body] : objects) {
        offsets[static_cast<std::size_t>(number)] = out.size();
        out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
    char entry[32];
    for (int n = 1; n < size; ++n) {
        if (objects.count(n))
            std::snprintf(entry, sizeof entry, "%010zu 00000 n \n",
                          offsets[static_cast<std::size_t>(n)]);
        else
            std::snprintf(entry, sizeof entry, "0000000000 65535 f \n");
        out += entry;
    }
    out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// Objects 1-4 of a one-page source: catalog, page tree, font, content stream;
// the page (3) is added by each test.
std::map<int, std::string> OnePageSource(const std::string& text, const std::string& length)
{
    const std::string content = "BT /F1 24 Tf 72 700 Td (" + text + ") Tj ET";
    return {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 /MediaBox [ 0 0 612 792 ] >>"},
        {4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        {5, "<< /Length " + (length.empty() ? std::to_string(content.size()) : length) +
                " >>\nstream\n" + content + "\nendstream"},
    };
}

class CopyObjectsTest : public ::testing::Test {
protected:
    static fs::path dir_;

    static void SetUpTestSuite()
    {
        dir_ = fs::temp_directory_path() / ("qc-copier-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }

    static void TearDownTestSuite()
    {
        fs::remove_all(dir_);
        pw_reader_settings_release();
    }

    // The three-page fixture, or its encrypted form made by qpdf.
    static std::string Fixture(const std::string& name)
    {
        const fs::path path = dir_ / name;
        if (fs::exists(path))
            return path.string();
        if (name == "plain.pdf") {
            minipdf::Run("python3", {std::string(QC_SOURCE_DIR) + "/tools/fixtures/make_fixture.py",
                                     path.string()});
        } else {
            const std::string aes = name == "aes-128.pdf" ? "y" : "n";
            // Bodies left uncompressed, so a copy can be compared with the plain text.
            minipdf::Run("qpdf", {"--allow-weak-crypto", "--compress-streams=n", "--encrypt",
                                  "user", "owner", "128", "--use-aes=" + aes, "--",
                                  Fixture("plain.pdf"), path.string()});
        }
        return path.string();
    }

    static std::string Write(const std::string& name, const std::string& bytes)
    {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    // Imports `pages` of `source` into a new file `name`, encrypted with
    // `mode` (0 none); returns the new file's bytes.
    static std::string Import(const std::string& source, const char* password,
                              const std::vector<int>& pages, const std::string& name, int mode = 0,
                              int annotations = 0)
    {
        ReaderDocument reader(source, nullptr, password, 0, nullptr);
        EXPECT_TRUE(reader.isOk()) << source;
        const std::string out = (dir_ / name).string();
        WriterContext* ctx = pw_create_writer(out.c_str(), 14);
        EXPECT_NE(ctx, nullptr);
        if (!ctx)
            return "";
        if (mode != 0) {
            EXPECT_EQ(pw_setup_encryption(ctx, mode, 0xFFC, 16, "owner", "user"), 1);
        }
        ctx->copier->copy_options[PW_COPY_ANNOTATIONS] = annotations;
        for (int page : pages)
            EXPECT_GT(pw_import_page(ctx, &reader, page), 0) << "page " << page;
        pw_free_copy_sources(ctx);
        EXPECT_EQ(pw_close_document(ctx), 1);
        return ReadFile(out);
    }

    static void ExpectValid(const std::string& file, const char* password)
    {
        std::vector<std::string> args = {"--check"};
        if (password)
            args.push_back(std::string("--password=") + password);
        args.push_back(file);
        const minipdf::ToolResult check = minipdf::Run("qpdf", args);
        EXPECT_EQ(check.exit_code, 0) << file << "\n" << check.output;
    }

    static std::string Text(const std::string& file, const char* password)
    {
        std::vector<std::string> args;
        if (password)
            args = {"-upw", password};
        args.insert(args.end(), {file, "-"});
        return minipdf::Run("pdftotext", args).output;
    }
};

fs::path CopyObjectsTest::dir_;

bool HaveTools()
{
    return minipdf::HaveTool("qpdf") && minipdf::HaveTool("pdftotext") &&
           minipdf::HaveTool("python3");
}

// Pages 2 and 3 of the fixture, from plain and encrypted sources into plain
// and encrypted files: the text survives, the shared font is written once.
TEST_F(CopyObjectsTest, ImportedPagesRenderTheirText)
{
    if (!HaveTools())
        GTEST_SKIP() << "qpdf, pdftotext or python3 missing";
    struct Case {
        const char* source;
        const char* source_password;
        int mode;   // of the new file
    };
    const Case cases[] = {
        {"plain.pdf", nullptr, 0},   {"rc4-128.pdf", "user", 0}, {"aes-128.pdf", "user", 0},
        {"plain.pdf", nullptr, 3},   {"aes-128.pdf", "user", 1}, {"rc4-128.pdf", "user", 3},
    };
    for (const Case& c : cases) {
        const std::string name = std::string("out-") + std::to_string(c.mode) + "-" + c.source;
        SCOPED_TRACE(name);
        const std::string bytes =
            Import(Fixture(c.source), c.source_password, {2, 3}, name, c.mode);
        const std::string file = (dir_ / name).string();
        const char* password = c.mode ? "user" : nullptr;
        ExpectValid(file, password);
        const std::string text = Text(file, password);
        EXPECT_NE(text.find("Page 2"), std::string::npos) << text;
        EXPECT_NE(text.find("Page 3"), std::string::npos) << text;
        EXPECT_EQ(text.find("Page 1"), std::string::npos) << text;
        if (c.mode == 0) {
            // Shared by both pages: copied once. The body is plain, whatever the source.
            EXPECT_EQ(Count(bytes, "/BaseFont /Helvetica"), 1);
            EXPECT_NE(bytes.find("(Page 2) Tj ET\rendstream"), std::string::npos);
        }
        const minipdf::ToolResult info =
            minipdf::Run("pdfinfo", password ? std::vector<std::string>{"-upw", "user", file}
                                             : std::vector<std::string>{file});
        EXPECT_TRUE(std::regex_search(info.output, std::regex("Pages: +2\n"))) << info.output;
    }
}

// A /Length far beyond the data: the copy carries the data really there,
// with its true length, and validates without complaint. For an AES source
// the reader's padding removal does not apply there (it sees more data).
TEST_F(CopyObjectsTest, LengthLargerThanTheDataIsClamped)
{
    if (!HaveTools())
        GTEST_SKIP() << "qpdf, pdftotext or python3 missing";
    auto objects = OnePageSource("Clamped", "5000");
    objects[3] = "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 4 0 R >> >> "
                 "/Contents 5 0 R >>";
    objects[6] = "<< /Filler (more objects follow the short stream) >>";
    Write("long-length.pdf", BuildPdf(objects));
    // The AES fixture's bodies are 64 bytes (vector, 37 bytes of text, padding).
    std::string aes = ReadFile(Fixture("aes-128.pdf"));
    for (std::size_t at = aes.find("/Length 64 >>"); at != std::string::npos;
         at = aes.find("/Length 64 >>", at))
        aes.replace(at, 13, "/Length 96 >>");
    Write("long-length-aes.pdf", aes);

    struct Case {
        const char* source;
        const char* password;
        const char* text;
    };
    const Case cases[] = {
        {"long-length.pdf", nullptr, "BT /F1 24 Tf 72 700 Td (Clamped) Tj ET"},
        {"long-length-aes.pdf", "user", "BT /F1 24 Tf 72 700 Td (Page 1) Tj ET"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string out = std::string("clamped-") + c.source;
        const std::string bytes = Import((dir_ / c.source).string(), c.password, {1}, out);
        const std::string text = c.text;
        EXPECT_NE(bytes.find("/Length " + std::to_string(text.size()) + " >> stream\r\n" + text +
                             "\rendstream"),
                  std::string::npos);
        ExpectValid((dir_ / out).string(), nullptr);
        const std::string shown = text.substr(24, text.find(')') - 24);
        EXPECT_NE(Text((dir_ / out).string(), nullptr).find(shown), std::string::npos);
    }
    // The inherited media box became the page's own.
    EXPECT_NE(ReadFile(dir_ / "clamped-long-length.pdf").find("/MediaBox [ 0 0 612 792 ] "),
              std::string::npos);
}

// Objects that refer to each other (8 <-> 9) and an annotation that points back
// at its page: each is copied once and the walk ends.
TEST_F(CopyObjectsTest, ReferenceCycleIsSurvived)
{
    if (!minipdf::HaveTool("qpdf"))
        GTEST_SKIP() << "qpdf missing";
    auto objects = OnePageSource("Cycle", "");
    objects[3] = "<< /Type /Page /Parent 2 0 R /Annots [ 7 0 R ] /Resources << /Font << /F1 4 0 R "
                 ">> /Properties << /A 8 0 R >> >> /Contents 5 0 R >>";
    objects[7] = "<< /Type /Annot /Subtype /Link /Rect [ 0 0 10 10 ] /P 3 0 R /Border [ 0 0 0 ] >>";
    objects[8] = "<< /Tag (first) /Next 9 0 R >>";
    objects[9] = "<< /Tag (second) /Next 8 0 R >>";
    const std::string source = Write("cycle.pdf", BuildPdf(objects));
    const std::string bytes = Import(source, nullptr, {1}, "cycle-out.pdf", 0, 1);
    EXPECT_EQ(Count(bytes, "/Next "), 2);
    EXPECT_EQ(Count(bytes, "/Subtype /Link"), 1);
    ExpectValid((dir_ / "cycle-out.pdf").string(), nullptr);
    // The annotation's /P names the copied page.
    std::smatch page;
    ASSERT_TRUE(std::regex_search(bytes, page, std::regex("(\\d+) 0 obj << /Type /Page ")));
    EXPECT_NE(bytes.find("/P " + page[1].str() + " 0 R "), std::string::npos);
}

// A chain of 100000 objects, each naming the next: deeper than a recursive
// walk could go on the call stack. Every link is copied.
TEST_F(CopyObjectsTest, DeepChainDoesNotRecurse)
{
    constexpr int kDepth = 100000;
    auto objects = OnePageSource("Deep", "");
    objects[3] = "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 4 0 R >> "
                 "/Properties << /C 10 0 R >> >> /Contents 5 0 R >>";
    for (int i = 0; i < kDepth; ++i) {
        const int n = 10 + i;
        objects[n] = i + 1 < kDepth ? "<< /Next " + std::to_string(n + 1) + " 0 R >>"
                                    : std::string("<< /End true >>");
    }
    const std::string source = Write("deep.pdf", BuildPdf(objects));
    const std::string bytes = Import(source, nullptr, {1}, "deep-out.pdf");
    EXPECT_EQ(Count(bytes, "/Next "), kDepth - 1);
    EXPECT_EQ(Count(bytes, "/End true"), 1);
    if (minipdf::HaveTool("pdftotext")) {
        EXPECT_NE(Text((dir_ / "deep-out.pdf").string(), nullptr).find("Deep"), std::string::npos);
    }
}

}  // namespace

namespace {

// A page of another file added to an opened file as an incremental update.
TEST_F(CopyObjectsTest, PageImportedIntoAnUpdate)
{
    if (!HaveTools())
        GTEST_SKIP() << "qpdf, pdftotext or python3 missing";
    const std::string target = Write("target.pdf", ReadFile(Fixture("plain.pdf")));
    {
        ReaderDocument other(Fixture("aes-128.pdf"), nullptr, "user", 0, nullptr);
        ReaderDocument reader(target, nullptr, nullptr, 0, nullptr);
        ASSERT_TRUE(reader.isOk());
        WriterContext* ctx = pw_open_for_update(&reader, nullptr);
        ASSERT_NE(ctx, nullptr);
        EXPECT_GT(pw_import_page(ctx, &other, 3), 0);
        pw_free_copy_sources(ctx);
        ctx->update->update_pending = 1;
        EXPECT_EQ(pw_finish_update(ctx, &reader), 1);
    }
    ExpectValid(target, nullptr);
    const std::string text = Text(target, nullptr);
    EXPECT_EQ(Count(text, "Page 3"), 2) << text;
    const minipdf::ToolResult info = minipdf::Run("pdfinfo", {target});
    EXPECT_TRUE(std::regex_search(info.output, std::regex("Pages: +4\n"))) << info.output;
}

}  // namespace

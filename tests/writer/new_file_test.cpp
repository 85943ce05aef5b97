// Complete new files: written to a file, to memory and to the standard output,
// checked by the outside validators; encryption, catalog options, page-tree
// shapes, header versions, a byte-exact file end, and the rewrite of an
// opened file appended as an update.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fonts/font_record.h"
#include "minimal_pdf_helpers.h"
#include "platform/clock.h"
#include "writer/info.h"
#include "writer/save.h"
#include "writer/security.h"
#include "writer/text.h"
#include "writer/writer_context.h"
#include "writer/update.h"

namespace {

using minipdf::HaveTool;
using minipdf::WriteTemp;

// Standard error is left out of the output, so it goes to the test log.
minipdf::ToolResult Tool(const std::string& program, const std::vector<std::string>& args)
{
    return minipdf::Run(program, args);
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One page with a Helvetica line; `text` null writes an empty page.
void TextPage(WriterContext* ctx, float width, float height, const char* text)
{
    // ASSERT in a void helper returns only from the helper; the calling test goes on.
    ASSERT_EQ(pw_begin_page(ctx, width, height, 0), 1);
    if (text) {
        // Text goes at x 72, 100 units below the page's top edge.
        int font = pf_find_font(ctx, "Helvetica", "winansi", 0);
        ASSERT_GE(font, 0);
        pc_set_font(ctx, font, 12);
        pc_show_xy(ctx, text, 72, height - 100);
    }
    ASSERT_EQ(pw_end_page(ctx), 1);
}

// Ends a memory-output document and returns the whole file.
std::string EndInMemory(WriterContext* ctx)
{
    EXPECT_EQ(pw_end_document(ctx), 1);
    std::size_t size = 0;
    // A null buffer gives an empty string, so a failed save shows as a mismatch rather than a
    // crash.
    const unsigned char* bytes = pw_get_buffer(ctx, &size);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes), size) : std::string();
}

// Frees like minipdf::ContextPtr, but these contexts skip OpenDocument's capture and write to a
// file, memory or standard output themselves.
struct Freeer {
    void operator()(WriterContext* ctx) const { pw_free_context(ctx); }
};
using Context = std::unique_ptr<WriterContext, Freeer>;

Context MemoryDocument(int version = 14)
{
    // A null path keeps the output in memory for EndInMemory; version 14 writes %PDF-1.4.
    Context ctx(pw_create_writer(nullptr, version));
    EXPECT_TRUE(ctx);
    return ctx;
}

// qpdf --check with no warnings (extra arguments first, e.g. a password).
void ExpectQpdfClean(const std::string& path, const std::vector<std::string>& extra = {})
{
    if (!HaveTool("qpdf"))
        GTEST_SKIP() << "qpdf missing";
    // Extra arguments such as a password go before --check; a WARNING fails the test even when
    // qpdf exits with 0.
    std::vector<std::string> args = extra;
    args.push_back("--check");
    args.push_back(path);
    minipdf::ToolResult r = Tool("qpdf", args);
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output.find("WARNING"), std::string::npos) << r.output;
}

// Fixed tick count, clock and random bytes, restored at the end.
struct FixedSources {
    // With ticks, clock and random bytes constant, the dates and /ID come out the same on every
    // run, which the byte-exact file end depends on.
    FixedSources()
    {
        plat::SetTickHook([] { return 123456u; });
        plat::SetClockHook([] {
            std::tm t{};
            t.tm_year = 124;
            t.tm_mon = 0;
            t.tm_mday = 2;
            t.tm_hour = 3;
            t.tm_min = 4;
            t.tm_sec = 5;
            // One hour east of UTC.
            t.tm_gmtoff = 3600;
            return t;
        });
        plat::SetRandomHook([](void* out, size_t n) { std::memset(out, 0x5A, n); });
    }
    ~FixedSources()
    {
        // Empty hooks put the real sources back.
        plat::SetTickHook({});
        plat::SetClockHook({});
        plat::SetRandomHook({});
    }
};

TEST(NewFile, FileWithTextTitleOutlinesAndTwoPageSizesPassesTheValidators)
{
    const std::string path = testing::TempDir() + "new_file_text.pdf";
    // Version 14 writes %PDF-1.4; an outline is added after each page.
    Context ctx(pw_create_writer(path.c_str(), 14));
    ASSERT_TRUE(ctx);
    // Parentheses and a backslash that pdfinfo must show unescaped.
    ASSERT_EQ(pw_set_info_text(ctx.get(), PW_INFO_TITLE, "Quarterly (report) \\ 1"), 1);
    TextPage(ctx.get(), 612, 792, "Hello from Quillcraft");
    ASSERT_GT(pw_add_outline(ctx.get(), "Chapter One", 0, 1, 700), 0);
    TextPage(ctx.get(), 300, 400, "Second page");
    ASSERT_GT(pw_add_outline(ctx.get(), "Chapter Two", 0, 1, 0), 0);
    ctx->base_uri = pw_strdup(ctx.get(), "https://example.org/");
    EXPECT_EQ(pw_end_document(ctx.get()), 1);
    // Ending the document returns the context to object scope and closes its file.
    EXPECT_EQ(pw_scope(ctx.get()), PW_SCOPE_OBJECT);
    EXPECT_EQ(ctx->output_file, nullptr);   // closed with the document

    const std::string file = ReadFile(path);
    // Fifteen bytes: the version, a space, %, four marker bytes and a CR; the version is followed
    // by a space here, unlike WriteHeader's CR.
    EXPECT_EQ(file.substr(0, 15), std::string("%PDF-1.4 %\xE2\xE3\xCF\xD3\r"));
    EXPECT_EQ(file.substr(file.size() - 7), "%%EOF\r\n");
    ExpectQpdfClean(path);

    // Each outside tool is optional; its checks are skipped when it is not installed.
    if (HaveTool("pdfinfo")) {
        minipdf::ToolResult info = Tool("pdfinfo", {"-f", "1", "-l", "2", path});
        EXPECT_EQ(info.exit_code, 0);
        EXPECT_NE(info.output.find("Pages:           2"), std::string::npos) << info.output;
        EXPECT_NE(info.output.find("Title:           Quarterly (report) \\ 1"), std::string::npos);
        EXPECT_NE(info.output.find("PDF version:     1.4"), std::string::npos);
        EXPECT_NE(info.output.find("Page    1 size:  612 x 792"), std::string::npos) << info.output;
        EXPECT_NE(info.output.find("Page    2 size:  300 x 400"), std::string::npos);
    }
    if (HaveTool("pdftotext")) {
        minipdf::ToolResult text = Tool("pdftotext", {path, "-"});
        EXPECT_NE(text.output.find("Hello from Quillcraft"), std::string::npos) << text.output;
        EXPECT_NE(text.output.find("Second page"), std::string::npos);
    }
    if (HaveTool("mutool")) {
        minipdf::ToolResult outline = Tool("mutool", {"show", path, "outline"});
        EXPECT_NE(outline.output.find("Chapter One"), std::string::npos) << outline.output;
        EXPECT_NE(outline.output.find("Chapter Two"), std::string::npos);
    }
}

TEST(NewFile, MemoryAndStandardOutputGiveCompleteFiles)
{
    // The memory file is validated through a scratch copy.
    Context memory = MemoryDocument();
    TextPage(memory.get(), 200, 200, "In memory");
    const std::string in_memory = EndInMemory(memory.get());
    ExpectQpdfClean(WriteTemp("new_file_memory.pdf", in_memory));

    // The standard output goes to a scratch file for the length of the save.
    const std::string path = testing::TempDir() + "new_file_stdout.pdf";
    // Flushed first so earlier buffered output does not land in the scratch file; saved keeps the
    // real standard output for restoring.
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(saved, 0);
    ASSERT_GE(fd, 0);
    // Descriptor 1 now refers to the file, so the opened descriptor can be closed.
    dup2(fd, STDOUT_FILENO);
    close(fd);
    // The path - writes to standard output; version 15 gives %PDF-1.5.
    WriterContext* ctx = pw_create_writer("-", 15);
    ASSERT_NE(ctx, nullptr);
    TextPage(ctx, 200, 200, "On standard output");
    // Results are checked only after the real standard output is back, so failure messages are not
    // written into the scratch file.
    const int closed = pw_close_document(ctx);
    // The standard output is not closed by the writer: it still takes output.
    const bool still_open = std::fputs("", stdout) >= 0 && std::fflush(stdout) == 0;
    dup2(saved, STDOUT_FILENO);
    close(saved);
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(still_open);

    const std::string file = ReadFile(path);
    EXPECT_EQ(file.substr(0, 8), "%PDF-1.5");
    ExpectQpdfClean(path);
    if (HaveTool("pdftotext")) {
        EXPECT_NE(Tool("pdftotext", {path, "-"}).output.find("On standard output"), std::string::npos);
    }
}

TEST(NewFile, OutputThatCannotBeCreatedGivesNoWriter)
{
    // No context comes back for an uncreatable path, while pw_begin_document on an existing
    // context reports -1 and leaves it in object scope.
    EXPECT_EQ(pw_create_writer("/nonexistent-folder/x.pdf", 14), nullptr);
    Context ctx(pw_new_document());
    EXPECT_EQ(pw_begin_document(ctx.get(), "/nonexistent-folder/x.pdf"), -1);
    EXPECT_EQ(pw_scope(ctx.get()), PW_SCOPE_OBJECT);
    // The context can begin another document afterwards.
    EXPECT_EQ(pw_begin_document(ctx.get(), ""), 1);
    // The empty path began a memory document, which EndInMemory reads back.
    TextPage(ctx.get(), 100, 100, nullptr);
    EXPECT_FALSE(EndInMemory(ctx.get()).empty());
}

TEST(NewFile, FreeingAnOpenDocumentSavesIt)
{
    const std::string path = testing::TempDir() + "new_file_freed.pdf";
    WriterContext* ctx = pw_create_writer(path.c_str(), 14);
    ASSERT_NE(ctx, nullptr);
    TextPage(ctx, 200, 200, "Saved on free");
    // A page left open is ended before the file end is written.
    ASSERT_EQ(pw_begin_page(ctx, 100, 100, 0), 1);
    // Freeing ends the open page and saves, so the file holds two pages.
    pw_free_context(ctx);
    ExpectQpdfClean(path);
    if (HaveTool("pdfinfo")) {
        EXPECT_NE(Tool("pdfinfo", {path}).output.find("Pages:           2"), std::string::npos);
    }
}

TEST(NewFile, HeaderOfEveryVersion)
{
    struct Case {
        int version;
        const char* header;
    };
    // 10 to 18 map digit for digit to 1.0 to 1.8; 20 and 9 fall back to 1.4.
    const Case cases[] = {{10, "%PDF-1.0"}, {11, "%PDF-1.1"}, {12, "%PDF-1.2"}, {13, "%PDF-1.3"},
                          {14, "%PDF-1.4"}, {15, "%PDF-1.5"}, {16, "%PDF-1.6"}, {17, "%PDF-1.7"},
                          {18, "%PDF-1.8"}, {20, "%PDF-1.4"}, {9, "%PDF-1.4"}};
    for (const Case& c : cases) {
        Context ctx = MemoryDocument(c.version);
        // An empty page is enough; only the header is compared.
        TextPage(ctx.get(), 100, 100, nullptr);
        const std::string file = EndInMemory(ctx.get());
        EXPECT_EQ(file.substr(0, 15), std::string(c.header) + " %\xE2\xE3\xCF\xD3\r") << c.version;
    }

    // A version raised while the document is written reaches the file's header.
    const std::string path = testing::TempDir() + "new_file_raised.pdf";
    Context ctx(pw_create_writer(path.c_str(), 13));
    ASSERT_TRUE(ctx);
    TextPage(ctx.get(), 100, 100, nullptr);
    // Raised after the page is written; checking for %PDF-1.3 anywhere rules out the first header
    // being left in the file.
    ctx->pdf_version = 17;
    EXPECT_EQ(pw_end_document(ctx.get()), 1);
    const std::string file = ReadFile(path);
    EXPECT_EQ(file.substr(0, 15), std::string("%PDF-1.7 %\xE2\xE3\xCF\xD3\r"));
    EXPECT_EQ(file.find("%PDF-1.3"), std::string::npos);
}

TEST(NewFile, CatalogOptions)
{
    // Mode 0 writes no /OpenAction for page 1 but /Fit for a later one; a page past the end clamps
    // to the last (object 10) and one below 1 to the first. Modes 1 to 4 give /Fit, /FitH, /FitV 0
    // and /FitB; page modes 1, 2 and 6 give UseNone, UseOutlines and UseAttachments; bit 0x1000
    // gives HideToolbar, 0x3F000 all six preferences, and 1 alone still gives DisplayDocTitle.
    struct Case {
        const char* label;
        int pages;
        int open_mode;
        int open_page;
        int page_mode;
        int viewer_flags;
        const char* expected;   // the catalog from "/Type /Catalog " to "/Pages"
    };
    // Page objects: page 1 is object 1, page 2 object 6, page 3 object 10.
    const Case cases[] = {
        {"nothing set", 1, 0, 1, 0, 0, "/Type /Catalog /Pages"},
        {"mode 0, page 1", 3, 0, 1, 0, 0, "/Type /Catalog /Pages"},
        {"mode 0, page 2", 3, 0, 2, 0, 0, "/Type /Catalog /OpenAction[6 0 R /Fit] /Pages"},
        {"page past the end", 3, 1, 5, 0, 0, "/Type /Catalog /OpenAction[10 0 R /Fit] /Pages"},
        {"page below 1", 3, 2, -4, 0, 0, "/Type /Catalog /OpenAction[1 0 R /FitH] /Pages"},
        {"FitV", 1, 3, 1, 0, 0, "/Type /Catalog /OpenAction[1 0 R /FitV 0] /Pages"},
        {"FitB", 1, 4, 1, 0, 0, "/Type /Catalog /OpenAction[1 0 R /FitB] /Pages"},
        {"page modes", 1, 0, 1, 2, 0, "/Type /Catalog /PageMode /UseOutlines /Pages"},
        {"attachments", 1, 0, 1, 6, 0, "/Type /Catalog /PageMode /UseAttachments /Pages"},
        {"only unknown viewer bits", 1, 0, 1, 0, 1,
         "/Type /Catalog /ViewerPreferences <</DisplayDocTitle true >> /Pages"},
        {"every viewer bit", 1, 0, 1, 0, 0x3F000,
         "/Type /Catalog /ViewerPreferences <</HideToolbar true /HideMenubar true "
         "/HideWindowUI true /FitWindow true /CenterWindow true /DisplayDocTitle true >> /Pages"},
        {"toolbar only", 1, 0, 1, 1, 0x1000,
         "/Type /Catalog /PageMode /UseNone /ViewerPreferences <</HideToolbar true >> /Pages"},
    };
    for (const Case& c : cases) {
        Context ctx = MemoryDocument();
        for (int p = 0; p < c.pages; ++p)
            TextPage(ctx.get(), 100, 100, nullptr);
        // These settings take effect at pw_end_document even when set after every page.
        ctx->open_action_mode = c.open_mode;
        ctx->open_action_page = c.open_page;
        ctx->page_mode = c.page_mode;
        ctx->viewer_flags = c.viewer_flags;
        const std::string file = EndInMemory(ctx.get());
        EXPECT_NE(file.find(c.expected), std::string::npos) << c.label << "\n" << file;
        // Only the clamped three-page case also goes through qpdf.
        if (c.pages == 3 && c.open_mode == 1)
            ExpectQpdfClean(WriteTemp("new_file_catalog.pdf", file));
    }
}

TEST(NewFile, PageTreeShapes)
{
    // Kids are grouped by ten. 1001 pages make 101 leaves (100 full, one holding a single page),
    // ten nodes of 100 and one of 1000 above them, plus the root: 113 nodes, with root kids
    // counting 1000 and 1; for 101 the same gives 11 + 1 + 1 = 13.
    struct Case {
        int pages;
        int nodes;                 // /Pages objects
        const char* root_counts;   // /Count of the root's kids, in order
    };
    const Case cases[] = {
        {10, 1, ""}, {11, 3, "10 1"}, {100, 11, "10 10 10 10 10 10 10 10 10 10"},
        {101, 13, "100 1"}, {1001, 113, "1000 1"},
    };
    for (const Case& c : cases) {
        Context ctx = MemoryDocument();
        ctx->compress_level = 0;
        for (int p = 0; p < c.pages; ++p)
            TextPage(ctx.get(), 100, 100, nullptr);
        const std::string file = EndInMemory(ctx.get());
        int nodes = 0;
        // Counts each /Pages node by its type entry.
        for (std::size_t at = file.find("/Type /Pages "); at != std::string::npos;
             at = file.find("/Type /Pages ", at + 1))
            ++nodes;
        EXPECT_EQ(nodes, c.nodes) << c.pages;
        // The root is the node without /Parent; its kids' /Count values in order.
        std::size_t root = file.find("/Count " + std::to_string(c.pages) + " /Kids[");
        ASSERT_NE(root, std::string::npos) << c.pages;
        std::string counts;
        // The kids list is read as triples of number, 0 and R.
        std::istringstream kids(file.substr(root + file.substr(root).find('[') + 1));
        for (long number; kids >> number;) {
            std::string zero, r;
            kids >> zero >> r;
            // Up to ten pages the root's kids are pages, not nodes, so no counts are gathered.
            if (c.pages <= 10)
                break;
            // The leading space stops a search for 1 0 obj from matching inside 11 0 obj; the
            // second search covers an object preceded by something else.
            std::size_t node = file.find(" " + std::to_string(number) + " 0 obj  <</Type /Pages ");
            if (node == std::string::npos)
                node = file.find(std::to_string(number) + " 0 obj  <</Type /Pages ");
            ASSERT_NE(node, std::string::npos) << number;
            std::istringstream count(file.substr(file.find("/Count ", node) + 7));
            int value = 0;
            count >> value;
            counts += (counts.empty() ? "" : " ") + std::to_string(value);
            // The kids array ends at ], after the last 0 R.
            if (kids.peek() == ']')
                break;
        }
        EXPECT_EQ(counts, c.root_counts) << c.pages;
        if (c.pages == 1001) {
            const std::string path = WriteTemp("new_file_tree.pdf", file);
            ExpectQpdfClean(path);
            if (HaveTool("pdfinfo")) {
                EXPECT_NE(Tool("pdfinfo", {path}).output.find("Pages:           1001"), std::string::npos);
            }
        }
    }
}

TEST(NewFile, EncryptedFilesOpenWithTheirPasswordsAndShowTheirPermissions)
{
    if (!HaveTool("qpdf"))
        GTEST_SKIP() << "qpdf missing";
    struct Case {
        const char* label;
        int mode;
        int key_length;
        const char* revision;
    };
    // Key lengths are in bytes, 5 for 40-bit and 16 for 128-bit; the AES case asks for version 16.
    const Case cases[] = {{"rc4-40", 1, 5, "R = 2"}, {"rc4-128", 1, 16, "R = 3"}, {"aes-128", 3, 16, "R = 4"}};
    for (const Case& c : cases) {
        const std::string path = testing::TempDir() + "new_file_" + c.label + ".pdf";
        Context ctx(pw_create_writer(path.c_str(), c.mode == 3 ? 16 : 14));
        ASSERT_TRUE(ctx);
        // Printing allowed (bit 3), copying (bit 5) not.
        ASSERT_EQ(pw_setup_encryption(ctx.get(), c.mode, 4, c.key_length, "owner", "user"), 1);
        ASSERT_EQ(pw_set_info_text(ctx.get(), PW_INFO_TITLE, "Secret title"), 1);
        ctx->base_uri = pw_strdup(ctx.get(), "https://example.org/");
        TextPage(ctx.get(), 300, 300, "Encrypted text");
        ASSERT_GT(pw_add_outline(ctx.get(), "Encrypted outline", 0, 1, 0), 0);
        EXPECT_EQ(pw_end_document(ctx.get()), 1);

        ExpectQpdfClean(path, {"--password=user"});
        ExpectQpdfClean(path, {"--password=owner"});
        // Without a password qpdf must fail, since the user password is not empty.
        EXPECT_NE(Tool("qpdf", {"--check", path}).exit_code, 0) << c.label;
        minipdf::ToolResult shown = Tool("qpdf", {"--password=user", "--show-encryption", path});
        EXPECT_NE(shown.output.find(c.revision), std::string::npos) << c.label << shown.output;
        EXPECT_NE(shown.output.find("P = -3900"), std::string::npos) << shown.output;
        // Both permission lines follow from the 4 passed to pw_setup_encryption.
        EXPECT_NE(shown.output.find("print low resolution: allowed"), std::string::npos) << shown.output;
        EXPECT_NE(shown.output.find("extract for any purpose: not allowed"), std::string::npos);
        if (HaveTool("pdftotext")) {
            EXPECT_NE(Tool("pdftotext", {"-upw", "user", path, "-"}).output.find("Encrypted text"),
                      std::string::npos)
                << c.label;
        }
        if (HaveTool("pdfinfo")) {
            EXPECT_NE(Tool("pdfinfo", {"-upw", "user", path}).output.find("Secret title"), std::string::npos)
                << c.label;
        }
        if (HaveTool("mutool")) {
            minipdf::ToolResult outline = Tool("mutool", {"show", "-p", "user", path, "outline"});
            EXPECT_NE(outline.output.find("Encrypted outline"), std::string::npos) << c.label;
            // The base URI is read from the catalog's /URI dictionary, so it too must decrypt with
            // the user password.
            minipdf::ToolResult uri = Tool("mutool", {"show", "-p", "user", path, "Root/URI/Base"});
            EXPECT_NE(uri.output.find("https://example.org/"), std::string::npos) << uri.output;
        }
    }
}

// The end of a one-page file with the tick count, the clock and the random
// bytes fixed: cross-reference entries of 20 bytes ending in two CRs (a
// reserved number never written is a free entry), the trailer with an /ID of
// two equal digests, startxref and the end marker.
TEST(NewFile, GoldenFileEnd)
{
    FixedSources fixed;
    Context ctx = MemoryDocument();
    ctx->compress_level = 0;
    TextPage(ctx.get(), 100, 100, nullptr);
    // Its cross-reference entry is free, as object 6 shows below.
    ASSERT_GT(pw_new_object_number(ctx.get()), 0);   // reserved, never written
    const std::string file = EndInMemory(ctx.get());
    // The tail starts at the CR before xref.
    const std::string tail = file.substr(file.rfind("\rxref\r"));
    // /Size 9 and the subsection's 9 entries count object 0 plus eight numbers; object 2 starts at
    // 15, right after the 15-byte header.
    const std::string expected =
        "\rxref\r"
        "0 9\r"
        "0000000000 65535 f\r\r"
        "0000000361 00000 n\r\r"   // 1 the page, written last
        "0000000015 00000 n\r\r"   // 2 its content stream, right after the header
        "0000000070 00000 n\r\r"   // 3 the stream's length
        "0000000256 00000 n\r\r"   // 4 the page-tree leaf
        "0000000087 00000 n\r\r"   // 5 the page's resources
        "0000000000 00000 f\r\r"   // 6 reserved, never written
        "0000000124 00000 n\r\r"   // 7 the information dictionary
        "0000000312 00000 n\r\r"   // 8 the catalog
        "trailer\r"
        " <</Size 9 /Root 8 0 R /Info 7 0 R "
        "/ID[<7A9F94807F88070C11E627A435BCB9F8><7A9F94807F88070C11E627A435BCB9F8>] >> "
        "\rstartxref\r485\r%%EOF\r\n";
    EXPECT_EQ(tail, expected);
    ExpectQpdfClean(WriteTemp("new_file_golden.pdf", file));
}

// The rewrite of an opened file: its new pages, patched catalog and /Pages
// object appended as an update with /Prev.
TEST(NewFile, RewriteAppendsNewPagesAndCatalogOptionsToTheSource)
{
    // The source: two pages, written by the full save.
    Context source = MemoryDocument();
    TextPage(source.get(), 200, 200, "Source one");
    TextPage(source.get(), 200, 200, "Source two");
    ASSERT_EQ(pw_set_info_text(source.get(), PW_INFO_TITLE, "Source"), 1);
    // The source carries its own title, which the update must replace.
    const std::string original = EndInMemory(source.get());

    // Reads the number after the last occurrence of key, which for these keys is in the trailer.
    auto number_after = [&](const std::string& key) {
        std::size_t at = original.rfind(key);
        EXPECT_NE(at, std::string::npos) << key;
        return std::atol(original.c_str() + at + key.size());
    };
    // /Size counts object 0, so the source's highest number is size - 1, used below as
    // base_object_count.
    const long size = number_after("/Size ");
    const long root = number_after("/Root ");
    const long info = number_after("/Info ");
    const long xref = number_after("startxref\r");
    // Skips matches preceded by a digit so 1 0 obj never lands inside 11 0 obj; the text runs
    // through endobj and its space.
    auto object_text = [&](long number) {
        std::string head = std::to_string(number) + " 0 obj ";
        std::size_t at = original.find(head);
        while (at != std::string::npos && at > 0 && original[at - 1] >= '0' && original[at - 1] <= '9')
            at = original.find(head, at + 1);
        std::size_t end = original.find("endobj ", at);
        return original.substr(at, end + 7 - at);
    };
    const std::string catalog = object_text(root);
    // The number after /Pages in the catalog is the page-tree root the update patches.
    const long pages = std::atol(catalog.c_str() + catalog.find("/Pages ") + 7);
    const std::string pages_text = object_text(pages);
    // The 32 hex digits after /ID[< are the source identifier's first 16-byte element.
    const std::string id_hex = original.substr(original.rfind("/ID[<") + 5, 32);

    // A fresh memory context that will write only the appended section.
    Context ctx = MemoryDocument();
    pw_output_reset(ctx.get());   // drop the header: the update follows the source
    // Counting the source's bytes as written makes the offsets in the appended section positions
    // in the joined file, which qpdf checks after source and update are concatenated.
    ctx->output.flushed = static_cast<std::int64_t>(original.size());
    ctx->save_mode = 1;
    ctx->base_object_count = static_cast<int>(size - 1);
    ctx->update->root_ref = static_cast<int>(root);
    ctx->update->pages_ref = static_cast<int>(pages);
    ctx->update->info_ref = static_cast<int>(info);
    ctx->update->prev_xref_offset = xref;
    // With two source pages the added page is page 3, the one open_action_page names.
    ctx->update->source_page_count = 2;
    // The source catalog and /Pages object text, handed over for the update to patch.
    ctx->update->catalog_text = strdup(catalog.c_str());
    ctx->update->pages_text = strdup(pages_text.c_str());
    // Two hex digits per byte; the update's /ID must begin with this same element.
    for (int i = 0; i < 16; ++i)
        ctx->update->source_id_first[i] = static_cast<unsigned char>(std::stoi(id_hex.substr(2 * i, 2), nullptr, 16));
    ctx->update->source_id_first_length = 16;
    TextPage(ctx.get(), 300, 300, "Added page");
    ctx->page_mode = 2;
    // 0x8000 must come back as /FitWindow true in the patched catalog.
    ctx->viewer_flags = 0x8000;
    ctx->open_action_mode = 1;
    ctx->open_action_page = 3;
    ASSERT_EQ(pw_set_info_text(ctx.get(), PW_INFO_TITLE, "Rewritten"), 1);
    // The update holds the appended section: the new page, the patched catalog and /Pages object,
    // the information dictionary and a trailer.
    const std::string update = EndInMemory(ctx.get());
    // /Prev chains the update's cross-reference section to the source's.
    EXPECT_NE(update.find("/Prev " + std::to_string(xref) + " "), std::string::npos);
    EXPECT_NE(update.find("/ID[<" + id_hex + "><"), std::string::npos);

    const std::string path = WriteTemp("new_file_rewrite.pdf", original + update);
    // Validated as one file: the source followed by the update.
    ExpectQpdfClean(path);
    if (HaveTool("pdfinfo")) {
        minipdf::ToolResult info_out = Tool("pdfinfo", {path});
        EXPECT_NE(info_out.output.find("Pages:           3"), std::string::npos) << info_out.output;
        EXPECT_NE(info_out.output.find("Title:           Rewritten"), std::string::npos);
    }
    if (HaveTool("pdftotext")) {
        minipdf::ToolResult text = Tool("pdftotext", {path, "-"});
        EXPECT_NE(text.output.find("Source two"), std::string::npos);
        EXPECT_NE(text.output.find("Added page"), std::string::npos) << text.output;
    }
    if (HaveTool("mutool")) {
        minipdf::ToolResult shown = Tool("mutool", {"show", path, "Root"});
        EXPECT_NE(shown.output.find("/PageMode /UseOutlines"), std::string::npos) << shown.output;
        EXPECT_NE(shown.output.find("/FitWindow true"), std::string::npos);
        EXPECT_NE(shown.output.find("/OpenAction"), std::string::npos);
    }
}

}  // namespace

// Annotations: the link objects byte for byte (border with its width, remote
// destination as a page number, escaped and encrypted file names and URIs),
// the page's /Annots entry, the merge into an existing page object, and a
// rendered page where a link of width 0 shows no border.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "minimal_pdf_helpers.h"
#include "writer/annotations.h"
#include "writer/save.h"
#include "writer/security.h"

using minipdf::ContextPtr;

namespace {

// The text of object `number` ("n 0 obj " .. "endobj ") in `file`, or "".
std::string object_text(const std::string& file, int number)
{
    // Finds the first occurrence of the header; the text returned runs through "endobj " (7
    // characters), or to the file's end when that is missing.
    std::string head = std::to_string(number) + " 0 obj ";
    std::size_t at = file.find(head);
    if (at == std::string::npos)
        return "";
    std::size_t end = file.find("endobj ", at);
    return file.substr(at, end == std::string::npos ? std::string::npos : end + 7 - at);
}

// Writes a two-page file whose second page carries what `draw` adds; returns
// the file and the number of the first annotation object in `first`.
std::string write_links(const std::function<void(WriterContext*)>& draw, int* first,
                        bool encrypt = false)
{
    // Page one is plain; page two is opened here so `draw` adds its annotations to it before
    // pw_end_page closes it.
    ContextPtr ctx = minipdf::OpenDocument(0);
    if (encrypt)
        pw_setup_encryption(ctx.get(), 1, 0, 16, "owner", "");
    minipdf::WriteHeader(ctx.get());
    minipdf::WritePage(ctx.get(), "");
    EXPECT_EQ(pw_begin_page(ctx.get(), 200, 100, 0), 1);
    draw(ctx.get());
    EXPECT_EQ(pw_end_page(ctx.get()), 1);
    std::string file = minipdf::FinishFile(ctx.get());
    // The number of the object that holds the first "/Type /Annot ".
    std::size_t annot = file.find("/Type /Annot ");
    std::size_t start = file.rfind(" 0 obj ", annot);
    std::size_t digits = file.find_last_not_of("0123456789", start - 1) + 1;
    *first = std::stoi(file.substr(digits, start - digits));
    return file;
}

void check_with_qpdf(const std::string& file, const char* name)
{
    // Without qpdf the check is skipped silently; with it, the file must pass --check and the
    // report must not contain QPDFFake.
    if (!minipdf::HaveTool("qpdf"))
        return;
    std::string path = minipdf::WriteTemp(name, file);
    minipdf::ToolResult r = minipdf::Run("qpdf", {"--check", path});
    EXPECT_EQ(r.exit_code, 0) << name << "\n" << r.output;
    EXPECT_EQ(r.output.find("QPDFFake"), std::string::npos) << name;
}

TEST(AnnotationObjects, LinksAsWritten)
{
    // Each body is the exact text between "n 0 obj  <<" and "/Type /Annot >> endobj ". The default
    // border adds no /BS; width 0 adds /W 0 and /Border[0 0 0]; '(' and ')' get a backslash and
    // each backslash is doubled; remote pages count from 0, so page 1 gives /D[0 and page 3 gives
    // /D[2.
    const struct {
        const char* name;
        std::function<void(WriterContext*)> draw;
        std::string body;   // the annotation object after "n 0 obj  <<"
    } cases[] = {
        {"web link, default border", [](WriterContext* c) {
             pc_add_web_link(c, 10, 20, 110, 40.5f, "http://example.com/a)b(c");
         },
         "/Rect[10 20 110 40.5] /A<</S/URI/URI(http://example.com/a\\)b\\(c)>> /Subtype /Link "},
        {"solid width 0 carries /W 0", [](WriterContext* c) {
             pc_set_border_style(c, "solid", 0);
             pc_add_web_link(c, 1, 2, 3, 4, "u");
         },
         "/Rect[1 2 3 4] /BS <</Type/Border /W 0 >> /Border[0 0 0] /C[0 0 0] "
         "/A<</S/URI/URI(u)>> /Subtype /Link "},
        {"dashed width 2", [](WriterContext* c) {
             pc_set_border_style(c, "dashed", 2);
             pc_add_web_link(c, 1, 2, 3, 4, "u");
         },
         "/Rect[1 2 3 4] /BS <</Type/Border /W 2 /S/D /D[3 3] >> /Border[0 0 2[3 3]] "
         "/C[0 0 0] /A<</S/URI/URI(u)>> /Subtype /Link "},
        {"remote link: page number, escaped name", [](WriterContext* c) {
             pc_add_remote_link(c, 1, 2, 3, 4, "C:\\docs\\new\\report.pdf", 1, nullptr);
         },
         "/Rect[1 2 3 4] /A <</Type/Action/S/GoToR /D[0 /Fit] /F <</Type/FileSpec "
         "/F(C:\\\\docs\\\\new\\\\report.pdf) /A<</S/URI/URI(C:\\\\docs\\\\new\\\\report.pdf)>> "
         ">> >> /Subtype/Link "},
        {"remote link fitwidth page 3", [](WriterContext* c) {
             pc_add_remote_link(c, 1, 2, 3, 4, "b.pdf", 3, "fitwidth");
         },
         "/Rect[1 2 3 4] /A <</Type/Action/S/GoToR /D[2 /FitH 2000] /F <</Type/FileSpec "
         "/F(b.pdf) /A<</S/URI/URI(b.pdf)>> >> >> /Subtype/Link "},
        {"launch link", [](WriterContext* c) { pc_add_launch_link(c, 1, 2, 3, 4, "run (me).exe"); },
         "/Rect[1 2 3 4] /A <</Type /Action /S /Launch /F <</Type /FileSpec "
         "/F(run \\(me\\).exe) >> >> /Subtype /Link "},
        {"page link to page 1", [](WriterContext* c) { pc_add_page_link(c, 1, 2, 3, 4, 1, "fitpage"); },
         "/Subtype/Link /Rect[1 2 3 4] /Dest[1 0 R /Fit] "},
    };
    for (const auto& c : cases) {
        int first = 0;
        std::string file = write_links(c.draw, &first);
        // The two spaces after "obj" are part of the expected text, so spacing is checked too.
        std::string expected = std::to_string(first) + " 0 obj  <<" + c.body + "/Type /Annot >> endobj ";
        EXPECT_EQ(object_text(file, first), expected) << c.name;
        // The page's /Annots array must list this one object and nothing more.
        EXPECT_NE(file.find("/Annots[" + std::to_string(first) + " 0 R ] "), std::string::npos)
            << c.name;
        check_with_qpdf(file, "annots.pdf");
    }
}

TEST(AnnotationObjects, PageLinkAheadReservesThePage)
{
    int first = 0;
    std::string file = write_links(
        [&](WriterContext* c) {
            // Page 5 does not exist yet, so its destination gets an object number reserved above
            // the link's own; a null destination word gives /XYZ null null 0.
            pc_add_page_link(c, 1, 2, 3, 4, 5, nullptr);
            pc_add_web_link(c, 1, 2, 3, 4, "second");
        },
        &first);
    std::string link = object_text(file, first);
    // Two links in creation order; the page link's target got a number of its own.
    ASSERT_NE(link.find("/Dest["), std::string::npos);
    int target = std::stoi(link.substr(link.find("/Dest[") + 6));
    EXPECT_GT(target, first);
    EXPECT_NE(link.find(" 0 R /XYZ null null 0] "), std::string::npos);
    // Both links sit in /Annots in the order they were added, with consecutive numbers.
    EXPECT_NE(file.find("/Annots[" + std::to_string(first) + " 0 R " + std::to_string(first + 1) +
                        " 0 R ] "),
              std::string::npos);
    EXPECT_NE(object_text(file, first + 1).find("/URI(second)"), std::string::npos);
}

TEST(AnnotationObjects, MissingTargetsAndBadWordsAreReported)
{
    ContextPtr ctx = minipdf::OpenDocument(0);
    ASSERT_EQ(pw_begin_page(ctx.get(), 200, 100, 0), 1);
    const struct {
        const char* name;
        std::function<void(WriterContext*)> call;
        int error;
        int records;   // records on the list afterwards
    } cases[] = {
        {"null uri", [](WriterContext* c) { pc_add_web_link(c, 0, 0, 1, 1, nullptr); }, PW_ERR_LINK_TARGET, 0},
        {"empty uri", [](WriterContext* c) { pc_add_web_link(c, 0, 0, 1, 1, ""); }, PW_ERR_LINK_TARGET, 0},
        {"null launch", [](WriterContext* c) { pc_add_launch_link(c, 0, 0, 1, 1, nullptr); }, PW_ERR_LINK_TARGET, 0},
        {"null remote", [](WriterContext* c) { pc_add_remote_link(c, 0, 0, 1, 1, nullptr, 1, nullptr); }, PW_ERR_LINK_TARGET, 0},
        {"bad destination keeps the link", [](WriterContext* c) { pc_add_page_link(c, 0, 0, 1, 1, 1, "zoom"); }, PW_ERR_DESTINATION, 1},
        {"bad border word", [](WriterContext* c) { pc_set_border_style(c, "dotted", 1); }, PW_ERR_BORDER_STYLE, 1},
        {"negative width", [](WriterContext* c) { pc_set_border_style(c, nullptr, -1); }, PW_ERR_BORDER_WIDTH, 1},
    };
    for (const auto& c : cases) {
        // Resetting last_error before each call keeps a code left by an earlier case from
        // satisfying the check.
        ctx->last_error = -1;
        c.call(ctx.get());
        EXPECT_EQ(ctx->last_error, c.error) << c.name;
        int n = 0;
        // Counts the records on the context's linked list: the first four calls store none, the
        // bad destination stores one, and the border calls add none, so the count then stays 1.
        for (AnnotationRecord* r = ctx->annotations; r; r = r->next)
            ++n;
        EXPECT_EQ(n, c.records) << c.name;
    }
    // The one stored record fell back to PC_DEST_RETAIN for the unknown word "zoom".
    EXPECT_EQ(ctx->annotations->destination, PC_DEST_RETAIN);
    EXPECT_EQ(ctx->border_style, 0);     // "dotted" kept solid
    EXPECT_EQ(ctx->border_width, -1);    // a negative width is stored all the same
    pw_set_scope(ctx.get(), PW_SCOPE_DOCUMENT);
    ctx->last_error = -1;
    pc_add_web_link(ctx.get(), 0, 0, 1, 1, "x");   // outside a page: reported, still made
    EXPECT_EQ(ctx->last_error, PW_ERR_SCOPE);
    pc_free_annotations(ctx.get());
}

TEST(AnnotationObjects, EncryptedNamesDecryptToTheOriginal)
{
    int first = 0;
    std::string file = write_links(
        [](WriterContext* c) {
            pc_set_border_style(c, "solid", 0);
            pc_add_web_link(c, 1, 2, 3, 4, "http://example.com/a)b");
            pc_add_launch_link(c, 1, 2, 3, 4, "C:\\x.exe");
        },
        &first, true);
    std::string web = object_text(file, first);
    // Under encryption the URI is written as a hex string in angle brackets rather than a literal
    // string, so the plain text "example" must not appear.
    EXPECT_NE(web.find("/A<</S/URI/URI<"), std::string::npos) << web;
    EXPECT_EQ(web.find("example"), std::string::npos);
    EXPECT_NE(object_text(file, first + 1).find("/F<"), std::string::npos);
    check_with_qpdf(file, "annots-rc4.pdf");
    if (!minipdf::HaveTool("mutool"))
        GTEST_SKIP() << "mutool missing";
    std::string path = minipdf::WriteTemp("annots-rc4.pdf", file);
    // mutool show prints the object decrypted and escaped again as a PDF string: the ')' keeps its
    // backslash and the launch file's backslash is doubled.
    std::string shown = minipdf::Run("mutool", {"show", path, std::to_string(first)}).output;
    EXPECT_NE(shown.find("http://example.com/a\\)b"), std::string::npos) << shown;
    shown = minipdf::Run("mutool", {"show", path, std::to_string(first + 1)}).output;
    EXPECT_NE(shown.find("C:\\\\x.exe"), std::string::npos) << shown;
}

// ---------------------------------------------------------------------------
// Merging into an existing page object (base 100: the update's numbers)

TEST(AnnotationMerge, IntoPageTexts)
{
    // A direct array gets the new references appended; a page without /Annots gets a new array at
    // the dictionary's end; null is replaced by an array; an unreadable reference is kept as the
    // array's first element.
    const struct {
        const char* name;
        const char* page;
        const char* merged;
    } cases[] = {
        {"direct array of one",
         "7 0 obj <</Type /Page /Annots [ 9 0 R ] /Parent 3 0 R >> endobj ",
         "7 0 obj <</Type /Page /Annots [ 9 0 R  101 0 R  102 0 R ] /Parent 3 0 R >> endobj "},
        {"no /Annots",
         "7 0 obj <</Type /Page /Resources <</Font <<>> >> >> endobj ",
         "7 0 obj <</Type /Page /Resources <</Font <<>> >>  /Annots [ 101 0 R  102 0 R ] >> endobj "},
        {"null value",
         "7 0 obj <</Annots null /Type /Page >> endobj ",
         "7 0 obj <</Annots [ 101 0 R  102 0 R ]  /Type /Page >> endobj "},
        {"reference that cannot be read stays an element",
         "7 0 obj <</Annots 12 0 R /Type /Page >> endobj ",
         "7 0 obj <</Annots [ 12 0 R 101 0 R  102 0 R ]  /Type /Page >> endobj "},
    };
    for (const auto& c : cases) {
        ContextPtr ctx = minipdf::OpenDocument(0);
        // Written numbers are the reserved ones plus 100; `next` predicts the first reservation,
        // so with object_count 5 next is 6 and the links become 106 and 107 in place of the
        // placeholders 101 and 102.
        ctx->base_object_count = 100;
        ASSERT_EQ(pw_begin_page(ctx.get(), 200, 100, 0), 1);
        pc_add_web_link(ctx.get(), 0, 0, 1, 1, "a");
        pc_add_web_link(ctx.get(), 0, 0, 1, 1, "b");
        int next = ctx->object_count + 1;
        char text[512];
        // The page text is copied into a writable 512-byte buffer because the merge rewrites it in
        // place within the capacity given.
        std::snprintf(text, sizeof text, "%s", c.page);
        ASSERT_EQ(pc_merge_page_annots(ctx.get(), text, sizeof text), 1) << c.name;
        // The numbers written are the reserved ones plus the base.
        std::string expected = c.merged;
        // Each placeholder is found with its leading space and its three digits replaced, e.g. "
        // 101 0 R" becomes " 106 0 R".
        for (std::string from : {"101", "102"}) {
            std::size_t at = expected.find(" " + from + " 0 R");
            expected.replace(at + 1, 3, std::to_string(next++ + 100));
        }
        EXPECT_EQ(std::string(text), expected) << c.name;
        pc_free_annotations(ctx.get());
    }
}

TEST(AnnotationMerge, NothingToDoAndNoRoom)
{
    ContextPtr ctx = minipdf::OpenDocument(0);
    ASSERT_EQ(pw_begin_page(ctx.get(), 200, 100, 0), 1);
    char text[64] = "7 0 obj <</Annots [ 9 0 R ] >> endobj ";
    const std::string before = text;
    // With no annotations the merge succeeds and leaves the text byte for byte as it was.
    EXPECT_EQ(pc_merge_page_annots(ctx.get(), text, sizeof text), 1);   // empty list
    EXPECT_EQ(std::string(text), before);

    pc_add_web_link(ctx.get(), 0, 0, 1, 1, "a");
    int count = ctx->object_count;
    // A capacity only 4 bytes over the current text cannot hold the added reference, so the merge
    // fails with PW_ERR_NO_ROOM and changes neither the text nor object_count.
    EXPECT_EQ(pc_merge_page_annots(ctx.get(), text, before.size() + 4), 0);
    EXPECT_EQ(ctx->last_error, PW_ERR_NO_ROOM);
    EXPECT_EQ(std::string(text), before);
    EXPECT_EQ(ctx->object_count, count);   // no number reserved for nothing
    pc_free_annotations(ctx.get());
}

// ---------------------------------------------------------------------------
// Rendering: a link of width 0 shows no border, one of width 2 does.

// Renders a one-page file with one web link on (40, 20)-(160, 80) drawn with
// a solid border of `width`; whether any pixel along the link's left edge is dark.
bool border_visible(float width, const char* name)
{
    // Rendered at 72 dpi, one pixel per point, so the 200 x 100 page becomes a 200 x 100 image and
    // the link's left edge lies at x = 40.
    std::string pdf = testing::TempDir() + name + ".pdf";
    WriterContext* ctx = pw_create_writer(pdf.c_str(), 14);
    EXPECT_NE(ctx, nullptr);
    if (!ctx)
        return false;
    EXPECT_EQ(pw_begin_page(ctx, 200, 100, 0), 1);
    pc_set_border_style(ctx, "solid", width);
    pc_add_web_link(ctx, 40, 20, 160, 80, "http://example.com/");
    EXPECT_EQ(pw_end_page(ctx), 1);
    EXPECT_EQ(pw_close_document(ctx), 1);
    std::string prefix = testing::TempDir() + name;
    minipdf::ToolResult r = minipdf::Run("pdftoppm", {"-r", "72", "-singlefile", pdf, prefix});
    EXPECT_EQ(r.exit_code, 0);
    std::ifstream in(prefix + ".ppm", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const minipdf::Pixels image = minipdf::ReadPpm(bytes.str());
    EXPECT_EQ(image.width, 200);
    EXPECT_EQ(image.height, 100);
    if (image.width != 200 || image.height != 100)
        return false;
    bool any = false;
    // Probes columns 37 to 43 around that edge and rows 30 to 69, inside the link's span of 20 to
    // 80 whichever way y counts; a pixel is dark when its smallest channel is under 128.
    for (int y = 30; y < 70; ++y)
        for (int x = 37; x <= 43; ++x)
            any = any || std::min({image.at(x, y)[0], image.at(x, y)[1], image.at(x, y)[2]}) < 128;
    return any;
}

TEST(AnnotationRender, WidthZeroLinkShowsNoBorder)
{
    if (!minipdf::HaveTool("pdftoppm"))
        GTEST_SKIP() << "pdftoppm missing";
    EXPECT_FALSE(border_visible(0, "link-w0"));
    EXPECT_TRUE(border_visible(2, "link-w2"));   // the check does see a border
}

}  // namespace

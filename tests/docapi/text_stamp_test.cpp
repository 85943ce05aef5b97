// The text stamp renderer on new pages of a memory document with plain
// (uncompressed) streams: the text matrix and "cm" written for position codes,
// stamp rotations, page boxes and page rotations; the line layout and
// alignment; colour, outline, background and link; and one file read back by
// pdftotext as displayed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include "docapi/text_stamp.h"
#include "docapi_test_helpers.h"
#include "fonts/font_record.h"
#include "writer/annotations.h"
#include "writer/minimal_pdf_helpers.h"
#include "writer/overlay.h"
#include "writer/params.h"
#include "writer/reader_document.h"
#include "writer/save.h"
#include "writer/text.h"
#include "writer/update.h"
#include "writer/writer_context.h"

namespace {

using docapitest::Context;
using docapitest::OpenPage;
using docapitest::Position;

// The bytes written since `from`, with the font's resource tag (made from
// the clock) written as "/F0".
std::string WrittenSince(WriterContext* ctx, std::size_t from)
{
    std::string bytes(reinterpret_cast<const char*>(ctx->output.start) + from,
                      reinterpret_cast<const char*>(ctx->output.write));
    return std::regex_replace(bytes, std::regex("/F[A-Z]{5}[0-9]+ "), "/F0 ");
}

// Draws `item` and returns the stamp's content: the bytes up to the end of
// its stream.
std::string Draw(WriterContext* ctx, const TextStampItem& item)
{
    const std::size_t from = Position(ctx);
    EXPECT_EQ(drawTextStampItem(ctx, item), 1);
    std::string bytes = WrittenSince(ctx, from);
    return bytes.substr(0, bytes.find("\rendstream"));
}

TextStampItem Stamp(const char* text, std::int32_t code)
{
    TextStampItem item;
    item.font_name = "Times-Roman";
    item.text = text;
    item.x = code;
    item.y = code;
    return item;
}

// The text matrix and the transformation of the placed box. "Stamp" in
// Times-Roman 16 is 40 points wide (40.896) and 18 high; turned it is 17 x 40
// at 90, 40 x 17 at 180 and 18 x 40 at 270 (single-precision turns come out a
// hair short of the exchanged sizes). The lines are shown after "16 TL".
TEST(TextStampPlacement, TextMatrixAndTransformationByCodeAndRotation)
{
    struct Case {
        const char* name;
        std::int32_t code;          // x and y
        std::int32_t rotation;      // the stamp's
        int page_rotation;          // the page's /Rotate
        int ox, oy;                 // page box origin
        std::int32_t offset_x, offset_y;
        const char* expected;       // from the first "cm" or "Tm" on
    };
    const Case cases[] = {
        // Unturned: the first baseline lies size - 2 below the box's top.
        {"top-left", -1, 0, 0, 0, 0, 0, 0, "1 0 0 1 1 777 Tm 16 TL (Stamp)Tj"},
        {"centre", -9, 0, 0, 0, 0, 0, 0, "1 0 0 1 286 391 Tm 16 TL (Stamp)Tj"},
        {"right-bottom on a moved box", -5, 0, 0, 10, 20, 0, 0, "1 0 0 1 581 25 Tm 16 TL (Stamp)Tj"},
        {"position 0 0 counts as 1 1", 0, 0, 0, 0, 0, 0, 0, "1 0 0 1 1 777 Tm 16 TL (Stamp)Tj"},
        {"offsets right and down", -1, 0, 0, 0, 0, 10, 20, "1 0 0 1 11 757 Tm 16 TL (Stamp)Tj"},
        // A /Rotate that is no quarter turn is snapped: 45 counts as 0.
        {"page rotation 45 snaps to 0", -1, 0, 45, 0, 0, 0, 0, "1 0 0 1 1 777 Tm 16 TL (Stamp)Tj"},
        // Turned: the unturned box is centred on the box's centre, the first
        // baseline size below the unturned box's top.
        {"stamp turned 90", -1, 90, 0, 0, 0, 0, 0,
         "1 0 0 1 9 771 cm 0 1 -1 0 0 0 cm BT 1 0 0 1 -20 -7 Tm 16 TL (Stamp)Tj"},
        // /Rotate 90: top-left as displayed is the stored page's bottom-left.
        {"page rotated 90", -1, 0, 90, 0, 0, 0, 0,
         "1 0 0 1 9 21 cm 0 1 -1 0 0 0 cm BT 1 0 0 1 -20 -7 Tm 16 TL (Stamp)Tj"},
        {"page rotated 90 with offsets", -1, 0, 90, 0, 0, 10, 20,
         "1 0 0 1 29 31 cm 0 1 -1 0 0 0 cm BT 1 0 0 1 -20 -7 Tm 16 TL (Stamp)Tj"},
        // /Rotate 270: top-left as displayed is the stored page's top-right.
        {"page rotated 270", -1, 0, 270, 0, 0, 0, 0,
         "1 0 0 1 602 771 cm 0 -1 1 0 0 0 cm BT 1 0 0 1 -20 -7 Tm 16 TL (Stamp)Tj"},
        {"page rotated 180", -1, 0, 180, 0, 0, 0, 0,
         "1 0 0 1 591 9 cm -1 0 0 -1 0 0 cm BT 1 0 0 1 -20 -7 Tm 16 TL (Stamp)Tj"},
        // The angle is not reduced: 360 takes the turned branch.
        {"stamp turned 360", -1, 360, 0, 0, 0, 0, 0,
         "1 0 0 1 21 782 cm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Context ctx = OpenPage(612, 792, c.page_rotation, c.ox, c.oy);
        ASSERT_TRUE(ctx);
        TextStampItem item = Stamp("Stamp", c.code);
        item.rotation = c.rotation;
        item.offset_x = c.offset_x;
        item.offset_y = c.offset_y;
        const std::string content = Draw(ctx.get(), item);
        const std::size_t cm = content.find(" cm ");
        const std::size_t tm = content.find(" Tm ");
        ASSERT_NE(tm, std::string::npos) << content;
        // Back from the first operator to the start of its six operands.
        std::size_t at = cm != std::string::npos && cm < tm ? cm : tm;
        for (int blanks = 0; at > 0; --at) {
            if (content[at - 1] == ' ' && ++blanks == 6)
                break;
        }
        EXPECT_EQ(content.substr(at, std::string(c.expected).size()), c.expected) << content;
        EXPECT_EQ(item.x, c.code);   // the item itself is never changed
        EXPECT_EQ(ctx->page_rotation, c.page_rotation);
    }
}

// The whole stamp of two lines: font before the save, colour, position, then
// each line followed by a move to the next; the box is as wide as the wider
// line, (16 + 2) x 2 high, while the lines are 16 apart.
TEST(TextStampDrawing, TwoLinesInOrderWithColourAndOwnStream)
{
    Context ctx = OpenPage();
    ASSERT_TRUE(ctx);
    TextStampItem item = Stamp("Top\nBottom line", -1);
    item.color = 0x804020;   // red 0x20, green 0x40, blue 0x80
    item.link_kind = LinkPage;
    const int streams = ctx->content_count;
    EXPECT_EQ(Draw(ctx.get(), item),
              "BT /F0 16 Tf ET q BT /F0 16 Tf 0.1255 0.251 0.502 rg 0.1255 0.251 0.502 RG "
              "1 0 0 1 1 777 Tm 16 TL (Top)Tj ()'\n(Bottom line)Tj ()'\nET Q ");
    EXPECT_EQ(ctx->content_count, streams + 1);
    EXPECT_EQ(ctx->content_mode, 1);   // a fresh stream is open for what follows
    ASSERT_NE(ctx->annotations, nullptr);
    // "Bottom line" is 76 points wide; the link covers the box, whose top lies
    // 2 points above the page box's top less the inset of 1.
    const AnnotationRecord& link = *ctx->annotations;
    EXPECT_FLOAT_EQ(link.rect[0], 1);
    EXPECT_FLOAT_EQ(link.rect[1], 793 - 36);
    EXPECT_FLOAT_EQ(link.rect[2], 1 + 76);
    EXPECT_FLOAT_EQ(link.rect[3], 793);
}

TEST(TextStampDrawing, OutlineIsSetForTheLinesAndReset)
{
    Context ctx = OpenPage();
    ASSERT_TRUE(ctx);
    TextStampItem item = Stamp("Edge", -1);
    item.outline = 1;
    const std::string content = Draw(ctx.get(), item);
    const std::size_t on = content.find("1 Tr ");
    const std::size_t text = content.find("(Edge)Tj");
    const std::size_t off = content.find("0 Tr ");
    ASSERT_NE(on, std::string::npos) << content;
    ASSERT_NE(off, std::string::npos) << content;
    EXPECT_LT(on, text);
    EXPECT_LT(text, off);
    EXPECT_LT(off, content.find("Q "));
}

// The stream that was open when the item began takes the item's flag; the
// stream begun after it does not.
TEST(TextStampDrawing, BackgroundFlagsTheItemsStreamOnly)
{
    for (int background : {0, 1}) {
        SCOPED_TRACE(background);
        Context ctx = OpenPage();
        ASSERT_TRUE(ctx);
        TextStampItem item = Stamp("Under", -9);
        item.background = background;
        ASSERT_EQ(drawTextStampItem(ctx.get(), item), 1);
        ASSERT_EQ(ctx->content_count, 2);
        EXPECT_EQ(ctx->content_under[0], background);
        EXPECT_EQ(ctx->content_under[1], 0);
        // A second stamp over the first: only its own stream is flagged.
        TextStampItem over = Stamp("Over", -1);
        ASSERT_EQ(drawTextStampItem(ctx.get(), over), 1);
        EXPECT_EQ(ctx->content_under[0], background);
        EXPECT_EQ(ctx->content_under[1], 0);
    }
}

TEST(TextStampDrawing, EmptyTextStillGetsItsOwnStreamAndUnknownFontDrawsNothing)
{
    Context ctx = OpenPage();
    ASSERT_TRUE(ctx);
    TextStampItem empty = Stamp("", -1);
    EXPECT_EQ(Draw(ctx.get(), empty), "BT /F0 16 Tf ET q BT /F0 16 Tf 1 0 0 rg 1 0 0 RG "
                                      "1 0 0 1 1 777 Tm ET Q ");
    EXPECT_EQ(ctx->content_count, 2);

    TextStampItem missing = Stamp("Text", -1);
    missing.font_name = "No Such Face";
    const std::size_t from = Position(ctx.get());
    EXPECT_EQ(drawTextStampItem(ctx.get(), missing), 0);
    EXPECT_EQ(WrittenSince(ctx.get(), from), "");
    EXPECT_EQ(ctx->content_count, 2);
}

TEST(TextStampDrawing, LinkKindsTakeTheirTargets)
{
    struct Case {
        const char* name;
        std::int32_t kind;
        const char* target;
        std::int32_t page;
        int made_kind;              // -1: no link
        const char* made_target;
        int made_page;
    };
    const Case cases[] = {
        {"page 0 goes to page 1", LinkPage, nullptr, 0, PC_ANNOT_PAGE_LINK, nullptr, 1},
        {"page in a new file is not capped", LinkPage, nullptr, 7, PC_ANNOT_PAGE_LINK, nullptr, 7},
        {"launch path with slashes", LinkLaunch, "C:\\docs\\new\\report.pdf", 0,
         PC_ANNOT_LAUNCH_LINK, "C:/docs/new/report.pdf", 0},
        {"web", LinkWeb, "https://example.org/a(b)", 0, PC_ANNOT_WEB_LINK,
         "https://example.org/a(b)", 0},
        {"remote page", LinkRemotePage, "other.pdf", -3, PC_ANNOT_REMOTE_LINK, "other.pdf", 1},
        {"web without a target", LinkWeb, "", 0, -1, nullptr, 0},
        {"unknown kind", 9, "x", 0, -1, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Context ctx = OpenPage();
        ASSERT_TRUE(ctx);
        TextStampItem item = Stamp("Link", -1);
        item.link_kind = c.kind;
        item.link_target = c.target;
        item.link_page = c.page;
        ASSERT_EQ(drawTextStampItem(ctx.get(), item), 1);
        if (c.made_kind < 0) {
            EXPECT_EQ(ctx->annotations, nullptr);
            continue;
        }
        ASSERT_NE(ctx->annotations, nullptr);
        const AnnotationRecord& link = *ctx->annotations;
        EXPECT_EQ(link.kind, c.made_kind);
        EXPECT_EQ(link.border.width, 0.0f);   // no visible border
        if (c.made_target) {
            EXPECT_STREQ(link.target, c.made_target);
        }
        if (c.made_page) {
            EXPECT_EQ(link.page, c.made_page);
        }
    }
}

// ---------------------------------------------------------------------------
// Layout and alignment, Times-Roman 16 (blank 4, "W" 15.104, "Hello" 35.552)

class TextStampLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx = OpenPage(100, 792);   // 98 points of page width for lines
        ASSERT_TRUE(ctx);
        font = pf_find_font(ctx.get(), "Times-Roman", "host", 0);
        ASSERT_GE(font, 0);
        layout = std::make_unique<LineLayout>();
    }
    void TearDown() override
    {
        if (ctx)
            freeTextLines(ctx.get(), layout.get());
    }

    std::vector<std::string> Lines()
    {
        std::vector<std::string> out;
        for (int i = 0; i < layout->count; ++i)
            out.emplace_back(layout->lines[i]);
        return out;
    }

    Context ctx;
    int font = -1;
    std::unique_ptr<LineLayout> layout;
};

TEST_F(TextStampLayout, LinesByNewlineBoxWidthPageWidthAndLimits)
{
    struct Case {
        const char* name;
        const char* text;
        std::int32_t size, box_width, box_height, word_wrap;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"newlines", "Top\n\nEnd", 16, -1, -1, 1, {"Top", "", "End"}},
        {"a final newline adds no line", "One\n", 16, -1, -1, 1, {"One"}},
        {"empty text", "", 16, -1, -1, 1, {}},
        {"box height 40 keeps 2 lines", "a\nb\nc\nd", 16, -1, 40, 1, {"a", "b"}},
        // It once kept none: the first line is recorded before the limit is tested.
        {"box lower than the font keeps the first line", "a\nb", 16, -1, 10, 1, {"a"}},
        // The blank the line breaks at starts the next line.
        {"box width, word wrap", "Hello World", 16, 50, -1, 1, {"Hello", " World"}},
        {"box width, no wrap", "Hello World", 16, 50, -1, 0, {"Hello ", "World"}},
        {"word wider than the box is cut", "WWWWWW next", 16, 50, -1, 1, {"WWW", "next"}},
        {"box height limits box-width breaks", "Hello World", 16, 50, 16, 1, {"Hello"}},
        // The page width (100 - 2) applies without a box: the line ends at
        // its last blank and blanks after the break are skipped.
        {"page width breaks at a blank", "Hello World Again", 16, -1, -1, 1,
         {"Hello World", "Again"}},
        {"page width breaks at the last blank", "Hello World  Again", 16, -1, -1, 1,
         {"Hello World ", "Again"}},
        {"word wider than the page is cut", "WWWWWWWWWW next", 16, -1, -1, 1,
         {"WWWWWW", "next"}},
        {"page width without wrap", "WWWWWWWW", 16, -1, -1, 0, {"WWWWWW", "WW"}},
        {"box height limits page-width breaks", "Hello World Again", 16, -1, 16, 1,
         {"Hello World"}},
        {"size 0 with a box height", "a\nb", 0, -1, 40, 1, {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freeTextLines(ctx.get(), layout.get());
        layoutTextLines(ctx.get(), font, c.size, c.box_width, c.box_height, c.word_wrap, c.text,
                        layout.get());
        EXPECT_EQ(Lines(), c.lines);
    }
}

TEST_F(TextStampLayout, LineCountStopsAt1024)
{
    const std::string newlines(2000, '\n');
    layoutTextLines(ctx.get(), font, 16, -1, -1, 1, newlines.c_str(), layout.get());
    EXPECT_EQ(layout->count, kMaxStampLines);

    // A character wider than the box without wrap makes empty lines until the limit.
    freeTextLines(ctx.get(), layout.get());
    layoutTextLines(ctx.get(), font, 16, 5, -1, 0, "W", layout.get());
    EXPECT_EQ(layout->count, kMaxStampLines);
}

TEST_F(TextStampLayout, WidthsAndAlignmentPadding)
{
    struct Case {
        const char* name;
        std::int32_t size, box_width;
        int centre, right;
        int blanks;   // put in front of "AB"
    };
    const Case cases[] = {
        // "AB" is 22 points; blanks 4 each.
        {"right: 78 points of room take 19 blanks", 16, 100, 0, 1, 19},
        {"centre: 39 points take 9 blanks", 16, 100, 1, 0, 9},
        {"left", 16, 100, 0, 0, 0},
        {"no room", 16, 22, 0, 1, 0},
        // Blanks of a quarter point: the padding stops at its bound.
        {"bounded padding", 1, 100000, 0, 1, kMaxAlignPadding},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freeTextLines(ctx.get(), layout.get());
        layoutTextLines(ctx.get(), font, c.size, -1, -1, 1, "AB", layout.get());
        ASSERT_EQ(layout->count, 1);
        const std::int32_t width = layout->widths[0];
        alignTextLines(ctx.get(), font, c.size, c.box_width, c.centre, c.right, layout.get());
        EXPECT_EQ(Lines()[0], std::string(static_cast<std::size_t>(c.blanks), ' ') + "AB");
        EXPECT_EQ(layout->widths[0], width);   // widths are kept
    }
}

// ---------------------------------------------------------------------------
// As displayed

// The standard output of a tool expected to succeed.
std::string RunTool(const std::string& program, const std::vector<std::string>& args)
{
    minipdf::ToolResult run = minipdf::Run(program, args);
    EXPECT_EQ(run.exit_code, 0) << program;
    return run.output;
}

TEST(TextStampFile, TopLeftStampOnRotatedPageShowsAtTopLeftAsDisplayed)
{
    const std::string path =
        (std::filesystem::temp_directory_path() / ("qc_text_stamp_" + std::to_string(::getpid()) + ".pdf"))
            .string();
    {
        Context ctx(pw_create_writer(path.c_str(), 14));
        ASSERT_TRUE(ctx);
        ctx->page_rotation = 90;
        ASSERT_EQ(pw_begin_page(ctx.get(), 612, 792, 0), 1);
        TextStampItem item = Stamp("Corner", -1);
        ASSERT_EQ(drawTextStampItem(ctx.get(), item), 1);
        ASSERT_EQ(pw_end_page(ctx.get()), 1);
        ASSERT_EQ(pw_end_document(ctx.get()), 1);
    }
    RunTool("qpdf", {"--check", path});
    const std::string bbox = RunTool("pdftotext", {"-bbox", path, "-"});
    std::remove(path.c_str());

    std::smatch word;
    ASSERT_TRUE(std::regex_search(
        bbox, word,
        std::regex("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">Corner<")))
        << bbox;
    EXPECT_LT(std::stod(word[1]), 5);    // at the left edge
    EXPECT_LT(std::stod(word[2]), 6);    // at the top edge
    // Upright as displayed: wide and one line high, not turned on its side.
    EXPECT_GT(std::stod(word[3]), std::stod(word[1]) + 30);
    EXPECT_LT(std::stod(word[4]) - std::stod(word[2]), 20);
}

// The references of /Contents of page object `number` in the update.
std::vector<int> ContentsOf(const std::string& path, int number)
{
    const std::string page = RunTool("qpdf", {"--show-object=" + std::to_string(number), path});
    std::smatch array;
    EXPECT_TRUE(std::regex_search(page, array, std::regex("/Contents \\[([^\\]]*)\\]"))) << page;
    std::vector<int> refs;
    std::string list = array[1];
    const std::regex ref("([0-9]+) 0 R");
    for (std::sregex_iterator it(list.begin(), list.end(), ref), end; it != end; ++it)
        refs.push_back(std::stoi((*it)[1]));
    return refs;
}

// Two pages of an opened file stamped through the page overlay: page 1 has
// /Rotate 90 and gets its stamp under its own content, page 2 has /Rotate 45
// (taken as 0) and gets it over. Each stamped page has four new streams.
TEST(TextStampFile, StampedPagesOfAnOpenedFile)
{
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("qc_text_stamp_update_" + std::to_string(::getpid()) + ".pdf"))
                                 .string();
    RunTool("python3", {QC_SOURCE_DIR "/tools/fixtures/make_fixture.py", "--pages", "2", "--rotate",
                        "1:90", "--rotate", "2:45", path});
    {
        pw_reader_settings_init();
        ReaderDocument reader(path.c_str(), nullptr, nullptr, 0, nullptr);
        ASSERT_TRUE(reader.isOk());
        WriterContext* ctx = pw_open_for_update(&reader, nullptr);
        ASSERT_NE(ctx, nullptr);
        for (int page = 1; page <= 2; ++page) {
            ASSERT_EQ(pw_begin_page_overlay(ctx, &reader, page), 3);
            TextStampItem item = Stamp(page == 1 ? "Corner" : "Second", -1);
            item.background = page == 1 ? 1 : 0;
            EXPECT_EQ(drawTextStampItem(ctx, item), 1);
            EXPECT_EQ(ctx->content_count, 4);
            EXPECT_EQ(pw_write_page_overlay(ctx, &reader, page), 1);
            pw_mark_update_pending(ctx);
        }
        EXPECT_EQ(pw_finish_update(ctx, &reader), 1);
    }
    RunTool("qpdf", {"--check", path});
    const std::string bbox = RunTool("pdftotext", {"-bbox", path, "-"});
    for (const char* word : {"Corner", "Second"}) {
        SCOPED_TRACE(word);
        std::smatch at;
        ASSERT_TRUE(std::regex_search(
            bbox, at, std::regex(std::string("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>") + word)))
            << bbox;
        EXPECT_LT(std::stod(at[1]), 5);   // top-left as displayed
        EXPECT_LT(std::stod(at[2]), 6);
    }
    // Page 1: q, stamp, own content, Q; page 2: q, own content, Q, stamp (the
    // stream opened after the stamp stays empty and is left out).
    struct Case {
        int page_object, own_content;
        std::size_t own_at, stamp_at;
        const char* text;
    };
    for (const Case& c : {Case{5, 6, 2, 1, "(Corner)"}, Case{7, 8, 1, 3, "(Second)"}}) {
        SCOPED_TRACE(c.text);
        const std::vector<int> refs = ContentsOf(path, c.page_object);
        ASSERT_EQ(refs.size(), 4u);
        EXPECT_EQ(refs[c.own_at], c.own_content);
        const std::string stamp = RunTool(
            "qpdf", {"--show-object=" + std::to_string(refs[c.stamp_at]), "--filtered-stream-data", path});
        EXPECT_NE(stamp.find(c.text), std::string::npos) << stamp;
    }
    std::remove(path.c_str());
}

}  // namespace

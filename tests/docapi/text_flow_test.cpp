// The text-flow renderer: encoding detection, line reading, word-boundary
// wrapping and pagination as tables of cases; the drawing on pages of a
// memory document (rotation, outline, the line background, growth, limits);
// and whole files flowed over several pages in UTF-8 and UTF-16, read back by
// pdftotext, new and stamped onto an opened file as an incremental update.
#include "docapi/text_flow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "docapi/document.h"
#include "docapi_test_helpers.h"
#include "fonts/font_record.h"
#include "writer/params.h"
#include "writer/save.h"
#include "writer/writer_context.h"

#if defined(__SANITIZE_ADDRESS__)
#define QC_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QC_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

using docapitest::Context;
using docapitest::OpenPage;
using docapitest::ReadFile;
using docapitest::RunTool;
using docapitest::WriteBytes;

using Lines = std::vector<std::string>;

std::string Written(WriterContext* ctx, std::size_t from = 0)
{
    std::string bytes(reinterpret_cast<const char*>(ctx->output.start) + from,
                      reinterpret_cast<const char*>(ctx->output.write));
    return std::regex_replace(bytes, std::regex("/F[A-Z]{5}[0-9]+ "), "/F0 ");
}

// UTF-16 of a Latin-1 text, little- or big-endian.
std::string Utf16(const std::string& latin1, bool big_endian)
{
    std::string out;
    for (char c : latin1) {
        const char unit[2] = {c, '\0'};
        out += big_endian ? std::string{unit[1], unit[0]} : std::string(unit, 2);
    }
    return out;
}

Lines ReadAll(const std::string& text, std::int32_t tab_width, int form_feeds)
{
    TextFlowCursor cursor;
    cursor.text = text.data();
    cursor.length = text.size();
    Lines lines;
    std::string line;
    while (readTextFlowLine(&cursor, &line, tab_width, form_feeds) > 0)
        lines.push_back(line);
    return lines;
}

// ---------------------------------------------------------------------------
// Reading

TEST(TextFlowReading, EncodingByMarkAndWithoutOne)
{
    struct Case {
        const char* name;
        std::string bytes;
        int encoding;
    };
    const Case cases[] = {
        {"host text", "caf\xE9 cr\xE8me", TextFileHost},
        {"empty", "", TextFileHost},
        {"UTF-8 mark", "\xEF\xBB\xBFtext", TextFileUtf8},
        {"UTF-16 little-endian mark", "\xFF\xFEt\0", TextFileUtf16Le},
        {"UTF-16 big-endian mark", "\xFE\xFF\0t", TextFileUtf16Be},
        {"UTF-8 without a mark", "caf\xC3\xA9", TextFileUtf8},
        {"UTF-8 cut inside its last character", "caf\xC3", TextFileHost},
        {"ASCII is host text", "plain", TextFileHost},
        {"UTF-16 little-endian without a mark", Utf16("caf\xE9", false), TextFileUtf16Le},
        {"UTF-16 big-endian without a mark", Utf16("caf\xE9", true), TextFileUtf16Be},
        {"zero bytes on both sides", std::string("a\0\0b", 4), TextFileHost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detectTextFileEncoding(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                         c.bytes.size()),
                  c.encoding);
    }
}

TEST(TextFlowReading, LinesByEndingsTabsAndFormFeeds)
{
    struct Case {
        const char* name;
        std::string text;
        std::int32_t tab_width;
        int form_feeds;
        Lines lines;
    };
    const Case cases[] = {
        {"CR LF", "one\r\ntwo\r\n", 4, 1, {"one", "two"}},
        {"CR", "one\rtwo", 4, 1, {"one", "two"}},
        {"LF", "one\ntwo\n", 4, 1, {"one", "two"}},
        {"LF CR is two endings", "one\n\rtwo", 4, 1, {"one", " ", "two"}},
        {"an empty line is one blank", "one\n\ntwo", 4, 1, {"one", " ", "two"}},
        {"a lone ending", "\r\n", 4, 1, {" "}},
        {"nothing", "", 4, 1, {}},
        {"a tab at width 0 counts 4", "\t", 0, 1, {"    "}},
        {"a tab at width 20 counts 16", "\t", 20, 1, {std::string(16, ' ')}},
        {"tabs inside a line", "a\tb\t", 2, 1, {"a  b  "}},
        {"a form feed ends a line and stands alone", "one\ftwo", 4, 1, {"one", "\f", "two"}},
        {"form feeds after an ending", "one\n\f\ftwo", 4, 1, {"one", "\f", "\f", "two"}},
        {"form feeds off are dropped", "one\ftwo\f", 4, 0, {"onetwo"}},
        {"zero bytes are dropped, the rest is read", std::string("a\0b\n\0", 5), 4, 1, {"ab", " "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadAll(c.text, c.tab_width, c.form_feeds), c.lines);
    }
}

TEST(TextFlowReading, ALineOverTheRoomIsNotRead)
{
    const std::string text = "ab\n\t\t";
    TextFlowCursor cursor;
    cursor.text = text.data();
    cursor.length = text.size();
    cursor.room = 10;
    std::string line;
    EXPECT_EQ(readTextFlowLine(&cursor, &line, 4, 1), 2u);
    EXPECT_EQ(readTextFlowLine(&cursor, &line, 16, 1), 0u);   // 32 blanks
    EXPECT_TRUE(cursor.over);
    EXPECT_EQ(cursor.position, 3u);
    EXPECT_EQ(readTextFlowLine(&cursor, &line, 4, 1), 8u);    // 8 blanks fit
}

TEST(TextFlowReading, BytesConvertedToHostTextBeforeSplitting)
{
    struct Case {
        const char* name;
        std::string bytes;
        Lines lines;
    };
    const Case cases[] = {
        {"UTF-8 with its mark", "\xEF\xBB\xBF" "caf\xC3\xA9\n\xE2\x82\xAC 5", {"caf\xE9", "\x80 5"}},
        {"UTF-8 without a mark", "na\xC3\xAFve", {"na\xEFve"}},
        {"a 4-byte UTF-8 character", "\xEF\xBB\xBFx\xF0\x9F\x98\x80y", {"x?y"}},
        {"UTF-16 little-endian", "\xFF\xFE" + Utf16("\xE9t\xE9\r\nhiver", false), {"\xE9t\xE9", "hiver"}},
        {"UTF-16 big-endian", "\xFE\xFF" + Utf16("\xE9t\xE9\nhiver", true), {"\xE9t\xE9", "hiver"}},
        {"UTF-16 read past a zero character", "\xFF\xFE" + Utf16(std::string("a\0b\nc", 5), false),
         {"ab", "c"}},
        {"UTF-16 beyond host text and cut short", std::string("\xFF\xFE\x3D\xD8\x00\xDE" "a\0b", 9),
         {"?a?"}},
        {"host text as it is", "\xE9t\xE9\tx", {"\xE9t\xE9    x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lines lines{"old"};
        EXPECT_EQ(splitTextFlowBytes(c.bytes.data(), c.bytes.size(), 4, 1, &lines), 1);
        EXPECT_EQ(lines, c.lines);
    }
    // Tabs that would expand past the limit: refused, nothing kept.
    const std::string tabs(kMaxTextFlowTextBytes / 16 + 1, '\t');
    Lines lines{"old"};
    EXPECT_EQ(splitTextFlowBytes(tabs.data(), tabs.size(), 16, 1, &lines), 0);
    EXPECT_TRUE(lines.empty());
}

// A file of 16 MiB of line ends alone used to take about 1 GB (16 million
// line strings) before the flow refused it: the number of lines is held to
// its limit as they are read. The loading runs in a child process whose
// address space ends 256 MB above what it has, so the memory taken shows as
// a failed allocation there.
class TextFlowLimits : public docapitest::ScratchFolderTest {};

TEST_F(TextFlowLimits, AFileOfLineEndsIsRefusedBeforeItsLinesTakeMemory)
{
    // Up to the line limit the lines are read; one more is refused.
    Lines lines;
    const std::string most(kMaxTextFlowLines, '\n');
    EXPECT_EQ(splitTextFlowBytes(most.data(), most.size(), 4, 1, &lines), 1);
    EXPECT_EQ(lines.size(), kMaxTextFlowLines);
    const std::string over = most + "\n";
    EXPECT_EQ(splitTextFlowBytes(over.data(), over.size(), 4, 1, &lines), 0);
    EXPECT_TRUE(lines.empty());
    Lines().swap(lines);

    const std::string path = dir_ + "line-ends.txt";
    WriteBytes(path, std::string(kMaxTextFlowFileBytes, '\n'));
    TextFlowItem item;
    item.file_path = path.c_str();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
#ifndef QC_ADDRESS_SANITIZER
        // (The sanitizer's own reservations make an address-space limit
        // meaningless there: the refusal alone is checked then.)
        long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                             (rlim_t{256} << 20);
        const struct rlimit cap = {limit, limit};
        if (pages == 0 || setrlimit(RLIMIT_AS, &cap) != 0)
            _exit(4);
#endif
        try {
            std::vector<std::string> read;
            _exit(loadTextFlowFile(item, &read) == 0 && read.empty() ? 0 : 1);
        } catch (const std::bad_alloc&) {
            _exit(2);   // the memory was taken before the refusal
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: read, not refused; 2: out of memory first; 4: no limit set";
}

// ---------------------------------------------------------------------------
// Wrapping and pagination. Courier 10: every character is 6 points wide.

TEST(TextFlowWrapping, WordBoundaryShift)
{
    struct Case {
        const char* name;
        const char* text;
        std::size_t at;
        std::ptrdiff_t shift;
    };
    const Case cases[] = {
        // "abcdef" after a blank, the break at its third letter: back before
        // the blank; at its fifth: on to the end of the word.
        {"two letters in: back before the blank", "xx abcdef", 5, -3},
        {"four letters in: to the end of the word", "xx abcdef", 7, 2},
        {"at a blank", "xx abcdef", 2, 0},
        {"the mark before the word goes with it", "xx,abcdef", 4, -2},
        {"a word that begins the text is broken", "abcdef", 2, 0},
        {"a word after one leading blank is broken", " abcdef", 3, 0},
        {"the break at the end", "abc", 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wordBoundaryShift(c.text, std::strlen(c.text), c.at), c.shift);
    }
}

class TextFlowFit : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx = OpenPage();
        ASSERT_TRUE(ctx);
        font = pf_find_font(ctx.get(), "Courier", "host", 0);
        ASSERT_GE(font, 0);
        item.font_name = "Courier";
        item.font_size = 10;
        item.margin_left = 5;
        item.margin_right = 5;
    }

    // The pieces of `text` on a page with room for `chars` characters.
    Lines Pieces(const std::string& text, std::int32_t chars, std::int32_t wrap_mode = 1)
    {
        item.wrap_mode = wrap_mode;
        Lines pieces;
        const char* rest = text.data();
        std::size_t rest_length = text.size();
        std::string piece;
        while (fitTextFlowLine(ctx.get(), item, font, chars * 6 + 10, &rest, &rest_length, &piece) == 1) {
            pieces.push_back(piece);
            if (pieces.size() > text.size())
                break;   // would never end
        }
        return pieces;
    }

    Context ctx;
    int font = -1;
    TextFlowItem item;
};

TEST_F(TextFlowFit, PiecesAtWordBoundariesAndInsideWords)
{
    struct Case {
        const char* name;
        const char* text;
        std::int32_t chars;
        std::int32_t wrap_mode;
        Lines pieces;
    };
    const Case cases[] = {
        {"all fits", "xx abcdef", 9, 1, {"xx abcdef"}},
        {"room for two letters of the word", "xx abcdef", 5, 1, {"xx", " abcdef"}},
        {"room for four letters: the piece is wider", "xx abcdef", 7, 1, {"xx abcdef"}},
        // Broken once at the room; the rest of the word, shorter than the
        // part before the break, then goes whole into the next piece.
        {"a word wider than the line is broken", "abcdefghij", 4, 1, {"abcd", "efghij"}},
        {"a word wider than the line is broken again", "abcdefghijklmnop", 4, 1,
         {"abcd", "efgh", "ijklmnop"}},
        {"a blank and a wide word", "xx abcdefghijk", 5, 1, {"xx", " abcd", "efghijk"}},
        {"at the character", "xx abcdef", 5, 2, {"xx ab", "cdef"}},
        {"no room at all: one character a piece", "abc", 0, 1, {"a", "b", "c"}},
        {"less than no room", "ab", -3, 1, {"a", "b"}},
        {"nothing", "", 5, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Pieces(c.text, c.chars, c.wrap_mode), c.pieces);
    }
}

TEST_F(TextFlowFit, ALongLineWrapsInTimeLinearInItsLength)
{
    // 200,000 characters of words: pieces of at most 50.
    std::string text;
    while (text.size() < 200000)
        text += "lorem ipsum dolor ";
    Lines lines{text};
    item.wrap_mode = 1;
    ASSERT_TRUE(wrapTextFlowLines(ctx.get(), item, font, 50 * 6 + 10, &lines));
    std::string joined;
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), 50u);
        joined += line;
    }
    EXPECT_EQ(joined, text);
    EXPECT_GT(lines.size(), 4000u);
}

TEST(TextFlowPages, PageBreaksAndGrowingHeight)
{
    TextFlowItem item;
    item.font_size = 12;
    item.margin_top = 36;
    item.margin_bottom = 36;

    // 792 points hold 61 lines: a page break before the 62nd of each page.
    Lines lines(130, "x");
    EXPECT_EQ(paginateTextFlowLines(item, 792, &lines), 0);
    ASSERT_EQ(lines.size(), 132u);
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i] == "\f", i == 61 || i == 123) << i;

    // A page break of the file's own at the end of a full page adds no empty page.
    Lines own(61, "x");
    own.push_back("\f");
    own.push_back("y");
    EXPECT_EQ(paginateTextFlowLines(item, 792, &own), 0);
    EXPECT_EQ(own.size(), 63u);

    // More pages than a flow may draw: refused before the page breaks are put in.
    TextFlowItem tall = item;
    tall.margin_top = 500;
    tall.margin_bottom = 500;
    Lines many(kMaxTextFlowPages, "x");
    EXPECT_EQ(paginateTextFlowLines(tall, 792, &many), -1);
    EXPECT_EQ(many.size(), kMaxTextFlowPages);

    item.paginate = 0;
    Lines unpaged(130, "x");
    EXPECT_EQ(paginateTextFlowLines(item, 792, &unpaged), 0);
    EXPECT_EQ(unpaged.size(), 130u);

    item.grow_height = 1;
    struct Case {
        std::size_t count;
        std::int32_t height;
    };
    for (const Case& c : {Case{100, 1272}, Case{60, 0}, Case{2000, 14400}}) {
        Lines grown(c.count, "x");
        EXPECT_EQ(paginateTextFlowLines(item, 792, &grown), c.height) << c.count;
        EXPECT_EQ(grown.size(), c.count);
    }
}

// ---------------------------------------------------------------------------
// Drawing onto pages of a memory document

class TextFlowDrawing : public docapitest::ScratchFolderTest {
protected:
    // Flows `text` (written to a file) onto a new 612 x 792 page; the bytes
    // written by the flow.
    std::string Flow(const std::string& text, TextFlowItem item, int expect = 1,
                     PageDescription* description = nullptr)
    {
        const std::string path = dir_ + "flow.txt";
        WriteBytes(path, text);
        item.file_path = path.c_str();
        if (!item.font_name)
            item.font_name = "Helvetica";
        ctx = OpenPage();
        if (!ctx)
            return "";
        const std::size_t from = static_cast<std::size_t>(ctx->output.write - ctx->output.start);
        PageDescription fallback(0, 612, 792, 0, 0, 0, 0, 0, 0);
        EXPECT_EQ(drawTextFlowItem(ctx.get(), item, description ? *description : fallback, 0), expect);
        return Written(ctx.get(), from);
    }

    Context ctx;
};

TEST_F(TextFlowDrawing, LinesTopDownTurnedOutlinedAndOnBackgrounds)
{
    // "One" in Helvetica 12 is 22 points wide.
    struct Case {
        const char* name;
        std::int32_t rotation, outline, background, top;
        const char* expected;   // a piece of what is written
        std::size_t rectangles;
    };
    const Case cases[] = {
        {"plain: each baseline a size below the line's top", 0, 0, -1, 36,
         "BT /F0 12 Tf 1 0 0 1 64 744 Tm 12 TL (One)Tj ()'\n1 0 0 1 64 732 Tm (Two)Tj", 0},
        // Clockwise: 90 is a turn by 270 about the centre of the line's own
        // box, 12 x 22 once turned.
        {"rotation 90 turns clockwise", 90, 0, -1, 36,
         "q 1 0 0 1 70 745 cm 0 -1 1 0 0 0 cm BT 1 0 0 1 -11 -6 Tm 12 TL (One)Tj ()'\nET Q", 0},
        {"outline", 0, 1, -1, 36, "1 Tr 1 0 0 1 64 744 Tm 12 TL (One)Tj ()'\n0 Tr", 0},
        {"background behind each line", 0, 0, 0x00FF00, 36,
         "q 0 1 0 RG 0 1 0 rg 64 746 22 12 re B Q BT 1 0 0 1 64 744 Tm", 2},
        // The first rectangle would begin above the page: refused, the text drawn.
        {"no background above the page", 0, 0, 0x00FF00, 1,
         "BT /F0 12 Tf 1 0 0 1 64 779 Tm 12 TL (One)Tj", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextFlowItem item;
        item.rotation = c.rotation;
        item.outline = c.outline;
        item.line_background = c.background;
        item.margin_top = c.top;
        const std::string written = Flow("One\nTwo\n", item);
        EXPECT_NE(written.find(c.expected), std::string::npos) << written;
        std::size_t rectangles = 0;
        for (std::size_t at = written.find(" re "); at != std::string::npos; at = written.find(" re ", at + 1))
            ++rectangles;
        EXPECT_EQ(rectangles, c.rectangles) << written;
    }
}

TEST_F(TextFlowDrawing, PagesAddedAtBreaksAndGrownToFit)
{
    // Three lines of the file with a page break: two pages, the second begun
    // by the flow, of the description's size and rotation.
    TextFlowItem item;
    PageDescription description(0, 300, 400, 90, 0, 0, 0, 0, 0);
    std::string written = Flow("first\fsecond\nthird", item, 1, &description);
    EXPECT_EQ(ctx->page_count, 2);
    EXPECT_EQ(ctx->page_rotation, 90);
    EXPECT_FLOAT_EQ(ctx->page_width, 300);
    EXPECT_FLOAT_EQ(ctx->page_height, 400);
    // The second page's lines start again at the top margin.
    EXPECT_NE(written.find("1 0 0 1 64 324 Tm 12 TL (second)Tj"), std::string::npos) << written;

    // Growing wider for a long line, taller for many lines (on the open page).
    item.grow_width = 1;
    written = Flow(std::string(200, 'W') + "\nshort", item);
    EXPECT_EQ(ctx->page_count, 1);
    EXPECT_FLOAT_EQ(ctx->page_width, 2265 + 128);   // "W" is 11.328 points at 12
    EXPECT_EQ(ctx->page_box_width, 2393);

    item.grow_width = 0;
    item.grow_height = 1;
    item.margin_top = 36;
    item.margin_bottom = 36;
    written = Flow(std::string(100, '\n'), item);   // 100 empty lines
    EXPECT_EQ(ctx->page_count, 1);
    EXPECT_FLOAT_EQ(ctx->page_height, 1272);
    EXPECT_NE(written.find("1 0 0 1 64 1224 Tm 12 TL ( )Tj"), std::string::npos) << written;
    EXPECT_NE(written.find("1 0 0 1 64 36 Tm ( )Tj"), std::string::npos) << written;
}

TEST_F(TextFlowDrawing, AStampedPageTakesTheFlowUpToItsFirstBreak)
{
    const std::string path = dir_ + "flow.txt";
    WriteBytes(path, "first\fsecond");
    TextFlowItem item;
    item.file_path = path.c_str();
    item.font_name = "Helvetica";
    item.grow_width = 1;
    ctx = OpenPage();
    ASSERT_TRUE(ctx);
    PageDescription description;
    EXPECT_EQ(drawTextFlowItem(ctx.get(), item, description, 1), 1);
    const std::string written = Written(ctx.get());
    EXPECT_NE(written.find("(first)Tj"), std::string::npos);
    EXPECT_EQ(written.find("(second)Tj"), std::string::npos);
    EXPECT_EQ(ctx->page_count, 1);
    EXPECT_FLOAT_EQ(ctx->page_width, 612);   // not grown
}

TEST_F(TextFlowDrawing, RefusedFilesAndFontsDrawNothing)
{
    TextFlowItem item;
    EXPECT_NE(Flow("text", item).find("(text)Tj"), std::string::npos);
    item.font_name = "No Such Face";
    EXPECT_EQ(Flow("text", item, 0).find("Tj"), std::string::npos);

    item.font_name = "Helvetica";
    item.file_path = "/nonexistent/flow.txt";
    ctx = OpenPage();
    ASSERT_TRUE(ctx);
    PageDescription description;
    EXPECT_EQ(drawTextFlowItem(ctx.get(), item, description, 0), 0);

    // A FIFO is not waited on (an open that waits ends the test here).
    const std::string fifo = dir_ + "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    item.file_path = fifo.c_str();
    alarm(60);
    EXPECT_EQ(drawTextFlowItem(ctx.get(), item, description, 0), 0);
    alarm(0);

    // Over the file size limit: refused before it is read.
    const std::string big = dir_ + "big.txt";
    {
        std::ofstream out(big, std::ios::binary);
        out.seekp(static_cast<std::streamoff>(kMaxTextFlowFileBytes));
        out.put('x');
    }
    item.file_path = big.c_str();
    EXPECT_EQ(drawTextFlowItem(ctx.get(), item, description, 0), 0);

    // One character a page (margins wider than the page): over the page limit.
    item.file_path = nullptr;
    item.margin_top = 500;
    item.margin_bottom = 500;
    EXPECT_EQ(Flow(std::string(kMaxTextFlowPages * 2, '\n'), item, 0).find("Tj"), std::string::npos);
}

TEST_F(TextFlowDrawing, BinaryBytesFlowAndEnd)
{
    std::string bytes;
    for (int i = 0; i < 5000; ++i)
        bytes.push_back(static_cast<char>((i * 7919) % 256));
    TextFlowItem item;
    item.wrap_mode = 2;
    Flow(bytes, item);
    EXPECT_FALSE(pw_failed(ctx.get()));
    EXPECT_GT(ctx->page_count, 1);
    // A single line of a megabyte without a blank: wrapped inside words.
    item.wrap_mode = 1;
    Flow(std::string(1 << 20, 'a'), item);
    EXPECT_FALSE(pw_failed(ctx.get()));
    EXPECT_GT(ctx->page_count, 100);
}

// ---------------------------------------------------------------------------
// Whole files, read back by pdftotext

class TextFlowFile : public docapitest::ScratchFolderTest {
protected:
    // 150 numbered lines with accents, wrapped and paginated: 3 pages.
    static std::string Latin1Lines()
    {
        std::string text;
        for (int i = 1; i <= 150; ++i)
            text += "Ligne " + std::to_string(i) + " caf\xE9 cr\xE8me br\xFbl\xE9" "e\r\n";
        return text;
    }

    // The words of each page as pdftotext gives them, in reading order.
    static std::vector<std::string> Pages(const std::string& path)
    {
        const docapitest::ToolResult run = RunTool("pdftotext", {"-enc", "Latin1", path, "-"});
        EXPECT_EQ(run.exit_code, 0);
        std::vector<std::string> pages;
        std::size_t start = 0;
        const std::string& all = run.output;
        for (std::size_t ff = all.find('\f'); ff != std::string::npos; ff = all.find('\f', start)) {
            pages.push_back(all.substr(start, ff - start));
            start = ff + 1;
        }
        return pages;
    }

    // Every numbered line comes back once, in order, split over the pages.
    static void ExpectLinesInOrder(const std::vector<std::string>& pages)
    {
        std::string all;
        for (const std::string& page : pages)
            all += page;
        std::size_t at = 0;
        for (int i = 1; i <= 150; ++i) {
            const std::string line = "Ligne " + std::to_string(i) + " caf\xE9 cr\xE8me br\xFbl\xE9" "e";
            const std::size_t found = all.find(line, at);
            ASSERT_NE(found, std::string::npos) << line;
            at = found + line.size();
        }
    }
};

TEST_F(TextFlowFile, NewFileOfSeveralPagesInUtf8AndUtf16)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::string latin1 = Latin1Lines();
    std::string utf8 = "\xEF\xBB\xBF";
    for (char c : latin1) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            utf8 += c;
        } else {
            utf8 += static_cast<char>(0xC0 | (b >> 6));
            utf8 += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    const Case cases[] = {
        {"UTF-8", utf8},
        {"UTF-16 little-endian", "\xFF\xFE" + Utf16(latin1, false)},
        {"UTF-16 big-endian", "\xFE\xFF" + Utf16(latin1, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text_path = dir_ + "flow.txt";
        WriteBytes(text_path, c.bytes);
        const std::string pdf = dir_ + "flow.pdf";
        {
            PageDescription description(0, 396, 420, 0, 0, 0, 0, 0, 0);
            TextFlowItem item;
            item.file_path = text_path.c_str();
            item.font_name = "Times-Roman";
            item.color = 0x800000;
            ASSERT_EQ(description.addTextFlow(item), 1);
            Document doc;
            ASSERT_EQ(doc.create(pdf.c_str(), 14), 1);
            EXPECT_EQ(doc.applyPage(&description, 0, 0), 1);
            EXPECT_EQ(doc.save(), 1);
        }
        EXPECT_EQ(RunTool("qpdf", {"--check", pdf}).exit_code, 0);
        const std::vector<std::string> pages = Pages(pdf);
        // 292 points between the margins take 25 lines of 12: 6 pages.
        EXPECT_EQ(pages.size(), 6u);
        ExpectLinesInOrder(pages);
        const docapitest::ToolResult info = RunTool("pdfinfo", {pdf});
        EXPECT_NE(info.output.find(" 396 x 420 pts"), std::string::npos) << info.output;
    }
}

TEST_F(TextFlowFile, StampedOntoAnOpenedFileAsAnUpdate)
{
    const std::string source = dir_ + "in.pdf";
    ASSERT_EQ(RunTool("python3", {QC_SOURCE_DIR "/tools/fixtures/make_fixture.py", "--pages", "2",
                                  source})
                  .exit_code,
              0);
    const std::string before = ReadFile(source);
    const std::string text_path = dir_ + "flow.txt";
    WriteBytes(text_path, "Flowed caf\xE9\nSecond line\fNot on this page");
    {
        PageDescription description;
        TextFlowItem item;
        item.file_path = text_path.c_str();
        item.font_name = "Helvetica";
        ASSERT_EQ(description.addTextFlow(item), 1);
        Document doc;
        ASSERT_EQ(doc.open(source.c_str(), nullptr, nullptr, nullptr, 0), 1);
        EXPECT_EQ(doc.applyPage(&description, ModeStamp, 2), 1);
        EXPECT_EQ(doc.save(), 1);
    }
    ASSERT_NO_FATAL_FAILURE(docapitest::ExpectUpdateOf(source, before));
    const std::vector<std::string> pages = Pages(source);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].find("Flowed"), std::string::npos);
    EXPECT_NE(pages[1].find("Flowed caf\xE9"), std::string::npos) << pages[1];
    EXPECT_NE(pages[1].find("Second line"), std::string::npos) << pages[1];
    EXPECT_EQ(pages[1].find("Not on this page"), std::string::npos) << pages[1];
}

// A flow of two pages added to an opened file of three: inserted as page 2,
// its second page follows its first; appended, both come last in order.
TEST_F(TextFlowFile, PagesAddedToAnOpenedFileStayInOrder)
{
    const std::string source = dir_ + "in.pdf";
    ASSERT_EQ(RunTool("python3", {QC_SOURCE_DIR "/tools/fixtures/make_fixture.py", "--pages", "3",
                                  source})
                  .exit_code,
              0);
    const std::string text_path = dir_ + "flow.txt";
    WriteBytes(text_path, "FLOWFIRST\fFLOWSECOND\n");
    {
        PageDescription description(0, 300, 400, 0, 0, 0, 0, 0, 0);
        TextFlowItem item;
        item.file_path = text_path.c_str();
        item.font_name = "Helvetica";
        ASSERT_EQ(description.addTextFlow(item), 1);
        Document doc;
        ASSERT_EQ(doc.open(source.c_str(), nullptr, nullptr, nullptr, 0), 1);
        EXPECT_EQ(doc.applyPage(&description, 0, 2), 1);
        EXPECT_EQ(doc.applyPage(&description, 0, 0), 1);
        EXPECT_EQ(doc.save(), 1);
    }
    EXPECT_EQ(RunTool("qpdf", {"--check", source}).exit_code, 0);
    const std::vector<std::string> pages = Pages(source);
    const char* expected[] = {"Page 1", "FLOWFIRST", "FLOWSECOND", "Page 2", "Page 3", "FLOWFIRST",
                              "FLOWSECOND"};
    ASSERT_EQ(pages.size(), 7u);
    for (std::size_t i = 0; i < pages.size(); ++i)
        EXPECT_NE(pages[i].find(expected[i]), std::string::npos) << i << ": " << pages[i];
}

}  // namespace

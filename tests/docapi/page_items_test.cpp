// The line and image items: the operators written for lengths, position
// codes, rotations of the item and the page, sizes and scales, on pages of a
// memory document with plain streams; images refused by signature, size or
// their loader; and whole files, new and stamped as incremental updates,
// judged by qpdf --check, pdfimages -list, pdftotext and mutool's trace of
// what a reader draws where, with the items that could not be drawn named
// in the document's warnings.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "docapi/document.h"
#include "docapi/image_item.h"
#include "docapi/line_item.h"
#include "docapi/text_flow.h"
#include "docapi_test_helpers.h"
#include "support/counting_heap.h"
#include "writer/annotations.h"
#include "writer/images.h"
#include "writer/params.h"
#include "writer/save.h"
#include "writer/writer_context.h"

namespace {

using docapitest::Context;
using docapitest::OpenPage;
using docapitest::Position;
using docapitest::ReadFile;
using docapitest::RunTool;
using docapitest::WriteBytes;

std::string Fixture(const std::string& name)
{
    return std::string(QC_SOURCE_DIR) + "/tests/writer/data/images/" + name;
}

// What was written since `from`, the resource tag (made from the clock) as "T".
std::string WrittenSince(WriterContext* ctx, std::size_t from)
{
    std::string bytes(reinterpret_cast<const char*>(ctx->output.start) + from,
                      reinterpret_cast<const char*>(ctx->output.write));
    return std::regex_replace(bytes, std::regex("/I[A-Z]{5}([0-9]+) "), "/IT$1 ");
}

// A GIF of `width` x `height` pixels of a gradient, its LZW codes 9 bits wide
// (a clear code before the table would need 10).
std::string Gif(int width, int height)
{
    std::string out = "GIF89a";
    auto u16 = [&](int v) {
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>(v >> 8));
    };
    u16(width);
    u16(height);
    out += std::string("\xF7\x00\x00", 3);   // global table of 256 entries
    for (int i = 0; i < 256; ++i) {
        out.push_back(static_cast<char>(i));
        out.push_back(static_cast<char>(255 - i));
        out.push_back(static_cast<char>(i / 2));
    }
    out.push_back(',');
    u16(0);
    u16(0);
    u16(width);
    u16(height);
    out.push_back('\0');
    out.push_back('\x08');   // code size
    std::string data;
    std::uint32_t acc = 0;
    int bits = 0;
    auto code = [&](int c) {
        acc |= static_cast<std::uint32_t>(c) << bits;
        bits += 9;
        while (bits >= 8) {
            data.push_back(static_cast<char>(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    };
    const long pixels = static_cast<long>(width) * height;
    for (long p = 0; p < pixels; ++p) {
        if (p % 200 == 0)
            code(256);
        code(static_cast<int>((p % width) * 255 / (width > 1 ? width - 1 : 1)));
    }
    code(257);
    if (bits > 0)
        data.push_back(static_cast<char>(acc & 0xFF));
    for (std::size_t i = 0; i < data.size(); i += 255) {
        const std::string block = data.substr(i, 255);
        out.push_back(static_cast<char>(block.size()));
        out += block;
    }
    out.push_back('\0');
    out.push_back(';');
    return out;
}

LineStampItem Line(std::int32_t code)
{
    LineStampItem item;
    item.x = code;
    item.y = code;
    item.line_width = 2;
    item.color = 0x0000FF;   // red
    return item;
}

// ---------------------------------------------------------------------------
// Lines

TEST(LineItem, LengthPlacementAndTurn)
{
    struct Case {
        const char* name;
        int page_rotation;
        std::int32_t code, rotation, width_percent, height_percent, offset_x, offset_y;
        const char* expected;
    };
    const Case cases[] = {
        // Along the bottom edge of its 612 x 2 box at the top-left inset.
        {"page width", 0, -1, 0, 0, 0, 0, 0, "q 1 0 0 RG 2 w 1 789 m 613 789 l S Q "},
        {"half the width", 0, -9, 0, 50, 0, 0, 0, "q 1 0 0 RG 2 w 153 395 m 459 395 l S Q "},
        {"the height percentage wins", 0, -1, 0, 10, 50, 0, 0, "q 1 0 0 RG 2 w 1 789 m 397 789 l S Q "},
        {"offsets right and down", 0, -1, 0, 0, 0, 10, 20, "q 1 0 0 RG 2 w 11 769 m 623 769 l S Q "},
        // Turned: through the middle of its box, about the box's centre.
        {"turned 90", 0, -9, 90, 50, 0, 0, 0,
         "q 1 0 0 RG 2 w 1 0 0 1 306 396 cm 0 1 -1 0 0 0 cm -153 0 m 153 0 l S Q "},
        // On a page turned 90 the displayed width (the stored height) counts,
        // and the page's turn adds to the item's: 396 points across as displayed.
        {"a page turned 90", 90, -9, 0, 50, 0, 0, 0,
         "q 1 0 0 RG 2 w 1 0 0 1 306 396 cm 0 1 -1 0 0 0 cm -198 0 m 198 0 l S Q "},
        {"turned 90 on a page turned 90", 90, -9, 90, 0, 50, 0, 0,
         "q 1 0 0 RG 2 w 1 0 0 1 306 396 cm -1 0 0 -1 0 0 cm -153 0 m 153 0 l S Q "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Context ctx = OpenPage(612, 792, c.page_rotation);
        ASSERT_TRUE(ctx);
        LineStampItem item = Line(c.code);
        item.rotation = c.rotation;
        item.width_percent = c.width_percent;
        item.height_percent = c.height_percent;
        item.offset_x = c.offset_x;
        item.offset_y = c.offset_y;
        const std::size_t from = Position(ctx.get());
        EXPECT_EQ(drawLineStampItem(ctx.get(), item), 1);
        const std::string written = WrittenSince(ctx.get(), from);
        EXPECT_EQ(written.substr(0, written.find("\rendstream")), c.expected);
        EXPECT_EQ(ctx->page_rotation, c.page_rotation);
    }
}

TEST(LineItem, OwnStreamUnderOrOverThePage)
{
    for (int background : {0, 1}) {
        SCOPED_TRACE(background);
        Context ctx = OpenPage();
        ASSERT_TRUE(ctx);
        LineStampItem item = Line(-1);
        item.background = background;
        ASSERT_EQ(drawLineStampItem(ctx.get(), item), 1);
        ASSERT_EQ(ctx->content_count, 2);
        EXPECT_EQ(ctx->content_under[0], background);
        EXPECT_EQ(ctx->content_under[1], 0);
        EXPECT_EQ(ctx->content_mode, 1);
    }
}

TEST(LineItem, RectangleRefusesCornersOffThePageAndEmptyAreas)
{
    struct Case {
        const char* name;
        std::int32_t x1, y1, x2, y2, line_width;
        int fill;
        const char* expected;   // "" refused
    };
    const Case cases[] = {
        {"filled, corners in any order", 80, 30, 20, 10, 1, 1, "q 0 0 1 RG 1 0 0 rg 20 762 60 20 re B Q "},
        {"outlined, width held at 1000", 20, 10, 80, 30, 5000, 0, "q 0 0 1 RG 1000 w 20 762 60 20 re S Q "},
        {"a negative corner", 20, -1, 80, 30, 1, 1, ""},
        {"a corner at 14400", 20, 10, 14400, 30, 1, 1, ""},
        {"no height", 20, 10, 80, 10, 1, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Context ctx = OpenPage();
        ASSERT_TRUE(ctx);
        const std::size_t from = Position(ctx.get());
        EXPECT_EQ(drawRectangle(ctx.get(), c.x1, c.y1, c.x2, c.y2, c.line_width, 0xFF0000, c.fill,
                                0x0000FF),
                  c.expected[0] ? 1 : 0);
        EXPECT_EQ(WrittenSince(ctx.get(), from), c.expected);
    }
}

// ---------------------------------------------------------------------------
// Images

class ImageItemTest : public docapitest::ScratchFolderTest {
protected:
    // Draws an image item and returns what was written, from the first "q"
    // after the image's XObject on.
    std::string Draw(const ImageStampItem& item, int expect = 1)
    {
        const std::size_t from = Position(ctx.get());
        EXPECT_EQ(drawImageStampItem(ctx.get(), item), expect);
        const std::string written = WrittenSince(ctx.get(), from);
        const std::size_t stream = written.rfind("stream\r\n", written.find(" Do "));
        return stream == std::string::npos ? written
                                           : written.substr(stream + 8, written.find("\rendstream", stream) - stream - 8);
    }

    ImageStampItem Image(const std::string& path, std::int32_t code)
    {
        paths_.push_back(path);
        ImageStampItem item;
        item.image_path = paths_.back().c_str();
        item.x = code;
        item.y = code;
        return item;
    }

    std::string Gif100()
    {
        const std::string path = dir_ + "wide100.gif";
        WriteBytes(path, Gif(100, 50));
        return path;
    }

    Context ctx;
    std::deque<std::string> paths_;   // the items' paths, which stay where they are
};

TEST_F(ImageItemTest, SizeScaleCodeAndTurn)
{
    struct Case {
        const char* name;
        int page_rotation;
        std::int32_t code, rotation, width, height, width_percent, height_percent;
        const char* expected;
    };
    // A GIF of 100 x 50 pixels: one point a pixel at scale 1.
    const Case cases[] = {
        {"own size at the top-left", 0, -1, 0, 0, 0, 0, 0, "q q 100 0 0 50 1 741 cm /IT0 Do Q Q "},
        // 200 points wide: scale 2 in x; positions are divided by the scale.
        {"200 points wide", 0, -1, 0, 200, 0, 0, 0, "q 2 0 0 1 0 0 cm q 100 0 0 50 0.5 741 cm /IT0 Do Q Q "},
        {"half its own width", 0, -3, 0, 0, 0, 50, 0, "q 0.5 0 0 1 0 0 cm q 100 0 0 50 1122 741 cm /IT0 Do Q Q "},
        {"a percentage with a requested size is ignored", 0, -1, 0, 200, 0, 50, 0,
         "q 2 0 0 1 0 0 cm q 100 0 0 50 0.5 741 cm"},
        {"centred", 0, -9, 0, 0, 0, 0, 0, "q q 100 0 0 50 256 371 cm /IT0 Do Q Q "},
        // Turned: centred on the turned box's centre (49 x 100 turned at 90).
        {"turned 90", 0, -1, 90, 0, 0, 0, 0,
         "q 1 0 0 1 25 741 cm 0 1 -1 0 0 0 cm q 100 0 0 50 -50 -25 cm /IT0 Do Q Q "},
        // Top-left as displayed on a page turned 90 is the stored bottom-left,
        // and the image turns with the page.
        {"a page turned 90", 90, -1, 0, 0, 0, 0, 0,
         "q 1 0 0 1 25 51 cm 0 1 -1 0 0 0 cm q 100 0 0 50 -50 -25 cm /IT0 Do Q Q "},
    };
    const std::string gif = Gif100();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctx = OpenPage(612, 792, c.page_rotation);
        ASSERT_TRUE(ctx);
        ImageStampItem item = Image(gif, c.code);
        item.rotation = c.rotation;
        item.width = c.width;
        item.height = c.height;
        item.width_percent = c.width_percent;
        item.height_percent = c.height_percent;
        const std::string content = Draw(item);
        EXPECT_EQ(content.substr(0, std::string(c.expected).size()), c.expected) << content;
        EXPECT_EQ(ctx->page_rotation, c.page_rotation);
        EXPECT_EQ(pi_open_record(ctx.get(), 0), nullptr) << "closed after drawing";
    }
}

TEST_F(ImageItemTest, EachKindByItsSignatureNotItsName)
{
    struct Case {
        const char* name;
        std::string path;
        int kind;
        int drawn;
    };
    const std::string renamed = dir_ + "photo.gif";
    WriteBytes(renamed, ReadFile(Fixture("rgb.jpg")));
    const std::string lying = dir_ + "lying.jpg";
    WriteBytes(lying, "GIF89a" + std::string(40, '\x01'));
    const std::string unknown = dir_ + "unknown.png";
    WriteBytes(unknown, "BM" + std::string(40, '\0'));
    const std::string tiny = dir_ + "tiny.gif";
    WriteBytes(tiny, "GIF89a");
    const std::string png_as_tif = dir_ + "scan.tif";
    WriteBytes(png_as_tif, ReadFile(Fixture("palette4.png")));
    const std::string lying_tiff = dir_ + "lying.tif";
    WriteBytes(lying_tiff, "II*\0" + std::string(40, '\xff'));
    const Case cases[] = {
        {"JPEG", Fixture("rgb.jpg"), PI_CODE_JPEG, 1},
        {"GIF", Fixture("indexed.gif"), PI_CODE_GIF, 1},
        {"PNG", Fixture("rgba.png"), PI_CODE_PNG, 1},
        {"TIFF", Fixture("packbits_gray.tif"), PI_CODE_TIFF, 1},
        {"a JPEG named .gif", renamed, PI_CODE_JPEG, 1},
        {"a PNG named .tif", png_as_tif, PI_CODE_PNG, 1},
        {"a GIF signature on junk: its loader refuses it", lying, PI_CODE_GIF, 0},
        {"a TIFF signature on junk", lying_tiff, PI_CODE_TIFF, 0},
        {"no signature of the four", unknown, 0, 0},
        {"shorter than a signature", tiny, PI_CODE_GIF, 0},
        {"no file", dir_ + "missing.jpg", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string head = ReadFile(c.path);
        if (c.kind >= 0) {
            EXPECT_EQ(imageKindOfSignature(reinterpret_cast<const unsigned char*>(head.data()), head.size()),
                      c.kind);
        }
        ctx = OpenPage();
        ASSERT_TRUE(ctx);
        const int streams = ctx->content_count;
        const std::string content = Draw(Image(c.path, -5), c.drawn);
        EXPECT_EQ(content.find(" Do ") != std::string::npos, c.drawn == 1) << content;
        EXPECT_EQ(ctx->content_count > streams, c.drawn == 1);
        EXPECT_EQ(pi_open_record(ctx.get(), 0), nullptr);
    }
    const unsigned char png[] = {0x89, 'P', 'N', 'G'};
    const unsigned char tiff_ii[] = {'I', 'I', 42, 0};
    const unsigned char tiff_mm[] = {'M', 'M', 0, 42};
    EXPECT_EQ(imageKindOfSignature(png, sizeof png), PI_CODE_PNG);
    EXPECT_EQ(imageKindOfSignature(tiff_ii, sizeof tiff_ii), PI_CODE_TIFF);
    EXPECT_EQ(imageKindOfSignature(tiff_mm, sizeof tiff_mm), PI_CODE_TIFF);
}

TEST_F(ImageItemTest, ImagesOf14400PointsAreClosedNotDrawn)
{
    const std::string wide = dir_ + "wide.gif";
    WriteBytes(wide, Gif(20000, 1));
    ctx = OpenPage();
    ASSERT_TRUE(ctx);
    const std::string content = Draw(Image(wide, -1), 0);
    EXPECT_EQ(content.find(" Do "), std::string::npos);
    EXPECT_EQ(pi_open_record(ctx.get(), 0), nullptr);
    EXPECT_FALSE(pw_failed(ctx.get()));
}

TEST_F(ImageItemTest, ExtremePositionAndOffsetDoNotOverflow)
{
    // Position and offset at the ends of the int32 range: their sum is taken
    // wide (a signed overflow before) and the image is drawn far off the page.
    const std::string gif = Gif100();
    for (const std::int32_t v : {INT32_MAX, INT32_MIN + 1}) {
        SCOPED_TRACE(v);
        ctx = OpenPage();
        ASSERT_TRUE(ctx);
        ImageStampItem item = Image(gif, v);
        item.offset_x = v;
        item.offset_y = v;
        const std::string content = Draw(item);
        EXPECT_NE(content.find(" Do "), std::string::npos) << content;
        EXPECT_FALSE(pw_failed(ctx.get()));
    }
}

TEST_F(ImageItemTest, FifoIsNotWaitedOn)
{
    const std::string fifo = dir_ + "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // In a child with an alarm: an open that waits for a writer on the FIFO
    // is ended by it instead of hanging the test.
    EXPECT_EXIT(
        {
            ::alarm(30);
            Context page = OpenPage();
            ImageStampItem item = Image(fifo, -1);
            std::_Exit(page && drawImageStampItem(page.get(), item) == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ImageItemTest, LinkCoversTheImageBox)
{
    ctx = OpenPage();
    ASSERT_TRUE(ctx);
    ImageStampItem item = Image(Gif100(), -1);
    item.width = 200;
    item.link_kind = LinkWeb;
    item.link_target = "https://example.org/";
    Draw(item);
    ASSERT_NE(ctx->annotations, nullptr);
    const AnnotationRecord& link = *ctx->annotations;
    EXPECT_EQ(link.kind, PC_ANNOT_WEB_LINK);
    EXPECT_FLOAT_EQ(link.rect[0], 1);
    EXPECT_FLOAT_EQ(link.rect[1], 741);
    EXPECT_FLOAT_EQ(link.rect[2], 201);
    EXPECT_FLOAT_EQ(link.rect[3], 791);
}

// ---------------------------------------------------------------------------
// Allocation failure at every call of the context's allocator while a line, a
// linked JPEG, a GIF and a text flow with a page break are drawn: the failure
// is noticed (a renderer answers 0 or the document has failed) and nothing
// leaks.

class PageItemsMemory : public docapitest::ScratchFolderTest {};

TEST_F(PageItemsMemory, AllocationFailureAtEveryCall)
{
    const std::string text_path = dir_ + "flow.txt";
    WriteBytes(text_path, "first line\fsecond page\n");
    const std::string jpeg_path = Fixture("rgb.jpg");
    const std::string gif_path = dir_ + "small.gif";
    WriteBytes(gif_path, Gif(20, 10));
    ImageStampItem jpeg;
    jpeg.image_path = jpeg_path.c_str();
    jpeg.rotation = 30;
    jpeg.link_kind = LinkLaunch;
    jpeg.link_target = "C:\\docs\\a.pdf";
    ImageStampItem gif;
    gif.image_path = gif_path.c_str();
    TextFlowItem flow;
    flow.file_path = text_path.c_str();
    flow.font_name = "Helvetica";
    flow.line_background = 0xC0C0C0;
    PageDescription description;

    qctest::SweepAllocationFailures(20, [&](WriterContext* ctx) {
        if (!ctx)
            return;
        bool ok = pw_begin_document(ctx, nullptr) == 1 && pw_begin_page(ctx, 200, 200, 0) == 1;
        ok = ok && drawLineStampItem(ctx, Line(-1)) == 1;
        ok = ok && drawImageStampItem(ctx, jpeg) == 1;
        ok = ok && drawImageStampItem(ctx, gif) == 1;
        ok = ok && drawTextFlowItem(ctx, flow, description, 0) == 1;
        ok = ok && pw_end_page(ctx) == 1;
        qctest::ExpectFailureNoticed(ctx, ok);
        ctx->save_mode = 3;
    });
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Whole files

// A box in device space (72 dpi, y downwards, the page as displayed).
struct Box {
    double x0, y0, x1, y1;
};

std::ostream& operator<<(std::ostream& os, const Box& b)
{
    return os << "(" << b.x0 << ", " << b.y0 << ") - (" << b.x1 << ", " << b.y1 << ")";
}

// The boxes of what a reader draws on page `page`, from mutool's trace: the
// images (the unit square through their matrix) and the stroked paths (their
// points through theirs), in drawing order.
struct Drawn {
    std::vector<Box> images;
    std::vector<Box> strokes;
};

Box Through(const double m[6], const std::vector<std::pair<double, double>>& points)
{
    Box box{1e9, 1e9, -1e9, -1e9};
    for (const auto& [x, y] : points) {
        const double dx = m[0] * x + m[2] * y + m[4];
        const double dy = m[1] * x + m[3] * y + m[5];
        box = {std::min(box.x0, dx), std::min(box.y0, dy), std::max(box.x1, dx), std::max(box.y1, dy)};
    }
    return box;
}

Drawn Trace(const std::string& pdf, int page)
{
    const docapitest::ToolResult run =
        RunTool("mutool", {"draw", "-F", "trace", "-o", "-", pdf, std::to_string(page)});
    EXPECT_EQ(run.exit_code, 0);
    Drawn drawn;
    const std::regex element(
        "<(fill_image|stroke_path)[^>]*transform=\"([^\"]+)\"[^>]*>((?:\\s*<(?:moveto|lineto)[^>]*>)*)");
    const std::regex point("x=\"([-0-9.e]+)\" y=\"([-0-9.e]+)\"");
    const std::string& text = run.output;
    for (std::sregex_iterator it(text.begin(), text.end(), element), end; it != end; ++it) {
        double m[6];
        std::istringstream(( *it)[2].str()) >> m[0] >> m[1] >> m[2] >> m[3] >> m[4] >> m[5];
        if ((*it)[1] == "fill_image") {
            drawn.images.push_back(Through(m, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
            continue;
        }
        std::vector<std::pair<double, double>> points;
        const std::string path = (*it)[3];
        for (std::sregex_iterator p(path.begin(), path.end(), point); p != end; ++p)
            points.emplace_back(std::stod((*p)[1]), std::stod((*p)[2]));
        drawn.strokes.push_back(Through(m, points));
    }
    return drawn;
}

void ExpectBox(const Box& got, const Box& want)
{
    // Whole points, and a point of truncation where a box is halved or turned.
    EXPECT_NEAR(got.x0, want.x0, 1.01) << got;
    EXPECT_NEAR(got.y0, want.y0, 1.01) << got;
    EXPECT_NEAR(got.x1, want.x1, 1.01) << got;
    EXPECT_NEAR(got.y1, want.y1, 1.01) << got;
}

// Rows of `pdfimages -list` (after its two heading lines).
std::vector<std::string> ImageRows(const std::string& pdf)
{
    const docapitest::ToolResult run = RunTool("pdfimages", {"-list", pdf});
    EXPECT_EQ(run.exit_code, 0);
    std::vector<std::string> rows;
    std::istringstream in(run.output);
    std::string row;
    for (int skip = 0; std::getline(in, row);) {
        if (skip++ >= 2 && !row.empty())
            rows.push_back(std::regex_replace(row, std::regex(" +"), " "));
    }
    return rows;
}

class PageItemFile : public docapitest::ScratchFolderTest {
protected:
    void SetUp() override
    {
        ScratchFolderTest::SetUp();
        gif_ = dir_ + "wide100.gif";
        WriteBytes(gif_, Gif(100, 50));
    }

    std::string gif_;
};

TEST_F(PageItemFile, NewPageItemsWhereAReaderDrawsThem)
{
    const std::string pdf = dir_ + "items.pdf";
    {
        PageDescription description(0, 612, 792, 0, 0, 0, 0, 0, 0);
        ASSERT_EQ(description.addLine(Line(-7)), 1);   // along the bottom, 612 long
        ImageStampItem gif;
        gif.image_path = gif_.c_str();
        gif.x = gif.y = -9;
        gif.width = 200;                                  // scale 2 in x
        ASSERT_EQ(description.addImage(gif), 1);
        const std::string jpeg_path = Fixture("rgb.jpg");
        ImageStampItem jpeg;
        jpeg.image_path = jpeg_path.c_str();
        jpeg.x = jpeg.y = -3;
        jpeg.rotation = 90;
        jpeg.width_percent = 200;
        jpeg.height_percent = 200;                        // 32 x 16, turned 16 x 32
        ASSERT_EQ(description.addImage(jpeg), 1);
        const std::string png_path = Fixture("rgba.png");
        ImageStampItem png;                               // 32 x 16 with alpha
        png.image_path = png_path.c_str();
        png.x = png.y = -1;
        png.offset_x = 100;
        ASSERT_EQ(description.addImage(png), 1);
        const std::string tiff_path = Fixture("three_pages.tif");
        ImageStampItem tiff;                              // its third page, 16 x 8
        tiff.image_path = tiff_path.c_str();
        tiff.tiff_page = 3;
        tiff.x = tiff.y = -7;
        tiff.rotation = 90;
        ASSERT_EQ(description.addImage(tiff), 1);
        Document doc;
        ASSERT_EQ(doc.create(pdf.c_str(), 14), 1);
        EXPECT_EQ(doc.applyPage(&description, 0, 0), 1);
        EXPECT_EQ(doc.save(), 1);
    }
    EXPECT_EQ(RunTool("qpdf", {"--check", pdf}).exit_code, 0);
    const std::vector<std::string> rows = ImageRows(pdf);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].substr(0, 32), " 1 0 image 100 50 index 1 8 imag") << rows[0];
    EXPECT_EQ(rows[1].substr(0, 29), " 1 1 image 16 8 rgb 3 8 jpeg ") << rows[1];
    EXPECT_EQ(rows[2].substr(0, 29), " 1 2 image 32 16 rgb 3 8 imag") << rows[2];
    EXPECT_EQ(rows[3].substr(0, 30), " 1 3 smask 32 16 gray 1 8 imag") << rows[3];
    EXPECT_EQ(rows[4].substr(0, 16), " 1 4 image 16 8 ") << rows[4];

    const Drawn drawn = Trace(pdf, 1);
    ASSERT_EQ(drawn.strokes.size(), 1u);
    ExpectBox(drawn.strokes[0], {1, 791, 613, 791});
    ASSERT_EQ(drawn.images.size(), 4u);
    ExpectBox(drawn.images[0], {206, 371, 406, 421});
    ExpectBox(drawn.images[1], {611 - 16, 1, 611, 1 + 32});
    ExpectBox(drawn.images[2], {101, 1, 133, 17});
    ExpectBox(drawn.images[3], {1, 791 - 16, 1 + 8, 791});
}

// Each kind of item stamped onto both pages of an opened file, the second
// page turned by /Rotate 90: the update keeps the source as a prefix and the
// items show where they are asked for, as displayed.
TEST_F(PageItemFile, EachKindStampedAsAnUpdate)
{
    const std::string pdf = dir_ + "in.pdf";
    ASSERT_EQ(RunTool("python3", {QC_SOURCE_DIR "/tools/fixtures/make_fixture.py", "--pages", "2",
                                  "--rotate", "2:90", pdf})
                  .exit_code,
              0);
    const std::string before = ReadFile(pdf);
    const std::string text_path = dir_ + "flow.txt";
    WriteBytes(text_path, "\xEF\xBB\xBF" "Flowed r\xC3\xA9sum\xC3\xA9\n");
    {
        PageDescription description;
        LineStampItem line = Line(-9);   // half the displayed height, turned upright
        line.rotation = 90;
        line.height_percent = 50;
        ASSERT_EQ(description.addLine(line), 1);
        ImageStampItem gif;
        gif.image_path = gif_.c_str();
        gif.x = gif.y = -1;
        ASSERT_EQ(description.addImage(gif), 1);
        const std::string fax_path = Fixture("g4_strips.tif");
        ImageStampItem fax;                               // 1728 x 2200 in three strips
        fax.image_path = fax_path.c_str();
        fax.x = fax.y = -3;
        fax.width_percent = fax.height_percent = 10;
        ASSERT_EQ(description.addImage(fax), 1);
        TextFlowItem flow;
        flow.file_path = text_path.c_str();
        flow.font_name = "Helvetica";
        ASSERT_EQ(description.addTextFlow(flow), 1);
        Document doc;
        ASSERT_EQ(doc.open(pdf.c_str(), nullptr, nullptr, nullptr, 0), 1);
        EXPECT_EQ(doc.applyPage(&description, ModeStamp, 1), 1);
        EXPECT_EQ(doc.applyPage(&description, ModeStamp, 2), 1);
        EXPECT_EQ(doc.save(), 1);
    }
    ASSERT_NO_FATAL_FAILURE(docapitest::ExpectUpdateOf(pdf, before));
    const std::vector<std::string> rows = ImageRows(pdf);
    // Each page: the GIF, then the fax page as its three strips of 1000, 1000
    // and 200 rows, passed through as they are.
    ASSERT_EQ(rows.size(), 8u);
    for (int page = 0; page < 2; ++page) {
        const std::string n = " " + std::to_string(page + 1) + " " + std::to_string(4 * page);
        EXPECT_EQ(rows[4 * page].substr(0, 18), n + " image 100 50 ") << rows[4 * page];
        EXPECT_NE(rows[4 * page + 1].find(" image 1728 1000 gray 1 1 ccitt "), std::string::npos);
        EXPECT_NE(rows[4 * page + 2].find(" image 1728 1000 gray 1 1 ccitt "), std::string::npos);
        EXPECT_NE(rows[4 * page + 3].find(" image 1728 200 gray 1 1 ccitt "), std::string::npos);
    }
    const std::string text = RunTool("pdftotext", {"-enc", "UTF-8", pdf, "-"}).output;
    const std::size_t first = text.find("Flowed r\xC3\xA9sum\xC3\xA9");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find("Flowed r\xC3\xA9sum\xC3\xA9", text.find('\f')), std::string::npos) << text;

    // Page 1 (612 x 792): the line across the middle, the image at the top-left.
    Drawn drawn = Trace(pdf, 1);
    ASSERT_EQ(drawn.strokes.size(), 1u);
    ExpectBox(drawn.strokes[0], {306, 198, 306, 594});
    ASSERT_EQ(drawn.images.size(), 4u);
    ExpectBox(drawn.images[0], {1, 1, 101, 51});
    // The fax page at a tenth of its size (720 dpi) at the top-right, its
    // strips stacked from the top.
    ExpectBox(drawn.images[1], {611 - 172.8, 1, 611, 101});
    ExpectBox(drawn.images[2], {611 - 172.8, 101, 611, 201});
    ExpectBox(drawn.images[3], {611 - 172.8, 201, 611, 221});
    // Page 2, displayed 792 x 612: the line upright at the centre, half the
    // displayed height long; the image upright at the top-left as displayed.
    drawn = Trace(pdf, 2);
    ASSERT_EQ(drawn.strokes.size(), 1u);
    ExpectBox(drawn.strokes[0], {396, 153, 396, 459});
    ASSERT_EQ(drawn.images.size(), 4u);
    ExpectBox(drawn.images[0], {1, 1, 101, 51});
    // The box is kept in whole points (172 for an image of 172.8) and halved
    // around its centre on the turned page: the image lands a point further
    // right than on the upright page.
    ExpectBox(drawn.images[1], {792 - 172, 1, 792.8, 101});
    ExpectBox(drawn.images[3], {792 - 172, 201, 792.8, 221});
}

// Items that cannot be drawn — a damaged PNG, an image file and a text file
// that do not exist — leave the page written without them and the results
// as they were; the warnings name each one with its page, its place in the
// description, its file and why. Each cause is the item's own: the damaged
// PNG's report, followed by a good image, is not handed out for the missing
// files after it.
TEST_F(PageItemFile, ItemsNotDrawnAreNamedWithTheirFileAndCause)
{
    const std::string pdf = dir_ + "in.pdf";
    ASSERT_EQ(RunTool("python3", {QC_SOURCE_DIR "/tools/fixtures/make_fixture.py", "--pages", "3", pdf})
                  .exit_code,
              0);
    const std::string damaged = dir_ + "damaged.png";
    WriteBytes(damaged, std::string("\x89PNG\r\n\x1a\n", 8) + "not the chunks of an image");
    const std::string missing_image = dir_ + "missing.png";
    const std::string missing_text = dir_ + "missing.txt";

    PageDescription description;
    ImageStampItem image;
    image.image_path = damaged.c_str();
    ASSERT_EQ(description.addImage(image), 1);
    image.image_path = gif_.c_str();
    ASSERT_EQ(description.addImage(image), 1);
    image.image_path = missing_image.c_str();
    ASSERT_EQ(description.addImage(image), 1);
    TextFlowItem flow;
    flow.file_path = missing_text.c_str();
    flow.font_name = "Helvetica";
    ASSERT_EQ(description.addTextFlow(flow), 1);

    // The line of item `place` on `page`, and its cause.
    const auto expect_warnings = [&](const Document& doc, int page) {
        const std::vector<std::string>& lines = doc.warnings();
        ASSERT_EQ(lines.size(), 3u);
        const std::string at = "page " + std::to_string(page) + ", item ";
        const std::string heads[] = {
            at + "1 (image \"" + damaged + "\"): not drawn: ",
            at + "3 (image \"" + missing_image + "\"): not drawn: ",
            at + "4 (text flow \"" + missing_text + "\", font \"Helvetica\"): not drawn: ",
        };
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(lines[i].compare(0, heads[i].size(), heads[i]), 0) << lines[i];
            const std::string cause = lines[i].substr(heads[i].size());
            EXPECT_FALSE(cause.empty()) << lines[i];
            if (i > 0) {
                EXPECT_EQ(cause.find("damaged.png"), std::string::npos) << "an earlier item's cause: " << cause;
                EXPECT_TRUE(cause.find("No such file") != std::string::npos ||
                            cause.find("cannot be opened") != std::string::npos)
                    << cause;
            }
        }
    };
    {
        Document doc;
        ASSERT_EQ(doc.open(pdf.c_str(), nullptr, nullptr, nullptr, 0), 1);
        EXPECT_EQ(doc.applyPage(&description, ModeStamp, 2), 1);
        EXPECT_STREQ(doc.lastError(), "");
        expect_warnings(doc, 2);
        // Each application tells its own items.
        EXPECT_EQ(doc.applyPage(&description, ModeStamp, 3), 1);
        expect_warnings(doc, 3);
        EXPECT_EQ(doc.save(), 1);
        EXPECT_EQ(doc.warnings().size(), 3u) << "kept by save";
    }
    // Only the GIF was drawn, once on each stamped page.
    std::vector<std::string> rows = ImageRows(pdf);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].substr(0, 18), " 2 0 image 100 50 ") << rows[0];
    EXPECT_EQ(rows[1].substr(0, 18), " 3 1 image 100 50 ") << rows[1];

    const std::string created = dir_ + "new.pdf";
    {
        Document doc;
        ASSERT_EQ(doc.create(created.c_str(), 14), 1);
        PageDescription empty;
        EXPECT_EQ(doc.applyPage(&empty, 0, 0), 1);
        EXPECT_TRUE(doc.warnings().empty());
        EXPECT_EQ(doc.applyPage(&description, 0, 0), 1);
        expect_warnings(doc, 2);
        EXPECT_EQ(doc.save(), 1);
    }
    rows = ImageRows(created);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].substr(0, 18), " 2 0 image 100 50 ") << rows[0];

    // However many items fail, the list stays short: the last line counts the rest.
    PageDescription many;
    image.image_path = missing_image.c_str();
    for (int i = 0; i < 101; ++i)
        ASSERT_EQ(many.addImage(image), 1);
    Document doc;
    ASSERT_EQ(doc.create((dir_ + "many.pdf").c_str(), 14), 1);
    EXPECT_EQ(doc.applyPage(&many, 0, 0), 1);
    ASSERT_EQ(doc.warnings().size(), 100u);
    EXPECT_EQ(doc.warnings()[98].substr(0, 15), "page 1, item 99") << doc.warnings()[98];
    EXPECT_EQ(doc.warnings().back(), "2 more items not drawn");
    EXPECT_EQ(doc.save(), 1);
}

}  // namespace

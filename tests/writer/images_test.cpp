// Images: the JPEG and GIF loaders over small fixtures of each shape (made by
// tools/fixtures/make_images.py, kept in data/images), the image XObject's
// dictionary and object order, placement of one- and several-strip images,
// the /XObject and /Pattern merges into a stamped page's resources, pattern
// colours, and whole files judged by the outside tools: qpdf --check,
// pdfimages -list, and mutool's rendering of every page against the image
// as ImageMagick decodes it.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "minimal_pdf_helpers.h"
#include "writer/colour.h"
#include "writer/graphics_state.h"
#include "writer/images.h"
#include "writer/overlay.h"
#include "writer/params.h"
#include "writer/patterns.h"
#include "writer/reader_document.h"
#include "writer/save.h"
#include "writer/security.h"
#include "writer/update.h"

namespace fs = std::filesystem;

namespace {

std::string Fixture(const std::string& name)
{
    return std::string(QC_TEST_DATA_DIR) + "/images/" + name;
}

std::string Scratch()
{
    static const std::string folder = [] {
        std::string f = testing::TempDir() + "images_test_" + std::to_string(::getpid()) + "/";
        fs::create_directories(f);
        return f;
    }();
    return folder;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct ContextDeleter {
    void operator()(WriterContext* ctx) const { pw_free_context(ctx); }
};
using ContextPtr = std::unique_ptr<WriterContext, ContextDeleter>;

// A document on memory output; what it wrote so far is Output().
struct MemoryDoc {
    explicit MemoryDoc(int compress = 6, int version = 14)
    {
        ctx.reset(pw_new_document());
        ctx->compress_level = compress;
        ctx->pdf_version = version;
        EXPECT_EQ(pw_begin_document(ctx.get(), nullptr), 1);
        mark = pw_output_tell(ctx.get());
    }
    ~MemoryDoc()
    {
        ctx->save_mode = 3;   // nothing more to write
    }
    // The bytes written since the last call.
    std::string Output()
    {
        const OutputBuffer& out = ctx->output;
        const std::int64_t now = pw_output_tell(ctx.get());
        std::string bytes(reinterpret_cast<const char*>(out.write) - (now - mark),
                          static_cast<std::size_t>(now - mark));
        mark = now;
        return bytes;
    }
    WriterContext* get() const { return ctx.get(); }
    ContextPtr ctx;
    std::int64_t mark = 0;
};

// The dictionary of the first image XObject in `bytes`, "<<" to ">>".
std::string ImageDict(const std::string& bytes)
{
    const std::size_t at = bytes.find("/Subtype /Image");
    if (at == std::string::npos)
        return "";
    const std::size_t open = bytes.rfind(" <<", at);
    const std::size_t close = bytes.find(">>  stream", at);
    return bytes.substr(open + 1, close + 2 - open - 1);
}

std::string StreamData(const std::string& bytes)
{
    const std::size_t at = bytes.find(" stream\r\n");
    const std::size_t end = bytes.find("\rendstream", at);
    if (at == std::string::npos || end == std::string::npos)
        return "";
    return bytes.substr(at + 9, end - at - 9);
}

// ---------------------------------------------------------------------------
// Loaders

struct LoaderCase {
    const char* file;
    const char* type;
    int error;             // the context's last error afterwards (0: none)
    int width, height;     // 0 0: refused (-1)
    int kind;
    float res_x, res_y;
    const char* in_dict;   // a piece the XObject's dictionary holds, or ""
    const char* not_in_dict;
};

void CheckLoader(const LoaderCase& c, const char* option = nullptr, int value = 0)
{
    SCOPED_TRACE(c.file);
    MemoryDoc doc;
    const int handle = pi_open_image(doc.get(), c.type, Fixture(c.file).c_str(), option, value);
    const std::string out = doc.Output();
    EXPECT_EQ(doc.get()->last_error, c.error) << pw_last_error_message(doc.get());
    if (c.width == 0) {
        EXPECT_EQ(handle, -1);
        EXPECT_EQ(out, "") << "nothing of a refused image is written";
        EXPECT_EQ(doc.get()->xobject_count, 0);
        const ImageRecord* r = pi_record(doc.get(), 0);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->in_use, 0);
        EXPECT_EQ(r->name, nullptr);
        EXPECT_EQ(r->mask_image, -1);
        return;
    }
    ASSERT_EQ(handle, 0);
    const ImageRecord* r = pi_open_record(doc.get(), handle);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->width, c.width);
    EXPECT_EQ(r->height, c.height);
    EXPECT_EQ(r->color_kind, c.kind);
    EXPECT_NEAR(r->resolution_x, c.res_x, 0.01);
    EXPECT_NEAR(r->resolution_y, c.res_y, 0.01);
    EXPECT_STREQ(r->name, Fixture(c.file).c_str());
    EXPECT_EQ(pw_get_value(doc.get(), "imagewidth", static_cast<float>(handle)), c.width);
    EXPECT_EQ(pw_get_value(doc.get(), "resy", static_cast<float>(handle)), r->resolution_y);
    const std::string dict = ImageDict(out);
    EXPECT_NE(dict.find(c.in_dict), std::string::npos) << dict;
    if (*c.not_in_dict) {
        EXPECT_EQ(dict.find(c.not_in_dict), std::string::npos) << dict;
    }
}

TEST(JpegLoader, FixturesTable)
{
    const char* dct = "/Filter[/DCTDecode] /DecodeParms[<<>>] ";
    const LoaderCase cases[] = {
        {"gray.jpg", "jpeg", 0, 16, 8, 0, -1, -1, "/ColorSpace/DeviceGray ", "/Decode["},
        {"rgb.jpg", "JPEG", 0, 16, 8, 1, -1, -1, dct, "/Mask"},
        {"dpi300.jpg", "jpeg", 0, 16, 8, 1, 300, 300, "/ColorSpace/DeviceRGB ", ""},
        {"dpcm118.jpg", "jpeg", 0, 16, 8, 1, 299.72f, 299.72f, dct, ""},
        {"aspect.jpg", "jpeg", 0, 16, 8, 1, -1, -1, dct, ""},
        {"photoshop.jpg", "jpeg", 0, 16, 8, 1, 300, 300, dct, ""},
        {"photoshop_lying.jpg", "jpeg", 0, 16, 8, 1, 0, 0, dct, ""},
        {"progressive.jpg", "jpeg", 0, 16, 8, 1, -1, -1, dct, ""},
        {"restart.jpg", "jpeg", 0, 16, 8, 1, -1, -1, dct, ""},
        {"sof1.jpg", "jpeg", 0, 16, 8, 1, -1, -1, dct, ""},
        {"leading100.jpg", "jpeg", 0, 16, 8, 1, -1, -1, dct, ""},
        {"cmyk_adobe.jpg", "jpeg", 0, 16, 8, 2, 0, 0, "/DecodeParms[<<>>] /Decode[1 0 1 0 1 0 1 0] >>",
         ""},
        {"cmyk_plain.jpg", "jpeg", 0, 16, 8, 2, 0, 0, "/DeviceCMYK", "/Decode["},
        {"arithmetic.jpg", "jpeg", PW_ERR_IMAGE_UNSUPPORTED, 0, 0, 0, 0, 0, "", ""},
        {"precision12.jpg", "jpeg", PW_ERR_IMAGE_UNSUPPORTED, 0, 0, 0, 0, 0, "", ""},
        {"components2.jpg", "jpeg", PW_ERR_IMAGE_UNSUPPORTED, 0, 0, 0, 0, 0, "", ""},
        {"leading769.jpg", "jpeg", PW_ERR_IMAGE_FILE, 0, 0, 0, 0, 0, "", ""},
        {"eoi_first.jpg", "jpeg", PW_ERR_IMAGE_FILE, 0, 0, 0, 0, 0, "", ""},
        {"length0.jpg", "jpeg", PW_ERR_IMAGE_FILE, 0, 0, 0, 0, 0, "", ""},
        {"length1.jpg", "jpeg", PW_ERR_IMAGE_FILE, 0, 0, 0, 0, 0, "", ""},
        {"cut_in_segment.jpg", "jpeg", PW_ERR_IMAGE_FILE, 0, 0, 0, 0, 0, "", ""},
        {"segment_past_end.jpg", "jpeg", PW_ERR_IMAGE_FILE, 0, 0, 0, 0, 0, "", ""},
        {"not_jpeg.jpg", "jpeg", PW_ERR_IMAGE_FILE, 0, 0, 0, 0, 0, "", ""},
        {"empty.jpg", "jpeg", PW_ERR_IMAGE_FILE, 0, 0, 0, 0, 0, "", ""},
        {"missing.jpg", "jpeg", PW_ERR_FILE_OPEN, 0, 0, 0, 0, 0, "", ""},
        {"rgb.jpg", "bmp", PW_ERR_IMAGE_TYPE, 0, 0, 0, 0, 0, "", ""},
        {"rgb.jpg", "png", PW_ERR_IMAGE_TYPE, 0, 0, 0, 0, 0, "", ""},   // no loader in this build
    };
    for (const LoaderCase& c : cases)
        CheckLoader(c);
}

TEST(JpegLoader, StreamIsTheFileFromItsStartMarker)
{
    for (const char* name : {"rgb.jpg", "leading100.jpg", "cmyk_adobe.jpg"}) {
        MemoryDoc doc(6);
        ASSERT_EQ(pi_open_image(doc.get(), "jpeg", Fixture(name).c_str(), nullptr, 0), 0);
        const std::string file = ReadFile(Fixture(name));
        const std::string data = StreamData(doc.Output());
        EXPECT_EQ(data, file.substr(file.find("\xff\xd8")));
        if (std::strcmp(name, "cmyk_adobe.jpg") == 0) {
            EXPECT_EQ(pi_open_record(doc.get(), 0)->invert_decode, 1);
        }
    }
}

TEST(JpegLoader, OptionsAndVersions)
{
    const LoaderCase rgb = {"rgb.jpg", "jpeg", PW_ERR_IMAGE_OPTION, 0, 0, 0, 0, 0, "", ""};
    CheckLoader(rgb, "colorize", 0);   // RGB cannot be colorized
    CheckLoader(rgb, "mask", 0);
    CheckLoader(rgb, "ignoremask", 0);   // the GIF word is unknown to JPEG
    CheckLoader({"rgb.jpg", "jpeg", PW_ERR_IMAGE_MASK, 0, 0, 0, 0, 0, "", ""}, "masked", 0);
    CheckLoader({"rgb.jpg", "jpeg", PW_ERR_IMAGE_MASK, 0, 0, 0, 0, 0, "", ""}, "masked", 1 << 30);
    CheckLoader({"rgb.jpg", "jpeg", 0, 16, 8, 1, -1, -1, "/DeviceRGB", "/Mask"}, "masked", -1);

    // Progressive data need PDF 1.3; the masked option is reported in 1.2.
    MemoryDoc old(6, 12);
    EXPECT_EQ(pi_open_image(old.get(), "jpeg", Fixture("progressive.jpg").c_str(), nullptr, 0), -1);
    EXPECT_EQ(old.get()->last_error, PW_ERR_IMAGE_VERSION);
    EXPECT_EQ(pi_open_image(old.get(), "jpeg", Fixture("rgb.jpg").c_str(), nullptr, 0), 0);

    // A gray image painted in a separation colour space.
    MemoryDoc doc(0);
    ASSERT_EQ(pc_add_color_space(doc.get(), PC_COLOR_SEPARATION, "Gold"), 0);
    doc.get()->color_spaces[0].used_on_page = 0;
    doc.Output();
    ASSERT_EQ(pi_open_image(doc.get(), "jpeg", Fixture("gray.jpg").c_str(), "colorize", 0), 0);
    const std::string dict = ImageDict(doc.Output());
    EXPECT_NE(dict.find("/ColorSpace 1 0 R "), std::string::npos) << dict;
    EXPECT_NE(dict.find("/Decode[1 0] "), std::string::npos) << dict;
    EXPECT_EQ(doc.get()->color_spaces[0].used_on_page, 1);
    EXPECT_EQ(pi_open_image(doc.get(), "jpeg", Fixture("gray.jpg").c_str(), "colorize", 1), -1);
}

TEST(GifLoader, FixturesTable)
{
    const char* lzw = "/Filter[/LZWDecode] /DecodeParms[<</EarlyChange 0>>] ";
    const LoaderCase cases[] = {
        {"indexed.gif", "gif", 0, 16, 8, 6, 0, 0, "/ColorSpace[/Indexed/DeviceRGB 255 ", "/Mask"},
        {"gif87a.gif", "GIF", 0, 16, 8, 6, 0, 0, lzw, ""},
        {"transparent17.gif", "gif", 0, 16, 8, 6, 0, 0, "/Mask[17 17] ", ""},
        {"gce_short.gif", "gif", 0, 16, 8, 6, 0, 0, lzw, "/Mask"},
        {"aspect49.gif", "gif", 0, 16, 8, 6, -1, -1, lzw, ""},
        {"aspect1.gif", "gif", 0, 16, 8, 6, -0.25f, -1, lzw, ""},
        {"local16.gif", "gif", 0, 16, 8, 6, 0, 0, "/Indexed/DeviceRGB 15 ", ""},
        {"animated.gif", "gif", 0, 16, 8, 6, 0, 0, lzw, ""},
        {"no_end_code.gif", "gif", 0, 16, 8, 6, 0, 0, lzw, ""},
        {"full_table.gif", "gif", 0, 120, 120, 6, 0, 0, lzw, ""},
        {"deferred_clear.gif", "gif", 0, 120, 120, 6, 0, 0, "/Filter[/FlateDecode] ",
         "/DecodeParms"},
        {"no_colour_table.gif", "gif", 0, 16, 8, 6, 0, 0, "/Indexed/DeviceRGB 255 ", ""},
        {"magick.gif", "gif", 0, 40, 30, 6, 0, 0, lzw, ""},
        {"pamtogif.gif", "gif", 0, 40, 30, 6, 0, 0, lzw, ""},
        {"cut_in_data.gif", "gif", PW_ERR_IMAGE_DATA, 16, 8, 6, 0, 0, lzw, ""},
        {"subblock_past_end.gif", "gif", PW_ERR_IMAGE_DATA, 16, 8, 6, 0, 0, lzw, ""},
        {"code_names_no_entry.gif", "gif", PW_ERR_IMAGE_DATA, 4, 1, 6, 0, 0, lzw, ""},
        {"gif88a.gif", "gif", PW_ERR_IMAGE_FILE, 0, 0, 0, 0, 0, "", ""},
        {"interlaced.gif", "gif", PW_ERR_IMAGE_UNSUPPORTED, 0, 0, 0, 0, 0, "", ""},
        {"codesize4.gif", "gif", PW_ERR_IMAGE_UNSUPPORTED, 0, 0, 0, 0, 0, "", ""},
        {"no_image.gif", "gif", PW_ERR_IMAGE_FILE, 0, 0, 0, 0, 0, "", ""},
        {"not_gif.gif", "gif", PW_ERR_IMAGE_FILE, 0, 0, 0, 0, 0, "", ""},
        {"empty.jpg", "gif", PW_ERR_IMAGE_FILE, 0, 0, 0, 0, 0, "", ""},
    };
    for (const LoaderCase& c : cases)
        CheckLoader(c);
    // Options: the transparency left out; unknown words and a negative mask
    // handle reported and ignored; a mask handle that names no mask refused.
    CheckLoader({"transparent17.gif", "gif", 0, 16, 8, 6, 0, 0, lzw, "/Mask"}, "ignoremask", 0);
    CheckLoader({"indexed.gif", "gif", PW_ERR_IMAGE_OPTION, 16, 8, 6, 0, 0, lzw, ""}, "invert", 0);
    CheckLoader({"indexed.gif", "gif", PW_ERR_IMAGE_OPTION, 16, 8, 6, 0, 0, lzw, "/Mask"},
                "masked", -1);
    CheckLoader({"indexed.gif", "gif", PW_ERR_IMAGE_MASK, 0, 0, 0, 0, 0, "", ""}, "masked", 3);
}

TEST(GifLoader, CodesAreRepackedMostSignificantBitFirst)
{
    // 00 83 04 04 holds the 9-bit codes 256, 65, 257; the end code's last
    // partial byte is left out.
    MemoryDoc doc(6);
    ASSERT_EQ(pi_open_image(doc.get(), "gif", Fixture("four_bytes.gif").c_str(), nullptr, 0), 0);
    EXPECT_EQ(StreamData(doc.Output()), std::string("\x80\x10\x60", 3));
}

// ---------------------------------------------------------------------------
// The XObject writer

// Record `index` of `doc` as a raw image over `data` (borrowed: it must
// outlive the XObject's writing).
void RawRecord(WriterContext* ctx, int index, int width, int height, int kind, int components,
               const std::string& data)
{
    ImageRecord* r = pi_record(ctx, index);
    ASSERT_NE(r, nullptr);
    r->in_use = 1;
    r->width = static_cast<float>(width);
    r->height = static_cast<float>(height);
    r->bits_per_component = 8;
    r->components = components;
    r->color_kind = kind;
    pw_init_memory_source(&r->source, data.data(), static_cast<std::int32_t>(data.size()));
}

TEST(ImageXObject, DictionaryBytes)
{
    const std::string rgb = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c";
    {
        MemoryDoc doc(6);
        RawRecord(doc.get(), 0, 2, 2, PC_COLOR_RGB, 3, rgb);
        pi_write_image_xobject(doc.get(), 0, 1);
        const std::string out = doc.Output();
        EXPECT_EQ(out.substr(0, out.find(" stream\r\n")),
                  "1 0 obj  <</Width 2 /Height 2 /BitsPerComponent 8 /Subtype /Image "
                  "/Type /XObject /ColorSpace/DeviceRGB /Length 2 0 R /Filter[/FlateDecode] >> ");
        EXPECT_NE(out.find("\rendstream endobj 2 0 obj "), std::string::npos);
    }
    {
        MemoryDoc doc(0);
        RawRecord(doc.get(), 0, 2, 2, PC_COLOR_RGB, 3, rgb);
        pi_write_image_xobject(doc.get(), 0, 1);
        const std::string out = doc.Output();
        EXPECT_EQ(out.find("/Filter"), std::string::npos);
        EXPECT_EQ(StreamData(out), rgb);
        EXPECT_NE(out.find("endobj 2 0 obj 12 endobj "), std::string::npos) << out;
    }
    {
        // Indexed, 256 entries, colour key 5: the palette object follows the
        // image's length object.
        MemoryDoc doc(0);
        std::string palette(768, '\0');
        for (int i = 0; i < 768; ++i)
            palette[static_cast<std::size_t>(i)] = static_cast<char>(i / 3);
        const std::string indices = "\x05\x06";
        RawRecord(doc.get(), 0, 2, 1, PC_COLOR_INDEXED, 1, indices);
        ImageRecord* r = pi_record(doc.get(), 0);
        r->palette_size = 256;
        r->palette = reinterpret_cast<unsigned char*>(palette.data());
        r->color_key = 1;
        r->key_values[0] = 5;
        pi_write_image_xobject(doc.get(), 0, 1);
        const std::string out = doc.Output();
        EXPECT_NE(out.find("/Mask[5 5] /ColorSpace[/Indexed/DeviceRGB 255 2 0 R] /Length 3 0 R "),
                  std::string::npos)
            << out;
        const std::size_t image_length = out.find("3 0 obj 2 endobj ");
        const std::size_t palette_at = out.find("2 0 obj  <</Length 4 0 R >>  stream\r\n");
        ASSERT_NE(image_length, std::string::npos) << out;
        ASSERT_NE(palette_at, std::string::npos) << out;
        EXPECT_LT(image_length, palette_at);
        EXPECT_NE(out.find(palette + "\rendstream endobj 4 0 obj 768 endobj "), std::string::npos);
    }
}

TEST(ImageXObject, WrittenInsideAPageOnTheSameSideOfItsContent)
{
    MemoryDoc doc(0);
    ASSERT_EQ(pw_begin_page(doc.get(), 200, 100, 0), 1);
    pw_set_content_under(doc.get(), 0, 1);
    pw_write_string(doc.get(), "1 w ");
    ASSERT_EQ(pi_open_image(doc.get(), "jpeg", Fixture("rgb.jpg").c_str(), nullptr, 0), 0);
    EXPECT_EQ(doc.get()->content_mode, 1);
    ASSERT_EQ(pw_content_stream_count(doc.get()), 2);
    EXPECT_EQ(doc.get()->content_under[1], 1);
    EXPECT_EQ(doc.get()->next_image_masked, 0);
}

// ---------------------------------------------------------------------------
// Placement

std::string Placed(WriterContext* ctx, int handle, float x, float y, float scale)
{
    pw_write_string(ctx, "|");
    const std::int64_t at = pw_output_tell(ctx);
    pi_place_image(ctx, handle, x, y, scale);
    const OutputBuffer& out = ctx->output;
    return std::string(reinterpret_cast<const char*>(out.write) - (pw_output_tell(ctx) - at),
                       static_cast<std::size_t>(pw_output_tell(ctx) - at));
}

TEST(ImagePlacement, StripsFromTheTopDown)
{
    MemoryDoc doc(0);
    WriterContext* ctx = doc.get();
    ASSERT_EQ(pw_begin_page(ctx, 612, 792, 0), 1);
    const std::string tag = ctx->resource_name_tag;
    struct Case {
        const char* name;
        int width, height, strips, rows_per_strip;
        float x, y, scale;
        std::string drawn;
    } cases[] = {
        {"one strip", 640, 480, 1, 1, 100, 200, 0.5f, "q 320 0 0 240 100 200 cm /I" + tag + "7 Do Q "},
        {"three strips", 10, 250, 3, 100, 0, 0, 1,
         "q 10 0 0 100 0 150 cm /I" + tag + "7 Do Q q 10 0 0 100 0 50 cm /I" + tag +
             "8 Do Q q 10 0 0 50 0 0 cm /I" + tag + "9 Do Q "},
        // One XObject is one strip, whatever rows per strip says; a strip
        // count below what the rows need draws no more than that count.
        {"one xobject", 10, 250, 1, 100, 0, 0, 1, "q 10 0 0 250 0 0 cm /I" + tag + "7 Do Q "},
        {"bounded", 10, 250, 2, 100, 0, 0, 1,
         "q 10 0 0 100 0 150 cm /I" + tag + "7 Do Q q 10 0 0 100 0 50 cm /I" + tag + "8 Do Q "},
    };
    for (const Case& c : cases) {
        RawRecord(ctx, 0, c.width, c.height, PC_COLOR_GRAY, 1, "");
        ImageRecord* r = pi_record(ctx, 0);
        r->strip_count = c.strips;
        r->rows_per_strip = c.rows_per_strip;
        r->xobject_index = 7;
        EXPECT_EQ(Placed(ctx, 0, c.x, c.y, c.scale), c.drawn) << c.name;
    }
    EXPECT_EQ(ctx->procset_bits & 1, 1);
    EXPECT_EQ(Placed(ctx, 5, 0, 0, 1), "");
    EXPECT_EQ(ctx->last_error, PW_ERR_IMAGE_HANDLE);
    Placed(ctx, 0, 0, 0, 0);
    EXPECT_EQ(ctx->last_error, PW_ERR_IMAGE_SCALE);
    pi_close_image(ctx, 0);
    pi_close_image(ctx, 0);
    EXPECT_EQ(ctx->last_error, PW_ERR_IMAGE_HANDLE);
}

TEST(ImageTable, GrowsAndReusesClosedRecords)
{
    MemoryDoc doc(0);
    WriterContext* ctx = doc.get();
    const std::string path = Fixture("gray.jpg");
    for (int i = 0; i < 129; ++i)
        ASSERT_EQ(pi_open_image(ctx, "jpeg", path.c_str(), nullptr, 0), i);
    EXPECT_EQ(ctx->image_capacity, 256);
    pi_close_image(ctx, 3);
    EXPECT_EQ(pi_open_image(ctx, "jpeg", path.c_str(), nullptr, 0), 3);
    EXPECT_EQ(ctx->xobject_count, 130);
    // A failed open clears the masked flag and leaves the record free.
    ctx->next_image_masked = 1;
    EXPECT_EQ(pi_open_image_by_code(ctx, PI_CODE_JPEG, path.c_str()), -1);   // image 0 is no mask
    EXPECT_EQ(ctx->last_error, PW_ERR_IMAGE_MASK);
    EXPECT_EQ(ctx->next_image_masked, 0);
    EXPECT_EQ(pi_open_image_by_code(ctx, PI_CODE_GIF, Fixture("indexed.gif").c_str()), 129);
    EXPECT_EQ(pi_open_image_by_code(ctx, 7, path.c_str()), -1);
    EXPECT_EQ(pi_open_image_page(ctx, PI_CODE_TIFF, path.c_str(), 1), -1);
}

// Allocation failure at every call while images are opened on a page: the
// open gives -1 or the document has failed, and nothing leaks.
struct Heap {
    long calls = 0;
    long fail_at = 0;
    long live = 0;
    bool failed = false;
} g_heap;

void* counting_alloc(WriterContext*, std::size_t size, const char*)
{
    if (++g_heap.calls == g_heap.fail_at) {
        g_heap.failed = true;
        return nullptr;
    }
    ++g_heap.live;
    return std::calloc(1, size ? size : 1);
}

void* counting_realloc(WriterContext*, void* block, std::size_t size, const char*)
{
    if (++g_heap.calls == g_heap.fail_at) {
        g_heap.failed = true;
        return nullptr;
    }
    if (!block)
        ++g_heap.live;
    return std::realloc(block, size ? size : 1);
}

void counting_free(WriterContext*, void* block)
{
    if (block)
        --g_heap.live;
    std::free(block);
}

TEST(ImageTable, AllocationFailureAtEveryCall)
{
    const struct {
        const char* type;
        std::string path;
    } images[] = {
        {"jpeg", Fixture("rgb.jpg")},
        {"gif", Fixture("transparent17.gif")},
        {"gif", Fixture("deferred_clear.gif")},
    };
    for (long n = 1;; ++n) {
        g_heap = Heap{0, n, 0, false};
        WriterContext* ctx = pw_new_context(nullptr, counting_alloc, counting_realloc, counting_free, 0);
        if (!ctx)
            continue;
        bool ok = pw_begin_document(ctx, nullptr) == 1 && pw_begin_page(ctx, 200, 200, 0) == 1;
        for (const auto& image : images) {
            if (!ok)
                break;
            const int handle = pi_open_image(ctx, image.type, image.path.c_str(), nullptr, 0);
            ok = handle >= 0;
            if (ok) {
                pi_place_image(ctx, handle, 0, 0, 1);
                pi_close_image(ctx, handle);
            }
        }
        ok = ok && pw_end_page(ctx) == 1;
        if (g_heap.failed) {
            EXPECT_TRUE(!ok || pw_failed(ctx)) << "failure at call " << n << " went unnoticed";
        } else {
            EXPECT_TRUE(ok);
        }
        ctx->save_mode = 3;
        pw_free_context(ctx);
        EXPECT_EQ(g_heap.live, 0) << "leak after failure at call " << n;
        if (!g_heap.failed) {
            EXPECT_GT(n, 20);   // the run really allocates: tables, buffers, decoder
            break;   // every call has been made to fail once
        }
    }
}

// ---------------------------------------------------------------------------
// Resources of new and stamped pages

TEST(ImageResources, NewPageListsWhatItPlaced)
{
    MemoryDoc doc(0);
    WriterContext* ctx = doc.get();
    ASSERT_EQ(pi_open_image(ctx, "jpeg", Fixture("rgb.jpg").c_str(), nullptr, 0), 0);
    ASSERT_EQ(pi_open_image(ctx, "gif", Fixture("indexed.gif").c_str(), nullptr, 0), 1);
    ASSERT_EQ(pw_begin_page(ctx, 200, 100, 0), 1);
    pi_place_image(ctx, 1, 0, 0, 1);
    doc.Output();
    ASSERT_EQ(pw_end_page(ctx), 1);
    const std::string tag = ctx->resource_name_tag;
    const std::string out = doc.Output();
    const std::string object = std::to_string(ctx->xobjects[1].object_number);
    EXPECT_NE(out.find(" <</XObject  <</I" + tag + "1 " + object + " 0 R >> /ProcSet[/PDF /ImageC/ImageI] "),
              std::string::npos)
        << out;
    EXPECT_EQ(ctx->xobjects[1].flags & PI_XOBJECT_ON_PAGE, 0);
}

TEST(ImageResources, MergeIntoAStampedPage)
{
    MemoryDoc doc(0);
    WriterContext* ctx = doc.get();
    std::string untouched = "<< /Font << /F1 4 0 R >> >>";
    EXPECT_EQ(pi_merge_page_xobjects(ctx, &untouched), 1);   // an empty table
    EXPECT_EQ(untouched, "<< /Font << /F1 4 0 R >> >>");
    EXPECT_EQ(pc_merge_page_patterns(ctx, &untouched), 1);
    EXPECT_EQ(untouched, "<< /Font << /F1 4 0 R >> >>");

    ASSERT_EQ(pi_open_image(ctx, "jpeg", Fixture("rgb.jpg").c_str(), nullptr, 0), 0);
    const std::string e = "/I" + std::string(ctx->resource_name_tag) + "0 1 0 R";
    struct Case {
        const char* name;
        std::string before, after;
    } cases[] = {
        {"direct", "/Resources << /XObject << /Im1 9 0 R >> >>",
         "/Resources << /XObject << /Im1 9 0 R " + e + " >> >>"},
        {"absent", "/Resources << /Font << /XObject 3 0 R >> >>",
         "/Resources <</XObject << " + e + "  >>  /Font << /XObject 3 0 R >> >>"},
        {"present", "/Resources << /XObject << " + e + " >> >>",
         "/Resources << /XObject << " + e + " >> >>"},
    };
    for (const Case& c : cases) {
        ctx->xobjects[0].flags |= PI_XOBJECT_ON_PAGE;
        ctx->xobject_used_low = ctx->xobject_used_high = 0;
        std::string text = c.before;
        EXPECT_EQ(pi_merge_page_xobjects(ctx, &text), 1) << c.name;
        EXPECT_EQ(text, c.after) << c.name;
        EXPECT_EQ(ctx->xobjects[0].flags & PI_XOBJECT_ON_PAGE, 0) << c.name;
    }

    // /Pattern: a key of the resource dictionary itself, never /PatternType
    // or a name inside a /ColorSpace array.
    ctx->patterns[0] = PatternEntry{20, 1, 1};
    ctx->pattern_count = 1;
    const std::string p = "/P" + std::string(ctx->resource_name_tag) + "0 20 0 R";
    std::string text = "<< /ColorSpace << /CS0 [/Pattern /DeviceRGB] >> /PatternType 1 >>";
    EXPECT_EQ(pc_merge_page_patterns(ctx, &text), 1);
    EXPECT_EQ(text, "<</Pattern << " + p +
                        "  >>  /ColorSpace << /CS0 [/Pattern /DeviceRGB] >> /PatternType 1 >>");
    EXPECT_EQ(ctx->patterns[0].used_on_page, 0);
}

// ---------------------------------------------------------------------------
// Pattern colours

TEST(PatternColour, SelectionTable)
{
    MemoryDoc doc(0);
    WriterContext* ctx = doc.get();
    ASSERT_EQ(pw_begin_page(ctx, 200, 100, 0), 1);
    const std::string tag = ctx->resource_name_tag;
    auto drawn = [&](auto action) {
        pw_write_string(ctx, "|");
        const std::int64_t at = pw_output_tell(ctx);
        action();
        return std::string(reinterpret_cast<const char*>(ctx->output.write) - (pw_output_tell(ctx) - at),
                           static_cast<std::size_t>(pw_output_tell(ctx) - at));
    };
    // A fresh table names no pattern.
    EXPECT_EQ(drawn([&] { pc_set_color(ctx, "fill", "pattern", 0, 0, 0, 0); }), "");
    EXPECT_EQ(ctx->last_error, PW_ERR_PATTERN_INDEX);
    pc_write_page_patterns(ctx);

    ctx->patterns[0] = PatternEntry{30, 2, 0};   // uncoloured
    ctx->patterns[1] = PatternEntry{31, 1, 0};   // coloured
    ctx->pattern_count = 2;
    EXPECT_EQ(drawn([&] { pc_set_color(ctx, "fill", "rgb", 0, 0, 1, 0); }), "0 0 1 rg ");
    EXPECT_EQ(drawn([&] { pc_set_color(ctx, "fill", "pattern", 0, 0, 0, 0); }),
              "/CS" + tag + "0 cs 0 0 1/P" + tag + "0 scn ");
    EXPECT_EQ(ctx->color_spaces[0].captured.kind, PC_COLOR_RGB);
    // The level now holds the pattern: the earlier RGB colour is written again.
    EXPECT_EQ(drawn([&] { pc_set_color(ctx, "fill", "rgb", 0, 0, 1, 0); }), "0 0 1 rg ");
    EXPECT_EQ(drawn([&] { pc_set_color(ctx, "both", "pattern", 1, 0, 0, 0); }),
              "/Pattern cs /P" + tag + "1 scn /Pattern CS /P" + tag + "1 SCN ");
    EXPECT_EQ(drawn([&] { pc_set_color(ctx, "stroke", "pattern", 0, 0, 0, 0); }), "");
    EXPECT_EQ(ctx->last_error, PW_ERR_PATTERN_UNDERLYING);   // a pattern under a pattern
    EXPECT_EQ(drawn([&] { pc_set_pattern_color(ctx, "fill", 2); }), "");
    EXPECT_EQ(ctx->last_error, PW_ERR_PATTERN_INDEX);
    EXPECT_EQ(drawn([&] { pc_write_page_patterns(ctx); }),
              "/Pattern <</P" + tag + "0 30 0 R /P" + tag + "1 31 0 R >> ");
    EXPECT_EQ(drawn([&] { pc_write_page_patterns(ctx); }), "");
}

// ---------------------------------------------------------------------------
// Whole files judged by the outside tools

struct Pixels {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

// Reads a binary PPM (P6, maxval 255; ImageMagick puts a GIF's comment in).
Pixels ReadPpm(const std::string& bytes)
{
    std::size_t at = 0;
    auto field = [&] {
        for (;;) {
            while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at])))
                ++at;
            if (at < bytes.size() && bytes[at] == '#') {
                at = bytes.find('\n', at);
                continue;
            }
            break;
        }
        const std::size_t start = at;
        while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at])))
            ++at;
        return bytes.substr(start, at - start);
    };
    Pixels p;
    const std::string magic = field();
    p.width = std::atoi(field().c_str());
    p.height = std::atoi(field().c_str());
    const std::string maxval = field();
    ++at;
    const std::size_t n = static_cast<std::size_t>(p.width) * p.height * 3;
    if (magic != "P6" || maxval != "255" || at + n > bytes.size())
        return Pixels{};
    p.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                 bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
    return p;
}

bool HaveTools()
{
    for (const char* tool : {"qpdf", "mutool", "pdfimages", "convert-im6.q16"})
        if (!minipdf::HaveTool(tool))
            return false;
    return true;
}

struct Placement {
    const char* file;
    const char* type;
    const char* reference;  // the same image in a file ImageMagick reads
    const char* encoding;   // pdfimages -list "enc" (this poppler lists LZW data as "image")
    int tolerance;          // largest difference of a sample from ImageMagick's
};

const Placement kPlacements[] = {
    {"gray.jpg", "jpeg", "gray.jpg", "jpeg", 8},
    {"rgb.jpg", "jpeg", "rgb.jpg", "jpeg", 8},
    {"progressive.jpg", "jpeg", "progressive.jpg", "jpeg", 8},
    {"restart.jpg", "jpeg", "restart.jpg", "jpeg", 8},
    {"leading100.jpg", "jpeg", "rgb.jpg", "jpeg", 8},
    {"photoshop.jpg", "jpeg", "photoshop.jpg", "jpeg", 8},
    {"indexed.gif", "gif", "indexed.gif", "image", 0},
    {"local16.gif", "gif", "local16.gif", "image", 0},
    {"no_end_code.gif", "gif", "no_end_code.gif", "image", 0},
    {"full_table.gif", "gif", "full_table.gif", "image", 0},
    {"deferred_clear.gif", "gif", "deferred_clear.gif", "image", 0},
    {"magick.gif", "gif", "magick.gif", "image", 0},
    {"pamtogif.gif", "gif", "pamtogif.gif", "image", 0},
    {"animated.gif", "gif", "animated.gif", "image", 0},
    {"four_bytes.gif", "gif", "four_bytes.gif", "image", 0},
};

// Renders page `page` of `pdf` at one point per pixel and compares it with
// `image` decoded by ImageMagick (its first frame).
void CompareRendering(const std::string& pdf, int page, const Placement& p)
{
    const std::string rendered = Scratch() + "page.ppm";
    const std::string reference = Scratch() + "reference.ppm";
    ASSERT_EQ(minipdf::Run("mutool", {"draw", "-q", "-r", "72", "-c", "rgb", "-o", rendered, pdf,
                                      std::to_string(page)})
                  .exit_code,
              0);
    ASSERT_EQ(minipdf::Run("convert-im6.q16", {Fixture(p.reference) + "[0]", "-colorspace", "sRGB",
                                               "-depth", "8", "ppm:" + reference})
                  .exit_code,
              0);
    const Pixels a = ReadPpm(ReadFile(rendered));
    const Pixels b = ReadPpm(ReadFile(reference));
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    int worst = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i)
        worst = std::max(worst, std::abs(a.rgb[i] - b.rgb[i]));
    EXPECT_LE(worst, p.tolerance);
}

TEST(ImageFiles, NewFileRendersLikeTheImages)
{
    if (!HaveTools())
        GTEST_SKIP() << "qpdf, mutool, pdfimages or ImageMagick is not installed";
    const std::string pdf = Scratch() + "images.pdf";
    WriterContext* ctx = pw_create_writer(pdf.c_str(), 14);
    ASSERT_NE(ctx, nullptr);
    for (const Placement& p : kPlacements) {
        const int handle = pi_open_image(ctx, p.type, Fixture(p.file).c_str(), nullptr, 0);
        ASSERT_GE(handle, 0) << p.file;
        const float w = pw_get_value(ctx, "imagewidth", static_cast<float>(handle));
        const float h = pw_get_value(ctx, "imageheight", static_cast<float>(handle));
        ASSERT_EQ(pw_begin_page(ctx, w, h, 0), 1);
        pi_place_image(ctx, handle, 0, 0, 1);
        ASSERT_EQ(pw_end_page(ctx), 1);
        pi_close_image(ctx, handle);
    }
    ASSERT_EQ(pw_close_document(ctx), 1);

    const minipdf::ToolResult check = minipdf::Run("qpdf", {"--check", pdf});
    EXPECT_EQ(check.exit_code, 0) << check.output;
    std::istringstream list(minipdf::Run("pdfimages", {"-list", pdf}).output);
    std::string line;
    std::getline(list, line);
    std::getline(list, line);
    for (const Placement& p : kPlacements) {
        ASSERT_TRUE(std::getline(list, line));
        std::istringstream fields(line);
        std::string field, enc;
        for (int i = 0; i < 9 && fields >> field; ++i)
            enc = field;
        EXPECT_EQ(enc, p.encoding) << p.file << ": " << line;
    }
    int page = 1;
    for (const Placement& p : kPlacements) {
        SCOPED_TRACE(p.file);
        CompareRendering(pdf, page++, p);
    }
}

TEST(ImageFiles, EncryptedFileDecryptsToTheImage)
{
    if (!HaveTools())
        GTEST_SKIP() << "qpdf, mutool, pdfimages or ImageMagick is not installed";
    for (const char* encryption : {"rc4", "aes"}) {
        const std::string pdf = Scratch() + encryption + ".pdf";
        WriterContext* ctx = pw_create_writer(pdf.c_str(), 16);
        ASSERT_NE(ctx, nullptr);
        const int mode = std::strcmp(encryption, "aes") == 0 ? 3 : 1;
        ASSERT_EQ(pw_setup_encryption(ctx, mode, 0xFFC, 16, "owner", "user"), 1) << encryption;
        const int jpeg = pi_open_image(ctx, "jpeg", Fixture("rgb.jpg").c_str(), nullptr, 0);
        const int gif = pi_open_image(ctx, "gif", Fixture("pamtogif.gif").c_str(), nullptr, 0);
        ASSERT_EQ(pw_begin_page(ctx, 16, 8, 0), 1);
        pi_place_image(ctx, jpeg, 0, 0, 1);
        ASSERT_EQ(pw_end_page(ctx), 1);
        ASSERT_EQ(pw_begin_page(ctx, 40, 30, 0), 1);
        pi_place_image(ctx, gif, 0, 0, 1);
        ASSERT_EQ(pw_end_page(ctx), 1);
        ASSERT_EQ(pw_close_document(ctx), 1);
        const minipdf::ToolResult check = minipdf::Run("qpdf", {"--password=user", "--check", pdf});
        EXPECT_EQ(check.exit_code, 0) << check.output;
        const std::string plain = Scratch() + encryption + "_plain.pdf";
        ASSERT_EQ(minipdf::Run("qpdf", {"--password=user", "--decrypt", pdf, plain}).exit_code, 0);
        CompareRendering(plain, 1, kPlacements[1]);
        CompareRendering(plain, 2, {"pamtogif.gif", "gif", "pamtogif.gif", "image", 0});
    }
}

TEST(ImageFiles, ImagePlacedOnAStampedPage)
{
    if (!HaveTools() || !minipdf::HaveTool("python3"))
        GTEST_SKIP() << "the outside tools are not installed";
    const std::string pdf = Scratch() + "stamped.pdf";
    ASSERT_EQ(minipdf::Run("python3", {std::string(QC_SOURCE_DIR) + "/tools/fixtures/make_fixture.py",
                                       "--pages", "2", pdf})
                  .exit_code,
              0);
    pw_reader_settings_init();
    {
        ReaderDocument reader(pdf.c_str(), nullptr, nullptr, 0, nullptr);
        ASSERT_TRUE(reader.isOk());
        WriterContext* ctx = pw_open_for_update(&reader, nullptr);
        ASSERT_NE(ctx, nullptr);
        for (int page = 1; page <= 2; ++page) {
            ASSERT_EQ(pw_begin_page_overlay(ctx, &reader, page), 3);
            const int handle = pi_open_image(ctx, page == 1 ? "jpeg" : "gif",
                                             Fixture(page == 1 ? "rgb.jpg" : "magick.gif").c_str(),
                                             nullptr, 0);
            ASSERT_GE(handle, 0);
            pi_place_image(ctx, handle, 0, 0, 1);
            pi_close_image(ctx, handle);
            ASSERT_EQ(pw_write_page_overlay(ctx, &reader, page), 1);
            ctx->update->update_pending = 1;
        }
        ASSERT_EQ(pw_finish_update(ctx, &reader), 1);
    }
    pw_reader_settings_release();
    const minipdf::ToolResult check = minipdf::Run("qpdf", {"--check", pdf});
    EXPECT_EQ(check.exit_code, 0) << check.output;
    const std::string list = minipdf::Run("pdfimages", {"-list", pdf}).output;
    EXPECT_NE(list.find("jpeg"), std::string::npos) << list;
    EXPECT_NE(list.find("image"), std::string::npos) << list;
    // The image's corner pixel shows at the page's lower-left corner.
    const std::string rendered = Scratch() + "stamped.ppm";
    ASSERT_EQ(minipdf::Run("mutool", {"draw", "-q", "-r", "72", "-c", "rgb", "-o", rendered, pdf, "2"})
                  .exit_code,
              0);
    const Pixels page = ReadPpm(ReadFile(rendered));
    ASSERT_GT(page.height, 30);
    const std::string reference = Scratch() + "magick.ppm";
    minipdf::Run("convert-im6.q16", {Fixture("magick.gif"), "-depth", "8", "ppm:" + reference});
    const Pixels image = ReadPpm(ReadFile(reference));
    const std::size_t row = static_cast<std::size_t>(page.height - 30) * page.width * 3;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(page.rgb[row + static_cast<std::size_t>(i)], image.rgb[static_cast<std::size_t>(i)]);
}

}  // namespace

// Images: the JPEG, GIF, PNG and TIFF loaders over small fixtures of each
// shape (made by tools/fixtures/make_images.py, kept in data/images), the
// image XObject's dictionary, soft mask and object order, placement of one-
// and several-strip images, the /XObject and /Pattern merges into a stamped
// page's resources, pattern colours, and whole files judged by the outside
// tools: qpdf --check, pdfimages -list, and mutool's rendering of every page
// against the image as ImageMagick decodes it (flattened on white).
#include <gtest/gtest.h>

#include <algorithm>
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

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "minimal_pdf_helpers.h"
#include "support/counting_heap.h"
#include "writer/colour.h"
#include "writer/detail/image_loaders.h"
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

// Builds the path of a fixture under the test data folder's images directory without checking that
// it exists. A name such as missing.jpg therefore reaches the loader as a path it cannot open, and
// the tables expect PW_ERR_FILE_OPEN for it.
std::string Fixture(const std::string& name)
{
    return std::string(QC_TEST_DATA_DIR) + "/images/" + name;
}

// Gives this test process a scratch folder of its own, made once and ending in a slash so callers
// append file names directly. The process id in its name keeps two runs of the suite from writing
// the same frame.jpg, fifo.png or rendered pages.
std::string Scratch()
{
    // The lambda runs only on the first call, because a function-local static is initialised once;
    // later calls return the same folder without creating it again.
    static const std::string folder = [] {
        std::string f = testing::TempDir() + "images_test_" + std::to_string(::getpid()) + "/";
        fs::create_directories(f);
        return f;
    }();
    return folder;
}

// Reads a whole file as raw bytes, in binary mode so carriage returns and other bytes pass
// unchanged. A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lets the unique_ptr release a context through pw_free_context. Every MemoryDoc therefore frees
// its context when it goes out of scope, including when a failed ASSERT returns from the test
// early.
struct ContextDeleter {
    void operator()(WriterContext* ctx) const { pw_free_context(ctx); }
};
using ContextPtr = std::unique_ptr<WriterContext, ContextDeleter>;

// A document on memory output; what it wrote so far is Output().
struct MemoryDoc {
    // Starts a document with the given compression level and PDF version, and no file name, so its
    // bytes stay in the output buffer. Version 14 stands for 1.4; the 1.2 and 1.3 tests pass 12
    // and 13. The mark is taken after pw_begin_document, so the first Output() leaves out the
    // document's header.
    explicit MemoryDoc(int compress = 6, int version = 14)
    {
        ctx.reset(pw_new_document());
        ctx->compress_level = compress;
        ctx->pdf_version = version;
        // EXPECT rather than ASSERT, since a constructor cannot return from the test the way a
        // failed ASSERT does.
        EXPECT_EQ(pw_begin_document(ctx.get(), nullptr), 1);
        mark = pw_output_tell(ctx.get());
    }
    ~MemoryDoc()
    {
        // The destructor body runs before the ctx member is destroyed, so this value is set before
        // pw_free_context sees the context.
        ctx->save_mode = 3;   // nothing more to write
    }
    // The bytes written since the last call.
    std::string Output()
    {
        const OutputBuffer& out = ctx->output;
        // Steps back from the write pointer: the bytes written since the mark are the last now −
        // mark bytes before out.write. With mark at 15 and now at 40, the 25 bytes ending at the
        // write pointer are returned. This reads the buffer in place, so those bytes must still
        // lie in it.
        const std::int64_t now = pw_output_tell(ctx.get());
        std::string bytes(reinterpret_cast<const char*>(out.write) - (now - mark),
                          static_cast<std::size_t>(now - mark));
        // Moving the mark makes each call return only newer bytes. Tests call Output() and drop
        // the result to skip what earlier steps wrote, such as a colour space object.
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
    // Finds the dictionary by its /Subtype entry and bounds it on both sides. The writer puts
    // /Width and /Height before /Subtype and nested dictionaries such as /DecodeParms[<<>>] after
    // it, so rfind of " <<" reaches the dictionary's own opening and find of ">>  stream" reaches
    // its close. With " <<" at 4 and ">>" at 90, the substring runs from 5 through 91. Without any
    // image the result is "", in which every non-empty piece is missing.
    const std::size_t at = bytes.find("/Subtype /Image");
    if (at == std::string::npos)
        return "";
    const std::size_t open = bytes.rfind(" <<", at);
    const std::size_t close = bytes.find(">>  stream", at);
    return bytes.substr(open + 1, close + 2 - open - 1);
}

// 9 is the length of " stream\r\n", the separator the writer puts before stream data; the data end
// at the carriage return before "endstream". With the separator at 100 and "\rendstream" at 150,
// the 41 bytes from 109 are returned. Only the first stream in `bytes` is taken.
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
    // The fixture name, relative to the images folder.
    const char* file;
    // The type word passed to pi_open_image.
    const char* type;
    int error;             // the context's last error afterwards (0: none)
    int width, height;     // 0 0: refused (-1)
    // The record's colour kind after the open. In the JPEG rows, 0 goes with DeviceGray, 1 with
    // RGB and 2 with CMYK.
    int kind;
    // The resolutions the record should report, compared to within 0.01.
    float res_x, res_y;
    const char* in_dict;   // a piece the XObject's dictionary holds, or ""
    // A piece the dictionary must not hold; "" skips the check.
    const char* not_in_dict;
};

// Opens one fixture in a fresh document, with at most one option, and checks the outcome against
// the row. A refused open must leave no bytes, no XObject and record 0 unused. An accepted one
// must fill record 0 with the row's size, colour kind and resolutions, keep the path as its name
// and answer pw_get_value with the same numbers. Its dictionary must hold in_dict and lack
// not_in_dict.
void CheckLoader(const LoaderCase& c, const char* option = nullptr, int value = 0)
{
    SCOPED_TRACE(c.file);
    // A fresh document for each row, so the first open takes handle 0 and no error or record is
    // left over from the row before.
    MemoryDoc doc;
    const int handle = pi_open_image(doc.get(), c.type, Fixture(c.file).c_str(), option, value);
    const std::string out = doc.Output();
    EXPECT_EQ(doc.get()->last_error, c.error) << pw_last_error_message(doc.get());
    if (c.width == 0) {
        EXPECT_EQ(handle, -1);
        EXPECT_EQ(out, "") << "nothing of a refused image is written";
        EXPECT_EQ(doc.get()->xobject_count, 0);
        // pi_record rather than pi_open_record, since record 0 is expected to be free. The checks
        // show that the failed open left it as if never used, with no name and no mask.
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
    // pw_get_value takes the handle as a float; "imagewidth" must give the same width the record
    // holds.
    EXPECT_EQ(pw_get_value(doc.get(), "imagewidth", static_cast<float>(handle)), c.width);
    EXPECT_EQ(pw_get_value(doc.get(), "resy", static_cast<float>(handle)), r->resolution_y);
    const std::string dict = ImageDict(out);
    // An empty in_dict is found at offset 0, so rows with "" only check the fields above.
    EXPECT_NE(dict.find(c.in_dict), std::string::npos) << dict;
    if (*c.not_in_dict) {
        EXPECT_EQ(dict.find(c.not_in_dict), std::string::npos) << dict;
    }
}

TEST(JpegLoader, FixturesTable)
{
    const char* dct = "/Filter[/DCTDecode] /DecodeParms[<<>>] ";
    // Each row gives a fixture, a type word, the expected last error, width and height (0 0 for a
    // refusal), colour kind, resolutions and dictionary pieces. Type words match without regard to
    // case, as "JPEG" shows. 16384 x 16384 opens while 16385 x 16384 is refused as too large.
    // 299.72 is 118 per centimetre times 2.54. The Adobe CMYK file gets an inverting /Decode array
    // that closes its dictionary; the plain CMYK file gets none. A known file under the word bmp
    // is refused with PW_ERR_IMAGE_TYPE.
    const LoaderCase cases[] = {
        {"gray.jpg", "jpeg", 0, 16, 8, 0, -1, -1, "/ColorSpace/DeviceGray ", "/Decode["},
        {"rgb.jpg", "JPEG", 0, 16, 8, 1, -1, -1, dct, "/Mask"},
        {"dpi300.jpg", "jpeg", 0, 16, 8, 1, 300, 300, "/ColorSpace/DeviceRGB ", ""},
        {"dpcm118.jpg", "jpeg", 0, 16, 8, 1, 299.72f, 299.72f, dct, ""},
        {"density_ratio.jpg", "jpeg", 0, 16, 8, 1, -1, -1, dct, ""},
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
        {"arithmetic_progressive.jpg", "jpeg", PW_ERR_IMAGE_UNSUPPORTED, 0, 0, 0, 0, 0, "", ""},
        {"at_pixel_cap.jpg", "jpeg", 0, 16384, 16384, 1, -1, -1, dct, ""},
        {"over_pixel_cap.jpg", "jpeg", PW_ERR_IMAGE_TOO_LARGE, 0, 0, 0, 0, 0, "", ""},
        {"huge.jpg", "jpeg", PW_ERR_IMAGE_TOO_LARGE, 0, 0, 0, 0, 0, "", ""},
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
    };
    for (const LoaderCase& c : cases)
        CheckLoader(c);
}

// The JPEG data pass through untouched. The stream equals the file from its first FF D8 start
// marker to its end, so bytes before that marker, as in leading100.jpg, are dropped. Even at
// compression level 6 nothing is recompressed.
TEST(JpegLoader, StreamIsTheFileFromItsStartMarker)
{
    for (const char* name : {"rgb.jpg", "leading100.jpg", "cmyk_adobe.jpg"}) {
        MemoryDoc doc(6);
        ASSERT_EQ(pi_open_image(doc.get(), "jpeg", Fixture(name).c_str(), nullptr, 0), 0);
        const std::string file = ReadFile(Fixture(name));
        const std::string data = StreamData(doc.Output());
        EXPECT_EQ(data, file.substr(file.find("\xff\xd8")));
        // For the Adobe CMYK file the inversion lives in the record's invert_decode, written as
        // the /Decode array, not in changed stream bytes, since the stream still equals the file.
        if (std::strcmp(name, "cmyk_adobe.jpg") == 0) {
            EXPECT_EQ(pi_open_record(doc.get(), 0)->invert_decode, 1);
        }
    }
}

TEST(JpegLoader, OptionsAndVersions)
{
    // One refusal row reused for three options that are wrong for an RGB JPEG. Each CheckLoader
    // call opens a new document, so the calls do not affect each other.
    const LoaderCase rgb = {"rgb.jpg", "jpeg", PW_ERR_IMAGE_OPTION, 0, 0, 0, 0, 0, "", ""};
    CheckLoader(rgb, "colorize", 0);   // RGB cannot be colorized
    CheckLoader(rgb, "mask", 0);
    CheckLoader(rgb, "ignoremask", 0);   // the GIF word is unknown to JPEG
    // "masked" names the handle of an earlier mask image. In a fresh document, handle 0 and handle
    // 1 << 30 name no mask, so the open is refused with PW_ERR_IMAGE_MASK. A handle of -1 means no
    // mask: the JPEG opens with no /Mask and no error.
    CheckLoader({"rgb.jpg", "jpeg", PW_ERR_IMAGE_MASK, 0, 0, 0, 0, 0, "", ""}, "masked", 0);
    CheckLoader({"rgb.jpg", "jpeg", PW_ERR_IMAGE_MASK, 0, 0, 0, 0, 0, "", ""}, "masked", 1 << 30);
    CheckLoader({"rgb.jpg", "jpeg", 0, 16, 8, 1, -1, -1, "/DeviceRGB", "/Mask"}, "masked", -1);

    // Progressive data need PDF 1.3; the masked option is reported in 1.2.
    MemoryDoc old(6, 12);
    // In a PDF 1.2 document, progressive data are refused with PW_ERR_IMAGE_VERSION. The baseline
    // file then takes handle 0, so the refused open kept no record.
    EXPECT_EQ(pi_open_image(old.get(), "jpeg", Fixture("progressive.jpg").c_str(), nullptr, 0), -1);
    EXPECT_EQ(old.get()->last_error, PW_ERR_IMAGE_VERSION);
    EXPECT_EQ(pi_open_image(old.get(), "jpeg", Fixture("rgb.jpg").c_str(), nullptr, 0), 0);

    // A gray image painted in a separation colour space.
    MemoryDoc doc(0);
    // "colorize" 0 names separation colour space 0. Its used_on_page is cleared by hand so the
    // later check shows that colorizing marks it. Output() drops the colour space's bytes so the
    // next call holds only the image.
    ASSERT_EQ(pc_add_color_space(doc.get(), PC_COLOR_SEPARATION, "Gold"), 0);
    doc.get()->color_spaces[0].used_on_page = 0;
    doc.Output();
    ASSERT_EQ(pi_open_image(doc.get(), "jpeg", Fixture("gray.jpg").c_str(), "colorize", 0), 0);
    const std::string dict = ImageDict(doc.Output());
    // The image refers to the colour space by object reference and paints with /Decode[1 0],
    // inverting the gray samples. "colorize" 1 names a colour space the document does not have and
    // is refused.
    EXPECT_NE(dict.find("/ColorSpace 1 0 R "), std::string::npos) << dict;
    EXPECT_NE(dict.find("/Decode[1 0] "), std::string::npos) << dict;
    EXPECT_EQ(doc.get()->color_spaces[0].used_on_page, 1);
    EXPECT_EQ(pi_open_image(doc.get(), "jpeg", Fixture("gray.jpg").c_str(), "colorize", 1), -1);
}

TEST(JpegLoader, EveryArithmeticLosslessOrHierarchicalFrameIsRefused)
{
    // The frame marker of rgb.jpg changed: only Huffman-coded baseline,
    // extended and progressive frames are placed.
    std::string jpeg = ReadFile(Fixture("rgb.jpg"));
    // The first FF C0 is the baseline frame marker of rgb.jpg; its second byte is the one swapped
    // in the loop.
    const std::size_t sof = jpeg.find("\xff\xc0");
    ASSERT_NE(sof, std::string::npos);
    // Overwrites the frame marker with each value from C0 to CF and reopens the file. Only C0, C1
    // and C2 may open; every other frame type must be refused as unsupported rather than read as
    // if it were one of those.
    for (int marker = 0xC0; marker <= 0xCF; ++marker) {
        if (marker == 0xC4 || marker == 0xC8 || marker == 0xCC)
            continue;   // tables and a reserved marker, not frames
        SCOPED_TRACE(marker);
        jpeg[sof + 1] = static_cast<char>(marker);
        // The same scratch file is rewritten for each marker; the ofstream temporary writes and
        // closes it before the open.
        const std::string path = Scratch() + "frame.jpg";
        std::ofstream(path, std::ios::binary) << jpeg;
        MemoryDoc doc;
        const int handle = pi_open_image(doc.get(), "jpeg", path.c_str(), nullptr, 0);
        // For example, C2 opens with handle 0 and no error, while C3 and C9 are refused with
        // PW_ERR_IMAGE_UNSUPPORTED.
        EXPECT_EQ(handle, marker <= 0xC2 ? 0 : -1);
        EXPECT_EQ(doc.get()->last_error, marker <= 0xC2 ? 0 : PW_ERR_IMAGE_UNSUPPORTED);
    }
}

TEST(GifLoader, FixturesTable)
{
    const char* lzw = "/Filter[/LZWDecode] /DecodeParms[<</EarlyChange 0>>] ";
    const char* flate = "/Filter[/FlateDecode] ";
    // Rows as in the JPEG table, with colour kind 6 for every GIF that opens. Data that decode
    // cleanly pass through as LZW with EarlyChange 0. Damaged or short data are decoded and
    // written as Flate with no /DecodeParms; they are reported with PW_ERR_IMAGE_DATA yet still
    // open. transparent17.gif gives /Mask[17 17], local16.gif's 16-entry table gives highest index
    // 15, and a file with no colour table still gets a 256-entry one.
    const LoaderCase cases[] = {
        {"indexed.gif", "gif", 0, 16, 8, 6, 0, 0, "/ColorSpace[/Indexed/DeviceRGB 255 ", "/Mask"},
        {"gif87a.gif", "GIF", 0, 16, 8, 6, 0, 0, lzw, ""},
        {"transparent17.gif", "gif", 0, 16, 8, 6, 0, 0, "/Mask[17 17] ", ""},
        {"gce_short.gif", "gif", 0, 16, 8, 6, 0, 0, lzw, "/Mask"},
        {"pixel_ratio49.gif", "gif", 0, 16, 8, 6, -1, -1, lzw, ""},
        {"pixel_ratio1.gif", "gif", 0, 16, 8, 6, -0.25f, -1, lzw, ""},
        {"local16.gif", "gif", 0, 16, 8, 6, 0, 0, "/Indexed/DeviceRGB 15 ", ""},
        {"animated.gif", "gif", 0, 16, 8, 6, 0, 0, lzw, ""},
        {"no_end_code.gif", "gif", 0, 16, 8, 6, 0, 0, lzw, ""},
        {"full_table.gif", "gif", 0, 120, 120, 6, 0, 0, lzw, ""},
        {"deferred_clear.gif", "gif", 0, 120, 120, 6, 0, 0, "/Filter[/FlateDecode] ",
         "/DecodeParms"},
        {"no_colour_table.gif", "gif", 0, 16, 8, 6, 0, 0, "/Indexed/DeviceRGB 255 ", ""},
        {"magick.gif", "gif", 0, 40, 30, 6, 0, 0, lzw, ""},
        {"pamtogif.gif", "gif", 0, 40, 30, 6, 0, 0, lzw, ""},
        // Damaged or short codes: decoded, the rest of the pixels index 0.
        {"cut_in_data.gif", "gif", PW_ERR_IMAGE_DATA, 16, 8, 6, 0, 0, flate, "/DecodeParms"},
        {"subblock_past_end.gif", "gif", PW_ERR_IMAGE_DATA, 16, 8, 6, 0, 0, flate, "/DecodeParms"},
        {"code_names_no_entry.gif", "gif", PW_ERR_IMAGE_DATA, 4, 1, 6, 0, 0, flate, "/DecodeParms"},
        {"short_data.gif", "gif", PW_ERR_IMAGE_DATA, 16, 8, 6, 0, 0, flate, "/DecodeParms"},
        {"huge.gif", "gif", PW_ERR_IMAGE_TOO_LARGE, 0, 0, 0, 0, 0, "", ""},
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
    // Unlike JPEG, GIF reports an unknown word such as "invert", and a negative "masked" handle,
    // with PW_ERR_IMAGE_OPTION yet still opens the image. Only a handle that names no mask, 3
    // here, refuses it.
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
    // The GIF's codes are rewritten bit by bit for LZWDecode rather than recompressed, so at level
    // 6 the stream still holds just the repacked bytes.
    ASSERT_EQ(pi_open_image(doc.get(), "gif", Fixture("four_bytes.gif").c_str(), nullptr, 0), 0);
    EXPECT_EQ(StreamData(doc.Output()), std::string("\x80\x10\x60", 3));
}

TEST(GifLoader, ShortCodesAreDecodedToTheWholeImage)
{
    // short_data.gif: whole codes (end code, terminator) for the first 20 of
    // its 16 x 8 pixels; the image written holds all 128, the rest index 0.
    MemoryDoc doc(6);
    // The open succeeds with handle 0 although the data are short, and the reported message names
    // the file.
    ASSERT_EQ(pi_open_image(doc.get(), "gif", Fixture("short_data.gif").c_str(), nullptr, 0), 0);
    EXPECT_EQ(doc.get()->last_error, PW_ERR_IMAGE_DATA);
    EXPECT_NE(std::string(pw_last_error_message(doc.get())).find("short_data.gif"), std::string::npos);
    const std::string out = doc.Output();
    const std::string data = StreamData(out);
    const std::string dict = ImageDict(out);
    // The expected image: pixel i has x = i mod 16 and y = i / 16, and the first 20 pixels hold (x
    // * 3 + y * 5) mod 256. For example, i = 17 gives x 1, y 1 and index 8. The other 108 pixels
    // stay 0.
    std::string pixels(128, '\0');
    for (int i = 0; i < 20; ++i)
        pixels[static_cast<std::size_t>(i)] = static_cast<char>(((i % 16) * 3 + (i / 16) * 5) % 256);
    // The stream is written as Flate, so uncompress reads it. The 1024-byte buffer leaves room
    // above the expected 128, so a stream that inflates to a little more shows as a mismatch.
    std::string inflated(1024, '\0');
    uLongf size = static_cast<uLongf>(inflated.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size,
                         reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size())),
              Z_OK)
        << dict;
    inflated.resize(size);
    EXPECT_EQ(inflated, pixels);
}

// ---------------------------------------------------------------------------
// The XObject writer

// Record `index` of `doc` as a raw image over `data` (borrowed: it must
// outlive the XObject's writing).
void RawRecord(WriterContext* ctx, int index, int width, int height, int kind, int components,
               const std::string& data)
{
    // Fills a record by hand without a loader, so the XObject writer can be checked on known
    // bytes. The record gets 8 bits per component, the given colour kind and component count, and
    // a memory source over `data`. Sizes are stored as floats.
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
    // Twelve bytes: a 2 x 2 RGB image of 3 bytes per pixel.
    const std::string rgb = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c";
    {
        MemoryDoc doc(6);
        RawRecord(doc.get(), 0, 2, 2, PC_COLOR_RGB, 3, rgb);
        pi_write_image_xobject(doc.get(), 0, 1);
        const std::string out = doc.Output();
        // The key order and spacing are fixed. The length is an indirect object, 2 0 R, written
        // after the stream.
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
        // At level 0 there is no /Filter and the stream is the bytes themselves, so the length
        // object holds 12.
        EXPECT_EQ(out.find("/Filter"), std::string::npos);
        EXPECT_EQ(StreamData(out), rgb);
        EXPECT_NE(out.find("endobj 2 0 obj 12 endobj "), std::string::npos) << out;
    }
    {
        // Indexed, 256 entries, colour key 5: the palette object follows the
        // image's length object.
        MemoryDoc doc(0);
        // A palette of 256 gray RGB triples: byte i is i / 3, so entry k is (k, k, k).
        std::string palette(768, '\0');
        for (int i = 0; i < 768; ++i)
            palette[static_cast<std::size_t>(i)] = static_cast<char>(i / 3);
        const std::string indices = "\x05\x06";
        RawRecord(doc.get(), 0, 2, 1, PC_COLOR_INDEXED, 1, indices);
        ImageRecord* r = pi_record(doc.get(), 0);
        r->palette_size = 256;
        // The record borrows the palette string's bytes, which stay alive until the XObject is
        // written.
        r->palette = reinterpret_cast<unsigned char*>(palette.data());
        r->color_key = 1;
        r->key_values[0] = 5;
        pi_write_image_xobject(doc.get(), 0, 1);
        const std::string out = doc.Output();
        // Numbering: the image is object 1, the palette named in /Indexed is 2, the image's length
        // is 3 and the palette's length is 4. The palette is referenced before it is written.
        // /Mask[5 5] comes from the colour key 5.
        EXPECT_NE(out.find("/Mask[5 5] /ColorSpace[/Indexed/DeviceRGB 255 2 0 R] /Length 3 0 R "),
                  std::string::npos)
            << out;
        const std::size_t image_length = out.find("3 0 obj 2 endobj ");
        const std::size_t palette_at = out.find("2 0 obj  <</Length 4 0 R >>  stream\r\n");
        ASSERT_NE(image_length, std::string::npos) << out;
        ASSERT_NE(palette_at, std::string::npos) << out;
        // In the output, the image's length object comes before the palette's own object.
        EXPECT_LT(image_length, palette_at);
        // The palette's 768 bytes are written raw at level 0, and its length object holds 768.
        EXPECT_NE(out.find(palette + "\rendstream endobj 4 0 obj 768 endobj "), std::string::npos);
    }
}

TEST(ImageXObject, WrittenInsideAPageOnTheSameSideOfItsContent)
{
    MemoryDoc doc(0);
    ASSERT_EQ(pw_begin_page(doc.get(), 200, 100, 0), 1);
    pw_set_content_under(doc.get(), 0, 1);
    pw_write_string(doc.get(), "1 w ");
    // Opening an image while page content is being written must not put the XObject inside the
    // content stream. After the open the page has two content streams, the second again on the
    // under side (content_under 1). The content mode is 1 and the masked flag is cleared.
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
    // Returns exactly the bytes pi_place_image writes in one call. The "|" goes out before the
    // mark is taken, so it is not in the result. The result is read back from the write pointer as
    // in MemoryDoc::Output, and a call that writes nothing gives "".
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
    // Each row rewrites record 0 as a gray image whose XObject index is 7, so strip k is named
    // /I<tag>(7 + k). Strips are drawn top first: in "three strips", 250 rows at 100 per strip
    // give heights 100, 100 and 50 at y = 250 − 100 = 150, 250 − 200 = 50 and 0. "one strip"
    // scales 640 x 480 by 0.5 to 320 x 240 at (100, 200).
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
        // Record 0 is rewritten for each row under the same handle; its data stay empty, since
        // only the drawing operators are compared.
        RawRecord(ctx, 0, c.width, c.height, PC_COLOR_GRAY, 1, "");
        ImageRecord* r = pi_record(ctx, 0);
        r->strip_count = c.strips;
        r->rows_per_strip = c.rows_per_strip;
        r->xobject_index = 7;
        EXPECT_EQ(Placed(ctx, 0, c.x, c.y, c.scale), c.drawn) << c.name;
    }
    // Placing an image set bit 0 of the page's ProcSet bits.
    EXPECT_EQ(ctx->procset_bits & 1, 1);
    // Handle 5 was never opened: nothing is drawn and PW_ERR_IMAGE_HANDLE is reported. A scale of
    // 0 is then refused with PW_ERR_IMAGE_SCALE.
    EXPECT_EQ(Placed(ctx, 5, 0, 0, 1), "");
    EXPECT_EQ(ctx->last_error, PW_ERR_IMAGE_HANDLE);
    Placed(ctx, 0, 0, 0, 0);
    EXPECT_EQ(ctx->last_error, PW_ERR_IMAGE_SCALE);
    // The first close frees record 0; closing it again reports PW_ERR_IMAGE_HANDLE.
    pi_close_image(ctx, 0);
    pi_close_image(ctx, 0);
    EXPECT_EQ(ctx->last_error, PW_ERR_IMAGE_HANDLE);
}

// ---------------------------------------------------------------------------
// PNG and TIFF loaders

// The zlib stream `data` inflated; "" when it is not one.
std::string Inflate(const std::string& data)
{
    // Output is capped at 1 MiB. A larger stream, a cut stream or data that are not zlib make
    // uncompress fail and give "", which no size check accepts.
    std::string out(1 << 20, '\0');
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                   reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size())) != Z_OK)
        return "";
    out.resize(size);
    return out;
}

// The contents of a PNG's IDAT chunks, in file order.
std::string IdatContents(const std::string& png)
{
    std::string out;
    // Chunks start after the 8-byte PNG signature. Each is a 4-byte big-endian length, a 4-byte
    // type, the data and a 4-byte CRC, so the next chunk lies 12 + n further on. For example, an
    // IHDR of length 13 at offset 8 puts the next chunk at 33. The loop ends when fewer than 8
    // bytes remain, and substr clamps data that run past the end.
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const std::uint32_t n = (static_cast<std::uint32_t>(static_cast<unsigned char>(png[at])) << 24) |
                                (static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16) |
                                (static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8) |
                                static_cast<unsigned char>(png[at + 3]);
        if (png.compare(at + 4, 4, "IDAT") == 0)
            out += png.substr(at + 8, n);
        at += 12 + n;
    }
    return out;
}

// The bytes of every strip of the first directory of a little-endian TIFF.
std::vector<std::string> TiffStrips(const std::string& tif)
{
    // Reads little-endian values only: u16 takes the low byte first, and u32 joins two u16 values,
    // low half first.
    auto u16 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(tif[at])) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(tif[at + 1])) << 8);
    };
    auto u32 = [&](std::size_t at) { return u16(at) | (u16(at + 2) << 16); };
    // A directory entry is a tag (2 bytes), a type (2), a count (4), then the values or their
    // offset (4). Type 3 is SHORT of 2 bytes; any other type is read as a 4-byte LONG. Values that
    // fit in 4 bytes sit in the entry itself: two SHORTs do, while three SHORTs (6 bytes) are read
    // from the offset.
    auto values = [&](std::size_t entry) {
        const std::uint32_t type = u16(entry + 2), count = u32(entry + 4);
        const std::size_t size = type == 3 ? 2 : 4;
        const std::size_t at = count * size <= 4 ? entry + 8 : u32(entry + 8);
        std::vector<std::uint32_t> v;
        for (std::uint32_t i = 0; i < count; ++i)
            v.push_back(size == 2 ? u16(at + i * 2) : u32(at + i * 4));
        return v;
    };
    // The offset of the first directory is at byte 4. Its entries follow a 2-byte count, 12 bytes
    // each.
    const std::size_t ifd = u32(4);
    std::vector<std::uint32_t> offsets, counts;
    for (std::uint32_t i = 0; i < u16(ifd); ++i) {
        const std::size_t entry = ifd + 2 + 12 * i;
        // Tag 273 is StripOffsets and tag 279 is StripByteCounts. A strip is the file bytes at
        // each offset for its count, and only the pairs that both lists have are taken.
        if (u16(entry) == 273)
            offsets = values(entry);
        if (u16(entry) == 279)
            counts = values(entry);
    }
    std::vector<std::string> strips;
    for (std::size_t i = 0; i < offsets.size() && i < counts.size(); ++i)
        strips.push_back(tif.substr(offsets[i], counts[i]));
    return strips;
}

// The dictionaries or the data of every image XObject in `bytes`, in order
// (soft masks included).
std::vector<std::string> ImageDicts(const std::string& bytes)
{
    // Soft masks carry /Subtype /Image too, so they are listed with their images. Each search
    // restarts at the " obj " before the subtype, so ImageDict finds this object's " <<" and end
    // rather than those of an earlier object.
    std::vector<std::string> dicts;
    for (std::size_t at = bytes.find("/Subtype /Image"); at != std::string::npos;
         at = bytes.find("/Subtype /Image", at + 1))
        dicts.push_back(ImageDict(bytes.substr(bytes.rfind(" obj ", at))));
    return dicts;
}

std::vector<std::string> StreamsOf(const std::string& bytes)
{
    std::vector<std::string> streams;
    // Lists every stream, not only images. Palettes show up between image data, as in the order
    // indices, palette, soft mask of palette_alphas4.png.
    for (std::size_t at = bytes.find(" stream\r\n"); at != std::string::npos;
         at = bytes.find(" stream\r\n", at + 1))
        streams.push_back(StreamData(bytes.substr(at)));
    return streams;
}

// One fixture of a format table: the open's result and the record's layout.
struct FormatCase {
    const char* file;
    int error;             // the context's last error afterwards (0: none)
    int width, height;     // 0 0: refused (-1, nothing written)
    // The record's pass_through flag: 1 when the file's compressed data are copied, 0 when the
    // loader decoded them.
    int pass_through;
    // The record's filter code, one of the PI_FILTER_ values.
    int filter;
    const char* parms;     // the first XObject's /DecodeParms text ("" none: decoded)
    // The record's strip count, which must also equal the document's XObject count.
    int strips;
    int kind;
    // The record's invert_decode.
    int invert;
    int key;               // the colour key's first value, -1 none
    const char* also;      // a further piece of the first dictionary, or ""
};

// Works like CheckLoader without options, for the PNG and TIFF tables. A refusal leaves no bytes,
// no XObject and record 0 unused. An open fills record 0 with the row's layout. The first
// dictionary must then hold the row's /DecodeParms text (for decoded data, none and 8 bits per
// component), the `also` piece, and a /Mask only when the row has a key.
void CheckFormat(const char* type, const FormatCase& c)
{
    SCOPED_TRACE(c.file);
    MemoryDoc doc;
    const int handle = pi_open_image(doc.get(), type, Fixture(c.file).c_str(), nullptr, 0);
    const std::string out = doc.Output();
    EXPECT_EQ(doc.get()->last_error, c.error) << pw_last_error_message(doc.get());
    if (c.width == 0) {
        EXPECT_EQ(handle, -1);
        EXPECT_EQ(out, "") << "nothing of a refused image is written";
        EXPECT_EQ(doc.get()->xobject_count, 0);
        EXPECT_EQ(pi_record(doc.get(), 0)->in_use, 0);
        return;
    }
    ASSERT_EQ(handle, 0);
    const ImageRecord* r = pi_open_record(doc.get(), handle);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->width, c.width);
    EXPECT_EQ(r->height, c.height);
    EXPECT_EQ(r->pass_through, c.pass_through);
    EXPECT_EQ(r->filter, c.filter);
    EXPECT_EQ(r->strip_count, c.strips);
    // Each strip is an XObject of its own and a fresh document has no others, so the two counts
    // agree.
    EXPECT_EQ(doc.get()->xobject_count, c.strips);
    EXPECT_EQ(r->color_kind, c.kind);
    EXPECT_EQ(r->invert_decode, c.invert);
    EXPECT_EQ(r->color_key ? r->key_values[0] : -1, c.key);
    EXPECT_EQ(r->soft_mask, nullptr) << "the loader's sources do not outlive the open";
    const std::string dict = ImageDict(out);
    if (*c.parms) {
        EXPECT_NE(dict.find(c.parms), std::string::npos) << dict;
    } else {
        EXPECT_EQ(dict.find("/DecodeParms"), std::string::npos) << dict;
        EXPECT_NE(dict.find("/BitsPerComponent 8 "), std::string::npos) << dict;
    }
    EXPECT_NE(dict.find(c.also), std::string::npos) << dict;
    // "/Mask" does not occur inside "/SMask", so rows with a soft mask and no key pass this check.
    if (c.key == -1) {
        EXPECT_EQ(dict.find("/Mask"), std::string::npos) << dict;
    }
}

// Short names keep the table rows to a few lines.
constexpr int F = PI_FILTER_FLATE;
constexpr int GRAY = PC_COLOR_GRAY, RGB = PC_COLOR_RGB, CMYK = PC_COLOR_CMYK, INDEXED = PC_COLOR_INDEXED;

TEST(PngLoader, FixturesTable)
{
    // Passed-through rows keep the file's Flate data with predictor 15. Colors and
    // BitsPerComponent appear only when they are not 1 and 8: gray8 gives just Columns, rgb adds
    // Colors 3, gray1 adds BitsPerComponent 1. The /Indexed highest index is the entry count − 1:
    // palette4 gives 15, palette11 gives 10, palette8 gives 175. rgb_trns's key 16 gives /Mask[16
    // 16 32 32 24 24], and gray16's 0x12 is written as 18.
    const FormatCase cases[] = {
        {"rgb640.png", 0, 640, 8, 1, F, "/Filter[/FlateDecode] /DecodeParms[<</Predictor 15/Columns 640/Colors 3>>] ",
         1, RGB, 0, -1, "/ColorSpace/DeviceRGB "},
        {"rgb.png", 0, 32, 16, 1, F, "/DecodeParms[<</Predictor 15/Columns 32/Colors 3>>] ", 1, RGB, 0, -1, ""},
        {"many_idat.png", 0, 640, 8, 1, F, "/DecodeParms[<</Predictor 15/Columns 640/Colors 3>>] ", 1, RGB, 0, -1, ""},
        {"gray1.png", 0, 32, 16, 1, F, "/DecodeParms[<</Predictor 15/Columns 32/BitsPerComponent 1>>] ", 1, GRAY,
         0, -1, "/BitsPerComponent 1 "},
        {"gray2.png", 0, 32, 16, 1, F, "<</Predictor 15/Columns 32/BitsPerComponent 2>>", 1, GRAY, 0, -1, ""},
        {"gray4.png", 0, 32, 16, 1, F, "<</Predictor 15/Columns 32/BitsPerComponent 4>>", 1, GRAY, 0, -1, ""},
        {"gray8.png", 0, 32, 16, 1, F, "/DecodeParms[<</Predictor 15/Columns 32>>] ", 1, GRAY, 0, -1,
         "/ColorSpace/DeviceGray "},
        {"palette1.png", 0, 32, 16, 1, F, "<</Predictor 15/Columns 32/BitsPerComponent 1>>", 1, INDEXED, 0, -1,
         "/ColorSpace[/Indexed/DeviceRGB 1 "},
        {"palette2.png", 0, 32, 16, 1, F, "<</Predictor 15/Columns 32/BitsPerComponent 2>>", 1, INDEXED, 0, -1,
         "/Indexed/DeviceRGB 3 "},
        {"palette4.png", 0, 32, 16, 1, F, "<</Predictor 15/Columns 32/BitsPerComponent 4>>", 1, INDEXED, 0, -1,
         "/Indexed/DeviceRGB 15 "},
        {"palette11.png", 0, 32, 16, 1, F, "<</Predictor 15/Columns 32/BitsPerComponent 4>>", 1, INDEXED, 0, -1,
         "/Indexed/DeviceRGB 10 "},
        {"palette8.png", 0, 32, 16, 1, F, "/DecodeParms[<</Predictor 15/Columns 32>>] ", 1, INDEXED, 0, -1,
         "/Indexed/DeviceRGB 175 "},
        {"no_iend.png", 0, 32, 16, 1, F, "<</Predictor 15/Columns 32/BitsPerComponent 4>>", 1, INDEXED, 0, -1, ""},
        {"rgb_trns.png", 0, 32, 16, 1, F, "<</Predictor 15/Columns 32/Colors 3>>", 1, RGB, 0, 16,
         "/Mask[16 16 32 32 24 24] "},
        {"phys2835.png", 0, 32, 16, 1, F, "<</Predictor 15/Columns 32/Colors 3>>", 1, RGB, 0, -1, ""},
        // Decoded: interlaced, 16-bit, alpha, and keyed palettes of fewer
        // than 8 bits (some readers ignore a key on such indices).
        {"interlaced.png", 0, 32, 16, 0, F, "", 1, RGB, 0, -1, "/Filter[/FlateDecode] "},
        {"rgb48.png", 0, 32, 16, 0, F, "", 1, RGB, 0, -1, "/ColorSpace/DeviceRGB "},
        {"rgba.png", 0, 32, 16, 0, F, "", 1, RGB, 0, -1, "/SMask "},
        {"graya.png", 0, 32, 16, 0, F, "", 1, GRAY, 0, -1, "/SMask "},
        {"sbit_gray_interlaced.png", 0, 32, 16, 0, F, "", 1, GRAY, 0, -1, "/DeviceGray "},
        {"gray16_trns.png", 0, 16, 8, 0, F, "", 1, GRAY, 0, 0x12, "/Mask[18 18] "},
        {"trns_255_255_0.png", 0, 32, 16, 0, F, "", 1, INDEXED, 0, 2, "/Mask[2 2] /ColorSpace[/Indexed/DeviceRGB 3 "},
        {"transparent.png", 0, 32, 16, 0, F, "", 1, INDEXED, 0, 0, "/Mask[0 0] "},
        // Palette alphas beyond one clear entry: 8-bit indices and a soft mask.
        {"trns_200_130.png", 0, 32, 16, 0, F, "", 1, INDEXED, 0, -1, "/SMask "},
        {"palette_alphas.png", 0, 32, 16, 0, F, "", 1, INDEXED, 0, -1, "/SMask "},
        {"palette_alphas4.png", 0, 32, 16, 0, F, "", 1, INDEXED, 0, -1, "/BitsPerComponent 8 "},
        {"palette_half.png", 0, 32, 16, 0, F, "", 1, INDEXED, 0, -1, "/SMask "},
        // Refused, nothing written.
        {"cut_in_ihdr.png", PW_ERR_IMAGE_FILE, 0, 0, 0, 0, "", 0, 0, 0, -1, ""},
        {"chunk_length_huge.png", PW_ERR_IMAGE_FILE, 0, 0, 0, 0, "", 0, 0, 0, -1, ""},
        {"huge.png", PW_ERR_IMAGE_TOO_LARGE, 0, 0, 0, 0, "", 0, 0, 0, -1, ""},
        {"huge_rgb.png", PW_ERR_IMAGE_TOO_LARGE, 0, 0, 0, 0, "", 0, 0, 0, -1, ""},
        {"sCAL_huge.png", PW_ERR_IMAGE_FILE, 0, 0, 0, 0, "", 0, 0, 0, -1, ""},
        {"pCAL_huge.png", PW_ERR_IMAGE_FILE, 0, 0, 0, 0, "", 0, 0, 0, -1, ""},
        {"rows_cannot_fit.png", PW_ERR_IMAGE_FILE, 0, 0, 0, 0, "", 0, 0, 0, -1, ""},
        {"not_png.png", PW_ERR_IMAGE_FILE, 0, 0, 0, 0, "", 0, 0, 0, -1, ""},
        {"rgb.jpg", PW_ERR_IMAGE_FILE, 0, 0, 0, 0, "", 0, 0, 0, -1, ""},
        {"empty.jpg", PW_ERR_IMAGE_FILE, 0, 0, 0, 0, "", 0, 0, 0, -1, ""},
        {"missing.png", PW_ERR_FILE_OPEN, 0, 0, 0, 0, "", 0, 0, 0, -1, ""},
    };
    for (const FormatCase& c : cases)
        CheckFormat("png", c);
}

TEST(TiffLoader, FixturesTable)
{
    constexpr int CCITT = PI_FILTER_CCITT, LZW = PI_FILTER_LZW, RL = PI_FILTER_RUN_LENGTH;
    // CCITT strips pass through with K −1 for Group 4, no K for 1-D Group 3 and K 1 for 2-D.
    // Columns appears only when it is not 1728. A striped file writes one XObject per strip, and
    // the first dictionary's Rows and Height are those of the first strip, 1000 here.
    // lzw_gray_white keeps its samples and inverts them with /Decode[1 0]. palette_none is decoded
    // to RGB rather than indexed.
    const FormatCase cases[] = {
        // CCITT strips: 1728 columns are the filter's default.
        {"g4_fax.tif", 0, 1728, 2200, 1, CCITT, "/Filter[/CCITTFaxDecode] /DecodeParms[<</K -1/Rows 2200>>] ", 1,
         GRAY, 0, -1, "/BitsPerComponent 1 "},
        {"g4_black_is_zero.tif", 0, 64, 40, 1, CCITT, "/DecodeParms[<</K -1/BlackIs1 true/Columns 64/Rows 40>>] ",
         1, GRAY, 0, -1, ""},
        {"g4_strips.tif", 0, 1728, 2200, 1, CCITT, "/DecodeParms[<</K -1/Rows 1000>>] ", 3, GRAY, 0, -1, ""},
        {"g4_lsb2msb.tif", 0, 64, 40, 1, CCITT, "/DecodeParms[<</K -1/Columns 64/Rows 40>>] ", 1, GRAY, 0, -1, ""},
        {"g3_1d.tif", 0, 64, 40, 1, CCITT, "/DecodeParms[<</Columns 64/Rows 40>>] ", 1, GRAY, 0, -1, ""},
        {"g3_2d.tif", 0, 64, 40, 1, CCITT, "/DecodeParms[<</K 1/Columns 64/Rows 40>>] ", 1, GRAY, 0, -1, ""},
        {"g3_fill.tif", 0, 64, 40, 1, CCITT, "/DecodeParms[<</Columns 64/Rows 40>>] ", 1, GRAY, 0, -1, ""},
        {"mh.tif", 0, 64, 40, 1, CCITT,
         "/DecodeParms[<</EndOfBlock false/EncodedByteAlign true/Columns 64/Rows 40>>] ", 1, GRAY, 0, -1, ""},
        // LZW, Deflate and PackBits strips.
        {"lzw_strips.tif", 0, 40, 2500, 1, LZW, "/Filter[/LZWDecode] /DecodeParms[<<>>] ", 3, GRAY, 0, -1,
         "/Height 1000 "},
        {"lzw_gray_white.tif", 0, 32, 16, 1, LZW, "/DecodeParms[<<>>] /Decode[1 0] ", 1, GRAY, 1, -1, ""},
        {"lzw_palette.tif", 0, 32, 16, 1, LZW, "/DecodeParms[<<>>] ", 1, INDEXED, 0, -1, "/Indexed/DeviceRGB 255 "},
        {"lzw_rgb_pred2.tif", 0, 32, 16, 1, LZW, "/DecodeParms[<</Predictor 2/Columns 32/Colors 3>>] ", 1, RGB, 0,
         -1, ""},
        {"deflate_pred2.tif", 0, 32, 16, 1, F,
         "/Filter[/FlateDecode] /DecodeParms[<</Predictor 2/Columns 32/Colors 3>>] ", 1, RGB, 0, -1, ""},
        {"deflate32946.tif", 0, 32, 16, 1, F, "/DecodeParms[<<>>] ", 1, RGB, 0, -1, ""},
        {"cmyk_lzw.tif", 0, 32, 16, 1, LZW, "/DecodeParms[<<", 1, CMYK, 0, -1, "/DeviceCMYK "},
        {"dpcm118.tif", 0, 32, 16, 1, LZW, "/DecodeParms[<<", 1, RGB, 0, -1, ""},
        {"packbits_gray.tif", 0, 32, 16, 1, RL, "/Filter[/RunLengthDecode] /DecodeParms[<<>>] ", 1, GRAY, 0, -1, ""},
        {"packbits_bilevel.tif", 0, 64, 40, 1, RL, "/DecodeParms[<<>>] ", 1, GRAY, 0, -1, "/BitsPerComponent 1 "},
        {"palette_8bit_map.tif", 0, 32, 16, 1, RL, "/DecodeParms[<<>>] ", 1, INDEXED, 0, -1,
         "/Indexed/DeviceRGB 255 "},
        // Decoded into one XObject of 8-bit samples.
        {"rgb_none.tif", 0, 32, 16, 0, F, "", 1, RGB, 0, -1, "/DeviceRGB "},
        {"palette_none.tif", 0, 32, 16, 0, F, "", 1, RGB, 0, -1, "/DeviceRGB "},
        {"bilevel_white_none.tif", 0, 64, 40, 0, F, "", 1, GRAY, 0, -1, "/DeviceGray "},
        {"cmyk_none.tif", 0, 32, 16, 0, F, "", 1, CMYK, 0, -1, "/DeviceCMYK "},
        {"tiled_none.tif", 0, 32, 16, 0, F, "", 1, RGB, 0, -1, ""},
        {"four_samples_six_strips.tif", 0, 32, 16, 0, F, "", 1, RGB, 0, -1, "/DeviceRGB "},
        {"rgba_none.tif", 0, 32, 16, 0, F, "", 1, RGB, 0, -1, "/SMask "},
        {"rgb_lzw_alpha.tif", 0, 32, 16, 0, F, "", 1, RGB, 0, -1, "/SMask "},
        {"graya_none.tif", 0, 32, 16, 0, F, "", 1, GRAY, 0, -1, "/SMask "},
        {"three_pages.tif", 0, 16, 8, 0, F, "", 1, GRAY, 0, -1, ""},
        {"ifd_loop.tif", 0, 16, 8, 0, F, "", 1, GRAY, 0, -1, ""},
        {"lzw_compat.tif", 0, 32, 16, 0, F, "", 1, GRAY, 0, -1, "/DeviceGray "},   // LZWDecode cannot read it
        // Refused, nothing written.
        {"mh_word_aligned.tif", PW_ERR_IMAGE_UNSUPPORTED, 0, 0, 0, 0, "", 0, 0, 0, -1, ""},
        {"tiled_lzw.tif", PW_ERR_IMAGE_UNSUPPORTED, 0, 0, 0, 0, "", 0, 0, 0, -1, ""},
        {"jpeg.tif", PW_ERR_IMAGE_UNSUPPORTED, 0, 0, 0, 0, "", 0, 0, 0, -1, ""},
        {"cielab.tif", PW_ERR_IMAGE_UNSUPPORTED, 0, 0, 0, 0, "", 0, 0, 0, -1, ""},
        {"gray16.tif", PW_ERR_IMAGE_UNSUPPORTED, 0, 0, 0, 0, "", 0, 0, 0, -1, ""},
        {"inkset2.tif", PW_ERR_IMAGE_UNSUPPORTED, 0, 0, 0, 0, "", 0, 0, 0, -1, ""},
        {"strip_past_end.tif", PW_ERR_IMAGE_FILE, 0, 0, 0, 0, "", 0, 0, 0, -1, ""},
        {"strip_count0.tif", PW_ERR_IMAGE_FILE, 0, 0, 0, 0, "", 0, 0, 0, -1, ""},
        // The one strip's count is 0: libtiff's estimate is no size of its data.
        {"g4_count0.tif", PW_ERR_IMAGE_FILE, 0, 0, 0, 0, "", 0, 0, 0, -1, ""},
        {"none_short.tif", PW_ERR_IMAGE_FILE, 0, 0, 0, 0, "", 0, 0, 0, -1, ""},
        {"g4_tall.tif", PW_ERR_IMAGE_TOO_LARGE, 0, 0, 0, 0, "", 0, 0, 0, -1, ""},
        {"cut.tif", PW_ERR_IMAGE_FILE, 0, 0, 0, 0, "", 0, 0, 0, -1, ""},
        {"not_tiff.tif", PW_ERR_IMAGE_FILE, 0, 0, 0, 0, "", 0, 0, 0, -1, ""},
        {"empty.jpg", PW_ERR_IMAGE_FILE, 0, 0, 0, 0, "", 0, 0, 0, -1, ""},
        {"missing.tif", PW_ERR_FILE_OPEN, 0, 0, 0, 0, "", 0, 0, 0, -1, ""},
    };
    for (const FormatCase& c : cases)
        CheckFormat("tiff", c);
}

TEST(ImageLoaders, Resolution)
{
    const struct {
        const char* file;
        const char* type;
        float x, y;
    } cases[] = {
        {"phys2835.png", "png", 72.009f, 72.009f},   // pixels per metre
        {"phys_ratio.png", "png", -1, -1},           // no unit: only the aspect ratio
        {"phys_2to1.png", "png", -1, -0.5f},
        {"rgb.png", "png", 0, 0},                     // no pHYs
        {"dpcm118.tif", "tiff", 299.72f, 299.72f},    // per centimetre
        {"no_unit.tif", "tiff", -118, -118},           // no unit
        {"rgb_none.tif", "tiff", 0, 0},               // a unit, no resolution
    };
    for (const auto& c : cases) {
        MemoryDoc doc;
        // pw_get_value reads "resx" and "resy" for handle 0, the handle the open just gave.
        ASSERT_EQ(pi_open_image(doc.get(), c.type, Fixture(c.file).c_str(), nullptr, 0), 0) << c.file;
        EXPECT_NEAR(pw_get_value(doc.get(), "resx", 0), c.x, 0.001) << c.file;
        EXPECT_NEAR(pw_get_value(doc.get(), "resy", 0), c.y, 0.001) << c.file;
    }
}

TEST(PngLoader, IdatContentsPassThroughByteForByte)
{
    // The first stream equals the IDAT data joined in file order, byte for byte, also for a file
    // without IEND.
    for (const char* name : {"rgb640.png", "many_idat.png", "palette4.png", "no_iend.png"}) {
        SCOPED_TRACE(name);
        MemoryDoc doc(6);
        ASSERT_EQ(pi_open_image(doc.get(), "png", Fixture(name).c_str(), nullptr, 0), 0);
        const std::vector<std::string> streams = StreamsOf(doc.Output());
        ASSERT_GE(streams.size(), 1u);
        EXPECT_EQ(streams[0], IdatContents(ReadFile(Fixture(name))));
    }
    // 64-byte chunks form the same zlib stream as one chunk.
    EXPECT_EQ(IdatContents(ReadFile(Fixture("many_idat.png"))), IdatContents(ReadFile(Fixture("rgb640.png"))));
}

TEST(PngLoader, CutInsideIdatCompletesTheObjectsAndRefusesTheImage)
{
    MemoryDoc doc(0);
    WriterContext* ctx = doc.get();
    // The file ends inside an IDAT chunk. The loader has already started the XObject when it finds
    // the cut, so it finishes the objects it began and refuses the image. Record 0 is left with no
    // name and no palette object.
    EXPECT_EQ(pi_open_image(ctx, "png", Fixture("idat_cut.png").c_str(), nullptr, 0), -1);
    EXPECT_EQ(ctx->last_error, PW_ERR_IMAGE_DATA);
    EXPECT_EQ(pi_record(ctx, 0)->in_use, 0);
    EXPECT_EQ(pi_record(ctx, 0)->name, nullptr);
    EXPECT_EQ(pi_record(ctx, 0)->palette_object, -1);
    // The XObject, its length and the palette it names are all written.
    const std::string out = doc.Output();
    // " 0 obj " matches only object headers, since references end in " 0 R". Four headers and four
    // "endobj" show that every object begun was closed.
    std::size_t objects = 0, ends = 0;
    for (std::size_t at = out.find(" 0 obj "); at != std::string::npos; at = out.find(" 0 obj ", at + 1))
        ++objects;
    for (std::size_t at = out.find("endobj "); at != std::string::npos; at = out.find("endobj ", at + 1))
        ++ends;
    EXPECT_EQ(objects, 4u) << out;   // image, its length, palette, its length
    EXPECT_EQ(ends, 4u) << out;
    const std::size_t named = out.find("/Indexed/DeviceRGB 15 ");
    ASSERT_NE(named, std::string::npos) << out;
    // 22 is the length of "/Indexed/DeviceRGB 15 ", so this takes the palette's object number that
    // follows it. That object must itself be written with a /Length.
    const std::string number = out.substr(named + 22, out.find(' ', named + 22) - named - 22);
    EXPECT_NE(out.find(number + " 0 obj  <</Length"), std::string::npos) << out;
    // The handle was never given out: the next image takes record 0.
    EXPECT_EQ(pi_open_image(ctx, "png", Fixture("palette4.png").c_str(), nullptr, 0), 0);
    // The failed open does not fail the document: the next open takes record 0 and failed stays 0.
    EXPECT_EQ(ctx->failed, 0);
}

// zlib's verdict on `stream` and the size it inflates to, read as a reader
// reads it (a few kilobytes made at a time, so the stream's own window
// applies): true when inflate ends it, or fails only on its Adler-32 sum.
bool InflateVerdict(const std::string& stream, std::size_t limit, std::size_t* size)
{
    // Output goes to a 4096-byte buffer again and again; only the total counts. The loop stops
    // when inflate ends, fails or cannot go on (a cut stream gives Z_BUF_ERROR), or once more than
    // `limit` bytes came out. A stream far larger than the limit is therefore not inflated to its
    // end.
    z_stream z = {};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    unsigned char out[4096];
    int status = Z_OK;
    while (status == Z_OK && z.total_out <= limit) {
        z.next_out = out;
        z.avail_out = sizeof out;
        status = inflate(&z, Z_NO_FLUSH);
    }
    // Z_DATA_ERROR covers other damage too, so the checksum case is told apart by zlib's message
    // text.
    const bool ok = status == Z_STREAM_END || (status == Z_DATA_ERROR && z.msg &&
                                               std::strcmp(z.msg, "incorrect data check") == 0);
    *size = z.total_out;
    inflateEnd(&z);
    // A stream that stops exactly at `limit` is accepted; one byte more is refused.
    return ok && *size <= limit;
}

// The counter's verdict on `stream` fed in pieces of `piece` bytes.
bool CounterVerdict(const std::string& stream, std::size_t limit, std::size_t piece, std::uint64_t* size)
{
    // Feeds pieces of `piece` bytes, the last one shorter: 10 bytes in pieces of 4 go in as 4, 4
    // and 2. The first false from feed stops the feeding, and finish() is then skipped. produced()
    // is read in either case.
    auto counter = std::make_unique<PiFlateCounter>(limit);
    bool ok = true;
    for (std::size_t at = 0; at < stream.size() && ok; at += piece)
        ok = counter->feed(reinterpret_cast<const unsigned char*>(stream.data()) + at,
                           std::min(piece, stream.size() - at));
    ok = ok && counter->finish();
    *size = counter->produced();
    return ok;
}

// Builds the text shown with a failed assertion: the counter's fault() text or "none", then how
// much it produced, e.g. "none after 4096". The 300000 limit is the one the damaged-stream loop
// uses.
std::string FaultOf(const std::string& stream)
{
    auto counter = std::make_unique<PiFlateCounter>(300000);
    counter->feed(reinterpret_cast<const unsigned char*>(stream.data()), stream.size());
    counter->finish();
    return (counter->fault() ? counter->fault() : "none") + std::string(" after ") + std::to_string(counter->produced());
}

TEST(FlateCounter, AgreesWithInflate)
{
    // Data of several kinds, compressed every way zlib can: stored, fixed and
    // dynamic blocks, small windows, run-length and Huffman-only.
    std::vector<std::string> data = {std::string(), std::string(100000, 'a')};
    std::string text, noise, rows;
    std::uint32_t seed = 12345;
    for (int i = 0; i < 200000; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise += static_cast<char>(seed >> 16);
        text += "the quick brown fox jumps over the lazy dog "[i % 44];
        rows += static_cast<char>((i % 97) < 3 ? seed >> 24 : i / 640);
    }
    data.push_back(noise);
    data.push_back(text);
    data.push_back(rows);
    std::vector<std::string> streams;
    for (const std::string& d : data) {
        // 4 levels × 4 strategies × 2 window sizes give 32 streams for each of the 5 inputs, 160
        // in all. Level 0 makes stored blocks and window 9 a small window.
        for (const int level : {0, 1, 6, 9}) {
            for (const int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE}) {
                for (const int window : {9, 15}) {
                    z_stream z = {};
                    ASSERT_EQ(deflateInit2(&z, level, Z_DEFLATED, window, 8, strategy), Z_OK);
                    // Leaves room above deflateBound so the single Z_FINISH call can end the
                    // stream in one go.
                    std::string out(deflateBound(&z, static_cast<uLong>(d.size())) + d.size() / 8 + 1024, '\0');
                    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(d.data()));
                    z.avail_in = static_cast<uInt>(d.size());
                    z.next_out = reinterpret_cast<Bytef*>(out.data());
                    z.avail_out = static_cast<uInt>(out.size());
                    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
                    out.resize(z.total_out);
                    deflateEnd(&z);
                    std::uint64_t size = 0;
                    // Pieces of 1 byte, of 4093 bytes (not a power of two, so piece edges fall at
                    // odd points in the stream) and of 1 MiB (the whole stream at once) must all
                    // give the input's exact size.
                    for (const std::size_t piece : {std::size_t{1}, std::size_t{4093}, std::size_t{1} << 20}) {
                        ASSERT_TRUE(CounterVerdict(out, d.size(), piece, &size)) << level << " " << strategy;
                        ASSERT_EQ(size, d.size());
                    }
                    // One byte fewer to stand for is too many; a cut is too few.
                    EXPECT_FALSE(CounterVerdict(out, d.size() - (d.empty() ? 0 : 1), 4096, &size) && !d.empty());
                    // Dropping the last byte cuts into the stream's Adler-32 trailer, and the
                    // counter must refuse the result.
                    EXPECT_FALSE(CounterVerdict(out.substr(0, out.size() - 1), d.size(), 4096, &size));
                    streams.push_back(out);
                }
            }
        }
    }
    // Damaged streams: the counter refuses what inflate refuses (its sum
    // aside) and takes what inflate takes, with the same size.
    int refused = 0;
    // 4000 damaged copies cycle through the 160 streams, with 1 to 3 changed bytes each.
    for (std::size_t n = 0; n < 4000; ++n) {
        std::string bad = streams[n % streams.size()];
        if (bad.size() < 3)
            continue;
        for (int k = 0; k < 1 + static_cast<int>(n % 3); ++k) {
            seed = seed * 1103515245u + 12345u;
            // Offsets start at 2, past the two-byte zlib header. The XOR value runs from 1 to 255,
            // never 0, so the byte always changes. With a 100-byte stream the offset falls between
            // 2 and 99.
            bad[2 + (seed >> 8) % (bad.size() - 2)] ^= static_cast<char>(1 + (seed >> 3) % 255);
        }
        std::size_t expected = 0;
        std::uint64_t size = 0;
        // 300000 is above the largest input of 200000 bytes, so no intact stream is refused by
        // size.
        const bool inflate_ok = InflateVerdict(bad, 300000, &expected);
        ASSERT_EQ(CounterVerdict(bad, 300000, 4093, &size), inflate_ok) << n << " " << FaultOf(bad) << " " << expected;
        if (inflate_ok) {
            ASSERT_EQ(size, expected) << n;
        } else {
            ++refused;
        }
    }
    // More than 500 refusals show that the damage does reach the checks.
    EXPECT_GT(refused, 500);
}

TEST(PngLoader, PassedThroughDataThatDoNotCheckAreRefused)
{
    // Each image passes through; what is wrong is found while its data are
    // copied. The objects written stay whole, the open fails with the cause.
    const struct {
        const char* file;
        const char* cause;
    } cases[] = {
        {"rows_short.png", "end in row 10 of 16"},
        {"idat_empty.png", "end in row 0 of 16"},
        {"idat_split.png", "end in row"},   // the stream breaks off at the tEXt chunk
        {"idat_cut.png", "the file ends inside an IDAT chunk"},
        {"idat_crc.png", "CRC"},
        {"rows_extra.png", "more than the rows"},
        {"zlib_damaged.png", ""},   // zlib's own words
    };
    // Each broken file must fail with PW_ERR_IMAGE_DATA and a message naming the file and its
    // cause. It must still leave one complete image dictionary behind, the document not failed and
    // record 0 free for the next open.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        MemoryDoc doc(0);
        WriterContext* ctx = doc.get();
        EXPECT_EQ(pi_open_image(ctx, "png", Fixture(c.file).c_str(), nullptr, 0), -1);
        EXPECT_EQ(ctx->last_error, PW_ERR_IMAGE_DATA);
        const std::string message = pw_last_error_message(ctx);
        EXPECT_NE(message.find(c.file), std::string::npos) << message;
        // An empty cause, as for zlib_damaged.png, matches any message.
        EXPECT_NE(message.find(c.cause), std::string::npos) << message;
        EXPECT_EQ(pi_record(ctx, 0)->in_use, 0);
        EXPECT_EQ(ctx->failed, 0);
        EXPECT_EQ(ImageDicts(doc.Output()).size(), 1u);
        // The document goes on: the next image takes record 0.
        EXPECT_EQ(pi_open_image(ctx, "png", Fixture("rgb.png").c_str(), nullptr, 0), 0);
    }
}

TEST(PngLoader, SoftMaskFromTheAlphaInPdf14Only)
{
    for (const char* type : {"png", "tiff"}) {
        // The same RGBA image as a PNG and as an uncompressed TIFF; both loaders must give the
        // same soft-mask layout.
        const std::string file = Fixture(std::strcmp(type, "png") == 0 ? "rgba.png" : "rgba_none.tif");
        SCOPED_TRACE(file);
        {
            MemoryDoc doc(6, 14);
            ASSERT_EQ(pi_open_image(doc.get(), type, file.c_str(), nullptr, 0), 0);
            const std::string out = doc.Output();
            const std::vector<std::string> dicts = ImageDicts(out);
            ASSERT_EQ(dicts.size(), 2u) << out;
            const std::size_t ref = dicts[0].find("/SMask ");
            ASSERT_NE(ref, std::string::npos) << dicts[0];
            // 7 is the length of "/SMask ", so the number after it is the soft mask's object. That
            // object must be a 32 x 16 DeviceGray image of 8 bits.
            const std::string number = dicts[0].substr(ref + 7, dicts[0].find(' ', ref + 7) - ref - 7);
            EXPECT_NE(out.find(number + " 0 obj  <</Width 32 /Height 16 /BitsPerComponent 8 /Subtype /Image "
                                        "/Type /XObject /ColorSpace/DeviceGray "),
                      std::string::npos)
                << out;
            // "Mask" matches both /Mask and /SMask, so the soft mask itself carries neither.
            EXPECT_EQ(dicts[1].find("Mask"), std::string::npos) << "a soft mask has no mask";
            const std::vector<std::string> streams = StreamsOf(out);
            ASSERT_EQ(streams.size(), 2u);
            // 32 × 16 × 3 = 1536 colour bytes, against 512 alpha bytes below.
            EXPECT_EQ(Inflate(streams[0]).size(), 32u * 16 * 3);
            // The alpha grows from left to right and is the same in every row.
            const std::string alpha = Inflate(streams[1]);
            ASSERT_EQ(alpha.size(), 32u * 16);
            EXPECT_EQ(static_cast<unsigned char>(alpha[0]), 0);
            EXPECT_GT(static_cast<unsigned char>(alpha[31]), 240);
            for (int y = 1; y < 16; ++y)
                EXPECT_EQ(alpha.substr(static_cast<std::size_t>(y) * 32, 32), alpha.substr(0, 32)) << y;
        }
        {
            // PDF 1.3 has no soft masks: the alpha is dropped.
            MemoryDoc doc(6, 13);
            ASSERT_EQ(pi_open_image(doc.get(), type, file.c_str(), nullptr, 0), 0);
            const std::string out = doc.Output();
            EXPECT_EQ(ImageDicts(out).size(), 1u);
            EXPECT_EQ(out.find("/SMask"), std::string::npos);
            EXPECT_EQ(Inflate(StreamsOf(out)[0]).size(), 32u * 16 * 3);
        }
    }
    // Palette alphas: in PDF 1.4 a soft mask of each index's alpha (the
    // fixture's alphas are 0 64 128 255 0 200 255 32 for indices 0 to 7);
    // before, the first mostly transparent entry as the key, passed through.
    {
        MemoryDoc doc(6, 14);
        ASSERT_EQ(pi_open_image(doc.get(), "png", Fixture("palette_alphas4.png").c_str(), nullptr, 0), 0);
        const std::vector<std::string> streams = StreamsOf(doc.Output());
        // Three streams, in order: the indices, the palette named by /Indexed, and the soft mask.
        ASSERT_EQ(streams.size(), 3u);   // indices, palette, soft mask
        const std::string indices = Inflate(streams[0]);
        const std::string alpha = Inflate(streams[2]);
        ASSERT_EQ(indices.size(), 32u * 16);
        ASSERT_EQ(alpha.size(), 32u * 16);
        const unsigned char alphas[16] = {0, 64, 128, 255, 0, 200, 255, 32, 255, 255, 255, 255, 255, 255, 255, 255};
        for (std::size_t i = 0; i < indices.size(); ++i)
            ASSERT_EQ(static_cast<unsigned char>(alpha[i]), alphas[static_cast<unsigned char>(indices[i]) & 15]) << i;
    }
    {
        MemoryDoc doc(6, 13);
        // In PDF 1.3 the data stay passed through, and a single clear entry becomes a colour key.
        ASSERT_EQ(pi_open_image(doc.get(), "png", Fixture("palette_alphas.png").c_str(), nullptr, 0), 0);
        EXPECT_EQ(pi_open_record(doc.get(), 0)->pass_through, 1);
        EXPECT_NE(ImageDict(doc.Output()).find("/Mask[0 0] "), std::string::npos);
    }
    // "ignoremask" leaves the PNG's transparency out, alpha and keys alike.
    for (const char* name : {"rgba.png", "transparent.png", "rgb_trns.png", "palette_alphas.png"}) {
        // With "ignoremask", keys and soft masks alike are gone, so "Mask" appears nowhere in the
        // output.
        MemoryDoc doc(6, 14);
        ASSERT_EQ(pi_open_image(doc.get(), "png", Fixture(name).c_str(), "ignoremask", 0), 0) << name;
        EXPECT_EQ(doc.Output().find("Mask"), std::string::npos) << name;
    }
}

TEST(ImageLoaders, OptionsTable)
{
    // "mask" needs 1-bit gray data and gives PI_KIND_IMAGE_MASK; "colorize" needs gray data and
    // gives PI_KIND_COLOR_SPACE. "invert" on lzw_gray_white undoes its own /Decode[1 0], so the
    // dictionary ends right after its /DecodeParms; on g4_fax it adds one. Pages count from 1:
    // three_pages.tif has pages 1 to 3, ifd_loop.tif only 2 despite its loop, and page 0 or a page
    // past the last gives PW_ERR_IMAGE_PAGE.
    const struct {
        const char* file;
        const char* type;
        const char* option;
        int value;
        int error;       // 0: opens
        int kind;
        const char* in_dict;
    } cases[] = {
        {"gray1.png", "png", "mask", 0, 0, PI_KIND_IMAGE_MASK, "/ImageMask true "},
        {"gray8.png", "png", "mask", 0, PW_ERR_IMAGE_OPTION, 0, ""},        // 8 bits
        {"palette1.png", "png", "mask", 0, PW_ERR_IMAGE_OPTION, 0, ""},     // indices, not gray
        {"palette4.png", "png", "colorize", 0, PW_ERR_IMAGE_OPTION, 0, ""},
        {"rgb.png", "png", "colorize", 0, PW_ERR_IMAGE_OPTION, 0, ""},
        {"gray8.png", "png", "colorize", 1, PW_ERR_IMAGE_OPTION, 0, ""},    // no such colour space
        {"gray8.png", "png", "colorize", 0, 0, PI_KIND_COLOR_SPACE, "/Decode[1 0] "},
        {"rgb.png", "png", "invert", 0, PW_ERR_IMAGE_OPTION, 0, ""},        // a TIFF word
        {"rgb.png", "png", "masked", -1, 0, RGB, "/DeviceRGB "},
        {"g4_fax.tif", "tiff", "mask", 0, 0, PI_KIND_IMAGE_MASK, "/ImageMask true "},
        {"rgb_none.tif", "tiff", "mask", 0, PW_ERR_IMAGE_OPTION, 0, ""},
        {"bilevel_white_none.tif", "tiff", "mask", 0, PW_ERR_IMAGE_OPTION, 0, ""},   // decoded to 8 bits
        {"lzw_gray_white.tif", "tiff", "invert", 0, 0, GRAY, "/DecodeParms[<<>>] >>"},   // flipped back
        {"g4_fax.tif", "tiff", "invert", 0, 0, GRAY, "/Decode[1 0] "},
        {"lzw_gray_white.tif", "tiff", "colorize", 0, 0, PI_KIND_COLOR_SPACE, "/DecodeParms[<<>>] >>"},
        {"lzw_palette.tif", "tiff", "colorize", 0, PW_ERR_IMAGE_OPTION, 0, ""},
        {"rgb_none.tif", "tiff", "ignoremask", 0, PW_ERR_IMAGE_OPTION, 0, ""},   // a PNG and GIF word
        {"three_pages.tif", "tiff", "page", 3, 0, GRAY, ""},
        {"three_pages.tif", "tiff", "page", 4, PW_ERR_IMAGE_PAGE, 0, ""},
        {"three_pages.tif", "tiff", "page", 0, PW_ERR_IMAGE_PAGE, 0, ""},
        {"rgb_none.tif", "tiff", "page", 2, PW_ERR_IMAGE_PAGE, 0, ""},
        // The looped chain: both directories, then a clean refusal.
        {"ifd_loop.tif", "tiff", "page", 2, 0, GRAY, ""},
        {"ifd_loop.tif", "tiff", "page", 3, PW_ERR_IMAGE_PAGE, 0, ""},
        {"ifd_loop.tif", "tiff", "page", 1000000, PW_ERR_IMAGE_PAGE, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.option + " " + std::to_string(c.value));
        MemoryDoc doc(0);
        // Colour space 0 exists in each document, so "colorize" 0 names it and "colorize" 1 names
        // nothing. Its bytes are dropped before the open, so a refusal can be shown to write
        // nothing.
        ASSERT_EQ(pc_add_color_space(doc.get(), PC_COLOR_SEPARATION, "Gold"), 0);
        doc.Output();
        const int handle = pi_open_image(doc.get(), c.type, Fixture(c.file).c_str(), c.option, c.value);
        EXPECT_EQ(doc.get()->last_error, c.error) << pw_last_error_message(doc.get());
        const std::string out = doc.Output();
        // A refused option writes nothing and gives no handle.
        if (c.error) {
            EXPECT_EQ(handle, -1);
            EXPECT_EQ(out, "");
            continue;
        }
        ASSERT_EQ(handle, 0);
        EXPECT_EQ(pi_open_record(doc.get(), 0)->color_kind, c.kind);
        EXPECT_NE(ImageDict(out).find(c.in_dict), std::string::npos) << ImageDict(out);
    }
}

TEST(TiffLoader, PagesAreTheirDirectories)
{
    // Page p of three_pages.tif starts with the sample p x 60 (p from 0).
    for (int page = 1; page <= 3; ++page) {
        MemoryDoc doc(6);
        ASSERT_EQ(pi_open_image(doc.get(), "tiff", Fixture("three_pages.tif").c_str(), "page", page), 0);
        const std::string rows = Inflate(StreamData(doc.Output()));
        ASSERT_EQ(rows.size(), 16u * 8);
        EXPECT_EQ(static_cast<unsigned char>(rows[0]), (page - 1) * 60) << page;
    }
    // The by-page opening of the document API, and its other types.
    MemoryDoc doc(0);
    // Page 2 of the TIFF takes handle 0 and page 9 is refused. A PNG opens whatever page number is
    // given and takes handle 1. The by-code calls take 2 and 3.
    EXPECT_EQ(pi_open_image_page(doc.get(), PI_CODE_TIFF, Fixture("three_pages.tif").c_str(), 2), 0);
    EXPECT_EQ(pi_open_image_page(doc.get(), PI_CODE_TIFF, Fixture("three_pages.tif").c_str(), 9), -1);
    EXPECT_EQ(doc.get()->last_error, PW_ERR_IMAGE_PAGE);
    EXPECT_EQ(pi_open_image_page(doc.get(), PI_CODE_PNG, Fixture("rgb.png").c_str(), 9), 1);
    EXPECT_EQ(pi_open_image_by_code(doc.get(), PI_CODE_PNG, Fixture("rgb.png").c_str()), 2);
    EXPECT_EQ(pi_open_image_by_code(doc.get(), PI_CODE_TIFF, Fixture("g4_fax.tif").c_str()), 3);
}

TEST(TiffLoader, StripsPassThroughOneXObjectEach)
{
    struct Case {
        const char* file;
        std::vector<int> heights;
        bool reversed;   // FillOrder 2: every byte's bits reversed
    } cases[] = {
        {"g4_fax.tif", {2200}, false},
        {"g4_strips.tif", {1000, 1000, 200}, false},
        {"lzw_strips.tif", {1000, 1000, 500}, false},
        {"g4_lsb2msb.tif", {40}, true},
        {"mh.tif", {40}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        MemoryDoc doc(0);   // the page's content stream as it is written
        WriterContext* ctx = doc.get();
        ASSERT_EQ(pi_open_image(ctx, "tiff", Fixture(c.file).c_str(), nullptr, 0), 0);
        const std::string out = doc.Output();
        // The page begins only after the image is opened, so the XObjects were written outside any
        // page content and `out` holds only the image objects.
        ASSERT_EQ(pw_begin_page(ctx, 2000, 3000, 0), 1);
        const std::vector<std::string> dicts = ImageDicts(out);
        const std::vector<std::string> streams = StreamsOf(out);
        std::vector<std::string> strips = TiffStrips(ReadFile(Fixture(c.file)));
        ASSERT_EQ(dicts.size(), c.heights.size());
        ASSERT_EQ(streams.size(), c.heights.size());
        ASSERT_EQ(strips.size(), c.heights.size());
        // Each XObject has its strip's height and the strip's bytes unchanged, except FillOrder 2
        // data, whose bits come out in the other order. The file's strip is flipped here before
        // the comparison, so 0x01 becomes 0x80.
        for (std::size_t i = 0; i < dicts.size(); ++i) {
            EXPECT_NE(dicts[i].find("/Height " + std::to_string(c.heights[i]) + " "), std::string::npos) << dicts[i];
            if (c.reversed) {
                for (char& b : strips[i]) {
                    unsigned v = static_cast<unsigned char>(b), r = 0;
                    for (int k = 0; k < 8; ++k)
                        r |= ((v >> k) & 1u) << (7 - k);
                    b = static_cast<char>(r);
                }
            }
            EXPECT_EQ(streams[i], strips[i]) << "strip " << i;
        }
        // Drawn top strip first, each below the one before.
        const ImageRecord* r = pi_open_record(ctx, 0);
        const std::string tag = ctx->resource_name_tag;
        std::string expected;
        int done = 0;
        const int width = static_cast<int>(r->width), height = static_cast<int>(r->height);
        // Strip i is drawn at y = height − rows above it − its own rows. g4_strips's 2200 rows, in
        // strips of 1000, 1000 and 200, give y = 1200, 200 and 0. Names count from /I<tag>0 since
        // the document has no other XObject.
        for (std::size_t i = 0; i < c.heights.size(); ++i) {
            expected += "q " + std::to_string(width) + " 0 0 " + std::to_string(c.heights[i]) + " 0 " +
                        std::to_string(height - done - c.heights[i]) + " cm /I" + tag + std::to_string(i) + " Do Q ";
            done += c.heights[i];
        }
        EXPECT_EQ(Placed(ctx, 0, 0, 0, 1), expected);
    }
    // Four samples without ExtraSamples in six strips are decoded: one XObject.
    MemoryDoc doc(0);
    // Four samples but no ExtraSamples: the data are decoded to RGB, so level 0 gives one XObject
    // with one stream of 32 × 16 × 3 = 1536 bytes.
    ASSERT_EQ(pi_open_image(doc.get(), "tiff", Fixture("four_samples_six_strips.tif").c_str(), nullptr, 0), 0);
    const std::string decoded = doc.Output();
    ASSERT_EQ(pw_begin_page(doc.get(), 200, 200, 0), 1);
    EXPECT_EQ(ImageDicts(decoded).size(), 1u);
    EXPECT_EQ(StreamsOf(decoded)[0].size(), 32u * 16 * 3);
    const std::string tag = doc.get()->resource_name_tag;
    EXPECT_EQ(Placed(doc.get(), 0, 0, 0, 1), "q 32 0 0 16 0 0 cm /I" + tag + "0 Do Q ");
}

TEST(TiffLoader, MaskedNeedsOneStrip)
{
    MemoryDoc doc(0);
    WriterContext* ctx = doc.get();
    // The CCITT image opened with "mask" becomes handle 0, the mask that later images name.
    ASSERT_EQ(pi_open_image(ctx, "tiff", Fixture("g4_fax.tif").c_str(), "mask", 0), 0);
    // A striped image takes no mask, and is refused whatever the handle.
    for (const int handle : {0, -1}) {
        // A striped image cannot carry a mask: with handle 0, and even with -1, the open is
        // refused with PW_ERR_IMAGE_OPTION.
        EXPECT_EQ(pi_open_image(ctx, "tiff", Fixture("g4_strips.tif").c_str(), "masked", handle), -1);
        EXPECT_EQ(ctx->last_error, PW_ERR_IMAGE_OPTION);
    }
    doc.Output();
    // The failed opens kept no record, so this open takes handle 1. Its dictionary refers to the
    // mask's XObject by object number.
    ASSERT_EQ(pi_open_image(ctx, "tiff", Fixture("lzw_gray_white.tif").c_str(), "masked", 0), 1);
    const std::string mask = std::to_string(ctx->xobjects[0].object_number);
    EXPECT_NE(ImageDict(doc.Output()).find("/Mask " + mask + " 0 R "), std::string::npos);
    // An image mask elsewhere leaves a PNG's alpha out.
    ASSERT_EQ(pi_open_image(ctx, "png", Fixture("rgba.png").c_str(), "masked", 0), 2);
    const std::string out = doc.Output();
    EXPECT_EQ(out.find("/SMask"), std::string::npos);
    EXPECT_NE(out.find("/Mask " + mask + " 0 R "), std::string::npos);
}

// ---------------------------------------------------------------------------
// What every loader refuses

TEST(ImageLoaders, DeclaredSizeAboveThePixelCapIsRefusedBySize)
{
    // One cap for every road: these would pass through (or are decoded)
    // from a few bytes, and readers would take gigabytes to draw them.
    const struct {
        const char* file;
        const char* type;
        const char* size;
    } cases[] = {
        {"huge.jpg", "jpeg", "65535 x 65535 pixels"},
        {"over_pixel_cap.jpg", "jpeg", "16385 x 16384 pixels"},
        {"huge.gif", "gif", "65535 x 65535 pixels"},
        {"huge_rgb.png", "png", "100000 x 100000 pixels"},
        {"huge.png", "png", "100000 x 100000 pixels"},
        {"g4_tall.tif", "tiff", "1728 x 1000000 pixels"},
    };
    // Each refusal names the file and its declared size as "W x H pixels", and writes nothing.
    // 16385 × 16384 is one column past the 16384 × 16384 that the JPEG table opens.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        MemoryDoc doc;
        EXPECT_EQ(pi_open_image(doc.get(), c.type, Fixture(c.file).c_str(), nullptr, 0), -1);
        EXPECT_EQ(doc.get()->last_error, PW_ERR_IMAGE_TOO_LARGE);
        const std::string message = pw_last_error_message(doc.get());
        EXPECT_NE(message.find(c.size), std::string::npos) << message;
        EXPECT_NE(message.find(c.file), std::string::npos) << message;
        EXPECT_EQ(doc.Output(), "");
    }
}

// The largest block asked of the context's allocator while it is watched.
std::size_t g_largest_block = 0;
// The context's own allocation procedures, saved so the watching ones can forward to them and be
// put back afterwards.
PwAllocProc g_alloc = nullptr;
PwReallocProc g_realloc = nullptr;

void* WatchedAlloc(WriterContext* ctx, std::size_t size, const char* caller)
{
    // Records the size before forwarding, so a large block is seen even if it is freed again
    // before the open returns.
    g_largest_block = std::max(g_largest_block, size);
    return g_alloc(ctx, size, caller);
}

void* WatchedRealloc(WriterContext* ctx, void* block, std::size_t size, const char* caller)
{
    g_largest_block = std::max(g_largest_block, size);
    return g_realloc(ctx, block, size, caller);
}

TEST(ImageLoaders, SizesTheFileCannotHoldAreRefusedBeforeTheirMemoryIsTaken)
{
    // A few bytes that declare megabytes or gigabytes: a chunk's length, a
    // decoded image's rows, uncompressed strips. Refused with at most small
    // blocks taken (libpng's memory comes from the context too).
    const struct {
        const char* file;
        const char* type;
        int error;
    } cases[] = {
        {"sCAL_huge.png", "png", PW_ERR_IMAGE_FILE},
        {"pCAL_huge.png", "png", PW_ERR_IMAGE_FILE},
        {"chunk_length_huge.png", "png", PW_ERR_IMAGE_FILE},
        {"rows_cannot_fit.png", "png", PW_ERR_IMAGE_FILE},
        {"none_short.tif", "tiff", PW_ERR_IMAGE_FILE},
        {"strip_past_end.tif", "tiff", PW_ERR_IMAGE_FILE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        MemoryDoc doc;
        WriterContext* ctx = doc.get();
        // The context's allocators are swapped for the watching ones only around the open, and
        // restored before the checks. The rest of the document's life, including its freeing, goes
        // through the originals.
        g_alloc = ctx->alloc_proc;
        g_realloc = ctx->realloc_proc;
        ctx->alloc_proc = WatchedAlloc;
        ctx->realloc_proc = WatchedRealloc;
        g_largest_block = 0;
        EXPECT_EQ(pi_open_image(ctx, c.type, Fixture(c.file).c_str(), nullptr, 0), -1);
        ctx->alloc_proc = g_alloc;
        ctx->realloc_proc = g_realloc;
        EXPECT_EQ(ctx->last_error, c.error) << pw_last_error_message(ctx);
        // Every block must stay under 1 MiB.
        EXPECT_LT(g_largest_block, std::size_t{1} << 20);
    }
}

TEST(ImageLoaders, FifoIsRefusedWithoutBlocking)
{
    // Any FIFO left by an earlier run is removed first, since mkfifo fails on an existing path.
    const std::string fifo = Scratch() + "fifo.png";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // In a child with an alarm: a loader that waits for a writer on the
    // FIFO is ended by it instead of hanging the test.
    EXPECT_EXIT(
        {
            ::alarm(30);
            MemoryDoc doc;
            for (const char* type : {"jpeg", "gif", "png", "tiff"}) {
                // Each of the four loaders must refuse the FIFO with PW_ERR_FILE_OPEN; any other
                // outcome exits with code 1. std::_Exit ends the child at once, without
                // destructors. If a loader blocks, the alarm's SIGALRM ends the child, which also
                // fails ExitedWithCode(0).
                if (pi_open_image(doc.get(), type, fifo.c_str(), nullptr, 0) != -1 ||
                    doc.get()->last_error != PW_ERR_FILE_OPEN)
                    std::_Exit(1);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    ::unlink(fifo.c_str());
}

// A TIFF file cut short by someone else while the loader reads it: the
// allocator cuts it at the first block of `trigger` bytes or more, which
// comes after the file was opened (its copy, a strip, or the decoded image).
std::string g_cut_path;
std::size_t g_cut_trigger = 0;

void* CuttingAlloc(WriterContext* ctx, std::size_t size, const char* caller)
{
    // Truncates the file to 0 bytes once, at the first block of g_cut_trigger bytes or more, then
    // clears the path so later blocks leave the file alone. A failed truncate exits with code 3,
    // so the parent can tell it apart.
    if (size >= g_cut_trigger && !g_cut_path.empty()) {
        if (::truncate(g_cut_path.c_str(), 0) != 0)
            std::_Exit(3);
        g_cut_path.clear();
    }
    return g_alloc(ctx, size, caller);
}

void* CuttingRealloc(WriterContext* ctx, void* block, std::size_t size, const char* caller)
{
    // The same cut for blocks grown through realloc.
    if (size >= g_cut_trigger && !g_cut_path.empty()) {
        if (::truncate(g_cut_path.c_str(), 0) != 0)
            std::_Exit(3);
        g_cut_path.clear();
    }
    return g_realloc(ctx, block, size, caller);
}

TEST(TiffLoader, FileCutShortWhileReadIsNoCrash)
{
    // A memory-mapped file cut short kills its reader (SIGBUS) when it
    // touches the lost pages; read through the loader's procedures it is a
    // read error or data read before the cut. Strips passed through, and an
    // image decoded.
    for (const char* name : {"lzw_strips.tif", "rgb_none.tif"}) {
        SCOPED_TRACE(name);
        // The fixture is copied to the scratch folder, since the copy is the file that gets cut.
        const std::string copy = Scratch() + "cut_" + name;
        std::ofstream(copy, std::ios::binary) << ReadFile(Fixture(name));
        // Runs in a child, so the cut, the swapped allocators and any SIGBUS stay out of the test
        // process. With the trigger at 1024, the cut comes at the loader's first block of 1024
        // bytes or more. The child exits 0 only if the cut happened and the open either succeeded
        // on data read before the cut or was refused with PW_ERR_IMAGE_FILE or PW_ERR_IMAGE_DATA.
        EXPECT_EXIT(
            {
                MemoryDoc doc;
                WriterContext* ctx = doc.get();
                g_alloc = ctx->alloc_proc;
                g_realloc = ctx->realloc_proc;
                ctx->alloc_proc = CuttingAlloc;
                ctx->realloc_proc = CuttingRealloc;
                g_cut_path = copy;
                g_cut_trigger = 1024;
                const int handle = pi_open_image(ctx, "tiff", copy.c_str(), nullptr, 0);
                ctx->alloc_proc = g_alloc;
                ctx->realloc_proc = g_realloc;
                const bool cut = g_cut_path.empty();
                const bool reported = handle == -1 && (ctx->last_error == PW_ERR_IMAGE_FILE ||
                                                       ctx->last_error == PW_ERR_IMAGE_DATA);
                std::_Exit(cut && (handle == 0 || reported) ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST(ImageTable, GrowsAndReusesClosedRecords)
{
    MemoryDoc doc(0);
    WriterContext* ctx = doc.get();
    const std::string path = Fixture("gray.jpg");
    // 129 opens of the same file take handles 0 to 128 in order, and the table then has room for
    // 256.
    for (int i = 0; i < 129; ++i)
        ASSERT_EQ(pi_open_image(ctx, "jpeg", path.c_str(), nullptr, 0), i);
    EXPECT_EQ(ctx->image_capacity, 256);
    // Closing record 3 frees it and the next open reuses it. The XObject count goes on to 130, so
    // XObjects are not reused along with records.
    pi_close_image(ctx, 3);
    EXPECT_EQ(pi_open_image(ctx, "jpeg", path.c_str(), nullptr, 0), 3);
    EXPECT_EQ(ctx->xobject_count, 130);
    // A failed open clears the masked flag and leaves the record free.
    ctx->next_image_masked = 1;
    EXPECT_EQ(pi_open_image_by_code(ctx, PI_CODE_JPEG, path.c_str()), -1);   // image 0 is no mask
    EXPECT_EQ(ctx->last_error, PW_ERR_IMAGE_MASK);
    EXPECT_EQ(ctx->next_image_masked, 0);
    // The failed open kept no record, so the GIF takes the next free one, 129.
    EXPECT_EQ(pi_open_image_by_code(ctx, PI_CODE_GIF, Fixture("indexed.gif").c_str()), 129);
    // Code 7 is no image type, and a JPEG path opened as a TIFF page is refused; both give -1.
    EXPECT_EQ(pi_open_image_by_code(ctx, 7, path.c_str()), -1);
    EXPECT_EQ(pi_open_image_page(ctx, PI_CODE_TIFF, path.c_str(), 1), -1);
}

// Allocation failure at every call while images are opened on a page: the
// open gives -1 or the document has failed, and nothing leaks.
TEST(ImageTable, AllocationFailureAtEveryCall)
{
    const struct {
        const char* type;
        std::string path;
    } images[] = {
        {"jpeg", Fixture("rgb.jpg")},
        {"gif", Fixture("transparent17.gif")},
        {"gif", Fixture("deferred_clear.gif")},
        {"png", Fixture("palette4.png")},
        {"png", Fixture("rgba.png")},
        {"tiff", Fixture("g4_strips.tif")},
        {"tiff", Fixture("rgba_none.tif")},
    };
    // The run really allocates: tables, buffers, decoder.
    qctest::SweepAllocationFailures(20, [&images](WriterContext* ctx) {
        // The sweep may pass no context, when creating it failed; there is then nothing to run.
        if (!ctx)
            return;
        // Each step runs only while every step before it succeeded. ok ends up telling whether the
        // whole run did, and is handed to ExpectFailureNoticed.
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
        qctest::ExpectFailureNoticed(ctx, ok);
        // As in MemoryDoc, nothing more is to be written when the context is freed.
        ctx->save_mode = 3;
    });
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
    // Only image 1 is placed. The page's /XObject dictionary must list /I<tag>1 alone, with its
    // object number, and a ProcSet with /ImageC and /ImageI.
    pi_place_image(ctx, 1, 0, 0, 1);
    // Drops the XObjects written before the page, so Output after pw_end_page holds what the page
    // wrote.
    doc.Output();
    ASSERT_EQ(pw_end_page(ctx), 1);
    const std::string tag = ctx->resource_name_tag;
    const std::string out = doc.Output();
    const std::string object = std::to_string(ctx->xobjects[1].object_number);
    EXPECT_NE(out.find(" <</XObject  <</I" + tag + "1 " + object + " 0 R >> /ProcSet[/PDF /ImageC/ImageI] "),
              std::string::npos)
        << out;
    // Ending the page clears the image's on-page flag, so the next page starts with no images
    // listed.
    EXPECT_EQ(ctx->xobjects[1].flags & PI_XOBJECT_ON_PAGE, 0);
}

TEST(ImageResources, MergeIntoAStampedPage)
{
    MemoryDoc doc(0);
    WriterContext* ctx = doc.get();
    std::string untouched = "<< /Font << /F1 4 0 R >> >>";
    // With no images and no patterns, both merges succeed and change nothing.
    EXPECT_EQ(pi_merge_page_xobjects(ctx, &untouched), 1);   // an empty table
    EXPECT_EQ(untouched, "<< /Font << /F1 4 0 R >> >>");
    EXPECT_EQ(pc_merge_page_patterns(ctx, &untouched), 1);
    EXPECT_EQ(untouched, "<< /Font << /F1 4 0 R >> >>");

    ASSERT_EQ(pi_open_image(ctx, "jpeg", Fixture("rgb.jpg").c_str(), nullptr, 0), 0);
    // The entry to merge: the image's resource name and its XObject, object 1, the first object
    // this document wrote.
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
    // Before each merge, image 0 is marked as on the page and the used range is cleared. "direct"
    // appends to the existing /XObject dictionary. "absent" adds a new one at the start of
    // /Resources, ignoring the /XObject key inside /Font. "present" adds nothing twice. Each merge
    // clears the flag again.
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
    // Pattern 0 is object 20, with used_on_page (its third field) set to 1; the merge clears it.
    ctx->pattern_count = 1;
    const std::string p = "/P" + std::string(ctx->resource_name_tag) + "0 20 0 R";
    // Only a /Pattern key of the resource dictionary itself counts. The name inside the
    // /ColorSpace array and /PatternType are left as they are, and a new /Pattern dictionary goes
    // first.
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
    // The same capture as Placed: runs one action and returns only the bytes it wrote.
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

    // The middle field of PatternEntry follows the comments: 2 for an uncoloured pattern, 1 for a
    // coloured one.
    ctx->patterns[0] = PatternEntry{30, 2, 0};   // uncoloured
    ctx->patterns[1] = PatternEntry{31, 1, 0};   // coloured
    ctx->pattern_count = 2;
    EXPECT_EQ(drawn([&] { pc_set_color(ctx, "fill", "rgb", 0, 0, 1, 0); }), "0 0 1 rg ");
    // An uncoloured pattern needs an underlying colour. The current RGB fill becomes the
    // components before the pattern name, in colour space 0, which captured RGB beneath it.
    EXPECT_EQ(drawn([&] { pc_set_color(ctx, "fill", "pattern", 0, 0, 0, 0); }),
              "/CS" + tag + "0 cs 0 0 1/P" + tag + "0 scn ");
    EXPECT_EQ(ctx->color_spaces[0].captured.kind, PC_COLOR_RGB);
    // The level now holds the pattern: the earlier RGB colour is written again.
    EXPECT_EQ(drawn([&] { pc_set_color(ctx, "fill", "rgb", 0, 0, 1, 0); }), "0 0 1 rg ");
    // A coloured pattern needs no components, so the plain /Pattern spaces serve; "both" sets fill
    // and stroke.
    EXPECT_EQ(drawn([&] { pc_set_color(ctx, "both", "pattern", 1, 0, 0, 0); }),
              "/Pattern cs /P" + tag + "1 scn /Pattern CS /P" + tag + "1 SCN ");
    // The stroke now holds pattern 1, so uncoloured pattern 0 would have a pattern as its
    // underlying colour. It is refused and nothing is written.
    EXPECT_EQ(drawn([&] { pc_set_color(ctx, "stroke", "pattern", 0, 0, 0, 0); }), "");
    EXPECT_EQ(ctx->last_error, PW_ERR_PATTERN_UNDERLYING);   // a pattern under a pattern
    EXPECT_EQ(drawn([&] { pc_set_pattern_color(ctx, "fill", 2); }), "");
    EXPECT_EQ(ctx->last_error, PW_ERR_PATTERN_INDEX);
    // Both used patterns are listed once. A second call writes nothing, so no pattern is listed
    // twice on a page.
    EXPECT_EQ(drawn([&] { pc_write_page_patterns(ctx); }),
              "/Pattern <</P" + tag + "0 30 0 R /P" + tag + "1 31 0 R >> ");
    EXPECT_EQ(drawn([&] { pc_write_page_patterns(ctx); }), "");
}

// ---------------------------------------------------------------------------
// Whole files judged by the outside tools

using minipdf::Pixels;
using minipdf::ReadPpm;

bool HaveTools()
{
    // All four tools must be present; ImageMagick is called under the name convert-im6.q16.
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
    bool cmyk = false;      // compared as CMYK samples, not as RGB
};

// JPEG rows allow a difference of 8 per sample, the GIF rows none. leading100.jpg is compared with
// rgb.jpg, since its stream is rgb.jpg's data after the leading bytes.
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

// Every PNG fixture that opens. 16-bit samples are cut, not rounded, to 8
// bits, and alpha is composited by mutool: one step of difference.
const Placement kPngPlacements[] = {
    {"rgb640.png", "png", "rgb640.png", "image", 0},
    {"rgb.png", "png", "rgb.png", "image", 0},
    {"many_idat.png", "png", "many_idat.png", "image", 0},
    {"gray1.png", "png", "gray1.png", "image", 0},
    {"gray2.png", "png", "gray2.png", "image", 0},
    {"gray4.png", "png", "gray4.png", "image", 0},
    {"gray8.png", "png", "gray8.png", "image", 0},
    {"palette1.png", "png", "palette1.png", "image", 0},
    {"palette2.png", "png", "palette2.png", "image", 0},
    {"palette4.png", "png", "palette4.png", "image", 0},
    {"palette11.png", "png", "palette11.png", "image", 0},
    {"palette8.png", "png", "palette8.png", "image", 0},
    {"no_iend.png", "png", "palette4.png", "image", 0},
    {"rgb_trns.png", "png", "rgb_trns.png", "image", 0},
    {"phys2835.png", "png", "phys2835.png", "image", 0},
    {"interlaced.png", "png", "interlaced.png", "image", 0},
    {"rgb48.png", "png", "rgb48.png", "image", 1},
    {"rgba.png", "png", "rgba.png", "image", 1},
    {"graya.png", "png", "graya.png", "image", 1},
    {"sbit_gray_interlaced.png", "png", "sbit_gray_interlaced.png", "image", 0},
    {"gray16_trns.png", "png", "gray16_trns.png", "image", 1},
    {"trns_255_255_0.png", "png", "trns_255_255_0.png", "image", 0},
    {"transparent.png", "png", "transparent.png", "image", 0},
    {"trns_200_130.png", "png", "trns_200_130.png", "image", 1},
    {"palette_alphas.png", "png", "palette_alphas.png", "image", 1},
    {"palette_alphas4.png", "png", "palette_alphas4.png", "image", 1},
    {"palette_half.png", "png", "palette_half.png", "image", 1},
};

// Every TIFF fixture that opens (the first page of a file of several).
const Placement kTiffPlacements[] = {
    {"g4_fax.tif", "tiff", "g4_fax.tif", "ccitt", 0},
    {"g4_black_is_zero.tif", "tiff", "g4_black_is_zero.tif", "ccitt", 0},
    {"g4_strips.tif", "tiff", "g4_strips.tif", "ccitt", 0},
    {"g4_lsb2msb.tif", "tiff", "g4_lsb2msb.tif", "ccitt", 0},
    {"g3_1d.tif", "tiff", "g3_1d.tif", "ccitt", 0},
    {"g3_2d.tif", "tiff", "g3_2d.tif", "ccitt", 0},
    {"g3_fill.tif", "tiff", "g3_fill.tif", "ccitt", 0},
    {"mh.tif", "tiff", "mh.tif", "ccitt", 0},
    {"lzw_strips.tif", "tiff", "lzw_strips.tif", "image", 0},
    {"lzw_gray_white.tif", "tiff", "lzw_gray_white.tif", "image", 0},
    {"lzw_palette.tif", "tiff", "lzw_palette.tif", "image", 0},
    {"lzw_rgb_pred2.tif", "tiff", "lzw_rgb_pred2.tif", "image", 0},
    {"deflate_pred2.tif", "tiff", "deflate_pred2.tif", "image", 0},
    {"deflate32946.tif", "tiff", "deflate32946.tif", "image", 0},
    {"dpcm118.tif", "tiff", "dpcm118.tif", "image", 0},
    {"packbits_gray.tif", "tiff", "packbits_gray.tif", "image", 0},
    {"packbits_bilevel.tif", "tiff", "packbits_bilevel.tif", "image", 0},
    {"palette_8bit_map.tif", "tiff", "palette_8bit_map.tif", "image", 0},
    {"rgb_none.tif", "tiff", "rgb_none.tif", "image", 0},
    {"palette_none.tif", "tiff", "palette_none.tif", "image", 0},
    {"bilevel_white_none.tif", "tiff", "bilevel_white_none.tif", "image", 0},
    {"tiled_none.tif", "tiff", "tiled_none.tif", "image", 0},
    {"four_samples_six_strips.tif", "tiff", "rgb_none.tif", "image", 0},
    {"rgba_none.tif", "tiff", "rgba_none.tif", "image", 1},
    {"rgb_lzw_alpha.tif", "tiff", "rgb_lzw_alpha.tif", "image", 1},
    {"graya_none.tif", "tiff", "graya_none.tif", "image", 1},
    {"three_pages.tif", "tiff", "three_pages.tif", "image", 0},
    {"ifd_loop.tif", "tiff", "ifd_loop.tif", "image", 0},
    {"lzw_compat.tif", "tiff", "lzw_compat.tif", "image", 0},
    {"cmyk_lzw.tif", "tiff", "cmyk_lzw.tif", "image", 0, true},
    {"cmyk_none.tif", "tiff", "cmyk_none.tif", "image", 0, true},
};

// Reads a binary PAM of 4 samples per pixel (mutool's CMYK output).
std::vector<unsigned char> ReadCmykPam(const std::string& bytes, int* width, int* height)
{
    // The header runs from "P7\n" to "ENDHDR\n". Keys other than WIDTH, HEIGHT and DEPTH, such as
    // MAXVAL and TUPLTYPE, have their value read and dropped.
    const std::size_t end = bytes.find("ENDHDR\n");
    if (bytes.compare(0, 3, "P7\n") != 0 || end == std::string::npos)
        return {};
    std::istringstream header(bytes.substr(3, end - 3));
    std::string key;
    int depth = 0;
    while (header >> key) {
        if (key == "WIDTH")
            header >> *width;
        else if (key == "HEIGHT")
            header >> *height;
        else if (key == "DEPTH")
            header >> depth;
        else
            header >> key;
    }
    // Samples start 7 bytes after ENDHDR, past its newline, and must fill width × height × 4
    // bytes; 32 x 16 gives 2048. A bad header, another depth or too few bytes give an empty
    // vector.
    const std::size_t n = static_cast<std::size_t>(*width) * *height * 4;
    if (depth != 4 || end + 7 + n > bytes.size())
        return {};
    return std::vector<unsigned char>(bytes.begin() + static_cast<std::ptrdiff_t>(end + 7),
                                      bytes.begin() + static_cast<std::ptrdiff_t>(end + 7 + n));
}

// Renders page `page` of `pdf` at one point per pixel and compares it with
// `image` decoded by ImageMagick (its first frame, flattened on white; CMYK
// images sample by sample in CMYK).
void CompareRendering(const std::string& pdf, int page, const Placement& p)
{
    // At 72 dpi one pixel is one point, and RenderAll sizes each page to the image's width and
    // height, so the rendering and the reference come out the same size. [0] takes the image's
    // first frame.
    const std::string rendered = Scratch() + (p.cmyk ? "page.pam" : "page.ppm");
    const std::string reference = Scratch() + "reference.raw";
    ASSERT_EQ(minipdf::Run("mutool", {"draw", "-q", "-r", "72", "-c", p.cmyk ? "cmyk" : "rgb", "-o", rendered,
                                      pdf, std::to_string(page)})
                  .exit_code,
              0);
    std::vector<unsigned char> a, b;
    if (p.cmyk) {
        int width = 0, height = 0;
        a = ReadCmykPam(ReadFile(rendered), &width, &height);
        ASSERT_EQ(minipdf::Run("convert-im6.q16", {Fixture(p.reference) + "[0]", "-depth", "8", "cmyk:" + reference})
                      .exit_code,
                  0);
        const std::string raw = ReadFile(reference);
        b.assign(raw.begin(), raw.end());
    } else {
        // Transparent pixels are flattened on white, as a page behind the image would show them.
        ASSERT_EQ(minipdf::Run("convert-im6.q16", {Fixture(p.reference) + "[0]", "-background", "white", "-alpha",
                                                   "remove", "-colorspace", "sRGB", "-depth", "8",
                                                   "ppm:" + reference})
                      .exit_code,
                  0);
        const Pixels pa = ReadPpm(ReadFile(rendered));
        const Pixels pb = ReadPpm(ReadFile(reference));
        ASSERT_EQ(pa.width, pb.width);
        ASSERT_EQ(pa.height, pb.height);
        a = pa.rgb;
        b = pb.rgb;
    }
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    int worst = 0;
    // Both bytes are promoted to int before the subtraction, so the difference can be negative and
    // std::abs sees it.
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    EXPECT_LE(worst, p.tolerance);
}

// Writes every image of `placements` on a page of its own into a new PDF
// 1.4 and judges the file: qpdf --check, the encoding pdfimages lists for
// each page's first image, and every page's rendering. `before` runs first
// (an image that is refused must leave the file sound).
template <std::size_t N, typename Before>
void RenderAll(const std::string& name, const Placement (&placements)[N], Before before)
{
    const std::string pdf = Scratch() + name;
    // pw_create_writer writes to the named file at PDF 1.4.
    WriterContext* ctx = pw_create_writer(pdf.c_str(), 14);
    ASSERT_NE(ctx, nullptr);
    before(ctx);
    // Each image gets a page exactly its size in points and is placed at the origin at scale 1. It
    // is then closed, freeing its record before the next open.
    for (const Placement& p : placements) {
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
    // "page num type width height color comp bpc enc ...": the first image of
    // each page (strips of one image follow it, soft masks are listed apart).
    std::istringstream list(minipdf::Run("pdfimages", {"-list", pdf}).output);
    std::string line;
    // The two header lines of pdfimages -list are skipped.
    std::getline(list, line);
    std::getline(list, line);
    // Indexed by page number from 1 to N; index 0 stays unused. The first image row of each page
    // wins, so later strips of the same image do not replace its encoding, and soft-mask rows are
    // passed over.
    std::vector<std::string> encodings(N + 1);
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        // Only the first nine columns are read. f[8] is enc, and f[2] is the type column, where
        // soft masks say "smask".
        for (std::string field; f.size() < 9 && fields >> field;)
            f.push_back(field);
        if (f.size() < 9 || f[2] == "smask")
            continue;
        const std::size_t page = static_cast<std::size_t>(std::atoi(f[0].c_str()));
        if (page >= 1 && page <= N && encodings[page].empty())
            encodings[page] = f[8];
    }
    int page = 1;
    for (const Placement& p : placements) {
        SCOPED_TRACE(p.file);
        EXPECT_EQ(encodings[static_cast<std::size_t>(page)], p.encoding);
        CompareRendering(pdf, page++, p);
    }
}

TEST(ImageFiles, NewFileRendersLikeTheImages)
{
    if (!HaveTools())
        GTEST_SKIP() << "qpdf, mutool, pdfimages or ImageMagick is not installed";
    RenderAll("images.pdf", kPlacements, [](WriterContext*) {});
}

TEST(ImageFiles, PngFilesRenderLikeTheImages)
{
    if (!HaveTools())
        GTEST_SKIP() << "qpdf, mutool, pdfimages or ImageMagick is not installed";
    // PNGs whose image data do not check are refused after their XObject
    // (and palette) were written: nothing they wrote may break the file.
    RenderAll("png.pdf", kPngPlacements, [](WriterContext* ctx) {
        // Broken PNGs are opened and refused before any page is written. Their partly written
        // objects stay in the file that qpdf checks.
        for (const char* name : {"idat_cut.png", "rows_short.png", "idat_split.png", "zlib_damaged.png"})
            EXPECT_EQ(pi_open_image(ctx, "png", Fixture(name).c_str(), nullptr, 0), -1) << name;
    });
}

TEST(ImageFiles, TiffFilesRenderLikeTheImages)
{
    if (!HaveTools())
        GTEST_SKIP() << "qpdf, mutool, pdfimages or ImageMagick is not installed";
    RenderAll("tiff.pdf", kTiffPlacements, [](WriterContext*) {});
}

TEST(ImageFiles, EncryptedFileDecryptsToTheImage)
{
    if (!HaveTools())
        GTEST_SKIP() << "qpdf, mutool, pdfimages or ImageMagick is not installed";
    for (const char* encryption : {"rc4", "aes"}) {
        const std::string pdf = Scratch() + encryption + ".pdf";
        WriterContext* ctx = pw_create_writer(pdf.c_str(), 16);
        ASSERT_NE(ctx, nullptr);
        // Mode 3 for "aes" and 1 for "rc4". qpdf then needs the user password to check and decrypt
        // the file.
        const int mode = std::strcmp(encryption, "aes") == 0 ? 3 : 1;
        ASSERT_EQ(pw_setup_encryption(ctx, mode, 0xFFC, 16, "owner", "user"), 1) << encryption;
        // Pass-through data, writer-compressed rows, a soft mask and strips.
        const Placement pages[] = {
            kPlacements[1],
            {"pamtogif.gif", "gif", "pamtogif.gif", "image", 0},
            {"rgba.png", "png", "rgba.png", "image", 1},
            {"g4_strips.tif", "tiff", "g4_strips.tif", "ccitt", 0},
        };
        for (const Placement& p : pages) {
            const int handle = pi_open_image(ctx, p.type, Fixture(p.file).c_str(), nullptr, 0);
            ASSERT_GE(handle, 0) << p.file;
            const ImageRecord* r = pi_open_record(ctx, handle);
            ASSERT_EQ(pw_begin_page(ctx, r->width, r->height, 0), 1);
            pi_place_image(ctx, handle, 0, 0, 1);
            ASSERT_EQ(pw_end_page(ctx), 1);
        }
        ASSERT_EQ(pw_close_document(ctx), 1);
        const minipdf::ToolResult check = minipdf::Run("qpdf", {"--password=user", "--check", pdf});
        EXPECT_EQ(check.exit_code, 0) << check.output;
        const std::string plain = Scratch() + encryption + "_plain.pdf";
        ASSERT_EQ(minipdf::Run("qpdf", {"--password=user", "--decrypt", pdf, plain}).exit_code, 0);
        // The decrypted copy must render each page like its image.
        for (int page = 1; page <= 4; ++page)
            CompareRendering(plain, page, pages[page - 1]);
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
    // The reader settings are set up before the ReaderDocument and released after its block ends,
    // so the reader is destroyed first.
    pw_reader_settings_init();
    {
        ReaderDocument reader(pdf.c_str(), nullptr, nullptr, 0, nullptr);
        ASSERT_TRUE(reader.isOk());
        WriterContext* ctx = pw_open_for_update(&reader, nullptr);
        ASSERT_NE(ctx, nullptr);
        for (int page = 1; page <= 2; ++page) {
            // For each page: begin the overlay, open and place one image, close it, write the
            // overlay, then mark the update pending.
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
    // pdfimages must list the JPEG's data as jpeg and the GIF's as image.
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
    // magick.gif is 40 × 30 and is placed at the origin at scale 1, rendered at 72 dpi, so its top
    // row lands 30 pixels above the bottom. That is row page.height − 30, column 0, at 3 bytes per
    // pixel, and its pixel must equal the image's first pixel.
    const std::size_t row = static_cast<std::size_t>(page.height - 30) * page.width * 3;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(page.rgb[row + static_cast<std::size_t>(i)], image.rgb[static_cast<std::size_t>(i)]);
}

}  // namespace

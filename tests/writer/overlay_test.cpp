// Page overlay: the edits of a page object text (/Contents rebuilt around the
// new streams, keys of the page's own dictionary only, procedure sets), the
// resource merges on resource texts (direct, nested, already present), and
// stamping real files of several kinds through an incremental update, checked
// with the outside validators (qpdf, pdfinfo, pdftotext, Ghostscript).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "fonts/font_record.h"
#include "minimal_pdf_helpers.h"
#include "writer/overlay.h"
#include "writer/detail/reader_imp.h"
#include "writer/reader_document.h"
#include "writer/text.h"
#include "writer/update.h"

namespace fs = std::filesystem;

namespace {

// Runs of white space become one blank, so cases read as PDF, not as spacing.
std::string squeeze(const std::string& text)
{
    std::string out;
    for (char c : text) {
        const bool space = c == ' ' || c == '\r' || c == '\n';
        if (space && (out.empty() || out.back() == ' '))
            continue;
        out += space ? ' ' : c;
    }
    if (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---------------------------------------------------------------------------
// Text edits on page texts

TEST(OverlayText, ContentsAreRebuiltAroundTheNewStreams)
{
    struct Case {
        const char* name;
        const char* page;
        const char* rebuilt;   // "U" stands for the under-streams, "O" for the over-streams
    } cases[] = {
        {"reference", "5 0 obj << /Type /Page /Contents 7 0 R /Parent 2 0 R >> endobj ",
         "5 0 obj << /Type /Page /Contents [ U 7 0 R O ] /Parent 2 0 R >> endobj"},
        {"array", "5 0 obj << /Contents [ 7 0 R 8 0 R ] >> endobj ",
         "5 0 obj << /Contents [U 7 0 R 8 0 R O ] >> endobj"},
        {"absent", "5 0 obj << /Type /Page >> endobj ",
         "5 0 obj << /Contents [ U O ] /Type /Page >> endobj"},
        {"nested key is not the page's",
         "5 0 obj << /Annots [ << /Contents (a [note]) >> ] /Contents 7 0 R >> endobj ",
         "5 0 obj << /Annots [ << /Contents (a [note]) >> ] /Contents [ U 7 0 R O ] >> endobj"},
        {"null", "5 0 obj << /Contents null >> endobj ", "5 0 obj << /Contents [ U O ] >> endobj"},
    };
    for (const Case& c : cases) {
        std::string head, middle, tail;
        pw_split_page_contents(c.page, &head, &middle, &tail);
        EXPECT_EQ(squeeze(head + "U " + middle + "O " + tail), c.rebuilt) << c.name;
    }
}

TEST(OverlayText, KeysAreThoseOfTheOutermostDictionary)
{
    struct Case {
        const char* text;
        const char* key;
        long at;   // -1: not a key of the page's own dictionary
    } cases[] = {
        {"1 0 obj << /A (/Parent 9 0 R) /Parent 2 0 R >>", "/Parent", 30},
        {"<< /Resources << /Font << /F1 4 0 R >> >> /FontX 1 >>", "/Font", -1},
        {"<< /FontDescriptor 7 0 R >>", "/Font", -1},
        {"<< /Kids [ << /Rotate 90 >> ] /A <4142> >>", "/Rotate", -1},
        {"<< /parent 2 0 R >>", "/Parent", -1},   // names compare exactly
        {"<< /Type /MediaBox >>", "/MediaBox", -1},   // a value, not a key
    };
    for (const Case& c : cases) {
        const std::size_t at = pw_text_top_level_key(c.text, c.key);
        EXPECT_EQ(at == std::string::npos ? -1L : static_cast<long>(at), c.at) << c.text;
    }
}

// A context with a document begun and Helvetica used on the current page.
struct OverlayMerge : ::testing::Test {
    void SetUp() override
    {
        ctx = minipdf::OpenDocument(0);
        ASSERT_TRUE(ctx);
        font = pf_find_font(ctx.get(), "Helvetica", "winansi", 0);
        ASSERT_GE(font, 0);
    }
    void UseFont() { ctx->fonts[font]->used_on_page = 1; }
    std::string FontEntry() const
    {
        return "/F" + std::string(ctx->resource_name_tag) + std::to_string(font) + " " +
               std::to_string(ctx->fonts[font]->object_number) + " 0 R";
    }
    minipdf::ContextPtr ctx;
    int font = -1;
};

TEST_F(OverlayMerge, ProcedureSetsTable)
{
    struct Case {
        const char* name;
        int bits;
        const char* before;
        const char* after;
    } cases[] = {
        {"absent", 8, "/Resources << /Font << >> >>", "/Resources <</ProcSet[/PDF /Text] /Font << >> >>"},
        {"absent, no bits", 0, "<< >>", "<</ProcSet[/PDF ] >>"},
        {"array lacks a name", 9, "<< /ProcSet [ /PDF ] >>", "<< /ProcSet [ /PDF /ImageB/Text] >>"},
        {"array has it (unchanged)", 8, "<< /ProcSet [ /PDF /Text ] >>", "<< /ProcSet [ /PDF /Text ] >>"},
        {"single name", 8, "<< /ProcSet /PDF /Font << >> >>", "<< /ProcSet [/PDF/Text ] /Font << >> >>"},
        {"nested ProcSet is not ours", 8, "<< /XObject << /ProcSet [ ] >> >>",
         "<</ProcSet[/PDF /Text] /XObject << /ProcSet [ ] >> >>"},
    };
    for (const Case& c : cases) {
        ctx->procset_bits = c.bits;
        std::string text = c.before;
        EXPECT_EQ(pw_merge_procset(ctx.get(), &text), 1) << c.name;
        EXPECT_EQ(squeeze(text), c.after) << c.name;
    }
}

// Merging twice changes nothing the second time (a shared dictionary must not
// grow page by page), and entries go into the dictionary they belong to.
TEST_F(OverlayMerge, ResourceMergesAreExactAndIdempotent)
{
    const std::string entry = FontEntry();
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    } cases[] = {
        {"direct /Font", "/Resources << /ProcSet [ /PDF /Text ] /Font << /F1 4 0 R >> >> ",
         "/Resources << /ProcSet [ /PDF /Text ] /Font << /F1 4 0 R " + entry + " >> >>"},
        {"no /Font, a nested dictionary",
         "/Resources << /ProcSet [ /PDF /Text ] /XObject << /X1 9 0 R >> >> ",
         "/Resources <</Font << " + entry + " >> /ProcSet [ /PDF /Text ] /XObject << /X1 9 0 R >> >>"},
        {"name already present",
         "/Resources << /ProcSet [ /PDF /Text ] /Font << " + entry + " >> >> ",
         "/Resources << /ProcSet [ /PDF /Text ] /Font << " + entry + " >> >>"},
        {"rest of a page text", "/Resources << /ProcSet [/PDF /Text] >> /Parent 2 0 R >> endobj ",
         "/Resources <</Font << " + entry + " >> /ProcSet [/PDF /Text] >> /Parent 2 0 R >> endobj"},
    };
    for (const Case& c : cases) {
        ctx->procset_bits = 8;
        UseFont();
        std::string text = c.before;
        ASSERT_EQ(pw_merge_page_resources(ctx.get(), &text), 1) << c.name;
        EXPECT_EQ(squeeze(text), squeeze(c.after)) << c.name;
        const std::string once = text;
        UseFont();
        ASSERT_EQ(pw_merge_page_resources(ctx.get(), &text), 1) << c.name;
        EXPECT_EQ(text, once) << c.name << ": second merge";
    }
}

// ---------------------------------------------------------------------------
// Stamping real files

const char kStamp[] = "OVERLAYSTAMP";

struct Source {
    std::string path;
    const char* password = nullptr;   // owner password, when encrypted
};

// A folder of this test process for the files of `kind`.
std::string scratch_dir(const std::string& kind)
{
    const fs::path dir = fs::temp_directory_path() /
                         ("quillcraft_overlay_" + kind + "_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir.string();
}

// The generator's three-page file, turned into `kind` by the outside tools.
Source make_source(const std::string& kind)
{
    const std::string dir = scratch_dir(kind);
    const std::string base = dir + "/" + kind + "_base.pdf";
    const std::string out = dir + "/" + kind + ".pdf";
    const bool generated = kind == "plain" || kind.rfind("inherit", 0) == 0;
    std::vector<std::string> gen{QC_SOURCE_DIR "/tools/fixtures/make_fixture.py"};
    if (kind.rfind("inherit", 0) == 0 || kind == "objstm")
        gen.push_back("--inherit");
    gen.push_back(generated ? out : base);
    EXPECT_EQ(minipdf::Run("python3", gen).exit_code, 0);
    Source source{out};
    if (kind == "objstm") {
        minipdf::Run("qpdf", {"--object-streams=generate", base, out});
    } else if (kind == "rc4") {
        minipdf::Run("qpdf", {"--allow-weak-crypto", "--encrypt", "user", "owner", "128", "--use-aes=n", "--", base, out});
        source.password = "owner";
    } else if (kind == "aes") {
        minipdf::Run("qpdf", {"--encrypt", "user", "owner", "128", "--use-aes=y", "--", base, out});
        source.password = "owner";
    } else if (kind == "gs") {
        minipdf::Run("gs", {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                            "-sOutputFile=" + out, base});
    }
    EXPECT_TRUE(fs::exists(out)) << kind;
    return source;
}

// Stamps `pages` (all when empty) of `source` in one update; page 2, when
// stamped, gets its stamp under its own content (the background option).
void stamp(const Source& source, std::vector<int> pages)
{
    pw_reader_settings_init();
    ReaderDocument reader(source.path, source.password, nullptr, 0, nullptr);
    ASSERT_TRUE(reader.isOk()) << source.path;
    WriterContext* ctx = pw_open_for_update(&reader, nullptr);
    ASSERT_NE(ctx, nullptr);
    if (pages.empty()) {
        for (int p = 1; p <= reader.getCatalog()->getNumPages(); ++p)
            pages.push_back(p);
    }
    const int font = pf_find_font(ctx, "Helvetica", "winansi", 0);
    ASSERT_GE(font, 0);
    for (int p : pages) {
        const int stream = pw_begin_page_overlay(ctx, &reader, p);
        ASSERT_EQ(stream, 3) << "page " << p;
        if (p == 2)
            ctx->content_under[stream - 1] = 1;
        pc_set_font(ctx, font, 20);
        pc_show_xy(ctx, kStamp, 100, 300);
        EXPECT_EQ(pw_write_page_overlay(ctx, &reader, p), 1) << "page " << p;
        ctx->update->update_pending = 1;
    }
    EXPECT_EQ(pw_finish_update(ctx, &reader), 1);
}

std::vector<std::string> password_args(const Source& s, const char* flag)
{
    if (!s.password)
        return {};
    return {std::string(flag) + s.password};
}

// "Page N size/rot" lines of pdfinfo for every page.
std::string page_boxes(const Source& s)
{
    std::vector<std::string> args;
    if (s.password)
        args = {"-opw", s.password};
    args.insert(args.end(), {"-f", "1", "-l", "3", s.path});
    std::istringstream lines(minipdf::Run("pdfinfo", args).output);
    std::string boxes;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Page ", 0) == 0 && line.find("Pages:") == std::string::npos)
            boxes += squeeze(line) + "\n";
    }
    return boxes;
}

std::string page_text(const Source& s, int page)
{
    std::vector<std::string> args;
    if (s.password)
        args = {"-opw", s.password};
    const std::string p = std::to_string(page);
    args.insert(args.end(), {"-f", p, "-l", p, s.path, "-"});
    return minipdf::Run("pdftotext", args).output;
}

void check_stamped(const std::string& kind, const std::vector<int>& pages)
{
    for (const char* tool : {"qpdf", "pdfinfo", "pdftotext", "gs", "python3"}) {
        if (!minipdf::HaveTool(tool))
            GTEST_SKIP() << tool << " is not installed";
    }
    const Source source = make_source(kind);
    const std::string original = read_file(source.path);
    const std::string boxes = page_boxes(source);
    ASSERT_NE(boxes.find("rot"), std::string::npos) << boxes;

    stamp(source, pages);
    if (::testing::Test::HasFatalFailure())
        return;

    const std::string updated = read_file(source.path);
    ASSERT_GT(updated.size(), original.size());
    EXPECT_EQ(updated.compare(0, original.size(), original), 0) << "the source bytes changed";

    std::vector<std::string> check = password_args(source, "--password=");
    check.insert(check.end(), {"--check", source.path});
    const minipdf::ToolResult qpdf = minipdf::Run("qpdf", check);
    EXPECT_EQ(qpdf.exit_code, 0) << qpdf.output;
    EXPECT_EQ(qpdf.output.find("WARNING"), std::string::npos) << qpdf.output;

    EXPECT_EQ(page_boxes(source), boxes) << "sizes or rotations changed";

    for (int p = 1; p <= 3; ++p) {
        const std::string text = page_text(source, p);
        EXPECT_NE(text.find("Page " + std::to_string(p)), std::string::npos) << kind << " page " << p;
        const bool stamped = pages.empty() || std::find(pages.begin(), pages.end(), p) != pages.end();
        EXPECT_EQ(text.find(kStamp) != std::string::npos, stamped) << kind << " page " << p;
    }

    // Ghostscript reports trouble on its output and still exits 0.
    std::vector<std::string> gs{"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sstderr=%stdout",
                                "-sDEVICE=nullpage"};
    if (source.password)
        gs.push_back(std::string("-sPDFPassword=") + source.password);
    gs.push_back(source.path);
    const minipdf::ToolResult render = minipdf::Run("gs", gs);
    EXPECT_EQ(render.exit_code, 0);
    EXPECT_EQ(render.output, "") << kind;

    if (!::testing::Test::HasFailure())
        fs::remove_all(fs::path(source.path).parent_path());   // kept for a look when failed
}

// Frames page 1 of the file at `path` with the overlay streams and nothing
// drawn in them, in an update of its own; streams are left uncompressed so
// that the frame can be found in the file's bytes.
void frame_first_page(const std::string& path, const char* password)
{
    pw_reader_settings_init();
    ReaderDocument reader(path, password, nullptr, 0, nullptr);
    ASSERT_TRUE(reader.isOk());
    WriterContext* ctx = pw_open_for_update(&reader, nullptr);
    ASSERT_NE(ctx, nullptr);
    ctx->compress_level = 0;
    ASSERT_EQ(pw_begin_page_overlay(ctx, &reader, 1), 3);
    EXPECT_EQ(pw_write_page_overlay(ctx, &reader, 1), 1);
    ctx->update->update_pending = 1;
    EXPECT_EQ(pw_finish_update(ctx, &reader), 1);
}

// The streams framed around a page's own content: the stamp is drawn in the
// page's default coordinates whatever the content does with the state stack,
// and every added stream begins and ends with a line end (a page whose last
// stream ends in a comment cannot swallow what follows).
TEST(OverlayFrame, StreamsAroundThePageContent)
{
    if (!minipdf::HaveTool("python3"))
        GTEST_SKIP() << "python3 is not installed";
    struct Case {
        const char* fixture;   // make_fixture.py --case, or "" for the plain file
        const char* under;     // the stream before the page's content
        const char* over;      // the stream after it
    } cases[] = {
        // Two saves, one restored: the other is the margin for a count off by one.
        {"", "\nq q \n", "\nQ \n"},
        {"comment-end", "\nq q \n", "\nQ \n"},
        {"extra-q", "\nq q q \n", "\nQ \n"},      // one state more restored than saved
        {"open-text", "\nq q \n", "\nET Q \n"},   // ends inside a text object
        {"open-string", "\nq q \n", "\n\n)) Q \n"},   // ends inside a string two deep
        {"open-dict", "\nq q \n", "\n\n >> Q \n"},
        {"split-content", "\nq q \n", "\nQ \n"},   // "cm" | "BT ... ET" | "Q": balanced
        {"marked-hidden", "\nq q \n", "\nEMC Q \n"},   // ends inside marked content
    };
    const std::string dir = scratch_dir("frame");
    for (const Case& c : cases) {
        const std::string path = dir + "/frame" + c.fixture + ".pdf";
        std::vector<std::string> gen{QC_SOURCE_DIR "/tools/fixtures/make_fixture.py", "--pages", "1"};
        if (*c.fixture)
            gen.insert(gen.end(), {"--case", c.fixture});
        gen.push_back(path);
        ASSERT_EQ(minipdf::Run("python3", gen).exit_code, 0);
        const std::string original = read_file(path);
        ASSERT_NO_FATAL_FAILURE(frame_first_page(path, nullptr));
        const std::string update = read_file(path).substr(original.size());
        const std::string under = std::string("stream\r\n") + c.under + "\rendstream";
        const std::string over = std::string("stream\r\n") + c.over + "\rendstream";
        const std::size_t at = update.find(under);
        EXPECT_NE(at, std::string::npos) << c.fixture << "\n" << update.substr(0, 300);
        EXPECT_NE(update.find(over, at), std::string::npos) << c.fixture << "\n" << update.substr(0, 300);
        // The drawing stream, empty here, is left out.
        EXPECT_EQ(update.find("stream\r\n\n\n\rendstream"), std::string::npos) << c.fixture;
    }
    fs::remove_all(dir);
}

// A page whose content decodes to more than is read of it (a decompression
// bomb), or holds a stream of image data that no reader takes for content (a
// JBIG2 page of 100000 x 100000 pixels, gigabytes once decoded), is stamped at
// once, with every stream of the overlay before its own content: whatever that
// content does afterwards, the stamp is drawn in the page's default state.
TEST(OverlayFrame, ContentBeyondWhatIsReadGoesOverTheStamp)
{
    for (const char* tool : {"python3", "qpdf"}) {
        if (!minipdf::HaveTool(tool))
            GTEST_SKIP() << tool << " is not installed";
    }
    struct Case {
        const char* kind;   // make_content_bomb.py
        const char* mib;
        const char* own;    // the page's own streams, as qpdf lists them
    } cases[] = {
        {"cm", "80", "    5 0 R\n"},
        {"jbig2", "1192", "    5 0 R\n    6 0 R\n"},
    };
    const std::string dir = scratch_dir("bomb");
    for (const Case& c : cases) {
        const std::string path = dir + "/" + c.kind + ".pdf";
        ASSERT_EQ(minipdf::Run("python3", {QC_SOURCE_DIR "/tools/fixtures/make_content_bomb.py", c.kind, c.mib,
                                           path})
                      .exit_code,
                  0);
        ASSERT_NO_FATAL_FAILURE(frame_first_page(path, nullptr));
        const std::string pages = minipdf::Run("qpdf", {"--show-pages", path}).output;
        const std::size_t own = pages.find(c.own);
        ASSERT_NE(own, std::string::npos) << pages;
        EXPECT_EQ(own + std::strlen(c.own), pages.size()) << pages;
        EXPECT_LT(pages.find("content:\n    "), own) << pages;
    }
    fs::remove_all(dir);
}

// The page's own content is read for its balance from the file's bytes
// where it can be (plain or Flate data, RC4-encrypted or not, the page object
// in the file or in an object stream) and through the reader otherwise
// (AES-encrypted data): the frame comes out the same on every road.
TEST(OverlayFrame, SameFrameWhereverTheContentIsReadFrom)
{
    for (const char* tool : {"python3", "qpdf"}) {
        if (!minipdf::HaveTool(tool))
            GTEST_SKIP() << tool << " is not installed";
    }
    struct Road {
        const char* name;
        std::vector<std::string> qpdf;   // turns the generator's file into this road's
        const char* password;
    } roads[] = {
        {"plain", {}, nullptr},
        {"flate", {"--compress-streams=y"}, nullptr},
        {"objstm", {"--compress-streams=y", "--object-streams=generate"}, nullptr},
        {"rc4", {"--compress-streams=y", "--allow-weak-crypto", "--encrypt", "user", "owner", "128",
                 "--use-aes=n", "--"}, "owner"},
        {"rc4-plain", {"--compress-streams=n", "--allow-weak-crypto", "--encrypt", "user", "owner",
                       "40", "--"}, "owner"},
        {"aes", {"--compress-streams=y", "--encrypt", "user", "owner", "128", "--use-aes=y", "--"},
         "owner"},
    };
    struct Fixture {
        const char* name;
        const char* frame;   // the stream that only this content's balance gives
    } fixtures[] = {{"extra-q", "\nq q q \n"}, {"open-text", "\nET Q \n"}};
    const std::string dir = scratch_dir("roads");
    for (const Fixture& f : fixtures) {
        const std::string base = dir + "/" + f.name + ".pdf";
        ASSERT_EQ(minipdf::Run("python3", {QC_SOURCE_DIR "/tools/fixtures/make_fixture.py", "--pages", "1",
                                           "--case", f.name, base})
                      .exit_code,
                  0);
        for (const Road& r : roads) {
            SCOPED_TRACE(std::string(f.name) + " " + r.name);
            const std::string path = dir + "/" + f.name + "-" + r.name + ".pdf";
            if (r.qpdf.empty()) {
                fs::copy_file(base, path, fs::copy_options::overwrite_existing);
            } else {
                std::vector<std::string> args = r.qpdf;
                args.insert(args.end(), {base, path});
                ASSERT_EQ(minipdf::Run("qpdf", args).exit_code, 0);
            }
            ASSERT_NO_FATAL_FAILURE(frame_first_page(path, r.password));
            // The update's streams as qpdf decodes (and decrypts) them.
            const std::string qdf = path + ".qdf";
            std::vector<std::string> args{"--qdf", "--object-streams=disable"};
            if (r.password)
                args.push_back(std::string("--password=") + r.password);
            args.insert(args.end(), {path, qdf});
            ASSERT_EQ(minipdf::Run("qpdf", args).exit_code, 0);
            EXPECT_NE(read_file(qdf).find(f.frame), std::string::npos);
        }
    }
    fs::remove_all(dir);
}

class OverlayStamp : public ::testing::TestWithParam<const char*> {};

TEST_P(OverlayStamp, EveryPageKeepsItsContentAndGainsTheStamp)
{
    check_stamped(GetParam(), {});
}

INSTANTIATE_TEST_SUITE_P(Kinds, OverlayStamp,
                         ::testing::Values("plain", "inherit", "objstm", "rc4", "aes", "gs"));

// Stamping one page rebuilds the page tree: the pages left alone keep the
// box, rotation and resources they inherited.
TEST(OverlayStampPartial, UnstampedPagesStayWhole)
{
    check_stamped("inherit_partial", {1});
}

}  // namespace

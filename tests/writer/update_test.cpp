// The incremental update: opening a file for update, the object serialiser and
// the tail, checked on every kind of source the converter meets (classic,
// inherited attributes, object streams with a cross-reference stream,
// linearized, RC4-40, RC4-128, AES-128, AES-256, Ghostscript's own files) with
// the outside validators, plus the byte layout of one classic tail and a
// failed write that must leave the file as it was.
//
// Fixtures are written by tools/fixtures/make_fixture.py and turned into the
// other kinds by qpdf and Ghostscript in a scratch folder.
#include "writer/update.h"

#include <gtest/gtest.h>

#include <Object.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "fonts/font_record.h"
#include "minimal_pdf_helpers.h"
#include "writer/detail/reader_objects.h"
#include "writer/overlay.h"
#include "writer/reader_document.h"
#include "writer/text.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, which
// callers such as the kind test reject with ASSERT_FALSE(original.empty()).
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The folder is built once per process and carries the process id, so two test runs at the same
// time do not overwrite each other's fixtures. The trailing slash lets callers append a bare file
// name.
std::string Scratch()
{
    static const std::string folder = [] {
        std::string f = testing::TempDir() + "update_test_" + std::to_string(::getpid()) + "/";
        fs::create_directories(f);
        return f;
    }();
    return folder;
}

// Writes a fixture with the generator; `options` are its flags.
std::string MakeFixture(const std::string& name, const std::vector<std::string>& options)
{
    // The generator gets its options first and the output path last. A failed run is only an
    // EXPECT, so the path is still returned and the later reads of the file fail on their own.
    std::string path = Scratch() + name;
    std::vector<std::string> args{std::string(QC_SOURCE_DIR) + "/tools/fixtures/make_fixture.py"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(path);
    EXPECT_EQ(minipdf::Run("python3", args).exit_code, 0) << name;
    return path;
}

// One source kind: how it is generated, which tool converts it, the password it needs and which
// pages get stamped. The test suite below lists every kind.
struct Kind {
    const char* name;
    std::vector<std::string> fixture;   // generator options
    const char* tool;                   // "qpdf", "gs" or "" (the fixture as written)
    std::vector<std::string> tool_args; // before the input and output names
    const char* password;               // user password, or null
    // kEveryPage stamps pages 1 to 3, kFirstPage only page 1, and kNoPage none, so the update
    // holds only the tail.
    enum Stamp { kEveryPage, kFirstPage, kNoPage } stamp;
};

// Test output names a case by its kind, not by the bytes of the record.
void PrintTo(const Kind& kind, std::ostream* os)
{
    *os << kind.name;
}

// Makes the source of `kind` in the scratch folder.
std::string MakeSource(const Kind& kind)
{
    // The generator's output is named "<kind>-plain.pdf". When the kind has no tool, that file is
    // itself the source.
    std::string plain = MakeFixture(std::string(kind.name) + "-plain.pdf", kind.fixture);
    if (std::string(kind.tool).empty())
        return plain;
    std::string out = Scratch() + kind.name + ".pdf";
    std::vector<std::string> args = kind.tool_args;
    // qpdf takes the input before the output, while Ghostscript takes "-o OUTPUT" before the
    // input; both get the kind's own arguments first.
    if (std::string(kind.tool) == "qpdf") {
        args.push_back(plain);
        args.push_back(out);
    } else {
        args.push_back("-o");
        args.push_back(out);
        args.push_back(plain);
    }
    minipdf::ToolResult made = minipdf::Run(kind.tool, args);
    // qpdf exits with 3 when it succeeds with warnings, so that code counts as a success here too.
    EXPECT_TRUE(made.exit_code == 0 || made.exit_code == 3) << kind.name << made.output;
    return out;
}

struct ReaderDeleter {
    void operator()(ReaderDocument* doc) const { delete doc; }
};

// The reader settings are initialised before each reader is built, and the same password is passed
// twice to the ReaderDocument constructor. `progress` may be null, as the tail tests pass.
std::unique_ptr<ReaderDocument, ReaderDeleter> OpenReader(const std::string& path,
                                                          const char* password,
                                                          std::int32_t* progress)
{
    pw_reader_settings_init();
    return std::unique_ptr<ReaderDocument, ReaderDeleter>(
        new ReaderDocument(path, password, password, 0, progress));
}

// Stamps `text` + page number over the pages `kind` names.
void Stamp(WriterContext* ctx, ReaderDocument* reader, Kind::Stamp which, int pages)
{
    // Pages are visited in ascending order, so the break ends the loop at once for kNoPage and
    // after page 1 for kFirstPage. An ASSERT failure inside this void function returns only from
    // Stamp, and the caller goes on.
    for (int page = 1; page <= pages; ++page) {
        if (which == Kind::kNoPage || (which == Kind::kFirstPage && page > 1))
            break;
        // Each page is stamped "STAMP<n>" in 18-point Helvetica at (50, 50). Opening the overlay
        // must give a positive value and writing it must give exactly 1.
        ASSERT_GT(pw_begin_page_overlay(ctx, reader, page), 0);
        int font = pf_find_font(ctx, "Helvetica", "winansi", 0);
        ASSERT_GE(font, 0);
        pc_set_font(ctx, font, 18);
        std::string text = "STAMP" + std::to_string(page);
        pc_show_xy(ctx, text.c_str(), 50, 50);
        ASSERT_EQ(pw_write_page_overlay(ctx, reader, page), 1);
    }
}

// Page lines of pdfinfo: "Page    1 size: ..." and "Page    1 rot: ...".
std::string PageLines(const std::string& path, const char* password, int pages)
{
    // pdfinfo prints the size and rotation of pages 1 to `pages` only when it is given -f and -l.
    std::vector<std::string> args{"-f", "1", "-l", std::to_string(pages)};
    if (password) {
        args.push_back("-upw");
        args.push_back(password);
    }
    args.push_back(path);
    std::string all = minipdf::Run("pdfinfo", args).output;
    std::string lines;
    std::regex page_line("^Page +[0-9]+ +(size|rot):.*$");
    std::smatch m;
    // Each match needs a trailing '\n', so a last line with no line end is dropped; pop_back
    // strips the '\n' before the anchored match. For example, "Page    1 size: 612 x 792 pts" is
    // kept.
    std::regex any_line("[^\n]*\n");
    for (std::sregex_iterator it(all.begin(), all.end(), any_line), end; it != end; ++it) {
        std::string line = it->str();
        line.pop_back();
        if (std::regex_match(line, m, page_line))
            lines += line + "\n";
    }
    return lines;
}

std::string PageText(const std::string& path, const char* password, int page)
{
    std::vector<std::string> args{"-f", std::to_string(page), "-l", std::to_string(page)};
    if (password) {
        args.push_back("-upw");
        args.push_back(password);
    }
    args.push_back(path);
    // "-" sends the extracted text to standard output, where Run collects it.
    args.push_back("-");
    return minipdf::Run("pdftotext", args).output;
}

// "/Prev", "/ID" and "/Encrypt" values of the newest trailer as mutool shows them.
std::map<std::string, std::string> TrailerKeys(const std::string& path, const char* password)
{
    // The value pattern accepts an array, an indirect reference or a plain integer. For example,
    // "/Prev 1234" gives "1234" and "/Encrypt 12 0 R" gives "12 0 R". A key that is not found is
    // left out of the map, so operator[] later reads it as an empty string.
    std::vector<std::string> args{"show"};
    if (password) {
        args.push_back("-p");
        args.push_back(password);
    }
    args.push_back(path);
    args.push_back("trailer");
    std::string text = minipdf::Run("mutool", args).output;
    std::map<std::string, std::string> keys;
    for (const char* key : {"/ID", "/Encrypt", "/Prev"}) {
        std::regex value(std::string(key) + R"(\s*(\[[^\]]*\]|\d+ \d+ R|\d+))");
        std::smatch m;
        if (std::regex_search(text, m, value))
            keys[key] = m[1];
    }
    return keys;
}

class UpdateKinds : public testing::TestWithParam<Kind> {};

// Runs one source kind end to end: the source is copied, the copy is opened for update, stamped as
// the kind says and finished, then checked against the untouched source with qpdf, pdfinfo,
// pdftotext, Ghostscript and mutool.
TEST_P(UpdateKinds, StampedUpdatePassesEveryValidator)
{
    const Kind& kind = GetParam();
    const std::string source = MakeSource(kind);
    const std::string original = ReadFile(source);
    ASSERT_FALSE(original.empty());
    const std::string before_pages = PageLines(source, kind.password, 3);
    auto before_trailer = TrailerKeys(source, kind.password);
    // Every fixture must have at least three pages, because the checks below look at pages 1 to 3.
    ASSERT_NE(before_pages.find("Page    3"), std::string::npos) << before_pages;

    const std::string updated = Scratch() + kind.name + "-updated.pdf";
    // The update is done on a copy, so the source stays available for the prefix and page
    // comparisons.
    fs::copy_file(source, updated, fs::copy_options::overwrite_existing);
    {
        std::int32_t progress = 0;
        auto reader = OpenReader(updated, kind.password, &progress);
        ASSERT_TRUE(reader->isOk()) << reader->getErrorCode();
        WriterContext* ctx = pw_open_for_update(reader.get(), &progress);
        ASSERT_NE(ctx, nullptr);
        // Opening for update has to leave the progress counter at 20.
        EXPECT_EQ(progress, 20);
        EXPECT_EQ(ctx->page_count, 3);
        Stamp(ctx, reader.get(), kind.stamp, 3);
        // Marking the update pending makes pw_finish_update write a tail even for kNoPage, when no
        // page overlay was written.
        ctx->update->update_pending = 1;
        ASSERT_EQ(pw_finish_update(ctx, reader.get()), 1);
    }

    const std::string result = ReadFile(updated);
    ASSERT_GT(result.size(), original.size());
    // An incremental update only appends, so every byte of the source must come back unchanged at
    // the start of the result.
    EXPECT_EQ(result.compare(0, original.size(), original), 0) << "the source is a prefix";

    std::vector<std::string> check{"--check"};
    if (kind.password)
        check.push_back(std::string("--password=") + kind.password);
    check.push_back(updated);
    minipdf::ToolResult checked = minipdf::Run("qpdf", check);
    EXPECT_EQ(checked.exit_code, 0) << checked.output;

    // Sizes and rotations from pdfinfo must match the source exactly, so re-parenting the pages
    // must not lose inherited attributes.
    EXPECT_EQ(PageLines(updated, kind.password, 3), before_pages);
    for (int page = 1; page <= 3; ++page) {
        std::string text = PageText(updated, kind.password, page);
        // The generator's own "Page N" text must survive on every page, and a stamp must appear
        // exactly on the pages the kind selects.
        EXPECT_NE(text.find("Page " + std::to_string(page)), std::string::npos) << text;
        bool stamped = kind.stamp == Kind::kEveryPage || (kind.stamp == Kind::kFirstPage && page == 1);
        EXPECT_EQ(text.find("STAMP" + std::to_string(page)) != std::string::npos, stamped) << text;
    }

    // The nullpage device renders every page without producing output; Ghostscript's error or "No
    // pages" text in the output counts as a failure.
    std::vector<std::string> gs{"-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=nullpage"};
    if (kind.password)
        gs.push_back(std::string("-sPDFPassword=") + kind.password);
    gs.push_back(updated);
    minipdf::ToolResult rendered = minipdf::Run("gs", gs);
    EXPECT_EQ(rendered.exit_code, 0);
    EXPECT_EQ(rendered.output.find("Error"), std::string::npos) << rendered.output;
    EXPECT_EQ(rendered.output.find("No pages"), std::string::npos) << rendered.output;

    auto after_trailer = TrailerKeys(updated, kind.password);
    // The new trailer has to repeat the source's /ID and /Encrypt, because the standard security
    // handler derives the file key from the first /ID string. A non-empty /Prev links the new
    // section to the older one.
    EXPECT_EQ(after_trailer["/ID"], before_trailer["/ID"]);
    EXPECT_EQ(after_trailer["/Encrypt"], before_trailer["/Encrypt"]);
    EXPECT_FALSE(after_trailer["/Prev"].empty());
}

// --no-final-eol makes the generated file end in "%%EOF" with no line end after it, which is the
// case the tail layout test below relies on.
const std::vector<std::string> kInherit{"--inherit", "--no-final-eol"};

// The name generator uses Kind::name, so each name must be unique and made only of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Sources, UpdateKinds,
    testing::Values(
        Kind{"classic", {}, "", {}, nullptr, Kind::kEveryPage},
        Kind{"inherited", kInherit, "", {}, nullptr, Kind::kEveryPage},
        Kind{"inherited_one_page", kInherit, "", {}, nullptr, Kind::kFirstPage},
        Kind{"inherited_tail_only", kInherit, "", {}, nullptr, Kind::kNoPage},
        Kind{"object_streams", kInherit, "qpdf", {"--object-streams=generate"}, nullptr,
             Kind::kEveryPage},
        Kind{"object_streams_one_page", kInherit, "qpdf", {"--object-streams=generate"}, nullptr,
             Kind::kFirstPage},
        Kind{"linearized", kInherit, "qpdf", {"--linearize"}, nullptr, Kind::kEveryPage},
        Kind{"rc4_40", kInherit, "qpdf", {"--allow-weak-crypto", "--encrypt", "user", "owner", "40", "--"}, "user",
             Kind::kEveryPage},
        Kind{"rc4_128", {}, "qpdf", {"--allow-weak-crypto", "--encrypt", "user", "owner", "128", "--"}, "user",
             Kind::kEveryPage},
        Kind{"aes_128", kInherit, "qpdf",
             {"--encrypt", "user", "owner", "128", "--use-aes=y", "--"}, "user",
             Kind::kEveryPage},
        Kind{"aes_256", kInherit, "qpdf", {"--encrypt", "user", "owner", "256", "--"}, "user",
             Kind::kEveryPage},
        Kind{"aes_256_objstm", kInherit, "qpdf",
             {"--object-streams=generate", "--encrypt", "user", "owner", "256", "--"}, "user",
             Kind::kFirstPage},
        Kind{"ghostscript", {}, "gs", {"-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite"},
             nullptr, Kind::kEveryPage},
        Kind{"ghostscript_rc4_128", {}, "gs",
             {"-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", "-dEncryptionR=3",
              "-dKeyLength=128", "-sOwnerPassword=owner", "-sUserPassword=user"},
             "user", Kind::kEveryPage}),
    [](const testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Byte layout of a classic tail

TEST(UpdateTail, ClassicTailHasTheLayoutByteForByte)
{
    const std::string path = MakeFixture("layout.pdf", {"--no-final-eol"});
    const std::string original = ReadFile(path);
    // "startxref\n" is 10 bytes long, so the substring is the old cross-reference offset. For
    // example, "startxref\n1234\n%%EOF" gives "1234", which the new trailer must repeat as /Prev.
    const auto startxref = original.rfind("startxref\n");
    const std::string prev = original.substr(startxref + 10, original.find('\n', startxref + 10) - startxref - 10);
    {
        auto reader = OpenReader(path, nullptr, nullptr);
        WriterContext* ctx = pw_open_for_update(reader.get(), nullptr);
        ASSERT_NE(ctx, nullptr);
        // Objects 1..10; pages 5, 7, 9: local numbers at or below 0, one leaf reserved.
        EXPECT_EQ(ctx->base_object_count, 10);
        EXPECT_EQ(ctx->page_objects[1], -5);
        EXPECT_EQ(ctx->page_objects[3], -1);
        // The reserved leaf is the only object of the update so far, and it receives number base +
        // 1 = 11 when written.
        EXPECT_EQ(ctx->object_count, 1);
        EXPECT_EQ(ctx->update->root_ref, 1);
        EXPECT_EQ(ctx->update->info_ref, 3);
        ctx->update->update_pending = 1;   // the tail alone: every page is re-parented
        ASSERT_EQ(pw_finish_update(ctx, reader.get()), 1);
    }
    const std::string result = ReadFile(path);
    const std::string tail = result.substr(original.size());
    // The source ends in "%%EOF" without a line end: the update starts on a
    // line of its own, or a reader rebuilding the file would take its first
    // object for part of that comment.
    EXPECT_EQ(tail.rfind("\r11 0 obj  <<", 0), 0u) << tail.substr(0, 40);

    std::smatch m;
    // Each rewritten object gets a one-entry subsection, and /Size 12 is the highest number, 11,
    // plus one. The six captured offsets and the startxref value are groups 1 to 7. Lines end in
    // '\r', and only the final "%%EOF" is followed by "\r\n".
    const std::regex layout(
        "\rxref\r0 1\r0000000000 65535 f\r\r"
        "1 1\r([0-9]{10}) 00000 n\r\r"
        "3 1\r([0-9]{10}) 00000 n\r\r"
        "5 1\r([0-9]{10}) 00000 n\r\r"
        "7 1\r([0-9]{10}) 00000 n\r\r"
        "9 1\r([0-9]{10}) 00000 n\r\r"
        "11 1\r([0-9]{10}) 00000 n\r\r"
        "trailer <</Size 12 /Info 3 0 R /Root 1 0 R /Prev " + prev + " "
        "/ID \\[<101112131415161718191A1B1C1D1E1F><A0A1A2A3A4A5A6A7A8A9AAABACADAEAF>\\] >> "
        "\rstartxref\r\r([0-9]+)\r%%EOF\r\n$");
    ASSERT_TRUE(std::regex_search(result, m, layout)) << tail.substr(tail.find("\rxref"));
    const char* numbers[] = {"1 0 obj ", "3 0 obj ", "5 0 obj ", "7 0 obj ", "9 0 obj ", "11 0 obj "};
    // Each cross-reference offset must land exactly on the header of the object it names.
    for (int i = 0; i < 6; ++i) {
        const std::size_t offset = std::stoul(m[i + 1]);
        EXPECT_EQ(result.compare(offset, std::strlen(numbers[i]), numbers[i]), 0) << numbers[i];
    }
    // startxref must point at the "xref" keyword itself, just after the '\r' that starts the
    // section.
    EXPECT_EQ(result.compare(std::stoul(m[7]), 5, "xref\r"), 0);
    // The new leaf holds the three pages; the catalog points at it.
    EXPECT_NE(result.find("11 0 obj  <</Type /Pages /Kids[5 0 R 7 0 R 9 0 R ]/Count 3 >> endobj "),
              std::string::npos);
    EXPECT_NE(result.find("/Pages 11 0 R "), std::string::npos);
}

// ---------------------------------------------------------------------------
// A failed write leaves the file as it was

std::size_t g_write_budget = 0;

// Writes at most the remaining budget and returns that count, so a write past the budget looks
// like a partial failure. The seek to the end keeps every write appended, whatever the stream
// position was.
std::size_t FailingWrite(WriterContext* ctx, const void* bytes, std::size_t count)
{
    std::size_t n = std::min(count, g_write_budget);
    g_write_budget -= n;
    std::fseek(ctx->output_file, 0, SEEK_END);
    return std::fwrite(bytes, 1, n, ctx->output_file);
}

TEST(UpdateTail, FailedWriteLeavesTheFileUnchanged)
{
    const std::string path = MakeFixture("failing.pdf", {"--inherit"});
    const std::string original = ReadFile(path);
    {
        auto reader = OpenReader(path, nullptr, nullptr);
        WriterContext* ctx = pw_open_for_update(reader.get(), nullptr);
        ASSERT_NE(ctx, nullptr);
        // The stamped page reaches the file; the tail fails midway.
        Stamp(ctx, reader.get(), Kind::kFirstPage, 3);
        // The flush puts the stamped page on disk, which proves the file really grew before the
        // failure.
        std::fflush(ctx->output_file);
        ASSERT_GT(ReadFile(path).size(), original.size());
        // A budget of 100 bytes lets the tail start and then fail partway through it.
        g_write_budget = 100;
        ctx->write_proc = FailingWrite;
        ctx->update->update_pending = 1;
        EXPECT_EQ(pw_finish_update(ctx, reader.get()), -1);
    }
    // pw_finish_update returned -1, and the file must now be cut back to exactly the source bytes,
    // stamped page included.
    EXPECT_EQ(ReadFile(path), original);
}

TEST(UpdateTail, NothingPendingAppendsNothing)
{
    const std::string path = MakeFixture("untouched.pdf", {});
    const std::string original = ReadFile(path);
    auto reader = OpenReader(path, nullptr, nullptr);
    WriterContext* ctx = pw_open_for_update(reader.get(), nullptr);
    ASSERT_NE(ctx, nullptr);
    // Without update_pending, finishing succeeds and writes nothing.
    EXPECT_EQ(pw_finish_update(ctx, reader.get()), 1);
    // The reader is released before the file is read back for the comparison.
    reader.reset();
    EXPECT_EQ(ReadFile(path), original);
}

// ---------------------------------------------------------------------------
// Serialiser

TEST(Serializer, WritesEachTypeInItsForm)
{
    WriterContext* ctx = pw_new_document();
    ASSERT_EQ(pw_reset_document(ctx), 1);
    struct Case {
        const char* label;
        Object object;
        int length_flag;
        const char* text;
    };
    // Names escape characters with lower-case hex after '#'. Reals keep at least one decimal. With
    // length flag -1, 49 becomes 80: padding rounds 49 up to the 64-byte AES block boundary, and
    // the 16-byte IV makes 80. A string containing NUL is written in hex.
    Case cases[] = {
        {"name escaped lower-case", Object(objName, "Times-Roman"), 0, "/Times#2dRoman "},
        {"name with blank", Object(objName, "A B"), 0, "/A#20B "},
        {"real keeps one decimal", Object(612.0), 0, "612.0 "},
        {"real trimmed", Object(1.5), 0, "1.5 "},
        {"small real", Object(0.001), 0, "0.001 "},
        {"negative real", Object(-0.25), 0, "-0.25 "},
        {"integer", Object(42), 0, "42 "},
        {"AES length", Object(49), -1, "80 "},
        {"int64 as decimal", Object(static_cast<long long>(5000000000LL)), 0, "5000000000 "},
        {"literal string escaped", Object(new GooString("a(b\n")), 0, "(a\\(b\\n) "},
        {"string with NUL as hex", Object(new GooString("a\0b", 3)), 0, "<610062> "},
        {"boolean", Object(true), 0, "true "},
        {"null", Object(objNull), 0, "null "},
        {"reference", Object(Ref{7, 2}), 0, "7 2 R "},
    };
    for (Case& c : cases) {
        char* buffer = nullptr;
        // The buffer starts null with a capacity of 0x8000. The serializer allocates it, and the
        // caller releases it with std::free.
        std::size_t capacity = 0x8000;
        std::size_t position = 0;
        ASSERT_EQ(pw_serialize_object(nullptr, ctx, c.object, &buffer, &capacity, &position, 0,
                                      c.length_flag),
                  1);
        EXPECT_EQ(std::string(buffer, position), c.text) << c.label;
        std::free(buffer);
    }
    pw_free_context(ctx);
}

TEST(Serializer, LongTextsGrowTheBufferAndDeepNestingIsCut)
{
    WriterContext* ctx = pw_new_document();
    ASSERT_EQ(pw_reset_document(ctx), 1);
    // An array of 20000 names is far beyond the first 64 KB.
    Object array(new Array(nullptr));
    for (int i = 0; i < 20000; ++i)
        array.arrayAdd(Object(objName, "Name"));
    Object nested(new Array(nullptr));
    // The nesting goes 10 levels past PW_SERIALIZE_MAX_DEPTH, and the levels beyond the limit must
    // come out as "null ".
    for (int i = 0; i < PW_SERIALIZE_MAX_DEPTH + 10; ++i) {
        Object outer(new Array(nullptr));
        outer.arrayAdd(std::move(nested));
        nested = std::move(outer);
    }
    char* buffer = nullptr;
    std::size_t capacity = 0x8000;
    std::size_t position = 0;
    ASSERT_EQ(pw_serialize_object(nullptr, ctx, array, &buffer, &capacity, &position, 0, 0), 1);
    EXPECT_EQ(position, 2 + 20000 * 6 + 2u);
    // The capacity must have grown past the bytes written.
    EXPECT_LT(position, capacity);
    // The same buffer is reused with its grown capacity; only the write position starts again at
    // 0.
    position = 0;
    ASSERT_EQ(pw_serialize_object(nullptr, ctx, nested, &buffer, &capacity, &position, 0, 0), 1);
    EXPECT_NE(std::string(buffer, position).find("null "), std::string::npos);
    std::free(buffer);
    pw_free_context(ctx);
}

}  // namespace

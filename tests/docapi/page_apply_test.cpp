// Page application: stamping every page of each kind of source file, the page
// mask in place and through the rewritten copy (cross-reference-stream
// sources), the mask of a rewrite after a page was added in place, the copy
// written into the file created for it (never through a link put at its
// name), pages added to new and opened files, a page imported from another
// file, and a failing stamp that leaves the file as it was.
//
// Fixtures are made in a scratch folder by tools/fixtures/make_fixture.py
// (three pages "Page 1".."Page 3", page 2 turned by /Rotate 90) and turned
// into their variants by qpdf; results are checked by qpdf, pdftotext and
// pdfinfo.
#include "docapi/document.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "docapi/page_description.h"
#include "docapi_test_helpers.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "writer/reader_document.h"
#include "writer/writer_context.h"
#include "writer/update.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kStamp = "QUILLSTAMP";

using docapitest::ReadFile;
using docapitest::RunTool;
using docapitest::ToolResult;

// Source kinds: qpdf arguments that turn the generator's file into the kind;
// the user password is "user", the owner password "owner".
struct Variant {
    const char* name;
    std::vector<std::string> qpdf;   // empty: the generator's file itself
    std::vector<std::string> generator = {};   // extra generator arguments
};

const Variant kPlain{"plain", {}};
const Variant kInherit{"inherit", {}, {"--inherit"}};
const Variant kObjStreams{"objstm", {"--object-streams=generate"}};
const Variant kRc4_40{"rc4_40", {"--allow-weak-crypto", "--encrypt", "user", "owner", "40", "--"}};
const Variant kRc4_128ObjStreams{
    "rc4_128_objstm",
    {"--object-streams=generate", "--allow-weak-crypto", "--encrypt", "user", "owner", "128", "--"}};
const Variant kAes128{"aes_128", {"--encrypt", "user", "owner", "128", "--use-aes=y", "--"}};
const Variant kAes256{"aes_256", {"--encrypt", "user", "owner", "256", "--"}};
const Variant kAes256ObjStreams{
    "aes_256_objstm", {"--object-streams=generate", "--encrypt", "user", "owner", "256", "--"}};

// A description with one text stamp.
struct StampDescription {
    explicit StampDescription(const char* text = kStamp, std::int32_t width = 0,
                              std::int32_t height = 0)
    {
        if (width > 0)
            description.width(width);
        if (height > 0)
            description.height(height);
        TextStampItem item;
        item.font_name = "Helvetica";
        item.text = text;
        item.x = 100;
        item.y = 200;
        description.addText(item);
    }
    PageDescription description;
};

class PageApplyTest : public docapitest::ScratchFolderTest {
protected:
    // The generator's three-page file as `variant`, alone in a folder of its
    // own (so nothing but it may be left there).
    std::string Make(const Variant& variant, const std::string& version = "1.4")
    {
        const std::string folder = dir_ + variant.name + "/";
        fs::create_directories(folder);
        const std::string base = dir_ + variant.name + "-base.pdf";
        std::vector<std::string> args{std::string(QC_SOURCE_DIR) + "/tools/fixtures/make_fixture.py",
                                      "--rotate", "2:90", "--version", version};
        args.insert(args.end(), variant.generator.begin(), variant.generator.end());
        args.push_back(base);
        EXPECT_EQ(RunTool("python3", args).exit_code, 0);
        const std::string out = folder + "in.pdf";
        if (variant.qpdf.empty()) {
            fs::copy_file(base, out);
            return out;
        }
        args = variant.qpdf;
        args.push_back(base);
        args.push_back(out);
        EXPECT_EQ(RunTool("qpdf", args).exit_code, 0) << variant.name;
        return out;
    }

};

bool Encrypted(const Variant& v)
{
    for (const std::string& a : v.qpdf)
        if (a == "--encrypt")
            return true;
    return false;
}

// qpdf --check exits 0 (no warnings either).
void ExpectQpdfCheck(const std::string& path, bool encrypted, const std::string& what)
{
    std::vector<std::string> args{"--check"};
    if (encrypted)
        args.push_back("--password=user");
    args.push_back(path);
    ToolResult checked = RunTool("qpdf", args);
    EXPECT_EQ(checked.exit_code, 0) << what << "\n" << checked.output;
}

// The text of each page as pdftotext gives it.
std::vector<std::string> PageTexts(const std::string& path, bool encrypted)
{
    std::vector<std::string> args;
    if (encrypted) {
        args.push_back("-upw");
        args.push_back("user");
    }
    args.push_back(path);
    args.push_back("-");
    const std::string all = RunTool("pdftotext", args).output;
    std::vector<std::string> pages;
    std::size_t start = 0;
    for (std::size_t ff = all.find('\f'); ff != std::string::npos; ff = all.find('\f', start)) {
        pages.push_back(all.substr(start, ff - start));
        start = ff + 1;
    }
    return pages;
}

bool Has(const std::string& text, const std::string& what)
{
    return text.find(what) != std::string::npos;
}

// Names in `folder` other than `keep`: what a document left behind.
std::vector<std::string> Leftovers(const std::string& folder, const std::string& keep)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != keep)
            names.push_back(entry.path().filename().string());
    return names;
}

std::string FolderOf(const std::string& path)
{
    return fs::path(path).parent_path().string();
}

// ---------------------------------------------------------------------------

TEST_F(PageApplyTest, StampsEveryPageOfEachSourceKind)
{
    for (const Variant* v : {&kPlain, &kInherit, &kObjStreams, &kRc4_40, &kRc4_128ObjStreams,
                             &kAes128, &kAes256}) {
        const std::string what = v->name;
        const std::string path = Make(*v);
        const std::string before = ReadFile(path);
        StampDescription stamp;
        {
            Document doc;
            ASSERT_EQ(doc.open(path.c_str(), nullptr, Encrypted(*v) ? "user" : nullptr, nullptr, 0), 1)
                << what;
            ASSERT_EQ(doc.pageCount(), 3) << what;
            for (std::int32_t page = 1; page <= doc.pageCount(); ++page)
                EXPECT_EQ(doc.applyPage(&stamp.description, ModeStamp, page), 1) << what << page;
            EXPECT_EQ(doc.save(), 1) << what;
        }
        const std::string after = ReadFile(path);
        ASSERT_GT(after.size(), before.size()) << what;
        EXPECT_EQ(after.compare(0, before.size(), before), 0) << what << ": the original is a prefix";
        ExpectQpdfCheck(path, Encrypted(*v), what);
        const std::vector<std::string> pages = PageTexts(path, Encrypted(*v));
        ASSERT_EQ(pages.size(), 3u) << what;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            EXPECT_TRUE(Has(pages[i], "Page " + std::to_string(i + 1))) << what << " " << pages[i];
            EXPECT_TRUE(Has(pages[i], kStamp)) << what << " page " << i + 1;
        }
        EXPECT_TRUE(Leftovers(FolderOf(path), "in.pdf").empty()) << what;
    }
}

TEST_F(PageApplyTest, ResultsForWrongArgumentsAndStates)
{
    const std::string path = Make(kPlain);
    const std::string before = ReadFile(path);
    StampDescription stamp;
    Document closed;
    EXPECT_EQ(closed.applyPage(&stamp.description, ModeStamp, 1), 0) << "closed";
    EXPECT_EQ(closed.drawItems(nullptr), 0);
    EXPECT_EQ(closed.importPage(&stamp.description), 0) << "no source";
    {
        Document doc;
        ASSERT_EQ(doc.open(path.c_str(), nullptr, nullptr, nullptr, 0), 1);
        EXPECT_EQ(doc.applyPage(nullptr, ModeStamp, 1), 0) << "null description";
        EXPECT_EQ(doc.applyPage(&stamp.description, ModeStamp, 0), 0) << "page 0";
        EXPECT_EQ(doc.applyPage(&stamp.description, ModeStamp, 4), 0) << "page count + 1";
        EXPECT_EQ(doc.importPage(doc.selectPage(1)), 0) << "pages are imported into new files";
        EXPECT_EQ(doc.save(), 1);
    }
    EXPECT_EQ(ReadFile(path), before) << "nothing was written";
    {
        Document light;
        std::int32_t progress = 0;
        ASSERT_EQ(light.open(path.c_str(), nullptr, nullptr, &progress, 1), 1);
        EXPECT_EQ(light.applyPage(&stamp.description, ModeStamp, 1), 1) << "light mode";
        light.save();
        EXPECT_EQ(progress, 99);
    }
    EXPECT_EQ(ReadFile(path), before) << "light mode writes nothing to the file";
}

// Mask {1, 0, 1}: pages 1 and 3 stamped, page 2 not. A classic source is
// stamped in place; a cross-reference-stream source through a rewritten copy
// that then replaces it (also encrypted, with the same passwords); a source
// whose encryption the copy cannot carry is left alone.
TEST_F(PageApplyTest, PageMaskInPlaceAndThroughTheRewrittenCopy)
{
    struct Case {
        const Variant* variant;
        int result;                 // of applyPage
        std::int32_t progress;      // after applyPage
        bool original_is_prefix;    // else the file was replaced
    };
    const Case cases[] = {
        {&kPlain, 1, 23, true},
        {&kObjStreams, 1, 55, false},
        {&kRc4_128ObjStreams, 1, 55, false},
        {&kAes256ObjStreams, -1, 21, true},
    };
    for (const Case& c : cases) {
        const std::string what = c.variant->name;
        const bool encrypted = Encrypted(*c.variant);
        const std::string path = Make(*c.variant);
        const std::string before = ReadFile(path);
        StampDescription stamp;
        std::int32_t progress = 0;
        {
            Document doc;
            ASSERT_EQ(doc.open(path.c_str(), nullptr, encrypted ? "user" : nullptr, &progress, 0), 1)
                << what;
            // Three bytes, one per page: the zero in the middle skips page 2
            // and does not end the mask.
            ASSERT_EQ(doc.setParameter(ParamPageMask, 0, 0, "\x01\x00\x01"), 1);
            EXPECT_EQ(doc.applyPage(&stamp.description, ModeStamp, 0), c.result) << what;
            EXPECT_EQ(std::string(doc.lastError()).empty(), c.result > 0) << what << ": " << doc.lastError();
            EXPECT_EQ(progress, c.progress) << what;
            // A refused copy changes nothing: the document's own (empty) update saves.
            EXPECT_EQ(doc.save(), 1) << what;
            EXPECT_EQ(progress, 99) << what;
        }
        EXPECT_TRUE(Leftovers(FolderOf(path), "in.pdf").empty()) << what << ": no copy left behind";
        const std::string after = ReadFile(path);
        if (c.result < 0) {
            EXPECT_EQ(after, before) << what;
            continue;
        }
        EXPECT_EQ(after.compare(0, before.size(), before) == 0, c.original_is_prefix) << what;
        ExpectQpdfCheck(path, encrypted, what);
        if (encrypted) {
            ToolResult shown = RunTool("qpdf", {"--show-encryption", "--password=user", path});
            EXPECT_TRUE(Has(shown.output, "R = 3")) << what << shown.output;
        }
        const std::vector<std::string> pages = PageTexts(path, encrypted);
        ASSERT_EQ(pages.size(), 3u) << what;
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(Has(pages[i], "Page " + std::to_string(i + 1))) << what << i;
            EXPECT_EQ(Has(pages[i], kStamp), i != 1) << what << " page " << i + 1;
        }
    }
}

// On a cross-reference-stream source: a stamp in place, then a masked stamp
// (the rewrite), then a stamp and an added page afterwards. The kept file
// holds all of them, and no temporary file stays.
TEST_F(PageApplyTest, NoStampIsLostAroundARewrite)
{
    const std::string path = Make(kObjStreams);
    StampDescription first("FIRSTSTAMP");
    StampDescription masked("MASKSTAMP");
    StampDescription later("LATERSTAMP");
    StampDescription added("ADDEDPAGE", 300, 400);
    {
        Document doc;
        ASSERT_EQ(doc.open(path.c_str(), nullptr, nullptr, nullptr, 0), 1);
        EXPECT_EQ(doc.applyPage(&first.description, ModeStamp, 1), 1);
        ASSERT_EQ(doc.setParameter(ParamPageMask, 0, 0, "\x00\x01\x00"), 1);
        EXPECT_EQ(doc.applyPage(&masked.description, ModeStamp, 0), 1);
        ASSERT_NE(doc.rewrite_document, nullptr);
        // Without the mask, a stamp goes to one page of the copy.
        ASSERT_EQ(pw_set_page_mask(doc.writer, nullptr, 0), 1);
        EXPECT_EQ(doc.applyPage(&later.description, ModeStamp, 3), 1);
        EXPECT_EQ(doc.applyPage(&added.description, 0, 0), 1);
        EXPECT_EQ(doc.applyByRewrite(&added.description, 1), 1) << "a second rewrite adds to the copy";
        EXPECT_EQ(doc.save(), 1);
    }
    EXPECT_TRUE(Leftovers(FolderOf(path), "in.pdf").empty());
    ExpectQpdfCheck(path, false, "after the rewrite");
    const std::vector<std::string> pages = PageTexts(path, false);
    ASSERT_EQ(pages.size(), 5u);
    EXPECT_TRUE(Has(pages[0], "ADDEDPAGE"));
    EXPECT_TRUE(Has(pages[1], "Page 1") && Has(pages[1], "FIRSTSTAMP")) << pages[1];
    EXPECT_TRUE(Has(pages[2], "Page 2") && Has(pages[2], "MASKSTAMP")) << pages[2];
    EXPECT_TRUE(Has(pages[3], "Page 3") && Has(pages[3], "LATERSTAMP")) << pages[3];
    EXPECT_TRUE(Has(pages[4], "ADDEDPAGE"));
    EXPECT_FALSE(Has(pages[1] + pages[3], "MASKSTAMP"));
}

// A page added in place, then every masked page stamped through a rewritten
// copy: the three bytes of the mask follow the source pages to where the
// added page puts them, and the added page, past the mask, is not stamped
// (the mask is never read past its end).
TEST_F(PageApplyTest, MaskOfARewriteAfterAnAddedPageCoversOnlyTheSourcePages)
{
    struct Case {
        Variant variant;
        std::int32_t position;          // of the added page: 0 appends
        std::vector<std::string> texts;  // each page's own text
    };
    const Case cases[] = {
        {{"appended", {}}, 0, {"Page 1", "Page 2", "Page 3", "ADDEDPAGE"}},
        {{"inserted", {}}, 1, {"ADDEDPAGE", "Page 1", "Page 2", "Page 3"}},
    };
    StampDescription stamp;
    StampDescription added("ADDEDPAGE", 300, 400);
    for (const Case& c : cases) {
        const std::string what = c.variant.name;
        const std::string path = Make(c.variant);
        {
            Document doc;
            ASSERT_EQ(doc.open(path.c_str(), nullptr, nullptr, nullptr, 0), 1) << what;
            ASSERT_EQ(doc.setParameter(ParamPageMask, 0, 0, "\x01\x00\x01"), 1);
            ASSERT_EQ(doc.applyPage(&added.description, 0, c.position), 1) << what;
            EXPECT_EQ(doc.applyByRewrite(&stamp.description, RewriteAllMasked), 1) << what << doc.lastError();
            EXPECT_EQ(doc.save(), 1) << what << doc.lastError();
        }
        EXPECT_TRUE(Leftovers(FolderOf(path), "in.pdf").empty()) << what;
        ExpectQpdfCheck(path, false, what);
        const std::vector<std::string> pages = PageTexts(path, false);
        ASSERT_EQ(pages.size(), 4u) << what;
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_TRUE(Has(pages[i], c.texts[i])) << what << " page " << i + 1 << ": " << pages[i];
            const bool masked = c.texts[i] == "Page 1" || c.texts[i] == "Page 3";
            EXPECT_EQ(Has(pages[i], kStamp), masked) << what << " page " << i + 1;
        }
    }
}

// The rewritten copy is written into the file created for it. A symbolic
// link put at the copy's name right after the file was made (here: when the
// copy's writer first reads the clock, before the old code opened the name
// again) is not written through: its target stays as it was, the created
// file holds the copy, and the copy opened again by that name is no PDF, so
// the stamp is refused and the file stays as it was.
TEST_F(PageApplyTest, RewrittenCopyIsNotWrittenThroughALinkPutAtItsName)
{
    const std::string path = Make(kObjStreams);
    const std::string before = ReadFile(path);
    const std::string target = dir_ + "target.txt";
    docapitest::WriteBytes(target, "kept as it was\n");
    // Random bytes of zero give the copy the name "in.pdf" + "AAAAA" + ".pdf".
    const std::string temp = path + "AAAAA.pdf";
    const std::string created = dir_ + "created.pdf";
    bool planted = false;
    plat::SetRandomHook([](void* bytes, std::size_t count) { std::memset(bytes, 0, count); });
    plat::SetTickHook([&]() -> std::uint32_t {
        if (!planted && plat::IsRegularFile(temp)) {
            planted = true;
            EXPECT_EQ(std::rename(temp.c_str(), created.c_str()), 0);
            EXPECT_EQ(::symlink(target.c_str(), temp.c_str()), 0);
        }
        return 1000;
    });
    StampDescription stamp;
    int result = 0;
    {
        Document doc;
        ASSERT_EQ(doc.open(path.c_str(), nullptr, nullptr, nullptr, 0), 1);
        ASSERT_EQ(doc.setParameter(ParamPageMask, 0, 0, "\x01\x01\x01"), 1);
        result = doc.applyPage(&stamp.description, ModeStamp, 0);
        EXPECT_NE(std::string(doc.lastError()).find("the copy cannot be opened again"), std::string::npos)
            << doc.lastError();
        EXPECT_EQ(doc.save(), 1);
    }
    plat::SetTickHook({});
    plat::SetRandomHook({});
    ASSERT_TRUE(planted);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(ReadFile(target), "kept as it was\n");
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_FALSE(plat::EntryExists(temp)) << "the link is removed with the refused copy";
    ExpectQpdfCheck(created, false, "the created file");
    EXPECT_EQ(PageTexts(created, false).size(), 3u);
}

TEST_F(PageApplyTest, PagesAddedToANewAndToAnOpenedFile)
{
    StampDescription stamp("ADDEDPAGE", 300, 400);
    PageDescription empty;   // 594 x 792, no items

    const std::string created = dir_ + "new.pdf";
    {
        Document doc;
        ASSERT_EQ(doc.create(created.c_str(), 14), 1);
        EXPECT_EQ(doc.applyPage(&stamp.description, 0, 0), 1);
        EXPECT_EQ(doc.applyPage(&empty, 0, 0), 1);
        EXPECT_EQ(doc.save(), 1);
    }
    ExpectQpdfCheck(created, false, "new file");
    ToolResult info = RunTool("pdfinfo", {"-f", "1", "-l", "2", created});
    EXPECT_TRUE(Has(info.output, "Page    1 size:  300 x 400 pts")) << info.output;
    EXPECT_TRUE(Has(info.output, "Page    2 size:  594 x 792 pts")) << info.output;
    EXPECT_TRUE(Has(PageTexts(created, false).at(0), "ADDEDPAGE"));

    const std::string opened = Make(kPlain);
    const std::string before = ReadFile(opened);
    {
        Document doc;
        ASSERT_EQ(doc.open(opened.c_str(), nullptr, nullptr, nullptr, 0), 1);
        EXPECT_EQ(doc.applyPage(&stamp.description, 0, 0), 1) << "appended";
        EXPECT_EQ(doc.applyPage(&stamp.description, 0, 2), 1) << "inserted as page 2";
        EXPECT_EQ(doc.save(), 1);
    }
    EXPECT_EQ(ReadFile(opened).compare(0, before.size(), before), 0);
    ExpectQpdfCheck(opened, false, "opened file");
    const std::vector<std::string> pages = PageTexts(opened, false);
    ASSERT_EQ(pages.size(), 5u);
    const char* expected[] = {"Page 1", "ADDEDPAGE", "Page 2", "Page 3", "ADDEDPAGE"};
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(Has(pages[i], expected[i])) << i << ": " << pages[i];
}

TEST_F(PageApplyTest, ImportedPageRendersItsText)
{
    const std::string source_path = Make(kRc4_40, "1.6");
    const std::string target = dir_ + "imported.pdf";
    {
        Document source;
        ASSERT_EQ(source.open(source_path.c_str(), nullptr, "user", nullptr, 0), 1);
        Document doc;
        ASSERT_EQ(doc.create(target.c_str(), 14), 1);
        EXPECT_EQ(doc.applyPage(source.selectPage(2), 0, 0), 1);
        EXPECT_EQ(doc.applyPage(source.selectPage(3), 0, 0), 1);
        EXPECT_EQ(doc.save(), 1);
    }
    ExpectQpdfCheck(target, false, "imported");
    const std::vector<std::string> pages = PageTexts(target, false);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(Has(pages[0], "Page 2"));
    EXPECT_TRUE(Has(pages[1], "Page 3"));
    EXPECT_EQ(ReadFile(target).substr(0, 8), "%PDF-1.6") << "the source's version is taken";
    ToolResult info = RunTool("pdfinfo", {"-f", "1", "-l", "1", target});
    EXPECT_TRUE(Has(info.output, "Page    1 rot:   90")) << info.output;
}

// Content streams of the update are written once for the same bytes: an
// unchanging stamp is one stream shared by all 200 pages (with the "q" and
// "Q" around each page's own content, three streams in all), while a stamp
// that numbers its page keeps a stream of its own on every page.
TEST_F(PageApplyTest, UnchangingStampIsOneStreamOfTheUpdate)
{
    struct Case {
        const char* text;
        std::ptrdiff_t streams;
        const char* last_page;   // the stamp as page 200 shows it
    } cases[] = {
        {kStamp, 3, kStamp},
        {"Sheet \\p", 2 + 200, "Sheet 200"},
    };
    const std::regex stream_object(R"(\d+ 0 obj\s*<<[^>]*>>\s*stream\r?\n)");
    for (const Case& c : cases) {
        const std::string path = dir_ + "many.pdf";
        std::remove(path.c_str());
        ASSERT_EQ(RunTool("python3", {std::string(QC_SOURCE_DIR) + "/tools/fixtures/make_fixture.py",
                                      "--pages", "200", path})
                      .exit_code,
                  0);
        const std::string before = ReadFile(path);
        StampDescription stamp(c.text);
        {
            Document doc;
            ASSERT_EQ(doc.open(path.c_str(), nullptr, nullptr, nullptr, 0), 1);
            ASSERT_EQ(doc.pageCount(), 200);
            for (std::int32_t page = 1; page <= doc.pageCount(); ++page)
                ASSERT_EQ(doc.applyPage(&stamp.description, ModeStamp, page), 1) << page;
            ASSERT_EQ(doc.save(), 1);
        }
        const std::string after = ReadFile(path);
        ASSERT_GT(after.size(), before.size()) << c.text;
        EXPECT_EQ(after.compare(0, before.size(), before), 0) << c.text;
        const std::string update = after.substr(before.size());
        EXPECT_EQ(std::distance(std::sregex_iterator(update.begin(), update.end(), stream_object),
                                std::sregex_iterator()),
                  c.streams)
            << c.text;
        ExpectQpdfCheck(path, false, c.text);
        const std::vector<std::string> pages = PageTexts(path, false);
        ASSERT_EQ(pages.size(), 200u) << c.text;
        EXPECT_TRUE(Has(pages[0], "Page 1")) << pages[0];
        EXPECT_TRUE(Has(pages[199], "Page 200")) << pages[199];
        EXPECT_TRUE(Has(pages[199], c.last_page)) << c.text << ": " << pages[199];
    }
}

// A write that stops halfway through: the stamp fails, and the file is left
// exactly as it was.
PwWriteProc g_real_write = nullptr;

std::size_t HalfWrite(WriterContext* ctx, const void* bytes, std::size_t count)
{
    return g_real_write(ctx, bytes, count / 2);
}

TEST_F(PageApplyTest, FailedStampLeavesTheFileAsItWas)
{
    const std::string path = Make(kPlain);
    const std::string before = ReadFile(path);
    StampDescription stamp;
    {
        Document doc;
        ASSERT_EQ(doc.open(path.c_str(), nullptr, nullptr, nullptr, 0), 1);
        g_real_write = doc.writer->write_proc;
        doc.writer->write_proc = HalfWrite;
        doc.writer->output_flags |= 1u;   // each stamped page goes out at once
        EXPECT_EQ(doc.applyPage(&stamp.description, ModeStamp, 1), -1);
        EXPECT_EQ(doc.save(), -1);
    }
    EXPECT_EQ(ReadFile(path), before);
}

}  // namespace

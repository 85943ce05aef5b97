// The Document: opening for update and its results, page selection, the
// encryption kinds, two documents alive at once, saving (the file as opened is
// never lost), new files with output encryption or another file's encryption,
// and information copied between documents.
//
// Fixtures are made in a scratch folder when the tests run: readable PDFs by
// tools/fixtures/make_fixture.py (or, for page boxes, by the small writer
// below) and their encrypted variants by qpdf.
#include "docapi/document.h"

#include <gtest/gtest.h>

#include <GlobalParams.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "docapi_test_helpers.h"
#include "writer/info.h"
#include "writer/reader_document.h"
#include "writer/writer_context.h"
#include "writer/update.h"

namespace fs = std::filesystem;

namespace {

using docapitest::ReadFile;
using docapitest::RunTool;
using docapitest::ToolResult;

// Replaces the file at `path` with `bytes` in binary mode, so the LF line endings and computed
// offsets of BoxesPdf stay exact.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A page of the small writer below.
struct PageBoxes {
    const char* media;   // "0 0 612 792"
    const char* crop;    // null: none
    int rotate;          // 0: no /Rotate
};

// A PDF with the given page boxes and an information dictionary with a title,
// an author and both dates; offsets computed, every line ending in LF.
std::string BoxesPdf(const std::vector<PageBoxes>& pages)
{
    // The map is keyed by object number, so the loop below writes objects in increasing order and
    // each offset lands at its own index.
    std::map<int, std::string> objects;
    std::string kids;
    // Pages take numbers from 4 on, after catalog 1, page tree 2 and information 3; two pages give
    // kids "4 0 R 5 0 R ".
    for (std::size_t i = 0; i < pages.size(); ++i)
        kids += std::to_string(4 + i) + " 0 R ";
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(pages.size()) + " >>";
    objects[3] = "<< /Title (Boxes) /Author (Quill) /CreationDate (D:20200101000000Z)"
                 " /ModDate (D:20210101000000Z) >>";
    for (std::size_t i = 0; i < pages.size(); ++i) {
        std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [ " +
                           std::string(pages[i].media) + " ]";
        // A null crop box and a zero rotation add no key, so a page can test the media-box and
        // unrotated defaults.
        if (pages[i].crop)
            page += " /CropBox [ " + std::string(pages[i].crop) + " ]";
        if (pages[i].rotate)
            page += " /Rotate " + std::to_string(pages[i].rotate);
        objects[static_cast<int>(4 + i)] = page + " /Resources << >> >>";
    }
    std::string out = "%PDF-1.4\n";
    // There is one slot per object plus slot 0 for the free head entry; with two pages there are
    // five objects and six slots, and the trailer's /Size is 6.
    std::vector<std::size_t> offsets(objects.size() + 1, 0);
    for (const auto& [number, text] : objects) {
        offsets[static_cast<std::size_t>(number)] = out.size();
        out += std::to_string(number) + " 0 obj\n" + text + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    // The single subsection starts at object 0, whose entry is the head of the free list with
    // generation 65535.
    out += "xref\n0 " + std::to_string(offsets.size()) + "\n0000000000 65535 f \n";
    for (std::size_t n = 1; n < offsets.size(); ++n) {
        char entry[32];
        // Each entry is exactly 20 bytes: a ten-digit zero-padded offset, generation 00000, n, a
        // space and LF.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offsets[n]);
        out += entry;
    }
    // startxref points at the byte where the xref keyword was written, measured before the table
    // was appended.
    out += "trailer\n<< /Size " + std::to_string(offsets.size()) +
           " /Root 1 0 R /Info 3 0 R /ID [ <00112233445566778899AABBCCDDEEFF>"
           " <00112233445566778899AABBCCDDEEFF> ] >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// The encrypted variants qpdf makes of the generator's three-page file; the
// user password is "user", the owner password "owner".
struct Variant {
    const char* name;
    std::vector<std::string> qpdf;   // empty: the plain file
};

const Variant kPlain{"plain", {}};
// --allow-weak-crypto lets qpdf make the RC4 variants; the trailing -- ends the encryption options
// before the input and output names.
const Variant kRc4_40{"rc4_40", {"--allow-weak-crypto", "--encrypt", "user", "owner", "40", "--"}};
const Variant kRc4_128{"rc4_128",
                       {"--allow-weak-crypto", "--encrypt", "user", "owner", "128", "--"}};
// --use-aes=y makes the 128-bit key AES rather than RC4; 256-bit keys are AES in any case.
const Variant kAes128{"aes_128", {"--encrypt", "user", "owner", "128", "--use-aes=y", "--"}};
const Variant kAes256{"aes_256", {"--encrypt", "user", "owner", "256", "--"}};

class DocumentTest : public docapitest::ScratchFolderTest {
protected:
    // Names a file in this test's scratch folder; dir_ already ends in a slash.
    std::string Path(const std::string& name) const { return dir_ + name; }

    // The generator's three-page file turned into `variant`, under a name of its own.
    std::string Make(const Variant& variant, const std::string& name = "")
    {
        // The variant name and `name` both enter the file name, so a test can make the same
        // variant more than once without overwriting; for the plain variant this file itself is
        // returned.
        const std::string base = Path(std::string(variant.name) + "-base-" + name + ".pdf");
        // Later tests rely on the --rotate 2:90 argument when page 2 reads as 792 wide.
        EXPECT_EQ(RunTool("python3", {std::string(QC_SOURCE_DIR) + "/tools/fixtures/make_fixture.py",
                                  "--rotate", "2:90", base})
                      .exit_code,
                  0);
        if (variant.qpdf.empty())
            return base;
        // The encrypted copy drops "-base-", so the base file and its variant sit side by side.
        const std::string out = Path(std::string(variant.name) + name + ".pdf");
        std::vector<std::string> args = variant.qpdf;
        args.push_back(base);
        args.push_back(out);
        EXPECT_EQ(RunTool("qpdf", args).exit_code, 0) << variant.name;
        return out;
    }

    std::string MakeBoxes(const std::vector<PageBoxes>& pages)
    {
        const std::string path = Path("boxes.pdf");
        WriteFile(path, BoxesPdf(pages));
        return path;
    }
};

// qpdf --check passes (exit 0, or 3 for warnings only) with `password`.
void ExpectQpdfCheck(const std::string& path, const char* password, const std::string& what)
{
    std::vector<std::string> args{"--check"};
    // A null password adds no option, for files that are not encrypted.
    if (password)
        args.push_back(std::string("--password=") + password);
    args.push_back(path);
    ToolResult checked = RunTool("qpdf", args);
    EXPECT_EQ(checked.exit_code, 0) << what << "\n" << checked.output;
}

// Adds one empty page to a new file through its writer.
void AddEmptyPage(Document& doc)
{
    // Both calls answer 1 on success; an ASSERT failure here returns only from this helper, so the
    // calling test carries on.
    ASSERT_EQ(pw_begin_page(doc.writer, 612, 792, 0), 1);
    ASSERT_EQ(pw_end_page(doc.writer), 1);
}

// ---------------------------------------------------------------------------

TEST_F(DocumentTest, OpenResultsInTurnOnOneDocument)
{
    const std::string plain = Make(kPlain);
    const std::string rc4 = Make(kRc4_128);
    const std::string aes256 = Make(kAes256);
    const std::string text = Path("text.pdf");
    WriteFile(text, "This is a letter, not a PDF file.\n");
    const std::string rc4_bytes = ReadFile(rc4);

    const std::string missing = Path("missing.pdf");
    // The update is never written through a link put at the name.
    const std::string link = Path("link.pdf");
    // The link must not exist beforehand, or create_symlink would throw.
    ASSERT_EQ(fs::exists(link), false);
    fs::create_symlink(plain, link);
    struct Case {
        const char* what;
        const char* path;
        const char* owner;
        const char* user;
        int result;
        int state_after;
        bool save_after;
    };
    // The cases run in order on one Document, and the order is part of the test. The user-password
    // open leaves the RC4 file in DocumentUpdating, so the next case, "already open", answers 0
    // with three pages still counted and then saves it. That save closes the document for the
    // AES-256 open.
    const Case cases[] = {
        {"empty path", "", nullptr, nullptr, 0, DocumentClosed, false},
        {"null path", nullptr, nullptr, nullptr, 0, DocumentClosed, false},
        {"missing file", missing.c_str(), nullptr, nullptr, -1, DocumentClosed, false},
        {"not a PDF", text.c_str(), nullptr, nullptr, -1, DocumentClosed, false},
        {"symbolic link", link.c_str(), nullptr, nullptr, -1, DocumentClosed, false},
        {"encrypted, no password", rc4.c_str(), nullptr, nullptr, -2, DocumentClosed, false},
        {"encrypted, wrong password", rc4.c_str(), "nope", "nope", -2, DocumentClosed, false},
        {"encrypted, user password", rc4.c_str(), nullptr, "user", 1, DocumentUpdating, false},
        {"already open", plain.c_str(), nullptr, nullptr, 0, DocumentUpdating, true},
        {"AES-256, owner password", aes256.c_str(), "owner", nullptr, 1, DocumentUpdating, true},
        {"plain", plain.c_str(), nullptr, nullptr, 1, DocumentUpdating, true},
    };
    Document doc;
    for (const Case& c : cases) {
        // Results: 1 opened; 0 nothing to open or already open; -1 a file refused (missing, not a
        // PDF, or reached through a symbolic link); -2 a wrong or missing password. Only the 1 and
        // already-open rows leave a writer and three pages.
        EXPECT_EQ(doc.open(c.path, c.owner, c.user, nullptr, 0), c.result) << c.what;
        EXPECT_EQ(doc.state, c.state_after) << c.what;
        EXPECT_EQ(doc.writer != nullptr, c.state_after == DocumentUpdating) << c.what;
        EXPECT_EQ(doc.pageCount(), c.state_after == DocumentUpdating ? 3 : 0) << c.what;
        // A reason for every failure, and none left over from an earlier one.
        EXPECT_EQ(std::string(doc.lastError()).empty(), c.result >= 0) << c.what << ": " << doc.lastError();
        if (c.save_after) {
            EXPECT_EQ(doc.save(), 1) << c.what;
        }
    }
    // The plain case saved last, so nothing is open and save answers 0.
    EXPECT_EQ(doc.save(), 0);
    // Nothing was stamped: a failed or empty open leaves the file as it was.
    EXPECT_EQ(ReadFile(rc4), rc4_bytes);
    // No password from the earlier opens is still held after the last, password-less open and its
    // save.
    EXPECT_EQ(doc.owner_password, nullptr);
    EXPECT_EQ(doc.user_password, nullptr);
}

// A page the update cannot take (the page tree holds it directly in /Kids)
// is refused with its reason; the stamp of the next page succeeds and the
// reason of the refused one is not reported for it.
TEST_F(DocumentTest, EarlierFailureNotReportedAfterALaterSuccess)
{
    const std::string path = Path("direct-kid.pdf");
    // Page 3 of this fixture is the one the update cannot take, so stamping it fails while page 1
    // succeeds.
    ASSERT_EQ(RunTool("python3", {std::string(QC_SOURCE_DIR) + "/tools/fixtures/make_fixture.py",
                                  "--pages", "3", "--case", "direct-kid", path})
                  .exit_code,
              0);
    PageDescription description;
    TextStampItem item;
    item.font_name = "Helvetica";
    item.text = "STAMP";
    description.addText(item);

    Document doc;
    ASSERT_EQ(doc.open(path.c_str(), nullptr, nullptr, nullptr, 0), 1);
    // -1 refuses the page and leaves a reason prefixed with its page number.
    ASSERT_EQ(doc.applyPage(&description, ModeStamp, 3), -1);
    EXPECT_NE(std::string(doc.lastError()).find("page 3: "), std::string::npos) << doc.lastError();
    EXPECT_EQ(doc.applyPage(&description, ModeStamp, 1), 1);
    // A later success clears the reason, so lastError is empty again.
    EXPECT_STREQ(doc.lastError(), "");
    // Saving fails: the update cannot hang the page tree anew.
    EXPECT_EQ(doc.save(), -1);
    EXPECT_NE(std::string(doc.lastError()).find("/Kids"), std::string::npos) << doc.lastError();
}

TEST_F(DocumentTest, SelectPageTakesTheCropBoxAsDisplayed)
{
    // The five pages cover no crop box, a crop box equal to the media box, a crop box smaller than
    // the media box, an offset fractional crop box, and the rotations 0, 90, 180 and 270.
    const std::string path = MakeBoxes({
        {"0 0 612 792", nullptr, 0},
        {"0 0 612 792", "0 0 612 792", 90},
        {"0 0 612 1008", "0 0 595.3 841.9", 0},
        {"0 0 612 792", "10 20 310.5 420.4", 270},
        {"0 0 612 792", nullptr, 180},
    });
    Document doc;
    EXPECT_EQ(doc.pageCount(), 0);
    // Before any open there are no pages, and selectPage answers null.
    EXPECT_EQ(doc.selectPage(1), nullptr);
    ASSERT_EQ(doc.open(path.c_str(), nullptr, nullptr, nullptr, 0), 1);
    ASSERT_EQ(doc.pageCount(), 5);

    struct Case {
        int page;
        int width;
        int height;
    };
    // Width and height are the crop box's (or media box's) extent, swapped for 90 and 270 and
    // rounded half up. Page 4's box 10 20 310.5 420.4 is 300.5 by 400.4; turned, it becomes 400.4
    // by 300.5, giving 400 and 301.
    const Case cases[] = {
        {1, 612, 792},   // media box, no crop box
        {2, 792, 612},   // turned a quarter: width and height change places
        {3, 595, 842},   // rounded half up
        {4, 400, 301},   // 300.5 x 400.4 turned
        {5, 612, 792},   // a half turn keeps them
    };
    for (const Case& c : cases) {
        ASSERT_EQ(doc.selectPage(c.page), &doc) << c.page;
        // The selection has no paper code and no rotation of its own; the page's rotation is
        // already folded into width and height.
        EXPECT_EQ(doc.geometry.paper_code, 0) << c.page;
        EXPECT_EQ(doc.width(), c.width) << c.page;
        EXPECT_EQ(doc.height(), c.height) << c.page;
        EXPECT_EQ(doc.geometry.rotation, 0) << c.page;
        // selectPage answers the document itself and records it and the page number as the source.
        EXPECT_EQ(doc.source_document, &doc) << c.page;
        EXPECT_EQ(doc.source_page, c.page) << c.page;
    }
    // Pages count from 1 to pageCount, so 0 and 6 lie outside this five-page file.
    EXPECT_EQ(doc.selectPage(0), nullptr);
    EXPECT_EQ(doc.selectPage(6), nullptr);
    EXPECT_EQ(doc.source_page, 5);   // a refused page changes nothing
}

TEST_F(DocumentTest, EncryptionKindOfQpdfVariants)
{
    struct Case {
        const Variant* variant;
        int kind;
    };
    // The kinds number the variants 0 to 4 in order: none, RC4 40, RC4 128, AES 128, AES 256.
    const Case cases[] = {
        {&kPlain, 0}, {&kRc4_40, 1}, {&kRc4_128, 2}, {&kAes128, 3}, {&kAes256, 4},
    };
    for (const Case& c : cases) {
        const std::string path = Make(*c.variant);
        Document doc;
        // An unopened document reports kind 0.
        EXPECT_EQ(doc.encryptionKind(), 0);
        // The user password is passed even for the plain file, which opens regardless.
        ASSERT_EQ(doc.open(path.c_str(), nullptr, "user", nullptr, 0), 1) << c.variant->name;
        EXPECT_EQ(doc.encryptionKind(), c.kind) << c.variant->name;
    }
}

TEST_F(DocumentTest, TwoLiveDocumentsKeepTheReaderSettingsUntilBothAreGone)
{
    // The instance count is static across all Documents, so this test needs none left over from
    // others.
    ASSERT_EQ(Document::instanceCount(), 0);
    const std::string first = Make(kPlain, "first");
    const std::string second = Make(kRc4_40, "second");
    auto* a = new Document;
    auto* b = new Document;
    EXPECT_EQ(Document::instanceCount(), 2);
    ASSERT_EQ(a->open(first.c_str(), nullptr, nullptr, nullptr, 0), 1);
    ASSERT_EQ(b->open(second.c_str(), nullptr, "user", nullptr, 0), 1);
    EXPECT_EQ(a->pageCount(), 3);
    EXPECT_EQ(b->pageCount(), 3);

    delete a;
    EXPECT_EQ(Document::instanceCount(), 1);
    // globalParams, the reader's process-wide settings, must outlive the first deletion because b
    // still reads through them.
    ASSERT_NE(globalParams, nullptr);
    // The survivor still reads its file through the shared settings.
    ASSERT_EQ(b->selectPage(2), b);
    // Page 2 carries /Rotate 90 from the generator, so its 612-wide page reads as 792.
    EXPECT_EQ(b->width(), 792);
    EXPECT_EQ(b->save(), 1);
    ExpectQpdfCheck(second, "user", "second after save");

    delete b;
    EXPECT_EQ(Document::instanceCount(), 0);
    // When the last Document is gone, the shared settings are freed and globalParams is null
    // again.
    EXPECT_EQ(globalParams, nullptr);
}

TEST_F(DocumentTest, SaveAfterOpenKeepsTheOriginalAsPrefix)
{
    struct Case {
        const Variant* variant;
        bool write_tail;   // an update tail without new pages
        int flags;         // 1: light mode, nothing reaches the file
    };
    const Case cases[] = {
        {&kPlain, false, 0}, {&kPlain, true, 0}, {&kRc4_128, true, 0}, {&kAes128, true, 0},
        {&kPlain, true, 1},
    };
    int round = 0;
    for (const Case& c : cases) {
        const std::string what = std::string(c.variant->name) + (c.write_tail ? " tail" : "") +
                                 (c.flags ? " light" : "");
        // The round number keeps each case's files distinct.
        const std::string path = Make(*c.variant, std::to_string(++round));
        const std::string before = ReadFile(path);
        // open stores progress through this pointer, and a finished save leaves it at 99.
        std::int32_t progress = 0;
        {
            Document doc;
            ASSERT_EQ(doc.open(path.c_str(), nullptr, "user", &progress, c.flags), 1) << what;
            // Marking an update pending makes save append a tail even though nothing was stamped.
            if (c.write_tail)
                pw_mark_update_pending(doc.writer);
            EXPECT_EQ(doc.save(), 1) << what;
            EXPECT_EQ(progress, 99) << what;
            // A save closes the document, so a second save and the destructor have nothing to
            // write.
            EXPECT_EQ(doc.state, DocumentClosed);
            EXPECT_EQ(doc.save(), 0) << what << ": a second save does nothing";
        }   // the destructor after save writes nothing either
        const std::string after = ReadFile(path);
        // With no tail the file is untouched, and light mode (flags 1) keeps even a pending tail
        // out of the file.
        if (!c.write_tail || c.flags == 1) {
            EXPECT_EQ(after, before) << what;
            continue;
        }
        ASSERT_GT(after.size(), before.size()) << what;
        EXPECT_EQ(after.compare(0, before.size(), before), 0) << what;
        ExpectQpdfCheck(path, "user", what);
        ToolResult info = RunTool("pdfinfo", {"-upw", "user", path});
        // The appended tail adds no pages: pdfinfo still counts three with the user password.
        EXPECT_NE(info.output.find("Pages:           3"), std::string::npos) << what << info.output;
    }
}

TEST_F(DocumentTest, SaveReplacesTheFileByTheCopyOrLeavesItAlone)
{
    struct Case {
        const char* what;
        bool copy_exists;
        bool update_fails;
        int result;
        bool file_is_copy;
    };
    // The copy is renamed over the file only when it exists and the update did not fail. Otherwise
    // save answers -1 and the original bytes stay; in every case the copy is gone afterwards.
    const Case cases[] = {
        {"copy renamed over the file", true, false, 1, true},
        {"copy missing", false, false, -1, false},
        {"update failed", true, true, -1, false},
    };
    int round = 0;
    for (const Case& c : cases) {
        const std::string path = Make(kPlain, std::to_string(++round));
        // setTempOutputName below makes save use this name for its temporary copy, which the test
        // fills beforehand with a recognizably different one-page PDF.
        const std::string copy = path + "QRKWP.pdf";
        const std::string before = ReadFile(path);
        const std::string copy_bytes = BoxesPdf({{"0 0 100 100", nullptr, 0}});
        if (c.copy_exists)
            WriteFile(copy, copy_bytes);
        Document doc;
        ASSERT_EQ(doc.open(path.c_str(), nullptr, nullptr, nullptr, 0), 1) << c.what;
        doc.reader->setTempOutputName(copy.c_str());
        if (c.update_fails) {
            pw_mark_update_pending(doc.writer);
            // A pending update plus a forced write error makes save fail, and the file must keep
            // its bytes.
            pw_fail(doc.writer, PW_ERR_WRITE);
        }
        EXPECT_EQ(doc.save(), c.result) << c.what;
        EXPECT_EQ(ReadFile(path), c.file_is_copy ? copy_bytes : before) << c.what;
        EXPECT_FALSE(fs::exists(copy)) << c.what << ": the copy is never left behind";
    }
}

TEST_F(DocumentTest, NewFileOutputEncryption)
{
    struct Case {
        const char* what;
        int value;
        int flags;
        const char* owner;
        const char* user;
        int result;
        const char* shown;   // in qpdf --show-encryption, null: not encrypted
    };
    // Values 40 and 128 choose RC4 (qpdf shows R = 2 and R = 3), and OutputEncryptionAes128
    // chooses AESv2. Value 4 and the unknown 99 are refused with -1, and the file is then saved
    // unencrypted.
    const Case cases[] = {
        {"off", 0, 0, nullptr, nullptr, 1, nullptr},
        {"RC4 40, printing", 40, PermitPrinting, "owner", "user", 1, "R = 2"},
        {"RC4 128, copying", 128, PermitCopying, "owner", "user", 1, "R = 3"},
        {"AES 128", OutputEncryptionAes128, 0, "owner", "user", 1, "AESv2"},
        {"AES 256 is not made", 4, 0, "owner", "user", -1, nullptr},
        {"unknown kind", 99, 0, "owner", "user", -1, nullptr},
    };
    int round = 0;
    for (const Case& c : cases) {
        const std::string path = Path("new" + std::to_string(++round) + ".pdf");
        Document doc;
        // Parameters need the writer that create makes.
        EXPECT_EQ(doc.setParameter(ParamOutputEncryption, 0, 0), 0) << "no writer yet";
        // An empty path creates nothing and answers 0, leaving the document free for the real
        // create.
        EXPECT_EQ(doc.create("", 14), 0);
        ASSERT_EQ(doc.create(path.c_str(), 14), 1) << c.what;
        EXPECT_EQ(doc.create(path.c_str(), 14), 0) << "already open";
        // An unknown parameter number is refused with 0.
        EXPECT_EQ(doc.setParameter(250, 1, 0), 0);
        EXPECT_EQ(doc.setParameter(ParamOutputEncryption, c.value, c.flags, c.owner, c.user),
                  c.result)
            << c.what;
        AddEmptyPage(doc);
        // Save still succeeds after a refused encryption setting.
        EXPECT_EQ(doc.save(), 1) << c.what;

        ToolResult shown = RunTool("qpdf", {"--show-encryption", "--password=user", path});
        if (!c.shown) {
            EXPECT_NE(shown.output.find("not encrypted"), std::string::npos) << c.what;
            continue;
        }
        EXPECT_NE(shown.output.find(c.shown), std::string::npos) << c.what << shown.output;
        ExpectQpdfCheck(path, "user", c.what);
        ExpectQpdfCheck(path, "owner", c.what);
        // With only PermitPrinting given, low-resolution printing is allowed and extraction is
        // not.
        if (c.flags == PermitPrinting) {
            EXPECT_NE(shown.output.find("print low resolution: allowed"), std::string::npos);
            EXPECT_NE(shown.output.find("extract for any purpose: not allowed"),
                      std::string::npos);
        }
    }
}

TEST_F(DocumentTest, EncryptionIsCopiedWholeOrNotAtAll)
{
    struct Case {
        const Variant* variant;
        int result;
        bool encrypted;   // the new file
    };
    // AES-256 is the one kind not copied: setParameter answers -1 and the new file stays plain.
    const Case cases[] = {
        {&kPlain, 1, false}, {&kRc4_40, 1, true},  {&kRc4_128, 1, true},
        {&kAes128, 1, true}, {&kAes256, -1, false},
    };
    for (const Case& c : cases) {
        const std::string source = Make(*c.variant);
        const std::string path = Path(std::string("copy-") + c.variant->name + ".pdf");
        Document from;
        ASSERT_EQ(from.open(source.c_str(), nullptr, "user", nullptr, 0), 1) << c.variant->name;
        Document doc;
        ASSERT_EQ(doc.create(path.c_str(), 14), 1);
        // ParamCopyEncryption takes a source Document; the integer form answers 0.
        EXPECT_EQ(doc.setParameter(ParamCopyEncryption, 0, 0), 0) << "not as a number";
        EXPECT_EQ(doc.setParameter(ParamCopyEncryption, &from, 0), c.result) << c.variant->name;
        AddEmptyPage(doc);
        EXPECT_EQ(doc.save(), 1);

        ToolResult shown = RunTool("qpdf", {"--show-encryption", "--password=user", path});
        if (!c.encrypted) {
            EXPECT_NE(shown.output.find("not encrypted"), std::string::npos) << c.variant->name;
            continue;
        }
        // Both of the source's passwords open the copy: the keys came whole.
        ExpectQpdfCheck(path, "user", c.variant->name);
        ExpectQpdfCheck(path, "owner", c.variant->name);
        ToolResult original = RunTool("qpdf", {"--show-encryption", "--password=user", source});
        // Cuts the line from `key` to the next newline, or gives an empty string when the key is
        // absent. On the last line, the length npos - at runs to the end of the text.
        const auto line = [](const std::string& text, const char* key) {
            const std::size_t at = text.find(key);
            return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
        };
        // The revision and permission lines match the source's, so the kind and permissions came
        // over unchanged.
        EXPECT_EQ(line(shown.output, "R = "), line(original.output, "R = ")) << c.variant->name;
        EXPECT_EQ(line(shown.output, "P = "), line(original.output, "P = ")) << c.variant->name;
    }
}

TEST_F(DocumentTest, CopyInfoFromTakesWhatIsMissingButNotTheModDate)
{
    const std::string source = MakeBoxes({{"0 0 612 792", nullptr, 0}});
    const std::string path = Path("info.pdf");
    Document from;
    Document doc;
    // copyInfoFrom answers 0 while this document has no writer, while the other has no open file,
    // and for a null source.
    EXPECT_EQ(doc.copyInfoFrom(&from), 0) << "no writer";
    ASSERT_EQ(doc.create(path.c_str(), 14), 1);
    EXPECT_EQ(doc.copyInfoFrom(&from), 0) << "no file in the other";
    EXPECT_EQ(doc.copyInfoFrom(nullptr), 0);
    ASSERT_EQ(from.open(source.c_str(), nullptr, nullptr, nullptr, 0), 1);
    // The author is set first so the copy can show an existing entry is kept rather than
    // overwritten.
    ASSERT_EQ(pw_set_info_text(doc.writer, PW_INFO_AUTHOR, "Mine"), 1);

    // The title and creation date come over from the source's information dictionary; its /ModDate
    // is left out, so that entry stays null.
    EXPECT_EQ(doc.copyInfoFrom(&from), 1);
    EXPECT_STREQ(doc.writer->info_values[PW_INFO_TITLE], "Boxes");
    EXPECT_STREQ(doc.writer->info_values[PW_INFO_AUTHOR], "Mine");   // held already
    EXPECT_STREQ(doc.writer->info_values[PW_INFO_CREATION_DATE], "D:20200101000000Z");
    EXPECT_EQ(doc.writer->info_values[PW_INFO_MOD_DATE], nullptr);
    AddEmptyPage(doc);
    EXPECT_EQ(doc.save(), 1);

    // The new file passes the check and shows the copied title beside the author it already had.
    ExpectQpdfCheck(path, nullptr, "copied information");
    ToolResult info = RunTool("pdfinfo", {path});
    EXPECT_NE(info.output.find("Title:           Boxes"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Author:          Mine"), std::string::npos) << info.output;
}

}  // namespace

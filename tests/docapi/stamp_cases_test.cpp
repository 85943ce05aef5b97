// Stamping files of the shapes real files have and that object-text edits
// used to get wrong (made by tools/fixtures/make_fixture.py --case): each is
// either stamped — the source's bytes stay in front, qpdf --check is clean
// (or, of a source it finds fault with, says no worse than of the source),
// pdffonts lists the stamp's font, pdftotext shows every page's own text and
// the stamp without a syntax error, and MuPDF and Ghostscript draw the stamp
// on every page too — or refused with a reason and the file left byte for
// byte. qpdf --check alone does not do: a stamp whose font is missing from the
// page's resources passes it, and so does one poppler drops.
#include "docapi/document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "docapi/page_description.h"
#include "docapi_test_helpers.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kStamp = "CASESTAMP";
constexpr int kPages = 3;   // the generator's pages by default, "Page 1" .. "Page 3"

using docapitest::ReadFile;
using docapitest::RunTool;

// How a fixture is encrypted by qpdf afterwards (passwords "user" / "owner").
enum class Crypt {
    None,
    AesAfterJunk,   // AES-128, then 1000 bytes put before its header
    Rc4_40,
    Rc4_128,
    Aes128,
};

// What is looked at beyond the text of every page.
enum class Look {
    Nothing,
    GreenSquare,   // the pixel at (200, 200) of page 1 is the green of the
                   // inherited /Indexed colour space
    LayerName,     // every page's resources hold the layer named "Layer one"
    LinkToPage1,   // the stamp of page 2 links to page 1's own object
    Rebuilt,       // with its last "startxref" broken, the stamped file makes
                   // readers rebuild its cross-reference table from its
                   // objects: they still find every object of the update
    MarkOnTop,     // the stamp (red) shows on the last page in poppler and
                   // MuPDF over what the page paints (it covers itself)
};

struct Case {
    const char* fixture;          // make_fixture.py --case
    std::set<int> refused;        // pages applyPage refuses (-1)
    int saved;                    // what save answers
    bool unchanged;               // the file stays byte for byte
    Crypt crypt = Crypt::None;
    const char* option = nullptr; // one more make_fixture.py option
    Look look = Look::Nothing;
    bool clean = true;            // the source itself reads without a syntax error
                                  // in poppler and qpdf
    std::set<int> absent = {};    // pages the tree names no page object for (0)
    int pages = kPages;           // make_fixture.py --pages
};

const Case kCases[] = {
    {"extgstate-font", {}, 1, false},
    {"junk", {}, 1, false},
    {"junk", {}, 1, false, Crypt::AesAfterJunk},
    {"junk-absolute", {}, 1, false},
    {"junk-absolute", {}, 1, false, Crypt::None, "--no-final-eol"},
    {"direct-kid", {3}, -1, true},
    {"catalog-string", {}, 1, false},
    {"info-catalog", {}, 1, false},
    {"info-page", {}, 1, false},
    {"kid-missing", {}, 1, false, Crypt::None, nullptr, Look::Nothing, false, {4}},
    {"kid-number", {}, 1, false, Crypt::None, nullptr, Look::Nothing, false, {4}},
    {"string-resources", {}, 1, false},
    {"procset-stream", {}, 1, false},
    {"contents-far", {}, 1, false, Crypt::None, nullptr, Look::Nothing, false},
    {"comment-end", {}, 1, false},
    {"extra-q", {}, 1, false},
    {"open-text", {}, 1, false},
    {"bad-offsets", {}, 1, false},
    {"bad-offsets", {}, 1, false, Crypt::None, "--no-final-eol", Look::Rebuilt},
    {"bad-startxref", {}, 1, false},
    {"split-content", {}, 1, false},
    {"split-flate", {}, 1, false},
    {"open-string", {}, 1, false, Crypt::None, nullptr, Look::Nothing, false},
    {"open-array", {}, 1, false, Crypt::None, nullptr, Look::Nothing, false},
    {"open-dict", {}, 1, false, Crypt::None, nullptr, Look::Nothing, false},
    {"operands-left", {}, 1, false},
    {"indexed-square", {}, 1, false, Crypt::None, nullptr, Look::GreenSquare},
    {"indexed-square", {}, 1, false, Crypt::Rc4_40, nullptr, Look::GreenSquare},
    {"indexed-square", {}, 1, false, Crypt::Rc4_128, nullptr, Look::GreenSquare},
    {"indexed-square", {}, 1, false, Crypt::Aes128, nullptr, Look::GreenSquare},
    {"shared-layer", {}, 1, false, Crypt::Rc4_40, nullptr, Look::LayerName},
    {"shared-layer", {}, 1, false, Crypt::Rc4_128, nullptr, Look::LayerName},
    {"shared-layer", {}, 1, false, Crypt::Aes128, nullptr, Look::LayerName},
    {"first-page-high", {}, 1, false, Crypt::None, nullptr, Look::LinkToPage1},
    {"generation-1", {}, 1, false, Crypt::None, nullptr, Look::LinkToPage1},
    {"count-high", {}, 1, false, Crypt::None, nullptr, Look::Nothing, true, {4, 5}},
    {"length-past-end", {1, 2, 3}, -1, true, Crypt::None, nullptr, Look::Nothing, false},
    // Five pages drawing one stream of 60 MiB read more than the update's
    // budget of decoded content, unless the stream is read once.
    {"shared-big", {}, 1, false, Crypt::None, nullptr, Look::MarkOnTop, true, {}, 5},
    // qpdf finds fault with the sources of these two: it decodes no JBIG2,
    // and it ends the inline image at the "EI" in its samples.
    {"image-filter", {}, 1, false, Crypt::None, nullptr, Look::Nothing, false},
    {"inline-a85", {}, 1, false, Crypt::None, nullptr, Look::MarkOnTop},
    {"inline-ahx", {}, 1, false, Crypt::None, nullptr, Look::MarkOnTop},
    {"inline-count", {}, 1, false, Crypt::None, nullptr, Look::MarkOnTop, false},
    {"inline-eibi", {}, 1, false, Crypt::None, nullptr, Look::MarkOnTop},
    // Samples in a stored Flate block holding "\0EI\n" end nothing; the
    // colour space of the samples comes from the page's resources.
    {"inline-flate-qq", {}, 1, false, Crypt::None, nullptr, Look::MarkOnTop},
    {"inline-flate-bi", {}, 1, false, Crypt::None, nullptr, Look::MarkOnTop},
    {"inline-space", {}, 1, false, Crypt::None, nullptr, Look::MarkOnTop},
    // The content ends inside marked content of a layer that is off.
    {"marked-hidden", {}, 1, false, Crypt::None, nullptr, Look::MarkOnTop},
    // One stream met in 20000 states of the syntax (each one array deeper).
    {"refs-array", {}, 1, false, Crypt::None, nullptr, Look::MarkOnTop, false, {}, 1},
};

std::string Name(const Case& c)
{
    static const char* const kCrypt[] = {"", "-encrypted", "-rc4-40", "-rc4-128", "-aes-128"};
    std::string name = std::string(c.fixture) + kCrypt[static_cast<int>(c.crypt)];
    if (c.option)
        name += std::string(c.option).substr(1);
    return name;
}

// The pixels of the rendered page `ppm` that are the stamp's red.
int RedPixels(const std::string& ppm)
{
    const minipdf::Pixels page = minipdf::ReadPpm(ppm);
    int red = 0;
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) {
            const unsigned char* p = page.at(x, y);
            red += p[0] > 200 && p[1] < 100 && p[2] < 100;
        }
    }
    return red;
}

// The object a "N G R" line of qpdf names, as "N G".
std::string RefIn(const std::string& text, const std::regex& pattern)
{
    std::smatch m;
    return std::regex_search(text, m, pattern) ? m[1].str() : std::string();
}

class StampCases : public docapitest::ScratchFolderTest,
                   public testing::WithParamInterface<Case> {
protected:
    std::string Make(const Case& c)
    {
        const std::string generator = std::string(QC_SOURCE_DIR) + "/tools/fixtures/make_fixture.py";
        const std::string path = dir_ + Name(c) + ".pdf";
        std::vector<std::string> args{generator, "--pages", std::to_string(c.pages), "--case", c.fixture};
        if (c.option)
            args.push_back(c.option);
        if (c.crypt == Crypt::None) {
            args.push_back(path);
            EXPECT_EQ(RunTool("python3", args).exit_code, 0);
            return path;
        }
        const std::string plain = dir_ + "plain.pdf";
        const std::string encrypted = dir_ + "encrypted.pdf";
        args.push_back(plain);
        EXPECT_EQ(RunTool("python3", args).exit_code, 0);
        std::vector<std::string> qpdf{"--allow-weak-crypto", "--encrypt", "user", "owner"};
        switch (c.crypt) {
        case Crypt::Rc4_40: qpdf.insert(qpdf.end(), {"40", "--"}); break;
        case Crypt::Rc4_128: qpdf.insert(qpdf.end(), {"128", "--use-aes=n", "--"}); break;
        default: qpdf.insert(qpdf.end(), {"128", "--use-aes=y", "--"}); break;
        }
        qpdf.insert(qpdf.end(), {plain, c.crypt == Crypt::AesAfterJunk ? encrypted : path});
        EXPECT_EQ(RunTool("qpdf", qpdf).exit_code, 0);
        if (c.crypt == Crypt::AesAfterJunk) {
            // Offsets stay counted from the header, as readers count them.
            std::ofstream out(path, std::ios::binary);
            out << std::string(999, 'X') << '\n' << ReadFile(encrypted);
        }
        return path;
    }
};

TEST_P(StampCases, StampedOrRefusedWholly)
{
    const Case& c = GetParam();
    for (const char* tool : {"python3", "qpdf", "pdftotext", "pdffonts", "pdftoppm", "mutool", "gs"}) {
        if (!minipdf::HaveTool(tool))
            GTEST_SKIP() << tool << " is not installed";
    }
    const std::string path = Make(c);
    const std::string original = ReadFile(path);
    ASSERT_FALSE(original.empty());
    const bool encrypted = c.crypt != Crypt::None;
    const auto qpdf_check = [&] {
        return RunTool("qpdf", encrypted ? std::vector<std::string>{"--check", "--password=user", path}
                                         : std::vector<std::string>{"--check", path});
    };
    const int source_check = c.clean ? 0 : qpdf_check().exit_code;

    Document doc;
    ASSERT_EQ(doc.open(path.c_str(), encrypted ? "owner" : nullptr, nullptr, nullptr, 0), 1);
    std::set<int> refused;
    for (int page = 1; page <= doc.pageCount(); ++page) {
        PageDescription description;
        TextStampItem item;
        item.font_name = "Times-Roman";
        item.text = kStamp;
        item.x = item.y = -9;   // the centre of the page
        item.font_size = 20;
        if (c.look == Look::LinkToPage1) {
            item.link_kind = LinkPage;
            item.link_page = 1;
        }
        description.addText(item);
        const int r = doc.applyPage(&description, ModeStamp, page);
        if (r == 0 && c.absent.count(page)) {
            ASSERT_FALSE(doc.warnings().empty());
            EXPECT_NE(doc.warnings().back().find("page " + std::to_string(page)), std::string::npos);
            continue;
        }
        if (r != 1) {
            EXPECT_EQ(r, -1) << "page " << page;
            EXPECT_NE(std::string(doc.lastError()).find("page " + std::to_string(page)),
                      std::string::npos) << doc.lastError();
            refused.insert(page);
        }
    }
    EXPECT_EQ(refused, c.refused);
    EXPECT_EQ(doc.save(), c.saved);
    if (c.saved != 1) {
        EXPECT_STRNE(doc.lastError(), "");
    }

    const std::string after = ReadFile(path);
    if (c.unchanged) {
        EXPECT_EQ(after, original);
        return;
    }
    ASSERT_GT(after.size(), original.size());
    EXPECT_EQ(after.compare(0, original.size(), original), 0) << "the source's bytes changed";

    std::vector<std::string> password;
    if (encrypted)
        password = {"-upw", "user"};
    const docapitest::ToolResult checked = qpdf_check();
    EXPECT_TRUE(checked.exit_code == 0 || checked.exit_code == source_check) << checked.output;

    std::vector<std::string> args = password;
    args.push_back(path);
    EXPECT_NE(RunTool("pdffonts", args).output.find("Times-Roman"), std::string::npos);
    // The rewritten page tree counts the pages there are.
    EXPECT_NE(RunTool("pdfinfo", args).output.find("Pages:           " + std::to_string(c.pages) + "\n"),
              std::string::npos);
    for (int page = 1; page <= c.pages; ++page) {
        args = password;
        args.insert(args.end(), {"-f", std::to_string(page), "-l", std::to_string(page), path, "-"});
        const std::string text = RunTool("pdftotext", args, true).output;
        EXPECT_NE(text.find("Page " + std::to_string(page)), std::string::npos) << page << ": " << text;
        EXPECT_NE(text.find(kStamp), std::string::npos) << page << ": " << text;
        if (c.clean) {
            EXPECT_EQ(text.find("Error"), std::string::npos) << page << ": " << text;
        }
    }
    // MuPDF and Ghostscript: the stamp on every page.
    const auto count = [](const std::string& text) {
        int n = 0;
        for (std::size_t at = text.find(kStamp); at != std::string::npos; at = text.find(kStamp, at + 1))
            ++n;
        return n;
    };
    std::vector<std::string> mutool{"draw", "-F", "txt", "-o", "-"};
    if (encrypted)
        mutool.insert(mutool.end(), {"-p", "user"});
    mutool.push_back(path);
    EXPECT_EQ(count(RunTool("mutool", mutool).output), c.pages) << "MuPDF";
    std::vector<std::string> gs{"-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=txtwrite", "-o", "-"};
    if (encrypted)
        gs.push_back("-sPDFPassword=user");
    gs.push_back(path);
    EXPECT_EQ(count(RunTool("gs", gs).output), c.pages) << "Ghostscript";

    switch (c.look) {
    case Look::Nothing:
        break;
    case Look::GreenSquare: {
        args = password;
        args.insert(args.end(), {"-r", "72", "-f", "1", "-l", "1", "-x", "200", "-y", "592", "-W", "1",
                                 "-H", "1", path});
        const std::string ppm = RunTool("pdftoppm", args).output;
        ASSERT_GE(ppm.size(), 3u);
        EXPECT_EQ(ppm.substr(ppm.size() - 3), std::string("\x00\xff\x00", 3)) << "not green";
        break;
    }
    case Look::MarkOnTop: {
        const std::string last = std::to_string(c.pages);
        args = password;
        args.insert(args.end(), {"-r", "72", "-f", last, "-l", last, path});
        EXPECT_GT(RedPixels(RunTool("pdftoppm", args).output), 100) << "poppler";
        mutool = {"draw", "-r", "72", "-F", "ppm", "-o", "-"};
        if (encrypted)
            mutool.insert(mutool.end(), {"-p", "user"});
        mutool.insert(mutool.end(), {path, last});
        EXPECT_GT(RedPixels(RunTool("mutool", mutool).output), 100) << "MuPDF";
        break;
    }
    case Look::LayerName: {
        const std::string pages = RunTool("qpdf", {"--password=user", "--show-pages", path}).output;
        const std::regex page_line("page [0-9]+: ([0-9]+) [0-9]+ R");
        int seen = 0;
        for (auto it = std::sregex_iterator(pages.begin(), pages.end(), page_line);
             it != std::sregex_iterator(); ++it, ++seen) {
            const std::string object =
                RunTool("qpdf", {"--password=user", "--show-object=" + (*it)[1].str(), path}).output;
            EXPECT_NE(object.find("(Layer one)"), std::string::npos) << object;
        }
        EXPECT_EQ(seen, c.pages);
        break;
    }
    case Look::Rebuilt: {
        const std::size_t at = after.rfind("startxref");
        ASSERT_NE(at, std::string::npos);
        const std::string broken = dir_ + "rebuilt.pdf";
        docapitest::WriteBytes(broken, after.substr(0, at) + "startxref\r\r12\r%%EOF\r\n");
        EXPECT_EQ(count(RunTool("pdftotext", {broken, "-"}).output), c.pages) << "poppler";
        EXPECT_EQ(count(RunTool("mutool", {"draw", "-F", "txt", "-o", "-", broken}).output), c.pages)
            << "MuPDF";
        break;
    }
    case Look::LinkToPage1: {
        const std::string pages = RunTool("qpdf", {"--show-pages", path}).output;
        const std::string page1 = RefIn(pages, std::regex("page 1: ([0-9]+ [0-9]+) R"));
        std::string page2 = RefIn(pages, std::regex("page 2: ([0-9]+ [0-9]+) R"));
        ASSERT_FALSE(page1.empty()) << pages;
        page2[page2.find(' ')] = ',';   // qpdf names an object "N,G"
        const std::string object = RunTool("qpdf", {"--show-object=" + page2, path}).output;
        const std::string annot = RefIn(object, std::regex("/Annots \\[ ([0-9]+) [0-9]+ R"));
        ASSERT_FALSE(annot.empty()) << object;
        const std::string link = RunTool("qpdf", {"--show-object=" + annot, path}).output;
        EXPECT_NE(link.find("/Dest [ " + page1 + " R"), std::string::npos) << link << " page 1: " << page1;
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StampCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name = Name(info.param);
                             for (char& ch : name) {
                                 if (ch == '-')
                                     ch = '_';
                             }
                             return name;
                         });

}  // namespace

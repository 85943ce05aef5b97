// Stamping files of the shapes real files have and that object-text edits
// used to get wrong (made by tools/fixtures/make_fixture.py --case): each is
// either stamped — the source's bytes stay in front, qpdf --check is clean,
// pdffonts lists the stamp's font and pdftotext shows every page's own text
// and the stamp — or refused with a reason and the file left byte for byte.
// qpdf --check alone does not do: a stamp whose font is missing from the
// page's resources passes it.
#include "docapi/document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "docapi/page_description.h"
#include "docapi_test_helpers.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kStamp = "CASESTAMP";
constexpr int kPages = 3;   // the generator's pages, "Page 1" .. "Page 3"

using docapitest::ReadFile;
using docapitest::RunTool;

struct Case {
    const char* fixture;          // make_fixture.py --case
    std::set<int> refused;        // pages applyPage refuses (-1)
    int saved;                    // what save answers
    bool unchanged;               // the file stays byte for byte
    bool encrypted = false;       // encrypted by qpdf afterwards ("user" / "owner")
};

const Case kCases[] = {
    {"extgstate-font", {}, 1, false},
    {"junk", {}, 1, false},
    {"junk", {}, 1, false, true},
    {"junk-absolute", {}, 1, false},
    {"direct-kid", {3}, -1, true},
    {"catalog-string", {}, 1, false},
    {"info-catalog", {}, 1, false},
    {"info-page", {}, 1, false},
    {"kid-missing", {4}, 1, false},
    {"kid-number", {4}, 1, false},
    {"string-resources", {}, 1, false},
    {"procset-stream", {}, 1, false},
    {"contents-far", {}, 1, false},
    {"comment-end", {}, 1, false},
    {"extra-q", {}, 1, false},
    {"open-text", {}, 1, false},
    {"bad-offsets", {}, 1, false},
    {"bad-startxref", {}, 1, false},
};

std::string Name(const Case& c)
{
    return std::string(c.fixture) + (c.encrypted ? "-encrypted" : "");
}

class StampCases : public docapitest::ScratchFolderTest,
                   public testing::WithParamInterface<Case> {
protected:
    std::string Make(const Case& c)
    {
        const std::string generator = std::string(QC_SOURCE_DIR) + "/tools/fixtures/make_fixture.py";
        const std::string path = dir_ + Name(c) + ".pdf";
        if (!c.encrypted) {
            EXPECT_EQ(RunTool("python3", {generator, "--pages", std::to_string(kPages), "--case",
                                          c.fixture, path}).exit_code,
                      0);
            return path;
        }
        // Encrypted by qpdf, then 1000 bytes put before its header (offsets
        // stay counted from the header, as readers count them).
        const std::string plain = dir_ + "plain.pdf";
        const std::string encrypted = dir_ + "encrypted.pdf";
        EXPECT_EQ(RunTool("python3", {generator, "--pages", std::to_string(kPages), plain}).exit_code, 0);
        EXPECT_EQ(RunTool("qpdf", {"--encrypt", "user", "owner", "128", "--use-aes=y", "--", plain,
                                   encrypted}).exit_code,
                  0);
        std::ofstream out(path, std::ios::binary);
        out << std::string(999, 'X') << '\n' << ReadFile(encrypted);
        return path;
    }
};

TEST_P(StampCases, StampedOrRefusedWholly)
{
    const Case& c = GetParam();
    for (const char* tool : {"python3", "qpdf", "pdftotext", "pdffonts"}) {
        if (!minipdf::HaveTool(tool))
            GTEST_SKIP() << tool << " is not installed";
    }
    const std::string path = Make(c);
    const std::string original = ReadFile(path);
    ASSERT_FALSE(original.empty());

    Document doc;
    ASSERT_EQ(doc.open(path.c_str(), c.encrypted ? "owner" : nullptr, nullptr, nullptr, 0), 1);
    std::set<int> refused;
    for (int page = 1; page <= doc.pageCount(); ++page) {
        PageDescription description;
        TextStampItem item;
        item.font_name = "Times-Roman";
        item.text = kStamp;
        item.x = item.y = -9;   // the centre of the page
        item.font_size = 20;
        description.addText(item);
        const int r = doc.applyPage(&description, ModeStamp, page);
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
    if (c.encrypted)
        password = {"-upw", "user"};
    const docapitest::ToolResult checked =
        RunTool("qpdf", c.encrypted ? std::vector<std::string>{"--check", "--password=user", path}
                                    : std::vector<std::string>{"--check", path});
    EXPECT_EQ(checked.exit_code, 0) << checked.output;

    std::vector<std::string> args = password;
    args.push_back(path);
    EXPECT_NE(RunTool("pdffonts", args).output.find("Times-Roman"), std::string::npos);
    for (int page = 1; page <= kPages; ++page) {
        args = password;
        args.insert(args.end(), {"-f", std::to_string(page), "-l", std::to_string(page), path, "-"});
        const std::string text = RunTool("pdftotext", args).output;
        EXPECT_NE(text.find("Page " + std::to_string(page)), std::string::npos) << page << ": " << text;
        EXPECT_NE(text.find(kStamp), std::string::npos) << page << ": " << text;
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

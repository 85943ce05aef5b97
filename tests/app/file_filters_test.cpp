// The file dialogs' filters as the file chooser gets them. The chooser compares
// names exactly, as fnmatch(3) does (GTK's file filters read their patterns
// the same way); the dialogs' patterns must still match names in any case, as
// they do on the system the dialogs come from.
#include <gtest/gtest.h>

#include <fnmatch.h>

#include <iterator>
#include <string>
#include <vector>

#include "app/file_filters.h"

namespace {

struct Filter {
    std::string label;
    std::vector<std::string> patterns;
};

// "label|p1;p2|label|p3" as the chooser splits it.
std::vector<Filter> Parse(const std::string& wildcard)
{
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        const size_t bar = wildcard.find('|', start);
        parts.push_back(wildcard.substr(start, bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    std::vector<Filter> filters;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        Filter f{parts[i], {}};
        for (size_t start = 0;;) {
            const size_t semi = parts[i + 1].find(';', start);
            f.patterns.push_back(parts[i + 1].substr(start, semi - start));
            if (semi == std::string::npos)
                break;
            start = semi + 1;
        }
        filters.push_back(f);
    }
    return filters;
}

bool Lists(const Filter& filter, const std::string& name)
{
    for (const std::string& pattern : filter.patterns)
        if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0)
            return true;
    return false;
}

// Print files from Windows are often named in capitals: the Add dialog listed
// only lower-case extensions, while Add Folder and the command line take any.
TEST(FileFilters, UpperCasePrintFilesAreListed)
{
    const std::vector<Filter> filters =
        Parse(ChooserWildcard(kInputFileFilters, std::size(kInputFileFilters)));
    ASSERT_EQ(filters.size(), 6u);
    // The labels stay as the dialog names them.
    EXPECT_EQ(filters[0].label, "All Supported Formats(*.pcl;*.prn;*.pxl;*.px3)");
    EXPECT_EQ(filters[5].label, "All Files (*.*)");

    struct Case {
        const char* name;
        std::vector<bool> listed;  // by each of the six filters
    };
    const Case cases[] = {
        {"INVOICE.PRN", {true, false, true, false, false, true}},
        {"invoice.prn", {true, false, true, false, false, true}},
        {"A.PCL", {true, true, false, false, false, true}},
        {"b.Px3", {true, false, false, false, true, true}},
        {"c.pXl", {true, false, false, true, false, true}},
        {"report.pdf", {false, false, false, false, false, true}},
        {"PCL", {false, false, false, false, false, true}},  // no extension
        {"x.pcl.txt", {false, false, false, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < filters.size(); ++i)
            EXPECT_EQ(Lists(filters[i], c.name), c.listed[i]) << filters[i].label;
    }
}

TEST(FileFilters, OutputFilterKeepsItsExtensionFirst)
{
    const std::vector<Filter> filters =
        Parse(ChooserWildcard(kOutputFileFilters, std::size(kOutputFileFilters)));
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0].label, "PDF File(*.pdf)");
    // The chooser adds the first pattern's extension to a name typed without one.
    EXPECT_EQ(filters[0].patterns.front(), "*.pdf");
    for (const char* name : {"report.pdf", "Report.PDF", "r.Pdf"})
        EXPECT_TRUE(Lists(filters[0], name)) << name;
    EXPECT_FALSE(Lists(filters[0], "report.pdf.txt"));
}

}  // namespace

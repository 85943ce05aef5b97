// help.html describes what the window shows: the status words it explains
// are exactly the ones a row of the list can show.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "app/convert_dlg.h"

namespace {

// The help page once named the waiting status "Added", which the window shows
// only while the combined mode collects its files.
TEST(HelpPage, StatusWordsAreTheWindows)
{
    std::ifstream in(QC_SOURCE_DIR "/app/gui/help.html");
    ASSERT_TRUE(in) << "help.html is missing";
    const std::string html(std::istreambuf_iterator<char>(in), {});
    const size_t open = html.find("<dl id=\"statuses\">");
    const size_t close = html.find("</dl>", open);
    ASSERT_NE(open, std::string::npos);
    ASSERT_NE(close, std::string::npos);
    const std::string list = html.substr(open, close - open);

    std::multiset<std::string> explained;
    static const std::regex term("<dt>([^<]*)</dt>");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), term); it != std::sregex_iterator();
         ++it)
        explained.insert((*it)[1]);
    const std::multiset<std::string> shown(std::begin(kRowStatuses), std::end(kRowStatuses));
    EXPECT_EQ(explained, shown);
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The README once gave the default folders as "~/My Doc/", which the program
// takes as a folder named "~" (it expands nothing), and both texts said a hung
// engine is ended "with everything it started", which a process that left its
// process group survives. They now say what the program does.
TEST(HelpPage, DocsSayWhatTheProgramDoes)
{
    const std::string readme = ReadText(QC_SOURCE_DIR "/README.md");
    const std::string help = ReadText(QC_SOURCE_DIR "/app/gui/help.html");
    ASSERT_FALSE(readme.empty());
    ASSERT_FALSE(help.empty());
    const size_t paths = readme.find("- `path0`, `path1`:");
    ASSERT_NE(paths, std::string::npos);
    const std::string paths_line = readme.substr(paths, readme.find('\n', paths) - paths);
    EXPECT_EQ(paths_line.find("default `~"), std::string::npos) << paths_line;
    EXPECT_NE(paths_line.find("not expanded"), std::string::npos) << paths_line;
    for (const std::string* text : {&readme, &help}) {
        EXPECT_EQ(text->find("everything it started"), std::string::npos);
        EXPECT_NE(text->find("process group"), std::string::npos);
        EXPECT_NE(text->find("setsid"), std::string::npos);
    }
}

}  // namespace

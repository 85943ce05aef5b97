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

}  // namespace

/*
 * Turns the dialogs' ';'-separated filter patterns into a wildcard for a chooser that matches
 * names exactly. Each pattern is kept and followed by a bracket form that accepts either case of
 * every ASCII letter, and "*.*" becomes "*". ChooserWildcard then joins the label and pattern
 * pairs with '|'.
 */
#include "app/file_filters.h"

namespace {

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "*.pcl" as "*.[pP][cC][lL]".
std::string CaseBlind(const std::string& pattern)
{
    std::string out;
    for (char c : pattern) {
        if (!IsAsciiLetter(c)) {
            out += c;
            continue;
        }
        // ORing 0x20 lowers an ASCII letter and clearing it raises it again, so 'P' and 'p' both
        // give "[pP]".
        const char lower = static_cast<char>(c | 0x20);
        out += '[';
        out += lower;
        out += static_cast<char>(lower & ~0x20);
        out += ']';
    }
    return out;
}

}  // namespace

std::string ChooserPatterns(const std::string& patterns)
{
    std::string out;
    const auto add = [&out](const std::string& pattern) {
        if (!out.empty())
            out += ';';
        out += pattern;
    };
    // The `<=` lets the piece after the last ';' (or the whole string when there is none) be read.
    // An empty piece from ";;" or a trailing ';' is skipped, so "*.pcl;*.prn" gives
    // "*.pcl;*.[pP][cC][lL];*.prn;*.[pP][rR][nN]".
    for (size_t start = 0; start <= patterns.size();) {
        size_t end = patterns.find(';', start);
        if (end == std::string::npos)
            end = patterns.size();
        const std::string pattern = patterns.substr(start, end - start);
        start = end + 1;
        if (pattern.empty())
            continue;
        if (pattern == "*.*") {
            add("*");
            continue;
        }
        add(pattern);
        const std::string blind = CaseBlind(pattern);
        // A pattern with no letters comes back unchanged and is not added twice.
        if (blind != pattern)
            add(blind);
    }
    return out;
}

std::string ChooserWildcard(const FileFilter* filters, std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            out += '|';
        out += std::string(filters[i].label) + '|' + ChooserPatterns(filters[i].patterns);
    }
    return out;
}

#include "platform/profile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/ascii.h"
#include "platform/fd_io.h"

namespace plat {
namespace {

constexpr off_t kMaxProfileSize = 16 * 1024 * 1024;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// One line of the file: its text without the line end, and the end as found
// ("\r\n", "\n" or "" for a last line without one).
struct Line {
    std::string_view text;
    std::string_view eol;
};

std::vector<Line> SplitLines(std::string_view data)
{
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t nl = data.find('\n', pos);
        if (nl == std::string_view::npos) {
            lines.push_back({data.substr(pos), {}});
            break;
        }
        size_t end = nl;
        if (end > pos && data[end - 1] == '\r')
            --end;
        lines.push_back({data.substr(pos, end - pos), data.substr(end, nl + 1 - end)});
        pos = nl + 1;
    }
    return lines;
}

// The section a line opens, or nullopt when it is not a section line.
std::optional<std::string_view> SectionName(std::string_view line)
{
    line = Trim(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    line.remove_prefix(1);
    size_t close = line.find(']');
    if (close != std::string_view::npos)
        line = line.substr(0, close);
    return Trim(line);
}

// Splits a key line into trimmed key and value; false for comments and lines without '='.
bool KeyLine(std::string_view line, std::string_view* key, std::string_view* value)
{
    std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '#' || t.front() == '[')
        return false;
    size_t eq = t.find('=');
    if (eq == std::string_view::npos)
        return false;
    *key = Trim(t.substr(0, eq));
    *value = Trim(t.substr(eq + 1));
    return true;
}

// Reads a whole profile; empty when it is missing or must not be trusted.
std::string ReadProfile(const std::string& file)
{
    // O_NONBLOCK keeps a FIFO planted under the name from blocking the open.
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::string();
    std::string data;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        st.st_size <= kMaxProfileSize) {
        char buf[8192];
        for (;;) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            data.append(buf, static_cast<size_t>(n));
            if (data.size() > static_cast<size_t>(kMaxProfileSize)) {
                data.clear();
                break;
            }
        }
    }
    close(fd);
    return data;
}

// Looks a key up: the first matching key line of the first matching section.
std::optional<std::string> FindValue(const std::string& file, const std::string& section,
                                     const std::string& key)
{
    std::string data = ReadProfile(file);
    bool in_section = false;
    bool seen_section = false;
    for (const Line& line : SplitLines(data)) {
        if (auto name = SectionName(line.text)) {
            if (in_section)
                break;  // the first matching section ended
            in_section = !seen_section && EqualIgnoringAsciiCase(*name, Trim(section));
            seen_section = seen_section || in_section;
            continue;
        }
        std::string_view k, v;
        if (in_section && KeyLine(line.text, &k, &v) && EqualIgnoringAsciiCase(k, Trim(key))) {
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                v = v.substr(1, v.size() - 2);
            return std::string(v);
        }
    }
    return std::nullopt;
}

// Cuts `s` to at most `max` bytes without splitting a UTF-8 sequence.
std::string CutText(std::string s, size_t max)
{
    if (s.size() <= max)
        return s;
    size_t cut = max;
    // Step back over continuation bytes to the lead byte of the character at the
    // cut; only when it really is a lead byte is the character dropped whole.
    size_t back = cut;
    while (back > 0 && cut - back < 3 && (static_cast<unsigned char>(s[back]) & 0xC0) == 0x80)
        --back;
    if (back < cut && (static_cast<unsigned char>(s[back]) & 0xC0) == 0xC0)
        cut = back;
    s.resize(cut);
    return s;
}

bool HasLineBreak(const std::string& s)
{
    return s.find_first_of("\r\n") != std::string::npos;
}

// Replaces `target` with `data`: a new file beside it (created exclusively),
// flushed, then renamed over it, so readers see the old or the new file whole.
bool ReplaceFile(const std::string& target, const std::string& data, mode_t mode, bool keep_mode)
{
    static std::atomic<unsigned> counter{0};
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = target + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    // A new profile may come to hold protected passwords: it is the owner's alone.
    bool ok = fchmod(fd, keep_mode ? mode : 0600) == 0 && WriteAll(fd, data.data(), data.size()) &&
              fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    if (ok && rename(tmp.c_str(), target.c_str()) == 0)
        return true;
    unlink(tmp.c_str());
    return false;
}

// The value as it goes into the file: quoted when reading it back would
// otherwise trim its blanks or strip its own quotes.
std::string FileValue(const std::string& value)
{
    if (value.empty())
        return value;
    bool blanks = IsBlank(value.front()) || IsBlank(value.back());
    bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                  value.back() == value.front();
    return (blanks || quoted) ? "\"" + value + "\"" : value;
}

}  // namespace

int ProfileGetInt(const std::string& file, const std::string& section,
                  const std::string& key, int def)
{
    std::optional<std::string> value = FindValue(file, section, key);
    if (!value || value->empty())
        return def;
    const std::string& s = *value;
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i]))
        ++i;  // blanks that were inside quotes
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        ++i;
    }
    uint32_t n = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        n = n * 10u + static_cast<uint32_t>(s[i] - '0');
    if (negative)
        n = 0u - n;
    return static_cast<int>(n);  // two's complement: wraps like the Windows reader
}

std::string ProfileGetString(const std::string& file, const std::string& section,
                             const std::string& key, const std::string& def, size_t max_chars)
{
    std::optional<std::string> value = FindValue(file, section, key);
    return CutText(value ? std::move(*value) : def, max_chars);
}

bool ProfileWriteString(const std::string& file, const std::string& section,
                        const std::string& key, const std::string& value)
{
    std::string_view sec = Trim(section);
    std::string_view k = Trim(key);
    if (file.empty() || sec.empty() || k.empty() || HasLineBreak(section) ||
        HasLineBreak(key) || HasLineBreak(value) || k.find('=') != std::string_view::npos ||
        sec.find(']') != std::string_view::npos || k.front() == '[' || k.front() == ';' ||
        k.front() == '#')
        return false;

    // Write through a symbolic link to the file it names, as an in-place write would.
    std::string target = file;
    if (char* real = realpath(file.c_str(), nullptr)) {
        target = real;
        free(real);
    }

    std::string data;
    mode_t mode = 0;
    bool exists = false;
    struct stat st;
    if (stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_size > kMaxProfileSize)
            return false;
        int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        close(fd);
        data = ReadProfile(target);
        mode = st.st_mode & 07777;
        exists = true;
    } else if (errno != ENOENT) {
        return false;
    }

    std::vector<Line> lines = SplitLines(data);
    std::string_view eol = "\n";
    for (const Line& line : lines) {
        if (!line.eol.empty()) {
            eol = line.eol;
            break;
        }
    }
    const std::string entry = std::string(k) + "=" + FileValue(value);

    // Find the first matching section, its key line, and the line after which
    // a new key goes (the last key line of the section, else its header).
    size_t section_at = SIZE_MAX, key_at = SIZE_MAX, insert_after = SIZE_MAX;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (auto name = SectionName(lines[i].text)) {
            if (section_at != SIZE_MAX)
                break;
            if (EqualIgnoringAsciiCase(*name, sec)) {
                section_at = i;
                insert_after = i;
            }
            continue;
        }
        std::string_view lk, lv;
        if (section_at != SIZE_MAX && KeyLine(lines[i].text, &lk, &lv)) {
            if (EqualIgnoringAsciiCase(lk, k)) {
                key_at = i;
                break;
            }
            insert_after = i;
        }
    }

    std::string out;
    out.reserve(data.size() + entry.size() + sec.size() + 8);
    auto append_line = [&](size_t i) {
        out.append(lines[i].text);
        out.append(lines[i].eol);
    };
    if (key_at != SIZE_MAX) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i == key_at) {
                out += entry;
                out.append(lines[i].eol);
            } else {
                append_line(i);
            }
        }
    } else if (section_at != SIZE_MAX) {
        for (size_t i = 0; i < lines.size(); ++i) {
            append_line(i);
            if (i == insert_after) {
                if (lines[i].eol.empty())
                    out.append(eol);
                out += entry;
                out.append(eol);
            }
        }
    } else {
        out = data;
        if (!out.empty() && out.back() != '\n')
            out.append(eol);
        out += "[";
        out.append(sec);
        out += "]";
        out.append(eol);
        out += entry;
        out.append(eol);
    }
    return ReplaceFile(target, out, mode, exists);
}

}  // namespace plat

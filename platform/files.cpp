#include "platform/files.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plat {

PathParts SplitPath(const std::string& path)
{
    PathParts parts;
    size_t slash = path.rfind('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    parts.dir = path.substr(0, base);
    size_t dot = path.rfind('.');
    if (dot != std::string::npos && dot >= base) {
        parts.name = path.substr(base, dot - base);
        parts.ext = path.substr(dot);
    } else {
        parts.name = path.substr(base);
    }
    return parts;
}

bool IsRegularFile(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<uint64_t> FileSize(const std::string& path)
{
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

std::optional<FileStamp> GetFileStamp(const std::string& path)
{
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    FileStamp stamp;
    stamp.size = static_cast<uint64_t>(st.st_size);
    stamp.inode = static_cast<uint64_t>(st.st_ino);
    stamp.device = static_cast<uint64_t>(st.st_dev);
    stamp.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

bool MakeFolder(const std::string& path)
{
    return !path.empty() && mkdir(path.c_str(), 0777) == 0;
}

std::string AbsolutePath(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    std::vector<char> buf(4096);
    while (getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE)
            return std::string();
        buf.resize(buf.size() * 2);
    }
    std::string out(buf.data());
    if (path.empty())
        return out;
    if (out.back() != '/')
        out += '/';
    return out + path;
}

std::string ExecutableFolder()
{
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return std::string();
        if (static_cast<size_t>(n) < buf.size()) {
            std::string exe(buf.data(), static_cast<size_t>(n));
            size_t slash = exe.rfind('/');
            return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
        }
        buf.resize(buf.size() * 2);
    }
}

std::string HomeFolder()
{
    std::string home;
    if (const char* env = std::getenv("HOME"); env && *env) {
        home = env;
    } else {
        std::vector<char> buf(16384);
        struct passwd pw;
        struct passwd* found = nullptr;
        if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
            found->pw_dir)
            home = found->pw_dir;
    }
    if (home.empty())
        home = "/";
    if (home.back() != '/')
        home += '/';
    return home;
}

std::string ConfigFolder()
{
    std::string base;
    // A relative XDG_CONFIG_HOME is invalid by the XDG rules and is ignored.
    if (const char* env = std::getenv("XDG_CONFIG_HOME"); env && env[0] == '/') {
        base = env;
        if (base.back() != '/')
            base += '/';
    } else {
        base = HomeFolder() + ".config/";
    }
    return base + "quillcraft/";
}

}  // namespace plat

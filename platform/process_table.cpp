#include "platform/process_table.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <unordered_map>

namespace plat {
namespace {

// Reads a small /proc file whole; empty when it cannot be read.
std::string ReadSmall(const std::string& path)
{
    std::string data;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return data;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || data.size() > 65536)
            break;
        data.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return data;
}

std::string BaseName(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The image name: the executable's base name when its link can be read (our own
// processes), else argv[0]'s base name, else the kernel's 15-character comm.
std::string ImageName(const std::string& dir, const std::string& comm)
{
    char buf[4096];
    ssize_t n = readlink((dir + "/exe").c_str(), buf, sizeof buf);
    if (n > 0 && static_cast<size_t>(n) < sizeof buf) {
        std::string exe(buf, static_cast<size_t>(n));
        static const std::string kDeleted = " (deleted)";
        if (exe.size() > kDeleted.size() &&
            exe.compare(exe.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
            exe.resize(exe.size() - kDeleted.size());
        return BaseName(exe);
    }
    std::string cmdline = ReadSmall(dir + "/cmdline");
    std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
    if (!argv0.empty())
        return BaseName(argv0);
    return comm;
}

class SystemTable : public ProcessTable {
public:
    std::vector<ProcessEntry> Snapshot() override
    {
        std::vector<ProcessEntry> out;
        DIR* proc = opendir("/proc");
        if (!proc)
            return out;
        while (dirent* ent = readdir(proc)) {
            char* end = nullptr;
            long pid = std::strtol(ent->d_name, &end, 10);
            if (pid <= 0 || *end != '\0')
                continue;
            std::string dir = std::string("/proc/") + ent->d_name;
            // "pid (comm) state ppid ...": comm may hold blanks and ')', so the
            // fields after it start at the last ')'.
            std::string stat = ReadSmall(dir + "/stat");
            size_t open = stat.find('(');
            size_t close = stat.rfind(')');
            if (open == std::string::npos || close == std::string::npos || close < open)
                continue;  // ended meanwhile
            ProcessEntry entry;
            entry.pid = static_cast<pid_t>(pid);
            const char* p = stat.c_str() + close + 1;
            while (*p == ' ')
                ++p;
            if (*p)
                ++p;  // state
            entry.parent = static_cast<pid_t>(std::strtol(p, nullptr, 10));
            entry.name = ImageName(dir, stat.substr(open + 1, close - open - 1));
            out.push_back(std::move(entry));
        }
        closedir(proc);
        return out;
    }

    bool Terminate(pid_t pid) override { return pid > 0 && kill(pid, SIGKILL) == 0; }

    pid_t Self() override { return getpid(); }
};

}  // namespace

ProcessTable& SystemProcessTable()
{
    static SystemTable table;
    return table;
}

bool DescendsFrom(const std::vector<ProcessEntry>& snapshot, pid_t pid, pid_t ancestor)
{
    std::unordered_map<pid_t, pid_t> parent;
    parent.reserve(snapshot.size());
    for (const ProcessEntry& e : snapshot)
        parent.emplace(e.pid, e.parent);
    // At most one step per entry: a cycle in a damaged table ends the walk.
    pid_t cur = pid;
    for (size_t steps = 0; steps <= snapshot.size(); ++steps) {
        auto it = parent.find(cur);
        if (it == parent.end() || it->second <= 0 || it->second == cur)
            return false;
        cur = it->second;
        if (cur == ancestor)
            return true;
    }
    return false;
}

}  // namespace plat

#include "platform/single_instance.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {
namespace {

// The folder for lock files with its trailing '/'; empty when none is safe.
std::string LockFolder()
{
    if (const char* env = std::getenv("XDG_RUNTIME_DIR"); env && env[0] == '/') {
        struct stat st;
        if (stat(env, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid()) {
            std::string dir = env;
            return dir.back() == '/' ? dir : dir + "/";
        }
    }
    // /tmp is shared: the folder must be ours and closed, or another user could
    // hold our lock (or swap the file) ahead of us.
    std::string dir = "/tmp/quillcraft-" + std::to_string(geteuid());
    mkdir(dir.c_str(), 0700);
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0)
        return std::string();
    return dir + "/";
}

}  // namespace

SingleInstanceLock::~SingleInstanceLock()
{
    Release();
}

bool SingleInstanceLock::Acquire(const std::string& name)
{
    if (fd_ >= 0)
        return true;
    std::string dir = LockFolder();
    if (dir.empty() || name.empty())
        return false;
    std::string file = name;
    for (char& c : file) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '-' || c == '_';
        if (!ok)
            c = '_';
    }
    std::string path = dir + file + ".lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void SingleInstanceLock::Release()
{
    if (fd_ >= 0) {
        close(fd_);  // closing the only descriptor drops the lock
        fd_ = -1;
    }
}

}  // namespace plat

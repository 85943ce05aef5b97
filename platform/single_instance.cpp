#include "platform/single_instance.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace plat {
namespace {

std::string Cause(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

// The folder for lock files with its trailing '/'; empty, with `error` set,
// when none is safe.
std::string LockFolder(std::string* error)
{
    if (const char* env = std::getenv("XDG_RUNTIME_DIR"); env && env[0] == '/') {
        struct stat st;
        if (stat(env, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid()) {
            std::string dir = env;
            return dir.back() == '/' ? dir : dir + "/";
        }
    }
    // The shared temporary folder: the folder must be ours and closed, or
    // another user could hold our lock (or swap the file) ahead of us.
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = tmp && tmp[0] == '/' ? tmp : "/tmp";
    if (dir.back() != '/')
        dir += '/';
    dir += "quillcraft-" + std::to_string(geteuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = "cannot make the lock folder " + dir + ": " + Cause(errno);
        return std::string();
    }
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0) {
        *error = "cannot read the lock folder " + dir + ": " + Cause(errno);
        return std::string();
    }
    // A link is refused even when it names a folder of ours: whoever can
    // change the link could move our lock.
    if (S_ISLNK(st.st_mode)) {
        *error = "the lock folder " + dir + " is a link";
        return std::string();
    }
    if (!S_ISDIR(st.st_mode)) {
        *error = "the lock folder " + dir + " is not a folder";
        return std::string();
    }
    if (st.st_uid != geteuid()) {
        *error = "the lock folder " + dir + " belongs to another user (uid " +
                 std::to_string(st.st_uid) + ")";
        return std::string();
    }
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        *error = "the lock folder " + dir + " is open to other users (mode " + mode +
                 "; it must be 0700)";
        return std::string();
    }
    return dir + "/";
}

}  // namespace

SingleInstanceLock::~SingleInstanceLock()
{
    Release();
}

InstanceLock SingleInstanceLock::Acquire(const std::string& name)
{
    error_.clear();
    if (fd_ >= 0)
        return InstanceLock::Held;
    if (name.empty()) {
        error_ = "no lock name";
        return InstanceLock::Failed;
    }
    const std::string dir = LockFolder(&error_);
    if (dir.empty())
        return InstanceLock::Failed;
    std::string file = name;
    for (char& c : file) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '-' || c == '_';
        if (!ok)
            c = '_';
    }
    const std::string path = dir + file + ".lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error_ = "cannot open the lock file " + path + ": " + Cause(errno);
        return InstanceLock::Failed;
    }
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int cause = errno;
        close(fd);
        if (cause == EWOULDBLOCK)
            return InstanceLock::Taken;
        error_ = "cannot lock " + path + ": " + Cause(cause);
        return InstanceLock::Failed;
    }
    fd_ = fd;
    return InstanceLock::Held;
}

void SingleInstanceLock::Release()
{
    if (fd_ >= 0) {
        close(fd_);  // closing the only descriptor drops the lock
        fd_ = -1;
    }
}

}  // namespace plat

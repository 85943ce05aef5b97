/*
 * These functions wrap POSIX calls for the path, file and folder helpers: stat checks, exclusive
 * and owner-only file creation, one-step renames, size-bounded reads and a memory-mapped view.
 * Functions that open a file add O_NONBLOCK and check the type with fstat on the descriptor they
 * opened, so the type tested is that of the file actually opened and a FIFO cannot stall the
 * caller. FileView holds one mapping at a time: Map releases any earlier one first, and the
 * destructor unmaps.
 */
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/clock.h"
#include "platform/fd_io.h"

namespace plat {

PathParts SplitPath(const std::string& path)
{
    PathParts parts;
    size_t slash = path.rfind('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    parts.dir = path.substr(0, base);
    size_t dot = path.rfind('.');
    // The test dot >= base stops a dot in a folder name from starting an extension. For "/a.b/c",
    // base is 5 and the last dot is at 2, so the name is "c" with no extension.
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
    // Seconds and nanoseconds are folded into one count, so a rewrite within the same second still
    // changes the stamp on a file system that keeps sub-second times.
    stamp.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

bool MakeFolder(const std::string& path)
{
    return !path.empty() && mkdir(path.c_str(), 0777) == 0;
}

bool EntryExists(const std::string& path)
{
    struct stat st;
    return !path.empty() && lstat(path.c_str(), &st) == 0;
}

std::optional<EntryId> GetEntryId(const std::string& path)
{
    struct stat st;
    if (path.empty() || lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return EntryId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool CreateTempBeside(const std::string& target, std::string* temp, int* error)
{
    const std::string folder = SplitPath(target).dir;
    static const char kHex[] = "0123456789abcdef";
    int cause = EEXIST;
    // Up to 100 names are tried, and only a name collision (EEXIST) leads to another try.
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[8];
        RandomBytes(random, sizeof random);
        std::string name = folder + ".qc-";
        // Each random byte gives two hex digits, high nibble first, so the 8 bytes make the 16
        // digits of the name.
        for (unsigned char byte : random) {
            name += kHex[byte >> 4];
            name += kHex[byte & 15];
        }
        name += ".tmp";
        // O_CREAT with O_EXCL fails when the name exists in any form, a dangling link included, so
        // an existing entry is never reused.
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // Only the name is handed back; the caller opens the file again by that name.
            close(fd);
            *temp = name;
            return true;
        }
        cause = errno;
        if (cause != EEXIST)
            break;  // no such folder, no permission: another name will not help
    }
    if (error)
        *error = cause;
    return false;
}

MoveResult MoveOnto(const std::string& from, const std::string& to, bool replace, int* error)
{
    auto failed = [error](int cause) {
        if (error)
            *error = cause;
        return MoveResult::Failed;
    };
    if (from.empty() || to.empty())
        return failed(ENOENT);
    if (replace)
        return rename(from.c_str(), to.c_str()) == 0 ? MoveResult::Done : failed(errno);
    // RENAME_NOREPLACE makes the kernel refuse a taken name with EEXIST in the same step as the
    // move, so no check-then-rename gap exists.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return MoveResult::Done;
    if (errno == EEXIST)
        return MoveResult::Exists;
    // EINVAL or ENOSYS mean the flag or the call is not supported here; any other error is final.
    if (errno != EINVAL && errno != ENOSYS)
        return failed(errno);
    // A file system without the no-replace rename: a hard link is refused just
    // the same when the name is taken.
    if (link(from.c_str(), to.c_str()) != 0)
        return errno == EEXIST ? MoveResult::Exists : failed(errno);
    // After the link both names refer to the file, and dropping the old name completes the move.
    // The unlink result is not checked, so Done is returned even if the old name remains.
    unlink(from.c_str());
    return MoveResult::Done;
}

bool RemoveFile(const std::string& path)
{
    // ENOENT counts as success because the promise is only that no entry of that name is left.
    return !path.empty() && (unlink(path.c_str()) == 0 || errno == ENOENT);
}

bool MakePrivateFolders(const std::string& dir)
{
    if (dir.empty())
        return false;
    // The search starts at index 1 so a leading '/' is skipped. For "/a/b/c" this makes "/a" and
    // "/a/b", and the next line makes "/a/b/c". Errors are ignored because the final stat alone
    // decides the result.
    for (size_t at = dir.find('/', 1); at != std::string::npos; at = dir.find('/', at + 1))
        mkdir(dir.substr(0, at).c_str(), 0700);
    mkdir(dir.c_str(), 0700);
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreatePrivateFile(const std::string& path, const std::string& data)
{
    if (path.empty())
        return false;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // 0600 whatever the umask says.
    bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, data.data(), data.size());
    // close is checked as well, since it can report a write error that was deferred; ok stays
    // false if either step failed, and the file is then removed.
    ok = close(fd) == 0 && ok;
    if (!ok)
        unlink(path.c_str());
    return ok;
}

bool RestrictToOwner(const std::string& path)
{
    if (path.empty())
        return false;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // Only a regular file owned by the effective user is changed, and fstat on the open descriptor
    // checks the same file that fchmod will change.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
    if (ok && (st.st_mode & 077) != 0)
        ok = fchmod(fd, st.st_mode & 07700) == 0;
    close(fd);
    return ok;
}

std::optional<std::string> ReadSmallFile(const std::string& path, size_t max_bytes)
{
    if (path.empty())
        return std::nullopt;
    // O_NONBLOCK keeps a FIFO planted under the name from blocking the open.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> data;
    struct stat st;
    // A file already too large is refused before reading; the loop below checks the limit again
    // because the file may grow while it is read.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<uint64_t>(st.st_size) <= max_bytes) {
        data.emplace();
        char buf[8192];
        for (;;) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            // Passing max_bytes at any point discards everything read, so the result never exceeds
            // the limit.
            if (n < 0 || data->size() + static_cast<size_t>(n) > max_bytes) {
                data.reset();
                break;
            }
            if (n == 0)
                break;
            data->append(buf, static_cast<size_t>(n));
        }
    }
    close(fd);
    return data;
}

namespace {

// Opens `path` with `flags` (O_NONBLOCK added, so a FIFO under the name cannot
// block the open) and hands it over as a stream of `mode` when it is a
// regular file; null otherwise (errno EINVAL for another kind of file).
std::FILE* open_regular(const char* path, int flags, const char* mode)
{
    if (!path || !*path) {
        errno = ENOENT;
        return nullptr;
    }
    const int fd = open(path, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        // EINVAL marks a wrong kind of file, as distinct from the open errors passed through
        // above.
        errno = EINVAL;
        return nullptr;
    }
    const int status = fcntl(fd, F_GETFL);
    std::FILE* file = nullptr;
    // O_NONBLOCK is cleared once the file is known to be regular, so the stream then reads and
    // writes normally.
    if (status >= 0 && fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0)
        file = fdopen(fd, mode);
    if (!file) {
        // errno is saved because close may overwrite it, so the caller sees the cause from fcntl
        // or fdopen.
        const int saved = errno;
        close(fd);
        errno = saved;
    }
    return file;
}

}  // namespace

std::FILE* OpenRegularFile(const char* path)
{
    return open_regular(path, O_RDONLY, "rb");
}

std::FILE* OpenRegularFileForUpdate(const char* path)
{
    // O_NOFOLLOW makes open fail with ELOOP when the last component is a symbolic link.
    return open_regular(path, O_RDWR | O_NOFOLLOW, "r+b");
}

std::string AbsolutePath(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    std::vector<char> buf(4096);
    // getcwd fails with ERANGE when the buffer is too short, and the buffer doubles until the
    // folder fits.
    while (getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE)
            return std::string();
        buf.resize(buf.size() * 2);
    }
    std::string out(buf.data());
    if (path.empty())
        return out;
    // The root folder already ends in '/', so no second separator is added there.
    if (out.back() != '/')
        out += '/';
    return out + path;
}

std::string ExecutableFolder()
{
    std::vector<char> buf(4096);
    for (;;) {
        // readlink does not add a terminator and signals truncation only by filling the buffer, so
        // a full buffer is doubled and the call is made again.
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return std::string();
        if (static_cast<size_t>(n) < buf.size()) {
            std::string exe(buf.data(), static_cast<size_t>(n));
            size_t slash = exe.rfind('/');
            // The result keeps everything up to and including the last '/': "/usr/bin/qc" gives
            // "/usr/bin/".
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
    // When neither source gives a folder, "/" is used, so the result always ends in '/'.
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

FileView::~FileView()
{
    Release();
}

bool FileView::Map(std::FILE* file, std::uint64_t length)
{
    Release();
    // A zero length cannot be mapped, and a length above SIZE_MAX does not fit a size_t, so both
    // are refused; Release has already left the view empty.
    if (!file || length == 0 || length > SIZE_MAX)
        return false;
    const int fd = fileno(file);
    if (fd < 0)
        return false;
    // The read-only mapping starts at offset 0 of the descriptor, so it does not depend on the
    // FILE's position or buffer.
    void* bytes = mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, fd, 0);
    if (bytes == MAP_FAILED)
        return false;
    // Objects are mostly read front to back.
    (void)madvise(bytes, static_cast<size_t>(length), MADV_SEQUENTIAL);
    data_ = static_cast<const char*>(bytes);
    size_ = static_cast<size_t>(length);
    return true;
}

void FileView::Release()
{
    // data_ is null only when nothing is mapped, so calling Release on an empty view does nothing.
    if (data_)
        munmap(const_cast<char*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace plat

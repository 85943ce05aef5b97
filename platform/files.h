#pragma once
// Files, folders and path pieces. Paths use '/'; a drive is always empty and a
// folder "with its trailing separator" ends in '/'.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace plat {

struct PathParts {
    std::string drive;  // always empty on this platform
    std::string dir;    // folder with its trailing '/', or empty
    std::string name;   // file name without extension
    std::string ext;    // extension with its dot, or empty
};

/* Splits a path the way _splitpath does, with '/' as the only separator: the
   folder runs up to and including the last '/', and the last '.' of the last
   component starts the extension. As with _splitpath a leading dot counts too:
   "/a/.bashrc" gives name "" and ext ".bashrc"; "a." gives name "a", ext ".";
   "noext" gives name only; "/a/b/" gives the folder only. */
PathParts SplitPath(const std::string& path);

/* True when `path` names an existing regular file (stat, not open). */
bool IsRegularFile(const std::string& path);

/* Size in bytes of a regular file; nullopt when it is missing or not a file. */
std::optional<uint64_t> FileSize(const std::string& path);

/* What identifies one version of a file: a rewrite changes one of these. */
struct FileStamp {
    uint64_t size = 0;
    uint64_t inode = 0;
    uint64_t device = 0;
    int64_t mtime_ns = 0;
    bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> GetFileStamp(const std::string& path);

/* Creates one folder (mode 0777 before umask); true when it was created
   (false when it exists already or cannot be made). */
bool MakeFolder(const std::string& path);

/* True when `path` names any directory entry, a dangling symbolic link
   included: the entry itself is looked at (lstat), never what a link names. */
bool EntryExists(const std::string& path);

/* The device and inode of the directory entry `path` itself (lstat: a link at
   the name is not followed, links among its folders are); nullopt when there
   is no such entry. Two names of one file give the same identity. */
struct EntryId {
    uint64_t device = 0;
    uint64_t inode = 0;
    auto operator<=>(const EntryId&) const = default;
};
std::optional<EntryId> GetEntryId(const std::string& path);

/* Creates a new, empty regular file in the folder of `target` under a fresh
   plain-ASCII name (".qc-" + 16 hex digits + ".tmp"): exclusively, never
   through a link, mode 0666 less the umask. Writes its path (the folder of
   `target` as given, then the name) into `temp`; false when none could be made,
   with the system's error number in `*error` (may be null). */
bool CreateTempBeside(const std::string& target, std::string* temp, int* error = nullptr);

enum class MoveResult {
    Done,    // `to` names the moved file now
    Exists,  // `to` was taken and was not to be replaced: nothing moved
    Failed,  // nothing moved (another folder's file system, no permission, ...)
};
/* Renames `from` onto `to` in one step. An entry at `to` is replaced as a whole
   when `replace` is true (a symbolic link is replaced, never written through);
   otherwise it stays and the answer is Exists. On Failed the system's error
   number goes to `*error` (may be null). */
MoveResult MoveOnto(const std::string& from, const std::string& to, bool replace,
                    int* error = nullptr);

/* Removes the directory entry `path` (a link itself, never its target); true
   when no entry of that name is left. */
bool RemoveFile(const std::string& path);

/* Creates every missing folder of `dir` with mode 0700 (existing ones stay as
   they are); true when `dir` is a folder afterwards. */
bool MakePrivateFolders(const std::string& dir);

/* Creates `path` exclusively (never through a link) with mode 0600, holding
   `data`; false when it exists or cannot be written whole (then nothing is left). */
bool CreatePrivateFile(const std::string& path, const std::string& data);

/* Takes group and other access away from a regular file of this user (a link
   is left alone); true when the file is the owner's alone afterwards. */
bool RestrictToOwner(const std::string& path);

/* The bytes of a regular file of at most `max_bytes`; nullopt when it is
   missing, not a regular file, larger, or cannot be read. Links are followed. */
std::optional<std::string> ReadSmallFile(const std::string& path, size_t max_bytes);

/* Opens an existing regular file for reading ("rb" semantics) without ever
   blocking: a FIFO, device or folder under the name is refused (errno EINVAL
   for those), not waited on. Null when it cannot be opened; the caller closes
   the stream with fclose. */
std::FILE* OpenRegularFile(const char* path);

/* Opens an existing regular file for reading and writing ("r+b" semantics),
   never through a symbolic link (ELOOP) and never blocking on a FIFO or
   device (EINVAL). Null when it cannot be opened; the caller fcloses it. */
std::FILE* OpenRegularFileForUpdate(const char* path);

/* Absolute form of `path`: an absolute path unchanged, otherwise the current
   folder, '/', and the path (no "." / ".." folding, no symlink resolution).
   Empty when the current folder cannot be read. */
std::string AbsolutePath(const std::string& path);

/* Folder of the running executable (/proc/self/exe), with its trailing '/';
   empty when it cannot be read. */
std::string ExecutableFolder();

/* The user's home folder with its trailing '/' ($HOME, else the password entry). */
std::string HomeFolder();

/* The user's configuration folder for this application, with its trailing '/'
   ($XDG_CONFIG_HOME or ~/.config, then "quillcraft/"). Not created. */
std::string ConfigFolder();

/* A read-only view of the first bytes of an open file, mapped into memory:
   the bytes are read as they are touched, and the file may grow behind the
   view (bytes appended later are not in it). Empty when the file cannot be
   mapped (then the caller reads the file itself). The file must not shrink
   below the view while it lives. */
class FileView {
public:
    FileView() = default;
    ~FileView();
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;

    /* Maps the first `length` bytes of `file` (its descriptor; the FILE's own
       position and buffer are left alone); false, and an empty view, when
       that is not possible or `length` is 0. */
    bool Map(std::FILE* file, std::uint64_t length);
    /* Unmaps; the view is empty afterwards. */
    void Release();

    const char* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace plat

#pragma once
// Files, folders and path pieces. Paths use '/'; a drive is always empty and a
// folder "with its trailing separator" ends in '/'.
#include <cstdint>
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

}  // namespace plat

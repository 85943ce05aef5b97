#pragma once
// Paths, files and processes for the dialogs. CAppUtility holds no data; every
// dialog that needs it embeds one.
#include <cstdint>
#include <string>

#include "platform/process_table.h"

class CAppUtility {
public:
    /* The executable's folder followed by `file_name`. */
    std::string PathBesideExe(const std::string& file_name) const;

    /* Creates the folder named by the text before every '/' of `path`, from the
       left (the root's empty text is not tried; the text after the last '/' is not
       a folder). Failures (folders that exist) are ignored. Returns the number of
       creation attempts. */
    int CreateFolderChain(const std::string& path) const;

    /* The folder the default output folder goes into: the user's home, with its trailing '/'. */
    std::string DefaultDocumentsFolder() const;

    /* 1 when `path` (made absolute) names an existing regular file, else 0
       (0 for an empty path). Uses stat: an unreadable file still exists. */
    int FileExists(const std::string& path) const;

    /* The file's size in bytes / 1024 + 0.9, truncated: 0 to 102 bytes give 0,
       103 give 1. 0 for an empty path or no such regular file. Full 64-bit size. */
    int64_t FileSizeKB(const std::string& path) const;

    /* Ends (SIGKILL) every process of `table` whose image name equals `image_name`
       exactly (case-sensitive) and that descends from this application; another
       program's or user's process is never touched. Returns 1 when at least one
       such process was found (and signalled), else 0 (also when no snapshot could
       be taken). */
    int KillProcessesByName(const std::string& image_name,
                            plat::ProcessTable& table = plat::SystemProcessTable()) const;
};

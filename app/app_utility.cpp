/*
 * Thin stateless wrappers that turn platform calls into the values the dialogs use: paths beside
 * the executable, folder chains, file checks and sizes, and ending this application's descendant
 * processes by name.
 */
#include "app/app_utility.h"

#include "platform/files.h"

std::string CAppUtility::PathBesideExe(const std::string& file_name) const
{
    return plat::ExecutableFolder() + file_name;
}

int CAppUtility::CreateFolderChain(const std::string& path) const
{
    int attempts = 0;
    // For "/a/b/c.pdf" the '/' at 0 is passed over, then "/a" and "/a/b" are tried, giving 2; a
    // path with no '/' gives 0.
    for (size_t pos = path.find('/'); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        if (pos == 0)
            continue;  // the root
        plat::MakeFolder(path.substr(0, pos));  // an existing folder is no failure worth reporting
        ++attempts;
    }
    return attempts;
}

std::string CAppUtility::DefaultDocumentsFolder() const
{
    return plat::HomeFolder();
}

int CAppUtility::FileExists(const std::string& path) const
{
    if (path.empty())
        return 0;
    return plat::IsRegularFile(plat::AbsolutePath(path)) ? 1 : 0;
}

int64_t CAppUtility::FileSizeKB(const std::string& path) const
{
    if (path.empty())
        return 0;
    const std::optional<uint64_t> size = plat::FileSize(path);
    if (!size)
        return 0;
    return static_cast<int64_t>(static_cast<double>(*size) / 1024.0 + 0.9);
}

int CAppUtility::KillProcessesByName(const std::string& image_name, plat::ProcessTable& table) const
{
    // One snapshot serves both the name match and the ancestry check, so a process started after
    // it is neither seen nor ended.
    const std::vector<plat::ProcessEntry> snapshot = table.Snapshot();
    const pid_t self = table.Self();
    int found = 0;
    for (const plat::ProcessEntry& entry : snapshot) {
        if (entry.name != image_name || !plat::DescendsFrom(snapshot, entry.pid, self))
            continue;
        table.Terminate(entry.pid);  // a process that ended meanwhile is gone all the same
        found = 1;
    }
    return found;
}

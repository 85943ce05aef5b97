#include "platform/files.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "temp_dir.h"

namespace {

TEST(Files, SplitPathTable)
{
    struct Case {
        const char* path;
        const char* dir;
        const char* name;
        const char* ext;
    } cases[] = {
        {"/a/b/report.v2.pcl", "/a/b/", "report.v2", ".pcl"},
        {"/a/.bashrc", "/a/", "", ".bashrc"},      // a leading dot starts the extension
        {"noext", "", "noext", ""},
        {"/a.dir/noext", "/a.dir/", "noext", ""},  // a dot in a folder is no extension
        {"/a/b/", "/a/b/", "", ""},
        {"file.", "", "file", "."},
        {"/x.pdf", "/", "x", ".pdf"},
        {"rel/My Doc/a b.pcl", "rel/My Doc/", "a b", ".pcl"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        plat::PathParts p = plat::SplitPath(c.path);
        EXPECT_EQ(p.drive, "") << c.path;
        EXPECT_EQ(p.dir, c.dir) << c.path;
        EXPECT_EQ(p.name, c.name) << c.path;
        EXPECT_EQ(p.ext, c.ext) << c.path;
    }
}

TEST(Files, ExistsSizeAndStamp)
{
    TempDir dir;
    const std::string file = dir / "a.pdf";
    WriteFileBytes(file, std::string(103, 'x'));
    EXPECT_TRUE(plat::IsRegularFile(file));
    EXPECT_FALSE(plat::IsRegularFile(dir.path()));         // a folder opens for reading, but is no file
    EXPECT_FALSE(plat::IsRegularFile(dir / "missing"));
    EXPECT_FALSE(plat::IsRegularFile(""));
    EXPECT_EQ(plat::FileSize(file), 103u);
    EXPECT_EQ(plat::FileSize(dir.path()), std::nullopt);
    EXPECT_EQ(plat::FileSize(dir / "missing"), std::nullopt);

    // An unreadable file still exists (root reads everything, so the mode is all this shows).
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
    EXPECT_TRUE(plat::IsRegularFile(file));
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);

    auto before = plat::GetFileStamp(file);
    ASSERT_TRUE(before);
    WriteFileBytes(dir / "b.pdf", std::string(103, 'y'));
    ASSERT_EQ(rename((dir / "b.pdf").c_str(), file.c_str()), 0);  // same size, new file
    auto after = plat::GetFileStamp(file);
    ASSERT_TRUE(after);
    EXPECT_NE(*before, *after);

    // Sizes past 4 GiB are kept whole (a sparse file costs nothing).
    const std::string big = dir / "big";
    WriteFileBytes(big, "");
    ASSERT_EQ(truncate(big.c_str(), 5000000000LL), 0);
    EXPECT_EQ(plat::FileSize(big), 5000000000ull);
}

TEST(Files, MakeFolderAndAbsolutePath)
{
    TempDir dir;
    EXPECT_TRUE(plat::MakeFolder(dir / "new"));
    EXPECT_FALSE(plat::MakeFolder(dir / "new"));        // exists already
    EXPECT_FALSE(plat::MakeFolder(dir / "a/b"));        // one level only
    EXPECT_EQ(plat::AbsolutePath("/x/y"), "/x/y");
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    std::string base = cwd;
    if (base.back() != '/')
        base += '/';
    EXPECT_EQ(plat::AbsolutePath("out.pdf"), base + "out.pdf");
}

TEST(Files, WellKnownFolders)
{
    std::string exe_dir = plat::ExecutableFolder();
    ASSERT_FALSE(exe_dir.empty());
    EXPECT_EQ(exe_dir.back(), '/');
    struct stat st;
    EXPECT_EQ(stat(exe_dir.c_str(), &st), 0);

    std::string home = plat::HomeFolder();
    EXPECT_EQ(home.back(), '/');

    const char* old = std::getenv("XDG_CONFIG_HOME");
    std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(plat::ConfigFolder(), "/cfg/quillcraft/");
    setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
    EXPECT_EQ(plat::ConfigFolder(), home + ".config/quillcraft/");
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

// Names are looked at and replaced without following links; temporary files are
// made fresh beside their target, under a plain name.
TEST(Files, EntriesTemporaryFilesAndMovesLeaveLinkTargetsAlone)
{
    TempDir dir;
    WriteFileBytes(dir / "target.txt", "target");
    ASSERT_EQ(symlink("target.txt", (dir / "link.pdf").c_str()), 0);
    ASSERT_EQ(symlink("missing.pdf", (dir / "dangling.pdf").c_str()), 0);
    EXPECT_TRUE(plat::EntryExists(dir / "dangling.pdf"));
    EXPECT_FALSE(plat::IsRegularFile(dir / "dangling.pdf"));
    EXPECT_FALSE(plat::EntryExists(dir / "none.pdf"));
    EXPECT_FALSE(plat::EntryExists(""));

    // A link at the name is an entry of its own; a link among the folders is
    // another name of the same entry.
    ASSERT_EQ(symlink(".", (dir / "alias").c_str()), 0);
    ASSERT_TRUE(plat::GetEntryId(dir / "target.txt"));
    EXPECT_EQ(plat::GetEntryId(dir / "alias/target.txt"), plat::GetEntryId(dir / "target.txt"));
    EXPECT_NE(plat::GetEntryId(dir / "link.pdf"), plat::GetEntryId(dir / "target.txt"));
    EXPECT_FALSE(plat::GetEntryId(dir / "none.pdf"));

    std::string temp, other;
    ASSERT_TRUE(plat::CreateTempBeside(dir / "link.pdf", &temp));
    ASSERT_TRUE(plat::CreateTempBeside(dir / "link.pdf", &other));
    EXPECT_NE(temp, other);
    const std::string name = temp.substr(dir.path().size());
    EXPECT_EQ(name.rfind(".qc-", 0), 0u) << name;
    for (char c : name)
        EXPECT_TRUE(c == '.' || c == '-' || std::isalnum(static_cast<unsigned char>(c))) << name;
    EXPECT_EQ(plat::FileSize(temp), 0u);
    int error = 0;
    EXPECT_FALSE(plat::CreateTempBeside(dir / "no-folder/a.pdf", &other, &error));
    EXPECT_EQ(error, ENOENT);

    // Without replacing, any entry keeps the name; replacing takes the link's place.
    WriteFileBytes(temp, "new");
    EXPECT_EQ(plat::MoveOnto(temp, dir / "dangling.pdf", false), plat::MoveResult::Exists);
    EXPECT_EQ(plat::MoveOnto(temp, dir / "link.pdf", false), plat::MoveResult::Exists);
    EXPECT_EQ(plat::MoveOnto(temp, dir / "link.pdf", true), plat::MoveResult::Done);
    EXPECT_EQ(ReadFileBytes(dir / "link.pdf"), "new");
    EXPECT_EQ(ReadFileBytes(dir / "target.txt"), "target");
    EXPECT_FALSE(plat::EntryExists(dir / "missing.pdf"));
    EXPECT_EQ(plat::MoveOnto(other, dir / "fresh.pdf", false), plat::MoveResult::Done);
    EXPECT_EQ(plat::MoveOnto(dir / "gone", dir / "x.pdf", true, &error), plat::MoveResult::Failed);
    EXPECT_EQ(error, ENOENT);

    EXPECT_TRUE(plat::RemoveFile(dir / "dangling.pdf"));
    EXPECT_FALSE(plat::EntryExists(dir / "dangling.pdf"));
    EXPECT_TRUE(plat::RemoveFile(dir / "dangling.pdf"));  // nothing left is fine
}

TEST(Files, PrivateFoldersAndFiles)
{
    TempDir dir;
    const std::string folder = dir / "a/b/";
    ASSERT_TRUE(plat::MakePrivateFolders(folder));
    struct stat st;
    ASSERT_EQ(stat((dir / "a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const mode_t old_mask = umask(0);  // a permissive umask must not widen the file
    EXPECT_TRUE(plat::CreatePrivateFile(folder + "p.ini", "[Set]\n"));
    umask(old_mask);
    ASSERT_EQ(stat((folder + "p.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(plat::ReadSmallFile(folder + "p.ini", 100), "[Set]\n");
    EXPECT_FALSE(plat::CreatePrivateFile(folder + "p.ini", "again"));  // never over a file
    ASSERT_EQ(symlink("elsewhere", (folder + "l.ini").c_str()), 0);
    EXPECT_FALSE(plat::CreatePrivateFile(folder + "l.ini", "x"));      // nor through a link
    EXPECT_FALSE(plat::EntryExists(folder + "elsewhere"));

    EXPECT_EQ(plat::ReadSmallFile(folder + "p.ini", 3), std::nullopt);  // larger than allowed
    EXPECT_EQ(plat::ReadSmallFile(folder, 100), std::nullopt);          // not a file
    ASSERT_EQ(chmod((folder + "p.ini").c_str(), 0664), 0);
    EXPECT_TRUE(plat::RestrictToOwner(folder + "p.ini"));
    ASSERT_EQ(stat((folder + "p.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Files, OpenRegularFileRefusesFifosAndFolders)
{
    TempDir dir;
    WriteFileBytes(dir / "plain", "abc");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::FILE* file = plat::OpenRegularFile((dir / "plain").c_str());
    ASSERT_NE(file, nullptr);
    char buf[4] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, file), 3u);   // blocking reads again
    EXPECT_STREQ(buf, "abc");
    std::fclose(file);
    for (const char* name : {"fifo", "", "missing"})       // a FIFO must not block the open
        EXPECT_EQ(plat::OpenRegularFile((dir / name).c_str()), nullptr) << name;
    EXPECT_EQ(plat::OpenRegularFile(nullptr), nullptr);

    // For update: never through a link, never a FIFO.
    ASSERT_EQ(symlink((dir / "plain").c_str(), (dir / "link").c_str()), 0);
    for (const char* name : {"link", "fifo", ""})
        EXPECT_EQ(plat::OpenRegularFileForUpdate((dir / name).c_str()), nullptr) << name;
    file = plat::OpenRegularFileForUpdate((dir / "plain").c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::fseek(file, 0, SEEK_END), 0);
    EXPECT_GE(std::fputs("d", file), 0);
    std::fclose(file);
    EXPECT_EQ(ReadFileBytes(dir / "plain"), "abcd");
}

}  // namespace

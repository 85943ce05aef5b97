#include "platform/files.h"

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

}  // namespace

/*
 * Checks that ShellOpen hands a path to the xdg-open found in PATH as one argument, with blanks,
 * $(...) and ';' passed through unexpanded. It returns false for an empty or dash-led target, or
 * when no xdg-open is found.
 */
#include "platform/shell.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

#include "temp_dir.h"

namespace {

// A stand-in xdg-open first in PATH records its arguments, one per line.
TEST(ShellOpen, PassesTheTargetAsOneArgument)
{
    TempDir dir;
    const std::string fake = dir / "xdg-open";
    const std::string record = dir / "record";
    // The record is written under .part and renamed, so it appears complete.
    WriteFileBytes(fake, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record +
                             ".part'\nmv '" + record + ".part' '" + record + "'\n");
    ASSERT_EQ(chmod(fake.c_str(), 0755), 0);
    const char* old = std::getenv("PATH");
    std::string saved = old ? old : "";
    setenv("PATH", ("relative:" + dir.path() + ":" + saved).c_str(), 1);

    const std::string target = "/tmp/My Doc/a $(touch x); b.pdf";
    EXPECT_TRUE(plat::ShellOpen(target));
    // Waits up to about 5 s for the record to appear.
    for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadFileBytes(record), target + "\n");

    EXPECT_FALSE(plat::ShellOpen(""));
    EXPECT_FALSE(plat::ShellOpen("--help"));
    setenv("PATH", "/nonexistent", 1);
    EXPECT_FALSE(plat::ShellOpen("/tmp"));
    setenv("PATH", saved.c_str(), 1);
}

}  // namespace

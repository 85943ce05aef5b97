#include "platform/single_instance.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "temp_dir.h"

namespace {

// Tries the lock from a separate process; its exit code is 1 when it got it.
int AcquireInOtherProcess(const std::string& name)
{
    pid_t pid = fork();
    if (pid == 0) {
        plat::SingleInstanceLock lock;
        _exit(lock.Acquire(name) ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstance, OneHolderAtATime)
{
    TempDir dir;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    std::string saved = old ? old : "";
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);

    plat::SingleInstanceLock first;
    ASSERT_TRUE(first.Acquire("Quillcraft/Converter"));
    EXPECT_TRUE(first.Acquire("Quillcraft/Converter"));  // already ours
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "Quillcraft_Converter.lock"));

    {
        plat::SingleInstanceLock second;  // another open of the same file
        EXPECT_FALSE(second.Acquire("Quillcraft/Converter"));
        EXPECT_TRUE(second.Acquire("Other"));
    }
    EXPECT_EQ(AcquireInOtherProcess("Quillcraft/Converter"), 0);

    first.Release();
    EXPECT_EQ(AcquireInOtherProcess("Quillcraft/Converter"), 1);
    plat::SingleInstanceLock third;
    EXPECT_TRUE(third.Acquire("Quillcraft/Converter"));

    if (old)
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace

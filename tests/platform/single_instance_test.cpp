/*
 * Checks SingleInstanceLock: one holder per name across objects and processes, with a lock file
 * under XDG_RUNTIME_DIR whose name has '/' turned into '_'. Without that variable, the lock goes
 * in a quillcraft-<uid> folder in TMPDIR, made 0700. That folder is refused, with a stated reason,
 * when it is open to others, owned by another user, a link or a file. Acquire answers Held, Taken
 * or Failed.
 */
#include "platform/single_instance.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/scoped_env.h"
#include "temp_dir.h"

namespace {

using plat::InstanceLock;

using qctest::ScopedEnv;

// Tries the lock from a separate process; its exit code is the answer.
int AcquireInOtherProcess(const std::string& name)
{
    // The forked child reports the InstanceLock value through its exit code; _exit ends it without
    // running atexit handlers or static destructors inherited from the test process.
    pid_t pid = fork();
    if (pid == 0) {
        plat::SingleInstanceLock lock;
        _exit(static_cast<int>(lock.Acquire(name)));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstance, OneHolderAtATime)
{
    TempDir dir;
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().c_str());

    plat::SingleInstanceLock first;
    ASSERT_EQ(first.Acquire("Quillcraft/Converter"), InstanceLock::Held);
    EXPECT_EQ(first.Acquire("Quillcraft/Converter"), InstanceLock::Held);  // already ours
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "Quillcraft_Converter.lock"));

    {
        // A second object in the same process is refused just as another process is, and Taken
        // leaves error() empty.
        plat::SingleInstanceLock second;  // another open of the same file
        EXPECT_EQ(second.Acquire("Quillcraft/Converter"), InstanceLock::Taken);
        EXPECT_EQ(second.error(), "");
        // It can still hold a different name.
        EXPECT_EQ(second.Acquire("Other"), InstanceLock::Held);
    }
    EXPECT_EQ(AcquireInOtherProcess("Quillcraft/Converter"), static_cast<int>(InstanceLock::Taken));

    first.Release();
    // After Release the child gets the lock and drops it when it exits, so third succeeds.
    EXPECT_EQ(AcquireInOtherProcess("Quillcraft/Converter"), static_cast<int>(InstanceLock::Held));
    plat::SingleInstanceLock third;
    EXPECT_EQ(third.Acquire("Quillcraft/Converter"), InstanceLock::Held);
}

// Without a runtime folder the lock lies in quillcraft-<uid> of the shared
// temporary folder; a folder there that another user could reach is refused
// with the reason, never taken for another instance.
TEST(SingleInstance, UnsafeFallbackFolderIsRefusedWithItsReason)
{
    TempDir tmp;
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv shared("TMPDIR", tmp.path().c_str());
    const std::string folder = tmp / ("quillcraft-" + std::to_string(geteuid()));

    plat::SingleInstanceLock lock;
    ASSERT_EQ(lock.Acquire("app"), InstanceLock::Held);  // made 0700
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    lock.Release();

    struct Case {
        const char* name;
        std::function<bool()> prepare;  // false: cannot be prepared here
        const char* reason;
    };
    const Case cases[] = {
        {"open to others", [&] { return chmod(folder.c_str(), 0755) == 0; },
         "is open to other users (mode 0755; it must be 0700)"},
        {"another user's",
         [&] { return chmod(folder.c_str(), 0700) == 0 && chown(folder.c_str(), 65534, 65534) == 0; },
         "belongs to another user (uid 65534)"},
        {"a link to a folder of ours",
         [&] {
             // Cases run in order on the same folder: this one removes the folder left by the
             // chown case and puts a link in its place.
             std::filesystem::remove_all(folder);
             std::filesystem::create_directory(tmp / "real");
             std::filesystem::create_directory_symlink(tmp / "real", folder);
             return true;
         },
         "is a link"},
        {"a file",
         [&] {
             // remove deletes the link itself, leaving the real folder.
             std::filesystem::remove(folder);
             return static_cast<bool>(std::ofstream(folder));
         },
         "is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.prepare()) {
            std::printf("skipped: %s (needs root)\n", c.name);
            continue;
        }
        EXPECT_EQ(lock.Acquire("app"), InstanceLock::Failed);
        // The error names the folder path and the reason, and the lock is not held afterwards.
        EXPECT_EQ(lock.error(), "the lock folder " + folder + " " + c.reason);
        EXPECT_FALSE(lock.Held());
    }
}

}  // namespace

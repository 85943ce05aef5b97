// The program's start when its instance lock is held or cannot be made: only
// an instance already holding the lock ends a start silently (status 0); a lock
// folder that another user owns or can open stops the start with the reason on
// standard error and a non-zero status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app_test_helpers.h"
#include "platform/single_instance.h"

extern char** environ;

namespace {

struct Started {
    int status = -1;      // exit status; -1 when it did not exit
    std::string errors;   // standard error
};

// Starts the program with no display, no runtime folder and `tmp` as the shared
// temporary folder, and waits for it.
Started StartProgram(const std::string& tmp, const std::string& errors_file)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "XDG_RUNTIME_DIR" && name != "DISPLAY" && name != "WAYLAND_DISPLAY" &&
            name != "TMPDIR")
            env.push_back(entry);
    }
    env.push_back("TMPDIR=" + tmp);
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string program = QC_BIN_DIR "/quillcraft";
    char* argv[] = {const_cast<char*>("quillcraft"), nullptr};

    const int err = open(errors_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Started started;
    if (err < 0)
        return started;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(err, 2);
        execve(program.c_str(), argv, envp.data());
        _exit(127);
    }
    close(err);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        started.status = WEXITSTATUS(status);
    std::ifstream in(errors_file);
    started.errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return started;
}

TEST(StartLock, RefusedLockFolderIsSaidAndFails)
{
    qctest::TempDir tmp;
    qctest::TempDir out;
    const std::string folder = tmp / ("quillcraft-" + std::to_string(geteuid()));
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);

    const Started started = StartProgram(tmp.path(), out / "errors");
    EXPECT_EQ(started.status, 1);
    EXPECT_EQ(started.errors, "quillcraft: Quillcraft cannot start: the lock folder " + folder +
                                  " is open to other users (mode 0755; it must be 0700).\n");
}

TEST(StartLock, SecondInstanceEndsSilently)
{
    qctest::TempDir tmp;
    qctest::TempDir out;
    qctest::ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    qctest::ScopedEnv shared("TMPDIR", tmp.path().c_str());
    plat::SingleInstanceLock first;
    ASSERT_EQ(first.Acquire("quillcraft"), plat::InstanceLock::Held);

    const Started started = StartProgram(tmp.path(), out / "errors");
    EXPECT_EQ(started.status, 0);
    EXPECT_EQ(started.errors, "");
}

}  // namespace

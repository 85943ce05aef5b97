/*
 * Starts a program through posix_spawn, with no shell, in the caller's process group and with its
 * environment and standard files, and returns once it has started without keeping its pid.
 */
#include "platform/linger.h"

#include <csignal>
#include <spawn.h>

extern char** environ;

namespace plat {

bool StartLingering(const std::string& program, const std::vector<std::string>& argv)
{
    if (program.empty())
        return false;
    std::vector<std::string> args = argv.empty() ? std::vector<std::string>{program} : argv;
    std::vector<char*> cargv;
    for (std::string& a : args)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    // The child starts with no signals blocked, whatever the calling thread blocks.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int err = posix_spawn(&pid, program.c_str(), nullptr, &attr, cargv.data(), environ);
    posix_spawnattr_destroy(&attr);
    return err == 0;
}

}  // namespace plat

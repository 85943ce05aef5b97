#include "platform/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace plat {

std::vector<std::string> SplitCommandLine(const std::string& line)
{
    std::vector<std::string> args;
    const size_t n = line.size();
    size_t i = 0;
    auto blank = [&](size_t at) { return line[at] == ' ' || line[at] == '\t'; };
    while (i < n && blank(i))
        ++i;
    if (i >= n)
        return args;

    // The program name: quotes group, nothing escapes.
    std::string arg;
    bool quoted = false;
    for (; i < n && (quoted || !blank(i)); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else
            arg += line[i];
    }
    args.push_back(arg);

    for (;;) {
        while (i < n && blank(i))
            ++i;
        if (i >= n)
            break;
        arg.clear();
        quoted = false;
        while (i < n && (quoted || !blank(i))) {
            if (line[i] == '\\') {
                size_t count = 0;
                while (i < n && line[i] == '\\') {
                    ++count;
                    ++i;
                }
                if (i < n && line[i] == '"') {
                    arg.append(count / 2, '\\');
                    if (count % 2 == 1) {
                        arg += '"';
                        ++i;
                    }
                    // An even count leaves the quote to the grouping rule below.
                } else {
                    arg.append(count, '\\');
                }
                continue;
            }
            if (line[i] == '"') {
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
                continue;
            }
            arg += line[i++];
        }
        args.push_back(arg);
    }
    return args;
}

namespace {

using Clock = std::chrono::steady_clock;

void CloseFd(int* fd)
{
    if (*fd >= 0) {
        close(*fd);
        *fd = -1;
    }
}

// Moves a pipe end off 0, 1 and 2 (possible when the caller closed its standard
// files), so the child's dup2 onto 0 and 1 never meets one of our own ends.
bool AboveStdio(int* fd)
{
    if (*fd > 2)
        return true;
    int moved = fcntl(*fd, F_DUPFD_CLOEXEC, 3);
    close(*fd);
    *fd = moved;
    return moved >= 0;
}

bool MakePipe(int fds[2])
{
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    if (AboveStdio(&fds[0]) && AboveStdio(&fds[1]))
        return true;
    CloseFd(&fds[0]);
    CloseFd(&fds[1]);
    return false;
}

// True when the child has ended; it stays a zombie (not reaped), so its pid
// and process group id cannot be reused while we may still signal the group.
bool ChildEnded(pid_t pid)
{
    siginfo_t info{};
    for (;;) {
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            return info.si_pid == pid;
        if (errno != EINTR)
            return true;  // no such child: nothing left to wait for
    }
}

bool StopRequested(const RunOptions& options)
{
    return options.stop_request && options.stop_request->load() == 1;
}

}  // namespace

RunResult RunProcess(const std::string& program, const std::vector<std::string>& argv,
                     const RunOptions& options)
{
    RunResult res;
    if (program.empty()) {
        res.start_error = ENOENT;
        return res;
    }

    int out[2] = {-1, -1};  // the child's standard output: we keep out[0]
    int in[2] = {-1, -1};   // the child's standard input: nothing is ever written to it
    if (!MakePipe(out) || !MakePipe(in)) {
        res.start_error = errno;
        CloseFd(&out[0]);
        CloseFd(&out[1]);
        return res;
    }

    std::vector<std::string> args = argv.empty() ? std::vector<std::string>{program} : argv;
    std::vector<char*> cargv;
    cargv.reserve(args.size() + 1);
    for (std::string& a : args)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // dup2 clears close-on-exec on the copies, so the child keeps exactly 0 and 1
    // of ours; every other end (ours and the originals) closes at exec.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (options.error_to_output)
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);  // ignored signals of ours are not its business
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.own_group) {
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);

    pid_t pid = -1;
    int err = posix_spawn(&pid, program.c_str(), &actions, &attr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    CloseFd(&out[1]);
    CloseFd(&in[0]);
    // Our end of the input closes at once: a child that reads its input sees the
    // end instead of waiting forever for bytes that never come.
    CloseFd(&in[1]);
    if (err != 0) {
        res.start_error = err;
        CloseFd(&out[0]);
        return res;
    }
    res.result = 1;
    const pid_t group = pid;

    bool killed = false;
    auto end_group = [&]() {
        if (!killed) {
            // Without a group of its own only the child is ours to end.
            kill(options.own_group ? -group : group, SIGKILL);
            killed = true;
        }
    };

    // The stop request's grace runs from the moment the request is first seen.
    bool stop_seen = false;
    Clock::time_point stop_seen_at{};
    auto stop_due = [&]() {
        if (!stop_seen && StopRequested(options)) {
            stop_seen = true;
            stop_seen_at = Clock::now();
        }
        return stop_seen &&
               Clock::now() - stop_seen_at >= std::chrono::milliseconds(options.stop_grace_ms);
    };

    // Read until every writer has closed the output, the stop request's grace
    // ran out, or the child has exited and its leftovers held the output longer
    // than the exit grace.
    bool child_gone = false;
    Clock::time_point child_gone_at{};
    char block[1024];
    for (;;) {
        if (stop_due()) {
            // A child that has exited did its work; only its leftovers go.
            const bool running = !ChildEnded(pid);
            res.ended_by_us = running;
            res.stopped = running;
            end_group();
            break;
        }
        if (!child_gone && ChildEnded(pid)) {
            child_gone = true;
            child_gone_at = Clock::now();
        }
        if (child_gone && Clock::now() - child_gone_at >=
                              std::chrono::milliseconds(options.exit_grace_ms)) {
            end_group();
            break;
        }
        pollfd pfd{out[0], POLLIN, 0};
        int ready = poll(&pfd, 1, 50);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        ssize_t got = read(out[0], block, sizeof block);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            break;  // every writer has closed it (or the pipe failed)
        if (options.on_output)
            options.on_output(block, static_cast<size_t>(got));
    }
    CloseFd(&out[0]);

    // The output is closed: the child gets the grace to exit, then its group ends.
    const auto deadline = Clock::now() + std::chrono::milliseconds(options.exit_grace_ms);
    while (!killed && !ChildEnded(pid)) {
        const bool due = stop_due();
        if (due || Clock::now() >= deadline) {
            res.ended_by_us = true;
            res.stopped = due;
            end_group();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Whatever the child started and left in its group goes with it.
    end_group();

    int status = 0;
    pid_t reaped;
    do {
        reaped = waitpid(pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == pid) {
        if (WIFEXITED(status)) {
            res.exited = true;
            res.exit_code = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            res.signaled = true;
            res.signal = WTERMSIG(status);
        }
    }
    return res;
}

}  // namespace plat

#pragma once
// The running processes, read from /proc, and ending them.
#include <string>
#include <sys/types.h>
#include <vector>

namespace plat {

struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    // Image file name: the base name of the executable (readable for our own
    // processes); argv[0]'s base name when that link cannot be read; the kernel's
    // short name (at most 15 characters) for kernel threads.
    std::string name;
};

class ProcessTable {
public:
    virtual ~ProcessTable() = default;
    /* A snapshot of every process (thread-group leaders); empty when none could be taken. */
    virtual std::vector<ProcessEntry> Snapshot() = 0;
    /* Ends a process (SIGKILL); true when the signal was delivered. */
    virtual bool Terminate(pid_t pid) = 0;
    /* This process's id. */
    virtual pid_t Self() = 0;
};

/* The real table over /proc. */
ProcessTable& SystemProcessTable();

/* True when `pid` descends from `ancestor` in `snapshot` (a process is not its own descendant). */
bool DescendsFrom(const std::vector<ProcessEntry>& snapshot, pid_t pid, pid_t ancestor);

}  // namespace plat

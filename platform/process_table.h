#pragma once
// The running processes, read from /proc, and ending them.
#include <string>
#include <sys/types.h>
#include <vector>

namespace plat {

struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    std::string name;  // image file name: the base name of the executable (argv[0]'s base when unknown)
};

class ProcessTable {
public:
    virtual ~ProcessTable() = default;
    /* A snapshot of every process; empty when none could be taken. */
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

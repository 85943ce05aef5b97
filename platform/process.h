#pragma once
// Child processes: started from an argument vector (never a shell), the child in
// a process group of its own so that ending it also ends whatever it started.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace plat {

/* Splits a command line into arguments by the Windows rules (blanks separate,
   double quotes group, backslashes escape only before a quote). */
std::vector<std::string> SplitCommandLine(const std::string& line);

struct RunOptions {
    // After the child's output closes, how long it may take to exit before it is ended.
    unsigned exit_grace_ms = 1000;
    // Read while true; when it turns 1 the child's group is ended (may be null).
    const std::atomic<int>* stop_request = nullptr;
    // Called with each block read from the child's standard output (may be empty).
    std::function<void(const char*, size_t)> on_output;
};

struct RunResult {
    int result = -2;            // -2 could not start; 1 the child has ended (or was ended)
    bool exited = false;        // ended by exit (then exit_code is valid)
    int exit_code = 0;
    bool signaled = false;      // ended by a signal (a crash, or ended by us)
    int signal = 0;
    bool ended_by_us = false;   // we ended it (stop request or exit grace ran out)
};

/* Runs `program` with `argv` (argv[0] included) and standard input and output on
   pipes; standard error stays the caller's. Nothing is written to its input. Its
   output is read in blocks of at most 1024 bytes until every writer has closed
   it; the child always is reaped before return. */
RunResult RunProcess(const std::string& program, const std::vector<std::string>& argv,
                     const RunOptions& options = {});

}  // namespace plat

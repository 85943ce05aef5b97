#pragma once
// Child processes: started from an argument vector (never a shell), the child in
// a process group of its own so that ending it also ends whatever it started.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace plat {

/* Splits a command line into arguments by the Windows rules (blanks separate,
   double quotes group, backslashes escape only before a quote):
   - the first argument (the program) ends at the first blank outside quotes;
     its quotes only group, its backslashes are plain characters;
   - later: 2n backslashes + quote give n backslashes and the quote toggles
     grouping; 2n+1 backslashes + quote give n backslashes and a literal quote;
     "" inside a group gives a literal quote and the group goes on;
   - "" alone is an empty argument. Leading blanks of the line are skipped. */
std::vector<std::string> SplitCommandLine(const std::string& line);

struct RunOptions {
    // After the child's output closes, how long it may take to exit before its
    // group is ended; also how long what the child left behind may keep the
    // output open after the child itself has exited.
    unsigned exit_grace_ms = 1000;
    // Read while not 1; once it has turned 1 the child gets `stop_grace_ms` more
    // to end by itself, then its group is ended (may be null).
    const std::atomic<int>* stop_request = nullptr;
    unsigned stop_grace_ms = 0;
    // The child leads a process group of its own, and ending it ends the whole
    // group. A program that runs a helper and wants the helper to go with it when
    // its own group is ended sets this to false (then only the child is ended).
    bool own_group = true;
    // Called with each block read from the child's standard output (may be empty).
    std::function<void(const char*, size_t)> on_output;
    // The child's standard error goes to the same pipe as its output (else it
    // stays the caller's).
    bool error_to_output = false;
};

struct RunResult {
    int result = -2;            // -2 could not start; 1 the child has ended (or was ended)
    bool exited = false;        // ended by exit (then exit_code is valid)
    int exit_code = 0;
    bool signaled = false;      // ended by a signal (a crash, or ended by us)
    int signal = 0;
    bool ended_by_us = false;   // we ended it (stop request or exit grace ran out)
    bool stopped = false;       // ended while still running, after the stop request's grace
    int start_error = 0;        // with -2: the system's error number, when there is one
};

/* Runs `program` (a path, used as given: never searched for in PATH) with `argv`
   (argv[0] included; empty means {program}) and standard input and output on
   pipes; standard error stays the caller's. Nothing is written to its input: our
   end closes right after the start, so the child reads end-of-file there. Its
   output is read in blocks of at most 1024 bytes until every writer has closed
   it, the stop request's grace has run out, or the child has exited and what it
   left behind kept the output open longer than the exit grace. Whatever is left of the child's
   process group when the child has exited is ended (SIGKILL), and the child
   always is reaped before return. Blocks the calling thread. */
RunResult RunProcess(const std::string& program, const std::vector<std::string>& argv,
                     const RunOptions& options = {});

}  // namespace plat

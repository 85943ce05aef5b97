#pragma once
// The replay of kept fuzzing inputs in the normal test run: every input a
// fuzzer found crashing or hanging, kept in a folder under tests/ beside a few
// seeds, goes through the fuzz target's pass again, in a child process of its
// own with a time limit.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace qctest {

/* Runs `command` (a program's path and its first arguments) once for each
   regular file of `folder` (hidden ones left out, in name order), the file's
   path last, in a child process that is ended after `limit`. Every run must
   exit 0: no crash, no sanitizer report, no hang. An empty or missing folder
   fails too (the kept inputs went missing). */
void ExpectKeptInputsEndCleanly(const std::vector<std::string>& command,
                                const std::filesystem::path& folder, std::chrono::seconds limit);

}  // namespace qctest

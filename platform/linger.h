#pragma once
// A process left running behind its parent, holding the parent's standard
// files. Only the stand-in engine's test modes use it: it shows how the
// application copes with a grandchild that keeps the engine's output open.
#include <string>
#include <vector>

namespace plat {

/* Starts `program` with `argv` (argv[0] included; no shell) in the caller's
   process group with the caller's standard input, output and error, and
   returns without waiting for it (nobody reaps it here: it is meant to outlive
   the caller). True when it started. */
bool StartLingering(const std::string& program, const std::vector<std::string>& argv);

}  // namespace plat

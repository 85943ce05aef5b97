#!/usr/bin/env bash
# A clang syntax-only pass over every source a configured build folder
# compiles (its compile_commands.json), with the project's warning flags as
# errors: clang reports some things gcc does not. About a minute.
# Usage: scripts/clang-check.sh [build-folder] (default build); QC_CHECK_JOBS
# sets the number of clang processes (default: the number of processors).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
db="$here/${1:-build}/compile_commands.json"
[ -f "$db" ] || { echo "clang-check: no $db (configure the build first)" >&2; exit 2; }
clang="$(command -v clang++ || command -v clang++-14 || true)"
[ -n "$clang" ] || { echo "clang-check: clang++ is missing (package clang)" >&2; exit 2; }
exec python3 - "$db" "$clang" "${QC_CHECK_JOBS:-$(nproc)}" <<'PY'
import concurrent.futures, json, shlex, subprocess, sys

db, clang, jobs = sys.argv[1], sys.argv[2], int(sys.argv[3])
# Flags of gcc alone (clang would take them for unknown warnings).
gcc_only = {"-Wno-maybe-uninitialized"}

def clang_command(entry):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out = [clang]
    skip = False
    for arg in args[1:]:
        if skip:
            skip = False
        elif arg == "-o":
            skip = True
        elif arg != "-c" and arg not in gcc_only:
            out.append(arg)
    return out + ["-fsyntax-only", "-Werror"]

entries = {}
for entry in json.load(open(db)):
    entries.setdefault(entry["file"], entry)  # a source built into several targets once

def check(entry):
    run = subprocess.run(clang_command(entry), cwd=entry["directory"],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return entry["file"], run.returncode, run.stdout

failed = 0
with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
    for name, code, output in pool.map(check, entries.values()):
        if code != 0:
            failed += 1
            sys.stdout.write(output)
print(f"clang-check: {len(entries)} sources, {failed} with findings")
sys.exit(1 if failed else 0)
PY

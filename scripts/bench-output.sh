#!/bin/sh
# Output-layer benchmark: 50 MB of content-stream operators through the
# writer's formatter and Flate, into memory and into a file, beside zlib alone
# at the same level. Builds a Release tree of its own.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$here/build-bench}"
megabytes="${1:-50}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQC_BUILD_TESTS=OFF > /dev/null
cmake --build "$build" --target bench_output > /dev/null
bench="$build/tools/bench_output"
out="${TMPDIR:-/tmp}/bench_output.$$.pdf"
"$bench" zlib "$megabytes"
"$bench" memory "$megabytes"
"$bench" file "$megabytes" "$out"

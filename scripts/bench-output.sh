#!/bin/sh
# Output-layer benchmark: 50 MB of content-stream operators through the
# writer's formatter and Flate, into memory and into a file, beside zlib alone
# at the same level. Builds a Release tree of its own.
set -eu
. "$(dirname "$0")/bench-common.sh"
megabytes="${1:-50}"
build_bench bench_output
out="${TMPDIR:-/tmp}/bench_output.$$.pdf"
"$bench" zlib "$megabytes"
"$bench" memory "$megabytes"
"$bench" file "$megabytes" "$out"

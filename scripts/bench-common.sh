# Sourced by the benchmark scripts (sh and bash alike): the source tree, the
# Release tree of their own, one benchmark program built in it and a scratch
# folder for the outputs.
# Sets `here` (the source tree) and `build` (BUILD_DIR, default build-bench).
here=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$here/build-bench}"

# Builds benchmark program $1 in the Release tree; sets `bench` to its path.
build_bench() {
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQC_BUILD_TESTS=OFF > /dev/null
  cmake --build "$build" --target "$1" > /dev/null
  bench="$build/tools/$1"
}

# Makes the scratch folder $TMPDIR/$1.<pid>, removed on exit; sets `out`.
scratch_folder() {
  out="${TMPDIR:-/tmp}/$1.$$"
  mkdir -p "$out"
  trap 'rm -rf "$out"' EXIT
}

#!/usr/bin/env bash
# Fuzzes the stamping road (open for update, stamp every page, save) with
# clang's libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer.
# Needs clang and its runtime libraries (Debian: clang-14 libclang-rt-14-dev),
# which only this script installs: the normal build uses g++.
#
# Usage: scripts/fuzz.sh [seconds] [extra libFuzzer options...]
#   FUZZ_DIR    work folder (default build-fuzz): build, corpus, findings
#   FUZZ_JOBS   parallel fuzzing processes (default 4)
# Inputs that crash or hang land in $FUZZ_DIR/findings/; copy the ones worth
# keeping to tests/docapi/fuzz_crashes/ so the normal test run replays them.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-300}"
shift || true
work="${FUZZ_DIR:-$here/build-fuzz}"
jobs="${FUZZ_JOBS:-4}"

need=()
command -v clang++-14 > /dev/null || need+=(clang-14)
[ -e /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a ] ||
  ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a > /dev/null 2>&1 ||
  need+=(libclang-rt-14-dev)
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

# The libraries with coverage for the fuzzer and both sanitizers; the fuzzer's
# own main comes in at the final link only.
flags="-g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
cmake -S "$here" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DQC_BUILD_TESTS=OFF > /dev/null
cmake --build "$work/build" --target qc_docapi > /dev/null
clang++-14 -std=c++20 $flags -fsanitize=fuzzer -I"$here" \
  "$here/tools/fuzz/fuzz_stamp.cpp" "$here/tools/fuzz/stamp_harness.cpp" \
  "$work/build/docapi/libqc_docapi.a" "$work/build/writer/libqc_pdf.a" \
  "$work/build/platform/libqc_platform.a" \
  $(pkg-config --libs poppler libsodium zlib) -lpthread -o "$work/fuzz_stamp"

# Seed corpus: the fixture generator's shapes, qpdf's rewritings of them
# (object and cross-reference streams, encryption of each kind, linearized),
# a Ghostscript file, and every PDF kept as test data.
seeds="$work/seeds"
rm -rf "$seeds"
mkdir -p "$seeds" "$work/corpus" "$work/findings"
fixture="$here/tools/fixtures/make_fixture.py"
python3 "$fixture" --pages 1 "$seeds/one.pdf"
python3 "$fixture" --pages 3 --rotate 2:90 --rotate 3:270 "$seeds/rotated.pdf"
python3 "$fixture" --pages 2 --inherit "$seeds/inherit.pdf"
python3 "$fixture" --pages 2 --no-id --no-final-eol --version 1.3 "$seeds/noid.pdf"
python3 "$fixture" --pages 0 "$seeds/empty.pdf"
python3 "$fixture" --pages 2 --catalog-version 1.7 "$seeds/catver.pdf"
# The shapes that object-text edits get wrong, one file each.
for shape in $(python3 "$fixture" --list-cases); do
  python3 "$fixture" --pages 2 --case "$shape" "$seeds/case-$shape.pdf"
done
base="$seeds/rotated.pdf"
qpdf --object-streams=generate "$base" "$seeds/xrefstream.pdf"
qpdf --qdf "$base" "$seeds/qdf.pdf"
qpdf --linearize "$seeds/inherit.pdf" "$seeds/linear.pdf"
qpdf --allow-weak-crypto --encrypt upass opass 40 -- "$base" "$seeds/rc4_40.pdf"
qpdf --allow-weak-crypto --encrypt upass opass 128 --use-aes=n -- "$base" "$seeds/rc4_128.pdf"
qpdf --encrypt upass opass 128 --use-aes=y -- "$base" "$seeds/aes_128.pdf"
qpdf --encrypt upass opass 256 -- "$base" "$seeds/aes_256.pdf"
qpdf --allow-weak-crypto --encrypt "" opass 128 --use-aes=n -- "$base" "$seeds/owner_only.pdf"
printf '%%!PS\n/Times-Roman findfont 12 scalefont setfont\n1 1 2 { 72 700 moveto (Page ) show 3 string cvs show showpage } for\n' |
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile="$seeds/gs.pdf" -
find "$here/tests" -name '*.pdf' -size -64k -path '*/data/*' -exec cp {} "$seeds/" \; 2> /dev/null || true
[ -d "$here/tests/docapi/fuzz_crashes" ] && cp "$here/tests/docapi/fuzz_crashes/"* "$seeds/" 2> /dev/null || true

# Bounded run in fork mode: a crash, a hang or running out of memory is kept
# under findings/ and fuzzing goes on. Poppler alone can need minutes and
# hundreds of megabytes on some inputs, hence the per-input limits.
cd "$work"
log="$work/fuzz.log"
set +e
ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
"$work/fuzz_stamp" "$work/corpus" "$seeds" \
  -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
  -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=65536 \
  -artifact_prefix="$work/findings/" "$@" > "$log" 2>&1
status=$?
set -e
grep -E '^#[0-9]+|INFO: fuzzed for|crash-|timeout-|oom-|leak-|ERROR' "$log" | tail -n 25 || true
echo "fuzz_stamp exit $status; findings:"
ls -l "$work/findings"

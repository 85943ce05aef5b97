#!/bin/sh
# Image benchmark: 500 JPEG photos (1600 x 1200) and 500 GIFs (800 x 600,
# 256 colours), each on a page of its own in one new PDF, written by this
# library (JPEG data passed through, GIF codes re-packed), by img2pdf (the
# reference for lossless pass-through) and by libharu (JPEG only:
# HPDF_LoadJpegImageFromFile; it has no GIF loader). Each run is a process of
# its own; the table gives the best wall time of `runs`, the output size, the
# peak resident memory and qpdf --check. A second, smaller set shows whether
# memory stays flat in the number of images.
#
# The images are made once with ImageMagick (plasma fractals, different for
# every file) and kept in $QC_BENCH_CACHE (default ~/.cache/quillcraft-bench-images).
# Builds a Release tree of its own; needs imagemagick, img2pdf, libhpdf-dev
# and qpdf (scripts/install-deps.sh installs them).
#
# Usage: scripts/bench-images.sh [images] [runs]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$here/build-bench}"
count="${1:-500}"
runs="${2:-3}"
cache="${QC_BENCH_CACHE:-$HOME/.cache/quillcraft-bench-images}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQC_BUILD_TESTS=OFF > /dev/null
cmake --build "$build" --target bench_images > /dev/null
bench="$build/tools/bench_images"
out="${TMPDIR:-/tmp}/bench_images.$$"
mkdir -p "$out" "$cache/jpeg" "$cache/gif"
trap 'rm -rf "$out"' EXIT

# The images: 20 fractal bases, every file a rolled and tinted variant.
make_images() {
  n=0
  while [ "$n" -lt 20 ]; do
    [ -e "$cache/base$n.ppm" ] ||
      convert-im6.q16 -seed "$n" -size 1600x1200 plasma:fractal "$cache/base$n.ppm"
    n=$((n + 1))
  done
  i=0
  while [ "$i" -lt "$count" ]; do
    name=$(printf 'img%04d' "$i")
    if [ ! -e "$cache/jpeg/$name.jpg" ] || [ ! -e "$cache/gif/$name.gif" ]; then
      echo "$i"
    fi
    i=$((i + 1))
  done | xargs -r -P 4 -I{} sh -c '
    i={}; name=$(printf "img%04d" "$i"); base="'"$cache"'/base$((i % 20)).ppm"
    convert-im6.q16 "$base" -roll "+$((i * 37 % 1600))+$((i * 53 % 1200))" \
      -modulate "100,$((80 + i % 40)),$((90 + i % 20))" -quality 85 "'"$cache"'/jpeg/$name.jpg"
    convert-im6.q16 "$base" -roll "+$((i * 41 % 1600))+$((i * 29 % 1200))" -resize 800x600 \
      +dither -colors 256 "'"$cache"'/gif/$name.gif"'
}
make_images

# One run: wall time in seconds and the peak RSS in KB of the child.
measure() {
  python3 - "$@" <<'EOF'
import resource, subprocess, sys, time
start = time.monotonic()
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
elapsed = time.monotonic() - start
print("%.3f %d" % (elapsed, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
EOF
}

row() {  # label kind images output command...
  label=$1 kind=$2 images=$3 pdf=$4
  shift 4
  best="" rss=""
  r=0
  while [ "$r" -lt "$runs" ]; do
    line=$(measure "$@")
    t=${line% *}
    rss=${line#* }
    best=$(awk -v a="$t" -v b="$best" 'BEGIN { print (b == "" || a + 0 < b + 0) ? a : b }')
    r=$((r + 1))
  done
  check=$(qpdf --check "$pdf" > /dev/null 2>&1 && echo ok || echo FAILED)
  printf '| %s | %s | %s | %s s | %s bytes | %s KB | %s |\n' "$label" "$kind" "$images" "$best" \
    "$(stat -c %s "$pdf")" "$rss" "$check"
}

echo "| writer | images | count | best time | output | peak RSS | qpdf --check |"
echo "|---|---|---|---|---|---|---|"
for kind in jpeg gif; do
  ext=$([ "$kind" = jpeg ] && echo jpg || echo gif)
  files=$(ls "$cache/$kind/"*."$ext" | head -n "$count")
  small=$(echo "$files" | head -n $((count / 10)))
  # shellcheck disable=SC2086
  row quillcraft "$kind" "$count" "$out/q.pdf" "$bench" quillcraft "$out/q.pdf" $files
  # shellcheck disable=SC2086
  row quillcraft "$kind" "$((count / 10))" "$out/q10.pdf" "$bench" quillcraft "$out/q10.pdf" $small
  # shellcheck disable=SC2086
  row img2pdf "$kind" "$count" "$out/i.pdf" img2pdf --output "$out/i.pdf" $files
  # shellcheck disable=SC2086
  row img2pdf "$kind" "$((count / 10))" "$out/i10.pdf" img2pdf --output "$out/i10.pdf" $small
  if [ "$kind" = jpeg ]; then
    # shellcheck disable=SC2086
    row libharu "$kind" "$count" "$out/h.pdf" "$bench" haru "$out/h.pdf" $files
    # shellcheck disable=SC2086
    row libharu "$kind" "$((count / 10))" "$out/h10.pdf" "$bench" haru "$out/h10.pdf" $small
  fi
done

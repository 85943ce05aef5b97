#!/bin/sh
# Image benchmark: each image on a page of its own in one new PDF, written by
# this library, by img2pdf (the reference for lossless pass-through) and by
# libharu where it has a loader (HPDF_LoadJpegImageFromFile,
# HPDF_LoadPngImageFromFile; none for GIF and TIFF), one kind of image at a
# time:
#   jpeg  500 photos, 1600 x 1200 (passed through as DCT data)
#   gif   500 GIFs, 800 x 600, 256 colours (LZW codes re-packed)
#   png   500 screenshots, 1280 x 800, every other one RGB or palette
#         (IDAT data passed through with the PNG predictor)
#   tiff  500 fax pages, 1728 x 2200, Group 4 in three strips of 1000, 1000
#         and 200 rows (passed through one XObject per strip)
#   tiff8k the same pages in libtiff's default strips of 8 KB decoded (37
#         rows, 60 strips a page): what one XObject per strip costs
#   bombs the test fixtures of a few bytes that declare huge images or
#         chunks (tests/writer/data/images), one file a run: each must be
#         refused, and the table gives the time and peak memory that costs
# Each run is a process of its own; the table gives the best wall time of
# `runs`, the output size, the peak resident memory and qpdf --check. A
# second, smaller set (a tenth) shows whether memory stays flat in the number
# of images.
#
# The images are made once with ImageMagick and netpbm (photos: plasma
# fractals; screenshots: windows with title bars, panels, buttons and text;
# faxes: pages of text at 200 dpi; every file a rolled and tinted variant of
# one of 20 bases) and kept in $QC_BENCH_CACHE (default
# ~/.cache/quillcraft-bench-images). Builds a Release tree of its own; needs
# imagemagick, netpbm, img2pdf, libhpdf-dev and qpdf (scripts/install-deps.sh
# installs them).
#
# Usage: scripts/bench-images.sh [images] [runs]
#   BENCH_KINDS  kinds to run (default: jpeg gif png tiff tiff8k bombs)
set -eu
. "$(dirname "$0")/bench-common.sh"
count="${1:-500}"
runs="${2:-3}"
kinds="${BENCH_KINDS:-jpeg gif png tiff tiff8k bombs}"
cache="${QC_BENCH_CACHE:-$HOME/.cache/quillcraft-bench-images}"
build_bench bench_images
scratch_folder bench_images
mkdir -p "$cache/jpeg" "$cache/gif" "$cache/png" "$cache/tiff" "$cache/tiff8k"
fixtures="$here/tests/writer/data/images"
bombs="sCAL_huge.png pCAL_huge.png chunk_length_huge.png rows_cannot_fit.png huge_rgb.png huge.png
  huge.gif huge.jpg g4_tall.tif none_short.tif"

# Numbers 0 .. count-1 of the files of `kind` (extension `ext`) not made yet.
missing() {
  i=0
  while [ "$i" -lt "$count" ]; do
    name=$(printf 'img%04d' "$i")
    [ -e "$cache/$1/$name.$2" ] || echo "$i"
    i=$((i + 1))
  done
}

# Photos and GIFs: 20 fractal bases, every file a rolled and tinted variant.
make_photos() {
  n=0
  while [ "$n" -lt 20 ]; do
    [ -e "$cache/base$n.ppm" ] ||
      convert-im6.q16 -seed "$n" -size 1600x1200 plasma:fractal "$cache/base$n.ppm"
    n=$((n + 1))
  done
  missing jpeg jpg | xargs -r -P 4 -I{} sh -c '
    i={}; name=$(printf "img%04d" "$i"); base="'"$cache"'/base$((i % 20)).ppm"
    convert-im6.q16 "$base" -roll "+$((i * 37 % 1600))+$((i * 53 % 1200))" \
      -modulate "100,$((80 + i % 40)),$((90 + i % 20))" -quality 85 "'"$cache"'/jpeg/$name.jpg"'
  missing gif gif | xargs -r -P 4 -I{} sh -c '
    i={}; name=$(printf "img%04d" "$i"); base="'"$cache"'/base$((i % 20)).ppm"
    convert-im6.q16 "$base" -roll "+$((i * 41 % 1600))+$((i * 29 % 1200))" -resize 800x600 \
      +dither -colors 256 "'"$cache"'/gif/$name.gif"'
}

# Screenshots: a window of flat panels, buttons and lines of text.
make_screenshots() {
  n=0
  while [ "$n" -lt 20 ]; do
    if [ ! -e "$cache/screen$n.ppm" ]; then
      text=""
      line=0
      while [ "$line" -lt 28 ]; do
        text="$text-annotate +300+$((110 + line * 24)) 'Row $line of window $n: settings, file names and values $((line * 7919 % 100000))' "
        line=$((line + 1))
      done
      eval convert-im6.q16 -size 1280x800 "xc:#f3f3f3" \
        -fill "'#$(printf '%02x' $((40 + n * 9)))5797'" -draw "'rectangle 0,0 1280,48'" \
        -fill "'#e1e4e8'" -draw "'rectangle 0,48 260,800'" \
        -fill "'#0366d6'" -draw "'roundrectangle 1040,740 1240,780 6,6'" \
        -fill white -pointsize 20 -annotate +20+32 "'Window $n'" \
        -fill "'#24292e'" -pointsize 15 "$text" "$cache/screen$n.ppm"
    fi
    n=$((n + 1))
  done
  missing png png | xargs -r -P 4 -I{} sh -c '
    i={}; name=$(printf "img%04d" "$i"); base="'"$cache"'/screen$((i % 20)).ppm"
    format=$([ $((i % 2)) -eq 0 ] && echo PNG24 || echo PNG8)
    convert-im6.q16 "$base" -roll "+0+$((i * 24 % 800))" -modulate "100,100,$((90 + i % 20))" \
      -strip "$format:'"$cache"'/png/$name.png"'
}

# Fax pages: text at 200 dpi on 1728 x 2200, Group 4; `kind` tiff in strips
# of 1000 rows, tiff8k in pamtotiff's (libtiff's) default strips.
make_faxes() {
  kind=$1
  strips=$([ "$kind" = tiff ] && echo "-rowsperstrip=1000" || echo "")
  n=0
  while [ "$n" -lt 20 ]; do
    if [ ! -e "$cache/fax$n.pbm" ]; then
      text=""
      line=0
      while [ "$line" -lt 50 ]; do
        text="$text-annotate +120+$((160 + line * 40)) 'Page $n line $line: the quick brown fox jumps over the lazy dog $((line * 7919 % 100000))' "
        line=$((line + 1))
      done
      eval convert-im6.q16 -size 1728x2200 xc:white -fill black -pointsize 26 "$text" \
        -monochrome "pbm:$cache/fax$n.pbm"
    fi
    n=$((n + 1))
  done
  missing "$kind" tif | xargs -r -P 4 -I{} sh -c '
    i={}; name=$(printf "img%04d" "$i"); base="'"$cache"'/fax$((i % 20)).pbm"
    convert-im6.q16 "$base" -roll "+$((i * 13 % 200))+$((i * 17 % 300))" -monochrome pbm:- |
      pamtotiff -g4 '"$strips"' > "'"$cache/$kind"'/$name.tif" 2> /dev/null'
}

for kind in $kinds; do
  case "$kind" in
    jpeg | gif) make_photos ;;
    png) make_screenshots ;;
    tiff | tiff8k) make_faxes "$kind" ;;
  esac
done

# One run: wall time in seconds and the peak RSS in KB of the child.
measure() {
  python3 - "$@" <<'EOF'
import resource, subprocess, sys, time
start = time.monotonic()
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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
for kind in $kinds; do
  [ "$kind" = bombs ] && continue
  case "$kind" in
    jpeg) ext=jpg ;;
    tiff | tiff8k) ext=tif ;;
    *) ext=$kind ;;
  esac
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
  if [ "$kind" = jpeg ] || [ "$kind" = png ]; then
    # shellcheck disable=SC2086
    row libharu "$kind" "$count" "$out/h.pdf" "$bench" haru "$out/h.pdf" $files
    # shellcheck disable=SC2086
    row libharu "$kind" "$((count / 10))" "$out/h10.pdf" "$bench" haru "$out/h10.pdf" $small
  fi
done

# The bombs: one run each, whatever its exit status; a bomb that is placed
# instead of refused is marked.
case " $kinds " in
  *" bombs "*)
    echo
    echo "| bomb | file size | result | time | peak RSS |"
    echo "|---|---|---|---|---|"
    for bomb in $bombs; do
      line=$(python3 - "$bench" quillcraft "$out/bomb.pdf" "$fixtures/$bomb" <<'EOF'
import resource, subprocess, sys, time
start = time.monotonic()
run = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
elapsed = time.monotonic() - start
print("%.3f %d %s" % (elapsed, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss,
                      "refused" if run.returncode != 0 else "PLACED"))
EOF
)
      set -- $line
      printf '| %s | %s bytes | %s | %s s | %s KB |\n' "$bomb" "$(stat -c %s "$fixtures/$bomb")" "$3" "$1" "$2"
    done ;;
esac

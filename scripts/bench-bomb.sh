#!/usr/bin/env bash
# Stamping a page whose content stream is a decompression bomb: a few hundred
# kilobytes in the file, hundreds of megabytes to gigabytes once decoded
# (tools/fixtures/make_content_bomb.py); 200 pages that all draw one shared
# stream of 8 MiB (a letterhead); a page whose content lists a JBIG2 stream of
# 100000 x 100000 pixels; a page of a few kilobytes whose /Contents lists one
# stream "[" 100 or 500 thousand times (each met one array deeper). The
# converter's post-processing (bench_stamp, a Release build of its own) must
# stamp each in seconds and within PEAK_LIMIT MiB (default 300), with the
# stamp where every reader shows it: pdftotext, mutool and Ghostscript each
# find it on every page. The peak memory of the stamping process is shown
# beside its time.
# With PEERS=1, qpdf --overlay stamps the same files beside it for reference
# (it decodes the page: minutes on the larger files).
#
# Usage: scripts/bench-bomb.sh            (exit 1 when a file takes longer than
#   LIMIT seconds, default 10, takes more than PEAK_LIMIT MiB, or a reader
#   misses the stamp)
set -euo pipefail
. "$(dirname "$0")/bench-common.sh"
limit="${LIMIT:-10}"
peak_limit="${PEAK_LIMIT:-300}"
build_bench bench_stamp
scratch_folder bench-bomb
gen="$here/tools/fixtures/make_content_bomb.py"
echo "stamp" | ps2pdf - "$out/stamp.pdf" 2>/dev/null || true

status=0
printf '%-22s %10s %12s %10s %10s %10s  %s\n' file "file KiB" "decoded MiB" "stamp s" "peak MiB" "qpdf s" readers
for spec in "cm 64" "parens 64" "q 256" "cm 1024 --double" "shared 8 --pages 200" "jbig2 1192" \
            "refs 100" "refs 500"; do
  set -- $spec
  kind=$1 mib=$2
  shift 2
  name="$kind-$mib${1:+-${1#--}}${2:+-$2}"
  pages=1
  [ "${1:-}" = --pages ] && pages=$2
  "$gen" "$kind" "$mib" "$out/$name.pdf" "$@"
  cp "$out/$name.pdf" "$out/$name.in.pdf"
  measured=$(/usr/bin/time -f "peak %M" "$bench" "$out/$name.pdf" CONFIDENTIAL 2>&1)
  seconds=$(printf '%s\n' "$measured" | sed -n 's/^seconds \([0-9.]*\).*/\1/p')
  peak=$(printf '%s\n' "$measured" | sed -n 's/^peak \([0-9]*\)$/\1/p')
  peer="-"
  if [ "${PEERS:-0}" = 1 ] && [ -s "$out/stamp.pdf" ]; then
    start=$(date +%s.%N)
    qpdf "$out/$name.in.pdf" --overlay "$out/stamp.pdf" -- "$out/$name.qpdf.pdf" 2>/dev/null || true
    peer=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
  fi
  # Every page shows the stamp in every reader.
  seen=""
  [ "$(pdftotext "$out/$name.pdf" - 2>/dev/null | grep -c CONFIDENTIAL)" = "$pages" ] && seen="$seen poppler"
  [ "$(mutool draw -F txt -o - "$out/$name.pdf" 2>/dev/null | grep -c CONFIDENTIAL)" = "$pages" ] &&
    seen="$seen mupdf"
  [ "$(gs -q -dNOPAUSE -dBATCH -sDEVICE=txtwrite -o - "$out/$name.pdf" 2>/dev/null | grep -c CONFIDENTIAL)" = \
    "$pages" ] && seen="$seen gs"
  decoded="$(( mib * pages ))"
  [ "$kind" = refs ] && decoded="-"
  printf '%-22s %10d %12s %10.2f %10d %10s  %s\n' "$name" $(( $(stat -c %s "$out/$name.in.pdf") / 1024 )) \
    "$decoded" "${seconds:-nan}" "$(( ${peak:-0} / 1024 ))" "$peer" "${seen# }"
  if [ -z "$seconds" ] || awk -v s="$seconds" -v l="$limit" 'BEGIN { exit !(s > l) }' ||
     [ "$(( ${peak:-0} / 1024 ))" -gt "$peak_limit" ] || [ "$seen" != " poppler mupdf gs" ]; then
    status=1
  fi
done
exit $status

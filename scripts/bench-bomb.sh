#!/usr/bin/env bash
# Stamping a page whose content stream is a decompression bomb: a few hundred
# kilobytes in the file, hundreds of megabytes to gigabytes once decoded
# (tools/fixtures/make_content_bomb.py). The converter's post-processing
# (bench_stamp, a Release build of its own) must stamp each in seconds, with
# the stamp where every reader shows it: pdftotext, mutool and Ghostscript
# each find it on the page. With PEERS=1, qpdf --overlay stamps the same files
# beside it for reference (it decodes the page: minutes on the larger files).
#
# Usage: scripts/bench-bomb.sh            (exit 1 when a file takes longer than
#   LIMIT seconds, default 10, or a reader misses the stamp)
set -euo pipefail
. "$(dirname "$0")/bench-common.sh"
limit="${LIMIT:-10}"
build_bench bench_stamp
scratch_folder bench-bomb
gen="$here/tools/fixtures/make_content_bomb.py"
echo "stamp" | ps2pdf - "$out/stamp.pdf" 2>/dev/null || true

status=0
printf '%-22s %10s %12s %10s %10s  %s\n' file "file KiB" "decoded MiB" "stamp s" "qpdf s" readers
for spec in "cm 64" "parens 64" "q 256" "cm 1024 --double"; do
  set -- $spec
  name="$1-$2${3:+-double}"
  "$gen" "$1" "$2" "$out/$name.pdf" ${3:-}
  cp "$out/$name.pdf" "$out/$name.in.pdf"
  seconds=$("$bench" "$out/$name.pdf" CONFIDENTIAL | sed -n 's/^seconds \([0-9.]*\).*/\1/p')
  peer="-"
  if [ "${PEERS:-0}" = 1 ] && [ -s "$out/stamp.pdf" ]; then
    start=$(date +%s.%N)
    qpdf "$out/$name.in.pdf" --overlay "$out/stamp.pdf" -- "$out/$name.qpdf.pdf" 2>/dev/null || true
    peer=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
  fi
  seen=""
  case "$(pdftotext "$out/$name.pdf" - 2>/dev/null)" in *CONFIDENTIAL*) seen="$seen poppler" ;; esac
  case "$(mutool draw -F txt -o - "$out/$name.pdf" 2>/dev/null)" in *CONFIDENTIAL*) seen="$seen mupdf" ;; esac
  case "$(gs -q -dNOPAUSE -dBATCH -sDEVICE=txtwrite -o - "$out/$name.pdf" 2>/dev/null)" in
    *CONFIDENTIAL*) seen="$seen gs" ;;
  esac
  printf '%-22s %10d %12s %10.2f %10s  %s\n' "$name" $(( $(stat -c %s "$out/$name.in.pdf") / 1024 )) \
    "$2" "${seconds:-nan}" "$peer" "${seen# }"
  if [ -z "$seconds" ] || awk -v s="$seconds" -v l="$limit" 'BEGIN { exit !(s > l) }' ||
     [ "$seen" != " poppler mupdf gs" ]; then
    status=1
  fi
done
exit $status

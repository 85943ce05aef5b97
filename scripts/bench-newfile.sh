#!/usr/bin/env bash
# New-file benchmark: 10,000 pages of text (Helvetica 10 pt, 60 lines of 80
# characters on every page, content compressed) written by this library
# through its writer API, plain and AES-encrypted, and in the same run by
# libharu (plain, and 128-bit RC4: it has no AES) and by cairo's PDF surface
# (plain only: it cannot encrypt). Each library runs in a process of its own,
# several times; prints the median wall time, the output size and the median
# peak resident memory, and checks every output with qpdf --check and the
# words of its last page with pdftotext.
# Builds a Release tree of its own; needs libhpdf-dev, libcairo2-dev, qpdf and
# poppler-utils (scripts/install-deps.sh installs them).
#
# Usage: scripts/bench-newfile.sh [pages] [runs]     (default 10000 7)
set -euo pipefail
. "$(dirname "$0")/bench-common.sh"
pages="${1:-10000}"
runs="${2:-7}"
[ -x /usr/bin/time ] || { echo "bench-newfile: /usr/bin/time is needed (package time)"; exit 1; }

build_bench bench_newfile
scratch_folder bench_newfile

results="$out/results.txt"
: > "$results"
echo "load before: $(uptime | sed 's/.*load average/load average/')"
# One row per library and mode, the runs interleaved so that a change of the
# machine's load falls on every library alike.
rows="quillcraft:plain haru:plain cairo:plain quillcraft:aes haru:aes"
for ((i = 0; i < runs; ++i)); do
  for row in $rows; do
    lib=${row%%:*}
    mode=${row##*:}
    file="$out/$lib-$mode.pdf"
    if ! /usr/bin/time -f "%e %M" -o "$out/time.txt" "$bench" "$lib" "$file" "$pages" "$mode" \
        > "$out/line.txt" 2> "$out/err.txt"; then
      echo "note: $lib ($mode) failed: $(tail -n 2 "$out/err.txt" | tr '\n' ' ')"
      continue
    fi
    # Time inside the process (the library's work) and peak memory from outside.
    secs=$(awk '{ for (k = 1; k <= NF; ++k) if ($k == "s") print $(k - 1) }' "$out/line.txt")
    kb=$(awk '{ print $2 }' "$out/time.txt")
    echo "$lib $mode $secs $kb $(stat -c %s "$file")" >> "$results"
  done
done
echo "load after:  $(uptime | sed 's/.*load average/load average/')"

for row in $rows; do
  lib=${row%%:*}
  mode=${row##*:}
  file="$out/$lib-$mode.pdf"
  [ -s "$file" ] || continue
  password=()
  [ "$mode" = aes ] && password=(--password=owner)
  qpdf "${password[@]}" --check "$file" > /dev/null 2>&1 || echo "note: qpdf --check reports on $lib ($mode)"
  opw=()
  [ "$mode" = aes ] && opw=(-opw owner)
  last=$(pdftotext "${opw[@]}" -f "$pages" -l "$pages" "$file" - 2> /dev/null || true)
  case $last in
    *[a-z]*) ;;
    *) echo "note: no text on the last page of $lib ($mode)" ;;
  esac
done

python3 - "$results" "$pages" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    lib, mode, secs, kb, size = line.split()
    rows.setdefault((lib, mode), []).append((float(secs), int(kb), int(size)))
pages = int(sys.argv[2])
print()
print(f"| library | mode | runs | median s | ms/page | output MB | peak MB | ours faster |")
print(f"|---|---|---|---|---|---|---|---|")
for mode in ("plain", "aes"):
    ours = rows.get(("quillcraft", mode))
    ours_s = statistics.median(r[0] for r in ours) if ours else None
    for lib in ("quillcraft", "haru", "cairo"):
        r = rows.get((lib, mode))
        if not r:
            continue
        secs = statistics.median(x[0] for x in r)
        peak = statistics.median(x[1] for x in r) / 1024
        size = r[-1][2] / 1e6
        ratio = f"{secs / ours_s:.1f}x" if ours_s and lib != "quillcraft" else "-"
        label = "aes" if lib != "haru" or mode == "plain" else "rc4-128"
        label = "plain" if mode == "plain" else label
        print(f"| {lib} | {label} | {len(r)} | {secs:.3f} | {secs / pages * 1000:.4f} | "
              f"{size:.2f} | {peak:.1f} | {ratio} |")
print()
print("median s: time spent writing the document inside the process; peak: maximum resident")
print("memory of the process (/usr/bin/time); libharu has no AES, its encrypted row is RC4-128")
PY

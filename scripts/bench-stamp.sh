#!/usr/bin/env bash
# Stamping benchmark: Ghostscript-made PDFs of 100, 1,000 and 10,000 pages
# (53 text lines on every page) stamped with a text watermark on every page by
# the converter's post-processing (bench_stamp, a Release build of its own),
# and in the same run by the tools a user would pick instead, on the same
# files with the same text:
#   qpdf --overlay stamp.pdf --repeat=1 --   (a new file)
#   pdftk ... stamp stamp.pdf                (a new file; package pdftk-java)
#   mutool run stamp_mutool.js               (an incremental update in place)
#   pdfinfo -f 1 -l N                        (the floor: open and walk every page)
# Prints medians of several runs (wall seconds, peak resident memory from
# /usr/bin/time), the size growth per page and the cost per page.
#
# Usage: scripts/bench-stamp.sh [page counts...]     (default 100 1000 10000)
#   RUNS        runs of bench_stamp per size (default 7)
#   PEER_RUNS   runs of each peer per size (default 3)
#   BENCH_WORK  folder for inputs and outputs (default build-bench/stamp-work;
#               the inputs are made once and kept there)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$here/build-bench}"
work="${BENCH_WORK:-$build/stamp-work}"
runs="${RUNS:-7}"
peer_runs="${PEER_RUNS:-3}"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100 1000 10000)
text="CONFIDENTIAL"

# pdftk is a peer only: installed here, never by the project's install script.
if ! command -v pdftk > /dev/null; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends \
    pdftk-java > /dev/null 2>&1 || echo "note: pdftk-java could not be installed; pdftk is skipped"
fi
have_pdftk=0
command -v pdftk > /dev/null && have_pdftk=1
[ -x /usr/bin/time ] || { echo "bench-stamp: /usr/bin/time is needed (package time)"; exit 1; }

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQC_BUILD_TESTS=OFF > /dev/null
cmake --build "$build" --target bench_stamp > /dev/null
bench="$build/tools/bench_stamp"

mkdir -p "$work"
cd "$work"
# 53 lines of text on each of NPAGES pages.
cat > pages.ps <<'PS'
%!PS
/Times-Roman findfont 11 scalefont setfont
/npages /NPAGES where { pop NPAGES } { 100 } ifelse def
1 1 npages {
  /p exch def
  0 1 52 {
    /l exch def
    50 760 l 14 mul sub moveto
    (Page ) show p 10 string cvs show (, line ) show l 1 add 10 string cvs show
    (: the quick brown fox jumps over the lazy dog.) show
  } for
  showpage
} for
PS
# The peers' stamp: the same text, size, colour and turn on an A4 page.
cat > stamp.ps <<PS
%!PS
<< /PageSize [595 842] >> setpagedevice
/Times-Roman findfont 48 scalefont setfont 1 0 0 setrgbcolor
150 400 moveto ($text) show showpage
PS
[ -s stamp.pdf ] || gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=stamp.pdf stamp.ps
for n in "${sizes[@]}"; do
  [ -s "in$n.pdf" ] ||
    gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dNPAGES="$n" -sOutputFile="in$n.pdf" pages.ps
done

results="$work/results.txt"
: > "$results"
# measure TOOL N OUTPUT RUNS PREPARE COMMAND...: runs PREPARE then COMMAND under
# /usr/bin/time RUNS times; records one line per run: tool pages seconds KB bytes.
measure() {
  local tool=$1 n=$2 output=$3 count=$4 prepare=$5
  shift 5
  local i
  for ((i = 0; i < count; ++i)); do
    eval "$prepare"
    local start end
    start=$(date +%s%N)
    if ! /usr/bin/time -f "%M" -o time.txt "$@" > /dev/null 2> err.txt; then
      echo "note: $tool failed on $n pages: $(tail -n 2 err.txt | tr '\n' ' ')"
      return 0
    fi
    end=$(date +%s%N)
    local size=0
    [ -n "$output" ] && size=$(stat -c %s "$output")
    echo "$tool $n $(((end - start) / 1000))e-6 $(tail -n 1 time.txt) $size" >> "$results"
  done
}

for n in "${sizes[@]}"; do
  in="in$n.pdf"
  measure quillcraft "$n" ours.pdf "$runs" "cp $in ours.pdf" "$bench" ours.pdf "$text"
  measure qpdf "$n" qpdf.pdf "$peer_runs" "rm -f qpdf.pdf" \
    qpdf "$in" --overlay stamp.pdf --repeat=1 -- qpdf.pdf
  if [ $have_pdftk = 1 ]; then
    measure pdftk "$n" pdftk.pdf "$peer_runs" "rm -f pdftk.pdf" \
      pdftk "$in" stamp stamp.pdf output pdftk.pdf
  fi
  measure mutool "$n" mutool.pdf "$peer_runs" "cp $in mutool.pdf" \
    mutool run "$here/tools/bench/stamp_mutool.js" mutool.pdf "$text"
  measure pdfinfo "$n" "" "$peer_runs" ":" pdfinfo -f 1 -l "$n" "$in"

  # The outputs of the last runs: sound, and the stamp on the last page.
  qpdf --check ours.pdf > /dev/null 2>&1 || echo "note: qpdf --check reports on our $n-page output"
  pdftotext -f "$n" -l "$n" ours.pdf - | grep -q "$text" ||
    echo "note: no stamp text on page $n of our output"
done

python3 - "$results" "$work" "${sizes[@]}" <<'PY'
import os, statistics, sys
rows = {}
for line in open(sys.argv[1]):
    tool, n, secs, kb, size = line.split()
    rows.setdefault((tool, int(n)), []).append((float(secs), int(kb), int(size)))
work = sys.argv[2]
sizes = [int(s) for s in sys.argv[3:]]
tools = ["quillcraft", "qpdf", "pdftk", "mutool", "pdfinfo"]
print()
print(f"{'tool':<11}{'pages':>7}{'runs':>5}{'median s':>10}{'ms/page':>9}{'peak MB':>9}"
      f"{'growth KB/page':>16}{'ours faster':>13}")
for n in sizes:
    base = os.path.getsize(os.path.join(work, f"in{n}.pdf"))
    ours = rows.get(("quillcraft", n))
    ours_s = statistics.median(r[0] for r in ours) if ours else None
    for tool in tools:
        r = rows.get((tool, n))
        if not r:
            continue
        secs = statistics.median(x[0] for x in r)
        peak = statistics.median(x[1] for x in r) / 1024
        size = r[-1][2]
        growth = f"{(size - base) / n / 1024:.3f}" if size else "-"
        ratio = f"{secs / ours_s:.1f}x" if ours_s and tool != "quillcraft" and ours_s > 0 else "-"
        print(f"{tool:<11}{n:>7}{len(r):>5}{secs:>10.3f}{secs / n * 1000:>9.4f}{peak:>9.1f}"
              f"{growth:>16}{ratio:>13}")
print()
print("median s: wall time of the whole process (/usr/bin/time); growth: output size less input")
print("size per page (qpdf and pdftk write a new file, mutool and quillcraft append an update)")
PY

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
# Beside them, a pair of generated files of the largest size: every page under
# one /Pages node, the media box on every page ("flat-direct") or only on the
# node, inherited by every page ("flat-inherit"); stamping must cost the same
# on both.
# Prints medians of several runs (wall seconds, peak resident memory from
# /usr/bin/time), the size growth per page, the cost per page and the
# machine's load before and after.
#
# Usage: scripts/bench-stamp.sh [page counts...]     (default 100 1000 10000)
#   RUNS        runs of bench_stamp per size (default 7)
#   PEER_RUNS   runs of each peer per size (default 3)
#   BENCH_WORK  folder for inputs and outputs (default build-bench/stamp-work;
#               the inputs are made once and kept there)
set -euo pipefail
. "$(dirname "$0")/bench-common.sh"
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

build_bench bench_stamp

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
# The flat pair, as large as the largest Ghostscript file.
flat=0
for n in "${sizes[@]}"; do [ "$n" -gt "$flat" ] && flat=$n; done
fixture="$here/tools/fixtures/make_fixture.py"
[ -s "flat-direct$flat.pdf" ] || python3 "$fixture" --pages "$flat" "flat-direct$flat.pdf"
[ -s "flat-inherit$flat.pdf" ] ||
  python3 "$fixture" --pages "$flat" --case inherit-box "flat-inherit$flat.pdf"

results="$work/results.txt"
: > "$results"
load_before=$(uptime | sed 's/.*load average/load average/')
# measure TOOL INPUT N OUTPUT RUNS PREPARE COMMAND...: runs PREPARE then COMMAND
# under /usr/bin/time RUNS times; records one line per run:
# tool input pages seconds KB bytes.
measure() {
  local tool=$1 input=$2 n=$3 output=$4 count=$5 prepare=$6
  shift 6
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
    echo "$tool $input $n $(((end - start) / 1000))e-6 $(tail -n 1 time.txt) $size" >> "$results"
  done
}

# stamp_all INPUT N [PEERS...]: ours and the named peers on INPUT (N pages).
stamp_all() {
  local in=$1 n=$2 peer
  shift 2
  measure quillcraft "$in" "$n" ours.pdf "$runs" "cp $in ours.pdf" "$bench" ours.pdf "$text"
  for peer in "$@"; do
    case $peer in
      qpdf) measure qpdf "$in" "$n" qpdf.pdf "$peer_runs" "rm -f qpdf.pdf" \
              qpdf "$in" --overlay stamp.pdf --repeat=1 -- qpdf.pdf ;;
      pdftk) [ $have_pdftk = 1 ] && measure pdftk "$in" "$n" pdftk.pdf "$peer_runs" "rm -f pdftk.pdf" \
               pdftk "$in" stamp stamp.pdf output pdftk.pdf ;;
      mutool) measure mutool "$in" "$n" mutool.pdf "$peer_runs" "cp $in mutool.pdf" \
                mutool run "$here/tools/bench/stamp_mutool.js" mutool.pdf "$text" ;;
      pdfinfo) measure pdfinfo "$in" "$n" "" "$peer_runs" ":" pdfinfo -f 1 -l "$n" "$in" ;;
    esac
  done
  # The output of the last run: sound, and the stamp on the last page.
  qpdf --check ours.pdf > /dev/null 2>&1 || echo "note: qpdf --check reports on our output of $in"
  last=$(pdftotext -f "$n" -l "$n" ours.pdf - 2> /dev/null || true)
  case $last in
    *"$text"*) ;;
    *) echo "note: no stamp text on page $n of our output of $in" ;;
  esac
}

for n in "${sizes[@]}"; do
  stamp_all "in$n.pdf" "$n" qpdf pdftk mutool pdfinfo
done
stamp_all "flat-direct$flat.pdf" "$flat" qpdf mutool pdfinfo
stamp_all "flat-inherit$flat.pdf" "$flat" qpdf mutool pdfinfo
load_after=$(uptime | sed 's/.*load average/load average/')

python3 - "$results" "$work" <<'PY'
import os, statistics, sys
rows = {}
inputs = []
for line in open(sys.argv[1]):
    tool, path, n, secs, kb, size = line.split()
    if (path, int(n)) not in inputs:
        inputs.append((path, int(n)))
    rows.setdefault((tool, path), []).append((float(secs), int(kb), int(size)))
work = sys.argv[2]
tools = ["quillcraft", "qpdf", "pdftk", "mutool", "pdfinfo"]
print()
print("| input | tool | pages | runs | median s | ms/page | peak MB | growth bytes/page | vs ours |")
print("|---|---|---|---|---|---|---|---|---|")
for path, n in inputs:
    base = os.path.getsize(os.path.join(work, path))
    ours = rows.get(("quillcraft", path))
    ours_s = statistics.median(r[0] for r in ours) if ours else None
    for tool in tools:
        r = rows.get((tool, path))
        if not r:
            continue
        secs = statistics.median(x[0] for x in r)
        peak = statistics.median(x[1] for x in r) / 1024
        size = r[-1][2]
        growth = f"{(size - base) / n:.0f}" if size else "-"
        if tool == "quillcraft" or not ours_s:
            ratio = "-"
        elif tool == "pdfinfo":
            ratio = f"ours {ours_s / secs:.1f}x the floor"
        elif secs >= ours_s:
            ratio = f"{secs / ours_s:.1f}x slower"
        else:
            ratio = f"ours {ours_s / secs:.1f}x slower"
        label = path[:-4]
        print(f"| {label} | {tool} | {n} | {len(r)} | {secs:.3f} | {secs / n * 1000:.4f} | "
              f"{peak:.1f} | {growth} | {ratio} |")
print()
print("median s: wall time of the whole process (/usr/bin/time); growth: output size less input")
print("size per page (qpdf and pdftk write a new file, mutool and quillcraft append an update)")
PY
echo "load before: $load_before"
echo "load after:  $load_after"

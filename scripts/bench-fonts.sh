#!/bin/sh
# Font embedding benchmark: a text document of 1,000 pages (58 lines each) in
# DejaVu Sans with the font embedded, written by this library (the whole font
# file from the resource configuration, and the installed DejaVu Sans found
# through fontconfig and embedded as a subset with Identity-H and ToUnicode),
# by libharu (HPDF_LoadTTFontFromFile with embedding) and by cairo (PDF
# surface over a FreeType face; it embeds a subset). Time by hyperfine
# (each library in a process of its own), then one run each for the output
# size and the peak resident memory, every file checked by qpdf.
# Builds a Release tree of its own; needs libhpdf-dev, libcairo2-dev,
# libfreetype-dev, fonts-dejavu-core, hyperfine and qpdf
# (scripts/install-deps.sh installs them).
#
# Usage: scripts/bench-fonts.sh [pages] [runs]
set -eu
. "$(dirname "$0")/bench-common.sh"
pages="${1:-1000}"
runs="${2:-10}"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
build_bench bench_fonts
scratch_folder bench_fonts

libraries="quillcraft subset haru cairo"
set --
for lib in $libraries; do
  set -- "$@" -n "$lib" "$bench $lib $out/$lib.pdf $pages $font"
done
hyperfine -N --warmup 1 --runs "$runs" --export-markdown "$out/times.md" "$@" > /dev/null

# The words of the first page as pdftotext reads them, to compare with the
# first library's.
words() {
  pdftotext -f 1 -l 1 "$1" - 2> /dev/null | tr -s ' \n\f' '  ' | sed 's/ *$//'
}
reference=""
echo "| library | mean time | output | peak RSS | font embedded | page 1 text |"
echo "|---|---|---|---|---|---|"
for lib in $libraries; do
  line=$("$bench" "$lib" "$out/$lib.pdf" "$pages" "$font")
  bytes=$(echo "$line" | awk '{ print $6 }')
  rss=$(echo "$line" | awk '{ print $10 }')
  mean=$(grep "^| \`$lib\`" "$out/times.md" | awk -F'|' '{ gsub(/ /, "", $3); print $3 }')
  check=$(qpdf --check "$out/$lib.pdf" > /dev/null 2>&1 && echo "" || echo " (qpdf --check FAILED)")
  subset=$(pdffonts "$out/$lib.pdf" | awk 'NR == 3 { print ($(NF-3) == "yes" ? "subset" : "whole") }')
  text=$(words "$out/$lib.pdf")
  [ -n "$reference" ] || reference="$text"
  same=$([ "$text" = "$reference" ] && echo "same" || echo "DIFFERS")
  printf '| %s | %s ms | %s bytes | %s KB | %s%s | %s |\n' "$lib" "$mean" "$bytes" "$rss" "$subset" "$check" "$same"
done

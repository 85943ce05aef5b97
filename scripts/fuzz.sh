#!/usr/bin/env bash
# Fuzzes the readers of outside input with clang's libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer:
#   stamp  the stamping road (open for update, stamp every page, save)
#   afm    the AFM metrics reader (then the font objects it leads to)
#   pfm    the PFM metrics reader
#   sfnt   the TrueType/OpenType reader, embedded (then its font objects)
#   cmap   the format-4 cmap lookup on an installed font (the input: a cmap table)
#   subset the installed-font loader and the TrueType subset builder (the
#          input: an installed font, embedded as a subset and written)
#   type1  the Type 1 program readers (PFB, PFA, ".t1"), the program embedded
#   jpeg   the JPEG loader (open, place on a page, close, end the document)
#   gif    the GIF loader (codes re-packed, or decoded for a full table)
#   png    the PNG loader (IDAT data passed through, or decoded by libpng)
#   tiff   the TIFF loader (strips passed through, or decoded by libtiff)
#   textflow  the text-flow reader of the document API: bytes in, lines out
#          (encodings, endings, tabs, form feeds), then wrapped, paginated and
#          flowed onto pages, the reader's promises checked on every input
# Needs clang and its runtime libraries (Debian: clang-14 libclang-rt-14-dev),
# which only this script installs: the normal build uses g++. The font seeds
# are made by tools/fixtures/make_font_seeds.py (fontTools) and taken from
# fonts-urw-base35, fonts-dejavu-core, fonts-droid-fallback, fonts-arphic-gbsn00lp
# and groff (scripts/install-deps.sh installs them). The image seeds are made
# by tools/fixtures/make_images.py (ImageMagick, netpbm, libjpeg's cjpeg,
# libtiff's tiffcp), the text-flow seeds by tools/fixtures/make_text_flow_seeds.py.
#
# Usage: scripts/fuzz.sh [seconds] [extra libFuzzer options...]
#   FUZZ_TARGETS  targets to run, each for the given seconds (default: all twelve)
#   FUZZ_DIR      work folder (default build-fuzz): build, corpus, findings
#   FUZZ_JOBS     parallel fuzzing processes (default 4)
# Inputs that crash or hang land in $FUZZ_DIR/findings/<target>/; copy the
# ones worth keeping to tests/docapi/fuzz_crashes/ (stamp) or
# tests/writer/fuzz_fonts/<target>/ (fonts), tests/writer/fuzz_images/<target>/
# (images) or tests/docapi/fuzz_text_flow/ (textflow) so the normal test run
# replays them.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-300}"
shift || true
work="${FUZZ_DIR:-$here/build-fuzz}"
jobs="${FUZZ_JOBS:-4}"
targets="${FUZZ_TARGETS:-stamp afm pfm sfnt cmap subset type1 jpeg gif png tiff textflow}"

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
libs="$work/build/fonts/libqc_fonts.a $work/build/writer/libqc_writer.a $work/build/platform/libqc_platform.a"
deps="$(pkg-config --libs poppler libsodium zlib fontconfig libpng libtiff-4) -lpthread"

build_stamp() {
  clang++-14 -std=c++20 $flags -fsanitize=fuzzer -I"$here" \
    "$here/tools/fuzz/fuzz_stamp.cpp" "$here/tools/fuzz/stamp_harness.cpp" \
    "$work/build/docapi/libqc_docapi.a" $libs $deps -o "$work/fuzz_stamp"
}

build_text_flow() {
  clang++-14 -std=c++20 $flags -fsanitize=fuzzer -I"$here" \
    "$here/tools/fuzz/fuzz_text_flow.cpp" "$here/tools/fuzz/text_flow_harness.cpp" \
    "$work/build/docapi/libqc_docapi.a" $libs $deps -o "$work/fuzz_textflow"
}

build_font() {
  clang++-14 -std=c++20 $flags -fsanitize=fuzzer -I"$here" \
    "$here/tools/fuzz/fuzz_font_$1.cpp" "$here/tools/fuzz/font_harness.cpp" \
    $libs $deps -o "$work/fuzz_$1"
}

build_image() {
  clang++-14 -std=c++20 $flags -fsanitize=fuzzer -I"$here" \
    "$here/tools/fuzz/fuzz_image_$1.cpp" "$here/tools/fuzz/image_harness.cpp" \
    $libs $deps -o "$work/fuzz_$1"
}

# Seed corpus of the stamping road: the fixture generator's shapes, qpdf's
# rewritings of them (object and cross-reference streams, encryption of each
# kind, linearized), a Ghostscript file, and every PDF kept as test data.
seed_stamp() {
  local seeds="$1"
  local fixture="$here/tools/fixtures/make_fixture.py"
  python3 "$fixture" --pages 1 "$seeds/one.pdf"
  python3 "$fixture" --pages 3 --rotate 2:90 --rotate 3:270 "$seeds/rotated.pdf"
  python3 "$fixture" --pages 2 --inherit "$seeds/inherit.pdf"
  python3 "$fixture" --pages 2 --no-id --no-final-eol --version 1.3 "$seeds/noid.pdf"
  python3 "$fixture" --pages 0 "$seeds/empty.pdf"
  python3 "$fixture" --pages 2 --catalog-version 1.7 "$seeds/catver.pdf"
  # The shapes that object-text edits get wrong, one file each.
  local shape
  for shape in $(python3 "$fixture" --list-cases); do
    python3 "$fixture" --pages 2 --case "$shape" "$seeds/case-$shape.pdf"
  done
  local base="$seeds/rotated.pdf"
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
}

# Font seeds: small files of our own (tools/fixtures/make_font_seeds.py) and,
# where they are installed, real fonts: URW and groff AFM files, subsets of
# TrueType and OpenType fonts (the fuzzer's inputs are at most 64 KB).
font_seeds() {
  [ -d "$work/font-seeds" ] || /usr/bin/python3 "$here/tools/fixtures/make_font_seeds.py" "$work/font-seeds"
  cp "$work/font-seeds/$1/"* "$2/"
}

seed_afm() {
  local urw=/usr/share/fonts/type1/urw-base35
  font_seeds afm "$1"
  cp "$urw/D050000L.afm" "$urw/StandardSymbolsPS.afm" "$1/" 2> /dev/null || true
  cp /usr/share/groff/current/font/devps/freeeuro.afm "$1/" 2> /dev/null || true
}

seed_pfm() {
  font_seeds pfm "$1"
}

seed_sfnt() {
  local n=0
  font_seeds sfnt "$1"
  for font in /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \
              /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf \
              /usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf \
              /usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf \
              /usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf; do
    [ -e "$font" ] || continue
    n=$((n + 1))
    /usr/bin/python3 -m fontTools.subset "$font" --text="Ab1 .\$" --legacy-cmap --symbol-cmap \
      --no-hinting --name-IDs='*' --output-file="$1/subset$n.${font##*.}" 2> /dev/null || true
  done
}

# cmap tables of our own and those of installed fonts.
seed_cmap() {
  font_seeds cmap "$1"
  local n=0
  for font in /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \
              /usr/share/fonts/truetype/arphic-gbsn00lp/gbsn00lp.ttf \
              /usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf; do
    [ -e "$font" ] || continue
    n=$((n + 1))
    /usr/bin/python3 -c 'import sys; from fontTools.ttLib import TTFont
open(sys.argv[2], "wb").write(TTFont(sys.argv[1]).reader["cmap"])' "$font" "$1/installed$n.cmap" 2> /dev/null || true
  done
}

# TrueType fonts with composite glyphs: ours, and subsets of installed fonts
# keeping their hinting tables and composites.
seed_subset() {
  local n=0
  font_seeds subset "$1"
  for font in /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \
              /usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf \
              /usr/share/fonts/truetype/arphic-gbsn00lp/gbsn00lp.ttf \
              /usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf; do
    [ -e "$font" ] || continue
    n=$((n + 1))
    /usr/bin/python3 -m fontTools.subset "$font" --unicodes=20,24,30,41,C5,E9,102,1C5,4E2D \
      --name-IDs='*' --output-file="$1/subset$n.ttf" 2> /dev/null || true
  done
}

# Type 1 programs of our own in each file form, and the smaller URW fonts
# as ".t1" and ".pfb" and groff's PFA where they are installed.
seed_type1() {
  font_seeds type1 "$1"
  local urw
  for urw in D050000L StandardSymbolsPS; do
    cp "/usr/share/fonts/type1/urw-base35/$urw.t1" "/usr/share/fonts/X11/Type1/$urw.pfb" "$1/" 2> /dev/null || true
  done
  cp /usr/share/groff/current/font/devps/freeeuro.pfa "$1/" 2> /dev/null || true
}

# Image seeds: every fixture of the loader tests of the target's type, the
# malformed ones included, and a few larger photos and GIFs.
image_seeds() {
  [ -d "$work/image-seeds" ] || {
    python3 "$here/tools/fixtures/make_images.py" "$work/image-seeds" > /dev/null 2>&1
    convert-im6.q16 -size 96x64 plasma:fractal "$work/image-seeds/plasma.jpg"
    convert-im6.q16 -size 96x64 plasma:fractal -interlace Plane "$work/image-seeds/plasma_progressive.jpg"
    convert-im6.q16 -size 96x64 xc:white +noise Random -colors 256 "$work/image-seeds/noise.gif"
    convert-im6.q16 -size 96x64 plasma:fractal -strip PNG24:"$work/image-seeds/plasma.png"
    convert-im6.q16 -size 96x64 plasma:fractal -strip -alpha set -channel A -fx 'i/w' +channel \
      PNG32:"$work/image-seeds/plasma_alpha.png"
    convert-im6.q16 -size 96x64 plasma:fractal -strip -interlace PNG PNG48:"$work/image-seeds/plasma16.png"
    convert-im6.q16 -size 200x120 xc:white -draw 'rectangle 10,10 150,40' -monochrome pbm:- |
      pamtotiff -g4 -rowsperstrip=40 > "$work/image-seeds/strips_g4.tif"
    convert-im6.q16 -size 96x64 plasma:fractal -compress LZW "$work/image-seeds/plasma.tif"
  }
  cp "$work/image-seeds/"*."$2" "$1/"
}

seed_jpeg() {
  image_seeds "$1" jpg
}

seed_gif() {
  image_seeds "$1" gif
}

seed_png() {
  image_seeds "$1" png
}

seed_tiff() {
  image_seeds "$1" tif
}

seed_textflow() {
  python3 "$here/tools/fixtures/make_text_flow_seeds.py" "$1"
}

run_target() {
  local target="$1" kept="$2"
  shift 2
  local seeds="$work/seeds/$target" corpus="$work/corpus/$target" findings="$work/findings/$target"
  rm -rf "$seeds"
  mkdir -p "$seeds" "$corpus" "$findings"
  "seed_$target" "$seeds"
  [ -d "$kept" ] && cp "$kept"/* "$seeds/" 2> /dev/null || true
  # Bounded run in fork mode: a crash, a hang or running out of memory is kept
  # under findings/ and fuzzing goes on. Poppler alone can need minutes and
  # hundreds of megabytes on some inputs, hence the per-input limits.
  local log="$work/fuzz_$target.log" status
  set +e
  (cd "$work" &&
    ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$work/fuzz_$target" "$corpus" "$seeds" \
      -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
      -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=65536 \
      -artifact_prefix="$findings/" "$@" > "$log" 2>&1)
  status=$?
  set -e
  grep -E '^#[0-9]+|INFO: fuzzed for|crash-|timeout-|oom-|leak-|ERROR' "$log" | tail -n 25 || true
  echo "fuzz_$target exit $status; findings:"
  ls -l "$findings"
}

shift_args=("$@")
rm -rf "$work/font-seeds" "$work/image-seeds"   # made afresh once per run, on first use
for target in $targets; do
  case "$target" in
    stamp)
      build_stamp
      run_target stamp "$here/tests/docapi/fuzz_crashes" "${shift_args[@]}" ;;
    afm | pfm | sfnt | cmap | subset | type1)
      build_font "$target"
      run_target "$target" "$here/tests/writer/fuzz_fonts/$target" "${shift_args[@]}" ;;
    jpeg | gif | png | tiff)
      build_image "$target"
      run_target "$target" "$here/tests/writer/fuzz_images/$target" "${shift_args[@]}" ;;
    textflow)
      build_text_flow
      run_target textflow "$here/tests/docapi/fuzz_text_flow" "${shift_args[@]}" ;;
    *)
      echo "unknown fuzz target: $target" >&2
      exit 2 ;;
  esac
done

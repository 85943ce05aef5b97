#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the application need.
# Idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config python3
  # The second compiler of CI's syntax-only pass (scripts/clang-check.sh).
  clang
  libgtest-dev libgmock-dev
  libpoppler-private-dev zlib1g-dev libpng-dev libtiff-dev
  libwxgtk3.2-dev libfontconfig-dev libfreetype-dev libsodium-dev
  ghostscript qpdf poppler-utils mupdf-tools xvfb xauth xdg-utils
  x11-apps imagemagick
  fonts-urw-base35 fonts-dejavu-core
  # chattr: a folder that even root cannot write into (the converter's
  # failure-reason tests).
  e2fsprogs
  # Font-file tests and fuzzing seeds: groff's FreeEuro AFM/PFA, a font with a
  # unitsPerEm of 256, fontTools for the fuzzing seeds (small fonts of our own
  # making and subsets of installed ones).
  groff-base fonts-droid-fallback fonttools
  # Installed-font tests: a single-file Chinese (GB 2312) TrueType font.
  fonts-arphic-gbsn00lp
  # Benchmark peers and timing (scripts/bench-fonts.sh, bench-newfile.sh,
  # bench-stamp.sh: peak memory through /usr/bin/time).
  libhpdf-dev libcairo2-dev hyperfine time
  # Image fixtures (tools/fixtures/make_images.py: netpbm's pnmtojpeg,
  # pamtogif, pnmtopng and pamtotiff, libjpeg's cjpeg, libtiff's tiffcp) and
  # the image benchmark's peer img2pdf (scripts/bench-images.sh; libharu is
  # above).
  netpbm libjpeg-turbo-progs libtiff-tools img2pdf
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

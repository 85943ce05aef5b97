#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
# Usage: scripts/test.sh [build-folder] [cmake options...]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"
dir="${1:-build}"
shift || true
"$here/scripts/build.sh" "$dir" "$@"
cd "$here/$dir"
ctest --output-on-failure -j "$(nproc)" --timeout 600

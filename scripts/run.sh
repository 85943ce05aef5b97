#!/usr/bin/env bash
# Installs what is missing, builds and starts the application.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" build
exec "$here/build/app/quillcraft" "$@"

#!/usr/bin/env bash
# Prints which folder of the library includes which (with the number of
# #include lines), then checks that includes point down:
#   app -> docapi -> writer/fonts -> platform, and fonts -> writer;
# the writer includes nothing of fonts/; docapi includes nothing of
# writer/detail/ and no header of the PDF reader (poppler); only writer/
# (its reader layer) includes poppler at all. Exits 1 on any include that
# points the wrong way.
# Usage: scripts/include-graph.sh [source-root]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"
folders="platform writer fonts docapi app"

# The reader's header names, from its installed include folder.
poppler_dir="$(pkg-config --variable=includedir poppler 2>/dev/null || echo /usr/include)/poppler"
poppler_names=""
if [ -d "$poppler_dir" ]; then
  poppler_names="$(cd "$poppler_dir" && find . -name '*.h' | sed 's#^\./##' | sort)"
fi

# "target" of every #include line of a folder: a folder of ours (writer/detail
# counted apart) or "poppler".
targets() {
  local folder="$1"
  find "$folder" -name '*.cpp' -o -name '*.h' | sort | while read -r file; do
    grep -hE '^[[:space:]]*#[[:space:]]*include' "$file" || true
  done | while read -r line; do
    if [[ "$line" =~ \"([a-z_]+)/(detail/)? ]]; then
      echo "${BASH_REMATCH[1]}${BASH_REMATCH[2]:+/detail}"
    elif [[ "$line" =~ \<([^>]+)\> ]] && [ -n "$poppler_names" ] &&
         grep -qxF "${BASH_REMATCH[1]}" <<< "$poppler_names"; then
      echo poppler
    fi
  done
}

declare -A allowed=(
  [platform]="platform"
  [writer]="writer writer/detail platform poppler"
  [fonts]="fonts fonts/detail writer platform"
  [docapi]="docapi writer fonts platform"
  [app]="app docapi platform"
)

status=0
for folder in $folders; do
  [ -d "$folder" ] || continue
  edges="$(targets "$folder" | sort | uniq -c | sort -k2)"
  echo "$folder ->"
  while read -r count target; do
    [ -n "$target" ] || continue
    mark=""
    if ! grep -qw -- "$target" <<< "${allowed[$folder]}" ||
       { [ "$target" = "writer/detail" ] && [ "$folder" != "writer" ]; }; then
      mark="   <-- not allowed"
      status=1
    fi
    printf '    %-14s %4d%s\n' "$target" "$count" "$mark"
  done <<< "$edges"
done
exit $status

#!/bin/sh
# Runs inside a fresh X server (xvfb-run): starts the application with two input
# files on its command line (they go through the dialog's drop handler into the
# list), waits for its window, takes a screenshot of the window and of the whole
# screen, and checks the window is there and not blank.
# Usage: gui_smoke.sh APP OUT_DIR SCRATCH_DIR FILE...
set -u
app=$1 out=$2 scratch=${3%/}
shift 3

to_png=$(command -v convert-im6.q16 || echo /usr/bin/convert)
for tool in xwd "$to_png"; do
  command -v "$tool" >/dev/null 2>&1 || { echo "gui_smoke: $tool is missing"; exit 2; }
done

# The application's own state stays in the scratch folder: its lock, its default
# output folder.
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

"$app" "$@" &
pid=$!
found=0
i=0
while [ $i -lt 100 ]; do
  if xwd -silent -name "Varnholt Quillcraft" >/dev/null 2>&1; then found=1; break; fi
  kill -0 $pid 2>/dev/null || break
  sleep 0.2
  i=$((i + 1))
done
[ $found = 1 ] && sleep 1   # let the first paint finish
status=0
if [ $found = 1 ]; then
  xwd -silent -root | "$to_png" xwd:- "$out/gui_smoke.png"
  xwd -silent -name "Varnholt Quillcraft" | "$to_png" xwd:- "$out/gui_smoke_window.png"
  info=$("$to_png" "$out/gui_smoke_window.png" -format '%w %h %k' info:)
  echo "gui_smoke: window width height colours: $info"
  set -- $info
  # A drawn window of this size holds text, icons and frames: hundreds of colours.
  if [ "$1" -lt 400 ] || [ "$2" -lt 300 ] || [ "$3" -lt 100 ]; then
    echo "gui_smoke: the window is too small or blank"
    status=1
  fi
else
  echo "gui_smoke: no window named \"Varnholt Quillcraft\" appeared"
  status=1
fi
if kill -0 $pid 2>/dev/null; then
  kill $pid
  wait $pid 2>/dev/null
else
  echo "gui_smoke: the application ended by itself"
  status=1
fi
exit $status

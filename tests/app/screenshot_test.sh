#!/usr/bin/env bash
# Runs the real program on a virtual display of its own, captures its window
# and checks it region by region against the layout.
#   screenshot_test.sh PROGRAM CHECKER OUTDIR
set -euo pipefail
program=$1 checker=$2 outdir=$3
mkdir -p "$outdir"
shot=$outdir/window.png

xvfb_pid="" app_pid=""
cleanup() {
  local status=$?
  set +e
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  rm -f "$outdir/displayfd"
  exit $status
}
trap cleanup EXIT INT TERM

# Xvfb picks a free display number and writes it to the pipe.
rm -f "$outdir/displayfd"
mkfifo "$outdir/displayfd"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -nolisten unix -noreset 3>"$outdir/displayfd" >"$outdir/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 30 display <"$outdir/displayfd" || { echo "Xvfb did not start"; cat "$outdir/xvfb.log"; exit 1; }
export DISPLAY=:$display
echo "virtual display $DISPLAY"

# Qt's own command-line options must change nothing: the program has no
# command line (a mirrored layout, another style or title fails below).
QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy "$program" -reverse -qwindowtitle Wrong -style windows \
  -geometry 200x100+0+0 >"$outdir/program.log" 2>&1 &
app_pid=$!

# The window maps on its own time; wait for it with a deadline.
deadline=$((SECONDS + 30))
id=""
while [ -z "$id" ]; do
  if ! kill -0 "$app_pid" 2>/dev/null; then
    echo "the program ended before its window showed"; cat "$outdir/program.log"; exit 1
  fi
  [ $SECONDS -lt $deadline ] || { echo "no window named Dravius"; exit 1; }
  id=$(xwininfo -root -tree 2>/dev/null | awk '/"Dravius"/ && / 437x362/ {print $1; exit}')
  [ -n "$id" ] || sleep 0.1
done
echo "window $id"
# With no window manager to move it, the window stands where it asked to.
place=$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x "," y}')
[ "$place" = "340,144" ] || { echo "FAIL the window is at $place, not 340,144"; exit 1; }
xprop -id "$id" WM_CLASS WM_NAME || true

# Capture until the face of the first button has been painted.
deadline=$((SECONDS + 30))
until import -window "$id" "$shot" 2>/dev/null && "$checker" "$shot" >"$outdir/check.log"; do
  if [ $SECONDS -ge $deadline ]; then
    cat "$outdir/check.log"; echo "screenshot in $shot"; exit 1
  fi
  sleep 0.2
done
cat "$outdir/check.log"
echo "screenshot in $shot"

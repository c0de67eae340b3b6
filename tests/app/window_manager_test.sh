#!/usr/bin/env bash
# The window under a real window manager (openbox on a private Xvfb): it
# opens at its outer size of 437 x 362, frame included; maximise holds (no
# snap back) and restore brings back 437 x 362; a size the user gives stays.
#   window_manager_test.sh PROGRAM OUTDIR
set -euo pipefail
program=$1 outdir=$2
rm -rf "$outdir"
mkdir -p "$outdir"
outdir=$(cd "$outdir" && pwd)

xvfb_pid="" wm_pid="" app_pid=""
cleanup() {
  local status=$?
  set +e
  for pid in "$app_pid" "$wm_pid" "$xvfb_pid"; do
    [ -n "$pid" ] || continue
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  exit $status
}
trap cleanup EXIT INT TERM

fail() { echo "FAIL $*"; cat "$outdir/program.log" "$outdir/wm.log" 2>/dev/null; exit 1; }
. "$(dirname "$0")/display_helpers.sh"

start_xvfb "$outdir"
HOME=$outdir openbox --sm-disable >"$outdir/wm.log" 2>&1 &
wm_pid=$!
wait_for 30 "the window manager did not start" wmctrl -m

# No sound server of anyone's: SDL's dummy device.
PULSE_SERVER=unix:$outdir/none SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb "$program" >"$outdir/program.log" 2>&1 &
app_pid=$!
id=""
find_window() { id=$(xdotool search --onlyvisible --name '^Dravius$' | head -1); [ -n "$id" ]; }
wait_for 30 "no window named Dravius" find_window

# The outer size: the client's plus the frame the manager put around it.
outer() {
  local w h extents l r t b
  w=$(xwininfo -id "$id" | awk '/^  Width:/ {print $2}')
  h=$(xwininfo -id "$id" | awk '/^  Height:/ {print $2}')
  extents=$(xprop -id "$id" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ' ')
  IFS=, read -r l r t b <<<"${extents:-0,0,0,0}"
  echo "$((w + l + r))x$((h + t + b))"
}
is_outer() { [ "$(outer)" = "$1" ]; }
is_wide() { [ "$(xwininfo -id "$id" | awk '/^  Width:/ {print $2}')" -ge 900 ]; }

wait_for 30 "the window does not open at 437x362 with its frame (it is $(outer))" is_outer 437x362
echo "opened at $(outer) with its frame"

wmctrl -i -r "$id" -b add,maximized_vert,maximized_horz
wait_for 30 "maximise did not widen the window" is_wide
# It must hold, not snap back: watch it for a while.
for _ in $(seq 20); do
  is_wide || fail "maximise snapped back to $(outer)"
  sleep 0.05
done
echo "maximised at $(outer)"
wmctrl -i -r "$id" -b remove,maximized_vert,maximized_horz
wait_for 30 "restore did not bring back 437x362 (it is $(outer))" is_outer 437x362
echo "restored to $(outer)"

# A size of the user's own stays.
wmctrl -i -r "$id" -e 0,-1,-1,600,450
client_is() { [ "$(xwininfo -id "$id" | awk '/^  Width:/ {w=$2} /^  Height:/ {h=$2} END {print w "x" h}')" = "$1" ]; }
wait_for 30 "the user's size was not taken" client_is 600x450
for _ in $(seq 20); do
  client_is 600x450 || fail "the window re-fitted itself after the user's resize"
  sleep 0.05
done
echo "the user's size stays"

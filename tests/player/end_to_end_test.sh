#!/usr/bin/env bash
# The player as a person uses it, through a real sound server and a real
# display: a PulseAudio user daemon with a null sink and an Xvfb display,
# both private to this run; the real program on its default device; the
# fixture opened through the open dialog itself (click Open, type the path,
# Enter), Play clicked, the sink's monitor recorded with parec, then Pause.
# The recording must carry the fixture's tone and end in silence.
#   end_to_end_test.sh PROGRAM CHECKER FIXTURE FREQUENCY OUTDIR
set -euo pipefail
program=$1 checker=$2 fixture=$3 frequency=$4 outdir=$5
rm -rf "$outdir"
mkdir -p "$outdir"
outdir=$(cd "$outdir" && pwd)

pulse_pid="" xvfb_pid="" app_pid="" rec_pid="" run=""
cleanup() {
  local status=$?
  set +e
  for pid in "$rec_pid" "$app_pid" "$xvfb_pid" "$pulse_pid"; do
    [ -n "$pid" ] || continue
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  [ -z "$run" ] || rm -rf "$run"
  exit $status
}
trap cleanup EXIT INT TERM

fail() { echo "FAIL $*"; for f in program.log pulse.log parec.log; do echo "-- $f"; cat "$outdir/$f" 2>/dev/null; done; exit 1; }
. "$(dirname "$0")/../app/display_helpers.sh"

# ---- the sound server: a user daemon whose files all live in a directory
# of its own (short, for the socket's path)
run=$(mktemp -d /tmp/dravius-e2e-XXXXXX)
cat >"$run/server.pa" <<PA
load-module module-null-sink sink_name=dravius_null rate=44100 format=float32le
load-module module-native-protocol-unix auth-anonymous=1 socket=$run/native
set-default-sink dravius_null
PA
HOME=$run XDG_RUNTIME_DIR=$run PULSE_RUNTIME_PATH=$run/runtime PULSE_STATE_PATH=$run/state \
  pulseaudio -n --daemonize=no --system=no --use-pid-file=no --exit-idle-time=-1 --disallow-exit \
  --realtime=no --high-priority=no --log-target=stderr --log-level=error -F "$run/server.pa" \
  >"$outdir/pulse.log" 2>&1 &
pulse_pid=$!
export PULSE_SERVER=unix:$run/native
wait_for 20 "the sound server did not start" pactl info

# ---- the display ------------------------------------------------------------
start_xvfb "$outdir"
echo "display $DISPLAY, sound server $PULSE_SERVER"

# ---- the player -------------------------------------------------------------
QT_QPA_PLATFORM=xcb "$program" >"$outdir/program.log" 2>&1 &
app_pid=$!
window=""
find_window() { window=$(xdotool search --onlyvisible --name '^Dravius$' | head -1); [ -n "$window" ]; }
wait_for 30 "no window named Dravius" find_window
# The library plays into the server from start-up on.
inputs() { [ "$(pactl list short sink-inputs | wc -l)" -ge 1 ]; }
wait_for 30 "the player does not play into the sound server" inputs

parec --device=dravius_null.monitor --format=float32le --rate=44100 --channels=2 --raw \
  >"$outdir/rec.raw" 2>"$outdir/parec.log" &
rec_pid=$!

click() {  # x y: a click at client coordinates of the main window
  xdotool mousemove --window "$window" "$1" "$2" click 1
}

# Open: the dialog appears; the path goes into its file name field. On a
# loaded machine the first click may come before the window takes input:
# click again until the dialog shows (the dialog, once up, blocks the window).
dialog=""
# The dialog is the program's other visible window (its Cyrillic title does
# not match under every locale).
find_dialog() { dialog=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -vx "$window" | head -1); [ -n "$dialog" ]; }
open_dialog() { click 36 37; local until=$((SECONDS + 5)); while [ $SECONDS -lt $until ]; do find_dialog && return 0; sleep 0.1; done; return 1; }
wait_for 60 "the open dialog did not show" open_dialog
dialog_gone() { ! xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -vx "$window" | grep -q .; }
# Typed into the focused file name field; on a loaded machine keys may come
# before the field takes them: select what it holds and type again.
choose_file() {
  xdotool windowfocus --sync "$dialog"
  xdotool key ctrl+a
  xdotool type --delay 5 "$fixture"
  xdotool key Return
  local until=$((SECONDS + 10))
  while [ $SECONDS -lt $until ]; do dialog_gone && return 0; sleep 0.1; done
  return 1
}
wait_for 60 "the open dialog did not close" choose_file

# Play, listen, Pause, listen to the silence.
click 76 37
playing_for() {  # secs: the recording holds this much after the click
  local want=$(( $1 * 44100 * 8 )) start=$2
  [ $(( $(stat -c %s "$outdir/rec.raw") - start )) -ge "$want" ]
}
at=$(stat -c %s "$outdir/rec.raw")
wait_for 30 "the recording stopped growing" playing_for 2 "$at"
click 116 37
at=$(stat -c %s "$outdir/rec.raw")
wait_for 30 "the recording stopped growing" playing_for 1 "$at"
kill "$rec_pid"; wait "$rec_pid" 2>/dev/null || true; rec_pid=""

"$checker" "$outdir/rec.raw" "$frequency" || fail "the recording"

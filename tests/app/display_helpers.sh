# Shell helpers of the tests that drive the real program on a display of
# their own. Sourced; the caller defines fail WHAT, which reports and exits.

# wait_for SECS WHAT CMD...: polls CMD until it succeeds; fails with WHAT
# after SECS seconds.
wait_for() {
  local secs=$1 what=$2
  shift 2
  local deadline=$((SECONDS + secs))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || fail "$what"
    sleep 0.1
  done
}

# start_xvfb DIR: a private Xvfb on a display number it picks itself (so
# runs side by side never share one); sets xvfb_pid and exports DISPLAY.
# It listens on the abstract socket alone, which a server ending beside it
# cannot remove, and never resets: by default it resets when its last client
# leaves, and a client that connects during the reset (a window manager
# started just as a probe like wmctrl disconnects) is refused.
start_xvfb() {
  local dir=$1 display
  rm -f "$dir/displayfd"
  mkfifo "$dir/displayfd"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -nolisten unix -noreset 3>"$dir/displayfd" >"$dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  read -r -t 30 display <"$dir/displayfd" || fail "Xvfb did not start"
  rm -f "$dir/displayfd"
  export DISPLAY=:$display
}

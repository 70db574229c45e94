# A real X desktop for a test: Xvfb on a display it picks itself (-displayfd), managed by
# openbox. Needs $home (home.sh) and a `pids` array the test's clean-up kills; a machine where
# Xvfb cannot start skips the test. X_DESK_OPENBOX_RC, when set, is the window manager's
# configuration file.
# Usage: x_desk WIDTHxHEIGHT
x_desk() {
  Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "$1x24" 3>"$home/display" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do [ -s "$home/display" ] && break; sleep 0.1; done
  [ -s "$home/display" ] || { echo "SKIP: Xvfb did not start"; exit 0; }
  export DISPLAY=":$(head -n1 "$home/display")"
  openbox --sm-disable ${X_DESK_OPENBOX_RC:+--config-file "$X_DESK_OPENBOX_RC"} >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
  sleep 1 # openbox manages windows only once it has settled
}

# Opens the windows the test program $xwindows is given (its arguments: NAME:TYPE:X,Y,WxH ...)
# and waits until they are up; they answer to lines written to the descriptor $xw, and report
# in $home/xw.txt.
# Usage: x_windows SPEC...
x_windows() {
  mkfifo "$home/xw-in"
  "$xwindows" "$@" <"$home/xw-in" >"$home/xw.txt" 2>/dev/null &
  pids+=($!)
  exec {xw}>"$home/xw-in"
  for _ in $(seq 1 200); do grep -q '^ready' "$home/xw.txt" && break; sleep 0.1; done
  grep -q '^ready' "$home/xw.txt" || { echo "the windows did not open"; exit 1; }
}

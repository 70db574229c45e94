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

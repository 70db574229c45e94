# Sourced by the focus scripts that need no hands of the user: Xvfb with openbox, without a
# session bus (so typing goes as key events, not through accessibility). Sets DISPLAY and
# appends to the array pids.
pids=()
x_start() {
  local tool
  for tool in Xvfb openbox curl xdotool xprop xmodmap xkbcomp; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
  done
  unset WAYLAND_DISPLAY XDG_SESSION_TYPE
  # Unset, the bus address would be looked up on the X display, and the D-Bus library would
  # start a session bus there (and with it the accessibility bus) for the first program that
  # asks: an address where nothing listens keeps the desktop without one.
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-session-bus"
  Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1920x1080x24 3>"$home/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  pids+=($xvfb_pid)
  for _ in $(seq 1 100); do [ -s "$home/display" ] && break; sleep 0.1; done
  [ -s "$home/display" ] || { echo "SKIP: Xvfb did not start"; exit 0; }
  export DISPLAY=":$(head -n1 "$home/display")"
  for _ in $(seq 1 100); do xprop -root >/dev/null 2>&1 && break; sleep 0.1; done
  openbox --sm-disable >/dev/null 2>&1 &
  openbox_pid=$!
  pids+=($openbox_pid)
  for _ in $(seq 1 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
  sleep 0.5
}

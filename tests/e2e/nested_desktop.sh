# Sourced by end-to-end scripts that need the user's own hands: an outer Xvfb with an Xnest
# desktop inside it. The desktop under test (window manager, session bus, the program, target
# programs) runs on the Xnest display, exported as DISPLAY. Xnest's keyboard and pointer are
# real core devices fed by its window on the outer server, so `hand ...` (xdotool on the outer
# display) is the user's mouse and keyboard, never XTest on the desktop under test; xdotool on
# DISPLAY stays what it is there: another program.
#
# Needs $home (tests/e2e/home.sh); NESTED_OPENBOX_RC, when set, is the window manager's
# configuration file. Sets OUTER, DISPLAY, DBUS_SESSION_BUS_ADDRESS; appends the
# pids it starts to the array nested_pids (the caller kills them, see nested_stop). Returns 1
# with a "SKIP:" line on standard output when a needed tool is missing.
nested_pids=()

nested_start() {
  local width="${1:-1280}" height="${2:-800}" tool
  for tool in Xvfb Xnest openbox xdotool xprop dbus-daemon; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; return 1; }
  done
  unset WAYLAND_DISPLAY XDG_SESSION_TYPE DBUS_SESSION_BUS_ADDRESS
  Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "$((width + 20))x$((height + 20))x24" \
    3>"$home/outer-display" >/dev/null 2>&1 &
  nested_pids+=($!)
  local _
  for _ in $(seq 1 100); do [ -s "$home/outer-display" ] && break; sleep 0.1; done
  [ -s "$home/outer-display" ] || { echo "SKIP: Xvfb did not start"; return 1; }
  OUTER=":$(head -n1 "$home/outer-display")"
  DISPLAY="$OUTER" Xnest -displayfd 3 -nolisten tcp -noreset -bw 0 -geometry "${width}x${height}+0+0" \
    3>"$home/nested-display" >/dev/null 2>&1 &
  nested_pids+=($!)
  for _ in $(seq 1 100); do [ -s "$home/nested-display" ] && break; sleep 0.1; done
  [ -s "$home/nested-display" ] || { echo "SKIP: Xnest did not start"; return 1; }
  export DISPLAY=":$(head -n1 "$home/nested-display")"
  for _ in $(seq 1 100); do xprop -root >/dev/null 2>&1 && break; sleep 0.1; done
  # The hand rests on the nested desktop's window.
  hand mousemove "$((width / 2))" "$((height / 2))"
  eval "$(dbus-daemon --session --fork --print-address=1 --print-pid=1 |
    { read -r a; read -r p; echo "DBUS_SESSION_BUS_ADDRESS='$a'; nested_bus_pid=$p"; })"
  export DBUS_SESSION_BUS_ADDRESS
  nested_pids+=("$nested_bus_pid")
  # NESTED_OPENBOX_RC: a configuration of the window manager's own (key bindings...).
  openbox --sm-disable ${NESTED_OPENBOX_RC:+--config-file "$NESTED_OPENBOX_RC"} >/dev/null 2>&1 &
  nested_pids+=($!)
  for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  sleep 0.5 # openbox manages windows only once it has settled
  return 0
}

# The user's own mouse and keyboard: xdotool on the outer display. Positions given to
# "hand mousemove X Y" are the nested desktop's (its window sits at the outer origin).
hand() { DISPLAY="$OUTER" xdotool "$@"; }

# The real pointer of the desktop under test, as "X Y".
nested_pointer() {
  xdotool getmouselocation --shell | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} END{print x, y}'
}

nested_stop() {
  local p
  for p in "${nested_pids[@]}"; do kill "$p" 2>/dev/null; done
}

# The desk both typing benches run on: a home of their own, Xvfb with openbox (and a session bus
# when asked), and the program started with one cursor and an agent role that may click, type
# and scroll, its agent key written. Sets $home, $pids (killed on exit) and the environment.
# Needs $root and $program.
# Usage: typing_desk [bus]
typing_desk() {
  home="$(mktemp -d)"
  pids=()
  trap 'exec 2>/dev/null; for p in "${pids[@]}"; do kill -KILL "$p"; wait "$p"; done; rm -rf "$home"' EXIT
  export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  unset WAYLAND_DISPLAY XDG_SESSION_TYPE DBUS_SESSION_BUS_ADDRESS GTK_IM_MODULE QT_IM_MODULE XMODIFIERS

  Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1920x1080x24 3>"$home/display" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do [ -s "$home/display" ] && break; sleep 0.1; done
  [ -s "$home/display" ] || { echo "bench: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$home/display")"
  if [ "${1:-}" = bus ]; then
    eval "$(dbus-daemon --session --fork --print-address=1 --print-pid=1 |
      { read -r a; read -r p; echo "DBUS_SESSION_BUS_ADDRESS='$a'; bus_pid=$p"; })"
    export DBUS_SESSION_BUS_ADDRESS
    pids+=("$bus_pid")
  fi
  openbox --sm-disable >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
  sleep 1

  mkdir -p "$XDG_CONFIG_HOME/Larkspindle"
  local snapshot='{"cursors":[{"id":"6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8","name":"Mine","skinID":1,"colorIndex":0,"display":"고정 안 함","target":"대기 중"}],"preferences":{"launchAtLogin":false,"cursorSize":48,"inactiveOpacity":0.45,"hideAfter":2,"clickRipple":true,"hideFromCapture":true,"autoSummon":false,"observeAI":true,"requireConfirmation":false,"bubbleSeconds":4,"chatSound":true,"keepDays":30,"trackpadSpeed":1,"mouseSpeed":1,"keyboardStep":8,"theme":"시스템","aiPolicy":"금지 앱만 막기","humanWindow":"그냥 하기","language":"en","autoRolesRaw":[{"id":"agent-bench","name":"Bench","rank":"lead","canClick":true,"canType":true,"canScroll":true,"apps":[],"skinID":1,"colorIndex":0}]},"messages":[]}'
  python3 -c 'import json,sys; print(json.dumps({"Larkspindle.frontend.v1": sys.argv[1], "Larkspindle.onboarding.seen": True}))' "$snapshot" \
    >"$XDG_CONFIG_HOME/Larkspindle/defaults.json"

  # The program before the windows: it switches accessibility on, which a program joins only at
  # its start.
  QT_QPA_PLATFORM=xcb "$program" >"$home/out.txt" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 300); do [ -s "$XDG_DATA_HOME/Larkspindle/agent-token" ] && break; sleep 0.1; done
  [ -s "$XDG_DATA_HOME/Larkspindle/agent-token" ] || { echo "bench: the program did not start" >&2; exit 1; }
  sleep 2
}

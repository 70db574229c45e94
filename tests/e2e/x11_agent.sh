#!/usr/bin/env bash
# The program on a real X display (Xvfb with openbox) driving a Qt window through the agent
# API: "to" then "click" presses the window's button, a click and "text" type into its field,
# and the real pointer never moves.
set -u
qt_target="$2"
. "$(dirname "$0")/home.sh"
. "$(dirname "$0")/x_desk.sh"
. "$(dirname "$0")/start_program.sh"
for tool in Xvfb openbox curl xdotool xprop; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$home"; }
trap cleanup EXIT
unset WAYLAND_DISPLAY XDG_SESSION_TYPE DBUS_SESSION_BUS_ADDRESS

x_desk 1920x1080

# At the right of the screen, clear of the main window the program opens in the middle.
QT_QPA_PLATFORM=xcb "$qt_target" QtTarget 1450 200 >"$home/target.txt" 2>/dev/null &
pids+=($!)
for _ in $(seq 1 100); do grep -q '^ready ' "$home/target.txt" && break; sleep 0.1; done
ready=$(grep '^ready ' "$home/target.txt") || { echo "the target did not start"; exit 1; }
point() { echo "$ready" | tr ' ' '\n' | grep "^$1=" | cut -d= -f2; }
button=$(point button); field=$(point edit)

# One agent role that may click and type anywhere, without waiting for a person.
snapshot='{"cursors":[{"id":"6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8","name":"내 커서","skinID":1,"colorIndex":0,"display":"고정 안 함","target":"대기 중"}],"preferences":{"launchAtLogin":false,"cursorSize":48,"inactiveOpacity":0.45,"hideAfter":2,"clickRipple":true,"hideFromCapture":true,"autoSummon":false,"observeAI":true,"requireConfirmation":false,"bubbleSeconds":4,"chatSound":true,"keepDays":30,"trackpadSpeed":1,"mouseSpeed":1,"keyboardStep":8,"theme":"시스템","aiPolicy":"금지 앱만 막기","humanWindow":"그냥 하기","language":"ko","autoRolesRaw":[{"id":"agent-e2e","name":"E2E","rank":"lead","canClick":true,"canType":true,"canScroll":true,"apps":[],"skinID":1,"colorIndex":0}]},"messages":[]}'

before=$(xdotool getmouselocation --shell | head -n2 | tr '\n' ' ')
start_program "$snapshot"
fail=0
act() {
  local reply
  reply=$(curl -s --max-time 10 -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    -d "$1" http://127.0.0.1:58310/v1/act)
  case "$reply" in
    *'"ok":true'*) ;;
    *) echo "refused: $1 -> $reply"; fail=1 ;;
  esac
}
wait_line() {
  for _ in $(seq 1 100); do grep -qx -- "$1" "$home/target.txt" && return 0; sleep 0.1; done
  echo "the target never printed '$1':"; cat "$home/target.txt"; fail=1
}

act "{\"cursor\":\"agent-e2e\",\"t\":\"to\",\"x\":${button%,*},\"y\":${button#*,}}"
act '{"cursor":"agent-e2e","t":"click"}'
wait_line "clicked"
act "{\"cursor\":\"agent-e2e\",\"t\":\"to\",\"x\":${field%,*},\"y\":${field#*,}}"
act '{"cursor":"agent-e2e","t":"click"}'
act '{"cursor":"agent-e2e","t":"text","s":"hi 안녕"}'
wait_line "text hi 안녕"

after=$(xdotool getmouselocation --shell | head -n2 | tr '\n' ' ')
[ "$before" = "$after" ] || { echo "the real pointer moved: $before -> $after"; fail=1; }
kill -TERM "$pid"
wait "$pid" || { echo "the program did not end cleanly"; fail=1; }
[ $fail -eq 0 ] && echo "clicked and typed into the Qt window through the agent API; pointer unmoved"
[ $fail -eq 0 ] || { echo "--- program output"; tail -n 30 "$home/out.txt"; }
exit $fail

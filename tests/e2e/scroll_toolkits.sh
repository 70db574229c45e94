#!/usr/bin/env bash
# Scrolls into Qt and GTK 3 windows, whose toolkits drop the wheels another program sends: the
# agent's scroll moves the scroll bar of the area under its cursor through accessibility and
# its reply names the window, as a click's does; where no scroll bar is under the cursor the
# scroll is refused as undelivered rather than answered ok. Both windows print every wheel
# event they receive and every move of their scrolled content.
set -u
qt_target="$2" gtk_target="$3"
. "$(dirname "$0")/home.sh"
. "$(dirname "$0")/x_desk.sh"
. "$(dirname "$0")/start_program.sh"
for tool in Xvfb openbox curl xdotool xprop xwininfo dbus-daemon; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
[ -x "$gtk_target" ] || { echo "SKIP: the GTK target was not built"; exit 0; }
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$home"; }
trap cleanup EXIT
unset WAYLAND_DISPLAY XDG_SESSION_TYPE DBUS_SESSION_BUS_ADDRESS

x_desk 1920x1080
# A session bus of the test's own, on which the accessibility bus starts.
eval "$(dbus-daemon --session --fork --print-address=1 --print-pid=1 |
  { read -r a; read -r p; echo "DBUS_SESSION_BUS_ADDRESS='$a'; bus_pid=$p"; })"
export DBUS_SESSION_BUS_ADDRESS
pids+=("$bus_pid")

QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 LARK_TARGET_SCROLL=1 QT_QPA_PLATFORM=xcb \
  "$qt_target" QtTarget 1450 40 >"$home/qt.txt" 2>/dev/null &
pids+=($!)
LARK_TARGET_SCROLL=1 "$gtk_target" GtkTarget 1450 640 >"$home/gtk.txt" 2>/dev/null &
pids+=($!)
fail=0
wait_line() { # FILE REGEX [TENTHS]
  for _ in $(seq 1 "${3:-100}"); do grep -qE -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  echo "never saw '$2' in $(basename "$1"):"; tail -n 15 "$1"; fail=1; return 1
}
wait_line "$home/qt.txt" '^ready ' 300 || exit 1
wait_line "$home/gtk.txt" '^ready ' 300 || exit 1
field() { grep -m1 '^ready ' "$1" | tr ' ' '\n' | grep "^$2=" | cut -d= -f2; }

# Where things are: Qt gives screen positions, GTK its window's and the offsets in it.
qt_scroll=$(field "$home/qt.txt" scroll) qt_pad=$(field "$home/qt.txt" pad)
gtk_window=$(field "$home/gtk.txt" window)
gtk_origin=$(xwininfo -id "$gtk_window" |
  awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} END{print x","y}')
offset() { # "x,y,wxh" inside the GTK window -> its centre on the screen
  local r="$1" x y w h
  x=${r%%,*}; r=${r#*,}; y=${r%%,*}; r=${r#*,}; w=${r%x*}; h=${r#*x}
  echo "$((${gtk_origin%,*} + x + w / 2)),$((${gtk_origin#*,} + y + h / 2))"
}
gtk_scroll=$(offset "$(field "$home/gtk.txt" scroll)")
gtk_button=$(offset "$(field "$home/gtk.txt" button)")

# One agent role that may scroll anywhere, without waiting for a person.
snapshot='{"cursors":[],"preferences":{"launchAtLogin":false,"cursorSize":48,"inactiveOpacity":0.45,"hideAfter":2,"clickRipple":true,"hideFromCapture":true,"autoSummon":false,"observeAI":true,"requireConfirmation":false,"bubbleSeconds":4,"chatSound":true,"keepDays":30,"trackpadSpeed":1,"mouseSpeed":1,"keyboardStep":8,"theme":"시스템","aiPolicy":"금지 앱만 막기","humanWindow":"그냥 하기","language":"ko","autoRolesRaw":[{"id":"agent-e2e","name":"E2E","rank":"lead","canClick":true,"canType":true,"canScroll":true,"apps":[],"skinID":1,"colorIndex":0}]},"messages":[]}'
start_program "$snapshot"

act() {
  curl -s --max-time 15 -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    -d "$1" http://127.0.0.1:58310/v1/act
}
# scroll_at X,Y BODY_EXTRA: moves the agent's cursor there, then scrolls; prints the reply.
scroll_at() {
  act "{\"cursor\":\"agent-e2e\",\"t\":\"to\",\"x\":${1%,*},\"y\":${1#*,}}" >/dev/null
  act "{\"cursor\":\"agent-e2e\",\"t\":\"scroll\",$2}"
}
app_at() {
  act "{\"cursor\":\"agent-e2e\",\"t\":\"to\",\"x\":${1%,*},\"y\":${1#*,}}" >/dev/null
  act '{"cursor":"agent-e2e","t":"peek"}' | python3 -c 'import json,sys; print(json.load(sys.stdin)["app"])'
}
# done_in NAME X,Y BODY_EXTRA FILE REGEX: the scroll answers ok naming the window's
# application, and the window's content moves as FILE's REGEX says.
done_in() {
  local app reply
  app=$(app_at "$2")
  [ -n "$app" ] || { echo "$1: no window under the cursor"; fail=1; return; }
  reply=$(scroll_at "$2" "$3")
  case "$reply" in
    *'"ok":true'*"\"app\":\"$app\""* | *"\"app\":\"$app\""*'"ok":true'*) ;;
    *) echo "$1: the scroll answered $reply (the window's application: $app)"; fail=1 ;;
  esac
  wait_line "$4" "$5" 50 || echo "  after $1"
}
# refused_in NAME X,Y: nothing there scrolls, and the agent is told so.
refused_in() {
  local reply
  reply=$(scroll_at "$2" '"dy":-30')
  case "$reply" in
    *'"ok":false'*'"why":"undelivered"'*) ;;
    *) echo "$1: a scroll that nothing delivers answered $reply"; fail=1 ;;
  esac
}

done_in "Qt, down" "$qt_scroll" '"dy":-30' "$home/qt.txt" '^scrolled vertical=[1-9][0-9]* horizontal=0$'
done_in "Qt, right" "$qt_scroll" '"dx":-30' "$home/qt.txt" '^scrolled vertical=[1-9][0-9]* horizontal=[1-9]'
done_in "GTK, down" "$gtk_scroll" '"dy":-30' "$home/gtk.txt" '^scrolled vertical=[1-9][0-9]* horizontal=0$'
refused_in "Qt, the pad beside the area" "$((${qt_pad%,*} + 60)),$((${qt_pad#*,} + 40))"
refused_in "GTK, its button" "$gtk_button"
# The toolkits dropped every wheel: none reached either window.
sleep 0.5
if grep -qE '^(wheel|scroll widget)' "$home/qt.txt" "$home/gtk.txt"; then
  echo "a wheel event reached a window:"; grep -hE '^(wheel|scroll widget)' "$home/qt.txt" "$home/gtk.txt"
  fail=1
fi

kill -TERM "$pid"
wait "$pid" || { echo "the program did not end cleanly"; fail=1; }
[ $fail -eq 0 ] && echo "scrolled Qt and GTK areas through their scroll bars; refused where none was"
[ $fail -eq 0 ] || { echo "--- program output"; tail -n 30 "$home/out.txt"; }
exit $fail

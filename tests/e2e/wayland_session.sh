#!/usr/bin/env bash
# The program started from a GNOME-like Wayland session (mutter headless, with XWayland and
# Qt's Wayland plugin installed): it goes through XWayland by itself and says so, shows its
# window there, an agent clicks and types into a Qt window on X11 with the real pointer
# unmoved, and a click where no X11 window is (the bare desktop, then a native Wayland
# terminal over it) is refused with the reason instead of being answered as done.
set -u
qt_target="$2"
. "$(dirname "$0")/home.sh"
for tool in mutter Xwayland weston-terminal dbus-daemon curl xdotool xprop xwininfo; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 ||
  { echo "SKIP: Qt's Wayland plugin (qt6-wayland) is not installed"; exit 0; }
[ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix 2>/dev/null ||
  { echo "SKIP: /tmp/.X11-unix is missing and cannot be made"; exit 0; }
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  rm -rf "$home"
}
trap cleanup EXIT
unset QT_QPA_PLATFORM DISPLAY WAYLAND_DISPLAY XAUTHORITY XDG_SESSION_TYPE XDG_CURRENT_DESKTOP DBUS_SESSION_BUS_ADDRESS

# A session bus of our own, then the compositor on it; mutter starts XWayland on a display
# number it picks itself and says which.
dbus-daemon --session --fork --nopidfile --print-address=3 --print-pid=4 3>"$home/bus" 4>"$home/buspid"
pids+=($(cat "$home/buspid"))
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$home/bus")
socket="wl-lark-$$"
mutter --wayland --headless --virtual-monitor 1920x1080 --wayland-display="$socket" \
  >"$home/mutter.txt" 2>&1 &
pids+=($!)
for _ in $(seq 1 150); do grep -q 'Using public X11 display' "$home/mutter.txt" && break; sleep 0.1; done
number=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$home/mutter.txt")
[ -n "$number" ] || { echo "mutter started no XWayland:"; cat "$home/mutter.txt"; exit 1; }
# As a desktop session sets them for every program in it.
export WAYLAND_DISPLAY="$socket" DISPLAY="$number" XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME
export XAUTHORITY=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth* 2>/dev/null | head -n1)
for _ in $(seq 1 150); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done

# An X11 window at the right of the screen, clear of the main window the program opens.
QT_QPA_PLATFORM=xcb "$qt_target" QtTarget 1450 200 >"$home/target.txt" 2>/dev/null &
pids+=($!)
for _ in $(seq 1 150); do grep -q '^ready ' "$home/target.txt" && break; sleep 0.1; done
ready=$(grep '^ready ' "$home/target.txt") || { echo "the target did not start"; exit 1; }
point() { echo "$ready" | tr ' ' '\n' | grep "^$1=" | cut -d= -f2; }
button=$(point button); field=$(point edit)

# One agent role that may click and type anywhere, without waiting for a person.
mkdir -p "$XDG_CONFIG_HOME/Larkspindle"
snapshot='{"cursors":[{"id":"6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8","name":"내 커서","skinID":1,"colorIndex":0,"display":"고정 안 함","target":"대기 중"}],"preferences":{"launchAtLogin":false,"cursorSize":48,"inactiveOpacity":0.45,"hideAfter":2,"clickRipple":true,"hideFromCapture":true,"autoSummon":false,"observeAI":true,"requireConfirmation":false,"bubbleSeconds":4,"chatSound":true,"keepDays":30,"trackpadSpeed":1,"mouseSpeed":1,"keyboardStep":8,"theme":"시스템","aiPolicy":"금지 앱만 막기","humanWindow":"그냥 하기","language":"ko","autoRolesRaw":[{"id":"agent-e2e","name":"E2E","rank":"lead","canClick":true,"canType":true,"canScroll":true,"apps":[],"skinID":1,"colorIndex":0}]},"messages":[]}'
python3 -c 'import json,sys; print(json.dumps({"Larkspindle.frontend.v1": sys.argv[1], "Larkspindle.onboarding.seen": True}))' "$snapshot" \
  >"$XDG_CONFIG_HOME/Larkspindle/defaults.json"

before=$(xdotool getmouselocation --shell | head -n2 | tr '\n' ' ')
log="$XDG_DATA_HOME/Larkspindle/larkspindle.log"
"$program" >"$home/out.txt" 2>&1 &
pid=$!
pids+=($pid)
for _ in $(seq 1 300); do
  # Its last start-up line ("시작" alone is also the first one).
  grep -q " 모니터 .*개 커서 " "$log" 2>/dev/null && [ -s "$XDG_DATA_HOME/Larkspindle/agent-token" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
token=$(cat "$XDG_DATA_HOME/Larkspindle/agent-token" 2>/dev/null) || { echo "no agent key"; cat "$home/out.txt"; exit 1; }
fail=0

# The session, once in the log.
sessions=$(grep -c '세션: ' "$log")
grep -q '세션: Wayland, XWayland로 실행 · Wayland 앱의 창에는 닿지 못함' "$log" && [ "$sessions" -eq 1 ] ||
  { echo "the log does not name the session once:"; grep '세션' "$log"; fail=1; }
# The event tap from what XWayland shows an X11 client.
grep -q '이벤트 탭 시작' "$log" || { echo "no event tap through XWayland"; fail=1; }
# Its window, as an X11 window that XWayland shows.
shown=""
for _ in $(seq 1 100); do
  shown=$(xwininfo -root -tree | grep '"Larkspindle"' | head -n1 | awk '{print $1}')
  [ -n "$shown" ] && xwininfo -id "$shown" | grep -q 'IsViewable' && break
  shown=""; sleep 0.1
done
[ -n "$shown" ] || { echo "the main window is not shown through XWayland"; fail=1; }

act() { # prints the reply
  curl -s --max-time 10 -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    -d "$1" http://127.0.0.1:58310/v1/act
}
expect() { # action, a part the reply must hold
  local reply; reply=$(act "$1")
  case "$reply" in *"$2"*) ;; *) echo "for $1 expected $2, got: $reply"; fail=1 ;; esac
}
wait_line() {
  for _ in $(seq 1 100); do grep -qx -- "$1" "$home/target.txt" && return 0; sleep 0.1; done
  echo "the target never printed '$1':"; cat "$home/target.txt"; fail=1
}

# Into the X11 window through XWayland.
expect "{\"cursor\":\"agent-e2e\",\"t\":\"to\",\"x\":${button%,*},\"y\":${button#*,}}" '"title":"QtTarget"'
expect '{"cursor":"agent-e2e","t":"click"}' '"ok":true'
wait_line "clicked"
expect "{\"cursor\":\"agent-e2e\",\"t\":\"to\",\"x\":${field%,*},\"y\":${field#*,}}" '"ok":true'
expect '{"cursor":"agent-e2e","t":"click"}' '"ok":true'
expect '{"cursor":"agent-e2e","t":"text","s":"hi 안녕"}' '"ok":true'
wait_line "text hi 안녕"

# The bare desktop at the bottom left: nothing there takes the click.
bare='{"cursor":"agent-e2e","t":"to","x":60,"y":1020}'
expect "$bare" '"app":""'
expect '{"cursor":"agent-e2e","t":"click"}' '"why":"unreachable"'
expect '{"cursor":"agent-e2e","t":"scroll","dy":3}' '"why":"unreachable"'

# A native Wayland terminal over the whole screen; it takes the focus, and the X11 side then
# reads no active window.
weston-terminal --fullscreen >/dev/null 2>&1 &
pids+=($!)
native=0
for _ in $(seq 1 100); do
  xprop -root _NET_ACTIVE_WINDOW | grep -q '# 0x0$' && { native=1; break; }
  sleep 0.1
done
[ $native -eq 1 ] || { echo "the native terminal never took the focus"; fail=1; }
expect "$bare" '"app":""'
reply=$(act '{"cursor":"agent-e2e","t":"click"}')
case "$reply" in
  *'"ok":false'*'"why":"unreachable"'*'Wayland'*) ;;
  *) echo "a click over the native terminal was not refused with the reason: $reply"; fail=1 ;;
esac

after=$(xdotool getmouselocation --shell | head -n2 | tr '\n' ' ')
[ "$before" = "$after" ] || { echo "the real pointer moved: $before -> $after"; fail=1; }
kill -TERM "$pid"
wait "$pid" || { echo "the program did not end cleanly"; fail=1; }
[ $fail -eq 0 ] && echo "through XWayland in a Wayland session: session named, window shown, clicked and typed into the X11 window, refused over the bare desktop and the native terminal; pointer unmoved"
[ $fail -eq 0 ] || { echo "--- program output"; tail -n 30 "$home/out.txt"; echo "--- log"; tail -n 20 "$log"; }
exit $fail

#!/usr/bin/env bash
# The program started from a Wayland session under weston (headless, drawing in software,
# with XWayland and Qt's Wayland plugin installed): the compositor's own picture of its output
# shows two agents' cursor overlays above a window of each kind, an X11 terminal through
# XWayland and a native Wayland terminal. With a second argument the picture is kept there.
# Then, without XWayland, the program still starts, draws no cursor and refuses a click it
# cannot deliver.
set -u
keep="${2:-}"
. "$(dirname "$0")/home.sh"
for tool in weston Xwayland weston-terminal weston-screenshooter xterm convert compare curl xwininfo dbus-daemon; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
# XWayland binds its socket in the shared folder; weston fails at start without it.
[ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix 2>/dev/null ||
  { echo "SKIP: /tmp/.X11-unix is missing and cannot be made"; exit 0; }
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  rm -rf "$home"
}
trap cleanup EXIT
unset QT_QPA_PLATFORM DISPLAY WAYLAND_DISPLAY XAUTHORITY XDG_SESSION_TYPE XDG_CURRENT_DESKTOP DBUS_SESSION_BUS_ADDRESS

# A session bus of our own, so nothing starts one on the shared machine.
dbus-daemon --session --fork --nopidfile --print-address=3 --print-pid=4 3>"$home/bus" 4>"$home/buspid"
pids+=($(cat "$home/buspid"))
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$home/bus")

# A plain grey desktop without a panel, so the windows are told apart by their colours.
cat >"$home/weston.ini" <<'INI'
[shell]
background-color=0xff505a64
panel-position=none
INI
socket="wl-lark-$$"
# Software drawing: the headless backend's default renderer draws nothing to take a picture of.
(cd "$home" && exec weston --config="$home/weston.ini" --backend=headless-backend.so --use-pixman \
  --xwayland --socket="$socket" --width=1920 --height=1080 --debug >"$home/weston.txt" 2>&1) &
pids+=($!)
for _ in $(seq 1 150); do grep -q 'xserver listening on display' "$home/weston.txt" && break; sleep 0.1; done
number=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$home/weston.txt")
[ -n "$number" ] || { echo "weston offers no XWayland:"; cat "$home/weston.txt"; exit 1; }
export WAYLAND_DISPLAY="$socket" DISPLAY="$number" XDG_SESSION_TYPE=wayland

# Two agent roles that may move anywhere.
mkdir -p "$XDG_CONFIG_HOME/Larkspindle"
snapshot='{"cursors":[{"id":"6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8","name":"내 커서","skinID":1,"colorIndex":0,"display":"고정 안 함","target":"대기 중","defaultNameKey":"기본 커서"}],"preferences":{"launchAtLogin":false,"cursorSize":48,"inactiveOpacity":0.45,"hideAfter":2,"clickRipple":true,"hideFromCapture":true,"autoSummon":false,"observeAI":true,"requireConfirmation":false,"bubbleSeconds":4,"chatSound":true,"keepDays":30,"trackpadSpeed":1,"mouseSpeed":1,"keyboardStep":8,"theme":"시스템","aiPolicy":"금지 앱만 막기","humanWindow":"그냥 하기","language":"en","autoRolesRaw":[{"id":"agent-x","name":"AI X11","rank":"lead","canClick":true,"canType":true,"canScroll":true,"apps":[],"skinID":1,"colorIndex":0},{"id":"agent-w","name":"AI Wayland","rank":"lead","canClick":true,"canType":true,"canScroll":true,"apps":[],"skinID":1,"colorIndex":1}]},"messages":[]}'
python3 -c 'import json,sys; print(json.dumps({"Larkspindle.frontend.v1": sys.argv[1], "Larkspindle.onboarding.seen": True}))' "$snapshot" \
  >"$XDG_CONFIG_HOME/Larkspindle/defaults.json"
log="$XDG_DATA_HOME/Larkspindle/larkspindle.log"
"$program" >"$home/out.txt" 2>&1 &
pid=$!
pids+=($pid)
for _ in $(seq 1 300); do
  grep -q "시작" "$log" 2>/dev/null && [ -s "$XDG_DATA_HOME/Larkspindle/agent-token" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
token=$(cat "$XDG_DATA_HOME/Larkspindle/agent-token" 2>/dev/null) || { echo "no agent key"; cat "$home/out.txt"; exit 1; }
fail=0
grep -q '세션: Wayland, XWayland로 실행' "$log" || { echo "not through XWayland:"; grep '세션' "$log"; fail=1; }

# The two windows after the program's own is shown, so they stand in front of it.
for _ in $(seq 1 100); do
  shown=$(xwininfo -root -tree | grep '"Larkspindle"' | head -n1 | awk '{print $1}')
  [ -n "$shown" ] && xwininfo -id "$shown" | grep -q 'IsViewable' && break
  sleep 0.1
done
sleep 1
weston-terminal --shell=/bin/cat >/dev/null 2>&1 &
pids+=($!)
terminals=($!)
sleep 1
xterm -geometry 60x20+100+100 -bg '#00ff00' -e cat >/dev/null 2>&1 &
pids+=($!)
terminals+=($!)
sleep 3

shoot() { # the compositor's picture of its output, as $1
  # The headless output is drawn when a picture is asked for, and the picture is the frame
  # drawn before: the first of two shows what was on the screen before the last change.
  for _ in 1 2; do
    rm -f "$home"/wayland-screenshot-*.png
    (cd "$home" && timeout 30 weston-screenshooter >/dev/null 2>&1)
    sleep 0.5
  done
  mv "$home"/wayland-screenshot-*.png "$1" 2>/dev/null
}
# Blocks of 20 by 20 pixels of one colour: the top-left of one with its neighbours to the
# right and below of the same colour, where a cursor has room to show.
plain_block() { # picture, colour as r,g,b (0-255); prints "x y" of the first such block
  convert "$1" -scale 96x54! -depth 8 txt:- | python3 -c '
import re, sys
want = tuple(int(v) for v in sys.argv[1].split(","))
cells = {}
for line in sys.stdin:
    m = re.match(r"(\d+),(\d+): \((\d+),(\d+),(\d+)", line)
    if m:
        x, y, r, g, b = map(int, m.groups())
        cells[(x, y)] = (r, g, b)
def plain(x, y):
    c = cells.get((x, y))
    return c is not None and all(abs(a - b) <= 2 for a, b in zip(c, want))
for y in range(54):
    for x in range(96):
        if all(plain(x + dx, y + dy) for dx in range(4) for dy in range(4)):
            print(20 * x + 20, 20 * y + 20)
            sys.exit(0)
sys.exit(1)' "$2"
}
colours() { # picture, x, y: how many colours the 40 by 40 pixels from there hold
  convert "$1" -crop "40x40+$2+$3" +repage -unique-colors txt:- | grep -c '^[0-9]'
}

shoot "$home/before.png" || { echo "weston took no picture"; exit 1; }
x11=$(plain_block "$home/before.png" 0,255,0) || { echo "no plain part of the X11 terminal is in sight"; fail=1; }
native=$(plain_block "$home/before.png" 0,0,0) || { echo "no plain part of the native terminal is in sight"; fail=1; }
if [ $fail -eq 0 ]; then
  act() {
    curl -s --max-time 10 -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
      -d "$1" http://127.0.0.1:58310/v1/act
  }
  act "{\"cursor\":\"agent-x\",\"t\":\"to\",\"x\":${x11% *},\"y\":${x11#* }}" >>"$home/replies.txt"
  act "{\"cursor\":\"agent-w\",\"t\":\"to\",\"x\":${native% *},\"y\":${native#* }}" >>"$home/replies.txt"
  sleep 1.5
  shoot "$home/after.png" || { echo "weston took no picture"; fail=1; }
  for at in "$x11" "$native"; do
    [ "$(colours "$home/before.png" ${at% *} ${at#* })" -eq 1 ] || { echo "the block at $at was not plain before"; fail=1; }
    [ "$(colours "$home/after.png" ${at% *} ${at#* })" -gt 8 ] ||
      { echo "no cursor drawn at $at above its window"; fail=1; }
  done
  [ -n "$keep" ] && [ -f "$home/after.png" ] && cp "$home/after.png" "$keep"
fi

kill -TERM "$pid"
wait "$pid" || { echo "the program did not end cleanly"; fail=1; }

# On the bare desktop, where nothing else changes (a window's frame does as the focus moves).
kill "${terminals[@]}" 2>/dev/null
sleep 1

# Without XWayland (no X display to go through) it still starts, its windows through Qt's
# Wayland plugin, and says it reaches no window: a click is refused, not answered as done.
starts=$(grep -c '시작 pid=' "$log")
shoot "$home/without-before.png"
env -u DISPLAY "$program" >"$home/out2.txt" 2>&1 &
pid=$!
pids+=($pid)
for _ in $(seq 1 300); do
  [ "$(grep -c '시작 pid=' "$log")" -gt "$starts" ] && grep -q '휴대폰 서버 웹소켓 준비' "$home/out2.txt" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
grep -q '세션: Wayland, XWayland 없음 · 다른 앱의 창에 닿지 못함' "$home/out2.txt" ||
  { echo "without XWayland the session is not named:"; cat "$home/out2.txt"; fail=1; }
# Its main window (900 by 700) shows through Wayland: that much of the picture changes.
changed=0
for _ in $(seq 1 20); do
  sleep 0.5
  shoot "$home/without.png"
  changed=$(compare -metric AE "$home/without-before.png" "$home/without.png" null: 2>&1 | cut -d' ' -f1)
  # Written as 1.2e+06 from a million on.
  changed=$(printf '%.0f' "$changed" 2>/dev/null)
  [ "$changed" -gt 300000 ] 2>/dev/null && break
done
[ "$changed" -gt 300000 ] 2>/dev/null ||
  { echo "without XWayland no window of the program showed ($changed pixels changed)"; fail=1; }
# Its cursors are not drawn there at all: neither the user's, never summoned, nor an agent's
# sent across the screen. The main window is all there is on the plain desktop.
curl -s --max-time 10 -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -d '{"cursor":"agent-w","t":"to","x":1700,"y":950}' http://127.0.0.1:58310/v1/act >>"$home/replies.txt"
sleep 1.5
shoot "$home/without-agent.png"
box=$(convert "$home/without-agent.png" -trim -format '%@' info: 2>/dev/null)
size=${box%%+*}
# 906 by 733 with the frame Qt draws; a cursor window beside it would widen that.
[ -n "$size" ] && [ "${size%x*}" -le 920 ] && [ "${size#*x}" -le 750 ] ||
  { echo "without XWayland more than the main window was drawn: changes span $box"; fail=1; }
[ -n "$keep" ] && [ -f "$home/without-agent.png" ] && cp "$home/without-agent.png" "${keep%.png}-no-xwayland.png"
reply=$(curl -s --max-time 10 -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -d '{"cursor":"agent-x","t":"click"}' http://127.0.0.1:58310/v1/act)
case "$reply" in
  *'"ok":false'*'"why":"noDesktop"'*) ;;
  *) echo "without XWayland a click was not refused: $reply"; fail=1 ;;
esac
kill -TERM "$pid"
wait "$pid" || { echo "the program did not end cleanly without XWayland"; fail=1; }

[ $fail -eq 0 ] && echo "weston's picture shows the cursors above the X11 terminal at $x11 and the native terminal at $native; without XWayland a click is refused"
[ $fail -eq 0 ] || { echo "--- replies"; cat "$home/replies.txt" 2>/dev/null; echo; echo "--- program output"; tail -n 30 "$home/out.txt"; }
exit $fail

#!/usr/bin/env bash
# An agent presses a button and types into a field of a local page in a Chromium window that
# is in the background (another window keeps the focus), through the agent API of the real
# program on Xvfb; the page records both in its title; the real pointer never moves and the
# focus stays where it was. "tree": Chromium started with its page's accessibility tree on;
# "plain": without it.
set -u
variant="$2"
. "$(dirname "$0")/home.sh"
. "$(dirname "$0")/start_program.sh"
here="$(dirname "$0")/identity"
for tool in Xvfb openbox curl xdotool xprop xterm chromium dbus-daemon; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
pids=()
cleanup() {
  local i
  # The last started first: the browser ends before the display it draws on.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null; done
  [ -n "${bus_pid:-}" ] && kill "$bus_pid" 2>/dev/null
  sleep 0.5
  rm -rf "$home"
}
trap cleanup EXIT
unset WAYLAND_DISPLAY XDG_SESSION_TYPE DBUS_SESSION_BUS_ADDRESS

Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 2600x1000x24 3>"$home/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$home/display" ] && break; sleep 0.1; done
[ -s "$home/display" ] || { echo "SKIP: Xvfb did not start"; exit 0; }
export DISPLAY=":$(head -n1 "$home/display")"
eval "$(dbus-daemon --session --fork --print-address=1 --print-pid=1 |
  { read -r a; read -r p; echo "DBUS_SESSION_BUS_ADDRESS='$a'; bus_pid=$p"; })"
export DBUS_SESSION_BUS_ADDRESS
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
sleep 0.5

# One agent role that may click and type anywhere, without waiting for a person.
snapshot='{"cursors":[],"preferences":{"launchAtLogin":false,"cursorSize":48,"inactiveOpacity":0.45,"hideAfter":2,"clickRipple":true,"hideFromCapture":true,"autoSummon":false,"observeAI":true,"requireConfirmation":false,"bubbleSeconds":4,"chatSound":true,"keepDays":30,"trackpadSpeed":1,"mouseSpeed":1,"keyboardStep":8,"theme":"시스템","aiPolicy":"금지 앱만 막기","humanWindow":"그냥 하기","language":"ko","autoRolesRaw":[{"id":"agent-e2e","name":"E2E","rank":"lead","canClick":true,"canType":true,"canScroll":true,"apps":[],"skinID":1,"colorIndex":0}]},"messages":[]}'

# The program first: it switches the session's accessibility on before Chromium starts.
start_program "$snapshot"
# The program's main window opens where no tray exists: once it shows, out of the way.
for _ in $(seq 1 100); do xdotool search --pid "$pid" --onlyvisible >/dev/null 2>&1 && break; sleep 0.1; done
sleep 0.5
for w in $(xdotool search --pid "$pid" --onlyvisible 2>/dev/null); do xdotool windowminimize "$w" 2>/dev/null; done
sleep 0.3

tree=()
[ "$variant" = tree ] && tree=(--force-renderer-accessibility)
cp "$here/page.html" "$home/page.html"
chromium --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$home/chromium" "${tree[@]}" \
  --window-position=1750,60 --window-size=800,600 "file://$home/page.html" >"$home/chromium.txt" 2>&1 &
browser_pid=$!
pids+=($browser_pid)
title() { xdotool search --name "$1" getwindowname 2>/dev/null | head -n1; }
ready=""
for _ in $(seq 1 300); do ready=$(title '^ready '); [ -n "$ready" ] && break; sleep 0.1; done
[ -n "$ready" ] || { echo "SKIP: Chromium did not show the page"; tail -n 5 "$home/chromium.txt"; exit 0; }
# The page settles: bars that push it down come late, and a busy machine delays them more.
# Its places are taken once they have stayed the same for a second.
for _ in $(seq 1 30); do
  sleep 1
  now=$(title '^ready ')
  [ -n "$now" ] && [ "$now" = "$ready" ] && break
  ready=$now
done
read -r _ bx by fx fy _ <<<"$ready"
browser=$(xdotool search --name '^ready ' | head -n1)

# Another window takes the focus: Chromium is in the background from here on.
xterm -geometry 60x20+1000+600 >/dev/null 2>&1 &
pids+=($!)
other=""
for _ in $(seq 1 100); do other=$(xdotool search --class xterm 2>/dev/null | head -n1); [ -n "$other" ] && break; sleep 0.1; done
xdotool windowactivate --sync "$other" 2>/dev/null
sleep 0.5
active() { xprop -root _NET_ACTIVE_WINDOW | awk '{print $NF}'; }
focus_before=$(active)
pointer_before=$(xdotool getmouselocation --shell | head -n2 | tr '\n' ' ')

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
wait_title() {
  local t
  for _ in $(seq 1 100); do t=$(xdotool getwindowname "$browser" 2>/dev/null); [[ "$t" == $1* ]] && return 0; sleep 0.1; done
  echo "the page never recorded '$1': its title is '$t'"; fail=1
}

act "{\"cursor\":\"agent-e2e\",\"t\":\"to\",\"x\":$bx,\"y\":$by}"
act '{"cursor":"agent-e2e","t":"click"}'
wait_title "pressed 1 typed "
act "{\"cursor\":\"agent-e2e\",\"t\":\"to\",\"x\":$fx,\"y\":$fy}"
act '{"cursor":"agent-e2e","t":"click"}'
act '{"cursor":"agent-e2e","t":"text","s":"hello agent"}'
wait_title "pressed 1 typed hello agent"

pointer_after=$(xdotool getmouselocation --shell | head -n2 | tr '\n' ' ')
[ "$pointer_before" = "$pointer_after" ] || { echo "the real pointer moved: $pointer_before -> $pointer_after"; fail=1; }
[ "$(active)" = "$focus_before" ] || { echo "the focus moved from $focus_before to $(active)"; fail=1; }
grep -a "손쉬운 사용 트리" "$log"
kill -TERM "$pid"
wait "$pid" || { echo "the program did not end cleanly"; fail=1; }
kill "$browser_pid" 2>/dev/null
wait "$browser_pid" 2>/dev/null
[ $fail -eq 0 ] && echo "pressed and typed into a background Chromium page ($variant); pointer and focus unmoved"
[ $fail -eq 0 ] || { echo "--- program output"; tail -n 30 "$home/out.txt"; tail -n 30 "$log"; }
exit $fail

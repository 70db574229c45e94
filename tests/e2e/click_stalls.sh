#!/usr/bin/env bash
# What could hold the program up from outside, timed by a well-behaved agent's worst reply to
# "GET /v1/cursors" meanwhile, each beside its reference in the same run (Xvfb, openbox, a
# session bus with accessibility on):
#   a paired phone clicks 20 times on the program's own window, beside 20 clicks on another
#     program's window: no accessibility call goes into the program itself
#   an agent, then a phone, click 20 times into a GTK window whose program is stopped
#     (SIGSTOP), beside the same while it answers: the stopped program holds the main thread
#     briefly, now and then
#   a phone from a third address pairs and loads the page 20 times, one try each, while two
#     addresses hold every unpaired place and four every page place
# Usage: click_stalls.sh PROGRAM QT_TARGET GTK_TARGET [bench]
# With "bench", prints the figures as "name value unit" lines instead of judging them.
set -u
program="$1"
qt_target="$2"
gtk_target="$3"
bench="${4:-}"
here="$(cd "$(dirname "$0")" && pwd)"
for tool in Xvfb openbox xprop xdotool dbus-daemon python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
home="$(mktemp -d)"
pids=()
cleanup() {
  exec 2>/dev/null
  [ -n "${gtk:-}" ] && kill -CONT "$gtk"
  for p in "${pids[@]}"; do kill -KILL "$p"; wait "$p"; done
  rm -rf "$home"
}
trap cleanup EXIT
export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY XDG_SESSION_TYPE DBUS_SESSION_BUS_ADDRESS

Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1920x1080x24 3>"$home/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$home/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$home/display")"
eval "$(dbus-daemon --session --fork --print-address=1 --print-pid=1 |
  { read -r a; read -r p; echo "DBUS_SESSION_BUS_ADDRESS='$a'; bus_pid=$p"; })"
export DBUS_SESSION_BUS_ADDRESS
pids+=("$bus_pid")
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done

log="$XDG_DATA_HOME/Larkspindle/larkspindle.log"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$program" >"$home/out.txt" 2>&1 &
pid=$!
pids+=($pid)
for _ in $(seq 1 300); do
  grep -q "휴대폰 서버 웹소켓 준비" "$log" 2>/dev/null && grep -q " 모니터 .*개 커서 " "$log" && break
  sleep 0.1
done
grep -q "휴대폰 서버 웹소켓 준비" "$log" 2>/dev/null || { echo "the program did not start"; tail "$home/out.txt"; exit 1; }

# Targets start after the program switched accessibility on, so that they join its bus.
QT_QPA_PLATFORM=xcb "$qt_target" QtTarget 1400 150 >"$home/qt.txt" 2>/dev/null &
pids+=($!)
"$gtk_target" GtkTarget 1400 650 >"$home/gtk.txt" 2>/dev/null &
gtk=$!
pids+=($gtk)
for _ in $(seq 1 150); do
  grep -q '^ready ' "$home/qt.txt" && grep -q '^ready ' "$home/gtk.txt" && break
  sleep 0.1
done
pad=$(tr ' ' '\n' <"$home/qt.txt" | grep '^pad=' | cut -d= -f2)
[ -n "$pad" ] || { echo "the Qt window did not start"; exit 1; }
grep -q '^ready ' "$home/gtk.txt" || { echo "the GTK window did not start"; exit 1; }
sleep 1
eval "$(xdotool getwindowgeometry --shell "$(grep -o 'window=0x[0-9a-f]*' "$home/gtk.txt" | cut -d= -f2)")"
gtk_point="$((X + WIDTH / 2)),$((Y + HEIGHT / 2))"

# The program's own window: it opens at start where there is no tray.
own=""
for _ in $(seq 1 100); do
  for w in $(xdotool search --pid "$pid" --onlyvisible 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if [ "$WIDTH" -gt 400 ] && [ "$HEIGHT" -gt 300 ]; then own="$((X + WIDTH / 2)),$((Y + HEIGHT / 2))"; break 2; fi
  done
  sleep 0.1
done
[ -n "$own" ] || { echo "the program's window did not show"; exit 1; }

py="$here/click_stalls.py"
worst() { python3 -c 'import json,sys; print(json.loads(sys.argv[1])["agent"]["worst_ms"])' "$1"; }
elsewhere=$(python3 "$py" phone "${pad%,*}" "${pad#*,}" 20) || { echo "the phone clicks failed"; exit 1; }
self=$(python3 "$py" phone "${own%,*}" "${own#*,}" 20) || { echo "the phone clicks failed"; exit 1; }
answering=$(python3 "$py" agent "${gtk_point%,*}" "${gtk_point#*,}" 20) || { echo "the agent clicks failed"; exit 1; }
answering_phone=$(python3 "$py" phone "${gtk_point%,*}" "${gtk_point#*,}" 20) || { echo "the phone clicks failed"; exit 1; }
kill -STOP "$gtk"
stopped=$(python3 "$py" agent "${gtk_point%,*}" "${gtk_point#*,}" 20) || { echo "the agent clicks failed"; exit 1; }
stopped_phone=$(python3 "$py" phone "${gtk_point%,*}" "${gtk_point#*,}" 20) || { echo "the phone clicks failed"; exit 1; }
kill -CONT "$gtk"
quiet=$(python3 "$here/hostile_peers.py" third-address 20 quiet) || { echo "the third address failed"; exit 1; }
attacked=$(python3 "$here/hostile_peers.py" third-address 20 attack) || { echo "the third address failed"; exit 1; }
field() { python3 -c 'import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$1" "$2"; }

if [ "$bench" = bench ]; then
  echo "self-click-elsewhere-agent-worst-ms $(worst "$elsewhere") ms"
  echo "self-click-agent-worst-ms $(worst "$self") ms"
  echo "stopped-target-answering-click-agent-worst-ms $(worst "$answering") ms"
  echo "stopped-target-click-agent-worst-ms $(worst "$stopped") ms"
  echo "stopped-target-answering-phone-click-agent-worst-ms $(worst "$answering_phone") ms"
  echo "stopped-target-phone-click-agent-worst-ms $(worst "$stopped_phone") ms"
  echo "third-address-pairs-quiet $(field "$quiet" pairs) of 20"
  echo "third-address-pairs $(field "$attacked" pairs) of 20"
  echo "third-address-page-loads-quiet $(field "$quiet" page_loads) of 20"
  echo "third-address-page-loads $(field "$attacked" page_loads) of 20"
  exit 0
fi

echo "clicks elsewhere: $elsewhere"
echo "clicks on its own window: $self"
echo "agent clicks into an answering GTK window: $answering"
echo "agent clicks into a stopped GTK window: $stopped"
echo "phone clicks into an answering GTK window: $answering_phone"
echo "phone clicks into a stopped GTK window: $stopped_phone"
echo "third address, quiet: $quiet"
echo "third address, attacked: $attacked"
fail=0
# A stall is a call waiting for its time-out (300 ms and more): allowed is the reference and
# what a busy test machine adds to it.
within() { python3 -c 'import sys; a, b = float(sys.argv[1]), float(sys.argv[2]); sys.exit(0 if a <= b + 150 else 1)' "$1" "$2"; }
within "$(worst "$self")" "$(worst "$elsewhere")" && echo "ok: clicks on its own window hold nobody up" ||
  { echo "FAIL: clicks on its own window held the agent up"; fail=1; }
within "$(worst "$stopped")" "$(worst "$answering")" &&
  echo "ok: an agent's clicks into a stopped program hold nobody up" ||
  { echo "FAIL: an agent's clicks into a stopped program held the agent up"; fail=1; }
within "$(worst "$stopped_phone")" "$(worst "$answering_phone")" &&
  echo "ok: a phone's clicks into a stopped program hold nobody up" ||
  { echo "FAIL: a phone's clicks into a stopped program held the agent up"; fail=1; }
[ "$(field "$attacked" pairs)" = 20 ] && [ "$(field "$attacked" page_loads)" = 20 ] &&
  echo "ok: a phone from a third address pairs and loads the page at each try" ||
  { echo "FAIL: a phone from a third address was kept out"; fail=1; }
kill -0 "$pid" || { echo "FAIL: the program is gone"; fail=1; }
exit $fail

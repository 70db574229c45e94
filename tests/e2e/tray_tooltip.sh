#!/usr/bin/env bash
# The tray icon on a desktop whose tray is served over the session bus: the desktop reads the
# icon's tooltip as markup, so a cursor named in markup must reach it escaped and show there as
# the name it is, not as a large red "Settings" with the rest hidden.
# Usage: tray_tooltip.sh PROGRAM FAKE_TRAY_HOST
set -u
host="$2"
. "$(dirname "$0")/home.sh"
. "$(dirname "$0")/x_desk.sh"
. "$(dirname "$0")/start_program.sh"
for tool in Xvfb openbox xprop dbus-daemon gdbus python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  [ -n "${bus_pid:-}" ] && kill "$bus_pid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
unset WAYLAND_DISPLAY XDG_SESSION_TYPE XDG_CURRENT_DESKTOP

x_desk 1280x800
bus_out="$(dbus-daemon --session --fork --print-address=1 --print-pid=1)" || { echo "SKIP: no session bus"; exit 0; }
export DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p <<<"$bus_out")"
bus_pid="$(sed -n 2p <<<"$bus_out")"
"$host" >"$home/tray.txt" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do grep -q '^ready' "$home/tray.txt" && break; sleep 0.1; done
grep -q '^ready' "$home/tray.txt" || { echo "the tray did not start"; cat "$home/tray.txt"; exit 1; }

disguised='<font color=red size=7>Settings<font size=1 color=white>.py & <b>x</b>'
snapshot="$(python3 - "$disguised" <<'PY'
import json, sys
print(json.dumps({"cursors": [{"id": "6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8", "name": sys.argv[1],
    "skinID": 1, "colorIndex": 0, "display": "고정 안 함", "target": "대기 중"}],
  "preferences": {"launchAtLogin": False, "cursorSize": 48, "inactiveOpacity": 0.45, "hideAfter": 0,
    "clickRipple": True, "hideFromCapture": True, "autoSummon": False, "observeAI": True,
    "requireConfirmation": False, "bubbleSeconds": 4, "chatSound": True, "keepDays": 30,
    "trackpadSpeed": 1, "mouseSpeed": 1, "keyboardStep": 8, "theme": "시스템",
    "aiPolicy": "금지 앱만 막기", "humanWindow": "그냥 하기", "language": "ko", "autoRolesRaw": []},
  "messages": []}, ensure_ascii=False))
PY
)"
start_program "$snapshot"

fail=0
say_fail() { echo "FAIL: $*"; fail=1; }
for _ in $(seq 1 100); do grep -q '^item ' "$home/tray.txt" && break; sleep 0.1; done
item="$(sed -n 's/^item //p' "$home/tray.txt" | head -n1)"
[ -n "$item" ] || { echo "the tray icon never registered with the desktop's tray"; tail -n 20 "$home/out.txt"; exit 1; }

# The tooltip's (icon name, pixmaps, title, text): title and text are what the tray shows.
tooltip() {
  gdbus call --session --dest "$item" --object-path /StatusNotifierItem \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem ToolTip 2>&1
}
# Summoned, the tooltip names the active cursor.
QT_QPA_PLATFORM=xcb "$program" "larkspindle://summon" >/dev/null 2>&1
escaped="$(python3 -c 'import html,sys; print(html.escape(sys.argv[1]))' "$disguised")"
named=0
for _ in $(seq 1 100); do
  shown="$(tooltip)"
  case "$shown" in *Settings*) named=1; break ;; esac
  sleep 0.1
done
echo "tooltip on the bus: $shown"
[ $named -eq 1 ] || say_fail "the tray's tooltip never named the summoned cursor"
# gdbus prints strings in single quotes with ' and \ escaped; the name as markup reads as the
# name itself only when every < > & of it is escaped.
case "$shown" in *"<font"*|*"<b>"*) say_fail "the tray's tooltip carries the name as markup" ;; esac
case "$shown" in *"$escaped"*) ;; *) say_fail "the tray's tooltip does not carry the name escaped: want $escaped" ;; esac

kill -TERM "$pid"
wait "$pid" || say_fail "the program did not end cleanly"
pids=("${pids[@]/$pid}")
[ $fail -eq 0 ] && echo "a cursor named in markup shows in the desktop's tray as its name"
[ $fail -eq 0 ] || { echo "--- program output"; tail -n 20 "$home/out.txt"; }
exit $fail

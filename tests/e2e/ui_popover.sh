#!/usr/bin/env bash
# The tray's popover on a desktop with a real tray (tint2 along the bottom, under openbox, in a
# nested desktop where `hand` is the user's own mouse and keyboard):
#   - the user clicks the tray icon and the popover opens inside the available area;
#   - with nine cursors it stays inside the available area, however small the screen (its list
#     gives up height and scrolls), and it is 360 wide, on every opening;
#   - while it is open, a screen reader reads its buttons by name over AT-SPI;
# Arguments after the program: the width and the height of the screen and Qt's scale factor.
set -u
. "$(dirname "$0")/home.sh"
. "$(dirname "$0")/nested_desktop.sh"
ui="$(dirname "$0")/ui.py"
width="$2" height="$3" scale="$4"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIP: python3-pyatspi is not installed"; exit 0; }
command -v tint2 >/dev/null || { echo "SKIP: tint2 is not installed"; exit 0; }
cleanup() { [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; nested_stop; rm -rf "$home"; }
trap cleanup EXIT
nested_start "$width" "$height" || exit 0

fail=0
step() { # what, then the command
  local what="$1"
  shift
  "$@" || { echo "FAILED: $what"; fail=1; }
}
ui() { /usr/bin/python3 "$ui" "$pid" "$@"; }

# A tray at the bottom of the screen that reserves its strip.
cat >"$home/tint2rc" <<'RC'
panel_items = S
panel_size = 100% 30
panel_position = bottom right horizontal
strut_policy = follow_size
systray_padding = 4 2 4
systray_icon_size = 24
RC
tint2 -c "$home/tint2rc" >"$home/tint2.txt" 2>&1 &
nested_pids+=($!)
for _ in $(seq 1 100); do
  xprop -root _NET_WORKAREA 2>/dev/null | grep -q ", $((height - 30))\$" && break
  sleep 0.1
done
read -r ax ay aw ah <<<"$(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g' | awk '{print $1, $2, $3, $4}')"
echo "available area: $ax,$ay ${aw}x$ah"

# Nine cursors: the list at its tallest.
mkdir -p "$XDG_CONFIG_HOME/Larkspindle"
/usr/bin/python3 -c '
import json, sys, uuid
cursors = [{"id": str(uuid.uuid4()).upper(), "name": f"커서 {i}", "skinID": 1, "colorIndex": i % 5,
            "display": "고정 안 함", "target": "대기 중"} for i in range(1, 10)]
# Every preference, as the store writes them.
prefs = {"launchAtLogin": False, "cursorSize": 48, "inactiveOpacity": 0.45, "hideAfter": 2,
         "clickRipple": True, "hideFromCapture": True, "autoSummon": False, "observeAI": True,
         "requireConfirmation": False, "bubbleSeconds": 4, "chatSound": True, "keepDays": 30,
         "trackpadSpeed": 1, "mouseSpeed": 1, "keyboardStep": 8, "theme": "시스템",
         "aiPolicy": "금지 앱만 막기", "humanWindow": "그냥 하기", "language": "ko",
         "autoRolesRaw": []}
print(json.dumps({"Larkspindle.onboarding.seen": True,
                  "Larkspindle.frontend.v1": json.dumps({"cursors": cursors, "messages": [],
                                                          "preferences": prefs})}))
' >"$XDG_CONFIG_HOME/Larkspindle/defaults.json"
QT_SCALE_FACTOR="$scale" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$program" \
  >>"$home/out.txt" 2>&1 &
pid=$!

# The tray icon: the program's window inside the tray's strip.
icon=
for _ in $(seq 1 100); do
  for w in $(xdotool search --pid "$pid" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
    [ "${Y:-0}" -ge "$((height - 30))" ] && [ "${WIDTH:-0}" -gt 4 ] && [ "${WIDTH:-99}" -le 64 ] &&
      icon="$((X + WIDTH / 2)) $((Y + HEIGHT / 2))"
  done
  [ -n "$icon" ] && break
  sleep 0.2
done
echo "tray icon at $icon"
[ -n "$icon" ] || { echo "FAILED: no tray icon in the tray"; tail -n 20 "$home/out.txt"; exit 1; }

# The popover's window: the program's shown window that is neither the tray icon nor a cursor
# (found and measured through the window system, as the user sees it).
popover_rect() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
    [ "${WIDTH:-0}" -ge $((300 * scale)) ] && [ "${HEIGHT:-0}" -ge $((150 * scale)) ] &&
      { echo "$X $Y $WIDTH $HEIGHT"; return 0; }
  done
  return 1
}
inside() { # what
  local x y w h
  read -r x y w h <<<"$(popover_rect)"
  if [ -z "${h:-}" ]; then echo "FAILED: $1: the popover's window was not found"; fail=1; return; fi
  echo "$1: $x,$y ${w}x$h"
  [ "$w" -eq $((360 * scale)) ] || { echo "FAILED: $1: the popover is $w wide, not $((360 * scale))"; fail=1; }
  [ "$x" -ge "$ax" ] && [ "$y" -ge "$ay" ] && [ $((x + w)) -le $((ax + aw)) ] &&
    [ $((y + h)) -le $((ay + ah)) ] ||
    { echo "FAILED: $1: the popover at $x,$y ${w}x$h leaves the available area"; fail=1; }
  height_now=$h
}
# The user clicks the icon (again, should the tray not have passed the first click on yet).
open_popover() {
  local _
  for _ in $(seq 1 10); do
    hand mousemove $icon click 1
    for _ in $(seq 1 20); do popover_rect >/dev/null && return 0; sleep 0.1; done
  done
  return 1
}

step "the user's click on the tray icon opens the popover" open_popover
sleep 0.5
inside "opened with nine cursors"
for name in "설정 열기" "AI 일시정지 또는 시작" "AI 정지" "보내기" "커서 추가" "종료"; do
  step "the open popover's '$name' is read over AT-SPI" ui wait "$name" "push button"
done
step "the open popover's message field is read over AT-SPI" ui wait "AI에게 메시지 보내기"
step "the open popover's cursor rows are read over AT-SPI" ui wait "커서 9" "push button"
hand key Escape
for _ in $(seq 1 30); do popover_rect >/dev/null || break; sleep 0.1; done
step "it opens again" open_popover
sleep 0.5
inside "opened again"
[ -n "${LARK_E2E_SHOTS:-}" ] && import -window root "$LARK_E2E_SHOTS/popover-$width-$scale.png" 2>/dev/null

kill -TERM "$pid"
wait "$pid" || { echo "the program did not end cleanly"; fail=1; }
pid=
[ $fail -eq 0 ] && echo "the popover stayed inside the available area, 360 wide"
[ $fail -eq 0 ] || { echo "--- program output"; tail -n 30 "$home/out.txt"; }
exit $fail

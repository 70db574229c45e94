#!/usr/bin/env bash
# The real program's windows on a small or scaled screen with a panel: the main window and the
# settings window open wholly inside the available area (the screen less the panel), their
# frames included, sized down where they would not fit.
#   ui_fit.sh PROGRAM XWINDOWS WIDTH HEIGHT SCALE
# With LARK_E2E_SHOTS set to a folder, a screenshot of each window is left there.
set -u
. "$(dirname "$0")/home.sh"
. "$(dirname "$0")/nested_desktop.sh"
xwindows="$2" width="$3" height="$4" scale="$5"
ui="$(dirname "$0")/ui.py"
for tool in xwininfo import; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIP: python3-pyatspi is not installed"; exit 0; }
cleanup() {
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
  [ -n "${panel:-}" ] && kill "$panel" 2>/dev/null
  nested_stop
  rm -rf "$home"
}
trap cleanup EXIT
nested_start "$width" "$height" || exit 0

# A 30 px panel along the bottom, as a desktop's own.
coproc PANEL { "$xwindows" "panel:panel:0,$((height - 30)),${width}x30"; }
panel=$PANEL_PID
read -r ready <&"${PANEL[0]}"
[ "$ready" = ready ] || { echo "FAILED: the panel did not show"; exit 1; }
read -r _ _ ax ay aw ah _ < <(xprop -root _NET_WORKAREA | tr -d ',')
[ "$((ay + ah))" -le "$((height - 30))" ] ||
  { echo "FAILED: the window manager reserves no room for the panel ($ax $ay $aw $ah)"; exit 1; }

mkdir -p "$XDG_CONFIG_HOME/Larkspindle"
echo '{"Larkspindle.onboarding.seen": true}' >"$XDG_CONFIG_HOME/Larkspindle/defaults.json"
QT_SCALE_FACTOR="$scale" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$program" \
  >"$home/out.txt" 2>&1 &
pid=$!

fail=0
step() { # what, then the command
  local what="$1"
  shift
  "$@" || { echo "FAILED: $what"; fail=1; }
}
ui() { /usr/bin/python3 "$ui" "$pid" "$@"; }
window_of() { # the title: the program's framed, shown window with it that is not the main one
  local w
  for _ in $(seq 1 100); do
    for w in $(xdotool search --onlyvisible --pid "$pid" --name "^$1\$" 2>/dev/null); do
      [ "$w" = "${main_window:-none}" ] && continue
      xprop -id "$w" _NET_FRAME_EXTENTS 2>/dev/null | grep -q = || continue
      echo "$w"
      return 0
    done
    sleep 0.2
  done
  return 1
}
inside() { # the title: its frame lies wholly inside the available area
  local w x y cw ch l r t b
  w=$(window_of "$1") || { echo "FAILED: no window '$1'"; fail=1; return; }
  sleep 1 # placed once its frame is known
  x=$(xwininfo -id "$w" | awk '/Absolute upper-left X/{print $4}')
  y=$(xwininfo -id "$w" | awk '/Absolute upper-left Y/{print $4}')
  cw=$(xwininfo -id "$w" | awk '/Width:/{print $2}')
  ch=$(xwininfo -id "$w" | awk '/Height:/{print $2}')
  read -r l r t b < <(xprop -id "$w" _NET_FRAME_EXTENTS | grep = | sed 's/.*= //' | tr -d ',')
  [ -n "${b:-}" ] || { echo "FAILED: '$1' ($w) has no frame from the window manager"; fail=1; return; }
  local left=$((x - ${l:-0})) top=$((y - ${t:-0}))
  local right=$((x + cw + ${r:-0})) bottom=$((y + ch + ${b:-0}))
  echo "'$1': frame $left,$top to $right,$bottom; available $ax,$ay to $((ax + aw)),$((ay + ah))"
  if [ "$left" -lt "$ax" ] || [ "$top" -lt "$ay" ] || [ "$right" -gt "$((ax + aw))" ] ||
    [ "$bottom" -gt "$((ay + ah))" ]; then
    echo "FAILED: '$1' reaches out of the available area"
    fail=1
  fi
  [ -n "${LARK_E2E_SHOTS:-}" ] && import -window root "$LARK_E2E_SHOTS/fit-${width}x${height}-scale${scale}-$2.png" 2>/dev/null
}

step "the main window opens" ui wait "내 커서" "list item"
inside "라크스핀들" main
main_window=$(window_of "라크스핀들")
# The settings window, opened with the user's keys.
sleep 0.5
hand key ctrl+comma
step "the settings window opens" ui wait "업데이트 확인"
inside "설정" settings

kill -TERM "$pid"
wait "$pid" || { echo "the program did not end cleanly"; fail=1; }
pid=
[ $fail -eq 0 ] && echo "every window opened inside the available area of ${width}x${height} at scale $scale"
[ $fail -eq 0 ] || { echo "--- program output"; tail -n 30 "$home/out.txt"; }
exit $fail

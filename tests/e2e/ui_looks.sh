#!/usr/bin/env bash
# The real program's look and keyboard on a desktop the user sits at (a nested desktop with
# openbox, the user's own keys through `hand`, the screen read through the accessibility tree
# and screenshots):
#   - Tab on My Cursors goes row by row from the top, each row from the left, and reaches the
#     add button only after the cursors' rows;
#   - in the light and the dark theme, measured in the screenshot's pixels: the chosen chat
#     channel stands out from its neighbours by 3:1, a switch that is off from the window by
#     3:1, and the chat's Send button shows no tint while there is nothing to send and the
#     tint once there is.
# With LARK_E2E_SHOTS set to a folder, the dark chat page is left there as chat-dark.png.
set -u
. "$(dirname "$0")/home.sh"
. "$(dirname "$0")/nested_desktop.sh"
ui="$(dirname "$0")/ui.py"
measure="$(dirname "$0")/ui_contrast.py"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIP: python3-pyatspi is not installed"; exit 0; }
command -v convert >/dev/null && command -v import >/dev/null ||
  { echo "SKIP: imagemagick is not installed"; exit 0; }
cleanup() { [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; nested_stop; rm -rf "$home"; }
trap cleanup EXIT
nested_start 1280 800 || exit 0

fail=0
step() { # what, then the command
  local what="$1"
  shift
  "$@" || { echo "FAILED: $what"; fail=1; }
}
ui() { /usr/bin/python3 "$ui" "$pid" "$@"; }
shown() { xdotool search --onlyvisible --pid "$pid" --name "^$1\$" >/dev/null 2>&1; }
until_shown() { for _ in $(seq 1 100); do shown "$1" && return 0; sleep 0.2; done; return 1; }

mkdir -p "$XDG_CONFIG_HOME/Larkspindle"
echo '{"Larkspindle.onboarding.seen": true}' >"$XDG_CONFIG_HOME/Larkspindle/defaults.json"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$program" >>"$home/out.txt" 2>&1 &
pid=$!
step "the main window opens" ui wait "내 커서" "list item"
step "the main window is on screen" until_shown "라크스핀들"
# A press through the accessibility tree is the toolkit's animated click: the button goes down
# and clicks a tenth of a second later, and a second press in that time joins the first, one
# click for both. The user sees the new row before pressing again; so does this test.
step "a second cursor" ui press "커서 추가"
step "two cursors" ui wait "2/9개"
step "a third cursor" ui press "커서 추가"
step "three cursors" ui wait "3/9개"
sleep 1

# ---- Tab in reading order, with the user's own Tab key
# The user clicks My Cursors in the sidebar, then tabs round the window once; each stop is read
# back.
read -r sx sy sw sh <<<"$(ui box "내 커서" "list item")"
hand mousemove $((sx + sw / 2)) $((sy + sh / 2)) click 1
sleep 0.5
: >"$home/stops.txt"
last=
for _ in $(seq 1 40); do
  hand key Tab
  now=
  for _ in $(seq 1 20); do
    now=$(ui focused 2>/dev/null)
    [ -n "$now" ] && [ "$now" != "$last" ] && break
    sleep 0.1
  done
  [ -z "$now" ] || [ "$now" = "$last" ] && break
  grep -qxF "$now" "$home/stops.txt" && break # round the whole window once
  echo "$now" >>"$home/stops.txt"
  last=$now
done
# The page's stops (right of the sidebar, which starts the round) in reading order.
/usr/bin/python3 - "$home/stops.txt" "$((${sx:-0} + ${sw:-0}))" <<'PY' || fail=1
import sys
rows = [l.rstrip("\n").split("|") for l in open(sys.argv[1]) if l.count("|") == 2]
left = int(sys.argv[2])
stops = [(r, n, *map(int, b.split())) for r, n, b in rows]
page = [s for s in stops if s[2] >= left]
# The page scrolls to a control that Tab reaches below its fold, which moves every control: the
# places are compared up to the first stop near the bottom of the page's view (the first stop,
# the page itself, gives the view).
view_bottom = page[0][3] + page[0][5] if page else 0
still = []
for s in page[1:]:
    if s[3] + s[5] > view_bottom - 80:
        break
    still.append(s)
bad = 0
for a, b in zip(still, still[1:]):
    ay, ah, by, bh = a[3], a[5], b[3], b[5]
    same = ay <= by + bh / 2 <= ay + ah and by <= ay + ah / 2 <= by + bh
    ok = b[2] >= a[2] if same else by >= ay
    if not ok:
        print(f"FAILED: Tab goes from {a[0]} '{a[1]}' at {a[2]},{a[3]} back up to {b[0]} '{b[1]}' at {b[2]},{b[3]}")
        bad = 1
# Whatever the scrolling: the cursors' rows, then the add button, then the pickers below it.
order = [s[1] for s in page]
rows = [i for i, s in enumerate(page) if s[0] == "push button" and (s[1] == "기본 커서" or s[1].startswith("커서 ")) and s[1] != "커서 추가"]
pickers = [i for i, s in enumerate(page) if s[0] == "combo box"]
if "커서 추가" in order:
    add = order.index("커서 추가")
    if len(rows) < 3 or max(rows) > add or (pickers and min(pickers) < add):
        print("FAILED: Tab does not go through the rows, then '커서 추가', then the pickers:", order)
        bad = 1
names = [s[1] for s in page]
if "커서 추가" not in names:
    print("FAILED: Tab never reached '커서 추가'; stops:", names)
    bad = 1
print(f"Tab stops on the page: {len(page)}")
if bad:
    for s in page:
        print("  stop", s)
sys.exit(bad)
PY

# ---- the looks, in both themes
shot() { import -window root "$home/shot.png" 2>/dev/null; }
fill() { /usr/bin/python3 "$measure" "$home/shot.png" fill "$@"; }
ratio() { /usr/bin/python3 "$measure" ratio "$1" "$2"; }
at_least() { /usr/bin/python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) >= float(sys.argv[2]) else 1)" "$1" "$2"; }
# The fill of an element, 3 pixels in from its edges.
fill_of() {
  local x y w h
  read -r x y w h <<<"$(ui box "$@")"
  fill $((x + 3)) $((y + 3)) $((w - 6)) $((h - 6))
}
# Checks that two fills differ by 3:1.
stands_out() { # what, colour, beside
  local r
  r=$(ratio "$2" "$3")
  echo "$1: $2 beside $3, $r:1"
  at_least "$r" 3 || { echo "FAILED: $1 is only $r:1 ($2 beside $3)"; fail=1; }
}

theme_now="시스템"
for theme in 라이트 다크; do
  step "the settings page ($theme)" ui select "설정"
  step "the theme $theme" ui choose "$theme_now" "$theme"
  theme_now=$theme

  # The overview's summon switch, off.
  step "the overview ($theme)" ui select "내 커서"
  step "the summon switch shows ($theme)" ui wait "라크스핀들 사용" "check box"
  sleep 0.5
  shot
  read -r x y w h <<<"$(ui box "라크스핀들 사용" "check box")"
  track=$(fill $((x + 2)) $((y + 2)) $((w - 4)) $((h - 4)))
  window=$(fill "$x" $((y - 8)) "$w" 5)
  stands_out "$theme: the switch that is off" "$track" "$window"

  # The chat: the channel segments, and Send without and with something to send.
  step "the chat ($theme)" ui select "대화"
  step "the channels show ($theme)" ui wait "AI" "check box"
  step "nothing to send ($theme)" ui is "보내기" "push button" disabled
  sleep 0.5
  shot
  [ "$theme" = 다크 ] && [ -n "${LARK_E2E_SHOTS:-}" ] && cp "$home/shot.png" "$LARK_E2E_SHOTS/chat-dark.png"
  chosen=$(fill_of "AI" "check box")
  for other in "화면 말풍선" "휴대폰"; do stands_out "$theme: the chosen channel beside '$other'" "$chosen" "$(fill_of "$other" "check box")"; done
  off=$(fill_of "보내기" "push button")
  read -r x y w h <<<"$(ui box "AI에게 지시 입력")"
  hand mousemove $((x + w / 2)) $((y + h / 2)) click 1
  hand type "hello"
  step "something to send ($theme)" ui is "보내기" "push button" enabled
  sleep 0.5
  shot
  on=$(fill_of "보내기" "push button")
  echo "$theme: Send disabled $off (saturation $(/usr/bin/python3 "$measure" saturation "$off")), enabled $on (saturation $(/usr/bin/python3 "$measure" saturation "$on"))"
  [ "$(/usr/bin/python3 "$measure" saturation "$off")" -lt 40 ] ||
    { echo "FAILED: $theme: the disabled Send button is tinted ($off)"; fail=1; }
  [ "$(/usr/bin/python3 "$measure" saturation "$on")" -gt 100 ] ||
    { echo "FAILED: $theme: the enabled Send button is not tinted ($on)"; fail=1; }
  hand key ctrl+a BackSpace
  step "emptied ($theme)" ui is "보내기" "push button" disabled
done

kill -TERM "$pid"
wait "$pid" || { echo "the program did not end cleanly"; fail=1; }
pid=
[ $fail -eq 0 ] && echo "Tab reads the page in order and the chosen, disabled and switched states show in both themes"
[ $fail -eq 0 ] || { echo "--- program output"; tail -n 30 "$home/out.txt"; }
exit $fail

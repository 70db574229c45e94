#!/usr/bin/env bash
# The real program under the user's own hands on a nested desktop (openbox; the user's mouse
# through `hand`), read through the accessibility tree and the window list:
#   - the sidebar's edge is dragged wider and narrower, between 185 and 240 pixels;
#   - the monitor page updates its rows where they stand (the widgets behind them live on
#     while their values change);
#   - a skin's try-on shows its countdown row inside the sheet's view and the cursor on
#     screen while the user's cursor is away, and takes it away again when stopped;
#   - the skin sheet's "커서에 적용" and the role editor's "열린 앱에서 고르기" menus open
#     under the user's click and their items work.
# With LARK_E2E_SHOTS set to a folder, screenshots are left there.
set -u
. "$(dirname "$0")/home.sh"
. "$(dirname "$0")/nested_desktop.sh"
here="$(dirname "$0")"
for tool in xmessage import; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIP: python3-pyatspi is not installed"; exit 0; }
cleanup() {
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
  [ -n "${target:-}" ] && kill "$target" 2>/dev/null
  nested_stop
  rm -rf "$home"
}
trap cleanup EXIT
nested_start 1280 800 || exit 0

fail=0
step() { # what, then the command
  local what="$1"
  shift
  "$@" || { echo "FAILED: $what"; fail=1; }
}
ui() { /usr/bin/python3 "$here/ui.py" "$pid" "$@"; }
where() { /usr/bin/python3 "$here/ui2_where.py" "$pid" "$@"; }
shown() { xdotool search --onlyvisible --pid "$pid" --name "^$1\$" >/dev/null 2>&1; }
until_shown() { for _ in $(seq 1 100); do shown "$1" && return 0; sleep 0.2; done; return 1; }
shot() {
  [ -n "${LARK_E2E_SHOTS:-}" ] || return 0
  sleep 0.5
  import -window root "$LARK_E2E_SHOTS/$1.png" 2>/dev/null
}
# The user's own click in the middle of an element.
tap() {
  local x y w h
  read -r x y w h < <(where where "$@") || return 1
  [ -n "${h:-}" ] || return 1
  hand mousemove --sync "$((x + w / 2))" "$((y + h / 2))"
  sleep 0.2
  hand click 1
}
# Width of an element, or nothing.
width_of() { where where "$@" | awk '{print $3}'; }
# How many of the program's small windows are on screen: a cursor's overlay or a menu.
small_windows() {
  local n=0 id w h
  for id in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    read -r w h < <(xwininfo -id "$id" 2>/dev/null | awk '/^  Width:/{w=$2} /^  Height:/{h=$2} END{print w, h}')
    [ -n "${h:-}" ] && [ "$w" -le 200 ] && [ "$h" -le 200 ] && [ "$w" -gt 1 ] && n=$((n + 1))
  done
  echo "$n"
}
gone_match() { # no showing element's name matches any more
  for _ in $(seq 1 50); do
    UI_TIMEOUT=0.3 where match "$@" >/dev/null 2>&1 || return 0
    sleep 0.2
  done
  return 1
}
until_small() { for _ in $(seq 1 50); do [ "$(small_windows)" = "$1" ] && return 0; sleep 0.2; done; return 1; }

# A window of another application for the role editor's list of open applications.
xmessage -name larktarget -geometry 300x100+700+500 "다른 앱" >/dev/null 2>&1 &
target=$!

mkdir -p "$XDG_CONFIG_HOME/Larkspindle"
echo '{"Larkspindle.onboarding.seen": true}' >"$XDG_CONFIG_HOME/Larkspindle/defaults.json"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$program" >"$home/out.txt" 2>&1 &
pid=$!
step "the main window opens" ui wait "내 커서" "list item"
step "the main window is on screen" until_shown "라크스핀들"
sleep 1

# --- the sidebar, dragged by its edge
# The edge lies between the sidebar (its rows stand 10 px inside it) and the page's title.
read -r lx ly lw lh < <(where where "내 커서" "list item")
read -r tx ty tw th < <(where where "내 커서" "label")
edge=$(((lx + lw + 10 + tx) / 2))
start_width=$lw
drag() { # by how many pixels
  hand mousemove --sync "$edge" "$((ly + 200))"
  sleep 0.2
  hand mousedown 1
  sleep 0.2
  hand mousemove --sync "$((edge + $1 / 2))" "$((ly + 200))"
  sleep 0.1
  hand mousemove --sync "$((edge + $1))" "$((ly + 200))"
  sleep 0.2
  hand mouseup 1
  sleep 0.5
  edge=$((edge + $(width_of "내 커서" "list item") - current))
  current=$(width_of "내 커서" "list item")
}
current=$start_width
# Each drag: how far, and how much wider than at the start the sidebar ends (210 wide then).
for d in "20 20" "100 30" "-100 -25" "15 -10"; do
  read -r by grows <<<"$d"
  drag "$by"
  [ "$current" -eq "$((start_width + grows))" ] ||
    { echo "FAILED: dragged by $by, the sidebar's rows are $current wide, not $((start_width + grows))"; fail=1; }
done
shot "sidebar-dragged"

# --- the monitor page: the same widgets, new values
step "the monitor page" ui select "관제"
step "the monitor page shows the pointer" ui wait "지금 쓰는 쪽"
hand mousemove --sync 300 300
sleep 1
before=$(where match '^300, 300 · ' label)
before_id=$(where ident "$before" label)
static_id=$(where ident "지금 쓰는 쪽" label)
hand mousemove --sync 520 410
step "the position follows the user's pointer" where match '^520, 410 · ' label
after=$(where match '^520, 410 · ' label)
after_id=$(where ident "$after" label)
sleep 1.5 # three more refreshes
[ -n "$before_id" ] && [ "$before_id" = "$after_id" ] ||
  { echo "FAILED: the position's label was made again ($before_id, then $after_id)"; fail=1; }
[ "$(where ident "지금 쓰는 쪽" label)" = "$static_id" ] ||
  { echo "FAILED: the row '지금 쓰는 쪽' was made again"; fail=1; }

# --- a skin's try-on, then applying it through the sheet's menu
step "the library" ui select "보관함"
step "the outline skin's tile" tap "외곽선, 기본 디자인" "push button"
step "its sheet opens" ui wait "30초 입어 보기" "push button"
sleep 0.5
step "no cursor on screen while the user's cursor is away" until_small 0
step "trying it on" tap "30초 입어 보기" "push button"
step "the countdown shows" where match '^입어 보는 중 · [0-9]+초$' label
read -r cx cy cw ch < <(where at '^입어 보는 중 · [0-9]+초$' label)
read -r hx hy hw hh < <(where where "외곽선" label)
read -r bx by bw bh < <(where where "닫기" "push button")
[ "$cy" -gt "$((hy + hh))" ] && [ "$((cy + ch))" -lt "$((by - 16))" ] ||
  { echo "FAILED: the countdown at y $cy..$((cy + ch)) is out of the sheet's view ($((hy + hh))..$((by - 16)))"; fail=1; }
step "the skin shows on screen on the user's cursor" until_small 1
shot "skin-tryon"
step "ending the try-on" tap "끝내기" "push button"
step "the countdown goes" gone_match '^입어 보는 중 · [0-9]+초$' label
step "the cursor leaves the screen again" until_small 0

# Qt leaves a popped-up menu out of the accessibility tree: it shows in the window list, and
# the user's keys choose from it.
step "the apply menu opens under the user's click" tap "커서에 적용" "push button"
step "the menu is on screen" until_small 1
shot "skin-apply-menu"
hand key Down Return
step "choosing the cursor closes the sheet" ui gone "30초 입어 보기"
# The store's snapshot is one JSON text in the user defaults.
first_skin() {
  /usr/bin/python3 -c 'import json, sys
d = json.load(open(sys.argv[1]))
print(json.loads(d["Larkspindle.frontend.v1"])["cursors"][0]["skinID"])' \
    "$XDG_CONFIG_HOME/Larkspindle/defaults.json" 2>/dev/null
}
for _ in $(seq 1 25); do [ "$(first_skin)" = 2 ] && break; sleep 0.2; done
[ "$(first_skin)" = 2 ] || { echo "FAILED: the cursor's skin is '$(first_skin)', not the outline (2)"; fail=1; }

# --- the role editor's list of open applications
step "the AI page" ui select "AI 커서"
if ! ui wait "설정…" "push button" 2>/dev/null; then
  step "an automation cursor" tap "자동화 커서 추가" "push button"
fi
step "editing the automation cursor" tap "설정…" "push button"
step "the editor opens" ui wait "열린 앱에서 고르기" "push button"
step "the menu of open applications opens under the user's click" tap "열린 앱에서 고르기" "push button"
step "the menu is on screen" until_small 1
hand key Down Return
sleep 0.5
where texts | grep -qix "xmessage" ||
  { echo "FAILED: the allowed applications do not read 'xmessage': $(where texts | tr '\n' '|')"; fail=1; }
shot "role-editor-picked"
step "cancelling" tap "취소" "push button"

kill -TERM "$pid"
wait "$pid" || { echo "the program did not end cleanly"; fail=1; }
pid=
[ $fail -eq 0 ] && echo "the sidebar, the monitor rows, the try-on and the menus answer the user's hands"
[ $fail -eq 0 ] || { echo "--- program output"; tail -n 30 "$home/out.txt"; }
exit $fail

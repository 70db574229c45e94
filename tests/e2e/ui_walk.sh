#!/usr/bin/env bash
# The real program's windows on an X display, walked the way assistive technology walks them
# (AT-SPI): the main window opens, every page of the sidebar shows its own controls, and the
# windows the pages open come up. With LARK_E2E_SHOTS set to a folder, a screenshot of each
# page is left there.
set -u
. "$(dirname "$0")/ui_session.sh"
. "$(dirname "$0")/home.sh"
. "$(dirname "$0")/x_desk.sh"
ui="$(dirname "$0")/ui.py"
for tool in Xvfb openbox xprop import xdotool zbarimg; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIP: python3-pyatspi is not installed"; exit 0; }
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$home"; }
trap cleanup EXIT
unset WAYLAND_DISPLAY XDG_SESSION_TYPE

x_desk 1280x800

# Set up before: onboarding seen, so the main window opens on the overview (there is no tray).
mkdir -p "$XDG_CONFIG_HOME/Larkspindle"
echo '{"Larkspindle.onboarding.seen": true}' >"$XDG_CONFIG_HOME/Larkspindle/defaults.json"
log="$XDG_DATA_HOME/Larkspindle/larkspindle.log"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$program" >"$home/out.txt" 2>&1 &
pid=$!
pids+=($pid)

fail=0
step() { # what, then the command
  local what="$1"
  shift
  "$@" || { echo "FAILED: $what"; fail=1; }
}
shot() {
  [ -n "${LARK_E2E_SHOTS:-}" ] || return 0
  sleep 0.5
  import -window root "$LARK_E2E_SHOTS/$1.png" 2>/dev/null
}
ui() { /usr/bin/python3 "$ui" "$pid" "$@"; }

step "the main window opens" ui wait "내 커서" "list item"

# Each page: its sidebar row, then a control only that page has.
pages=(
  "내 커서|커서 추가"
  "관제|실제 커서"
  "모니터|디스플레이 배치"
  "AI 커서|자동화 커서 추가"
  "대화|보내기"
  "보관함|추천순"
  "설정|업데이트 확인"
)
for row in "${pages[@]}"; do
  name="${row%%|*}"
  mark="${row#*|}"
  step "the page $name" ui select "$name"
  step "the page $name shows '$mark'" ui wait "$mark"
  shot "page-$name"
done

# The overview adds a cursor through the running engine.
step "the overview page again" ui select "내 커서"
step "one cursor at the start" ui wait "1/9개"
step "adding a cursor" ui press "커서 추가"
step "two cursors" ui wait "2/9개"
shot "overview-added"

# The AI page stops every automation cursor through the running desk (its button follows the
# desk), and starts them again.
step "the AI page again" ui select "AI 커서"
step "stopping the automation cursors" ui press "정지" "push button"
step "stopped" ui wait "다시 시작" "push button"
step "starting them again" ui press "다시 시작" "push button"
step "running" ui wait "정지" "push button"

# The installer preview from the general tab: the simulated copy runs to its end, and going on
# opens the setup guide in its place.
step "the settings page" ui select "설정"
step "the installer preview" ui press "설치 화면 미리보기…"
step "the preview is ready" ui wait "설치 과정을 미리 확인합니다."
step "starting the copy" ui press "설치 미리보기" "push button"
step "copying" ui wait "복사 과정 미리보기 중…"
step "the copy ends" ui wait "설치 미리보기를 마쳤습니다."
shot "installer-complete"
step "going on to the setup" ui press "설정 시작" "push button"
step "the preview closes" ui gone "설치 미리보기를 마쳤습니다."
step "the setup guide follows" ui wait "라크스핀들에 오신 것을 환영합니다"
step "step 1/5" ui wait "1/5단계"
step "to the permissions" ui press "계속" "push button"
step "the permissions step" ui wait "시스템 권한 확인"
step "to the first cursor" ui press "계속" "push button"
step "the cursor step" ui wait "첫 번째 커서 설정"
step "choosing 64px" ui press "64px"
step "the preview follows the size" ui wait "크기: 64px"
step "to the practice" ui press "계속" "push button"
step "the practice step" ui wait "두 번 눌러보세요"
# The shortcut as the user presses it; the on-screen button would not count.
step "pressing the shortcut" xdotool key ctrl+alt+m
step "the practice cursor shows" ui wait "커서가 나타났습니다."
step "pressing it again" xdotool key ctrl+alt+m
step "the practice is done" ui wait "연습 완료"
shot "onboarding-practice"
step "to the summary" ui press "계속" "push button"
step "the summary" ui wait "완료하고 시작" "push button"
step "finishing" ui press "완료하고 시작" "push button"
step "the setup guide closes" ui gone "완료하고 시작"
# What the guide saved, read from the user defaults: the store's snapshot is one JSON text there.
saved() {
  /usr/bin/python3 -c 'import json, sys
d = json.load(open(sys.argv[1]))
print(json.loads(d["Larkspindle.frontend.v1"])["preferences"][sys.argv[2]])' \
    "$XDG_CONFIG_HOME/Larkspindle/defaults.json" "$1" 2>/dev/null
}
step "the size is kept" test "$(saved cursorSize)" = 64

# The phone connection window from the settings' input-devices tab: its code is the address of
# the phone page with the pairing token.
step "the settings page" ui select "설정"
step "the input-devices tab" ui choose "일반" "입력 기기"
step "the phone connection button" ui press "휴대폰 연결하기(QR)…"
if [ "$LARK_UI_NETNS" = own ]; then
  token=$(cat "$XDG_DATA_HOME/Larkspindle/token" 2>/dev/null)
  expected="http://192.168.77.2:58300/?t=$(/usr/bin/python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$token")"
  step "the phone connection window" ui wait "휴대폰 카메라로 찍어 여세요"
  window=$(xdotool search --name '^휴대폰 연결$' 2>/dev/null | head -n1)
  sleep 0.5
  import -window "${window:-root}" "$home/qr.png" 2>/dev/null
  decoded=$(zbarimg -q --raw "$home/qr.png" 2>/dev/null | head -n1)
  [ "$decoded" = "$expected" ] || { echo "FAILED: the code reads '$decoded', not '$expected'"; fail=1; }
  [ -n "${LARK_E2E_SHOTS:-}" ] && cp "$home/qr.png" "$LARK_E2E_SHOTS/phone-window.png"
else
  echo "SKIP (part): no network of our own to give the phone page an address; the alert shows instead"
  step "the alert without an address" ui wait "와이파이 주소를 못 찾았어요"
fi

kill -TERM "$pid"
wait "$pid" || { echo "the program did not end cleanly"; fail=1; }
[ $fail -eq 0 ] && echo "every page opened and showed its own controls"
[ $fail -eq 0 ] || { echo "--- program output"; tail -n 30 "$home/out.txt"; }
exit $fail

#!/usr/bin/env bash
# Every text the real program shows, read the way assistive technology reads it (AT-SPI), in
# Korean and then, after a live switch, in English: the main window's pages and menus, the
# sheets the pages open, every settings tab, the setup guide's steps, the phone window, the
# prompt that asks before another program drives the pointer, and the notes beside the
# cursors. texts_check.py fails on the other desktop's key symbols and names, and on Korean in
# the English interface. With LARK_E2E_SHOTS set to a folder, screenshots are left there.
set -u
if [ -z "${LARK_UI_NETNS:-}" ]; then
  if command -v unshare >/dev/null && command -v ip >/dev/null && unshare -n true 2>/dev/null; then
    exec env LARK_UI_NETNS=own unshare -n bash "$0" "$@"
  fi
  export LARK_UI_NETNS=none
fi
if [ "$LARK_UI_NETNS" = own ] && [ -z "${LARK_UI_SESSION:-}" ]; then
  ip link set lo up
  if ip link add lark0 type veth peer name lark1 2>/dev/null; then
    ip addr add 192.168.77.2/24 dev lark0 && ip link set lark0 up && ip link set lark1 up
  else
    LARK_UI_NETNS=bare
  fi
fi
if [ -z "${LARK_UI_SESSION:-}" ]; then
  command -v dbus-run-session >/dev/null || { echo "SKIP: dbus-run-session is not installed"; exit 0; }
  # A session bus of our own, with a home and runtime folder of its own: the accessibility
  # bus it starts puts its socket there, not in a folder other tests share and remove.
  session="$(mktemp -d)"
  chmod 700 "$session"
  env LARK_UI_SESSION=1 HOME="$session" XDG_RUNTIME_DIR="$session" dbus-run-session -- \
    bash "$0" "$@" 2> >(grep -v '^dbus-daemon\|SpiRegistry' >&2)
  status=$?
  rm -rf "$session"
  exit $status
fi
. "$(dirname "$0")/home.sh"
here="$(dirname "$0")"
for tool in Xvfb openbox xprop import xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIP: python3-pyatspi is not installed"; exit 0; }
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$home"; }
trap cleanup EXIT
unset WAYLAND_DISPLAY XDG_SESSION_TYPE

Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x800x24 3>"$home/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$home/display" ] && break; sleep 0.1; done
[ -s "$home/display" ] || { echo "SKIP: Xvfb did not start"; exit 0; }
export DISPLAY=":$(head -n1 "$home/display")"
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
sleep 1

mkdir -p "$XDG_CONFIG_HOME/Larkspindle"
echo '{"Larkspindle.onboarding.seen": true}' >"$XDG_CONFIG_HOME/Larkspindle/defaults.json"
log="$XDG_DATA_HOME/Larkspindle/larkspindle.log"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$program" >"$home/out.txt" 2>&1 &
pid=$!
pids+=($pid)

fail=0
lang=ko
step() {
  local what="$1"
  shift
  "$@" || { echo "FAILED ($lang): $what"; fail=1; }
}
# The text of the current language: t KOREAN ENGLISH.
t() { if [ "$lang" = en ]; then printf '%s' "$2"; else printf '%s' "$1"; fi; }
shot() {
  [ -n "${LARK_E2E_SHOTS:-}" ] || return 0
  sleep 0.5
  import -window "${2:-root}" "$LARK_E2E_SHOTS/$1.png" 2>/dev/null
}
# An accessibility client that loses the bus under load dies of a signal: it is asked again.
again() {
  local n status
  for n in 1 2 3; do
    "$@"
    status=$?
    [ $status -le 128 ] && return $status
    sleep 1
  done
  return $status
}
ui() { again /usr/bin/python3 "$here/ui.py" "$pid" "$@"; }
check() { step "the texts of $1" again /usr/bin/python3 "$here/texts_check.py" "$pid" "$lang" "$1"; }
# Closes the sheet or window in front the way a keyboard user does.
escape() { xdotool key Escape; sleep 0.3; }

walk() {
  step "the main window" ui wait "$(t "내 커서" "My Cursors")" "list item"
  check "the main window and its menus"

  local pages=(
    "내 커서|커서 추가|My Cursors|Add Cursor"
    "관제|실제 커서|Monitor|Real Pointer"
    "모니터|디스플레이 배치|Displays|Display Arrangement"
    "AI 커서|자동화 커서 추가|AI Cursors|Add Automation Cursor"
    "대화|보내기|Chat|Send"
    "보관함|추천순|Library|Recommended"
  )
  local row ko kmark en emark
  for row in "${pages[@]}"; do
    IFS='|' read -r ko kmark en emark <<<"$row"
    step "the page $ko" ui select "$(t "$ko" "$en")"
    step "the page $ko shows its controls" ui wait "$(t "$kmark" "$emark")"
    check "the page $(t "$ko" "$en")"
  done

  # The sheet the AI page opens: an automation cursor's editor.
  step "the AI page" ui select "$(t "AI 커서" "AI Cursors")"
  if [ "$lang" = ko ]; then
    step "an automation cursor" ui press "자동화 커서 추가"
  fi
  step "the role editor" ui press "$(t "설정…" "Settings…")" "push button"
  step "the role editor shows" ui wait "$(t "취소" "Cancel")" "push button"
  check "the role editor"
  step "closing the role editor" ui press "$(t "취소" "Cancel")" "push button"

  # The settings page, tab by tab.
  step "the settings page" ui select "$(t "설정" "Settings")"
  step "the general tab" ui wait "$(t "업데이트 확인" "Check for Updates")"
  local tabs=("일반|General" "커서|Cursor" "단축키|Shortcuts" "입력 기기|Input Devices"
    "AI 커서|AI Cursors" "채팅|Chat" "개인정보|Privacy" "권한·진단|Permissions" "정보|About")
  local now
  now="$(t "일반" "General")"
  for row in "${tabs[@]}"; do
    IFS='|' read -r ko en <<<"$row"
    if [ "$(t "$ko" "$en")" != "$now" ]; then
      step "the tab $ko" ui choose "$now" "$(t "$ko" "$en")"
      now="$(t "$ko" "$en")"
    fi
    check "the settings tab $now"
    case "$ko" in
      입력\ 기기) shot "devices-$lang" ;;
      권한·진단)
        shot "permissions-$lang"
        # The input-devices row's sheet, where this account cannot read /dev/input.
        if ui wait "$(t "방법 보기…" "How To…")" "push button" 2>/dev/null; then
          step "the input-devices sheet" ui press "$(t "방법 보기…" "How To…")" "push button"
          step "the sheet shows the command" ui wait "sudo usermod -aG input \$USER"
          check "the input-devices sheet"
          step "closing the sheet" ui press "$(t "닫기" "Close")" "push button"
        fi
        ;;
    esac
  done

  # The phone window (or, without an address, its alert).
  step "back to the input-devices tab" ui choose "$now" "$(t "입력 기기" "Input Devices")"
  now="$(t "입력 기기" "Input Devices")"
  step "the phone connection button" ui press "$(t "휴대폰 연결하기(QR)…" "Connect a Phone (QR)…")"
  if [ "$LARK_UI_NETNS" = own ]; then
    step "the phone window" ui wait "$(t "휴대폰 카메라로 찍어 여세요" "Scan with the phone's camera to open")"
    check "the phone window"
    window=$(xdotool search --name "^$(t "휴대폰 연결" "Connect a Phone")\$" 2>/dev/null | head -n1)
    shot "qr-window-$lang" "${window:-root}"
    [ -n "$window" ] && xdotool windowclose "$window" 2>/dev/null
  else
    step "the alert without an address" ui wait "$(t "와이파이 주소를 못 찾았어요" "No Wi-Fi address found")"
    check "the phone alert"
    step "closing the alert" ui press "OK" "push button"
  fi

  # The setup guide, step by step, from the general tab.
  step "back to the general tab" ui choose "$now" "$(t "일반" "General")"
  step "the setup guide" ui press "$(t "설정 도우미…" "Setup Assistant…")" "push button"
  local s
  for s in 1 2 3 4 5; do
    step "step $s/5" ui wait "$(t "$s/5단계" "Step $s of 5")"
    check "the setup guide's step $s"
    [ "$s" = 2 ] && shot "onboarding-permissions-$lang"
    [ "$s" = 4 ] && shot "onboarding-shortcut-$lang"
    [ "$s" -lt 5 ] && step "on from step $s" ui press "$(t "계속" "Continue")" "push button"
  done
  step "closing the guide" ui press "$(t "나중에 설정" "Set Up Later")" "push button"
  step "the guide closes" ui gone "$(t "5/5단계" "Step 5 of 5")"

  # The notes beside the cursors: a cursor that does not exist, a second cursor's badge and
  # typing mode's note, all pressed as hot keys.
  xdotool key ctrl+alt+7
  step "the note of a missing cursor" ui wait "$(t "내 커서 · 커서 7이 없어요 · Ctrl+Alt+N 추가" "Default cursor · There is no cursor 7 · Ctrl+Alt+N adds one")"
  check "the note of a missing cursor"
  xdotool key ctrl+alt+n
  step "a second cursor" ui wait "$(t "커서 2" "Cursor 2")"
  xdotool key ctrl+alt+t
  sleep 1
  check "the badges of two cursors in typing mode"
  shot "cursor-notes-$lang"
  xdotool key ctrl+alt+t
  xdotool key ctrl+alt+m

  # The prompt: another program (xdotool here) moves the real pointer.
  xdotool mousemove 200 200 mousemove 260 240
  if ui wait "$(t "5분 막기" "Block 5 min")" "push button" 2>/dev/null; then
    check "the prompt panel"
    shot "prompt-$lang"
    step "blocking" ui press "$(t "5분 막기" "Block 5 min")" "push button"
  else
    echo "FAILED ($lang): the prompt did not come when another program moved the pointer"
    fail=1
  fi
}

walk

# A live switch to English: everything already open follows at once.
lang=en
step "the settings page" ui select "설정"
step "the language picker" ui choose "한국어" "English"
walk

kill -TERM "$pid"
wait "$pid" || { echo "the program did not end cleanly"; fail=1; }
[ $fail -eq 0 ] && echo "every text read true for Linux, in Korean and in English"
[ $fail -eq 0 ] || { echo "--- program output"; tail -n 30 "$home/out.txt"; }
exit $fail

#!/usr/bin/env bash
# The real program on a desktop the user sits at (a nested desktop with openbox, the user's own
# keyboard through `hand`), read through the accessibility tree and the window list:
#   - on a first start the setup guide opens in front with the keyboard focus;
#   - the settings window closes with Escape and with Ctrl+W;
#   - buttons that show only a symbol have names, in Korean and in English;
#   - the approval preview opens from the user's click on "미리 보기…" beside the confirmation
#     setting, and each of its three answers (the user's clicks) closes it and says which;
#   - Ctrl+W closes the main window's sheets as Escape does.
set -u
. "$(dirname "$0")/home.sh"
. "$(dirname "$0")/nested_desktop.sh"
ui="$(dirname "$0")/ui.py"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIP: python3-pyatspi is not installed"; exit 0; }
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
# A window of the program with exactly this title is on screen.
shown() { xdotool search --onlyvisible --pid "$pid" --name "^$1\$" >/dev/null 2>&1; }
until_shown() { for _ in $(seq 1 100); do shown "$1" && return 0; sleep 0.2; done; return 1; }
start() {
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$program" >>"$home/out.txt" 2>&1 &
  pid=$!
}
stop() {
  kill -TERM "$pid"
  wait "$pid" || { echo "the program did not end cleanly"; fail=1; }
  pid=
}

# A first start: the setup guide opens in front with the keyboard; Return goes on and Escape
# puts the setup off. Twice, as the window manager's order may differ from start to start.
for round in 1 2; do
  start
  step "the setup guide opens (start $round)" ui wait "1/5단계"
  step "the setup guide is on screen (start $round)" until_shown "설정 도우미"
  sleep 1
  active=$(xdotool getactivewindow getwindowname 2>/dev/null)
  [ "$active" = "설정 도우미" ] ||
    { echo "FAILED: on start $round the active window is '$active', not the setup guide"; fail=1; }
  hand key Return
  step "Return goes on to the permissions (start $round)" ui wait "2/5단계"
  hand key Escape
  step "Escape puts the setup off (start $round)" ui gone "2/5단계"
  stop
done

# From here on, a program that has been set up.
mkdir -p "$XDG_CONFIG_HOME/Larkspindle"
echo '{"Larkspindle.onboarding.seen": true}' >"$XDG_CONFIG_HOME/Larkspindle/defaults.json"
start

step "the main window opens" ui wait "내 커서" "list item"
step "the main window is on screen" until_shown "라크스핀들"
sleep 1

# The settings window, opened and closed with the user's keys.
for closing in Escape ctrl+w; do
  hand key ctrl+comma
  step "Ctrl+, opens the settings window" until_shown "설정"
  step "the settings window shows its page" ui wait "업데이트 확인"
  sleep 0.5
  hand key "$closing"
  # Its page's button is the settings window's alone while the main window shows the overview.
  step "$closing closes the settings window" ui gone "업데이트 확인"
  step "the main window stays after $closing" shown "라크스핀들"
done

# The user's mouse on the middle of an element found in the accessibility tree.
hand_click() { # NAME [ROLE]
  local x y w h
  read -r x y w h <<<"$(ui box "$@")"
  [ -n "${h:-}" ] || return 1
  hand mousemove "$((x + w / 2))" "$((y + h / 2))"
  sleep 0.2
  hand click 1
}
settings_on_ai_tab() {
  hand key ctrl+comma
  until_shown "설정" && ui wait "미리 보기…" "push button"
}
hand key ctrl+comma
step "the settings window for the AI tab" until_shown "설정"
step "the AI tab" ui choose "일반" "AI 커서"
for answer in "거절|미리보기 동작을 거절했어요." \
  "계속 허용|계속 허용 UI를 확인했어요. 실제 권한은 바뀌지 않았어요." \
  "이번만 허용|이번 동작을 허용하는 UI를 확인했어요."; do
  button="${answer%%|*}" told="${answer#*|}"
  step "the AI tab before '$button'" settings_on_ai_tab
  sleep 0.5
  step "the user's click on '미리 보기…' (for '$button')" hand_click "미리 보기…" "push button"
  step "the approval preview opens (for '$button')" ui wait "이 메일을 보내도 될까요?"
  sleep 0.5
  step "the user's click on '$button'" hand_click "$button" "push button"
  # The toast shows for three seconds: looked for first.
  step "'$button' is told: $told" ui wait "$told"
  step "'$button' closes the preview" ui gone "이 메일을 보내도 될까요?"
done

# Ctrl+W ends a sheet as Escape does: the preview is refused, the setup guide put off.
step "the AI tab for Ctrl+W" settings_on_ai_tab
sleep 0.5
step "the preview for Ctrl+W" hand_click "미리 보기…" "push button"
step "the preview opens for Ctrl+W" ui wait "이 메일을 보내도 될까요?"
sleep 0.5
hand key ctrl+w
step "Ctrl+W refused it" ui wait "미리보기 동작을 거절했어요."
step "Ctrl+W closes the preview" ui gone "이 메일을 보내도 될까요?"
step "the main window stays after the preview's Ctrl+W" shown "라크스핀들"
step "the setup guide for Ctrl+W" ui press "설정 도우미" "push button"
step "the setup guide opens" ui wait "1/5단계"
sleep 0.5
hand key ctrl+w
step "Ctrl+W puts the setup guide off" ui gone "1/5단계"
step "the main window stays after the guide's Ctrl+W" shown "라크스핀들"

# Symbol-only buttons carry names: the sidebar's "?" and each row's "⋯".
step "the overview" ui select "내 커서"
step "a second cursor" ui press "커서 추가"
step "two cursors" ui wait "2/9개"
step "the '?' is named" ui wait "설정 도우미" "push button"
step "the '⋯' of the first row is named" ui wait "기본 커서 메뉴" "push button"


# In English the same buttons carry English names.
step "the settings page" ui select "설정"
step "choosing English" ui choose "한국어" "English"
step "the overview in English" ui select "My Cursors"
step "the '?' is named in English" ui wait "Setup Assistant" "push button"
step "the '⋯' is named in English" ui wait "Default cursor menu" "push button"

stop
[ $fail -eq 0 ] && echo "the windows answer the user's keys and name their buttons"
[ $fail -eq 0 ] || { echo "--- program output"; tail -n 30 "$home/out.txt"; }
exit $fail

#!/usr/bin/env bash
# A GNOME-like Wayland session (mutter headless, with XWayland and Qt's Wayland plugin) and a
# native terminal that records every line typed into it, typed on the seat as a person types
# (mutter's remote-desktop service: the keys go to whichever window has the focus).
# On Qt's Wayland platform, asked for with "-platform wayland" and then with no X display to
# go through, the program shows no cursor window: the terminal keeps every key while an agent's
# cursor appears, moves and clicks, and the log and the guide give the true cause. Through
# XWayland the guide's practice step and the shortcut tab say what the hot keys reach, and the
# command a desktop shortcut runs, with only the session's environment, summons the cursor and
# sends it back through the running copy.
set -u
seat_keys="$2"
. "$(dirname "$0")/home.sh"
ui_py="$(dirname "$0")/ui.py"
for tool in mutter Xwayland weston-terminal dbus-daemon curl xprop xdotool setsid; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 ||
  { echo "SKIP: Qt's Wayland plugin (qt6-wayland) is not installed"; exit 0; }
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIP: python3-pyatspi is not installed"; exit 0; }
[ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix 2>/dev/null ||
  { echo "SKIP: /tmp/.X11-unix is missing and cannot be made"; exit 0; }
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  rm -rf "$home"
}
trap cleanup EXIT
unset QT_QPA_PLATFORM DISPLAY WAYLAND_DISPLAY XAUTHORITY XDG_SESSION_TYPE XDG_CURRENT_DESKTOP DBUS_SESSION_BUS_ADDRESS
# As a desktop session has it: the program's folders under the home, not named apart.
export HOME="$home"
unset XDG_DATA_HOME XDG_CONFIG_HOME
data="$HOME/.local/share/Larkspindle"
log="$data/larkspindle.log"

dbus-daemon --session --fork --nopidfile --print-address=3 --print-pid=4 3>"$home/bus" 4>"$home/buspid"
pids+=($(cat "$home/buspid"))
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$home/bus")
socket="wl-lark-$$"
mutter --wayland --headless --virtual-monitor 1920x1080 --wayland-display="$socket" \
  >"$home/mutter.txt" 2>&1 &
pids+=($!)
for _ in $(seq 1 150); do grep -q 'Using public X11 display' "$home/mutter.txt" && break; sleep 0.1; done
number=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$home/mutter.txt")
[ -n "$number" ] || { echo "mutter started no XWayland:"; cat "$home/mutter.txt"; exit 1; }
export WAYLAND_DISPLAY="$socket" DISPLAY="$number" XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME
export XAUTHORITY=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth* 2>/dev/null | head -n1)
for _ in $(seq 1 150); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done

# The user's keyboard; its session lasts as long as it runs.
coproc seat { "$seat_keys" 2>"$home/seat.txt"; }
pids+=($seat_PID)
read -r -t 20 said <&"${seat[0]}" && [ "$said" = ready ] ||
  { echo "no keyboard on the seat:"; cat "$home/seat.txt"; exit 1; }

# One agent role; the guide not yet seen, so it opens at start.
mkdir -p "$HOME/.config/Larkspindle"
snapshot='{"cursors":[{"id":"6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8","name":"내 커서","skinID":1,"colorIndex":0,"display":"고정 안 함","target":"대기 중"}],"preferences":{"launchAtLogin":false,"cursorSize":48,"inactiveOpacity":0.45,"hideAfter":2,"clickRipple":true,"hideFromCapture":true,"autoSummon":false,"observeAI":true,"requireConfirmation":false,"bubbleSeconds":4,"chatSound":true,"keepDays":30,"trackpadSpeed":1,"mouseSpeed":1,"keyboardStep":8,"theme":"시스템","aiPolicy":"금지 앱만 막기","humanWindow":"그냥 하기","language":"ko","autoRolesRaw":[{"id":"agent-e2e","name":"E2E","rank":"lead","canClick":true,"canType":true,"canScroll":true,"apps":[],"skinID":1,"colorIndex":0}]},"messages":[]}'
python3 -c 'import json,sys; print(json.dumps({"Larkspindle.frontend.v1": sys.argv[1]}))' "$snapshot" \
  >"$HOME/.config/Larkspindle/defaults.json"

fail=0
pid=""
mark=0
since() { tail -n +$((mark + 1)) "$log" 2>/dev/null; } # this run's log
start() { # the command line; sets pid once the program is ready
  mark=$(cat "$log" 2>/dev/null | wc -l)
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@" >"$home/out.txt" 2>&1 &
  pid=$!
  pids+=($pid)
  for _ in $(seq 1 300); do
    since | grep -q " 모니터 .*개 커서 " && [ -s "$data/agent-token" ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "the program did not start: $*"; cat "$home/out.txt"; exit 1
}
stop() {
  kill -TERM "$pid"
  wait "$pid" || { echo "the program did not end cleanly"; tail -n 20 "$home/out.txt"; fail=1; }
}
act() {
  curl -s --max-time 10 -H "Authorization: Bearer $(cat "$data/agent-token")" \
    -H 'Content-Type: application/json' -d "$1" http://127.0.0.1:58310/v1/act
}
ui() { /usr/bin/python3 "$ui_py" "$pid" "$@"; }
step() { # what, then the command
  local what="$1"
  shift
  "$@" >/dev/null || { echo "FAILED: $what"; fail=1; }
}
once() { # a line that this run's log must hold exactly once
  [ "$(since | grep -cF -- "$1")" -eq 1 ] || { echo "the log does not say once: $1"; since | grep '세션\|커서 창'; fail=1; }
}

# A native terminal, opened after the program's window so that it has the focus, writing what
# it is typed into its record; the typing goes on while an agent acts.
typing_survives_the_agent() { # what the run is, for the messages
  local record="$home/typed-${1// /-}.txt"
  # The program's window first: shown later, it would take the focus from the terminal.
  ui wait "라크스핀들에 오신 것을 환영합니다" >/dev/null || { echo "$1: the guide did not open"; fail=1; }
  sleep 1
  printf '#!/bin/sh\nexec cat >"%s"\n' "$record" >"$home/record.sh"
  chmod +x "$home/record.sh"
  weston-terminal --shell="$home/record.sh" >/dev/null 2>&1 &
  local terminal=$!
  pids+=($terminal)
  type_line() { # the line; true once the terminal's record holds it
    echo "$1" >&"${seat[1]}"
    read -r -t 10 said <&"${seat[0]}"
    for _ in $(seq 1 50); do grep -qx -- "$1" "$record" 2>/dev/null && return 0; sleep 0.1; done
    return 1
  }
  # The terminal's window shows and takes the focus some time after it starts: keys before
  # that go nowhere, so its first line is typed until one arrives.
  local warm=0
  for _ in $(seq 1 30); do type_line "ready" && { warm=1; break; }; done
  [ $warm -eq 1 ] || { echo "$1: the terminal never took the keyboard"; fail=1; return; }
  local expected="ready"
  local i=0
  for action in '{"cursor":"agent-e2e","t":"to","x":700,"y":500}' \
    '{"cursor":"agent-e2e","t":"to","x":900,"y":620}' \
    '{"cursor":"agent-e2e","t":"click"}' '{"cursor":"agent-e2e","t":"to","x":300,"y":300}'; do
    i=$((i + 1))
    act "$action" >>"$home/replies.txt"
    echo >>"$home/replies.txt"
    sleep 0.5 # time for a window to come up and take the keyboard
    expected="$expected"$'\n'"after-$i"
    type_line "after-$i" || { echo "$1: the terminal lost the keys typed after $action"; fail=1; }
  done
  # From the first whole line of the warm-up on (keys typed before the focus came are lost).
  [ "$(sed -n '/^ready$/,$p' "$record")" = "$expected" ] ||
    { echo "$1: the terminal's record is not every line typed:"; cat "$record"; fail=1; }
  kill "$terminal" 2>/dev/null
}

# 1. "-platform wayland" while XWayland runs: the option is the cause, and no cursor window
# comes up to take the keyboard.
start "$program" -platform wayland
once "세션: Wayland, -platform wayland 옵션으로 Wayland 플랫폼 사용"
once "커서 창 표시 안 함"
since | grep -q "XWayland 없음" && { echo "the log blames a missing XWayland:"; since | grep "XWayland 없음"; fail=1; }
typing_survives_the_agent "-platform wayland"
reply=$(act '{"cursor":"agent-e2e","t":"click"}')
case "$reply" in
  *'"why":"noDesktop"'*'-platform wayland'*) ;;
  *) echo "a click was not refused for the option: $reply"; fail=1 ;;
esac
step "the guide opens" ui wait "라크스핀들에 오신 것을 환영합니다"
step "to the permissions" ui press "계속" "push button"
step "the guide names the option and the way back" ui holds "-platform wayland 옵션으로 켜져" label
step "to the first cursor" ui press "계속" "push button"
step "to the practice" ui press "계속" "push button"
step "the practice says the hot keys do not reach the program" ui holds "단축키가 라크스핀들에 닿지 않아요" label
stop

# 2. No X display to go through (as without XWayland): Qt's Wayland platform again.
start env -u DISPLAY "$program"
once "세션: Wayland, XWayland 없음"
once "커서 창 표시 안 함"
typing_survives_the_agent "without XWayland"
stop

# 3. Through XWayland, as it starts by itself.
start "$program"
once "세션: Wayland, XWayland로 실행"
since | grep -q "커서 창 표시 안 함" && { echo "through XWayland the cursors are shown"; fail=1; }
hotkeys="X11 앱의 창에 포커스가 있을 때만 단축키가 라크스핀들에 닿아요"
step "the guide opens" ui wait "라크스핀들에 오신 것을 환영합니다"
step "to the permissions" ui press "계속" "push button"
step "to the first cursor" ui press "계속" "push button"
step "to the practice" ui press "계속" "push button"
step "the practice step says what the hot keys reach" ui holds "$hotkeys" label
step "closing the guide" ui press "나중에 설정" "push button"
step "the settings page" ui select "설정"
step "the shortcut tab" ui choose "일반" "단축키"
said=$(ui holds "$hotkeys" label)
case "$said" in
  *"larkspindle larkspindle://toggle"*) ;;
  *) echo "the shortcut tab does not give the desktop's shortcut: $said"; fail=1 ;;
esac
# What a desktop's shortcut runs: no terminal, the session's variables and nothing else (the
# sanitizer's options are the test build's own).
session=(HOME="$HOME" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8
  XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"
  WAYLAND_DISPLAY="$WAYLAND_DISPLAY" DISPLAY="$DISPLAY" XAUTHORITY="$XAUTHORITY"
  XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME ASAN_OPTIONS="${ASAN_OPTIONS:-}")
for want in "내 커서 부름" "내 커서 돌려보냄"; do
  before=$(since | grep -c "다른 실행에서 받음: larkspindle://toggle")
  env -i "${session[@]}" setsid "$program" larkspindle://toggle </dev/null >"$home/toggle.txt" 2>&1 ||
    { echo "the shortcut's copy failed:"; cat "$home/toggle.txt"; fail=1; }
  for _ in $(seq 1 100); do since | grep -q "$want" && break; sleep 0.1; done
  [ "$(since | grep -c "다른 실행에서 받음: larkspindle://toggle")" -eq $((before + 1)) ] ||
    { echo "the running copy did not get the toggle"; fail=1; }
  since | grep -q "$want" || { echo "the toggle did not do '$want'"; fail=1; }
done
kill -0 "$pid" 2>/dev/null || { echo "the running copy is gone"; fail=1; }
stop

[ $fail -eq 0 ] && echo "on Wayland's platform the native terminal kept every key while an agent acted, and the option was named; through XWayland the hot keys' reach was said and the desktop's toggle command summoned and sent back the cursor"
[ $fail -eq 0 ] || { echo "--- replies"; cat "$home/replies.txt" 2>/dev/null; echo "--- log"; tail -n 30 "$log"; }
exit $fail

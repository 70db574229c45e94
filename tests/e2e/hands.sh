#!/usr/bin/env bash
# The real program under the user's own hands: an Xnest desktop inside Xvfb, where xdotool on
# the outer display is the user's mouse and keyboard (real devices of the desktop under test;
# Xnest's pointer reports absolute positions) and xdotool on the desktop itself is another
# program. One case a run:
#   summon   the summoned cursor follows the user's mouse and clicks with it, summoned by its
#            hot key or by allowing a program on the prompt; the real pointer stays
#   block    a program clicking every 0.5 s, blocked by the user's Ctrl+Alt+Escape, gets no
#            click through before, during or after summoning, and another program's clicks
#            never give the user's mouse back to the real pointer
#   stopped  with the program stopped (SIGSTOP) outside a mode, the user's keys reach an xterm
#            at once
#   taken    a hot key the window manager grabbed first is logged and marked on the
#            shortcut tab
#   lock     the screen locks while typing mode runs, so the mode ends away from the hot
#            keys, as the user presses a hot key: it stays the program's every time, never
#            the focused window's, and the hot keys work on after each lock
set -u
qt_target="$2"
what="$3"
here="$(dirname "$0")"
. "$here/home.sh"
. "$here/nested_desktop.sh"
command -v xterm >/dev/null || { echo "SKIP: xterm is not installed"; exit 0; }
cleanup() {
  [ -n "${pid:-}" ] && kill -CONT "$pid" 2>/dev/null && kill "$pid" 2>/dev/null
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  nested_stop
  rm -rf "$home"
}
trap cleanup EXIT
pids=()
fail=0
problem() { echo "FAILED: $*"; fail=1; }

if [ "$what" = taken ]; then
  # The window manager binds Ctrl+Alt+N (the program's "add a cursor") before the program runs.
  /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIP: python3-pyatspi is not installed"; exit 0; }
  sed 's|<keyboard>|<keyboard><keybind key="C-A-n"><action name="Execute"><command>true</command></action></keybind>|' \
    /etc/xdg/openbox/rc.xml >"$home/rc.xml"
  export NESTED_OPENBOX_RC="$home/rc.xml"
fi
# Wide enough for the windows under test to the right of the main window (open in the middle).
nested_start 1920 1080 || exit 0

# One cursor of the user's, last left at 1100,600 (a summon brings it up there).
mkdir -p "$XDG_CONFIG_HOME/Larkspindle" "$XDG_DATA_HOME/Larkspindle"
echo '{"active":0,"locals":[{"id":"6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8","x":1100,"y":600}]}' \
  >"$XDG_DATA_HOME/Larkspindle/cursors.json"
snapshot='{"cursors":[{"id":"6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8","name":"내 커서","skinID":1,"colorIndex":0,"display":"고정 안 함","target":"대기 중"}],"preferences":{"launchAtLogin":false,"cursorSize":48,"inactiveOpacity":0.45,"hideAfter":2,"clickRipple":true,"hideFromCapture":true,"autoSummon":false,"observeAI":true,"requireConfirmation":false,"bubbleSeconds":4,"chatSound":true,"keepDays":30,"trackpadSpeed":1,"mouseSpeed":1,"keyboardStep":8,"theme":"시스템","aiPolicy":"금지 앱만 막기","humanWindow":"그냥 하기","language":"ko"},"messages":[]}'
/usr/bin/python3 -c 'import json,sys; print(json.dumps({"Larkspindle.frontend.v1": sys.argv[1], "Larkspindle.onboarding.seen": True}))' "$snapshot" \
  >"$XDG_CONFIG_HOME/Larkspindle/defaults.json"
log="$XDG_DATA_HOME/Larkspindle/larkspindle.log"
logged() { grep -c -- "$1" "$log" 2>/dev/null; }
wait_log() { # text [seconds]
  local _
  for _ in $(seq 1 $((${2:-10} * 10))); do
    [ "$(logged "$1")" -gt 0 ] 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
start_program() {
  # A session of its own: stopped in a process group left without a parent outside it, the
  # kernel would hang it up (SIGHUP) the moment it is continued.
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb setsid "$program" >"$home/out.txt" 2>&1 &
  pid=$!
  wait_log "이벤트 탭 시작" 20 || { echo "the program did not start its tap"; tail -n 20 "$home/out.txt"; exit 1; }
  sleep 1 # the tap's recording begins a moment after the tap
}
# Where the program is while it keeps the user waiting: whether the desktop's X server answers
# at all, the state of another process the test started (its first argument, if any), each of
# the program's threads with its state and, where gdb is at hand, its stack.
stuck_report() {
  echo "--- the desktop's X server answers: $(timeout 5 xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 && echo yes || echo no)"
  [ -n "${1:-}" ] && echo "--- $(tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null || echo "process $1 (ended)"):" \
    "$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1) $(cat "/proc/$1/wchan" 2>/dev/null)"
  echo "--- the program's threads (name, state, wait):"
  local t
  for t in /proc/"$pid"/task/*; do
    echo "$(cat "$t/comm") $(sed 's/.*) //' "$t/stat" | cut -d' ' -f1) $(cat "$t/wchan" 2>/dev/null)"
  done
  command -v gdb >/dev/null &&
    timeout 60 gdb -batch -nx -p "$pid" -ex "set print frame-arguments none" -ex "thread apply all bt 12" 2>/dev/null |
    awk '/^Thread /{ pooled = /pooled/ } !pooled && /^(Thread |#)/' | cut -c1-200
}
# The user's hot keys: Ctrl+Alt and one key, pressed and let go by the user's hands.
chord() { hand keydown ctrl keydown alt key "$1" keyup alt keyup ctrl; }
start_qt() { # x y
  QT_QPA_PLATFORM=xcb "$qt_target" QtTarget "$1" "$2" >"$home/qt.txt" 2>/dev/null &
  pids+=($!)
  local _
  for _ in $(seq 1 150); do grep -q '^ready ' "$home/qt.txt" && break; sleep 0.1; done
  ready=$(grep '^ready ' "$home/qt.txt") || { echo "the Qt window did not start"; exit 1; }
}
point() { echo "$ready" | tr ' ' '\n' | grep "^$1=" | cut -d= -f2; }
# Presses the Qt window's pad took at the point x,y (within 3 pixels).
presses_at() {
  grep '^mouse press button=1 ' "$home/qt.txt" | sed 's/.*global=\([-0-9]*\),\([-0-9]*\).*/\1 \2/' |
    awk -v x="$1" -v y="$2" 'function abs(v) { return v < 0 ? -v : v }
      abs($1 - x) <= 3 && abs($2 - y) <= 3 { n++ } END { print n + 0 }'
}

case "$what" in
summon)
  start_qt 1460 150
  pad=$(point pad)
  start_program
  real=$(nested_pointer)
  chord m
  wait_log "내 커서 부름" || problem "the summon key did not summon"
  sleep 0.5
  cx=1100 cy=600 # where the cursor was left
  tx=$((${pad%,*} + 60)) ty=$((${pad#*,} + 50))
  # Two moves of the user's mouse bring it over the pad, then the user clicks.
  hand mousemove_relative -- 20 10
  sleep 0.3
  hand mousemove_relative -- $((tx - cx - 20)) $((ty - cy - 10))
  sleep 0.5
  [ -n "${LARK_E2E_SHOTS:-}" ] && import -window root "$LARK_E2E_SHOTS/summoned-over-the-pad.png" 2>/dev/null
  hand click 1
  for _ in $(seq 1 50); do [ "$(presses_at "$tx" "$ty")" -ge 1 ] && break; sleep 0.1; done
  [ "$(presses_at "$tx" "$ty")" -eq 1 ] ||
    problem "the summoned cursor's click did not land at $tx,$ty: $(grep '^mouse press' "$home/qt.txt" | tr '\n' '|')"
  [ "$(nested_pointer)" = "$real" ] || problem "the real pointer moved: $real -> $(nested_pointer)"
  # Sent back, the mouse moves the real pointer again.
  chord m
  wait_log "내 커서 돌려보냄" || problem "the summon key did not send the cursor back"
  sleep 0.3
  hand mousemove_relative -- 15 15
  sleep 0.5
  [ "$(nested_pointer)" != "$real" ] || problem "sent back, the mouse does not move the real pointer"
  # Allowing a program on the prompt (Ctrl+Alt+Return) summons the cursor as well: the mouse
  # drives it there too. The program warps the real pointer once, before it is asked.
  xdotool mousemove 100 1000 sleep 30 &
  asker=$!
  pids+=($asker)
  wait_log "AI 커서 점유 요청 pid=$asker" 15 || { problem "the program was never asked about"; stuck_report "$asker"; }
  chord Return
  wait_log "AI 커서 점유 허용 pid=$asker" || problem "Ctrl+Alt+Return did not allow it"
  for _ in $(seq 1 50); do [ "$(logged "내 커서 부름")" -ge 2 ] && break; sleep 0.1; done
  [ "$(logged "내 커서 부름")" -ge 2 ] || problem "allowing did not summon the cursor"
  sleep 0.3
  real=$(nested_pointer)
  hand mousemove_relative -- 0 60
  sleep 0.5
  hand click 1
  for _ in $(seq 1 50); do [ "$(presses_at "$tx" $((ty + 60)))" -ge 1 ] && break; sleep 0.1; done
  [ "$(presses_at "$tx" $((ty + 60)))" -eq 1 ] ||
    problem "after allowing, the cursor's click did not land at $tx,$((ty + 60)): $(grep '^mouse press' "$home/qt.txt" | tr '\n' '|')"
  [ "$(nested_pointer)" = "$real" ] || problem "after allowing, the real pointer moved: $real -> $(nested_pointer)"
  kill "$asker" 2>/dev/null
  [ $fail -eq 0 ] && echo "the summoned cursor followed the user's mouse to $tx,$ty and clicked there, and again once summoned by allowing a program; the real pointer stayed"
  ;;

block)
  start_qt 1460 150
  pad=$(point pad)
  px=$((${pad%,*} + 40)) py=$((${pad#*,} + 40))
  xterm -geometry 60x10+1460+620 -title Other >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do other=$(xdotool search --name '^Other$' 2>/dev/null | head -n1); [ -n "$other" ] && break; sleep 0.1; done
  start_program
  # Another program clicks the pad every 0.5 s, from one process.
  xdotool mousemove "$px" "$py" sleep 0.3 click --repeat 100 --delay 500 1 &
  agent=$!
  pids+=($agent)
  wait_log "AI 커서 점유 요청 pid=$agent" 15 || problem "the clicking program was never asked about"
  chord Escape
  wait_log "AI 커서 점유 막음 pid=$agent" || problem "Ctrl+Alt+Escape did not block it"
  sleep 3
  before=$(presses_at "$px" "$py")
  chord m
  wait_log "내 커서 부름" || problem "the summon key did not summon"
  sleep 3
  during=$(presses_at "$px" "$py")
  # A third program clicks into the xterm (sent events); the user allows it.
  xdotool click --repeat 8 --delay 500 --window "$other" 1 &
  clicker=$!
  pids+=($clicker)
  wait_log "AI 커서 점유 요청 pid=$clicker" 15 || problem "the other program was never asked about"
  chord Return
  wait_log "AI 커서 점유 허용 pid=$clicker" || problem "Ctrl+Alt+Return did not allow it"
  sleep 2
  real=$(nested_pointer)
  hand mousemove_relative -- 30 20
  sleep 0.5
  [ "$(nested_pointer)" = "$real" ] ||
    problem "another program's clicks gave the user's mouse back to the real pointer: $real -> $(nested_pointer)"
  [ "$(logged "실제 커서 다시 붙이기")" -eq 0 ] || problem "attaching failed: $(grep '실제 커서' "$log")"
  during=$(presses_at "$px" "$py")
  chord m
  wait_log "내 커서 돌려보냄" || problem "the summon key did not send the cursor back"
  sleep 3
  after=$(presses_at "$px" "$py")
  echo "the blocked program's clicks that reached the window: before summoning $before, while summoned $((during - before)), after $((after - during))"
  [ "$after" -eq 0 ] || problem "the blocked program got clicks through"
  kill "$agent" "$clicker" 2>/dev/null
  ;;

stopped)
  # An xterm that writes every character it is given to a file, one by one.
  xterm -geometry 60x10+100+100 -title Typing -e bash -c "while IFS= read -r -n1 c; do printf '%s' \"\${c:- }\" >>'$home/typed.txt'; done" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do xdotool search --name '^Typing$' >/dev/null 2>&1 && break; sleep 0.1; done
  sleep 0.5
  start_program
  hand mousemove 250 150 click 1 # the user clicks into it (the main window took the focus)
  sleep 0.3
  typed() { cat "$home/typed.txt" 2>/dev/null; }
  hand type --delay 30 "ab"
  for _ in $(seq 1 30); do [ "$(typed)" = ab ] && break; sleep 0.1; done
  [ "$(typed)" = ab ] || problem "with the program running the keys did not reach the xterm: '$(typed)'"
  kill -STOP "$pid"
  sleep 0.3
  hand type --delay 30 "one two"
  for _ in $(seq 1 10); do [ "$(typed)" = "abone two" ] && break; sleep 0.1; done
  [ "$(typed)" = "abone two" ] || problem "with the program stopped the keys did not reach the xterm within 1 s: '$(typed)'"
  kill -CONT "$pid"
  # Running again, its hot keys are its own again.
  chord m
  wait_log "내 커서 부름" || problem "after the stop the summon key did not summon"
  chord m
  [ $fail -eq 0 ] && echo "with the program stopped the user's keys reached the xterm at once: '$(typed)'"
  ;;

taken)
  start_program
  wait_log "데스크톱이 먼저 잡은 단축키" 5 || problem "the hot key the window manager holds was not logged"
  grep -q "데스크톱이 먼저 잡은 단축키.*Ctrl+Alt+N" "$log" || problem "the log does not name Ctrl+Alt+N: $(grep '데스크톱' "$log")"
  ui() { /usr/bin/python3 "$here/ui.py" "$pid" "$@"; }
  ui wait "내 커서" "list item" >/dev/null || problem "the main window did not open"
  ui select "설정" >/dev/null || problem "no settings page"
  ui choose "일반" "단축키" >/dev/null || problem "no shortcut tab"
  ui wait "데스크톱이 먼저 쓰는 중" >/dev/null || problem "the shortcut tab does not mark the taken hot key"
  if [ -n "${LARK_E2E_SHOTS:-}" ]; then
    sleep 0.5
    import -window root "$LARK_E2E_SHOTS/shortcut-taken.png" 2>/dev/null
  fi
  [ $fail -eq 0 ] && echo "the hot key the window manager holds was logged and marked on the shortcut tab"
  ;;
lock)
  # The login manager's part the program asks, on a system bus of the test's own; the test
  # locks and unlocks the session itself.
  eval "$(dbus-daemon --session --fork --print-address=1 --print-pid=1 |
    { read -r a; read -r p; echo "export DBUS_SYSTEM_BUS_ADDRESS='$a'; system_bus=$p"; })"
  pids+=("$system_bus")
  : >"$home/logind.txt" # there before the stand-in's own redirection opens it
  "$(dirname "$qt_target")/lark_fake_logind" >"$home/logind.txt" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do grep -q '^ready' "$home/logind.txt" && break; sleep 0.1; done
  grep -q '^ready' "$home/logind.txt" || { echo "FAILED: no login manager: $(cat "$home/logind.txt")"; exit 1; }
  session() { dbus-send --system --type=signal /org/freedesktop/login1/session/test "org.freedesktop.login1.Session.$1"; }
  start_qt 1460 150
  edit=$(point edit)
  start_program
  ! grep -q "로그인 세션을 찾지 못함\|시스템 버스 없음" "$log" || problem "the program found no session to watch"
  hand mousemove "${edit%,*}" "${edit#*,}" click 1 # the user clicks into the Qt window's field
  sleep 0.5
  seen=$(wc -l <"$home/qt.txt") # what the window got before the rounds
  rounds=30
  for round in $(seq 1 "$rounds"); do
    chord t # typing mode on
    # The lock comes once the program has the mode on: on a busy machine the hot key can
    # reach it later than a signal sent on the bus a moment after it.
    for _ in $(seq 1 100); do [ "$(logged "타이핑 모드 켬")" -ge "$round" ] && break; sleep 0.1; done
    [ "$(logged "타이핑 모드 켬")" -ge "$round" ] ||
      { problem "round $round: the hot key T did not turn typing mode on"; break; }
    session Lock &
    # Ctrl+Alt+9 chooses a ninth cursor, which the user does not have: a hot key that does
    # nothing else.
    hand key --delay 2 ctrl+alt+9 ctrl+alt+9 ctrl+alt+9 ctrl+alt+9 ctrl+alt+9 ctrl+alt+9
    wait $!
    for _ in $(seq 1 50); do [ "$(logged "모두 끔: 화면 잠금")" -ge "$round" ] && break; sleep 0.1; done
    [ "$(logged "모두 끔: 화면 잠금")" -ge "$round" ] ||
      { problem "round $round: the screen lock did not end typing mode"; break; }
    session Unlock
  done
  sleep 0.5
  # Ctrl and Alt themselves go on, as they do without the program.
  tail -n +$((seen + 1)) "$home/qt.txt" | grep '^key press\|^text' |
    grep -v '^key press key=100002[0-3] ' >"$home/leaked.txt"
  [ ! -s "$home/leaked.txt" ] || problem "keys reached the focused window: $(head -n 5 "$home/leaked.txt" | tr '\n' '|')"
  # A Ctrl+Alt key that is no hot key goes on to the window: it does take such keys.
  chord j
  for _ in $(seq 1 30); do grep -q '^key press key=4a ' "$home/qt.txt" && break; sleep 0.1; done
  grep -q '^key press key=4a ' "$home/qt.txt" || problem "the window did not get Ctrl+Alt+J either: $(tail -n +$((seen + 1)) "$home/qt.txt" | tr '\n' '|')"
  [ $fail -eq 0 ] && echo "$rounds times the screen lock ended typing mode as the user pressed Ctrl+Alt+9: no key reached the focused window, T turned the mode on again each time"
  ;;
*)
  echo "no such case: $what"
  exit 2
  ;;
esac

kill -CONT "$pid" 2>/dev/null
kill -TERM "$pid"
wait "$pid" || problem "the program did not end cleanly"
pid=
[ $fail -eq 0 ] || { echo "--- program log"; tail -n 30 "$log"; echo "--- program output"; tail -n 15 "$home/out.txt"; }
exit $fail

#!/usr/bin/env bash
# The user's own keyboard types Ctrl+Alt combinations that are no hot keys (the hold modifiers
# with J) into a focused window of a nested desktop while the program runs: the program's tap
# grabs each press, decides, and passes it on. Every press must reach the window at once, as a
# real press with both modifiers, once, and never only with its release.
#   keypass.sh PROGRAM TYPIST [PRESSES] [chords|releases]
# With "chords" each J is a quick chord of its own (Ctrl, Alt and J together), so it comes just
# as the hold begins and the program detaches the pointer. With "releases" J is let go while a
# hot key is held down (see the typist).
set -u
typist="$2"
presses="${3:-200}"
mode="${4:-}"
here="$(dirname "$0")"
. "$here/home.sh"
. "$here/nested_desktop.sh"
cleanup() {
  if [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; then
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  nested_stop
  rm -rf "$home"
}
trap cleanup EXIT
nested_start 1280 800 || exit 0

mkdir -p "$XDG_CONFIG_HOME/Larkspindle"
echo '{"Larkspindle.onboarding.seen": true}' >"$XDG_CONFIG_HOME/Larkspindle/defaults.json"
log="$XDG_DATA_HOME/Larkspindle/larkspindle.log"
QT_QPA_PLATFORM=xcb setsid "$program" >"$home/out.txt" 2>&1 &
pid=$!
for _ in $(seq 1 200); do grep -q "이벤트 탭 시작" "$log" 2>/dev/null && break; sleep 0.1; done
grep -q "이벤트 탭 시작" "$log" 2>/dev/null ||
  { echo "FAILED: the program did not start its tap"; tail -n 20 "$home/out.txt"; exit 1; }

# The program opens its window as it starts, which takes the focus: on a loaded machine that
# may come after the typist has focused its own window. Its window is waited for (10 s at most).
for _ in $(seq 1 100); do
  [ "$(xdotool getactivewindow getwindowpid 2>/dev/null)" = "$pid" ] && break
  sleep 0.1
done

# A press has 400 ms: far above what a loaded machine takes, far below a key's autorepeat
# (660 ms), the one other event that used to bring a held-up press along.
"$typist" "$OUTER" "$DISPLAY" "$presses" 400 $mode >"$home/typist.txt" 2>&1
status=$?
grep -v '^press ' "$home/typist.txt"
kill -0 "$pid" 2>/dev/null || { echo "FAILED: the program ended while the keys were typed"; status=1; }
if [ "$status" -ne 0 ]; then
  echo "the slowest presses:"
  sort -k3 -n -r "$home/typist.txt" | grep '^press ' | head -n 5
  echo "the program's log:"
  tail -n 15 "$log"
  exit 1
fi

# Whether the user's mouse moves the real pointer of the desktop under test, moved a little
# every 0.3 s for 3 s (the pointer is attached or detached a moment after the keys that ask it).
pointer_follows() {
  local before _
  before=$(nested_pointer)
  for _ in $(seq 1 10); do
    hand mousemove_relative -- 7 5
    sleep 0.3
    [ "$(nested_pointer)" != "$before" ] && return 0
  done
  return 1
}
fail=0
problem() { echo "FAILED: $*"; fail=1; }
case "$mode" in
chords)
  # The pointer is still detached while the hold modifiers are down, and attached after.
  hand keydown ctrl keydown alt
  sleep 0.5
  pointer_follows && problem "with Ctrl+Alt held the user's mouse moved the real pointer"
  hand keyup alt keyup ctrl
  pointer_follows || problem "with Ctrl+Alt let go the user's mouse does not move the real pointer"
  ;;
releases)
  # The last case summoned the cursor: sent back, the mouse moves the real pointer.
  hand keydown ctrl keydown alt key m keyup alt keyup ctrl
  pointer_follows || problem "sent back, the user's mouse does not move the real pointer"
  # A hot key whose hold modifiers are let go before it: the hold ends with them.
  hand keydown ctrl keydown alt keydown period
  sleep 0.3
  hand keyup alt keyup ctrl
  sleep 0.3
  hand keyup period
  pointer_follows ||
    problem "with Ctrl+Alt let go before the hot key, the user's mouse no longer moves the real pointer"
  ;;
esac
[ "$fail" -eq 0 ] || { tail -n 15 "$log"; exit 1; }
case "$mode" in
releases) echo "J let go while a hot key was down came up in the focused window every time," \
  "and Ctrl+Alt let go before the hot key ended the hold" ;;
chords) echo "all $presses quick Ctrl+Alt+J chords reached the focused window at once," \
  "and the pointer was detached while Ctrl+Alt were down" ;;
*) echo "all $presses passed Ctrl+Alt+J presses reached the focused window at once" ;;
esac

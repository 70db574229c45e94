#!/usr/bin/env bash
# The user's own keyboard types Ctrl+Alt combinations that are no hot keys (the hold modifiers
# with J) into a focused window of a nested desktop while the program runs: the program's tap
# grabs each press, decides, and passes it on. Every press must reach the window at once, as a
# real press with both modifiers, once, and never only with its release.
#   keypass.sh PROGRAM TYPIST [PRESSES]
set -u
typist="$2"
presses="${3:-200}"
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

# A press has 400 ms: far above what a loaded machine takes, far below a key's autorepeat
# (660 ms), the one other event that used to bring a held-up press along.
"$typist" "$OUTER" "$DISPLAY" "$presses" 400 >"$home/typist.txt" 2>&1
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
echo "all $presses passed Ctrl+Alt+J presses reached the focused window at once"

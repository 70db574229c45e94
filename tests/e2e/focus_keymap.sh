#!/usr/bin/env bash
# Characters the keymap lacks are typed on spare keycodes bound for the moment. Whether the
# program ends by SIGTERM right after typing, or is killed and started again, the keymap is
# then the one before (core mapping and XKB map alike).
#
# The desktop has no session bus (focus_plain_x.sh), so no window offers its text through
# accessibility and the program types key events: the route that borrows keycodes.
set -u
qt_target="$2"
. "$(dirname "$0")/home.sh"
. "$(dirname "$0")/focus_common.sh"
. "$(dirname "$0")/focus_plain_x.sh"
cleanup() { kill "${pid:-0}" 2>/dev/null; for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$home"; }
trap cleanup EXIT
x_start
focus_profile

keymap() { xmodmap -pke; xkbcomp -xkb "$DISPLAY" - 2>/dev/null; }
keymap >"$home/before.txt"

QT_QPA_PLATFORM=xcb "$qt_target" QtTarget 1450 200 >"$home/target.txt" 2>/dev/null &
pids+=($!)
wait_line "$home/target.txt" '^ready ' 150 || exit 1
edit=$(field "$home/target.txt" edit)

xmodmap -pke >"$home/core-before.txt"
now_ms() { echo $(($(date +%s%N) / 1000000)); }
# Types text the US keymap lacks into the Qt field and returns as soon as a keycode is seen
# bound for it. The text is typed before the answer comes, and its keys are given back half a
# second later: a binding first seen later than a quarter of a second after the answer may be
# gone by the time the caller's signal arrives, so the text is typed again.
type_unbound() {
  agent_to "${edit%,*}" "${edit#*,}"
  act '{"cursor":"agent-e2e","t":"click"}'
  local _try answered
  for _try in $(seq 1 20); do
    act "{\"cursor\":\"agent-e2e\",\"t\":\"text\",\"s\":\"$1\"}"
    answered=$(now_ms)
    for _ in 1 2 3; do
      xmodmap -pke | cmp -s - "$home/core-before.txt" && continue
      [ $(($(now_ms) - answered)) -lt 250 ] && return 0
      break
    done
  done
  echo "no keycode was ever seen bound for '$1' soon enough"; fail=1
}

focus_start
type_unbound "é€"
kill -TERM "$pid"
wait "$pid" || { echo "SIGTERM did not end with 0"; fail=1; }
wait_line "$home/target.txt" '^text .*€$' 50
keymap >"$home/after-term.txt"
if ! diff -q "$home/before.txt" "$home/after-term.txt" >/dev/null; then
  echo "the keymap differs after SIGTERM:"; diff "$home/before.txt" "$home/after-term.txt" | head; fail=1
fi

focus_start
type_unbound "ñ😀"
kill -KILL "$pid"
wait "$pid" 2>/dev/null
keymap >"$home/after-kill.txt"
diff -q "$home/before.txt" "$home/after-kill.txt" >/dev/null &&
  { echo "the kill left nothing bound: this run shows nothing"; fail=1; }
wait_line "$home/target.txt" '^text .*😀$' 50
focus_start
keymap >"$home/after-restart.txt"
if ! diff -q "$home/before.txt" "$home/after-restart.txt" >/dev/null; then
  echo "the keymap differs after SIGKILL and a new start:"
  diff "$home/before.txt" "$home/after-restart.txt" | head; fail=1
fi
grep -q "키 배치 .*되돌림" "$log" || { echo "the new start did not say what it gave back"; fail=1; }
kill -TERM "$pid"
wait "$pid" || { echo "the last run did not end cleanly"; fail=1; }
[ $fail -eq 0 ] && echo "the keymap is the one before after SIGTERM and after SIGKILL plus a start"
[ $fail -eq 0 ] || { echo "--- program output"; tail -n 30 "$home/out.txt"; }
exit $fail

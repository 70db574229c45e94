#!/usr/bin/env bash
# Another program drives the real pointer (XTest, from a program that ends two seconds after
# sending): the prompt that asks about it goes as soon as that program has ended,
# instead of holding the question (and every other program) for its whole countdown.
set -u
. "$(dirname "$0")/home.sh"
. "$(dirname "$0")/focus_common.sh"
. "$(dirname "$0")/focus_plain_x.sh"
cleanup() { kill "${pid:-0}" 2>/dev/null; for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$home"; }
trap cleanup EXIT
x_start
focus_profile
focus_start

children() { xwininfo -root -children | awk '/^ +0x/{print $1}' | sort; }
viewable() { [ -n "$1" ] && xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
children >"$home/before.txt"
# Clicks the real pointer through XTest, then keeps running for two seconds.
python3 -c '
import ctypes, time
x11, xtest = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
d = ctypes.c_void_p(x11.XOpenDisplay(None))
xtest.XTestFakeMotionEvent(d, -1, 400, 300, 0)
xtest.XTestFakeButtonEvent(d, 1, 1, 0)
xtest.XTestFakeButtonEvent(d, 1, 0, 0)
x11.XFlush(d)
time.sleep(2)
' &
asker=$!
wait_line "$log" "AI 커서 점유 요청 pid=$asker" 50 || exit 1
# The prompt: a window that came up since, and is on the screen.
prompt=
for _ in $(seq 1 30); do
  for w in $(children | comm -13 "$home/before.txt" -); do viewable "$w" && prompt=$w; done
  [ -n "$prompt" ] && break
  sleep 0.1
done
[ -n "$prompt" ] || { echo "the prompt never showed"; fail=1; }
wait "$asker"
t0=$(date +%s%N)
for _ in $(seq 1 100); do viewable "${prompt:-}" || break; sleep 0.05; done
t1=$(date +%s%N)
wait_line "$log" "AI 커서 점유 요청 끝남: 프로그램 종료 pid=$asker" 30
viewable "${prompt:-}" && { echo "the prompt stayed up after the asker ended"; fail=1; }
[ $(((t1 - t0) / 1000000)) -lt 2500 ] ||
  { echo "the prompt went $(((t1 - t0) / 1000000)) ms after the asker ended"; fail=1; }

kill -TERM "$pid"
wait "$pid" || { echo "the program did not end cleanly"; fail=1; }
[ $fail -eq 0 ] && echo "a program that ended while asked released the prompt at once"
[ $fail -eq 0 ] || { echo "--- log"; tail -n 30 "$log"; }
exit $fail

#!/usr/bin/env bash
# The gate's prompt stays out of a real taskbar (tint2 under openbox) on every showing: another
# program clicks the real pointer through XTest three times in a row, and each time the prompt
# is up its window carries skip-taskbar and skip-pager in the state the window manager keeps,
# and the taskbar shows no button for it. A plain window shows a button in the same taskbar,
# so the count of buttons is known to see one.
set -u
. "$(dirname "$0")/home.sh"
. "$(dirname "$0")/focus_common.sh"
. "$(dirname "$0")/focus_plain_x.sh"
cleanup() {
  # Only the processes still running ("kill 0" would end the whole process group).
  local p
  for p in "${pid:-}" "${asker:-}" "${plain:-}"; do [ -n "$p" ] && kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$home"
}
trap cleanup EXIT
for tool in tint2 import convert xterm; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
x_start

# A taskbar along the bottom whose buttons are plain magenta squares, so they can be counted.
cat >"$home/tint2rc" <<'RC'
panel_items = T
panel_size = 100% 30
panel_position = bottom center horizontal
panel_background_id = 1
strut_policy = follow_size
rounded = 0
border_width = 0
background_color = #101010 100
rounded = 0
border_width = 0
background_color = #ff00ff 100
taskbar_mode = single_desktop
taskbar_background_id = 0
task_text = 0
task_icon = 0
task_maximum_size = 40 30
task_padding = 2 2
task_background_id = 2
task_active_background_id = 2
task_urgent_background_id = 2
task_iconified_background_id = 2
RC
tint2 -c "$home/tint2rc" >"$home/tint2.txt" 2>&1 &
pids+=($!)
# The number of magenta pixels in the bottom strip: 36x26 for each button.
buttons() {
  import -window root -crop 1920x30+0+1050 "$home/strip.png" 2>/dev/null &&
    convert "$home/strip.png" -fill black +opaque '#ff00ff' -fill white -opaque '#ff00ff' \
      -format '%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null
}
# Waits until the count of buttons' pixels is $1 (or above it with "more").
buttons_become() {
  local want="$1" how="${2:-equal}" now
  for _ in $(seq 1 100); do
    now=$(buttons)
    if [ "$how" = more ]; then [ "${now:-0}" -gt "$want" ] && return 0
    else [ "${now:-x}" = "$want" ] && return 0; fi
    sleep 0.1
  done
  echo "the taskbar's buttons came to ${now:-nothing} pixels, not $how $want" >&2
  return 1
}
for _ in $(seq 1 100); do xprop -root _NET_WORKAREA 2>/dev/null | grep -q ', 1050' && break; sleep 0.1; done

focus_profile
focus_start
sleep 1
base=$(buttons)

# The measurement sees a button: a plain window gets one, and it goes with the window.
xterm -geometry 40x5+300+300 &
plain=$!
buttons_become "$base" more || { echo "FAILED: a plain window shows no button in the taskbar"; fail=1; }
kill "$plain"
wait "$plain" 2>/dev/null
plain=
buttons_become "$base" || fail=1

clients() { xprop -root _NET_CLIENT_LIST | grep -o '0x[0-9a-f]*'; }
ours() { xprop -id "$1" _NET_WM_PID 2>/dev/null | grep -q "= $pid\$"; }
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
for round in 1 2 3; do
  # The windows showing now. The prompt's window is used again each round; gone from view, it
  # may still be on the window manager's list for a moment on a busy machine.
  for w in $(clients); do viewable "$w" && echo "$w"; done >"$home/before.txt"
  # Another program clicks through XTest, then lives on until the round has looked at the
  # prompt: the question goes when its program ends, and on a busy machine a few seconds may
  # pass before it shows and is found.
  python3 -c '
import ctypes, time
x11, xtest = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
d = ctypes.c_void_p(x11.XOpenDisplay(None))
xtest.XTestFakeMotionEvent(d, -1, 400 + 20 * '"$round"', 300, 0)
xtest.XTestFakeButtonEvent(d, 1, 1, 0)
xtest.XTestFakeButtonEvent(d, 1, 0, 0)
x11.XFlush(d)
time.sleep(60)
' &
  asker=$!
  prompt=
  for _ in $(seq 1 100); do
    for w in $(clients); do ours "$w" && viewable "$w" && ! grep -qx "$w" "$home/before.txt" && prompt=$w; done
    [ -n "$prompt" ] && break
    sleep 0.1
  done
  if [ -z "$prompt" ]; then
    echo "FAILED: the prompt never showed (round $round)"
    fail=1
  else
    state=$(xprop -id "$prompt" _NET_WM_STATE _NET_WM_WINDOW_TYPE WM_TRANSIENT_FOR)
    echo "round $round: $state" | tr '\n' ' '
    echo
    for s in _NET_WM_STATE_SKIP_TASKBAR _NET_WM_STATE_SKIP_PAGER; do
      grep -q "$s" <<<"$state" || { echo "FAILED: round $round: the prompt lacks $s"; fail=1; }
    done
    # tint2 has seen the window's state by the time it would draw a button for it.
    sleep 1
    now=$(buttons)
    [ "$now" = "$base" ] ||
      { echo "FAILED: round $round: the taskbar's buttons went from $base to $now pixels"; fail=1; }
  fi
  kill "$asker" 2>/dev/null
  wait "$asker"
  asker=
  for _ in $(seq 1 100); do viewable "${prompt:-0}" || break; sleep 0.1; done
done

kill -TERM "$pid"
wait "$pid" || { echo "the program did not end cleanly"; fail=1; }
pid=
[ $fail -eq 0 ] && echo "the prompt stayed out of the taskbar on every showing"
[ $fail -eq 0 ] || { echo "--- log"; tail -n 30 "$log"; }
exit $fail

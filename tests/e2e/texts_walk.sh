#!/usr/bin/env bash
# Every text the real program shows, read the way assistive technology reads it (AT-SPI), in
# Korean and then, after a live switch, in English (texts_walk.py walks, texts_check.py says
# what is false on Linux). This script gives the program a desktop of its own: an X server with
# a window manager, a session bus, a home, and a network namespace with a Wi-Fi-like address
# so that the phone window has something to offer.
set -u
. "$(dirname "$0")/ui_session.sh"
. "$(dirname "$0")/home.sh"
. "$(dirname "$0")/x_desk.sh"
here="$(dirname "$0")"
for tool in Xvfb openbox xprop import xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIP: python3-pyatspi is not installed"; exit 0; }
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$home"; }
trap cleanup EXIT
unset WAYLAND_DISPLAY XDG_SESSION_TYPE

x_desk 1280x800

mkdir -p "$XDG_CONFIG_HOME/Larkspindle"
echo '{"Larkspindle.onboarding.seen": true}' >"$XDG_CONFIG_HOME/Larkspindle/defaults.json"
log="$XDG_DATA_HOME/Larkspindle/larkspindle.log"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$program" >"$home/out.txt" 2>&1 &
pid=$!
pids+=($pid)

# One accessibility client walks both languages (texts_walk.py says what it reads).
fail=0
/usr/bin/python3 "$here/texts_walk.py" "$pid" "$LARK_UI_NETNS" || fail=1

kill -TERM "$pid"
wait "$pid" || { echo "the program did not end cleanly"; fail=1; }
[ $fail -eq 0 ] && echo "every text read true for Linux, in Korean and in English"
[ $fail -eq 0 ] || { echo "--- program output"; tail -n 30 "$home/out.txt"; }
exit $fail

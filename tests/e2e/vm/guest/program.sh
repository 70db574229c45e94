#!/bin/bash
# In the guest: starts the program from /build as USER with a home of its own (/tmp/lark-USER),
# its own session bus (for the accessibility bus) and the onboarding already seen. Writes the
# program's pid to $home/pid and the bus address to $home/bus.
user="$1"
home="/tmp/lark-$user"
mkdir -p "$home/data" "$home/config/Larkspindle" "$home/run"
chmod 700 "$home/run"
[ -f "$home/config/Larkspindle/defaults.json" ] ||
  echo '{"Larkspindle.onboarding.seen": true}' >"$home/config/Larkspindle/defaults.json"
# A start is known by its own log: the last run's lines are kept aside.
log="$home/data/Larkspindle/larkspindle.log"
[ -f "$log" ] && mv "$log" "$log.before"
chown -R "$user" "$home"
sudo -u "$user" dbus-daemon --session --fork --print-address=1 </dev/null >"$home/bus"
setsid sudo -u "$user" env DISPLAY=:0 HOME="$home" XDG_DATA_HOME="$home/data" \
  XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run" \
  DBUS_SESSION_BUS_ADDRESS="$(cat "$home/bus")" QT_QPA_PLATFORM=xcb \
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 ASAN_OPTIONS=detect_leaks=0 \
  /build/larkspindle </dev/null >"$home/out.txt" 2>&1 &
launcher=$!
for _ in $(seq 240); do
  grep -q "시작" "$home/data/Larkspindle/larkspindle.log" 2>/dev/null && break
  kill -0 "$launcher" 2>/dev/null || break
  sleep 0.5
done
# The program itself, not sudo: assistive technology and signals go to it.
pgrep -n -u "$user" -x larkspindle >"$home/pid"
grep -q "시작" "$home/data/Larkspindle/larkspindle.log" 2>/dev/null

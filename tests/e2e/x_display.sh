#!/usr/bin/env bash
# Starts the program on a real X display (Xvfb) with no platform chosen, so that the check
# for an unopenable display runs and must let it through: the start line, then a clean
# exit on SIGTERM.
set -u
program="$1"
command -v Xvfb >/dev/null || { echo "SKIP: Xvfb is not installed"; exit 0; }
home="$(mktemp -d)"
xvfb=""
cleanup() { [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$home"; }
trap cleanup EXIT
export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY XDG_SESSION_TYPE

# The server picks a free display itself and names it once it listens: a number chosen here
# could be taken by another test's server between the choice and the start, and the program
# would then start on that other server.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$home/display" >"$home/xvfb.txt" 2>&1 &
xvfb=$!
for _ in $(seq 1 300); do [ -s "$home/display" ] && break; sleep 0.1; done
[ -s "$home/display" ] || { echo "SKIP: Xvfb did not start"; cat "$home/xvfb.txt"; exit 0; }
n="$(head -n1 "$home/display")"

log="$XDG_DATA_HOME/Larkspindle/larkspindle.log"
DISPLAY=":$n" "$program" >"$home/out.txt" 2>&1 &
pid=$!
for _ in $(seq 1 200); do
  grep -q "시작 pid=$pid" "$log" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q "시작 pid=$pid" "$log" 2>/dev/null; then
  echo "no start line on display :$n"; cat "$home/out.txt"; kill "$pid" 2>/dev/null; exit 1
fi
kill -TERM "$pid"
wait "$pid"
status=$?
[ "$status" -eq 0 ] || { echo "exit status $status"; cat "$home/out.txt"; exit 1; }
echo "started on the X display :$n and stopped with status 0"

#!/usr/bin/env bash
# After the package is purged, the user's autostart entry that the packaged program wrote
# (package_run.sh kept a copy) starts nothing: the folder copy from the zip, started with it,
# points the entry at itself, and its switch shows on because something now starts at login.
# Usage: package_gone.sh <the folder copy's zip> <the entry the packaged program wrote>
set -u
if [ -z "${LARK_GONE_SESSION:-}" ]; then
  runtime="$(mktemp -d)"
  chmod 700 "$runtime"
  env LARK_GONE_SESSION=1 XDG_RUNTIME_DIR="$runtime" dbus-run-session -- bash "$0" "$@" 2> >(grep -v '^dbus-daemon\|SpiRegistry' >&2)
  code=$?
  rm -rf "$runtime"
  exit $code
fi
zip="$1"
kept="$2"
. "$(dirname "$0")/home.sh"
. "$(dirname "$0")/x_desk.sh"
ui="$(dirname "$0")/ui.py"
unset WAYLAND_DISPLAY XDG_SESSION_TYPE
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$home"; }
trap cleanup EXIT
fail=0
step() { # what, then the command
  local what="$1"
  shift
  "$@" || { echo "FAILED: $what"; fail=1; }
}

entry="$XDG_CONFIG_HOME/autostart/team.quenrol.larkspindle.agent.desktop"
mkdir -p "$XDG_CONFIG_HOME/autostart" "$XDG_CONFIG_HOME/Larkspindle" "$home/opt"
cp "$kept" "$entry"
echo '{"Larkspindle.onboarding.seen": true}' >"$XDG_CONFIG_HOME/Larkspindle/defaults.json"
step "the packaged program's entry starts /usr/bin/larkspindle" grep -qx 'TryExec=/usr/bin/larkspindle' "$entry"
step "which the purge took away" test ! -e /usr/bin/larkspindle
unzip -q "$zip" -d "$home/opt"
copy="$home/opt/Larkspindle/larkspindle"

x_desk 1280x800
log="$XDG_DATA_HOME/Larkspindle/larkspindle.log"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$copy" >"$home/out.txt" 2>&1 &
pid=$!
pids+=($pid)
ui() { /usr/bin/python3 "$ui" "$pid" "$@"; }
started() { for _ in $(seq 1 200); do grep -q " 시작 .* 모니터 " "$log" 2>/dev/null && return 0; sleep 0.1; done; return 1; }
step "the folder copy starts" started
step "the main window opens" ui wait "내 커서" "list item"
# The engine attaches after the start's log line: what it writes then is waited for.
taken_over() { for _ in $(seq 1 100); do grep -qx "Exec=\"$copy\"" "$entry" && return 0; sleep 0.1; done; return 1; }
step "the entry now starts the folder copy" taken_over
step "and the desktop finds it" grep -qx "TryExec=$copy" "$entry"
step "the settings page" ui select "설정"
step "its switch shows the program starts at login" ui is "로그인할 때 켜기" "check box" checked

kill -TERM "$pid"
wait "$pid" || { echo "FAILED: the program did not end cleanly"; fail=1; }
[ $fail -eq 0 ] && echo "after the purge, the folder copy points the autostart entry at itself"
[ $fail -eq 0 ] || { echo "--- entry"; cat "$entry"; echo "--- program output"; tail -n 30 "$home/out.txt"; }
exit $fail

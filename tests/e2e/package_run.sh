#!/usr/bin/env bash
# The installed program (package.sh installed it) on an X display: its window shows, the desktop
# hands it its "larkspindle:" addresses, the login switch writes the autostart entry for the
# installed executable, and the update button says the package manager updates it.
# Usage: package_run.sh <installed executable>
set -u
if [ -z "${LARK_PKG_SESSION:-}" ]; then
  # A session bus of our own, which the accessibility bus hangs off; the accessibility bus
  # keeps its socket in the runtime folder, so a folder of our own keeps it from the buses
  # of tests running beside this one.
  runtime="$(mktemp -d)"
  chmod 700 "$runtime"
  env LARK_PKG_SESSION=1 XDG_RUNTIME_DIR="$runtime" dbus-run-session -- bash "$0" "$@" 2> >(grep -v '^dbus-daemon\|SpiRegistry' >&2)
  code=$?
  rm -rf "$runtime"
  exit $code
fi
. "$(dirname "$0")/home.sh"
. "$(dirname "$0")/x_desk.sh"
ui="$(dirname "$0")/ui.py"
unset WAYLAND_DISPLAY XDG_SESSION_TYPE XDG_CURRENT_DESKTOP DESKTOP_SESSION BROWSER XDG_DATA_DIRS
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$home"; }
trap cleanup EXIT

x_desk 1280x800

# Set up before (the setup guide seen), so the main window opens alone: there is no tray here.
mkdir -p "$XDG_CONFIG_HOME/Larkspindle"
echo '{"Larkspindle.onboarding.seen": true}' >"$XDG_CONFIG_HOME/Larkspindle/defaults.json"
log="$XDG_DATA_HOME/Larkspindle/larkspindle.log"
autostart="$XDG_CONFIG_HOME/autostart/team.quenrol.larkspindle.agent.desktop"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$program" >"$home/out.txt" 2>&1 &
pid=$!
pids+=($pid)

fail=0
step() { # what, then the command
  local what="$1"
  shift
  "$@" || { echo "FAILED: $what"; fail=1; }
}
ui() { /usr/bin/python3 "$ui" "$pid" "$@"; }
window_shows() {
  for _ in $(seq 1 200); do
    [ -n "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null)" ] && return 0
    sleep 0.1
  done
  return 1
}

step "the installed program shows its window" window_shows
step "the main window opens on its overview" ui wait "내 커서" "list item"
if [ -n "${LARK_E2E_SHOTS:-}" ]; then sleep 0.5; import -window root "$LARK_E2E_SHOTS/installed.png" 2>/dev/null; fi
step "it knows itself as installed from the package's folders" grep -q " 시작 /usr/bin " "$log"

# The package's desktop entry claims the scheme; the program writes none of its own into home.
step "xdg-mime names the package's entry" \
  test "$(xdg-mime query default x-scheme-handler/larkspindle 2>/dev/null)" = "team.quenrol.larkspindle.desktop"
step "no entry of its own in the user's folder" \
  test ! -e "$XDG_DATA_HOME/applications/team.quenrol.larkspindle.desktop"
timeout 20 xdg-open "larkspindle://summon" >"$home/open.txt" 2>&1 || { echo "FAILED: xdg-open:"; cat "$home/open.txt"; fail=1; }
reached() {
  for _ in $(seq 1 100); do
    grep -q "다른 실행에서 받음: larkspindle://summon" "$log" && return 0
    sleep 0.1
  done
  return 1
}
step "xdg-open larkspindle://summon reaches the running copy" reached
step "the second copy ended" test -z "$(pgrep -f "^$program larkspindle:")"

# "로그인할 때 켜기" is on by default and the setup guide was finished: the installed program
# put itself in the autostart at once.
exec_line='Exec="/usr/bin/larkspindle"'
step "the autostart entry starts the installed executable" grep -qx "$exec_line" "$autostart"
step "the settings page" ui select "설정"
step "the login switch can be used" ui is "로그인할 때 켜기" "check box" enabled
step "switching it off" ui press "로그인할 때 켜기" "check box"
gone() { for _ in $(seq 1 50); do [ ! -e "$autostart" ] && return 0; sleep 0.1; done; return 1; }
step "the autostart entry is removed" gone
step "switching it on" ui press "로그인할 때 켜기" "check box"
back() { for _ in $(seq 1 50); do grep -qx "$exec_line" "$autostart" 2>/dev/null && return 0; sleep 0.1; done; return 1; }
step "the autostart entry is written again for /usr/bin/larkspindle" back

# Kept for the start after the purge (package_gone.sh).
[ -n "${LARK_PACKAGE_ENTRY:-}" ] && cp "$autostart" "$LARK_PACKAGE_ENTRY"

step "checking for updates" ui press "업데이트 확인"
step "the package manager updates it" ui wait "패키지 관리자로 설치한 프로그램은 패키지 관리자가 업데이트해요."

kill -TERM "$pid"
wait "$pid" || { echo "FAILED: the program did not end cleanly"; fail=1; }
[ $fail -eq 0 ] || { echo "--- program output"; tail -n 30 "$home/out.txt"; echo "--- log"; tail -n 30 "$log"; }
exit $fail

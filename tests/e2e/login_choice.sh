#!/usr/bin/env bash
# "Open at login" on the real program, as a new user meets it: the first start of an installed
# copy registers nothing while the setup guide is open, "나중에 설정" leaves it so, the settings'
# switch shows what is registered and writes or removes the entry at once, and finishing the
# guide with the choice on registers it. Then the copy's folder is moved: the next start points
# the entry at the copy where it now is. Then the copy is gone: the build tree's switch shows
# that nothing would start.
# Usage: login_choice.sh <program in its build tree>
set -u
if [ -z "${LARK_LOGIN_SESSION:-}" ]; then
  command -v dbus-run-session >/dev/null || { echo "SKIP: dbus-run-session is not installed"; exit 0; }
  # A session bus of our own, which the accessibility bus hangs off, in a runtime folder of
  # our own so that the buses of tests running beside this one stay apart.
  runtime="$(mktemp -d)"
  chmod 700 "$runtime"
  env LARK_LOGIN_SESSION=1 XDG_RUNTIME_DIR="$runtime" dbus-run-session -- bash "$0" "$@" 2> >(grep -v '^dbus-daemon\|SpiRegistry' >&2)
  code=$?
  rm -rf "$runtime"
  exit $code
fi
. "$(dirname "$0")/home.sh"
. "$(dirname "$0")/x_desk.sh"
ui="$(dirname "$0")/ui.py"
for tool in Xvfb openbox xprop; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIP: python3-pyatspi is not installed"; exit 0; }
unset WAYLAND_DISPLAY XDG_SESSION_TYPE
pids=()
pid=""
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$home"; }
trap cleanup EXIT

x_desk 1280x800

# The folder copy, as the updater installs it: the executable beside its bundle.
first="$home/opt/Larkspindle"
mkdir -p "$first"
cp "$program" "$first/larkspindle"
cp -r "$(dirname "$program")/Larkspindle_Larkspindle.bundle" "$first/"
entry="$XDG_CONFIG_HOME/autostart/team.quenrol.larkspindle.agent.desktop"
log="$XDG_DATA_HOME/Larkspindle/larkspindle.log"

fail=0
step() { # what, then the command
  local what="$1"
  shift
  "$@" || { echo "FAILED: $what"; fail=1; }
}
ui() { /usr/bin/python3 "$ui" "$pid" "$@"; }
start() { # executable
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$1" >>"$home/out.txt" 2>&1 &
  pid=$!
  pids+=($pid)
  for _ in $(seq 1 200); do grep -q " 시작 .* 모니터 " "$log" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
stop() {
  kill -TERM "$pid"
  wait "$pid" || { echo "FAILED: the program did not end cleanly"; fail=1; }
  : >"$log"
}
appears() { for _ in $(seq 1 100); do [ -e "$entry" ] && return 0; sleep 0.1; done; return 1; }
goes() { for _ in $(seq 1 100); do [ ! -e "$entry" ] && return 0; sleep 0.1; done; return 1; }
starts() { grep -qx "Exec=\"$1\"" "$entry"; }
# The engine attaches after the start's log line: what it writes then is waited for.
comes_to_start() { for _ in $(seq 1 100); do starts "$1" 2>/dev/null && return 0; sleep 0.1; done; return 1; }

# --- the first start: the setup guide is on its first step
step "the first start" start "$first/larkspindle"
step "the setup guide opens on its first step" ui wait "1/5단계"
sleep 2 # the engine has attached and pushed the preferences by now
step "nothing registered while the guide is open" test ! -e "$entry"
step "later" ui press "나중에 설정"
step "the guide closes" ui gone "1/5단계"
step "nothing registered after \"나중에 설정\"" test ! -e "$entry"

step "the settings page" ui select "설정"
step "the switch shows nothing registered" ui is "로그인할 때 켜기" "check box" unchecked
step "switching it on" ui press "로그인할 때 켜기" "check box"
step "the entry is written at once" appears
step "for this copy" comes_to_start "$first/larkspindle"
step "the switch shows it" ui is "로그인할 때 켜기" "check box" checked
step "switching it off" ui press "로그인할 때 켜기" "check box"
step "the entry is removed" goes

step "the setup guide again" ui press "설정 도우미…"
step "it opens" ui wait "1/5단계"
for n in 1 2 3 4; do step "continue $n" ui press "계속"; done
step "the last step" ui wait "5/5단계"
step "the guide's login choice follows the switch (off)" \
  ui is "로그인할 때 라크스핀들 열기" "check box" unchecked
step "nothing registered before the end" test ! -e "$entry"
step "choosing it" ui press "로그인할 때 라크스핀들 열기" "check box"
step "nothing registered before the end" test ! -e "$entry"
step "finishing" ui press "완료하고 시작"
step "the guide's end registers it" appears
step "for this copy" comes_to_start "$first/larkspindle"
stop

# --- the folder moved: the entry would start nothing until the copy points it at itself
moved="$home/elsewhere/Larkspindle"
mkdir -p "$home/elsewhere"
mv "$first" "$moved"
step "the copy at its new place starts" start "$moved/larkspindle"
step "the entry now starts the copy where it is" comes_to_start "$moved/larkspindle"
step "the settings page" ui select "설정"
step "the switch shows it on" ui is "로그인할 때 켜기" "check box" checked
stop

# --- the copy is gone: the build tree (which may not register) shows nothing would start
rm -rf "$moved"
step "the build tree starts" start "$program"
step "the settings page" ui select "설정"
step "its switch shows that nothing starts at login" ui is "로그인할 때 켜기" "check box" unchecked
step "the entry is left as it was" starts "$moved/larkspindle"
stop

[ $fail -eq 0 ] && echo "the autostart entry is written when the user chooses it and follows the copy"
[ $fail -eq 0 ] || { echo "--- program output"; tail -n 30 "$home/out.txt"; }
exit $fail

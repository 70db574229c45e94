#!/usr/bin/env bash
# A build tree on an X display says what it cannot do instead of pretending: "로그인할 때 켜기"
# is disabled with its reason and registers nothing, the update button says this build has no
# update server, and no update check runs on its own (none fails a minute after the start).
# Usage: honest_controls.sh <program in its build tree>
set -u
if [ -z "${LARK_HONEST_SESSION:-}" ]; then
  command -v dbus-run-session >/dev/null || { echo "SKIP: dbus-run-session is not installed"; exit 0; }
  # A session bus of our own, which the accessibility bus hangs off; the accessibility bus
  # keeps its socket in the runtime folder, so a folder of our own keeps it from the buses
  # of tests running beside this one.
  runtime="$(mktemp -d)"
  chmod 700 "$runtime"
  env LARK_HONEST_SESSION=1 XDG_RUNTIME_DIR="$runtime" dbus-run-session -- bash "$0" "$@" 2> >(grep -v '^dbus-daemon\|SpiRegistry' >&2)
  code=$?
  rm -rf "$runtime"
  exit $code
fi
. "$(dirname "$0")/home.sh"
. "$(dirname "$0")/x_desk.sh"
ui="$(dirname "$0")/ui.py"
for tool in Xvfb openbox xprop xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIP: python3-pyatspi is not installed"; exit 0; }
unset WAYLAND_DISPLAY XDG_SESSION_TYPE
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$home"; }
trap cleanup EXIT

x_desk 1280x800

mkdir -p "$XDG_CONFIG_HOME/Larkspindle"
echo '{"Larkspindle.onboarding.seen": true}' >"$XDG_CONFIG_HOME/Larkspindle/defaults.json"
log="$XDG_DATA_HOME/Larkspindle/larkspindle.log"
started=$(date +%s)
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

step "the main window opens" ui wait "내 커서" "list item"
step "the settings page" ui select "설정"
step "the login switch cannot be used here" ui is "로그인할 때 켜기" "check box" disabled
step "it says why" \
  ui wait "설치되지 않은 실행 파일(빌드 폴더)이라 자동 시작 항목을 등록할 수 없어요. 설치한 프로그램에서 켜 주세요."
step "it shows nothing registered" ui is "로그인할 때 켜기" "check box" unchecked
step "and nothing is registered" test ! -e "$XDG_CONFIG_HOME/autostart/team.quenrol.larkspindle.agent.desktop"
step "checking for updates" ui press "업데이트 확인"
step "the build has no update server" ui wait "이 빌드에는 업데이트 서버가 없어요."

# The first automatic check would come a minute after the start: none may run or fail.
step "the about tab" ui choose "일반" "정보"
step "its status says the same" ui wait "이 빌드에는 업데이트 서버가 없어요." "label"
while [ $(($(date +%s) - started)) -lt 70 ]; do sleep 1; done
step "no update check failed on its own" bash -c "! grep -q '업데이트 실패' '$log'"
step "the status still says why" ui wait "이 빌드에는 업데이트 서버가 없어요." "label"
step "no failure is shown" ui gone "업데이트를 받지 못했습니다."

kill -TERM "$pid"
wait "$pid" || { echo "FAILED: the program did not end cleanly"; fail=1; }
[ $fail -eq 0 ] && echo "the build tree's login switch and update button say what this copy cannot do"
[ $fail -eq 0 ] || { echo "--- program output"; tail -n 30 "$home/out.txt"; echo "--- log"; tail -n 20 "$log"; }
exit $fail

#!/usr/bin/env bash
# The program's fixed ports held by another process, as a second user's copy finds them on a
# shared computer: the AI page says AI programs cannot connect and why (the port, another
# program), and the phone window says its server could not open, with the same reason, and
# offers no code. Run in a network namespace of its own (in_netns.sh), so the ports are ours.
# Usage: ports_taken.sh <program>
set -u
if [ -z "${LARK_PORTS_SESSION:-}" ]; then
  command -v dbus-run-session >/dev/null || { echo "SKIP: dbus-run-session is not installed"; exit 0; }
  runtime="$(mktemp -d)"
  chmod 700 "$runtime"
  env LARK_PORTS_SESSION=1 XDG_RUNTIME_DIR="$runtime" dbus-run-session -- bash "$0" "$@" 2> >(grep -v '^dbus-daemon\|SpiRegistry' >&2)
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
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$home"; }
trap cleanup EXIT

# The other process: listening on the agent API's port (loopback) and the phone page's (all
# addresses), as the first user's copy does.
/usr/bin/python3 -c '
import socket, sys, time
held = []
for host, port in (("127.0.0.1", 58310), ("0.0.0.0", 58300)):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((host, port))
    s.listen()
    held.append(s)
print("held", flush=True)
time.sleep(600)
' >"$home/holder.txt" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do grep -q held "$home/holder.txt" && break; sleep 0.1; done
grep -q held "$home/holder.txt" || { echo "FAILED: the ports could not be held"; cat "$home/holder.txt"; exit 1; }

x_desk 1280x800
mkdir -p "$XDG_CONFIG_HOME/Larkspindle"
echo '{"Larkspindle.onboarding.seen": true}' >"$XDG_CONFIG_HOME/Larkspindle/defaults.json"
log="$XDG_DATA_HOME/Larkspindle/larkspindle.log"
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
taken="을(를) 다른 프로그램이 이미 쓰고 있어요. 이 컴퓨터의 다른 사용자가 켠 라크스핀들일 수 있어요."

step "the main window opens" ui wait "내 커서" "list item"
step "the log has it" grep -q "AI 창구 시작 실패" "$log"
step "the AI page" ui select "AI 커서"
step "it says AI programs cannot connect, and why" \
  ui wait "AI 프로그램이 연결할 수 없어요. 포트 58310$taken" "label"
if [ -n "${LARK_E2E_SHOTS:-}" ]; then sleep 0.5; import -window root "$LARK_E2E_SHOTS/ports-ai.png" 2>/dev/null; fi

step "the settings page" ui select "설정"
step "the input devices tab" ui choose "일반" "입력 기기"
step "connecting a phone" ui press "휴대폰 연결하기(QR)…"
step "the phone window says its server could not open" ui wait "휴대폰 연결 서버를 열지 못했어요"
step "with the port and the reason" ui wait "포트 58300$taken"
step "and no code to photograph" ui gone "휴대폰 카메라로 찍어 여세요"
if [ -n "${LARK_E2E_SHOTS:-}" ]; then sleep 0.5; import -window root "$LARK_E2E_SHOTS/ports-phone.png" 2>/dev/null; fi

kill -TERM "$pid"
wait "$pid" || { echo "FAILED: the program did not end cleanly"; fail=1; }
[ $fail -eq 0 ] && echo "with its ports held by another process, the AI page and the phone window say so and why"
[ $fail -eq 0 ] || { echo "--- program output"; tail -n 30 "$home/out.txt"; echo "--- log"; tail -n 20 "$log"; }
exit $fail

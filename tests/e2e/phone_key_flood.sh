#!/usr/bin/env bash
# A paired phone on a real X display (Xvfb with openbox) clicks into a Qt window, then floods
# "key" messages for 2 s without reading a reply; later a paired phone sends pings it never
# reads. The agent API keeps answering, memory and the log stay bounded, the drops are logged
# once per run, and the phone that reads nothing is cut off.
set -u
qt_target="$2"
here="$(dirname "$0")"
. "$here/home.sh"
. "$here/x_desk.sh"
for tool in Xvfb openbox xprop; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
pids=()
cleanup() { exec 2>/dev/null; for p in "${pids[@]}"; do kill -KILL "$p"; wait "$p"; done; rm -rf "$home"; }
trap cleanup EXIT
unset WAYLAND_DISPLAY XDG_SESSION_TYPE DBUS_SESSION_BUS_ADDRESS

x_desk 1920x1080

QT_QPA_PLATFORM=xcb "$qt_target" QtTarget 1450 200 >"$home/target.txt" 2>/dev/null &
pids+=($!)
for _ in $(seq 1 100); do grep -q '^ready ' "$home/target.txt" && break; sleep 0.1; done
ready=$(grep '^ready ' "$home/target.txt") || { echo "the target did not start"; exit 1; }
field=$(echo "$ready" | tr ' ' '\n' | grep '^edit=' | cut -d= -f2)

log="$XDG_DATA_HOME/Larkspindle/larkspindle.log"
QT_QPA_PLATFORM=xcb "$program" >"$home/out.txt" 2>"$home/err.txt" &
pid=$!
pids+=($pid)
for _ in $(seq 1 300); do
  grep -q " 모니터 .*개 커서 " "$log" 2>/dev/null && grep -q "휴대폰 서버 웹소켓 준비" "$log" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
grep -q "휴대폰 서버 웹소켓 준비" "$log" 2>/dev/null || { echo "the program did not start"; cat "$home/err.txt"; exit 1; }

fail=0
result=$(timeout 150 python3 "$here/hostile_peers.py" key-flood 2 "${field%,*}" "${field#*,}" "$pid")
check() {
  if python3 -c "import json,sys; r=json.loads(sys.argv[1]); sys.exit(0 if ($2) else 1)" "$result"; then
    echo "ok: $1"
  else
    echo "FAIL: $1"; echo "  $result"; fail=1
  fi
}
check "the phone paired and flooded" "r['flooder']['paired'] and r['flooder']['messages'] > 1000"
check "the agent is answered throughout the flood" \
  "r['flood']['failed'] == 0 and r['flood']['worst_ms'] <= max(500, 5 * r['quiet']['worst_ms'])"
check "the agent is answered at once after the flood" "r['after_code'] == 200 and r['first_reply_after_ms'] < 1000"
check "memory grows by at most 50 MB" "r['rss_growth_mb'] <= 50"
check "a paired phone that reads nothing is cut off" "r['paired_pinger']['connected'] and r['paired_pinger']['cut']"

# Steps are counted only for a cursor with a target window: the line about dropped steps
# shows that the click reached the Qt window and the keys went to the typing queue.
full=$(grep -c "보낼 글자가 너무 많이 쌓여" "$log")
runs=$(grep -c "휴대폰 입력이 너무 빨라 .*개 버림" "$log")
[ "$full" -le 100 ] && echo "ok: $full queue-full lines" || { echo "FAIL: $full queue-full lines"; fail=1; }
[ "$runs" -ge 1 ] && [ "$runs" -le 5 ] && echo "ok: dropped steps told in $runs line(s): $(grep -o "휴대폰 입력이 너무 빨라 [0-9]*개 버림" "$log" | head -3 | tr '\n' ';')" ||
  { echo "FAIL: $runs lines about dropped steps"; fail=1; }
grep -q "휴대폰이 받지 않아 끊음" "$log" && echo "ok: the cut-off is logged" || { echo "FAIL: no cut-off logged"; fail=1; }
err=$(stat -c %s "$home/err.txt")
[ "$err" -lt 1000000 ] && echo "ok: $err bytes on standard error" || { echo "FAIL: $err bytes on standard error"; fail=1; }

kill -TERM "$pid"
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  echo "FAIL: the program did not end within 10 s of SIGTERM"; fail=1
else
  wait "$pid" || { echo "FAIL: the program did not end cleanly"; fail=1; }
fi
[ $fail -eq 0 ] || { echo "--- program output"; tail -n 30 "$home/err.txt"; }
exit $fail

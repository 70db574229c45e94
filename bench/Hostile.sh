#!/usr/bin/env bash
# The agent API's worst reply to a well-behaved agent while hostile phones attack, each
# beside a quiet baseline measured in the same run (Release, on Xvfb with openbox and a Qt
# window, in a network namespace of its own so the fixed ports are free):
#   ws-preauth-flood-quiet-worst-ms / ws-preauth-flood-agent-worst-ms
#       an unpaired WebSocket client sends empty continuation frames for 5 s (and another
#       sends pings it never reads)
#   phone-key-flood-quiet-worst-ms / phone-key-flood-agent-worst-ms
#       a paired phone that clicked into the window floods "key" messages for 2 s
#   phone-key-flood-rss-growth-mb
#       resident memory after that flood less before it
# Usage: bench/Hostile.sh BUILD_FOLDER
set -u
build="${1:?build folder}"
root="$(cd "$(dirname "$0")/.." && pwd)"
program="$build/larkspindle"
target="$(find "$build" -name lark_qt_target -type f -perm -u+x | head -n1)"
[ -x "$program" ] || { echo "bench: no program at $program" >&2; exit 1; }
[ -n "$target" ] || { echo "bench: no lark_qt_target in $build" >&2; exit 1; }
for tool in Xvfb openbox xprop python3; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is not installed" >&2; exit 1; }
done
if [ "${LARK_BENCH_IN_NETNS:-}" != 1 ]; then
  LARK_BENCH_IN_NETNS=1 exec bash "$root/tests/e2e/in_netns.sh" bash "$0" "$build"
fi

home="$(mktemp -d)"
pids=()
trap 'exec 2>/dev/null; for p in "${pids[@]}"; do kill -KILL "$p"; wait "$p"; done; rm -rf "$home"' EXIT
export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY XDG_SESSION_TYPE DBUS_SESSION_BUS_ADDRESS

Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1920x1080x24 3>"$home/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$home/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$home/display")"
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
sleep 1
QT_QPA_PLATFORM=xcb "$target" QtTarget 1450 200 >"$home/target.txt" 2>/dev/null &
pids+=($!)
for _ in $(seq 1 100); do grep -q '^ready ' "$home/target.txt" && break; sleep 0.1; done
field=$(tr ' ' '\n' <"$home/target.txt" | grep '^edit=' | cut -d= -f2)
[ -n "$field" ] || { echo "bench: the Qt window did not start" >&2; exit 1; }

log="$XDG_DATA_HOME/Larkspindle/larkspindle.log"
QT_QPA_PLATFORM=xcb "$program" >/dev/null 2>&1 &
pid=$!
pids+=($pid)
for _ in $(seq 1 300); do
  grep -q "휴대폰 서버 웹소켓 준비" "$log" 2>/dev/null && grep -q " 모니터 .*개 커서 " "$log" && break
  sleep 0.1
done
grep -q "휴대폰 서버 웹소켓 준비" "$log" 2>/dev/null || { echo "bench: the program did not start" >&2; exit 1; }

py="$root/tests/e2e/hostile_peers.py"
preauth=$(python3 "$py" preauth-flood 5 "$pid") || { echo "bench: the pre-pairing flood failed" >&2; exit 1; }
keys=$(python3 "$py" key-flood 2 "${field%,*}" "${field#*,}" "$pid") || { echo "bench: the key flood failed" >&2; exit 1; }
python3 - "$preauth" "$keys" <<'PY'
import json, sys
pre, keys = json.loads(sys.argv[1]), json.loads(sys.argv[2])
print(f"ws-preauth-flood-quiet-worst-ms {pre['quiet']['worst_ms']:.1f} ms")
print(f"ws-preauth-flood-agent-worst-ms {pre['flood']['worst_ms']:.1f} ms")
print(f"phone-key-flood-quiet-worst-ms {keys['quiet']['worst_ms']:.1f} ms")
print(f"phone-key-flood-agent-worst-ms {keys['flood']['worst_ms']:.1f} ms")
print(f"phone-key-flood-rss-growth-mb {keys['rss_growth_mb']:.1f} MB")
PY

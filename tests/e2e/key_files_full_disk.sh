#!/usr/bin/env bash
# The data folder's disk is full when the program starts: the agent key and the phone key
# cannot be written. The program runs on with its keys in memory, says so, and writes both
# files once there is room, with the keys in force: the agent API answers to the key read
# from the file, and the phone page to the token read from its file.
set -u
if [ -z "${LARK_KF_NS:-}" ]; then
  if [ "$(id -u)" = 0 ] && unshare -m -n true 2>/dev/null; then
    exec env LARK_KF_NS=1 unshare -m -n bash "$0" "$@"
  fi
  echo "SKIP: no mount namespace here (needs root) for a small full disk"
  exit 0
fi
ip link set lo up
mount --make-rprivate / 2>/dev/null
. "$(dirname "$0")/home.sh"
command -v curl >/dev/null || { echo "SKIP: curl is not installed"; exit 0; }
export QT_QPA_PLATFORM=offscreen
data="$XDG_DATA_HOME/Larkspindle"
mkdir -p "$XDG_DATA_HOME"
mount -t tmpfs -o size=512k,mode=0755 lark-full "$XDG_DATA_HOME" || { echo "SKIP: no tmpfs"; exit 0; }
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; umount "$XDG_DATA_HOME" 2>/dev/null; rm -rf "$home"' EXIT
mkdir -p "$data"
dd if=/dev/zero of="$XDG_DATA_HOME/filler" bs=4k >/dev/null 2>&1
dd if=/dev/zero of="$XDG_DATA_HOME/filler2" bs=1 >/dev/null 2>&1

"$program" >"$home/out.txt" 2>&1 &
pid=$!
# Both servers made their keys (the agent server once the event loop runs).
for _ in $(seq 1 200); do
  [ "$(grep -c "키 파일을 쓰지 못함" "$home/out.txt")" -ge 2 ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
fail=0
grep -q "시작 pid=$pid" "$home/out.txt" || { echo "no start line"; cat "$home/out.txt"; exit 1; }
for name in agent-token token; do
  grep -q "키 파일을 쓰지 못함 path=$data/$name" "$home/out.txt" ||
    { echo "FAILED: nothing says $name could not be written"; fail=1; }
  [ -s "$data/$name" ] && { echo "FAILED: $name was written on a full disk"; fail=1; }
done

rm -f "$XDG_DATA_HOME/filler" "$XDG_DATA_HOME/filler2"
for _ in $(seq 1 50); do
  [ -s "$data/agent-token" ] && [ -s "$data/token" ] && break
  sleep 0.1
done
for name in agent-token token; do
  if ! grep -qxE '[0-9a-f]{32}' "$data/$name" 2>/dev/null; then
    echo "FAILED: $name was not written once there was room"; fail=1
  elif [ "$(stat -c %a "$data/$name")" != 600 ]; then
    echo "FAILED: $name has mode $(stat -c %a "$data/$name")"; fail=1
  fi
done

key=$(cat "$data/agent-token" 2>/dev/null)
code=$(curl -s -o /dev/null -w "%{http_code}" --max-time 2 \
  -H "Authorization: Bearer $key" http://127.0.0.1:58310/v1/cursors)
[ "$code" = 200 ] || { echo "FAILED: the key in the file got $code from the agent API"; fail=1; }
token=$(cat "$data/token" 2>/dev/null)
code=$(curl -s -o /dev/null -w "%{http_code}" --max-time 2 "http://127.0.0.1:58300/?t=$token")
[ "$code" = 200 ] || { echo "FAILED: the token in the file got $code from the phone page"; fail=1; }

kill -TERM "$pid"
wait "$pid" || { echo "FAILED: the program did not end cleanly"; fail=1; }
[ $fail -eq 0 ] && echo "key files refused by a full disk were written once there was room, with the keys in force"
[ $fail -eq 0 ] || { echo "--- output"; tail -n 30 "$home/out.txt"; }
exit $fail

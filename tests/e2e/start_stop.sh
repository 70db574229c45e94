#!/usr/bin/env bash
# Starts the program with folders of its own, waits for its start line, sends SIGTERM and
# expects a clean exit (status 0) with the stop line in the log.
set -u
. "$(dirname "$0")/home.sh"
log="$XDG_DATA_HOME/Larkspindle/larkspindle.log"

"$program" >"$home/out.txt" 2>&1 &
pid=$!
for _ in $(seq 1 200); do
  grep -q "시작 pid=$pid" "$log" 2>/dev/null && break
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "the program exited before its start line"; cat "$home/out.txt"; exit 1
  fi
  sleep 0.1
done
grep -q "시작 pid=$pid" "$log" || { echo "no start line in $log"; cat "$home/out.txt"; exit 1; }

kill -TERM "$pid"
wait "$pid"
status=$?
if [ "$status" -ne 0 ]; then
  echo "exit status $status after SIGTERM"; cat "$home/out.txt"; exit 1
fi
grep -q " 종료$" "$log" || { echo "no stop line"; cat "$log"; exit 1; }
mode=$(stat -c %a "$log")
[ "$mode" = "600" ] || { echo "log file mode $mode"; exit 1; }
echo "started, stopped on SIGTERM with status 0"

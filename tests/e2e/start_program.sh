# Starts the program under test ($program) on the X display $DISPLAY with SNAPSHOT as its saved
# state (the first-run guide already seen) and waits until it has started and written its
# agent key. Sets $log, $pid and $token; needs $home (home.sh) and a `pids` array the test's
# clean-up kills.
# Usage: start_program SNAPSHOT
start_program() {
  mkdir -p "$XDG_CONFIG_HOME/Larkspindle"
  python3 -c 'import json,sys; print(json.dumps({"Larkspindle.frontend.v1": sys.argv[1], "Larkspindle.onboarding.seen": True}))' "$1" \
    >"$XDG_CONFIG_HOME/Larkspindle/defaults.json"
  log="$XDG_DATA_HOME/Larkspindle/larkspindle.log"
  QT_QPA_PLATFORM=xcb "$program" >"$home/out.txt" 2>&1 &
  pid=$!
  pids+=($pid)
  for _ in $(seq 1 300); do
    grep -q "시작" "$log" 2>/dev/null && [ -s "$XDG_DATA_HOME/Larkspindle/agent-token" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  token=$(cat "$XDG_DATA_HOME/Larkspindle/agent-token" 2>/dev/null)
  [ -n "$token" ] || { echo "no agent key"; tail -n 30 "$home/out.txt"; exit 1; }
}

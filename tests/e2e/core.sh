#!/usr/bin/env bash
# The program as a whole, started as a real process with folders of its own:
#   forward  a second copy hands its address (or "reopen") to the first and ends with 0
#   race     two copies started at once leave one; the other writes nothing of its own
#   signals  SIGTERM, SIGINT and SIGHUP all end through the clean-up, status 0, "종료" last
#   api      the agent API answers on 127.0.0.1:58310 once the program is up
#   phone    the phone page answers on port 58300 once the program is up
set -u
program="$1"
case_name="$2"
home="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  rm -rf "$home"
}
trap cleanup EXIT
export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
log="$XDG_DATA_HOME/Larkspindle/larkspindle.log"
fail=0

# Waits (at most 20 s) until the log of the program with pid $1 shows its start line.
wait_started() {
  local pid="$1" file="${2:-$log}"
  for _ in $(seq 1 200); do
    grep -q "시작 pid=$pid" "$file" 2>/dev/null && grep -q " 모니터 .*개 커서 " "$file" && return 0
    kill -0 "$pid" 2>/dev/null || { echo "pid $pid ended before its start line"; return 1; }
    sleep 0.1
  done
  echo "no start line for pid $pid in $file"
  return 1
}

# Waits (at most 10 s) for pid $1, a child of this shell, to end; its status goes to
# $status ("timeout" when it did not end).
wait_status() {
  local pid="$1"
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    status=timeout
    return
  fi
  wait "$pid"
  status=$?
}

start_first() {
  "$program" >"$home/first.txt" 2>&1 &
  first=$!
  pids+=("$first")
  wait_started "$first" || { cat "$home/first.txt"; exit 1; }
}

stop_first() {
  kill -TERM "$first"
  wait_status "$first"
  [ "$status" = "0" ] || { echo "first copy: status $status after SIGTERM"; fail=1; }
}

case "$case_name" in
forward)
  start_first
  for message in "larkspindle://summon" ""; do
    expected="${message:-reopen}"
    if [ -n "$message" ]; then
      "$program" "$message" >"$home/second.txt" 2>&1 &
    else
      "$program" >"$home/second.txt" 2>&1 &
    fi
    second=$!
    pids+=("$second")
    wait_status "$second"
    [ "$status" = "0" ] || { echo "second copy ($expected): status $status"; cat "$home/second.txt"; fail=1; }
    grep -q "이미 켜져 있어 끝냄 pid=$second" "$home/second.txt" ||
      { echo "second copy did not say it ended"; cat "$home/second.txt"; fail=1; }
    for _ in $(seq 1 50); do
      grep -q "다른 실행에서 받음: $expected\$" "$log" && break
      sleep 0.1
    done
    grep -q "다른 실행에서 받음: $expected\$" "$log" ||
      { echo "the first copy did not log \"$expected\""; cat "$log"; fail=1; }
  done
  grep -q "시작 pid=$second" "$log" && { echo "the second copy wrote the first's log"; fail=1; }
  stop_first
  ;;
race)
  # Same lock, but folders of their own: whatever the loser wrote would show in its folders.
  for n in 1 2; do
    mkdir -p "$home/c$n"
    XDG_DATA_HOME="$home/d$n" XDG_CONFIG_HOME="$home/c$n" "$program" >"$home/out$n.txt" 2>&1 &
    eval "pid$n=$!"
    pids+=("$!")
  done
  running=0
  for _ in $(seq 1 200); do
    running=0
    for n in 1 2; do
      eval "p=\$pid$n"
      kill -0 "$p" 2>/dev/null && running=$((running + 1))
    done
    [ "$running" -le 1 ] && grep -qs " 모니터 .*개 커서 " "$home"/d*/Larkspindle/larkspindle.log && break
    sleep 0.1
  done
  [ "$running" = "1" ] || { echo "$running copies running"; fail=1; }
  for n in 1 2; do
    eval "p=\$pid$n"
    if kill -0 "$p" 2>/dev/null; then
      winner=$p
      [ -f "$home/c$n/Larkspindle/defaults.json" ] || { echo "the running copy wrote no defaults"; fail=1; }
    else
      wait_status "$p"
      [ "$status" = "0" ] || { echo "the copy that ended: status $status"; cat "$home/out$n.txt"; fail=1; }
      leftovers=$(find "$home/c$n" "$home/d$n" -mindepth 1 2>/dev/null)
      [ -z "$leftovers" ] || { echo "the copy that ended wrote:"; echo "$leftovers"; fail=1; }
    fi
  done
  if [ -n "${winner:-}" ]; then
    kill -TERM "$winner"
    wait_status "$winner"
    [ "$status" = "0" ] || { echo "the running copy: status $status after SIGTERM"; fail=1; }
  fi
  ;;
signals)
  for sig in TERM INT HUP; do
    rm -f "$log"
    start_first
    # The own cursor out, so the clean-up has something to send back and says so.
    "$program" "larkspindle://summon" >/dev/null 2>&1
    for _ in $(seq 1 50); do
      grep -q "다른 실행에서 받음: larkspindle://summon" "$log" && break
      sleep 0.1
    done
    kill -s "$sig" "$first"
    wait_status "$first"
    [ "$status" = "0" ] || { echo "SIG$sig: status $status"; cat "$home/first.txt"; fail=1; }
    ending=$(tail -n 2 "$log" | cut -d' ' -f2- | tr '\n' '|')
    [ "$ending" = "모두 끔: 종료|종료|" ] ||
      { echo "SIG$sig: the log ends \"$ending\""; cat "$log"; fail=1; }
  done
  ;;
api)
  start_first
  code=""
  for _ in $(seq 1 100); do
    code=$(curl -s -o /dev/null -w "%{http_code}" --max-time 2 http://127.0.0.1:58310/v1/cursors)
    [ "$code" = "401" ] && break
    sleep 0.1
  done
  [ "$code" = "401" ] || { echo "no key: got \"$code\", not 401"; fail=1; }
  key=$(cat "$XDG_DATA_HOME/Larkspindle/agent-token")
  code=$(curl -s -o "$home/cursors.json" -w "%{http_code}" --max-time 2 \
    -H "Authorization: Bearer $key" http://127.0.0.1:58310/v1/cursors)
  [ "$code" = "200" ] || { echo "with the key: got \"$code\", not 200"; fail=1; }
  stop_first
  ;;
phone)
  start_first
  code=""
  for _ in $(seq 1 100); do
    code=$(curl -s -o /dev/null -w "%{http_code}" --max-time 2 "http://127.0.0.1:58300/")
    [ "$code" = "404" ] && break
    sleep 0.1
  done
  [ "$code" = "404" ] || { echo "without the token: got \"$code\", not 404"; fail=1; }
  token=$(cat "$XDG_DATA_HOME/Larkspindle/token")
  code=$(curl -s -o "$home/page.html" -w "%{http_code}" --max-time 2 "http://127.0.0.1:58300/?t=$token")
  [ "$code" = "200" ] || { echo "with the token: got \"$code\", not 200"; fail=1; }
  grep -q "$token" "$home/page.html" || { echo "the page does not carry the token"; fail=1; }
  stop_first
  ;;
*)
  echo "unknown case $case_name"
  exit 2
  ;;
esac
[ "$fail" = "0" ] && echo "$case_name: passed"
exit "$fail"

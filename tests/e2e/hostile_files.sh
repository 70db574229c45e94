#!/usr/bin/env bash
# The program started over files it did not write, each case in a fresh home:
#   fifos     config.json, defaults.json and cursors.json are FIFOs: it starts, ends on SIGTERM
#   zero      the same files are links to /dev/zero: it starts (no lack of memory), ends
#   fifo-log  the log file is a FIFO nobody reads: SIGTERM still ends it, the FIFO is set
#             aside and a new log started
#   leftovers temporary files of interrupted writes are removed at start, nothing else
#   umask     under umask 000 its folders are 0700 and every file it writes 0600
#   keys      (administrator only) key files another user planted in an open folder are
#             replaced: the planted agent key gets 401, the new one 200
set -u
program="$1"
fail=0
note() { echo "$@"; }
bad() { echo "FAIL: $*"; fail=1; }

fresh_home() {
  [ -n "${home:-}" ] && rm -rf "$home"
  home="$(mktemp -d)"
  export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
  mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME/Larkspindle" "$XDG_CONFIG_HOME/Larkspindle"
  chmod 700 "$XDG_RUNTIME_DIR"
  data="$XDG_DATA_HOME/Larkspindle"
  conf="$XDG_CONFIG_HOME/Larkspindle"
}
trap 'rm -rf "${home:-}"; [ -n "${pid:-}" ] && kill -KILL "$pid" 2>/dev/null' EXIT

# Starts the program and waits (30 s at most) for its start line on standard error.
start() {
  "$program" >"$home/out.txt" 2>&1 &
  pid=$!
  for _ in $(seq 1 300); do
    grep -q " 모니터 .*개 커서 " "$home/out.txt" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  bad "$1: no start line"; tail -n 20 "$home/out.txt"
  kill -KILL "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=""
  return 1
}

# SIGTERM, then status 0 within 10 s.
stop() {
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    bad "$1: still running 10 s after SIGTERM"; kill -KILL "$pid"; wait "$pid" 2>/dev/null
  else
    wait "$pid"; local status=$?
    [ "$status" = 0 ] && note "ok: $1: started and ended with 0" || bad "$1: status $status"
  fi
  pid=""
}

fresh_home
mkfifo "$data/config.json" "$data/cursors.json" "$conf/defaults.json"
start fifos && stop fifos
ls "$conf" | grep -q '^defaults.json.unreadable-' && note "ok: the FIFO defaults were set aside" ||
  bad "the FIFO defaults were not set aside: $(ls "$conf")"

fresh_home
for f in "$data/config.json" "$data/cursors.json" "$conf/defaults.json"; do ln -s /dev/zero "$f"; done
start zero && stop zero

fresh_home
mkfifo "$data/larkspindle.log"
start fifo-log && stop fifo-log
[ -p "$data/larkspindle.log.set-aside" ] && [ -f "$data/larkspindle.log" ] &&
  note "ok: the FIFO was set aside and a new log started" ||
  bad "the FIFO log: $(ls -l "$data")"

fresh_home
echo '[]' >"$data/cursors.json.tmp-0123456789ab"
echo '{}' >"$conf/defaults.json.tmp-abcdef012345"
echo 'mine' >"$data/notes.tmp-1"
start leftovers && stop leftovers
left=$(ls -a "$data" "$conf" | grep -c '\.tmp-[0-9a-f]\{12\}$')
[ "$left" = 0 ] && [ -f "$data/notes.tmp-1" ] && note "ok: leftovers removed, other files kept" ||
  bad "leftovers: $(ls -a "$data" "$conf")"
grep -q "끝나지 않은 저장 파일 1개 지움" "$data/larkspindle.log" && note "ok: the removal is logged" ||
  bad "the removal was not logged"

fresh_home
rm -rf "$data" "$conf"
old_umask=$(umask)
umask 000
start umask && { sleep 1; stop umask; }
umask "$old_umask"
for d in "$data" "$conf"; do
  m=$(stat -c %a "$d" 2>/dev/null)
  [ "$m" = 700 ] && note "ok: ${d#$home/} is 700" || bad "${d#$home/} is $m"
done
for f in "$data/cursors.json" "$data/token" "$data/agent-token" "$data/larkspindle.log" "$conf/defaults.json"; do
  m=$(stat -c %a "$f" 2>/dev/null)
  [ "$m" = 600 ] && note "ok: ${f#$home/} is 600" || bad "${f#$home/} is ${m:-missing}"
done

if [ "$(id -u)" = 0 ] && command -v curl >/dev/null; then
  fresh_home
  chmod 777 "$data"
  planted=0123456789abcdef0123456789abcdef
  for k in agent-token token; do
    printf %s "$planted" >"$data/$k"; chmod 666 "$data/$k"; chown 65534:65534 "$data/$k"
  done
  start keys
  code() { curl -s -o /dev/null -w '%{http_code}' --max-time 10 -H "Authorization: Bearer $1" http://127.0.0.1:58310/v1/cursors; }
  for _ in $(seq 1 100); do [ "$(code x)" = 401 ] && break; sleep 0.1; done
  [ "$(code "$planted")" = 401 ] && note "ok: the planted agent key is refused" || bad "the planted agent key was accepted"
  [ "$(code "$(cat "$data/agent-token")")" = 200 ] && note "ok: the new agent key is accepted" || bad "the new key is refused"
  [ "$(cat "$data/token")" != "$planted" ] && note "ok: the planted pairing key was replaced" || bad "the pairing key was kept"
  [ "$(stat -c '%a %u' "$data")" = "700 $(id -u)" ] && note "ok: the open folder was closed" || bad "folder: $(stat -c '%a %u' "$data")"
  n=$(grep -c "새 키를 만듦" "$data/larkspindle.log")
  [ "$n" = 2 ] && note "ok: both replacements logged" || bad "$n replacement lines"
  stop keys
else
  note "skipped: planted keys of another user need an administrator"
fi
exit $fail

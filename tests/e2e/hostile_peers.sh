#!/usr/bin/env bash
# The running program (offscreen) against peers on the phone ports and local clients of the
# agent API, each judged by what a well-behaved client sees meanwhile:
#   places       one address cannot take every WebSocket or page place; a foreign Origin is
#                refused before the handshake
#   preauth      unpaired clients sending endless empty fragments or unread pings are cut off,
#                and the agent API keeps answering at once
#   agent-evict  a client without the key cannot get an agent's requests reset
#   backlog      96 clients connecting at once all connect without a retry
# A bound that the Debug build with sanitizers on a busy machine still meets, yet far below
# what the faults caused (seconds-long stalls, hundreds of megabytes).
set -u
here="$(dirname "$0")"
. "$here/home.sh"
py="$here/hostile_peers.py"
pid=""
cleanup() { [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$home"; }
trap cleanup EXIT
log="$XDG_DATA_HOME/Larkspindle/larkspindle.log"
fail=0
check() { # check <description> <python expression over r>
  if python3 -c "import json,sys; r=json.loads(sys.argv[1]); sys.exit(0 if ($2) else 1)" "$result"; then
    echo "ok: $1"
  else
    echo "FAIL: $1"; echo "  $result"; fail=1
  fi
}

"$program" >"$home/out.txt" 2>&1 &
pid=$!
for _ in $(seq 1 300); do
  grep -q " 모니터 .*개 커서 " "$log" 2>/dev/null && grep -q "휴대폰 서버 웹소켓 준비" "$log" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
grep -q "휴대폰 서버 웹소켓 준비" "$log" 2>/dev/null || { echo "the program did not start"; cat "$home/out.txt"; exit 1; }

result=$(timeout 60 python3 "$py" places)
check "one address holds 2 of the 4 unpaired places" "r['ws_places_one_address_got'] == 2"
check "one address keeps 4 of the 16 page connections" "r['pages_one_address_kept'] == 4"
check "another address pairs meanwhile" "r['other_address_paired']"
check "another address loads the page meanwhile" "r['other_address_page'] == 'HTTP/1.1 200 OK'"
check "a foreign Origin is refused with 403" "r['foreign_origin'].startswith('HTTP/1.1 403')"
check "an Origin naming this computer by name is refused" "r['name_origin'].startswith('HTTP/1.1 403')"
check "the page's own Origin is accepted" "' 101 ' in r['own_origin']"

result=$(timeout 120 python3 "$py" preauth-flood 3 "$pid")
check "the agent is answered throughout the flood of empty fragments" \
  "r['flood']['failed'] == 0 and r['flood']['worst_ms'] <= max(500, 5 * r['quiet']['worst_ms'])"
check "the client sending empty fragments is cut off, again and again" "r['attackers']['fragments']['cut'] >= 2"
check "the unpaired pinger is cut off" "r['attackers']['pings']['cut']"
check "memory does not grow with the flood" "r['rss_growth_mb'] <= 50"
n=$(grep -c "휴대폰 연결 전에 너무 많이 보내 끊음" "$log")
[ "$n" -ge 1 ] && echo "ok: cut-offs logged ($n)" || { echo "FAIL: no cut-off logged"; fail=1; }

result=$(timeout 60 python3 "$py" agent-evict)
check "every keyed request sent in two parts is answered while others squat" "r['keyed']['answered'] == r['keyed']['of']"

result=$(timeout 60 python3 "$py" backlog)
check "96 clients at once connect without a retry and are answered" \
  "r['not_connected'] == 0 and r['slowest_connect_ms'] < 900 and r['answered'] == r['clients']"

kill -TERM "$pid"
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  echo "FAIL: the program did not end within 10 s of SIGTERM"; fail=1
else
  wait "$pid"; status=$?
  [ "$status" = 0 ] || { echo "FAIL: status $status after SIGTERM"; fail=1; }
fi
pid=""
[ $fail -eq 0 ] || { echo "--- program output"; tail -n 30 "$home/out.txt"; }
exit $fail

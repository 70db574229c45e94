#!/usr/bin/env bash
# The X server goes away under the running program: it saves what it keeps (the cursors)
# and ends through its clean-up, logging "종료", instead of vanishing at once.
set -u
. "$(dirname "$0")/home.sh"
. "$(dirname "$0")/focus_common.sh"
. "$(dirname "$0")/focus_plain_x.sh"
cleanup() { kill "${pid:-0}" 2>/dev/null; for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$home"; }
trap cleanup EXIT
x_start
focus_profile
focus_start
cursors="$XDG_DATA_HOME/Larkspindle/cursors.json"
sleep 2 # the user's cursor comes from the settings once the interface is up
rm -f "$cursors"
kill "$openbox_pid" 2>/dev/null
kill -TERM "$xvfb_pid"
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && { echo "the program outlived its display by 10 s"; fail=1; }
wait "$pid"
echo "ended with status $?"
grep -q "디스플레이 연결 끊김" "$log" || { echo "the lost display was not logged"; fail=1; }
tail -n 1 "$log" | grep -q "종료" || { echo "the log does not end with 종료:"; tail -n 5 "$log"; fail=1; }
[ -s "$cursors" ] || { echo "the cursors were not saved"; fail=1; }
[ $fail -eq 0 ] && echo "the lost display ended through the clean-up; cursors saved"
[ $fail -eq 0 ] || { echo "--- program output"; tail -n 30 "$home/out.txt"; }
exit $fail

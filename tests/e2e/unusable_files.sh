#!/usr/bin/env bash
# Starts the program with files it cannot use and expects it to run on, losing nothing:
# a user-defaults file that is not JSON is moved aside with a log line, and a log folder
# that is a file is told once on standard error while the lines still go there.
set -u
. "$(dirname "$0")/home.sh"
fail=0

# Runs the program until `pattern` shows up in `file` (or it exits), then stops it.
run_until() {
  local file="$1" pattern="$2"
  "$program" >"$home/out.txt" 2>&1 &
  local pid=$!
  for _ in $(seq 1 200); do
    grep -q "$pattern" "$file" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -TERM "$pid" 2>/dev/null
  wait "$pid"
}

# A defaults file cut short.
mkdir -p "$XDG_CONFIG_HOME/Larkspindle"
printf '{"Larkspindle.uiLanguage": "en", "rules": {' >"$XDG_CONFIG_HOME/Larkspindle/defaults.json"
run_until "$XDG_DATA_HOME/Larkspindle/larkspindle.log" "시작 pid="
aside=("$XDG_CONFIG_HOME"/Larkspindle/defaults.json.unreadable-*)
if [ ! -f "${aside[0]}" ]; then
  echo "the broken defaults file was not moved aside"; ls -la "$XDG_CONFIG_HOME/Larkspindle"; fail=1
elif [ "$(cat "${aside[0]}")" != '{"Larkspindle.uiLanguage": "en", "rules": {' ]; then
  echo "the moved file lost its contents"; fail=1
elif ! grep -qF "${aside[0]}" "$XDG_DATA_HOME/Larkspindle/larkspindle.log"; then
  echo "no log line names the moved file"; cat "$XDG_DATA_HOME/Larkspindle/larkspindle.log"; fail=1
else
  echo "broken defaults: moved to ${aside[0]##*/} and logged"
fi

# The log folder is a file.
rm -rf "$XDG_DATA_HOME" && mkdir -p "$XDG_DATA_HOME" && echo "not a folder" >"$XDG_DATA_HOME/Larkspindle"
run_until "$home/out.txt" "시작 pid="
notes=$(grep -c "cannot write the log file" "$home/out.txt")
if [ "$notes" -ne 1 ]; then
  echo "$notes notes about the log file, expected 1"; cat "$home/out.txt"; fail=1
elif ! grep -q "시작 pid=" "$home/out.txt" || ! grep -q " 종료$" "$home/out.txt"; then
  echo "the lines did not reach standard error"; cat "$home/out.txt"; fail=1
else
  echo "log folder is a file: told once, lines on standard error"
fi
exit $fail

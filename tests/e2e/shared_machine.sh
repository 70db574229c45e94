#!/usr/bin/env bash
# The program on a computer shared with another local user (made here; an administrator runs
# this), who can write in the runtime folder (mode 1777, as on some systems) and in an open
# data folder. What that user plants there must not be followed, undone or trusted:
#   1. a key ledger listing Escape, BackSpace, Return and space: the keymap stays as it is
#   2. the log file as a link to a file of the user's: that file stays as it is, and the log
#      is a new private file of the user's own
#   3. the ledger as a link to a file of the user's while a phone types "é€ñ": that file
#      stays as it is
#   4. the ledger as a FIFO: the program starts, and SIGTERM ends it
#   5. a log file of theirs open to all (0666): set aside, the program's lines never reach it
# Usage: shared_machine.sh PROGRAM GTK_TARGET
set -u
program="$1"
target="$2"
[ "$(id -u)" = 0 ] || { echo "SKIP: making a second user needs an administrator"; exit 77; }
for tool in Xvfb openbox xprop xmodmap xdotool python3 useradd userdel setpriv; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
here="$(cd "$(dirname "$0")" && pwd)"
fail=0
note() { echo "ok: $*"; }
bad() { echo "FAIL: $*"; fail=1; }

other="lark-other-$$"
useradd --system --no-create-home --shell /usr/sbin/nologin "$other" || { echo "useradd failed"; exit 1; }
as_other() { setpriv --reuid="$other" --regid="$other" --clear-groups "$@"; }
top="$(mktemp -d)"
chmod 755 "$top"
pids=()
cleanup() {
  exec 2>/dev/null
  for p in "${pids[@]}" ${pid:-}; do kill -KILL "$p"; wait "$p"; done
  rm -rf "$top"
  userdel "$other"
}
trap cleanup EXIT

Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1600x900x24 3>"$top/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$top/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$top/display")"
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
"$target" GtkTarget 1270 40 >"$top/target.txt" 2>/dev/null &
pids+=($!)
for _ in $(seq 1 150); do grep -q '^ready ' "$top/target.txt" 2>/dev/null && break; sleep 0.1; done
ready="$(grep -m1 '^ready ' "$top/target.txt")"
[ -n "$ready" ] || { echo "the GTK window did not start"; exit 1; }
sleep 0.5 # placed once the window manager has framed it
window=$(grep -o 'window=0x[0-9a-f]*' <<<"$ready" | cut -d= -f2)
read -r ex ey ew eh <<<"$(grep -o 'entry=[0-9]*,[0-9]*,[0-9]*x[0-9]*' <<<"$ready" | tr '=,x' '   ' | cut -d' ' -f2-)"
eval "$(xdotool getwindowgeometry --shell "$window")"
field="$((X + ex + ew / 2)),$((Y + ey + eh / 2))"
ledger_name="borrowed-keys-${DISPLAY//[^A-Za-z0-9._-]/_}"

# A fresh home whose runtime folder others may write in (1777), with the other user's
# Larkspindle folder already there, and a data folder left open (0777).
fresh() {
  home="$top/$1"
  mkdir -p "$home/run" "$home/data/Larkspindle" "$home/config"
  chmod 755 "$home" "$home/data"
  chmod 1777 "$home/run"
  chmod 777 "$home/data/Larkspindle"
  export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
  data="$XDG_DATA_HOME/Larkspindle"
  theirs="$XDG_RUNTIME_DIR/Larkspindle"
  as_other mkdir -m 777 "$theirs"
}
start() {
  (umask 000; QT_QPA_PLATFORM=xcb exec "$program" >"$home/out.txt" 2>&1) &
  pid=$!
  for _ in $(seq 1 300); do
    grep -q "휴대폰 서버 웹소켓 준비" "$home/out.txt" && grep -q " 모니터 .*개 커서 " "$home/out.txt" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  bad "$1: the program did not start within 30 s"; tail -n 5 "$home/out.txt"
  kill -KILL "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=""
  return 1
}
stop() {
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    bad "$1: still running 10 s after SIGTERM"; kill -KILL "$pid"
  else
    note "$1: ended on SIGTERM"
  fi
  wait "$pid" 2>/dev/null; pid=""
}
private_log() { # the log is a regular file of the user's own, 0600, with the program's lines
  local f="$data/larkspindle.log"
  if [ -f "$f" ] && [ ! -L "$f" ] && [ "$(stat -c '%u %a' "$f")" = "0 600" ] && grep -q " 모니터 " "$f"; then
    note "$1: the log is a new private file"
  else
    bad "$1: the log is $(stat -c '%F %U %a' "$f" 2>&1)"
  fi
}

# --- a planted ledger and a linked log
fresh linked
keymap_before="$(xmodmap -pke)"
code_of() { xmodmap -pke | awk -v s="$1" '$4 == s { print $2; exit }'; }
{
  for sym in Escape:ff1b BackSpace:ff08 Return:ff0d space:20; do
    echo "$(code_of "${sym%%:*}") ${sym#*:}"
  done
} >"$top/planted"
as_other cp "$top/planted" "$theirs/$ledger_name"
echo "my own text" >"$top/mine.txt"
as_other ln -s "$top/mine.txt" "$data/larkspindle.log"
if start linked; then
  sleep 1
  [ "$(xmodmap -pke)" = "$keymap_before" ] && note "the planted ledger undid nothing" ||
    bad "the planted ledger changed the keymap: $(diff <(echo "$keymap_before") <(xmodmap -pke) | head -n 8)"
  [ "$(cat "$top/mine.txt")" = "my own text" ] && note "the log did not follow the link" ||
    bad "the log was written into the user's file"
  private_log linked

  # The other user puts a link where the ledger would be; a phone types characters the
  # keymap lacks, so keycodes are borrowed and listed.
  as_other rm -f "$theirs/$ledger_name"
  echo "my notes" >"$top/notes.txt"
  as_other ln -s "$top/notes.txt" "$theirs/$ledger_name"
  from=$(wc -l <"$top/target.txt")
  python3 "$here/hostile_peers.py" type "${field%,*}" "${field#*,}" "é€ñ" || bad "the phone could not type"
  if tail -n +"$((from + 1))" "$top/target.txt" | grep -q "é€ñ"; then
    note "the phone's text reached the window"
  else
    bad "the phone's text did not reach the window: $(tail -n 3 "$top/target.txt")"
  fi
  [ "$(cat "$top/notes.txt")" = "my notes" ] && note "the ledger did not follow the link" ||
    bad "the ledger was written into the user's file: $(head -n 3 "$top/notes.txt")"
  stop linked
fi

# --- a FIFO for a ledger and a log of the other user's
fresh fifo
as_other mkfifo -m 666 "$theirs/$ledger_name"
as_other sh -c "echo planted >'$data/larkspindle.log'; chmod 666 '$data/larkspindle.log'"
if start fifo; then
  note "the program started past a FIFO ledger"
  sleep 1
  private_log fifo
  grep -q " 모니터 " "$data/larkspindle.log.set-aside" 2>/dev/null &&
    bad "the program's lines reached the other user's log" ||
    note "the other user's log got none of the program's lines"
  stop fifo
fi
exit $fail

#!/usr/bin/env bash
# Korean through typing mode on a nested desktop where the user's own keyboard acts, with the
# real input methods: none, then fcitx5 with its Hangul input method, then ibus-daemon with
# ibus-hangul (each daemon started once), over the "us" layout and the "kr" layout whose
# Right Alt is the Hangul key. The user focuses a window of their own ("Front"); the virtual
# cursor starts on a GTK entry, and keyboard mode (its arrows, and Return to click) takes it to
# a Qt field and back (both windows in the background). With typing mode on, the user types
# "한글 abc 한" with the Hangul key switching between Hangul and Latin. Each field must hold
# exactly that text (the input method composed nothing a second time), Front must receive
# nothing, and the composer must follow the switches within a tenth of a second (the median
# over all switches, from the key's arrival on the desktop to the program's log; none lost).
# Switches the program is not told of are followed as well: fcitx5's Ctrl+Space and
# fcitx5-remote with an XIM window (xterm) focused, fcitx5-remote with no window focused, and
# the key right after the Hangul key comes out in the new mode, also beside 8 busy loops. While
# the user types in typing mode, the focused window's input context hears of no focus change. A
# daemon that ends (fcitx5, and
# ibus-daemon killed or restarted) is noticed from the bus within a tenth of a second.
# With LARK_KOREAN_FIGURES set, the measured figures are appended to that file.
# Usage: korean.sh PROGRAM GTK_TARGET QT_TARGET KEY_ARRIVALS
set -u
gtk_target="$2"
qt_target="$3"
key_arrivals="$4"
here="$(dirname "$0")"
. "$here/home.sh"
. "$here/nested_desktop.sh"
for tool in fcitx5 fcitx5-remote ibus-daemon ibus xwininfo setxkbmap dbus-send xterm; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
targets=()
im_pids=()
busy=()
cleanup() {
  for p in "${targets[@]}" "${im_pids[@]}" "${busy[@]}"; do kill "$p" 2>/dev/null; done
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
  [ -n "${listener:-}" ] && kill "$listener" 2>/dev/null
  nested_stop
  rm -rf "$home"
}
trap cleanup EXIT
export HOME="$home"
nested_start 1800 1000 || exit 0
# The hand presses and lets go at once. A release the busy machine held up past the repeat delay
# must not come back as repeated presses: the input methods switch at every repeat of the Hangul
# key, and a repeated letter is a letter typed twice.
DISPLAY="$OUTER" xset r off
xset r off
unset GTK_IM_MODULE QT_IM_MODULE XMODIFIERS IBUS_ADDRESS
fail=0
log="$XDG_DATA_HOME/Larkspindle/larkspindle.log"

# When each key reached the desktop under test, by the server's own stamp.
"$key_arrivals" >"$home/keys.txt" 2>&1 &
listener=$!
wait_line() { # FILE PATTERN [tenths]
  for _ in $(seq 1 "${3:-100}"); do grep -q -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
wait_line "$home/keys.txt" '^ready' || { echo "the key listener did not start"; cat "$home/keys.txt"; exit 1; }

# One cursor, no agents; onboarding done.
mkdir -p "$XDG_CONFIG_HOME/Larkspindle"
snapshot='{"cursors":[{"id":"6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8","name":"내 커서","skinID":1,"colorIndex":0,"display":"고정 안 함","target":"대기 중"}],"preferences":{"launchAtLogin":false,"cursorSize":48,"inactiveOpacity":0.45,"hideAfter":2,"clickRipple":true,"hideFromCapture":true,"autoSummon":false,"observeAI":true,"requireConfirmation":false,"bubbleSeconds":4,"chatSound":true,"keepDays":30,"trackpadSpeed":1,"mouseSpeed":1,"keyboardStep":8,"theme":"시스템","aiPolicy":"금지 앱만 막기","humanWindow":"그냥 하기","language":"ko","autoRolesRaw":[]},"messages":[]}'
python3 -c 'import json,sys; print(json.dumps({"Larkspindle.frontend.v1": sys.argv[1], "Larkspindle.onboarding.seen": True}))' "$snapshot" \
  >"$XDG_CONFIG_HOME/Larkspindle/defaults.json"

# The three windows, each with the given input method module (none: empty). Sets gtk_*, qt_*.
start_windows() {
  local module="$1" p
  for p in "${targets[@]}"; do kill "$p" 2>/dev/null; done
  targets=()
  : >"$home/gtk.txt"; : >"$home/qt.txt"; : >"$home/front.txt"
  GTK_IM_MODULE="$module" "$gtk_target" Gtk 20 60 >"$home/gtk.txt" 2>/dev/null &
  targets+=($!)
  QT_IM_MODULE="$module" QT_QPA_PLATFORM=xcb "$qt_target" Qt 20 330 >"$home/qt.txt" 2>/dev/null &
  targets+=($!)
  GTK_IM_MODULE="$module" "$gtk_target" Front 1420 600 >"$home/front.txt" 2>/dev/null &
  targets+=($!)
  wait_line "$home/gtk.txt" '^ready ' && wait_line "$home/qt.txt" '^ready ' &&
    wait_line "$home/front.txt" '^ready ' || { echo "the windows did not start"; exit 1; }
  sleep 0.5
  local ready win x y w h
  ready=$(grep -m1 '^ready ' "$home/gtk.txt")
  win=$(echo "$ready" | sed 's/.*window=\(0x[0-9a-f]*\).*/\1/')
  read -r x y < <(xwininfo -id "$win" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} END{print x, y}')
  IFS=',x' read -r ex ey w h < <(echo "$ready" | sed 's/.*entry=\([^ ]*\).*/\1/')
  gtk_x=$((x + ex + w / 2)); gtk_y=$((y + ey + h / 2))
  local edit
  edit=$(grep -m1 '^ready ' "$home/qt.txt" | sed 's/.*edit=\([^ ]*\).*/\1/')
  qt_x=${edit%,*}; qt_y=${edit#*,}
  ready=$(grep -m1 '^ready ' "$home/front.txt")
  win=$(echo "$ready" | sed 's/.*window=\(0x[0-9a-f]*\).*/\1/')
  read -r x y < <(xwininfo -id "$win" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} END{print x, y}')
  front_x=$((x + 100)); front_y=$((y + 30))
  # The user clicks into Front: it has the keyboard focus from now on.
  hand mousemove "$front_x" "$front_y" click 1
  sleep 0.3
}

# The layout of the desktop under test, and the same on the outer server so that the hand's
# keys come in as the same keys. In "kr" (its kr104 variant) Right Alt is the Hangul key: the
# hand's "Hangul" is that key there (the outer server's other Hangul key is taken away).
# Sets hangul_code, the key the hand presses for "Hangul".
use_layout() { # us | kr
  if [ "$1" = kr ]; then
    setxkbmap -layout kr -variant kr104
    DISPLAY="$OUTER" setxkbmap -layout kr -variant kr104
    DISPLAY="$OUTER" xmodmap -e 'keycode 130 = NoSymbol'
  else
    setxkbmap -layout us
    DISPLAY="$OUTER" setxkbmap -layout us
  fi
  hangul_code=$(DISPLAY="$OUTER" xmodmap -pke | awk '$4 == "Hangul" {print $2; exit}')
  [ -n "$hangul_code" ] || { echo "no key gives Hangul on the $1 layout"; exit 1; }
}

# The cursor's position as the test has moved it.
cursor_x=0 cursor_y=0
hot() { hand keydown ctrl keydown alt key "$1" keyup alt keyup ctrl; sleep 0.3; }

# Keyboard mode moves the cursor: 32 points with Shift, 8 without; Return clicks there.
move_to() { # X Y
  local dx=$(($1 - cursor_x)) dy=$(($2 - cursor_y)) key n
  hot k
  for axis in x y; do
    local d=$dx pos=Right neg=Left
    [ $axis = y ] && { d=$dy; pos=Down; neg=Up; }
    key=$pos; [ "$d" -lt 0 ] && { key=$neg; d=$((-d)); }
    for _ in $(seq 1 $((d / 32))); do hand key "shift+$key"; done
    for _ in $(seq 1 $(((d % 32 + 4) / 8))); do hand key "$key"; done
  done
  hand key Return
  sleep 0.3
  hot k
  cursor_x=$1 cursor_y=$2
}

# The Hangul key, and how long until the program has switched its composer (it logs the new
# input source at that moment): the time in ms goes to switch-ms, "never" after 5 s (a daemon
# on a busy machine may stall for seconds; a lost switch never comes). Timed from the key's
# arrival on the desktop under test, as that server stamped it (the start of xdotool and the
# outer server's hand-over are the test rig's, not the program's), to the moment this shell
# reads the program's line, with the shell's own clock and reads, so that no process is
# started while waiting: a slow switch can only look slower, never faster.
mkfifo "$home/tick"
exec {tick}<>"$home/tick" # never written: reading it waits out its timeout
exec {keys}<"$home/keys.txt"
switch_mode() { # KEY
  local line part="" t0 t1 ms fd arrived="" kpart="" word code at
  exec {fd}<"$log"
  while read -r -u "$fd" line; do :; done # what is logged already
  while read -r -u "$keys" line; do :; done  # and the keys that came before
  t0=${EPOCHREALTIME/./}
  hand key "$1"
  [ "$1" = Hangul ] && hangul_sent=$((hangul_sent + 1))
  while :; do
    if read -r -u "$fd" line; then
      [[ $part$line == *"입력 소스"* ]] && break
      part=""
      continue
    fi
    part+=$line # a line still being written
    ms=$(((${EPOCHREALTIME/./} - t0) / 1000))
    [ "$ms" -gt 5000 ] && { echo never >>"$home/switch-ms"; exec {fd}<&-; return; }
    read -r -t 0.002 -u "$tick" _
  done
  t1=${EPOCHREALTIME/./}
  exec {fd}<&-
  # Its press among the keys that reached the desktop (the typed keys before it may still be
  # coming in); the listener may be a moment late in writing it down.
  while [ -z "$arrived" ]; do
    if read -r -u "$keys" line; then
      read -r word code at <<<"$kpart$line"
      kpart=""
      [ "$word" = press ] && [ "$code" = "$hangul_code" ] && arrived=$at
      continue
    fi
    kpart+=$line
    if [ $(((${EPOCHREALTIME/./} - t1) / 1000)) -gt 5000 ]; then
      echo "the Hangul key (keycode $hangul_code) was never seen on the desktop"
      fail=1
      return
    fi
    read -r -t 0.002 -u "$tick" _
  done
  echo $(((t1 - arrived) / 1000)) >>"$home/switch-ms"
}

# Types the text at a brisk typist's pace (80 ms a key), starting in Latin mode; each switch
# of the Hangul key is followed by the next key as soon as the composer has switched.
type_text() {
  local switch="$1"
  hand key --repeat 12 --delay 80 BackSpace # what the field held before
  sleep 0.3
  switch_mode "$switch"; hand type --delay 80 'gksrmf '
  switch_mode "$switch"; hand type --delay 80 'abc '
  switch_mode "$switch"; hand type --delay 80 'gks'
  switch_mode "$switch"
}

# How soon the program logs the input source NAME after the command ran, in ms, appended to
# the file FIGURE (switch-ms unless given); "never" after 3 s (follow_limit ms if set). As switch_mode, from the shell's
# own clock and reads: the command's own start counts against the program. With
# follow_from_return=1 the clock starts once the command has returned instead (for a command
# that returns when what the program should notice has happened).
followed() { # WHAT NAME [FIGURE] -- COMMAND...
  local what="$1" name="$2" figure="$home/switch-ms" fd line part="" t0 ms
  shift 2
  [ "$1" != -- ] && { figure="$1"; shift; }
  shift
  exec {fd}<"$log"
  while read -r -u "$fd" line; do :; done
  t0=${EPOCHREALTIME/./}
  "$@"
  [ "${follow_from_return:-}" = 1 ] && t0=${EPOCHREALTIME/./}
  while :; do
    if read -r -u "$fd" line; then
      [[ $part$line == *"입력 소스 $name"* ]] && break
      part=""
      continue
    fi
    part+=$line
    ms=$(((${EPOCHREALTIME/./} - t0) / 1000))
    if [ "$ms" -gt "${follow_limit:-3000}" ]; then
      echo "$what: the program never logged '$name'"
      echo never >>"$figure"
      fail=1
      exec {fd}<&-
      return
    fi
    read -r -t 0.002 -u "$tick" _
  done
  ms=$(((${EPOCHREALTIME/./} - t0) / 1000))
  exec {fd}<&-
  echo "$ms" >>"$figure"
  echo "$what: followed in $ms ms"
}

busy_loops() { # on | off: 8 processes that never sleep
  local p
  if [ "$1" = on ]; then
    for _ in $(seq 1 8); do
      bash -c 'while :; do :; done' &
      busy+=($!)
    done
  else
    for p in "${busy[@]}"; do kill "$p" 2>/dev/null; done
    busy=()
  fi
}

figure() { # NAME VALUE UNIT
  [ -n "${LARK_KOREAN_FIGURES:-}" ] && echo "$1 $2 $3" >>"$LARK_KOREAN_FIGURES"
  return 0
}

# The user presses the Hangul key and "r" at once (no time between the keys), 20 times a
# little apart, starting in Latin: the GTK field must read ㄱrㄱr... with every "r" after a
# switch in its new mode.
next_keys() { # WHAT FIGURE
  local expect="" got correct
  hand key --repeat 24 --delay 30 BackSpace
  sleep 0.5
  for i in $(seq 1 20); do
    hand key --delay 0 Hangul r
    if [ $((i % 2)) -eq 1 ]; then expect+="ㄱ"; else expect+="r"; fi
    sleep 0.3
  done
  for _ in $(seq 1 50); do
    got=$(last_text "$home/gtk.txt")
    [ "$got" = "$expect" ] && break
    sleep 0.1
  done
  correct=$(python3 -c 'import sys; a, b = sys.argv[1], sys.argv[2]; print(sum(x == y for x, y in zip(a, b)))' "$expect" "$got")
  echo "$1: $correct of 20 keys after the Hangul key came out in the new mode"
  if [ "$got" != "$expect" ]; then
    echo "$1: the GTK field holds '$got', not '$expect'"
    fail=1
  fi
  figure "$2" "$correct" of-20
  hand key --repeat 24 --delay 30 BackSpace
  sleep 0.3
}

last_text() { # FILE: the field's text as its last line shows it
  grep '^text ' "$1" | tail -n1 | sed "s/^text '\{0,1\}//; s/'\$//"
}

expect_text() { # FILE NAME WHAT
  local got
  for _ in $(seq 1 50); do
    got=$(last_text "$1")
    [ "$got" = "한글 abc 한" ] && break
    sleep 0.1
  done
  if [ "$got" != "한글 abc 한" ]; then
    echo "$3: the $2 field holds '$got', not '한글 abc 한'"
    fail=1 round_failed=1
  fi
}

# The presses of the Hangul key that reached the desktop so far, repeats included.
hangul_presses() {
  awk -v code="$hangul_code" '$1 == "press" && $2 == code { n++ } END { print n + 0 }' "$home/keys.txt"
}
hangul_sent=0

round() { # WHAT SWITCH-KEY LAYOUT
  round_failed=0
  local presses_before=$(hangul_presses) sent_before=$hangul_sent
  # An input method may load a layout of its own (IBus loads its engine's "kr"): the round
  # runs over the layout it names.
  local layout
  layout=$(setxkbmap -query | awk '/^layout/{l=$2} /^variant/{v="("$2")"} END{print l v}')
  if [ "$layout" != "$3" ]; then
    echo "$1: the desktop's layout is $layout, not $3"
    fail=1 round_failed=1
  fi
  type_text "$2"
  expect_text "$home/gtk.txt" GTK "$1"
  move_to "$qt_x" "$qt_y"
  type_text "$2"
  expect_text "$home/qt.txt" Qt "$1"
  move_to "$gtk_x" "$gtk_y"
  if grep -q '^text ' "$home/front.txt"; then
    echo "$1: the focused window received text: $(last_text "$home/front.txt")"
    fail=1 round_failed=1
  fi
  # Repeats are off, so every press that came is one the hand made: say so if not, next to
  # what the fields show (ibus-hangul switches at each repeated Hangul key).
  local presses=$(($(hangul_presses) - presses_before)) sent=$((hangul_sent - sent_before))
  if [ "$presses" -gt "$sent" ]; then
    echo "$1: the Hangul key was pressed $sent times but came $presses times (repeats of a key held past the repeat delay)"
  fi
  [ $round_failed -eq 0 ] && echo "$1: typed once into the GTK and the Qt field"
  return 0
}

# The focus changes the input method hears of while the user types 20 keys in typing mode (10
# letters into the GTK field, then 10 BackSpaces that take them out again), recorded with
# dbus-monitor on the input method's bus at ADDRESS: the focused window, Front, keeps the
# keyboard all along, so its input context must get no FocusOut or FocusIn. Turning typing mode
# off afterwards gives Front the keyboard back: the FocusIn that brings names Front's input
# context (the only window with the focus), and shows that the record sees its focus calls.
focus_record() { # WHAT ADDRESS INTERFACE FIGURE
  local what="$1" address="$2" iface="$3" before t0 t1 monitor front counts during others
  before=$(last_text "$home/gtk.txt")
  dbus-monitor --address "$address" "type='method_call',interface='$iface'" >"$home/monitor.txt" 2>&1 &
  monitor=$!
  sleep 0.5
  t0=$EPOCHREALTIME
  hand type --delay 80 abcdefghij
  wait_text "$home/gtk.txt" "${before}abcdefghij" || { echo "$what: the letters did not reach the GTK field: '$(last_text "$home/gtk.txt")'"; fail=1; }
  hand key --repeat 10 --delay 80 BackSpace
  wait_text "$home/gtk.txt" "$before" || { echo "$what: BackSpace did not take them out: '$(last_text "$home/gtk.txt")'"; fail=1; }
  sleep 0.5
  t1=$EPOCHREALTIME
  hot t # typing mode off: Front has the keyboard again
  sleep 1
  kill "$monitor"
  wait "$monitor" 2>/dev/null
  hot t # and on again
  # "method call time=T sender=S -> destination=D serial=N path=P; interface=I; member=M"
  front=$(awk -v t1="$t1" '/^method call/ && / member=FocusIn$/ {
      split($3, t, "="); if (t[2] + 0 > t1 + 0) { split($4, s, "="); print s[2]; exit } }' "$home/monitor.txt")
  if [ -z "$front" ]; then
    echo "$what: the record shows no FocusIn when typing mode ended: $(grep -c '^method call' "$home/monitor.txt") calls recorded"
    fail=1
    return
  fi
  read -r during others < <(awk -v t0="$t0" -v t1="$t1" -v front="$front" '
    /^method call/ && / member=Focus(In|Out)$/ {
      split($3, t, "="); split($4, s, "=")
      if (t[2] + 0 >= t0 + 0 && t[2] + 0 <= t1 + 0) { if (s[2] == front) n++; else o++ } }
    END { print n + 0, o + 0 }' "$home/monitor.txt")
  echo "$what: Front's input context ($front) got $during FocusOut/FocusIn calls while 20 keys were typed in typing mode (other input contexts: $others)"
  figure "$4" "$during" calls
  [ "$during" -eq 0 ] || { echo "$what: the focused window lost and regained the keyboard as the keys were typed"; fail=1; }
}

wait_text() { # FILE TEXT: the field's text becomes TEXT within 5 s
  for _ in $(seq 1 50); do [ "$(last_text "$1")" = "$2" ] && return 0; sleep 0.1; done
  return 1
}

source_logged() { # NAME: the program logged that it now uses this input source
  if ! wait_line "$log" "입력 소스 $1" 30; then
    echo "the program never logged the input source '$1':"; grep "입력 소스" "$log" | tail -n 5
    fail=1
  fi
}

# IBus's address file for this display, as IBus names it:
# $XDG_CONFIG_HOME/ibus/bus/<machine id>-<host or "unix">-<display number>.
ibus_address_file() {
  local machine display=${DISPLAY%.*} host
  machine=$(cat /var/lib/dbus/machine-id 2>/dev/null || cat /etc/machine-id)
  host=${display%%:*}
  echo "$XDG_CONFIG_HOME/ibus/bus/$machine-${host:-unix}-${display##*:}"
}

# What keeps a new ibus-daemon from starting, as it decides it itself: the name
# org.freedesktop.IBus owned on the session bus, or an address file that names an address and a
# process that runs (a pid of 0, or an empty one, reads as this process group: always running).
# Prints nothing when nothing does.
ibus_claim() {
  local file address pid
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.IBus 2>/dev/null |
    grep -q 'boolean true' && echo "org.freedesktop.IBus is still owned on the session bus"
  file=$(ibus_address_file)
  [ -f "$file" ] || return 0
  address=$(sed -n 's/^IBUS_ADDRESS=//p' "$file" | tail -n1)
  grep -q '^IBUS_DAEMON_PID=' "$file" || return 0
  pid=$(sed -n 's/^IBUS_DAEMON_PID=//p' "$file" | tail -n1)
  [ -n "$address" ] || return 0
  if [ "${pid:-0}" -eq 0 ] 2>/dev/null || kill -0 "$pid" 2>/dev/null; then
    echo "$file names the address $address and pid ${pid:-(none)} ($(ps -o comm= -p "${pid:-0}" 2>/dev/null || echo '?'))"
  fi
}

# A daemon (fcitx5 or ibus-daemon, process PID, its output in LOG) was ended: waits for its
# end, then for its claims as IBus to go, at most 10 s. An address file it left behind (a
# killed daemon does) names its own pid, which IBus reads as ended; should that pid be taken by
# another process meanwhile (a busy machine goes round the pids quickly), the file would keep
# ibus-daemon from starting: it goes, and the test says so. false, with what is left, when
# something else still claims IBus.
ime_ended() { # WHAT PID LOG
  local what="$1" pid="$2" status file claim="" _
  { wait "$pid"; } 2>/dev/null # no "Killed" from the shell
  status=$?
  # 143: ended by SIGTERM as asked; 137: by SIGKILL.
  case $status in
    0 | 137 | 143) ;;
    *) echo "$what ended with status $status:"; tail -n 5 "$3" ;;
  esac
  file=$(ibus_address_file)
  if [ -f "$file" ] && grep -qx "IBUS_DAEMON_PID=$pid" "$file" && kill -0 "$pid" 2>/dev/null; then
    echo "$what left its IBus address behind in $file, and its pid $pid now runs $(ps -o comm= -p "$pid"): the file is taken away"
    rm -f "$file"
  fi
  for _ in $(seq 1 100); do
    claim=$(ibus_claim)
    [ -z "$claim" ] && return 0
    sleep 0.1
  done
  echo "$what has ended, but 10 s later IBus is still claimed, so ibus-daemon cannot start:"
  echo "$claim"
  fail=1
  return 1
}

# Starts ibus-daemon and gives it ibus-hangul as its engine; false, saying why, when the daemon
# ends on its own (it refused to start) or takes no Hangul engine within 10 s.
start_ibus() {
  local _
  ibus-daemon --panel=disable >"$home/ibus.txt" 2>&1 &
  im_pids=($!)
  ibus_engine
  if ! kill -0 "${im_pids[0]}" 2>/dev/null; then
    echo "ibus-daemon ended as it started:"; tail -n 5 "$home/ibus.txt"
    fail=1
    return 1
  fi
  if [ "$(ibus engine 2>/dev/null)" != hangul ]; then
    echo "ibus did not take its Hangul engine"; tail -n 5 "$home/ibus.txt"
    fail=1
    return 1
  fi
}
ibus_engine() {
  local _
  for _ in $(seq 1 100); do
    ibus engine hangul 2>/dev/null && return 0
    kill -0 "${im_pids[0]}" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# --- no input method: the Hangul key switches the program's own state
use_layout us
start_windows ""
# The user's cursor starts on the GTK entry (as the program left it last time).
mkdir -p "$XDG_DATA_HOME/Larkspindle"
echo "{\"active\":0,\"locals\":[{\"id\":\"local-1\",\"color\":\"#FF2D55\",\"x\":$gtk_x,\"y\":$gtk_y}]}" \
  >"$XDG_DATA_HOME/Larkspindle/cursors.json"
cursor_x=$gtk_x cursor_y=$gtk_y
QT_QPA_PLATFORM=xcb "$program" >"$home/out.txt" 2>&1 &
pid=$!
for _ in $(seq 1 300); do
  grep -q "이벤트 탭 시작" "$log" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
grep -q "이벤트 탭 시작" "$log" 2>/dev/null || { echo "the tap did not start"; tail -n 20 "$home/out.txt"; exit 1; }

# The program's window came up over the desktop: the user clicks into Front again, gives the
# cursor the GTK window (keyboard mode's Return clicks with it) and turns typing mode on.
sleep 1
hand mousemove "$front_x" "$front_y" click 1
sleep 0.3
move_to "$gtk_x" "$gtk_y"
hot t
round "no input method, us" Hangul us
source_logged "xkb us (한)"
use_layout kr
round "no input method, kr" Hangul "kr(kr104)"
source_logged "xkb kr(kr104) (한)"

# --- fcitx5 with its Hangul input method; one group per layout
mkdir -p "$XDG_CONFIG_HOME/fcitx5"
cat >"$XDG_CONFIG_HOME/fcitx5/profile" <<'EOF'
[Groups/0]
Name=us
Default Layout=us
DefaultIM=keyboard-us

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=hangul
Layout=

[Groups/1]
Name=kr
Default Layout=kr-kr104
DefaultIM=keyboard-kr-kr104

[Groups/1/Items/0]
Name=keyboard-kr-kr104
Layout=

[Groups/1/Items/1]
Name=hangul
Layout=

[GroupOrder]
0=us
1=kr
EOF
use_layout us
fcitx5 --disable=classicui,kimpanel,notificationitem >"$home/fcitx5.txt" 2>&1 &
im_pids+=($!)
wait_line "$home/fcitx5.txt" "Loaded addon hangul" 100 || { echo "fcitx5 did not load its Hangul input method"; tail -n 5 "$home/fcitx5.txt"; exit 1; }
start_windows fcitx
move_to "$gtk_x" "$gtk_y" # the cursor's window is the new GTK window
round "fcitx5, us" Hangul us
source_logged "fcitx5 hangul (한)"
focus_record "fcitx5" "$DBUS_SESSION_BUS_ADDRESS" org.fcitx.Fcitx.InputContext1 ime-focus-calls-while-typing-fcitx5

# --- fcitx5 switched where the program is not told: an XIM window focused, then none
XMODIFIERS=@im=fcitx xterm -title XimFront -geometry 30x6+1300+60 >/dev/null 2>&1 &
targets+=($!)
for _ in $(seq 1 100); do xdotool search --name XimFront >/dev/null 2>&1 && break; sleep 0.1; done
sleep 0.5
read -r xim_x xim_y < <(xwininfo -id "$(xdotool search --name XimFront | head -n1)" |
  awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} END{print x + 40, y + 30}')
hand mousemove "$xim_x" "$xim_y" click 1
sleep 0.5
followed "fcitx5, XIM: Ctrl+Space" "fcitx5 hangul (한)" -- hand key ctrl+space
followed "fcitx5, XIM: Ctrl+Space back" "fcitx5 keyboard-us" -- hand key ctrl+space
followed "fcitx5, XIM: fcitx5-remote -o" "fcitx5 hangul (한)" -- fcitx5-remote -o
followed "fcitx5, XIM: fcitx5-remote -c" "fcitx5 keyboard-us" -- fcitx5-remote -c
next_keys "fcitx5, XIM" ime-next-key-after-switch-correct-xim
busy_loops on
next_keys "fcitx5, XIM, 8 busy loops" ime-next-key-after-switch-correct-xim-busy
busy_loops off
hand mousemove "$front_x" "$front_y" click 1
sleep 0.5
next_keys "fcitx5, GTK" ime-next-key-after-switch-correct-gtk
busy_loops on
next_keys "fcitx5, GTK, 8 busy loops" ime-next-key-after-switch-correct-gtk-busy
busy_loops off
# The user clicks on the bare desktop: no window has the focus.
hand mousemove 900 950 click 1
sleep 0.5
followed "fcitx5, nothing focused: fcitx5-remote -o" "fcitx5 hangul (한)" -- fcitx5-remote -o
followed "fcitx5, nothing focused: fcitx5-remote -c" "fcitx5 keyboard-us" -- fcitx5-remote -c
dbus-send --session --dest=org.fcitx.Fcitx5 --type=method_call /controller \
  org.fcitx.Fcitx.Controller1.SwitchInputMethodGroup string:kr
use_layout kr
hand mousemove "$front_x" "$front_y" click 1
sleep 0.3
round "fcitx5, kr" Hangul "kr(kr104)"
# fcitx5 also answers as IBus: it owns IBus's name on the session bus and writes the session
# bus's address, with its own pid, into IBus's address file. ibus-daemon refuses to start
# ("current session already has an ibus-daemon") while that file names a live process and its
# address answers: it starts only once fcitx5 has ended, its name has left the bus and the file
# names no live process.
# fcitx5 takes its time to end when asked to (it saves and closes its frontends first; 261 ms
# once on a loaded machine): the program's notice is timed from its end, not from the ask.
ended_after_term() { # PID...
  local t0=${EPOCHREALTIME/./} p state left
  kill "$@"
  for _ in $(seq 1 5000); do
    left=0
    for p in "$@"; do
      # A child that ended stays a zombie (Z) until it is waited for.
      state=$(awk '{print $3}' "/proc/$p/stat" 2>/dev/null)
      [ -n "$state" ] && [ "$state" != Z ] && left=1
    done
    [ $left -eq 0 ] && break
    sleep 0.001
  done
  echo "fcitx5 ended $(((${EPOCHREALTIME/./} - t0) / 1000)) ms after it was asked to"
}
follow_from_return=1 followed "fcitx5 ended" "xkb" "$home/gone-ms" -- ended_after_term "${im_pids[@]}"
figure ime-restart-noticed-ms-fcitx5 "$(tail -n1 "$home/gone-ms")" ms
ime_ended fcitx5 "${im_pids[0]}" "$home/fcitx5.txt" || exit 1
im_pids=()

# --- ibus-daemon with ibus-hangul as its engine
use_layout us
start_ibus || exit 1
start_windows ibus
use_layout us # the user's layout again, after the one ibus loaded with its engine
move_to "$gtk_x" "$gtk_y"
round "ibus, us" Hangul us
source_logged "ibus hangul (한)"
focus_record "ibus" "$(ibus address)" org.freedesktop.IBus.InputContext ime-focus-calls-while-typing-ibus
use_layout kr
hand mousemove "$front_x" "$front_y" click 1
sleep 0.3
round "ibus, kr" Hangul "kr(kr104)"

# --- ibus-daemon killed, started again, and restarted by its own command: each end is seen on
# its bus (a killed daemon leaves its old address in its file), each start by its address.
for signal in KILL TERM; do
  followed "ibus-daemon ended by SIG$signal" "xkb" "$home/gone-ms" -- kill "-$signal" "${im_pids[@]}"
  figure "ime-restart-noticed-ms-ibus-$(echo "$signal" | tr A-Z a-z)" "$(tail -n1 "$home/gone-ms")" ms
  ime_ended ibus-daemon "${im_pids[0]}" "$home/ibus.txt" || exit 1
  follow_limit=10000 followed "ibus-daemon started again" "ibus hangul" "$home/back-ms" -- start_ibus
done
# Its own restart command: the time counts the command's start as well.
followed "ibus restart" "xkb" "$home/restart-ms" -- ibus restart
figure ime-restart-noticed-ms-ibus-restart-command "$(tail -n1 "$home/restart-ms")" ms
follow_limit=10000 followed "ibus-daemon restarted" "ibus hangul" "$home/back-ms" -- ibus_engine
if grep -q never "$home/gone-ms"; then
  echo "a daemon's end was never noticed"
  fail=1
elif [ "$(sort -n "$home/gone-ms" | tail -n1)" -gt 100 ]; then
  echo "a daemon's end was noticed only after $(sort -n "$home/gone-ms" | tail -n1) ms"
  fail=1
fi

# How soon the composer followed the switches, seen from outside (the hand's key, through the
# nested desktop and the input method, to the program's log): the median must stay within a
# tenth of a second, and no switch may be lost.
if grep -q never "$home/switch-ms"; then
  echo "$(grep -c never "$home/switch-ms") switches never reached the composer"
  fail=1
fi
median=$(grep -v never "$home/switch-ms" | sort -n | awk '{v[NR]=$1} END{print v[int((NR+1)/2)]}')
echo "the composer followed $(grep -vc never "$home/switch-ms") switches: median ${median} ms, slowest $(grep -v never "$home/switch-ms" | sort -n | tail -n1) ms"
[ "$median" -le 100 ] || { echo "the median switch took over 100 ms"; fail=1; }

kill -TERM "$pid"
wait "$pid" || { echo "the program did not end cleanly"; fail=1; }
pid=
[ $fail -eq 0 ] || { echo "--- input sources logged"; grep "입력 소스" "$log"; echo "--- program output"; tail -n 30 "$home/out.txt"; }
exit $fail

#!/usr/bin/env bash
# Who is asking, on a real X display where the user's own hands act (Xnest inside Xvfb): two
# Python scripts driving the real pointer through XTest are asked about each under its own
# name; "always allow" given to one lets a later run of that script through unasked and does
# not let the other through; an xdotool started by a named script is asked about under the
# script's name; a script named in markup is shown by its name as it is. With a second argument, the prompt naming a script is saved there as a PNG.
set -u
shot="${2:-}"
. "$(dirname "$0")/home.sh"
. "$(dirname "$0")/nested_desktop.sh"
here="$(cd "$(dirname "$0")/identity" && pwd)"
for tool in python3 curl import; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIP: python3-pyatspi is not installed"; exit 0; }
agents=()
cleanup() {
  for p in "${agents[@]}"; do kill "$p" 2>/dev/null; done
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
  nested_stop
  sleep 0.3
  rm -rf "$home"
}
trap cleanup EXIT
nested_start 1280 800 || exit 0

# Two scripts of one interpreter in one folder, and a script that starts xdotool.
mkdir -p "$home/bots"
cp "$here/xtest_mover.py" "$home/bots/left.py"
cp "$here/xtest_mover.py" "$home/bots/right.py"
cp "$here/drive.sh" "$home/bots/drive.sh"
chmod +x "$home/bots/"*

# An allow does not summon the user's own cursor here: the hand keeps the real pointer.
mkdir -p "$XDG_CONFIG_HOME/Larkspindle"
snapshot='{"cursors":[],"preferences":{"launchAtLogin":false,"cursorSize":48,"inactiveOpacity":0.45,"hideAfter":2,"clickRipple":true,"hideFromCapture":true,"autoSummon":false,"observeAI":true,"requireConfirmation":false,"bubbleSeconds":4,"chatSound":true,"keepDays":30,"trackpadSpeed":1,"mouseSpeed":1,"keyboardStep":8,"theme":"시스템","aiPolicy":"금지 앱만 막기","humanWindow":"그냥 하기","language":"ko","aiPromptSecondsRaw":90,"summonOnAIAllowRaw":false,"autoRolesRaw":[]},"messages":[]}'
python3 -c 'import json,sys; print(json.dumps({"Larkspindle.frontend.v1": sys.argv[1], "Larkspindle.onboarding.seen": True}))' "$snapshot" \
  >"$XDG_CONFIG_HOME/Larkspindle/defaults.json"

log="$XDG_DATA_HOME/Larkspindle/larkspindle.log"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$program" >"$home/out.txt" 2>&1 &
pid=$!
for _ in $(seq 1 300); do
  grep -q "시작" "$log" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
grep -q "시작" "$log" 2>/dev/null || { echo "the program did not start"; cat "$home/out.txt"; exit 1; }
sleep 1
# The program's main window opens where no tray exists: once it shows, out of the way.
for _ in $(seq 1 100); do xdotool search --pid "$pid" --onlyvisible >/dev/null 2>&1 && break; sleep 0.1; done
sleep 0.5
for w in $(xdotool search --pid "$pid" --onlyvisible 2>/dev/null); do xdotool windowminimize "$w" 2>/dev/null; done
sleep 0.3

fail=0
say_fail() { echo "$1"; fail=1; }
wait_log() { # a line of the log matching the extended pattern $1
  for _ in $(seq 1 150); do grep -aEq -- "$1" "$log" && return 0; sleep 0.1; done
  return 1
}
# The prompt panel: a small window of ours at the top of the screen, as "X Y W H".
panel() {
  local w X Y WIDTH HEIGHT
  for _ in $(seq 1 50); do
    for w in $(xdotool search --pid "$pid" --onlyvisible 2>/dev/null); do
      # The cursors' own windows are there too; the panel is the utility window.
      xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q UTILITY || continue
      eval "$(xdotool getwindowgeometry --shell "$w")"
      if [ "$Y" -lt 100 ] && [ "$HEIGHT" -lt 300 ] && [ "$WIDTH" -gt 200 ]; then
        echo "$X $Y $WIDTH $HEIGHT"
        return 0
      fi
    done
    sleep 0.1
  done
  return 1
}
# The user's own hand presses the prompt's element named $1 of role $2: led there by where
# the accessibility tree says it is, never by a place taken for granted.
press_named() {
  local X Y W H
  read -r X Y W H <<<"$(UI_TIMEOUT=60 /usr/bin/python3 "$here/where.py" "$pid" "$1" "$2")" || return 1
  hand mousemove "$((X + W / 2))" "$((Y + H / 2))"
  sleep 0.2
  hand click 1
  sleep 0.3
}
REMEMBER=("이 앱은 다시 묻지 않기" "check box")
ALLOW=("허용" "push button")
BLOCK5=("5분 막기" "push button")
# Whether the pointer is being moved: the scripts step it back and forth every 0.2 s. (The
# first event of a program cannot be held back; the ones after it can.)
pointer_moving() {
  local seen=() i
  for i in 1 2 3 4 5 6; do seen+=("$(nested_pointer)"); sleep 0.2; done
  [ "$(printf '%s\n' "${seen[@]}" | sort -u | wc -l)" -gt 1 ]
}
rule_of() { # the stored rule for the key $1
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("agentRules",{}).get(sys.argv[2],""))' \
    "$XDG_CONFIG_HOME/Larkspindle/defaults.json" "$1" 2>/dev/null
}

# 1. The first script is asked about under its own name; the user always allows it.
python3 "$home/bots/left.py" 200 300 60 &
left=$!; agents+=($left)
wait_log "AI 커서 점유 요청 pid=$left left\.py\$" || say_fail "left.py was not asked about under its name"
panel >/dev/null || say_fail "no prompt panel showed"
sleep 0.3
press_named "${REMEMBER[@]}" || say_fail "the hand found no '${REMEMBER[0]}' box on the prompt"
# The hand's click reached the box: it is ticked before the allow is pressed.
/usr/bin/python3 "$here/where.py" "$pid" "${REMEMBER[@]}" checked >/dev/null ||
  say_fail "the hand's click did not tick '${REMEMBER[0]}'"
press_named "${ALLOW[@]}" || say_fail "the hand found no '${ALLOW[0]}' button on the prompt"
key="$home/bots/left.py|$home/bots/left.py"
wait_log "AI 커서 점유 허용 pid=$left $home/bots/left\.py\|" || say_fail "the allow for left.py was not recorded"
sleep 0.5
[ "$(rule_of "$key")" = allow ] || say_fail "no lasting allow stored under '$key'"
pointer_moving || say_fail "left.py does not move the pointer once allowed: $(nested_pointer)"
kill "$left"; wait "$left" 2>/dev/null

# 2. The second script is asked about on its own, and held back meanwhile.
python3 "$home/bots/right.py" 900 500 60 &
right=$!; agents+=($right)
wait_log "AI 커서 점유 요청 pid=$right right\.py\$" || say_fail "right.py was not asked about under its name"
pointer_moving && say_fail "right.py moves the pointer before anyone allowed it"
grep -aq "AI 커서 점유 허용 pid=$right " "$log" && say_fail "right.py was allowed by left.py's answer"
press_named "${BLOCK5[@]}" || say_fail "the hand found no '${BLOCK5[0]}' button on the prompt"
wait_log "AI 커서 점유 막음 pid=$right " || say_fail "the block for right.py was not recorded"
kill "$right"; wait "$right" 2>/dev/null

# 3. A later run of the first script is let through by the stored rule, unasked.
python3 "$home/bots/left.py" 220 320 60 &
left2=$!; agents+=($left2)
wait_log "AI 커서 점유 허용 pid=$left2 $home/bots/left\.py\|" || say_fail "the rule did not let left.py's next run through"
pointer_moving || say_fail "left.py's next run does not move the pointer"
grep -aq "AI 커서 점유 요청 pid=$left2 " "$log" && say_fail "left.py's next run was asked about again"
kill "$left2"; wait "$left2" 2>/dev/null

# 4. An xdotool started by a named script is asked about under the script's name.
"$home/bots/drive.sh" 700 500 8 >/dev/null &
drive=$!; agents+=($drive)
wait_log "AI 커서 점유 요청 pid=[0-9]+ drive\.sh \(xdotool\)\$" ||
  say_fail "the xdotool of drive.sh was not asked about under the script's name"
sleep 0.5
[ -n "$shot" ] && read -r X Y W H <<<"$(panel)" && import -window root -crop "${W}x${H}+${X}+${Y}" +repage "$shot"
press_named "${BLOCK5[@]}" || say_fail "the hand found no '${BLOCK5[0]}' button on the prompt"

# 5. A script whose name is written as markup is named as it is, never rendered: it cannot
#    pass itself off as another program ("Settings" large and red, the rest invisible).
disguised='<font color=red size=7>Settings<font size=1 color=white>.py'
cp "$here/xtest_mover.py" "$home/bots/$disguised"
python3 "$home/bots/$disguised" 300 300 60 &
masked=$!; agents+=($masked)
wait_log "AI 커서 점유 요청 pid=$masked " || say_fail "the disguised script was not asked about"
# Qt tells assistive technology a label's text with its markup taken out when it renders it
# as markup: the whole name, tags and all, is there only when it shows as it is.
UI_TIMEOUT=30 /usr/bin/python3 "$here/shown.py" "$pid" "$disguised" >/dev/null ||
  say_fail "the prompt rendered the script's name as markup"
press_named "${BLOCK5[@]}" || say_fail "the hand found no '${BLOCK5[0]}' button on the prompt"
kill "$masked"; wait "$masked" 2>/dev/null

grep -a "AI 커서 점유" "$log"
kill -TERM "$pid"
wait "$pid" || say_fail "the program did not end cleanly"
pid=""
[ $fail -eq 0 ] && echo "each script asked about under its own name; an always-allow covers that script alone"
[ $fail -eq 0 ] || { echo "--- program output"; tail -n 30 "$home/out.txt"; tail -n 30 "$log"; }
exit $fail

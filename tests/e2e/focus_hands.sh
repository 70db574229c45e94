#!/usr/bin/env bash
# The user's own hands on a nested desktop: they type "one two" into an xterm while an agent
# clicks and right-clicks into background Qt and GTK windows. Every character reaches the
# xterm and its window stays the active one: the menu the agent's right click opens in Qt
# takes neither the user's keyboard nor the activation. The agent presses an item of that
# menu, a GTK button and an item of a GTK menu the user opened; a GTK right click, which
# nothing can deliver, is refused. The menu opened under the agent's cursor leaves the
# cursor on top, and so does a window manager that starts again.
set -u
qt_target="$2" gtk_target="$3"
. "$(dirname "$0")/home.sh"
. "$(dirname "$0")/nested_desktop.sh"
. "$(dirname "$0")/focus_common.sh"
for tool in xterm xwininfo curl; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
[ -x "$gtk_target" ] || { echo "SKIP: the GTK target was not built"; exit 0; }
cleanup() { kill "${pid:-0}" 2>/dev/null; nested_stop; rm -rf "$home"; }
trap cleanup EXIT
nested_start 1920 1080 || exit 0
focus_profile
focus_start

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
LARK_TARGET_MENU=1 QT_QPA_PLATFORM=xcb "$qt_target" QtTarget 1450 60 >"$home/qt.txt" 2>/dev/null &
nested_pids+=($!)
qt_pid=$!
"$gtk_target" GtkTarget 1450 520 >"$home/gtk.txt" 2>/dev/null &
nested_pids+=($!)
gtk_pid=$!
xterm -geometry 60x12+20+20 -e sh -c "cat >'$home/typed.txt'" &
nested_pids+=($!)
wait_line "$home/qt.txt" '^ready ' 200 || exit 1
wait_line "$home/gtk.txt" '^ready ' 200 || exit 1
for _ in $(seq 1 100); do xdotool search --class xterm >/dev/null 2>&1 && break; sleep 0.1; done
sleep 1

# Where things are: Qt gives screen positions, GTK its window's and the offsets in it.
qt_edit=$(field "$home/qt.txt" edit) qt_pad=$(field "$home/qt.txt" pad)
gtk_window=$(field "$home/gtk.txt" window)
gtk_origin=$(xwininfo -id "$gtk_window" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} END{print x","y}')
offset() { # "x,y,wxh" inside the GTK window -> its centre on the screen
  local r="$1" x y w h
  x=${r%%,*}; r=${r#*,}; y=${r%%,*}; r=${r#*,}; w=${r%x*}; h=${r#*x}
  echo "$((${gtk_origin%,*} + x + w / 2)),$((${gtk_origin#*,} + y + h / 2))"
}
gtk_button=$(offset "$(field "$home/gtk.txt" button)")
gtk_entry=$(offset "$(field "$home/gtk.txt" entry)")

stack() { python3 "$(dirname "$0")/focus_stack.py" "$@"; }

# The user clicks into the xterm: it is the active window from here on.
hand mousemove 200 80
hand click 1
sleep 0.5
active_before=$(xprop -root _NET_ACTIVE_WINDOW | awk '{print $NF}')

# The user types while the agent works in the windows behind.
hand type --delay 150 "one two" &
typing=$!
agent_to "${qt_edit%,*}" "${qt_edit#*,}"
act '{"cursor":"agent-e2e","t":"click"}'
qt_spot_x=$((${qt_pad%,*} + 60)) qt_spot_y=$((${qt_pad#*,} + 40))
agent_to "$qt_spot_x" "$qt_spot_y"
act '{"cursor":"agent-e2e","t":"click","b":1}'
wait_line "$home/qt.txt" '^menu shown$' 50
agent_to "${gtk_button%,*}" "${gtk_button#*,}"
act '{"cursor":"agent-e2e","t":"click"}'
wait_line "$home/gtk.txt" '^clicked$' 50
agent_to "${gtk_entry%,*}" "${gtk_entry#*,}"
reply=$(act_reply '{"cursor":"agent-e2e","t":"click","b":1}')
case "$reply" in
  *'"ok":false'*'"why":"undelivered"'*) ;;
  *) echo "a right click into GTK, which nothing delivers, answered: $reply"; fail=1 ;;
esac
wait "$typing"
hand key Return
sleep 0.5
typed=$(cat "$home/typed.txt" 2>/dev/null)
[ "$typed" = "one two" ] || { echo "the xterm got '$typed' of 'one two'"; fail=1; }
grep -qE '^text .*(one|two|o|n|e|t|w)' "$home/qt.txt" && { echo "the user's keys reached Qt:"; grep '^text' "$home/qt.txt"; fail=1; }
active_after=$(xprop -root _NET_ACTIVE_WINDOW | awk '{print $NF}')
[ "$active_after" = "$active_before" ] ||
  { echo "the active window went from $active_before to $active_after"; fail=1; }

# The Qt menu is still open, without a grab; the agent's cursor is on top of it, and the
# agent presses the menu's first item.
if read -r mx my mw mh < <(stack popup "$qt_pid"); then
  if covering=$(stack covered "$pid"); then echo "the agent's cursor is covered: $covering"; fail=1; fi
  agent_to "$((mx + mw / 2))" "$((my + mh / 4))"
  act '{"cursor":"agent-e2e","t":"click"}'
  wait_line "$home/qt.txt" '^menu Alpha$' 50
else
  echo "the Qt menu is not open"; fail=1
fi

# The user opens the GTK entry's menu; the agent presses its first item.
hand mousemove "${gtk_entry%,*}" "${gtk_entry#*,}"
hand click 3
wait_line "$home/gtk.txt" '^menu shown$' 50
# The user's last touch marks the window under it theirs for two seconds; the agent waits
# that out instead of being refused.
sleep 2.5
if read -r gx gy gw gh < <(stack popup "$gtk_pid"); then
  agent_to "$((gx + gw / 2))" "$((gy + 14))"
  act '{"cursor":"agent-e2e","t":"click"}'
  wait_line "$home/gtk.txt" '^menu Alpha$' 50
else
  echo "the GTK menu did not open"; fail=1
fi

# The window manager starts again and maps its frames anew: the agent's cursor comes back
# on top of them.
wm_check() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | awk '{print $NF}'; }
old_wm=$(wm_check)
openbox --replace --sm-disable >/dev/null 2>&1 &
nested_pids+=($!)
for _ in $(seq 1 100); do [ "$(wm_check)" != "$old_wm" ] && break; sleep 0.1; done
[ "$(wm_check)" != "$old_wm" ] || { echo "the window manager did not start again"; fail=1; }
sleep 1
covering=
for _ in $(seq 1 15); do
  covering=$(stack covered "$pid") || break
  sleep 0.2
done
[ -z "$covering" ] || { echo "after the window manager started again: $covering"; fail=1; }

kill -TERM "$pid"
wait "$pid" || { echo "the program did not end cleanly"; fail=1; }
[ $fail -eq 0 ] && echo "every key reached the xterm, which stayed active; menus and buttons pressed"
[ $fail -eq 0 ] || { echo "--- program output"; tail -n 30 "$home/out.txt"; echo "--- log"; tail -n 20 "$log"; }
exit $fail

#!/usr/bin/env bash
# The automation desk's protected applications on a real X display: an agent role with no
# application list is refused on a window of class KeePassXC and on one of GNOME Settings
# (our own xterms carrying those classes), and let through on an ordinary window; a role
# that names KeePassXC may act there.
set -u
. "$(dirname "$0")/home.sh"
. "$(dirname "$0")/x_desk.sh"
. "$(dirname "$0")/start_program.sh"
for tool in Xvfb openbox curl xdotool xprop xterm; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$home"; }
trap cleanup EXIT
unset WAYLAND_DISPLAY XDG_SESSION_TYPE DBUS_SESSION_BUS_ADDRESS

x_desk 2400x1000

# Three windows one above the other at the right, clear of where the program's own window opens.
xterm -class KeePassXC -title vault -geometry 40x10+1700+100 >/dev/null 2>&1 &
pids+=($!)
xterm -class Gnome-control-center -title settings -geometry 40x10+1700+400 >/dev/null 2>&1 &
pids+=($!)
xterm -title plain -geometry 40x10+1700+700 >/dev/null 2>&1 &
pids+=($!)
centre() { # the middle of the window titled $1, as "X Y"
  local w
  # Shown, not only made: on a busy machine a window found before it is mapped still has its
  # first size at the top left corner.
  for _ in $(seq 1 100); do w=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1); [ -n "$w" ] && break; sleep 0.1; done
  [ -n "$w" ] || return 1
  eval "$(xdotool getwindowgeometry --shell "$w")"
  echo "$((X + WIDTH / 2)) $((Y + HEIGHT / 2))"
}
vault=$(centre vault) && settings=$(centre settings) && plain=$(centre plain) ||
  { echo "the xterms did not show"; exit 1; }
[ "$(xprop -id "$(xdotool search --name '^vault$' | head -n1)" WM_CLASS | sed 's/.*, //')" = '"KeePassXC"' ] ||
  { echo "the vault window does not carry the class KeePassXC"; exit 1; }

roles='[{"id":"agent-any","name":"Any","rank":"lead","canClick":true,"canType":true,"canScroll":true,"apps":[],"skinID":1,"colorIndex":0},{"id":"agent-vault","name":"Vault","rank":"lead","canClick":true,"canType":true,"canScroll":true,"apps":["KeePassXC"],"skinID":1,"colorIndex":1}]'
snapshot='{"cursors":[],"preferences":{"launchAtLogin":false,"cursorSize":48,"inactiveOpacity":0.45,"hideAfter":2,"clickRipple":true,"hideFromCapture":true,"autoSummon":false,"observeAI":true,"requireConfirmation":false,"bubbleSeconds":4,"chatSound":true,"keepDays":30,"trackpadSpeed":1,"mouseSpeed":1,"keyboardStep":8,"theme":"시스템","aiPolicy":"금지 앱만 막기","humanWindow":"그냥 하기","language":"ko","autoRolesRaw":'"$roles"'},"messages":[]}'
start_program "$snapshot"
# The program's main window opens where no tray exists: once it shows, out of the way.
for _ in $(seq 1 100); do xdotool search --pid "$pid" --onlyvisible >/dev/null 2>&1 && break; sleep 0.1; done
sleep 0.5
for w in $(xdotool search --pid "$pid" --onlyvisible 2>/dev/null); do xdotool windowminimize "$w" 2>/dev/null; done
sleep 0.3
fail=0
post() {
  curl -s --max-time 10 -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    -d "$1" http://127.0.0.1:58310/v1/act
}
# click_at ROLE "X Y" APP EXPECTED: the window there must be APP's; EXPECTED is "ok" or the
# refusal's raw value.
click_at() {
  local role="$1" x="${2% *}" y="${2#* }" app="$3" want="$4" reply
  reply=$(post "{\"cursor\":\"$role\",\"t\":\"to\",\"x\":$x,\"y\":$y}")
  case "$reply" in
    *"\"app\":\"$app\""*) ;;
    *) echo "$role at $2: wanted the window of $app under the cursor, got $reply"; fail=1; return ;;
  esac
  reply=$(post "{\"cursor\":\"$role\",\"t\":\"click\"}")
  case "$want:$reply" in
    ok:*'"ok":true'*) ;;
    ok:*) echo "$role at $2: wanted a click, got $reply"; fail=1 ;;
    *:*"\"why\":\"$want\""*) ;;
    *) echo "$role at $2: wanted $want, got $reply"; fail=1 ;;
  esac
}
click_at agent-any "$vault" KeePassXC protectedApp
click_at agent-any "$settings" Gnome-control-center protectedApp
click_at agent-any "$plain" XTerm ok
click_at agent-vault "$vault" KeePassXC ok
kill -TERM "$pid"
wait "$pid" || { echo "the program did not end cleanly"; fail=1; }
[ $fail -eq 0 ] && echo "KeePassXC and GNOME Settings windows refused to a role without apps; others let through"
[ $fail -eq 0 ] || { echo "--- program output"; tail -n 30 "$home/out.txt"; tail -n 20 "$log"; }
exit $fail

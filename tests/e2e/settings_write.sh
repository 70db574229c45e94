#!/usr/bin/env bash
# The settings folder is read-only (mounted so, as a read-only home or a full disk refuses
# writes) and the user starts the program with "--language en". The program runs in English,
# logs why the settings could not be saved, shows it once in its window (read the way
# assistive technology reads it) for its whole time also when the window comes into view only
# seconds after the start, does not show it again with the next change, and once the
# folder can be written the next change saves everything, the language included.
# With LARK_E2E_SHOTS set to a folder, a screenshot of the notice is left there.
set -u
# A mount and network namespace of our own: the read-only mount and the fixed ports are ours.
if [ -z "${LARK_SW_NS:-}" ]; then
  if [ "$(id -u)" = 0 ] && unshare -m -n true 2>/dev/null; then
    exec env LARK_SW_NS=1 unshare -m -n bash "$0" "$@"
  fi
  echo "SKIP: no mount namespace here (needs root): a read-only folder cannot be made for root"
  exit 0
fi
if [ -z "${LARK_SW_SESSION:-}" ]; then
  ip link set lo up
  mount --make-rprivate / 2>/dev/null
  # The X server's socket folder is ours too (see in_netns.sh).
  mkdir -p /tmp/.X11-unix && mount -t tmpfs -o mode=1777 lark-x11 /tmp/.X11-unix
  command -v dbus-run-session >/dev/null || { echo "SKIP: dbus-run-session is not installed"; exit 0; }
  # The accessibility bus's socket goes to a runtime folder of ours: the shared fallback in
  # the home folder is taken over by every other such test running on the machine.
  LARK_SW_RUNTIME="$(mktemp -d)" && chmod 700 "$LARK_SW_RUNTIME"
  exec env LARK_SW_SESSION=1 LARK_SW_RUNTIME="$LARK_SW_RUNTIME" XDG_RUNTIME_DIR="$LARK_SW_RUNTIME" \
    dbus-run-session -- bash "$0" "$@" 2> >(grep -v '^dbus-daemon\|SpiRegistry' >&2)
fi
. "$(dirname "$0")/home.sh"
. "$(dirname "$0")/x_desk.sh"
ui="$(dirname "$0")/ui.py"
for tool in Xvfb openbox xprop import xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIP: python3-pyatspi is not installed"; exit 0; }
pids=()
folder="$XDG_CONFIG_HOME/Larkspindle"
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  umount "$folder" 2>/dev/null
  rm -rf "$home" "$LARK_SW_RUNTIME"
}
trap cleanup EXIT
unset WAYLAND_DISPLAY XDG_SESSION_TYPE

# The program's windows open on the second workspace, out of sight until the user goes there
# (as a window opened while the user works elsewhere, or one a loaded machine draws late).
sed 's|<applications>|<applications><application type="normal"><desktop>2</desktop></application>|' \
  /etc/xdg/openbox/rc.xml >"$home/rc.xml"
X_DESK_OPENBOX_RC="$home/rc.xml" x_desk 1280x800

# Korean until now, onboarding done; then the folder becomes read-only.
mkdir -p "$folder"
printf '{"Larkspindle.onboarding.seen": true, "Larkspindle.uiLanguage": "ko"}' >"$folder/defaults.json"
cp "$folder/defaults.json" "$home/before.json"
mount --bind "$folder" "$folder" && mount -o remount,bind,ro "$folder" ||
  { echo "SKIP: the folder cannot be mounted read-only here"; exit 0; }
if touch "$folder/probe" 2>/dev/null; then
  echo "FAILED: the folder is still writable"; exit 1
fi

log="$XDG_DATA_HOME/Larkspindle/larkspindle.log"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$program" --language en >"$home/out.txt" 2>&1 &
pid=$!
pids+=($pid)

fail=0
step() { # what, then the command
  local what="$1"
  shift
  "$@" || { echo "FAILED: $what"; fail=1; }
}
ui() { /usr/bin/python3 "$ui" "$pid" "$@"; }
notice="Settings could not be saved: Read-only file system"

# The notice came as the program started; it is drawn only once its window is in view, and
# its three seconds count from then.
for _ in $(seq 1 100); do grep -q "설정 파일을 쓰지 못함" "$log" 2>/dev/null && break; sleep 0.1; done
for _ in $(seq 1 100); do xdotool search --pid "$pid" >/dev/null 2>&1 && break; sleep 0.1; done
in_view() { # the program's managed windows in view (its cursors' and notes' are not managed)
  for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    xwininfo -id "$w" | grep -q "Override Redirect State: no" && echo "$w"
  done
}
step "the window opened out of sight" test -z "$(in_view)"
sleep 4
# The notice shows for three seconds from when the window draws it, and one look through the
# accessibility tree of a loaded machine can take longer than that: the look for it runs from
# before the window comes into view.
ui wait "$notice" 2>"$home/notice.txt" &
notice_look=$!
sleep 0.5
xdotool set_desktop 1
for _ in $(seq 1 50); do [ -n "$(in_view)" ] && break; sleep 0.1; done
step "the window is in view on the second workspace" test -n "$(in_view)"
notice_seen=0
wait "$notice_look" || notice_seen=$?
if [ -n "${LARK_E2E_SHOTS:-}" ]; then
  import -window root "$LARK_E2E_SHOTS/settings-not-saved.png" 2>/dev/null
fi
[ "$notice_seen" -eq 0 ] || cat "$home/notice.txt"
step "the notice shows" test "$notice_seen" -eq 0
step "the window is in English" ui wait "My Cursors" "list item"
step "the log says why" grep -q "설정 파일을 쓰지 못함: Read-only file system (바꾼 값은 다음 변경 때 다시 씀)" "$log"
step "the notice goes after its time" ui gone "$notice"

# The next change fails too: tried, not told again (its own notice stays in view).
step "adding a cursor" ui press "Add Cursor"
step "its own notice" ui wait "Added a new cursor."
sleep 1
step "still its own notice, not the failure again" ui wait "Added a new cursor."
step "the failure is logged once" test "$(grep -c "설정 파일을 쓰지 못함" "$log")" = 1
step "the file is as it was" cmp -s "$folder/defaults.json" "$home/before.json"

# The folder can be written again: the next change saves everything.
mount -o remount,bind,rw "$folder" || { echo "FAILED: the folder cannot be made writable"; exit 1; }
step "the two cursors" ui wait "2/9"
step "adding another cursor" ui press "Add Cursor"
saved() {
  /usr/bin/python3 -c 'import json, sys
d = json.load(open(sys.argv[1]))
print(d.get("Larkspindle.uiLanguage"), len(json.loads(d["Larkspindle.frontend.v1"])["cursors"]))' \
    "$folder/defaults.json" 2>/dev/null
}
for _ in $(seq 1 50); do [ "$(saved)" = "en 3" ] && break; sleep 0.2; done
step "the language and the cursors are saved" test "$(saved)" = "en 3"
step "the log says the file is written again" grep -q "설정 파일을 다시 씀" "$log"

kill -TERM "$pid"
wait "$pid" || { echo "the program did not end cleanly"; fail=1; }
[ $fail -eq 0 ] && echo "a read-only settings folder: logged with its reason, shown once, saved with the next change once writable"
[ $fail -eq 0 ] || { echo "--- log"; tail -n 20 "$log"; echo "--- output"; tail -n 20 "$home/out.txt"; }
exit $fail

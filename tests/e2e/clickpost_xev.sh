#!/usr/bin/env bash
# The program on a real X display (Xvfb with openbox) clicking into xev, a plain Xlib client of
# another program, through the agent API: every click back to back (left ones and right ones,
# whose press holds the pointer back too) gives xev its press and then its release, at the
# cursor's point, none lost.
set -u
. "$(dirname "$0")/home.sh"
. "$(dirname "$0")/x_desk.sh"
. "$(dirname "$0")/start_program.sh"
for tool in Xvfb openbox curl xev stdbuf xprop; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
clicks="${CLICKS:-30}"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$home"; }
trap cleanup EXIT
unset WAYLAND_DISPLAY XDG_SESSION_TYPE DBUS_SESSION_BUS_ADDRESS

x_desk 1920x1080
# At the right of the screen, clear of the main window the program opens in the middle.
stdbuf -oL xev -geometry 400x300+1450+200 -name XevTarget >"$home/xev.txt" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do grep -q '^MapNotify' "$home/xev.txt" && break; sleep 0.1; done

snapshot='{"cursors":[{"id":"6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8","name":"내 커서","skinID":1,"colorIndex":0,"display":"고정 안 함","target":"대기 중"}],"preferences":{"launchAtLogin":false,"cursorSize":48,"inactiveOpacity":0.45,"hideAfter":2,"clickRipple":true,"hideFromCapture":true,"autoSummon":false,"observeAI":true,"requireConfirmation":false,"bubbleSeconds":4,"chatSound":true,"keepDays":30,"trackpadSpeed":1,"mouseSpeed":1,"keyboardStep":8,"theme":"시스템","aiPolicy":"금지 앱만 막기","humanWindow":"그냥 하기","language":"ko","autoRolesRaw":[{"id":"agent-e2e","name":"E2E","rank":"lead","canClick":true,"canType":true,"canScroll":true,"apps":[],"skinID":1,"colorIndex":0}]},"messages":[]}'
start_program "$snapshot"
fail=0
act() {
  local reply
  reply=$(curl -s --max-time 10 -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    -d "$1" http://127.0.0.1:58310/v1/act)
  case "$reply" in
    *'"ok":true'*) ;;
    *) echo "refused: $1 -> $reply"; fail=1 ;;
  esac
}

act '{"cursor":"agent-e2e","t":"to","x":1650,"y":350}'
# Every third click is a right one.
for i in $(seq 1 "$clicks"); do
  if [ $((i % 3)) -eq 0 ]; then act '{"cursor":"agent-e2e","t":"click","b":1}'; else act '{"cursor":"agent-e2e","t":"click"}'; fi
done
# Every press and release xev got, in order, with its point.
python3 - "$home/xev.txt" "$clicks" <<'PY' || fail=1
import re, sys, time
path, clicks = sys.argv[1], int(sys.argv[2])
event = re.compile(r"^(ButtonPress|ButtonRelease) event, serial \d+, synthetic (YES|NO), window 0x[0-9a-f]+,\n"
                   r"\s*root 0x[0-9a-f]+, subw 0x[0-9a-f]+, time \d+, \((-?\d+),(-?\d+)\), root:\((-?\d+),(-?\d+)\),\n"
                   r"\s*state 0x([0-9a-f]+), button (\d+)", re.M)
end = time.time() + 20
while True:
    got = [(m.group(1), int(m.group(5)), int(m.group(6)), int(m.group(8))) for m in event.finditer(open(path).read())]
    if len(got) >= 2 * clicks or time.time() > end:
        break
    time.sleep(0.2)
want = [(kind, 1650, 350, 3 if i % 3 == 0 else 1) for i in range(1, clicks + 1)
        for kind in ("ButtonPress", "ButtonRelease")]
if got != want:
    print("xev got %d presses and %d releases of %d clicks (a tuple: kind, x, y, button):" % (
        sum(g[0] == "ButtonPress" for g in got), sum(g[0] == "ButtonRelease" for g in got), clicks))
    for i, (g, w) in enumerate(zip(got + [None] * len(want), want)):
        if g != w:
            print("  from event %d on: got %s, wanted %s" % (i, got[i:i + 6], w))
            break
    sys.exit(1)
PY
kill -TERM "$pid"
wait "$pid" || { echo "the program did not end cleanly"; fail=1; }
[ $fail -eq 0 ] && echo "$clicks clicks back to back: xev got each press and then its release at the cursor's point"
[ $fail -eq 0 ] || { echo "--- program output"; tail -n 30 "$home/out.txt"; echo "--- xev"; grep -E '^[A-Z][a-zA-Z]+ event' "$home/xev.txt" | awk '{print $1}' | uniq -c | tail -40; }
exit $fail

#!/usr/bin/env bash
# Agent actions in quick succession against the real program: each reply answers its own
# request (also when several wait at once), the next request already finds the cursor where
# the last reply put it, a click sent right after a move lands there, and the cursor's window
# on the screen follows to the last place. The window says it has no frame, so the toolkit
# does not look for one after every move.
# Usage: agentfast_quick.sh PROGRAM QT_TARGET
set -u
qt_target="$2"
. "$(dirname "$0")/home.sh"
. "$(dirname "$0")/x_desk.sh"
. "$(dirname "$0")/start_program.sh"
for tool in Xvfb openbox xwininfo xprop python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$home"; }
trap cleanup EXIT
unset WAYLAND_DISPLAY XDG_SESSION_TYPE DBUS_SESSION_BUS_ADDRESS

x_desk 1920x1080

# At the right of the screen, clear of the main window the program opens in the middle.
QT_QPA_PLATFORM=xcb "$qt_target" QtTarget 1450 200 >"$home/target.txt" 2>/dev/null &
pids+=($!)
for _ in $(seq 1 100); do grep -q '^ready ' "$home/target.txt" && break; sleep 0.1; done
grep -q '^ready ' "$home/target.txt" || { echo "the target did not start"; exit 1; }

snapshot='{"cursors":[{"id":"6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8","name":"내 커서","skinID":1,"colorIndex":0,"display":"고정 안 함","target":"대기 중"}],"preferences":{"launchAtLogin":false,"cursorSize":48,"inactiveOpacity":0.45,"hideAfter":2,"clickRipple":true,"hideFromCapture":true,"autoSummon":false,"observeAI":true,"requireConfirmation":false,"bubbleSeconds":4,"chatSound":true,"keepDays":30,"trackpadSpeed":1,"mouseSpeed":1,"keyboardStep":8,"theme":"시스템","aiPolicy":"금지 앱만 막기","humanWindow":"그냥 하기","language":"ko","autoRolesRaw":[{"id":"agent-e2e","name":"E2E","rank":"lead","canClick":true,"canType":true,"canScroll":true,"apps":[],"skinID":1,"colorIndex":0}]},"messages":[]}'
start_program "$snapshot"

python3 - "$XDG_DATA_HOME/Larkspindle/agent-token" "$home/target.txt" <<'PY'
import json, re, socket, subprocess, sys, time

token = open(sys.argv[1]).read().strip()
target_txt = sys.argv[2]
failures = []

def request(body):
    data = json.dumps(body).encode()
    return (b"POST /v1/act HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token.encode() +
            b"\r\nContent-Type: application/json\r\nContent-Length: " + str(len(data)).encode() +
            b"\r\n\r\n" + data)

def opened(body):
    s = socket.create_connection(("127.0.0.1", 58310), timeout=20)
    s.sendall(request(body))
    return s

def reply(s):
    out = b""
    while True:
        b = s.recv(65536)
        if not b:
            break
        out += b
    s.close()
    head, _, rest = out.partition(b"\r\n\r\n")
    if not head.startswith(b"HTTP/1.1 200"):
        return {"failed": out.decode(errors="replace")}
    return json.loads(rest)

def act(**body):
    return reply(opened({"cursor": "agent-e2e", **body}))

def overlays():
    # Every top-level window of the program, by id: its absolute place.
    out = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
    found = {}
    for m in re.finditer(r'^\s+(0x[0-9a-f]+) "Larkspindle".*?\s(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$', out, re.M):
        if int(m.group(2)) > 1:
            found[m.group(1)] = (int(m.group(4)), int(m.group(5)))
    return found

def settled(seconds=10):
    # The windows' places once two looks 0.2 s apart agree.
    end = time.monotonic() + seconds
    last = overlays()
    while time.monotonic() < end:
        time.sleep(0.2)
        now = overlays()
        if now == last:
            return now
        last = now
    return last

# Which window is the cursor's: the one that moves by exactly what the cursor moved.
first = act(t="to", x=400, y=300)
before = settled()
act(t="to", x=500, y=360)
after = settled()
cursor_window = [w for w, p in after.items()
                 if w in before and (p[0] - before[w][0], p[1] - before[w][1]) == (100, 60)]
if len(cursor_window) != 1:
    failures.append(f"no single window followed the cursor: {before} -> {after}")
    cursor_window = None
else:
    cursor_window = cursor_window[0]
    base = (after[cursor_window][0] - 500, after[cursor_window][1] - 360)

# Forty moves as fast as one client sends them: each reply names its own place, and the
# next request finds the cursor at the last one.
places = [(300 + (i * 37) % 900, 200 + (i * 23) % 600) for i in range(40)]
for i, (x, y) in enumerate(places):
    r = act(t="to", x=x, y=y)
    if (r.get("x"), r.get("y")) != (x, y):
        failures.append(f"move {i} to {x},{y} answered {r}")
peek = act(t="peek")
if (peek.get("x"), peek.get("y")) != places[-1]:
    failures.append(f"right after the last move the cursor is at {peek.get('x')},{peek.get('y')}, not {places[-1]}")

# Its window on the screen ends at the last place.
if cursor_window:
    want = (places[-1][0] + base[0], places[-1][1] + base[1])
    end = time.monotonic() + 10
    while time.monotonic() < end and overlays().get(cursor_window) != want:
        time.sleep(0.05)
    if overlays().get(cursor_window) != want:
        failures.append(f"the cursor's window is at {overlays().get(cursor_window)}, not {want}")
    extents = subprocess.run(["xprop", "-id", cursor_window, "_NET_FRAME_EXTENTS"],
                             capture_output=True, text=True).stdout.strip()
    if not extents.endswith("= 0, 0, 0, 0"):
        failures.append(f"the cursor's window does not say it has no frame: {extents!r}")

# Ten requests waiting at once: each answered for itself.
waiting = [opened({"cursor": "agent-e2e", "t": "to", "x": 600 + 10 * i, "y": 500}) for i in range(10)]
for i, s in enumerate(waiting):
    r = reply(s)
    if r.get("x") != 600 + 10 * i:
        failures.append(f"waiting request {i} answered {r}")

# A click sent the moment the move is answered lands on the button moved to.
ready = open(target_txt).read().split("\n")[0]
bx, by = [int(v) for v in re.search(r"button=(\d+),(\d+)", ready).groups()]
r = act(t="to", x=bx, y=by)
c = act(t="click")
if not c.get("ok"):
    failures.append(f"the click right after the move was refused: {c}")
end = time.monotonic() + 10
while time.monotonic() < end and "clicked" not in open(target_txt).read().split("\n"):
    time.sleep(0.05)
if "clicked" not in open(target_txt).read().split("\n"):
    failures.append("the button moved to did not take the click")

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
PY
rc=$?
kill -TERM "$pid"
wait "$pid" || { echo "the program did not end cleanly"; rc=1; }
[ $rc -eq 0 ] && echo "quick actions answered for themselves; the cursor and its window followed to the last place; the click landed"
exit $rc

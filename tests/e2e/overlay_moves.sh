#!/usr/bin/env bash
# An agent's cursor driven faster than the screen shows: after a burst of moves with no pause,
# its overlay stands where the last one put it, with the same shape, and comes back above a
# pop-up menu mapped over it.
# Usage: overlay_moves.sh PROGRAM XWINDOWS
set -u
xwindows="$2"
. "$(dirname "$0")/home.sh"
. "$(dirname "$0")/x_desk.sh"
. "$(dirname "$0")/start_program.sh"
for tool in Xvfb openbox xdotool xprop xwininfo python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$home"; }
trap cleanup EXIT
unset WAYLAND_DISPLAY XDG_SESSION_TYPE DBUS_SESSION_BUS_ADDRESS

x_desk 1920x1080

# A window below the cursors.
x_windows Below:normal:1200,600,500x300

snapshot='{"cursors":[],"preferences":{"launchAtLogin":false,"cursorSize":48,"inactiveOpacity":0.45,"hideAfter":0,"clickRipple":true,"hideFromCapture":true,"autoSummon":false,"observeAI":true,"requireConfirmation":false,"bubbleSeconds":4,"chatSound":true,"keepDays":30,"trackpadSpeed":1,"mouseSpeed":1,"keyboardStep":8,"theme":"시스템","aiPolicy":"금지 앱만 막기","humanWindow":"그냥 하기","language":"ko","autoRolesRaw":[{"id":"agent-e2e","name":"E2E","rank":"lead","canClick":true,"canType":true,"canScroll":true,"apps":[],"skinID":1,"colorIndex":0}]},"messages":[]}'
start_program "$snapshot"

python3 - "$XDG_DATA_HOME/Larkspindle/agent-token" "$pid" "$xwindows" "$home" <<'PY'
import http.client, json, os, random, re, subprocess, sys, time

token, pid, xwindows, home = open(sys.argv[1]).read().strip(), sys.argv[2], sys.argv[3], sys.argv[4]
conn = http.client.HTTPConnection("127.0.0.1", 58310, timeout=10)

def act(body):
    global conn
    payload = json.dumps({"cursor": "agent-e2e", **body})
    headers = {"Authorization": "Bearer " + token, "Content-Type": "application/json"}
    for attempt in range(2):
        try:
            conn.request("POST", "/v1/act", payload, headers)
            r = conn.getresponse()
            return r.status, json.loads(r.read() or b"{}")
        except (http.client.HTTPException, ConnectionError):
            conn.close()
            conn = http.client.HTTPConnection("127.0.0.1", 58310, timeout=10)
    raise RuntimeError("no answer")

def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=30).stdout

def overlays():
    """The program's mapped override-redirect windows: id -> (x, y, w, h)."""
    out = {}
    for wid in run("xdotool", "search", "--pid", pid).split():
        info = run("xwininfo", "-id", wid)
        if "Override Redirect State: yes" not in info or "IsViewable" not in info:
            continue
        num = lambda key: int(re.search(key + r":\s+(-?\d+)", info).group(1))
        out[int(wid)] = (num("Absolute upper-left X"), num("Absolute upper-left Y"),
                         num("Width"), num("Height"))
    return out

def settled(wid, want=None, seconds=15):
    """The window's geometry once it stops changing (or equals `want`)."""
    end, last = time.monotonic() + seconds, None
    while time.monotonic() < end:
        g = overlays().get(wid)
        if g is not None and (g == want or (want is None and g == last)):
            return g
        last = g
        time.sleep(0.1)
    return overlays().get(wid)

def shape(wid):
    info = run("xwininfo", "-shape", "-id", str(wid))
    m = re.search(r"Window shape extents:\s+(\S+)", info)
    return m.group(1) if m else info

failures = []
status, _ = act({"t": "to", "x": 400, "y": 300})
if status != 200:
    print(f"the first move was refused: {status}")
    sys.exit(1)
time.sleep(0.5)
before = overlays()
act({"t": "to", "x": 500, "y": 350})
time.sleep(0.5)
after = overlays()
moved = [w for w in after if w in before and
         (after[w][0] - before[w][0], after[w][1] - before[w][1]) == (100, 50)]
if len(moved) != 1:
    print(f"no overlay followed the cursor by (100, 50): before {before}, after {after}")
    sys.exit(1)
cursor = moved[0]
x0, y0, w0, h0 = settled(cursor)
dx, dy = 500 - x0, 350 - y0  # the tip's place in the window
shape0 = shape(cursor)

# A burst with no pause: every move is answered, the last one wins.
random.seed(7)
for _ in range(300):
    status, _ = act({"t": "to", "x": random.randint(50, 1800), "y": random.randint(50, 1000)})
    if status != 200:
        failures.append(f"a move of the burst was refused: {status}")
        break
tip = (1250, 650)  # inside the window below
act({"t": "to", "x": tip[0], "y": tip[1]})
want = (tip[0] - dx, tip[1] - dy, w0, h0)
got = settled(cursor, want)
if got != want:
    failures.append(f"after the burst the overlay stands at {got}, not {want}")
time.sleep(0.3)
if overlays().get(cursor) != want:
    failures.append(f"the overlay moved on after the last move: {overlays().get(cursor)}")
if shape(cursor) != shape0:
    failures.append(f"the overlay's shape changed: {shape0} -> {shape(cursor)}")

# A pop-up menu mapped over it: the overlay comes back above the menu.
subprocess.Popen([xwindows, f"Menu:menu:{tip[0] - 100},{tip[1] - 100},300x250"],
                 stdout=open(os.path.join(home, "menu.txt"), "w"), stderr=subprocess.DEVNULL,
                 stdin=subprocess.PIPE)
def stacking():
    out = run("xwininfo", "-root", "-children")
    return [int(m.group(1), 16) for m in re.finditer(r"^\s+(0x[0-9a-f]+) ", out, re.M)]
menu = None
end = time.monotonic() + 10
while time.monotonic() < end and menu is None:
    ids = run("xdotool", "search", "--name", "^Menu$").split()
    menu = int(ids[0]) if ids else None
    time.sleep(0.05)
if menu is None:
    failures.append("the menu did not open")
else:
    end = time.monotonic() + 10
    above = False
    while time.monotonic() < end and not above:
        order = stacking()  # xwininfo lists the top first
        above = cursor in order and menu in order and order.index(cursor) < order.index(menu)
        time.sleep(0.05)
    if not above:
        failures.append("the overlay stayed under the menu")
    subprocess.run(["xdotool", "windowunmap", "--sync", str(menu)], timeout=30)

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
PY
rc=$?
kill -TERM "$pid"
wait "$pid" || { echo "the program did not end cleanly"; rc=1; }
[ $rc -eq 0 ] && echo "after a burst of moves the overlay stood at the last place, shaped as before, above the menu"
exit $rc

#!/usr/bin/env bash
# An agent's action sees the desktop as it is at that moment, though the program keeps its
# window list between actions: a window opened, moved, raised or closed just before a "to"
# (or a "peek" where the cursor stands) is the one the reply names (or no longer names) at
# once, with no pause between the two.
# Usage: speed_fresh_windows.sh PROGRAM XWINDOWS QT_TARGET
set -u
xwindows="$2"
qt_target="$3"
. "$(dirname "$0")/home.sh"
. "$(dirname "$0")/x_desk.sh"
. "$(dirname "$0")/start_program.sh"
for tool in Xvfb openbox xdotool xprop python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$home"; }
trap cleanup EXIT
unset WAYLAND_DISPLAY XDG_SESSION_TYPE DBUS_SESSION_BUS_ADDRESS

x_desk 1920x1080

# Two overlapping windows at the right, clear of the program's own window in the middle.
x_windows Under:normal:1300,100,400x300 Over:normal:1450,250,400x300

snapshot='{"cursors":[{"id":"6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8","name":"내 커서","skinID":1,"colorIndex":0,"display":"고정 안 함","target":"대기 중"}],"preferences":{"launchAtLogin":false,"cursorSize":48,"inactiveOpacity":0.45,"hideAfter":2,"clickRipple":true,"hideFromCapture":true,"autoSummon":false,"observeAI":true,"requireConfirmation":false,"bubbleSeconds":4,"chatSound":true,"keepDays":30,"trackpadSpeed":1,"mouseSpeed":1,"keyboardStep":8,"theme":"시스템","aiPolicy":"금지 앱만 막기","humanWindow":"그냥 하기","language":"ko","autoRolesRaw":[{"id":"agent-e2e","name":"E2E","rank":"lead","canClick":true,"canType":true,"canScroll":true,"apps":[],"skinID":1,"colorIndex":0}]},"messages":[]}'
start_program "$snapshot"

# Each step changes the desktop and, the moment the change is done on the server, asks what
# lies under a point. xdotool's --sync returns once the window manager has carried it out.
python3 - "$XDG_DATA_HOME/Larkspindle/agent-token" "$qt_target" "$home" "$xw" <<'PY'
import json, os, subprocess, sys, time, urllib.request

token, qt_target, home, xw = open(sys.argv[1]).read().strip(), sys.argv[2], sys.argv[3], int(sys.argv[4])

def act(body):
    req = urllib.request.Request(
        "http://127.0.0.1:58310/v1/act",
        data=json.dumps({"cursor": "agent-e2e", **body}).encode(),
        headers={"Authorization": "Bearer " + token, "Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.loads(r.read())

def to(x, y):
    return act({"t": "to", "x": x, "y": y})

def peek():
    return act({"t": "peek"})

def xdo(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30).stdout.strip()

def wid(title):
    return xdo("search", "--name", "^" + title + "$").split("\n")[0]

def wait_line(path, prefix, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith(prefix):
                    return line
        time.sleep(0.02)
    return None

failures = []
def check(what, reply, want=None, unwanted=None):
    title = reply.get("title", "")
    if want is not None and title != want:
        failures.append(f"{what}: the reply names {title!r}, not {want!r}: {reply}")
    if unwanted is not None and title == unwanted:
        failures.append(f"{what}: the reply still names {unwanted!r}")

def geometry(win):
    out = xdo("getwindowgeometry", win)
    x, y = [int(v) for v in out.split("Position: ")[1].split()[0].split(",")]
    w, h = [int(v) for v in out.split("Geometry: ")[1].split()[0].split("x")]
    return x, y, w, h

# The window manager placed them where it liked: they are put where the steps need them,
# overlapping, Over above Under.
under, over = wid("Under"), wid("Over")
xdo("windowmove", "--sync", under, "1300", "100")
xdo("windowmove", "--sync", over, "1450", "250")
ux, uy, uw, uh = geometry(under)
ox, oy, ow, oh = geometry(over)
only_under = (ux + 20, uy + 20)
overlap = (ox + 20, oy + 20)
if not (ux < overlap[0] < ux + uw and uy < overlap[1] < uy + uh):
    failures.append(f"the windows do not overlap: Under {ux},{uy} Over {ox},{oy}")

# The list is taken once before the steps, so each step finds it kept.
check("before", to(*only_under), want="Under")
check("before, the overlap", to(*overlap), want="Over")

# Raised: the window below comes over the overlap.
os.write(xw, b"raise Under\n")
wait_line(os.path.join(home, "xw.txt"), "raised Under")
# The cursor still stands on the overlap: a look without a move sees the raise too.
check("raised, a look where the cursor stands", peek(), want="Under")
check("raised", to(*overlap), want="Under")

# Moved: at its new place at once, gone from the old one.
xdo("windowmove", "--sync", under, "200", "600")
x, y, w, h = geometry(under)
check("moved, new place", to(x + w // 2, y + h // 2), want="Under")
check("moved, old place", to(*only_under), unwanted="Under")

# Opened: a window that has just appeared takes the next action.
qt = subprocess.Popen([qt_target, "Fresh", "900", "150"], stdout=open(os.path.join(home, "qt.txt"), "w"),
                      stderr=subprocess.DEVNULL, env={**os.environ, "QT_QPA_PLATFORM": "xcb"})
try:
    ready = wait_line(os.path.join(home, "qt.txt"), "ready ")
    if not ready:
        failures.append("the Qt window did not start")
    else:
        pad = [int(v) for v in ready.split()[2][len("pad="):].split(",")]
        check("opened", to(pad[0] + 20, pad[1] + 20), want="Fresh")
        # Closed: gone from the very next action.
        fresh = wid("Fresh")
        xdo("windowunmap", "--sync", fresh)
        check("closed", to(pad[0] + 20, pad[1] + 20), unwanted="Fresh")
finally:
    qt.kill()
    qt.wait()

# Unmapped, then mapped again at once (the window manager places it anew where it likes).
xdo("windowunmap", "--sync", under)
check("unmapped", to(x + w // 2, y + h // 2), unwanted="Under")
xdo("windowmap", "--sync", under)
x, y, w, h = geometry(under)
check("mapped again", to(x + w // 2, y + h // 2), want="Under")

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
PY
rc=$?
kill -TERM "$pid"
wait "$pid" || { echo "the program did not end cleanly"; rc=1; }
[ $rc -eq 0 ] && echo "every action named the window under it as the desktop stood at that moment"
exit $rc

#!/usr/bin/env bash
# What a cursor's move costs the X server in notices: while an agent moves its cursor, the
# server writes the notice of each move of the overlay to one connection only (the program's
# window list, which also keeps the overlays on top), not to one per watcher of the program's.
# Read from the server's own writes (strace on the Xvfb this test starts).
# Usage: overlay_notices.sh PROGRAM XWINDOWS
set -u
xwindows="$2"
. "$(dirname "$0")/home.sh"
. "$(dirname "$0")/x_desk.sh"
. "$(dirname "$0")/start_program.sh"
for tool in Xvfb openbox xdotool xprop xwininfo python3 strace; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$home"; }
trap cleanup EXIT
unset WAYLAND_DISPLAY XDG_SESSION_TYPE DBUS_SESSION_BUS_ADDRESS

x_desk 1920x1080
server=${pids[0]}

# A window below the cursor, as on a real desktop.
x_windows Below:normal:300,200,900x600

snapshot='{"cursors":[],"preferences":{"launchAtLogin":false,"cursorSize":48,"inactiveOpacity":0.45,"hideAfter":0,"clickRipple":true,"hideFromCapture":true,"autoSummon":false,"observeAI":true,"requireConfirmation":false,"bubbleSeconds":4,"chatSound":true,"keepDays":30,"trackpadSpeed":1,"mouseSpeed":1,"keyboardStep":8,"theme":"시스템","aiPolicy":"금지 앱만 막기","humanWindow":"그냥 하기","language":"ko","autoRolesRaw":[{"id":"agent-e2e","name":"E2E","rank":"lead","canClick":true,"canType":true,"canScroll":true,"apps":[],"skinID":1,"colorIndex":0}]},"messages":[]}'
start_program "$snapshot"

python3 - "$XDG_DATA_HOME/Larkspindle/agent-token" "$pid" "$server" "$home" <<'PY'
import http.client, json, re, signal, subprocess, sys, time

token, pid, server, home = open(sys.argv[1]).read().strip(), sys.argv[2], sys.argv[3], sys.argv[4]
conn = http.client.HTTPConnection("127.0.0.1", 58310, timeout=10)

def act(body):
    conn.request("POST", "/v1/act", json.dumps({"cursor": "agent-e2e", **body}),
                 {"Authorization": "Bearer " + token, "Content-Type": "application/json"})
    r = conn.getresponse()
    r.read()
    return r.status

def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=30).stdout

def overlays():
    """The program's mapped override-redirect windows: id -> (x, y)."""
    out = {}
    for wid in run("xdotool", "search", "--pid", pid).split():
        info = run("xwininfo", "-id", wid)
        if "Override Redirect State: yes" not in info or "IsViewable" not in info:
            continue
        num = lambda key: int(re.search(key + r":\s+(-?\d+)", info).group(1))
        out[int(wid)] = (num("Absolute upper-left X"), num("Absolute upper-left Y"))
    return out

if act({"t": "to", "x": 400, "y": 300}) != 200:
    print("the first move was refused")
    sys.exit(1)
time.sleep(0.5)
before = overlays()
act({"t": "to", "x": 500, "y": 350})
time.sleep(0.5)
after = overlays()
moved = [w for w in after if w in before and
         (after[w][0] - before[w][0], after[w][1] - before[w][1]) == (100, 50)]
if len(moved) != 1:
    print(f"no overlay followed the cursor: before {before}, after {after}")
    sys.exit(1)
cursor = moved[0]
time.sleep(0.5)

# The server's writes while the cursor moves, a move a few frames apart so that each is sent.
trace = f"{home}/server.trace"
strace = subprocess.Popen(["strace", "-xx", "-s", "65536", "-e", "trace=writev,write,sendmsg",
                           "-p", server, "-o", trace], stderr=subprocess.PIPE, text=True)
# Traced once a move of the cursor shows in the trace.
attached = False
end = time.monotonic() + 20
while time.monotonic() < end and not attached and strace.poll() is None:
    act({"t": "to", "x": 520, "y": 360 + int(time.monotonic() * 10) % 50})
    time.sleep(0.1)
    try:
        attached = "writev(" in open(trace).read()
    except OSError:
        pass
if strace.poll() is not None:
    err = strace.stderr.read()
    if "Operation not permitted" in err:
        print(f"SKIP: the X server cannot be traced here: {err.strip()}")
        sys.exit(0)
    print(f"strace did not start: {err}")
    sys.exit(1)
if not attached:
    print("the trace of the X server showed nothing of the cursor's moves")
    sys.exit(1)
time.sleep(0.3)
moves = 30
for i in range(moves):
    if act({"t": "to", "x": 600 + 11 * i, "y": 400 + 7 * i}) != 200:
        print(f"move {i} was refused")
        sys.exit(1)
    time.sleep(0.06)
time.sleep(0.5)
strace.send_signal(signal.SIGINT)
strace.wait(timeout=10)

# ConfigureNotify (22) of the cursor's window, by the descriptor of the connection told.
told = {}
for line in open(trace):
    m = re.match(r"(?:\d+\s+)?(writev|write|sendmsg)\((\d+), (.*)\)\s+=\s+(-?\d+)", line)
    if not m or int(m.group(4)) <= 0:
        continue
    data = b"".join(bytes.fromhex(s.replace("\\x", ""))
                    for s in re.findall(r'"((?:\\x[0-9a-f]{2})*)"', m.group(3)))[:int(m.group(4))]
    for at in range(0, len(data) - 31, 32):
        event = data[at:at + 32]
        if event[0] == 22 and int.from_bytes(event[8:12], "little") == cursor:
            told[m.group(2)] = told.get(m.group(2), 0) + 1
listeners = {fd: n for fd, n in told.items() if n >= moves // 2}
print(f"notices of the cursor's {moves} moves, by connection: {told}")
if not listeners:
    print("no connection was told of the moves: the trace saw none of them")
    sys.exit(1)
if len(listeners) != 1:
    print(f"{len(listeners)} connections were told of each move, not one")
    sys.exit(1)
PY
rc=$?
kill -TERM "$pid"
wait "$pid" || { echo "the program did not end cleanly"; rc=1; }
[ $rc -eq 0 ] && echo "each move of the cursor was told to one connection"
exit $rc

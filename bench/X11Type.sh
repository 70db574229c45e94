#!/usr/bin/env bash
# Typing a 2,000-character text of Hangul and ASCII into background windows on X11 (Xvfb with
# openbox and a session bus; a third window has the focus), through the running program's
# agent API (a GTK entry through accessibility, a Qt field through key events), beside
# `xdotool type --window` (its default delay) into the same fields, in the same run:
#   x11-type-gtk-chars-per-s / x11-type-qt-chars-per-s        the program, to the text's arrival
#   xdotool-type-gtk-chars-per-s / xdotool-type-qt-chars-per-s xdotool, to its end
#   xdotool-type-gtk-arrived-exactly / -qt-arrived-exactly      1 when its text arrived whole
#   x11-type-chars-per-s / xdotool-type-chars-per-s             both fields together
# The program's rate is printed only for a text that arrived exactly (otherwise the bench
# says what came); xdotool's is the rate it sends at, with whether its text arrived.
# Usage: bench/X11Type.sh BUILD_FOLDER
set -u
build="${1:?build folder}"
root="$(cd "$(dirname "$0")/.." && pwd)"
program="$build/larkspindle"
qt_target="$(find "$build" -name lark_qt_target -type f -perm -u+x | head -n1)"
gtk_target="$(find "$build" -name lark_gtk_target -type f -perm -u+x | head -n1)"
[ -x "$program" ] || { echo "bench: no program at $program" >&2; exit 1; }
[ -n "$qt_target" ] && [ -n "$gtk_target" ] || { echo "bench: no target programs in $build" >&2; exit 1; }
for tool in Xvfb openbox xprop xdotool dbus-daemon python3; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is not installed" >&2; exit 1; }
done
if [ "${LARK_BENCH_IN_NETNS:-}" != 1 ]; then
  LARK_BENCH_IN_NETNS=1 exec bash "$root/tests/e2e/in_netns.sh" bash "$0" "$build"
fi

. "$root/bench/lib/typing_desk.sh"
typing_desk bus

"$gtk_target" Gtk 40 100 >"$home/gtk.txt" 2>/dev/null &
pids+=($!)
QT_QPA_PLATFORM=xcb "$qt_target" Qt 40 400 >"$home/qt.txt" 2>/dev/null &
pids+=($!)
"$gtk_target" Front 1300 600 >"$home/front.txt" 2>/dev/null &
pids+=($!)
for f in gtk qt front; do
  for _ in $(seq 1 200); do grep -q '^ready ' "$home/$f.txt" && break; sleep 0.1; done
  grep -q '^ready ' "$home/$f.txt" || { echo "bench: the $f window did not start" >&2; exit 1; }
done
sleep 1
front=$(grep -m1 '^ready ' "$home/front.txt" | sed 's/.*window=\(0x[0-9a-f]*\).*/\1/')
xdotool windowactivate --sync "$front" 2>/dev/null

python3 - "$home" "$XDG_DATA_HOME/Larkspindle/agent-token" <<'PY'
import json, os, re, socket, subprocess, sys, time

home, key_file = sys.argv[1], sys.argv[2]
key = open(key_file).read().strip()
unit = "한글 타자 abc XYZ 빠르게 123 "
text = (unit * (2000 // len(unit) + 1))[:2000].rstrip() + "끝"
text = text[-2000:]

def act(body):
    data = json.dumps(body).encode()
    req = (b"POST /v1/act HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + key.encode() +
           b"\r\nContent-Type: application/json\r\nContent-Length: " + str(len(data)).encode() +
           b"\r\n\r\n" + data)
    with socket.create_connection(("127.0.0.1", 58310), timeout=10) as s:
        s.sendall(req)
        reply = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            reply += chunk
    return reply.decode("utf-8", "replace")

def window_origin(win):
    out = subprocess.run(["xwininfo", "-id", win], capture_output=True, text=True).stdout
    x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", out).group(1))
    y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", out).group(1))
    return x, y

ready = {f: open(os.path.join(home, f + ".txt")).readline() for f in ("gtk", "qt")}
gwin = re.search(r"window=(0x[0-9a-f]+)", ready["gtk"]).group(1)
ex, ey, ew, eh = map(int, re.search(r"entry=(\d+),(\d+),(\d+)x(\d+)", ready["gtk"]).groups())
gx, gy = window_origin(gwin)
gtk_point = (gx + ex + ew // 2, gy + ey + eh // 2)
qt_point = tuple(map(int, re.search(r"edit=(\d+),(\d+)", ready["qt"]).group(1, 2)))
qwin = hex(int(ready["qt"].split()[1]))
fields = {"gtk": (gtk_point, gwin, "text '%s'"), "qt": (qt_point, qwin, "text %s")}

def arrived(name, want, deadline):
    """Seconds until the field's last line shows `want`, or None; what it holds last."""
    path = os.path.join(home, name + ".txt")
    line = fields[name][2] % want
    last = ""
    while time.monotonic() < deadline:
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = [l.rstrip("\n") for l in f if l.startswith("text ")]
        if lines:
            last = lines[-1]
            if last == line:
                return True, last
        time.sleep(0.005)
    return False, last

results = {}
for name in ("gtk", "qt"):
    point, win, _ = fields[name]
    act({"cursor": "Bench", "t": "to", "x": point[0], "y": point[1]})
    act({"cursor": "Bench", "t": "click"})
    time.sleep(0.5)
    start = time.monotonic()
    reply = act({"cursor": "Bench", "t": "text", "s": text})
    if '"ok":true' not in reply:
        print(f"bench: the program refused to type into {name}: {reply[-200:]}", file=sys.stderr)
        continue
    ok, last = arrived(name, text, start + 120)
    took = time.monotonic() - start
    if ok:
        results[("x11", name)] = took
    else:
        print(f"bench: the program's text did not arrive in {name} whole; last: {last[:80]}…"
              f" ({len(last)} characters)", file=sys.stderr)

for name in ("gtk", "qt"):
    point, win, _ = fields[name]
    path = os.path.join(home, name + ".txt")
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = [l.rstrip("\n") for l in f if l.startswith("text ")]
    before = lines[-1][len("text "):] if lines else ""
    if name == "gtk" and before.startswith("'"):
        before = before[1:-1]
    start = time.monotonic()
    subprocess.run(["xdotool", "type", "--window", win, text], capture_output=True, timeout=600)
    took = time.monotonic() - start
    ok, last = arrived(name, before + text, time.monotonic() + 5)
    # xdotool's rate is the rate it sends at: what it loses is said beside it.
    results[("xdotool", name)] = took
    print(f"xdotool-type-{name}-arrived-exactly {1 if ok else 0} yes/no")
    if not ok:
        print(f"bench: xdotool's text did not arrive in {name} whole ({took:.1f} s); last:"
              f" {last[:80]}… ({len(last)} characters)", file=sys.stderr)

n = len(text)
for who in ("x11", "xdotool"):
    for name in ("gtk", "qt"):
        if (who, name) in results:
            print(f"{who}-type-{name}-chars-per-s {n / results[(who, name)]:.1f} chars/s")
    if all((who, name) in results for name in ("gtk", "qt")):
        total = results[(who, "gtk")] + results[(who, "qt")]
        print(f"{who}-type-chars-per-s {2 * n / total:.1f} chars/s")
PY

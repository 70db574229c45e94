#!/usr/bin/env bash
# Typing by key events on the real program (Xvfb with openbox, no session bus, so no window
# offers accessibility): an agent types a text with far more different Hangul syllables than
# the keymap has keycodes to spare into a GTK entry, a Qt field and xterm (which answers no
# ping), each in the background, and each gets the text exactly: also when the window stops
# handling events for a while as the text comes (a busy or loaded program), longer than a
# click waits for a window.
set -u
. "$(dirname "$0")/home.sh"
. "$(dirname "$0")/x_desk.sh"
. "$(dirname "$0")/start_program.sh"
gtk_target="$2"
qt_target="$3"
for tool in Xvfb openbox xdotool xwininfo xprop xterm python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$home"; }
trap cleanup EXIT
unset WAYLAND_DISPLAY XDG_SESSION_TYPE DBUS_SESSION_BUS_ADDRESS GTK_IM_MODULE QT_IM_MODULE XMODIFIERS
export NO_AT_BRIDGE=1 LANG=C.UTF-8 LC_ALL=C.UTF-8

x_desk 1920x1080
snapshot='{"cursors":[{"id":"6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8","name":"내 커서","skinID":1,"colorIndex":0,"display":"고정 안 함","target":"대기 중"}],"preferences":{"launchAtLogin":false,"cursorSize":48,"inactiveOpacity":0.45,"hideAfter":2,"clickRipple":true,"hideFromCapture":true,"autoSummon":false,"observeAI":true,"requireConfirmation":false,"bubbleSeconds":4,"chatSound":true,"keepDays":30,"trackpadSpeed":1,"mouseSpeed":1,"keyboardStep":8,"theme":"시스템","aiPolicy":"금지 앱만 막기","humanWindow":"그냥 하기","language":"ko","autoRolesRaw":[{"id":"agent-e2e","name":"E2E","rank":"lead","canClick":true,"canType":true,"canScroll":true,"apps":[],"skinID":1,"colorIndex":0}]},"messages":[]}'
start_program "$snapshot"

"$gtk_target" Gtk 40 100 >"$home/gtk.txt" 2>/dev/null &
pids+=($!)
gtk_pid=$!
QT_QPA_PLATFORM=xcb "$qt_target" Qt 40 400 >"$home/qt.txt" 2>/dev/null &
pids+=($!)
qt_pid=$!
# xterm takes sent keys only when told to; what its shell reads goes to a file unchanged.
xterm -xrm 'XTerm*allowSendEvents: true' -u8 -geometry 80x20+1300+100 -title KeyTypeTerm \
  -e sh -c "stty raw -echo; exec cat >'$home/xterm.bytes'" >/dev/null 2>&1 &
pids+=($!)
xterm_pid=$!
"$gtk_target" Front 1300 600 >"$home/front.txt" 2>/dev/null &
pids+=($!)
for f in gtk qt front; do
  for _ in $(seq 1 200); do grep -q '^ready ' "$home/$f.txt" && break; sleep 0.1; done
  grep -q '^ready ' "$home/$f.txt" || { echo "the $f window did not start"; exit 1; }
done
for _ in $(seq 1 100); do [ -e "$home/xterm.bytes" ] && break; sleep 0.1; done
xwin=""
for _ in $(seq 1 100); do xwin=$(xdotool search --name '^KeyTypeTerm$' 2>/dev/null | head -n1); [ -n "$xwin" ] && break; sleep 0.1; done
[ -n "$xwin" ] || { echo "the xterm window did not start"; exit 1; }
front=$(grep -m1 '^ready ' "$home/front.txt" | sed 's/.*window=\(0x[0-9a-f]*\).*/\1/')
xdotool windowactivate --sync "$front" 2>/dev/null

fail=0
python3 - "$home" "$token" "$xwin" "$gtk_pid" "$qt_pid" "$xterm_pid" <<'PY' || fail=1
import json, os, re, signal, socket, subprocess, sys, threading, time
home, token, xwin = sys.argv[1], sys.argv[2], sys.argv[3]
process = dict(zip(("gtk", "qt", "xterm"), map(int, sys.argv[4:7])))
# 200 different syllables, each twice, among Latin letters: ten times the spare keycodes.
text = "".join(chr(0xAC00 + i * 53) + "abcdefghij"[i % 10] for i in range(200)) * 2 + " 끝."

def act(body, undelivered_ok=False):
    data = json.dumps(body).encode()
    req = (b"POST /v1/act HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token.encode() +
           b"\r\nContent-Length: " + str(len(data)).encode() + b"\r\n\r\n" + data)
    with socket.create_connection(("127.0.0.1", 58310), timeout=30) as s:
        s.sendall(req)
        reply = b""
        while chunk := s.recv(65536):
            reply += chunk
    if b'"ok":true' not in reply and not (undelivered_ok and b'"why":"undelivered"' in reply):
        raise SystemExit(f"refused: {body} -> {reply[-200:]!r}")

def geometry(win):
    out = subprocess.run(["xwininfo", "-id", win], capture_output=True, text=True).stdout
    g = lambda name: int(re.search(name + r":\s+(-?\d+)", out).group(1))
    return g("Absolute upper-left X"), g("Absolute upper-left Y"), g("Width"), g("Height")

def holds(name):
    if name == "xterm":
        return open(os.path.join(home, "xterm.bytes"), "rb").read().decode("utf-8", "replace")
    with open(os.path.join(home, name + ".txt"), encoding="utf-8", errors="replace") as f:
        lines = [l.rstrip("\n") for l in f if l.startswith("text ")]
    last = lines[-1][len("text "):] if lines else ""
    return last[1:-1] if name == "gtk" and last.startswith("'") else last

ready = {f: open(os.path.join(home, f + ".txt")).readline() for f in ("gtk", "qt")}
gwin = re.search(r"window=(0x[0-9a-f]+)", ready["gtk"]).group(1)
ex, ey, ew, eh = map(int, re.search(r"entry=(\d+),(\d+),(\d+)x(\d+)", ready["gtk"]).groups())
gx, gy, _, _ = geometry(gwin)
points = {
    "gtk": (gx + ex + ew // 2, gy + ey + eh // 2),
    "qt": tuple(map(int, re.search(r"edit=(\d+),(\d+)", ready["qt"]).group(1, 2))),
}
tx, ty, tw, th = geometry(xwin)
points["xterm"] = (tx + tw // 2, ty + th // 2)
ok = True
# Each window twice: handling events as they come, then stopped for 3 s from just before the
# text is sent, so that it handles the first keys only after the typer wanted their keycodes
# for later characters. The second text follows the first where it ended: no click between.
for name, stall in [(n, s) for n in points for s in (False, True)]:
    x, y = points[name]
    if not stall:
        act({"cursor": "E2E", "t": "to", "x": x, "y": y})
        # GTK takes no posted clicks (and offers no accessibility here): the click is refused
        # as undelivered, and the cursor's keys still go to the window it pressed.
        act({"cursor": "E2E", "t": "click"}, undelivered_ok=name == "gtk")
    before = holds(name)
    time.sleep(0.3)
    if stall:
        os.kill(process[name], signal.SIGSTOP)
        threading.Timer(3.0, os.kill, (process[name], signal.SIGCONT)).start()
    act({"cursor": "E2E", "t": "text", "s": text})
    end = time.monotonic() + 30
    got = holds(name)[len(before):]
    while got != text and len(got) < len(text) and time.monotonic() < end:
        time.sleep(0.05)
        got = holds(name)[len(before):]
    how = f"{name}{' stopped for 3 s' if stall else ''}"
    if got == text:
        print(f"{how}: {len(text)} characters arrived exactly")
        continue
    ok = False
    first = next((i for i, (a, b) in enumerate(zip(got, text)) if a != b), min(len(got), len(text)))
    print(f"{how}: {len(got)} of {len(text)} characters; from {first} on got {got[first:first + 12]!r},"
          f" wanted {text[first:first + 12]!r}")
sys.exit(0 if ok else 1)
PY
kill -TERM "$pid"
wait "$pid" || { echo "the program did not end cleanly"; fail=1; }
[ $fail -eq 0 ] || { echo "--- program output"; tail -n 30 "$home/out.txt"; }
exit $fail

#!/usr/bin/env bash
# A text typed by key events into a window that stops handling them for good (its program is
# stopped) is answered "undelivered", naming the window, once the typing has waited as long as
# it waits for a window to catch up; the same text into the running window is answered ok and
# arrives whole. None of the rest of the cut text arrives after the gap. The program then ends
# promptly even while another text waits for a stopped window.
set -u
. "$(dirname "$0")/home.sh"
. "$(dirname "$0")/x_desk.sh"
. "$(dirname "$0")/start_program.sh"
qt_target="$2"
for tool in Xvfb openbox python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
pids=()
cleanup() { for p in "${pids[@]}"; do kill -CONT "$p" 2>/dev/null; kill "$p" 2>/dev/null; done; rm -rf "$home"; }
trap cleanup EXIT
unset WAYLAND_DISPLAY XDG_SESSION_TYPE DBUS_SESSION_BUS_ADDRESS GTK_IM_MODULE QT_IM_MODULE XMODIFIERS
export NO_AT_BRIDGE=1 LANG=C.UTF-8 LC_ALL=C.UTF-8

x_desk 1920x1080
snapshot='{"cursors":[{"id":"6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8","name":"내 커서","skinID":1,"colorIndex":0,"display":"고정 안 함","target":"대기 중"}],"preferences":{"launchAtLogin":false,"cursorSize":48,"inactiveOpacity":0.45,"hideAfter":2,"clickRipple":true,"hideFromCapture":true,"autoSummon":false,"observeAI":true,"requireConfirmation":false,"bubbleSeconds":4,"chatSound":true,"keepDays":30,"trackpadSpeed":1,"mouseSpeed":1,"keyboardStep":8,"theme":"시스템","aiPolicy":"금지 앱만 막기","humanWindow":"그냥 하기","language":"ko","autoRolesRaw":[{"id":"agent-e2e","name":"E2E","rank":"lead","canClick":true,"canType":true,"canScroll":true,"apps":[],"skinID":1,"colorIndex":0}]},"messages":[]}'
start_program "$snapshot"

QT_QPA_PLATFORM=xcb "$qt_target" Qt 40 400 >"$home/qt.txt" 2>/dev/null &
pids+=($!)
qt_pid=$!
for _ in $(seq 1 200); do grep -q '^ready ' "$home/qt.txt" && break; sleep 0.1; done
grep -q '^ready ' "$home/qt.txt" || { echo "the Qt window did not start"; exit 1; }

fail=0
python3 - "$home" "$token" "$qt_pid" "$pid" <<'PY' || fail=1
import json, os, re, signal, socket, sys, threading, time
home, token, qt_pid, program_pid = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
# Far more different Hangul syllables than the keymap has keycodes to spare: past the spare
# ones, a keycode is bound anew only once the window has handled the keys typed on it.
text = "".join(chr(0xAC00 + i * 53) + "abcdefghij"[i % 10] for i in range(200)) + " 끝."
# How long typing waits for a window to catch up, and what an answer may take beyond that on
# a loaded machine.
catch_up, slack = 20.0, 12.0

def act(body, timeout=60):
    data = json.dumps(body).encode()
    req = (b"POST /v1/act HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token.encode() +
           b"\r\nContent-Length: " + str(len(data)).encode() + b"\r\n\r\n" + data)
    with socket.create_connection(("127.0.0.1", 58310), timeout=timeout) as s:
        s.sendall(req)
        reply = b""
        while chunk := s.recv(65536):
            reply += chunk
    head, _, body = reply.partition(b"\r\n\r\n")
    return int(head.split()[1]), json.loads(body)

def holds():
    with open(os.path.join(home, "qt.txt"), encoding="utf-8", errors="replace") as f:
        lines = [l.rstrip("\n") for l in f if l.startswith("text ")]
    return lines[-1][len("text "):] if lines else ""

def settled(want=None, quiet=1.0, limit=15.0):
    # The window's text once it has stopped changing (or holds `want`).
    end, last, since = time.monotonic() + limit, None, time.monotonic()
    while time.monotonic() < end:
        now = holds()
        if want is not None and now == want:
            return now
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet:
            return now
        time.sleep(0.05)
    return holds()

ready = open(os.path.join(home, "qt.txt")).readline()
x, y = map(int, re.search(r"edit=(\d+),(\d+)", ready).group(1, 2))
for body in ({"cursor": "E2E", "t": "to", "x": x, "y": y}, {"cursor": "E2E", "t": "click"}):
    code, r = act(body)
    if code != 200:
        raise SystemExit(f"{body} -> {code} {r}")
# The window as the click named it.
app = r["app"]

ok = True
# The window handles the keys as they come: ok, and the text arrives whole.
code, r = act({"cursor": "E2E", "t": "text", "s": text})
got = settled(want=text)
print(f"running window: {code} {r}; {len(got)} of {len(text)} characters arrived")
if code != 200 or r.get("ok") is not True or got != text:
    ok = False

# The window's program is stopped and stays so: the typing gives up on it and says so.
before = holds()
os.kill(qt_pid, signal.SIGSTOP)
started = time.monotonic()
code, r = act({"cursor": "E2E", "t": "text", "s": text})
took = time.monotonic() - started
os.kill(qt_pid, signal.SIGCONT)
got = settled()[len(before):]
print(f"stopped window: {code} {r} after {took:.1f} s; {len(got)} of {len(text)} characters arrived")
if code != 403 or r.get("ok") is not False or r.get("why") != "undelivered" or r.get("app") != app:
    ok = False
if not catch_up - 1 <= took <= catch_up + slack:
    print(f"the answer came after {took:.1f} s, not once the {catch_up:.0f} s wait was over")
    ok = False
# What arrived is the text's beginning, nothing typed after the gap.
if len(got) >= len(text) or not text.startswith(got):
    print(f"not the text's beginning: {got[-24:]!r}")
    ok = False

# Ending while a text waits for a stopped window: the program does not wait it out.
os.kill(qt_pid, signal.SIGSTOP)
threading.Thread(target=lambda: act({"cursor": "E2E", "t": "text", "s": text}, timeout=60),
                 daemon=True).start()
time.sleep(3)
started = time.monotonic()
os.kill(program_pid, signal.SIGTERM)
while time.monotonic() - started < 30:
    try:
        os.kill(program_pid, 0)
    except ProcessLookupError:
        break
    if open(f"/proc/{program_pid}/stat").read().split(") ")[1].startswith("Z"):
        break
    time.sleep(0.05)
took = time.monotonic() - started
os.kill(qt_pid, signal.SIGCONT)
print(f"the program ended {took:.1f} s after it was told to, a text waiting for a stopped window")
if took > 8:
    ok = False
sys.exit(0 if ok else 1)
PY
# Ended already, unless the script stopped short of that.
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
[ $status -eq 0 ] || { echo "the program did not end cleanly ($status)"; fail=1; }
[ $fail -eq 0 ] || { echo "--- program output"; tail -n 30 "$home/out.txt"; }
exit $fail

#!/usr/bin/env bash
# Two agents on the real program (Xvfb with openbox): one clicks into xev while xev takes
# nothing in (stopped), the other keeps moving its cursor. Each click's reply waits for its
# delivery, and only that reply: the other agent's moves are answered all the while. A press
# xev never took in is no click: each is answered "undelivered". Once xev runs again a click
# is answered ok, and xev has every press, each followed by its release.
set -u
. "$(dirname "$0")/home.sh"
. "$(dirname "$0")/x_desk.sh"
. "$(dirname "$0")/start_program.sh"
for tool in Xvfb openbox xev stdbuf xprop python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
pids=()
cleanup() { for p in "${pids[@]}"; do kill -CONT "$p" 2>/dev/null; kill "$p" 2>/dev/null; done; rm -rf "$home"; }
trap cleanup EXIT
unset WAYLAND_DISPLAY XDG_SESSION_TYPE DBUS_SESSION_BUS_ADDRESS

x_desk 1920x1080
stdbuf -oL xev -geometry 400x300+1450+200 -name XevTarget >"$home/xev.txt" 2>&1 &
xev=$!
pids+=($xev)
for _ in $(seq 1 100); do grep -q '^MapNotify' "$home/xev.txt" && break; sleep 0.1; done

role() { printf '{"id":"agent-%s","name":"%s","rank":"lead","canClick":true,"canType":true,"canScroll":true,"apps":[],"skinID":1,"colorIndex":0}' "$1" "$1"; }
snapshot='{"cursors":[{"id":"6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8","name":"내 커서","skinID":1,"colorIndex":0,"display":"고정 안 함","target":"대기 중"}],"preferences":{"launchAtLogin":false,"cursorSize":48,"inactiveOpacity":0.45,"hideAfter":2,"clickRipple":true,"hideFromCapture":true,"autoSummon":false,"observeAI":true,"requireConfirmation":false,"bubbleSeconds":4,"chatSound":true,"keepDays":30,"trackpadSpeed":1,"mouseSpeed":1,"keyboardStep":8,"theme":"시스템","aiPolicy":"금지 앱만 막기","humanWindow":"그냥 하기","language":"ko","autoRolesRaw":['"$(role clicker),$(role mover)"']},"messages":[]}'
start_program "$snapshot"

fail=0
python3 - "$token" "$xev" "$home/xev.txt" <<'PY' || fail=1
import json, os, re, signal, socket, sys, threading, time
token, xev, xev_log = sys.argv[1], int(sys.argv[2]), sys.argv[3]

def act(body, want=b'"ok":true'):
    data = json.dumps(body).encode()
    req = (b"POST /v1/act HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token.encode() +
           b"\r\nContent-Length: " + str(len(data)).encode() + b"\r\n\r\n" + data)
    with socket.create_connection(("127.0.0.1", 58310), timeout=30) as s:
        s.sendall(req)
        reply = b""
        while chunk := s.recv(65536):
            reply += chunk
    if want not in reply:
        raise SystemExit(f"wanted {want!r}: {body} -> {reply[-200:]!r}")

act({"cursor": "clicker", "t": "to", "x": 1650, "y": 350})
act({"cursor": "mover", "t": "to", "x": 300, "y": 300})
os.kill(xev, signal.SIGSTOP)
moves = []  # when each of the mover's replies came
stop = threading.Event()
def mover():
    i = 0
    while not stop.is_set():
        act({"cursor": "mover", "t": "to", "x": 100 + i % 800, "y": 100 + i % 500})
        moves.append(time.monotonic())
        i += 1
thread = threading.Thread(target=mover)
thread.start()
clicks = []
try:
    for _ in range(5):
        sent = time.monotonic()
        act({"cursor": "clicker", "t": "click"}, b'"why":"undelivered"')
        clicks.append((sent, time.monotonic()))
        time.sleep(0.3)  # no double click
finally:
    stop.set()
    thread.join()
    os.kill(xev, signal.SIGCONT)
# Running again, xev takes the press in: the click is answered ok.
time.sleep(0.3)
act({"cursor": "clicker", "t": "click"})
during = [sum(1 for m in moves if a < m < b) for a, b in clicks]
print("click replies (ms):", [round((b - a) * 1000) for a, b in clicks])
print("the other agent's moves answered while each click waited:", during)
ok = True
# xev took nothing in: each click's reply waited for its delivery (the wait for a program that
# takes nothing in), and the moves went on meanwhile.
if min(b - a for a, b in clicks) < 0.1:
    print("a click's reply came before xev could have taken its press in"); ok = False
if sum(during) < 15 or min(during) < 2:
    print("the other agent's moves stopped while the clicks waited"); ok = False
end = time.time() + 20
event = re.compile(r"^(ButtonPress|ButtonRelease) event", re.M)
while True:
    got = event.findall(open(xev_log).read())
    if len(got) >= 12 or time.time() > end:
        break
    time.sleep(0.2)
if got != ["ButtonPress", "ButtonRelease"] * 6:
    print("xev got:", got); ok = False
sys.exit(0 if ok else 1)
PY
kill -TERM "$pid"
wait "$pid" || { echo "the program did not end cleanly"; fail=1; }
[ $fail -eq 0 ] && echo "the other agent's moves went on while each click waited for xev; each click xev did not take in was answered undelivered, the one it took ok; xev got every press and release"
[ $fail -eq 0 ] || { echo "--- program output"; tail -n 30 "$home/out.txt"; }
exit $fail

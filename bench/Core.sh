#!/usr/bin/env bash
# The program as a whole (Release, offscreen, folders of its own):
#   start-to-api-ms   from exec to the first 401 of the agent API on 127.0.0.1:58310
#   idle-rss-mb       resident memory after 10 s idle
#   idle-cpu-percent  processor time over the following 20 s idle
# Usage: bench/Core.sh BUILD_FOLDER
set -u
build="${1:?build folder}"
program="$build/larkspindle"
[ -x "$program" ] || { echo "bench: no program at $program" >&2; exit 1; }
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen

python3 - "$program" <<'EOF'
import os, socket, subprocess, sys, time

program = sys.argv[1]
request = b"GET /v1/cursors HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"

def answer():
    try:
        with socket.create_connection(("127.0.0.1", 58310), timeout=1) as s:
            s.sendall(request)
            return s.recv(64)
    except OSError:
        return b""

if answer():
    print("bench: port 58310 is taken by another program", file=sys.stderr)
    sys.exit(1)

start = time.monotonic()
p = subprocess.Popen([program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    first = None
    while time.monotonic() - start < 20:
        if p.poll() is not None:
            print("bench: the program ended", file=sys.stderr)
            sys.exit(1)
        if answer().startswith(b"HTTP/1.1 401"):
            first = time.monotonic()
            break
        time.sleep(0.001)
    if first is None:
        print("bench: no 401 within 20 s", file=sys.stderr)
        sys.exit(1)
    print(f"start-to-api-ms {(first - start) * 1000:.1f} ms")

    def cpu_ticks():
        with open(f"/proc/{p.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime + stime

    time.sleep(10)
    with open(f"/proc/{p.pid}/status") as f:
        rss_kb = next(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))
    print(f"idle-rss-mb {rss_kb / 1024:.1f} MB")
    t0, c0 = time.monotonic(), cpu_ticks()
    time.sleep(20)
    t1, c1 = time.monotonic(), cpu_ticks()
    hz = os.sysconf("SC_CLK_TCK")
    print(f"idle-cpu-percent {(c1 - c0) / hz / (t1 - t0) * 100:.2f} %")
finally:
    p.terminate()
    try:
        p.wait(10)
    except subprocess.TimeoutExpired:
        p.kill()
EOF

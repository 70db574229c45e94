#!/usr/bin/env bash
# Typing by key events on X11: 2,000 characters, half of them Hangul syllables of a 400-syllable
# pool, through the running program's agent API into background windows that offer no
# accessibility (no session bus: a GTK entry, a Qt field and xterm), beside `xdotool type
# --window` (its default delay) into the same windows, in the same run (Xvfb with openbox; a
# third window has the focus):
#   x11-keytype-gtk-chars-per-s / -qt- / -xterm-     the program, to the text's exact arrival
#   xdotool-keytype-gtk-chars-per-s / -qt- / -xterm- xdotool (400 characters of the same text)
#   xdotool-keytype-*-arrived-exactly                1 when xdotool's text arrived whole
# The program's rate is printed only for a text that arrived exactly (otherwise the bench
# says what came); xdotool's is the rate it sends at, with whether its text arrived.
# Usage: bench/X11KeyType.sh BUILD_FOLDER
set -u
build="${1:?build folder}"
root="$(cd "$(dirname "$0")/.." && pwd)"
program="$build/larkspindle"
qt_target="$(find "$build" -name lark_qt_target -type f -perm -u+x | head -n1)"
gtk_target="$(find "$build" -name lark_gtk_target -type f -perm -u+x | head -n1)"
[ -x "$program" ] || { echo "bench: no program at $program" >&2; exit 1; }
[ -n "$qt_target" ] && [ -n "$gtk_target" ] || { echo "bench: no target programs in $build" >&2; exit 1; }
for tool in Xvfb openbox xprop xdotool xterm xwininfo python3; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is not installed" >&2; exit 1; }
done
if [ "${LARK_BENCH_IN_NETNS:-}" != 1 ]; then
  LARK_BENCH_IN_NETNS=1 exec bash "$root/tests/e2e/in_netns.sh" bash "$0" "$build"
fi

. "$root/bench/lib/typing_desk.sh"
export NO_AT_BRIDGE=1 LANG=C.UTF-8 LC_ALL=C.UTF-8
typing_desk

"$gtk_target" Gtk 40 100 >"$home/gtk.txt" 2>/dev/null &
pids+=($!)
QT_QPA_PLATFORM=xcb "$qt_target" Qt 40 400 >"$home/qt.txt" 2>/dev/null &
pids+=($!)
# xterm takes sent keys only when told to; what its shell reads goes to a file unchanged. At
# the right, clear of the main window the program opens in the middle.
xterm -xrm 'XTerm*allowSendEvents: true' -u8 -geometry 80x20+1300+100 -title KeyTypeTerm \
  -e sh -c "stty raw -echo; exec cat >'$home/xterm.bytes'" >/dev/null 2>&1 &
pids+=($!)
"$gtk_target" Front 1300 600 >"$home/front.txt" 2>/dev/null &
pids+=($!)
for f in gtk qt front; do
  for _ in $(seq 1 200); do grep -q '^ready ' "$home/$f.txt" && break; sleep 0.1; done
  grep -q '^ready ' "$home/$f.txt" || { echo "bench: the $f window did not start" >&2; exit 1; }
done
for _ in $(seq 1 100); do [ -e "$home/xterm.bytes" ] && break; sleep 0.1; done
xwin=""
for _ in $(seq 1 100); do xwin=$(xdotool search --name '^KeyTypeTerm$' 2>/dev/null | head -n1); [ -n "$xwin" ] && break; sleep 0.1; done
[ -n "$xwin" ] || { echo "bench: the xterm window did not start" >&2; exit 1; }
sleep 1
front=$(grep -m1 '^ready ' "$home/front.txt" | sed 's/.*window=\(0x[0-9a-f]*\).*/\1/')
xdotool windowactivate --sync "$front" 2>/dev/null

python3 - "$home" "$XDG_DATA_HOME/Larkspindle/agent-token" "$xwin" <<'PY'
import json, os, random, re, socket, subprocess, sys, time

home, key_file, xwin = sys.argv[1], sys.argv[2], sys.argv[3]
key = open(key_file).read().strip()
# Half Hangul (1,000 syllables from a pool of 400, as prose uses a few hundred), in words of
# two to four, between 1,000 characters of Latin letters, digits, spaces and stops.
rng = random.Random(43)
pool = [chr(0xAC00 + rng.randrange(11172)) for _ in range(400)]
hangul_words = []
left = 1000
while left:
    n = min(left, rng.randint(2, 4))
    hangul_words.append("".join(rng.choice(pool) for _ in range(n)))
    left -= n
latin = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,"
cuts = sorted(rng.sample(range(1, 1000), len(hangul_words) - 1))
lengths = [b - a for a, b in zip([0] + cuts, cuts + [1000])]
text = "".join(w + " " + "".join(rng.choice(latin) for _ in range(n - 1)) if n > 1 else w + " "
               for w, n in zip(hangul_words, lengths))
hangul = sum(1 for c in text if "\uac00" <= c <= "\ud7a3")
print(f"bench: {len(text)} characters, {hangul} Hangul of {len(set(c for c in text if c >= chr(0xAC00)))} "
      "different syllables", file=sys.stderr)

def act(body):
    data = json.dumps(body).encode()
    req = (b"POST /v1/act HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + key.encode() +
           b"\r\nContent-Type: application/json\r\nContent-Length: " + str(len(data)).encode() +
           b"\r\n\r\n" + data)
    with socket.create_connection(("127.0.0.1", 58310), timeout=60) as s:
        s.sendall(req)
        reply = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            reply += chunk
    return reply.decode("utf-8", "replace")

def geometry(win):
    out = subprocess.run(["xwininfo", "-id", win], capture_output=True, text=True).stdout
    g = lambda name: int(re.search(name + r":\s+(-?\d+)", out).group(1))
    return g("Absolute upper-left X"), g("Absolute upper-left Y"), g("Width"), g("Height")

ready = {f: open(os.path.join(home, f + ".txt")).readline() for f in ("gtk", "qt")}
gwin = re.search(r"window=(0x[0-9a-f]+)", ready["gtk"]).group(1)
ex, ey, ew, eh = map(int, re.search(r"entry=(\d+),(\d+),(\d+)x(\d+)", ready["gtk"]).groups())
gx, gy, _, _ = geometry(gwin)
qwin = hex(int(ready["qt"].split()[1]))
tx, ty, tw, th = geometry(xwin)
targets = {
    "gtk": ((gx + ex + ew // 2, gy + ey + eh // 2), gwin),
    "qt": (tuple(map(int, re.search(r"edit=(\d+),(\d+)", ready["qt"]).group(1, 2))), qwin),
    "xterm": ((tx + tw // 2, ty + th // 2), xwin),
}

# What was read of each window's file so far: the offset read up to, the bytes of a line not
# yet ended, and what the window held at its last whole "text" line (xterm: every byte).
# Only what was written since is read: the GTK and Qt windows print their whole text on every
# change, and reading the whole file every few milliseconds would take a core for itself by
# the end of the text, beside the windows it measures.
seen = {}

def holds(name):
    """What the window holds now."""
    offset, partial, last = seen.get(name, (0, b"", b""))
    with open(os.path.join(home, "xterm.bytes" if name == "xterm" else name + ".txt"), "rb") as f:
        f.seek(offset)
        new = f.read()
    offset += len(new)
    if name == "xterm":
        last += new
    else:
        lines = (partial + new).split(b"\n")
        partial = lines.pop()
        for line in reversed(lines):
            if line.startswith(b"text "):
                last = line[len(b"text "):]
                break
    seen[name] = (offset, partial, last)
    now = last.decode("utf-8", "replace")
    if name == "gtk" and now.startswith("'"):
        now = now[1:-1]
    return now

def arrived(name, want, deadline):
    """Whether the window came to hold `want`; stops once it holds as much, or nothing came
    for 10 s."""
    last, changed = "", time.monotonic()
    while time.monotonic() < deadline and time.monotonic() - changed < 10:
        now = holds(name)
        if now != last:
            last, changed = now, time.monotonic()
        if last == want:
            return True, last
        if len(last) >= len(want):
            break
        time.sleep(0.005)
    return False, last

results = {}
for name, (point, win) in targets.items():
    act({"cursor": "Bench", "t": "to", "x": point[0], "y": point[1]})
    act({"cursor": "Bench", "t": "click"})
    time.sleep(0.5)
    before = holds(name)
    start = time.monotonic()
    reply = act({"cursor": "Bench", "t": "text", "s": text})
    if '"ok":true' not in reply:
        print(f"bench: the program refused to type into {name}: {reply[-200:]}", file=sys.stderr)
        continue
    ok, last = arrived(name, before + text, start + 120)
    took = time.monotonic() - start
    if ok:
        results[("x11", name)] = took
    else:
        got = last[len(before):]
        first = next((i for i, (a, b) in enumerate(zip(got, text)) if a != b), min(len(got), len(text)))
        print(f"bench: the program's text did not arrive in {name} whole: {len(got)} characters,"
              f" the first difference at {first}: {got[first:first + 20]!r} for {text[first:first + 20]!r}",
              file=sys.stderr)

short = text[:400]
for name, (point, win) in targets.items():
    before = holds(name)
    start = time.monotonic()
    subprocess.run(["xdotool", "type", "--window", win, short], capture_output=True, timeout=600)
    took = time.monotonic() - start
    ok, last = arrived(name, before + short, time.monotonic() + 5)
    results[("xdotool", name)] = took
    print(f"xdotool-keytype-{name}-arrived-exactly {1 if ok else 0} yes/no")

for name in targets:
    if ("x11", name) in results:
        print(f"x11-keytype-{name}-chars-per-s {len(text) / results[('x11', name)]:.1f} chars/s")
    if ("xdotool", name) in results:
        print(f"xdotool-keytype-{name}-chars-per-s {len(short) / results[('xdotool', name)]:.1f} chars/s")
PY
echo "bench: keytype load $(cut -d' ' -f1-3 /proc/loadavg)" >&2

#!/usr/bin/env python3
"""Peers that misbehave against the running program, over loopback only.

Each attack runs in processes of its own while a well-behaved agent asks the agent API for
its cursors again and again and times every reply. Every loop is bounded in count and time.
Subcommands print one JSON object with what they saw; the calling script judges it.

  preauth-flood SECONDS   an unpaired WebSocket client sends an endless message of empty
                          continuation frames (reconnecting when cut off), another sends pings
                          it never reads
  key-flood SECONDS X Y   a paired phone clicks at (X, Y) and then floods "key" messages
                          (and pings it never reads)
  places                  one address takes every WebSocket and page place it can; another
                          address still pairs and loads the page; a foreign Origin is refused
  agent-evict             a client without the key fills the agent API's places while an agent
                          with the key sends head and body 100 ms apart
  backlog                 96 clients connect to the agent API at once
  third-address N attack|quiet
                          a phone from a third address pairs and loads the page N times,
                          while two addresses hold the unpaired places and four the pages
  type X Y TEXT           a paired phone clicks at (X, Y) and types TEXT
"""
import base64
import json
import multiprocessing
import os
import socket
import struct
import sys
import time

AGENT = ("127.0.0.1", 58310)
PAGE_PORT = 58300
WS_PORT = 58301
DATA = os.path.join(os.environ["XDG_DATA_HOME"], "Larkspindle")


def read_file(name):
    with open(os.path.join(DATA, name)) as f:
        return f.read().strip()


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


# --- the agent API

def agent_request(key, head_only=False, timeout=10.0):
    """One GET /v1/cursors; the reply's status code, or None."""
    s = socket.create_connection(AGENT, timeout=timeout)
    try:
        s.sendall(b"GET /v1/cursors HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer "
                  + key.encode() + b"\r\n\r\n")
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = s.recv(65536)
            if not chunk:
                return None
            data += chunk
        return int(data.split(b" ", 2)[1])
    except OSError:
        return None
    finally:
        s.close()


def time_agent(key, seconds, out):
    """Asks for the cursors for `seconds`, one request after the other; puts the worst and
    the count of replies in `out`."""
    worst, count, failed = 0.0, 0, 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        t = time.monotonic()
        code = agent_request(key)
        took = time.monotonic() - t
        worst = max(worst, took)
        count += 1
        if code != 200:
            failed += 1
        time.sleep(0.01)
    out.put({"worst_ms": round(worst * 1000, 1), "replies": count, "failed": failed})


def measured(key, seconds, attackers):
    """Starts the attackers, times the agent for `seconds`, stops the attackers."""
    for a in attackers:
        a.start()
    time.sleep(0.2)  # the attack is under way before the first timing
    q = multiprocessing.Queue()
    timer = multiprocessing.Process(target=time_agent, args=(key, seconds, q))
    timer.start()
    result = q.get(timeout=seconds + 60)
    timer.join(10)
    for a in attackers:
        a.join(seconds + 30)
        if a.is_alive():
            a.kill()
    return result


# --- a WebSocket client written out by hand, so it can send what no library would

def masked(opcode, payload=b"", fin=True):
    head = bytes([(0x80 if fin else 0) | opcode])
    n = len(payload)
    if n < 126:
        head += bytes([0x80 | n])
    elif n < 65536:
        head += bytes([0x80 | 126]) + struct.pack(">H", n)
    else:
        head += bytes([0x80 | 127]) + struct.pack(">Q", n)
    mask = os.urandom(4)
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


def ws_open(source="127.0.0.1", origin=None, host="127.0.0.1", rcvbuf=None, timeout=5.0):
    """A socket past the handshake, or (None, status line) when refused."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.settimeout(timeout)
    s.bind((source, 0))
    try:
        s.connect((host, WS_PORT))
        key = base64.b64encode(os.urandom(16)).decode()
        req = (f"GET / HTTP/1.1\r\nHost: {host}:{WS_PORT}\r\nUpgrade: websocket\r\n"
               f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n")
        if origin:
            req += f"Origin: {origin}\r\n"
        s.sendall((req + "\r\n").encode())
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = s.recv(4096)
            if not chunk:
                s.close()
                return None, "closed"
            data += chunk
    except OSError as e:
        s.close()
        return None, str(e)
    status = data.split(b"\r\n", 1)[0].decode()
    if " 101 " not in status:
        s.close()
        return None, status
    return s, status


def ws_read_message(s, timeout=5.0):
    """The next text message's payload, or None when closed or nothing came."""
    s.settimeout(timeout)
    buf = b""
    try:
        while True:
            while len(buf) < 2:
                c = s.recv(4096)
                if not c:
                    return None
                buf += c
            n = buf[1] & 0x7F
            at = 2
            if n == 126:
                n, at = struct.unpack(">H", buf[2:4])[0], 4
            while len(buf) < at + n:
                c = s.recv(4096)
                if not c:
                    return None
                buf += c
            opcode, payload, buf = buf[0] & 0x0F, buf[at:at + n], buf[at + n:]
            if opcode == 0x1:
                return payload
            if opcode == 0x8:
                return None
    except OSError:
        return None


def pair(source="127.0.0.1", name="e2e", rcvbuf=None):
    s, status = ws_open(source, rcvbuf=rcvbuf)
    if not s:
        return None, status
    s.sendall(masked(0x1, json.dumps({"t": "auth", "token": read_file("token"), "name": name}).encode()))
    reply = ws_read_message(s)
    if not reply or json.loads(reply).get("t") != "ok":
        s.close()
        return None, reply
    return s, reply


def empty_continuations(seconds, report):
    """An unpaired client: a text frame left open, then empty continuation frames without
    end. Reconnects whenever it is cut off."""
    end = time.monotonic() + seconds
    frames_before_cut, connections = [], 0
    burst = masked(0x0, b"", fin=False) * 4096
    while time.monotonic() < end and connections < 10000:
        s, _ = ws_open(timeout=2.0)
        if not s:
            time.sleep(0.01)
            continue
        connections += 1
        sent = 0
        try:
            s.sendall(masked(0x1, b"", fin=False))
            while time.monotonic() < end:
                s.sendall(burst)
                sent += 4096
        except OSError:
            frames_before_cut.append(sent)
        s.close()
    report.put({"who": "fragments", "connections": connections,
                "cut": len(frames_before_cut),
                "most_frames_sent_before_cut": max(frames_before_cut, default=None)})


def unread_pings(seconds, report, paired=False):
    """Pings as fast as possible, never reading the replies (a small receive window, so the
    replies pile up at the program rather than in this computer's buffers)."""
    end = time.monotonic() + seconds
    cut, sent = False, 0
    s = pair(rcvbuf=4096)[0] if paired else ws_open(rcvbuf=4096)[0]
    if s:
        ping = masked(0x9, b"p" * 125)
        try:
            while time.monotonic() < end:
                s.sendall(ping * 64)
                sent += 64
        except OSError:
            cut = True
        s.close()
    report.put({"who": "pings", "pings": sent, "cut": cut, "connected": s is not None})


def key_flood(seconds, x, y, report):
    s, _ = pair(name="flood")
    if not s:
        report.put({"paired": False})
        return
    s.sendall(masked(0x1, json.dumps({"t": "to", "x": x, "y": y}).encode()))
    s.sendall(masked(0x1, json.dumps({"t": "click", "b": 0}).encode()))
    key = masked(0x1, json.dumps({"t": "key", "k": "left", "n": 50}).encode())
    end = time.monotonic() + seconds
    sent, cut = 0, False
    try:
        while time.monotonic() < end:
            s.sendall(key * 256)
            sent += 256
    except OSError:
        cut = True
    s.close()
    report.put({"paired": True, "messages": sent, "cut": cut})


def cmd_preauth_flood(seconds, pid):
    key = read_file("agent-token")
    quiet = measured(key, seconds, [])
    rss_before = rss_kb(pid)
    q = multiprocessing.Queue()
    flood = measured(key, seconds,
                     [multiprocessing.Process(target=empty_continuations, args=(seconds, q)),
                      multiprocessing.Process(target=unread_pings, args=(seconds, q))])
    reports = {}
    for _ in range(2):
        r = q.get(timeout=30)
        reports[r["who"]] = r
    print(json.dumps({"quiet": quiet, "flood": flood, "attackers": reports,
                      "rss_growth_mb": round((rss_kb(pid) - rss_before) / 1024, 1)}))


def cmd_key_flood(seconds, x, y, pid):
    key = read_file("agent-token")
    quiet = measured(key, seconds, [])
    rss_before = rss_kb(pid)
    q = multiprocessing.Queue()
    flood = measured(key, seconds,
                     [multiprocessing.Process(target=key_flood, args=(seconds, x, y, q))])
    flooder = q.get(timeout=30)
    # How soon after the flood the agent is answered again.
    t = time.monotonic()
    after = agent_request(key)
    after_ms = round((time.monotonic() - t) * 1000, 1)
    rss_after = rss_kb(pid)
    # A paired phone that never reads its replies.
    q2 = multiprocessing.Queue()
    p = multiprocessing.Process(target=unread_pings, args=(20, q2, True))
    p.start()
    pinger = q2.get(timeout=60)
    p.join(10)
    print(json.dumps({"quiet": quiet, "flood": flood, "flooder": flooder,
                      "first_reply_after_ms": after_ms, "after_code": after,
                      "rss_growth_mb": round((rss_after - rss_before) / 1024, 1),
                      "paired_pinger": pinger}))


def cmd_places():
    out = {}
    # One address takes what it can and holds it.
    held = []
    for _ in range(8):
        s, _ = ws_open(source="127.0.0.2")
        if s:
            held.append(s)
    out["ws_places_one_address_got"] = len(held)
    pages = []
    for _ in range(20):
        try:
            p = socket.socket()
            p.bind(("127.0.0.2", 0))
            p.connect(("127.0.0.1", PAGE_PORT))
            pages.append(p)
        except OSError:
            break
    time.sleep(0.5)
    # Connections past the cap are closed at once.
    open_pages = 0
    for p in pages:
        p.setblocking(False)
        try:
            p.recv(1)  # b"": closed by the program
        except BlockingIOError:
            open_pages += 1
        except OSError:
            pass
    out["pages_one_address_kept"] = open_pages
    # Another address pairs and loads the page meanwhile.
    s, reply = pair(source="127.0.0.3", name="other")
    out["other_address_paired"] = s is not None
    if s:
        s.close()
    token = read_file("token")
    try:
        c = socket.socket()
        c.settimeout(5)
        c.bind(("127.0.0.3", 0))
        c.connect(("127.0.0.1", PAGE_PORT))
        c.sendall(f"GET /?t={token} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode())
        out["other_address_page"] = c.recv(64).split(b"\r\n", 1)[0].decode()
        c.close()
    except OSError as e:
        out["other_address_page"] = str(e)
    for s in held:
        s.close()
    for p in pages:
        p.close()
    # Origins: a foreign page is refused before the handshake, our own page is not.
    out["foreign_origin"] = ws_open(source="127.0.0.4", origin="http://evil.example")[1]
    out["name_origin"] = ws_open(source="127.0.0.4", origin="http://localhost:58300",
                                 host="127.0.0.1")[1]
    own, status = ws_open(source="127.0.0.4", origin=f"http://127.0.0.1:{PAGE_PORT}")
    out["own_origin"] = status
    if own:
        own.close()
    print(json.dumps(out))


def squatter(seconds, report):
    """Without the key: keeps opening connections that send half a head and wait."""
    end = time.monotonic() + seconds
    held, opened = [], 0
    while time.monotonic() < end and opened < 20000:
        try:
            s = socket.create_connection(AGENT, timeout=1)
            s.sendall(b"POST /v1/act HTTP/1.1\r\n")
            held.append(s)
            opened += 1
        except OSError:
            time.sleep(0.01)
        if len(held) > 400:
            for s in held[:200]:
                s.close()
            held = held[200:]
    for s in held:
        s.close()
    report.put({"opened": opened})


def keyed_slow(key, count, report):
    ok = 0
    body = json.dumps({"cursor": "nobody", "t": "where"}).encode()
    for _ in range(count):
        try:
            s = socket.create_connection(AGENT, timeout=5)
            s.sendall(b"POST /v1/act HTTP/1.1\r\nAuthorization: Bearer " + key.encode()
                      + b"\r\nContent-Length: " + str(len(body)).encode() + b"\r\n\r\n")
            time.sleep(0.1)
            s.sendall(body)
            data = s.recv(64)
            if data.startswith(b"HTTP/1.1 "):
                ok += 1
            s.close()
        except OSError:
            pass
    report.put({"answered": ok, "of": count})


def cmd_agent_evict():
    key = read_file("agent-token")
    q = multiprocessing.Queue()
    # Several at once: together they open far more than the places in 100 ms.
    squatters = [multiprocessing.Process(target=squatter, args=(8, q)) for _ in range(4)]
    for sq in squatters:
        sq.start()
    time.sleep(1)
    q2 = multiprocessing.Queue()
    keyed = multiprocessing.Process(target=keyed_slow, args=(key, 40, q2))
    keyed.start()
    result = q2.get(timeout=60)
    keyed.join(5)
    opened = sum(q.get(timeout=30)["opened"] for _ in squatters)
    for sq in squatters:
        sq.join(10)
    print(json.dumps({"keyed": result, "squatters_opened": opened}))


def cmd_backlog():
    key = read_file("agent-token")
    # The program is kept busy answering for a moment, so the connections queue up.
    socks, slowest = [], 0.0
    for _ in range(96):
        s = socket.socket()
        s.setblocking(False)
        socks.append((s, time.monotonic()))
        try:
            s.connect(AGENT)
        except BlockingIOError:
            pass
    import select
    pending = {s: t for s, t in socks}
    deadline = time.monotonic() + 5
    while pending and time.monotonic() < deadline:
        _, writable, _ = select.select([], list(pending), [], 0.5)
        for s in writable:
            slowest = max(slowest, time.monotonic() - pending.pop(s))
    answered = 0
    for s, _ in socks:
        try:
            s.setblocking(True)
            s.settimeout(5)
            s.sendall(b"GET /v1/cursors HTTP/1.1\r\nAuthorization: Bearer " + key.encode() + b"\r\n\r\n")
            if s.recv(16).startswith(b"HTTP/1.1 200"):
                answered += 1
        except OSError:
            pass
        s.close()
    print(json.dumps({"clients": len(socks), "not_connected": len(pending),
                      "slowest_connect_ms": round(slowest * 1000, 1), "answered": answered}))


def holder(source, port, places, seconds, ws):
    """Keeps `places` connections from one address open, opening a new one the moment one is
    closed (WebSocket connections that never pair, or page connections that send nothing)."""
    end = time.monotonic() + seconds
    held = []
    while time.monotonic() < end:
        alive = []
        for c in held:
            c.setblocking(False)
            try:
                if c.recv(4096) == b"":
                    c.close()
                    continue
            except BlockingIOError:
                pass
            except OSError:
                c.close()
                continue
            alive.append(c)
        held = alive
        while len(held) < places and time.monotonic() < end:
            if ws:
                c, _ = ws_open(source=source, timeout=1.0)
            else:
                try:
                    c = socket.socket()
                    c.settimeout(1.0)
                    c.bind((source, 0))
                    c.connect(("127.0.0.1", port))
                except OSError:
                    c = None
            if not c:
                break
            held.append(c)
        time.sleep(0.005)
    for c in held:
        c.close()


def cmd_third_address(tries, attack):
    """A phone from 127.0.0.9 pairs and loads the page `tries` times, one try each, while (with
    `attack`) 127.0.0.2 and 127.0.0.3 hold every unpaired WebSocket place and four addresses
    hold every page place, each taking a place again the moment it loses one."""
    attackers = []
    if attack:
        for a in ("127.0.0.2", "127.0.0.3"):
            attackers.append(multiprocessing.Process(target=holder, args=(a, WS_PORT, 2, 3600, True)))
        for a in ("127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"):
            attackers.append(multiprocessing.Process(target=holder, args=(a, PAGE_PORT, 4, 3600, False)))
    for p in attackers:
        p.start()
    time.sleep(1.0 if attack else 0)
    token = read_file("token")
    pairs = pages = 0
    for i in range(tries):
        s, _ = pair(source="127.0.0.9", name=f"phone {i}")
        if s:
            pairs += 1
            s.close()
        try:
            c = socket.socket()
            c.settimeout(5)
            c.bind(("127.0.0.9", 0))
            c.connect(("127.0.0.1", PAGE_PORT))
            c.sendall(f"GET /?t={token} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode())
            if c.recv(64).startswith(b"HTTP/1.1 200"):
                pages += 1
            c.close()
        except OSError:
            pass
        time.sleep(0.3)
    for p in attackers:
        p.terminate()
        p.join(5)
    print(json.dumps({"tries": tries, "pairs": pairs, "page_loads": pages}))


def cmd_type(x, y, text):
    """A paired phone clicks at (X, Y) and types TEXT there."""
    s, reply = pair(name="typist")
    if not s:
        sys.exit(f"could not pair: {reply}")
    for m in ({"t": "to", "x": x, "y": y}, {"t": "click", "b": 0}):
        s.sendall(masked(0x1, json.dumps(m).encode()))
    time.sleep(0.5)
    s.sendall(masked(0x1, json.dumps({"t": "text", "s": text}).encode()))
    time.sleep(1.0)
    s.close()


if __name__ == "__main__":
    what = sys.argv[1]
    if what == "preauth-flood":
        cmd_preauth_flood(float(sys.argv[2]), int(sys.argv[3]))
    elif what == "key-flood":
        cmd_key_flood(float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5]))
    elif what == "places":
        cmd_places()
    elif what == "agent-evict":
        cmd_agent_evict()
    elif what == "backlog":
        cmd_backlog()
    elif what == "third-address":
        cmd_third_address(int(sys.argv[2]), sys.argv[3] == "attack")
    elif what == "type":
        cmd_type(float(sys.argv[2]), float(sys.argv[3]), sys.argv[4])
    else:
        sys.exit(f"unknown: {what}")

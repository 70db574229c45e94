#!/usr/bin/env python3
"""Clicks that could hold the program up, each timed by a well-behaved agent that asks the
agent API for its cursors again and again meanwhile. Prints one JSON object.

  phone X Y N    a paired phone moves to (X, Y) and clicks N times
  agent X Y N    an agent moves its own cursor to (X, Y) and clicks N times, one request
                 after the other
"""
import json
import multiprocessing
import os
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile_peers as hp  # noqa: E402

GAP = 0.15


def act(key, body, timeout=30.0):
    s = socket.create_connection(hp.AGENT, timeout=timeout)
    try:
        data = json.dumps(body).encode()
        s.sendall(b"POST /v1/act HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + key.encode() +
                  b"\r\nContent-Length: " + str(len(data)).encode() + b"\r\n\r\n" + data)
        reply = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            reply += chunk
        return reply
    finally:
        s.close()


def phone_clicks(x, y, n, report):
    s, _ = hp.pair(name="clicker")
    if not s:
        report.put({"paired": False})
        return
    s.sendall(hp.masked(0x1, json.dumps({"t": "to", "x": x, "y": y}).encode()))
    start = time.monotonic()
    for _ in range(n):
        s.sendall(hp.masked(0x1, json.dumps({"t": "click", "b": 0}).encode()))
        time.sleep(GAP)
    # A ping answered after the last click: every click has been handled by then.
    s.sendall(hp.masked(0x9, b"done"))
    s.settimeout(30)
    try:
        buf = b""
        while b"done" not in buf:
            chunk = s.recv(4096)
            if not chunk:
                break
            buf += chunk
    except OSError:
        pass
    report.put({"paired": True, "clicks_s": round(time.monotonic() - start - n * GAP, 2)})
    s.close()


def agent_clicks(x, y, n, report):
    key = hp.read_file("agent-token")
    act(key, {"cursor": "clicker", "t": "to", "x": x, "y": y})
    worst = 0.0
    for _ in range(n):
        t = time.monotonic()
        act(key, {"cursor": "clicker", "t": "click"})
        worst = max(worst, time.monotonic() - t)
        time.sleep(GAP)
    report.put({"paired": True, "worst_click_ms": round(worst * 1000, 1)})


def main():
    what, x, y, n = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
    key = hp.read_file("agent-token")
    q = multiprocessing.Queue()
    work = {"phone": phone_clicks, "agent": agent_clicks}[what]
    clicker = multiprocessing.Process(target=work, args=(x, y, n, q))
    timing = hp.measured(key, n * GAP + 1.0, [clicker])
    clicks = q.get(timeout=60)
    print(json.dumps({"agent": timing, "clicker": clicks}))


if __name__ == "__main__":
    main()

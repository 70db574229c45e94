#!/usr/bin/env python3
"""The stacking of the root's children on $DISPLAY, read with xwininfo and xprop.

  focus_stack.py popup PID    the largest shown override-redirect window of PID: "x y w h"
  focus_stack.py list         every shown window, top first
  focus_stack.py covered PID  exit 0 (and say by what) when a shown window of another program
                              lies above one of PID's shown override-redirect windows and
                              overlaps it; exit 1 when none does; exit 2 when PID has none
"""
import re
import subprocess
import sys


def run(*args):
    return subprocess.run(args, capture_output=True, text=True, timeout=10).stdout


def windows():
    """The root's shown children, top first, with geometry, redirect state and pid."""
    ids = re.findall(r"^\s+(0x[0-9a-f]+)", run("xwininfo", "-root", "-children"), re.M)
    out = []
    for w in ids:  # xwininfo lists them top first
        info = run("xwininfo", "-id", w)
        if "Map State: IsViewable" not in info or "Class: InputOnly" in info:
            continue
        num = lambda key: int(re.search(key + r":\s+(-?\d+)", info).group(1))
        pid = re.search(r"= (\d+)", run("xprop", "-id", w, "_NET_WM_PID"))
        out.append({
            "id": w,
            "x": num("Absolute upper-left X"), "y": num("Absolute upper-left Y"),
            "w": num("Width"), "h": num("Height"),
            "redirect": "Override Redirect State: yes" in info,
            "pid": int(pid.group(1)) if pid else None,
        })
    return out


def overlaps(a, b):
    return a["x"] < b["x"] + b["w"] and b["x"] < a["x"] + a["w"] and \
        a["y"] < b["y"] + b["h"] and b["y"] < a["y"] + a["h"]


def main():
    what, pid = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 0
    shown = windows()
    if what == "list":
        for w in shown:
            print(w)
        return 0
    mine = [w for w in shown if w["pid"] == pid and w["redirect"] and w["w"] > 20 and w["h"] > 20]
    if what == "popup":
        if not mine:
            return 1
        best = max(mine, key=lambda w: w["w"] * w["h"])
        print(best["x"], best["y"], best["w"], best["h"])
        return 0
    if not mine:
        return 2
    for i, w in enumerate(shown):
        if w["pid"] == pid:
            continue
        for m in mine:
            if shown.index(m) > i and overlaps(w, m) and w["w"] > 2 and w["h"] > 2:
                print("%s (pid %s) covers %s" % (w["id"], w["pid"], m["id"]))
                return 0
    return 1


sys.exit(main())

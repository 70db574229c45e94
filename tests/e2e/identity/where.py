#!/usr/bin/python3
"""Where a showing element of a program is on the screen, read from its accessibility tree.

where.py PID NAME [ROLE]   prints "X Y W H" of the element named NAME (and of role ROLE)
                           that sits directly in one of the program's windows
where.py PID NAME ROLE checked   the same, once the element is checked

Only the first levels of each window are read: a prompt's controls sit there, and a busy
program answers each question slowly, so its big windows are not walked through. Waits up to
UI_TIMEOUT seconds (20) for it; exits 1 with what it saw when it gives up, or when the element
has no size (a place that cannot be pressed).
"""
import os
import sys

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import ui  # noqa: E402


LEVELS = 3  # the application, its windows, their controls and one level of grouping


def find(pid, name, role=None):
    app = ui.application(pid)
    if app is None:
        return None
    pending = [(app, 0)]
    while pending:
        node, depth = pending.pop(0)
        try:
            if depth > 0 and node.name == name and (role is None or node.getRoleName() == role):
                return node
            if depth >= LEVELS or (depth > 1 and not ui.showing(node)):
                continue
            pending += [(node.getChildAtIndex(i), depth + 1) for i in range(node.childCount)]
        except Exception:
            continue
    return None


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    pid, args = int(sys.argv[1]), sys.argv[2:4]
    checked = sys.argv[4:5] == ["checked"]

    def placed():
        node = find(pid, *args)
        if node is None:
            return None
        try:
            if checked and not node.getState().contains(pyatspi.STATE_CHECKED):
                return None
            x, y, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        except Exception:
            return None
        return (x, y, w, h) if w > 0 and h > 0 else None

    print(*ui.until(placed, f"'{args[0]}'{' checked' if checked else ''} with a place on the screen", pid))


if __name__ == "__main__":
    main()

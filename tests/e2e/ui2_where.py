#!/usr/bin/python3
"""Reads where and what the program's elements are, over AT-SPI (beside ui.py).

ui2_where.py PID where NAME [ROLE]   "x y width height" of it on the desktop
ui2_where.py PID ident NAME [ROLE]   the element's own identity (its object path): the same
                                     for as long as the widget behind it lives
ui2_where.py PID match REGEX [ROLE]  "name" of the first showing element whose name matches
ui2_where.py PID at REGEX [ROLE]     "x y width height" of that element
ui2_where.py PID texts               the text of every showing editable text, one a line
Waits up to UI_TIMEOUT seconds (20) for the element; exits 1 when it gives up.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pyatspi  # noqa: E402

import ui  # noqa: E402


def ident(node):
    for attr in ("path", "get_path"):
        value = getattr(node, attr, None)
        if callable(value):
            value = value()
        if value:
            return str(value)
    return f"{node.get_bus_name()}:{id(node)}"


def matching(pid, pattern, role):
    app = ui.application(pid)
    if app is None:
        return None
    for node, r in ui.walk(app):
        try:
            if re.search(pattern, node.name or "") and (role is None or r == role):
                return node
        except Exception:
            pass
    return None


def main():
    pid, command, args = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
    if command == "where":
        node = ui.until(lambda: ui.find(pid, *args), f"'{args[0]}'", pid)
        x, y, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        print(x, y, w, h)
    elif command == "ident":
        print(ident(ui.until(lambda: ui.find(pid, *args), f"'{args[0]}'", pid)))
    elif command == "match":
        node = ui.until(lambda: matching(pid, args[0], args[1] if len(args) > 1 else None),
                        f"a name matching '{args[0]}'", pid)
        print(node.name)
    elif command == "at":
        node = ui.until(lambda: matching(pid, args[0], args[1] if len(args) > 1 else None),
                        f"a name matching '{args[0]}'", pid)
        x, y, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        print(x, y, w, h)
    elif command == "texts":
        app = ui.until(lambda: ui.application(pid), "the application", pid)
        for node, role in ui.walk(app):
            if role == "text":
                try:
                    t = node.queryText()
                    print(t.getText(0, t.characterCount))
                except Exception:
                    pass
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()

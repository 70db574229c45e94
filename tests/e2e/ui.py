#!/usr/bin/python3
"""Drives the program's windows the way assistive technology does, over AT-SPI.

ui.py PID wait NAME [ROLE]   a showing element named NAME (and of role ROLE) appears
ui.py PID holds PART [ROLE] a showing element whose name holds PART appears; prints its name
ui.py PID gone NAME          no showing element is named NAME any more
ui.py PID press NAME [ROLE]  presses it (its first action)
ui.py PID select NAME        selects the list item or tab named NAME in its list
ui.py PID choose NOW ITEM    opens the pop-up list showing NOW and clicks its item ITEM
ui.py PID click NAME [ROLE]  clicks the middle of it with the pointer (xdotool)
ui.py PID names              prints "role|name" of every showing element
ui.py PID box NAME [ROLE]    prints "x y width height" of it on the screen
ui.py PID text NAME [ROLE]   prints the text it holds
ui.py PID focused            prints "role|name|x y width height" of the focused element
ui.py PID is NAME ROLE STATE  it is (or becomes) STATE: enabled, disabled, checked, unchecked
                             (ROLE "-" for any role)
Waits up to UI_TIMEOUT seconds (20); exits 1 with the names it saw when it gives up.
"""
import os
import sys
import time

import pyatspi

TIMEOUT = float(os.environ.get("UI_TIMEOUT", "20"))
MAX_DEPTH = 40


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            pass
    return None


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def walk(node, depth=0):
    """Every showing element under node (windows are always walked)."""
    if node is None or depth > MAX_DEPTH:
        return
    try:
        role = node.getRoleName()
        count = node.childCount
    except Exception:
        return
    if depth > 1 and not showing(node):
        return
    yield node, role
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def find(pid, name, role=None):
    app = application(pid)
    if app is None:
        return None
    for node, r in walk(app):
        try:
            if node.name == name and (role is None or r == role):
                return node
        except Exception:
            pass
    return None


def names(pid):
    app = application(pid)
    out = []
    if app is not None:
        for node, role in walk(app):
            try:
                out.append(f"{role}|{node.name or ''}")
            except Exception:
                pass
    return out


def until(test, what, pid):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        found = test()
        if found:
            return found
        time.sleep(0.2)
    print(f"ui: gave up waiting for {what}; showing:", file=sys.stderr)
    for line in names(pid):
        print("  " + line, file=sys.stderr)
    sys.exit(1)


def click(node):
    import subprocess
    x, y, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2),
                    "click", "1"], check=True)


def key(name):
    import subprocess
    subprocess.run(["xdotool", "key", name], check=True)


def main():
    pid, command, args = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
    if command == "names":
        until(lambda: application(pid), "the application", pid)
        print("\n".join(names(pid)))
    elif command == "wait":
        until(lambda: find(pid, *args), f"'{args[0]}'", pid)
    elif command == "holds":
        def holding():
            app = application(pid)
            for node, role in walk(app) if app else []:
                try:
                    if args[0] in (node.name or "") and (len(args) < 2 or role == args[1]):
                        return node
                except Exception:
                    pass
            return None
        print(until(holding, f"a name holding '{args[0]}'", pid).name)
    elif command == "gone":
        until(lambda: find(pid, args[0]) is None, f"'{args[0]}' to go", pid)
    elif command == "press":
        node = until(lambda: find(pid, *args), f"'{args[0]}'", pid)
        action = node.queryAction()
        if action.nActions < 1:
            print(f"ui: '{args[0]}' has no action", file=sys.stderr)
            sys.exit(1)
        action.doAction(0)
    elif command == "select":
        # Qt offers a list item's selection as its one action ("Toggle").
        node = until(lambda: find(pid, args[0], "list item"), f"list item '{args[0]}'", pid)
        node.queryAction().doAction(0)
    elif command == "is":
        name, role, wanted = args
        states = {"enabled": (pyatspi.STATE_SENSITIVE, True),
                  "disabled": (pyatspi.STATE_SENSITIVE, False),
                  "checked": (pyatspi.STATE_CHECKED, True),
                  "unchecked": (pyatspi.STATE_CHECKED, False)}
        state, present = states[wanted]

        def holds():
            node = find(pid, name, None if role == "-" else role)
            return node is not None and node.getState().contains(state) == present
        until(holds, f"'{name}' {wanted}", pid)
    elif command == "box":
        node = until(lambda: find(pid, *args), f"'{args[0]}'", pid)
        x, y, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        print(x, y, w, h)
    elif command == "text":
        node = until(lambda: find(pid, *args), f"'{args[0]}'", pid)
        print(node.queryText().getText(0, -1))
    elif command == "focused":
        # A list keeps its current item marked focused after the focus has left the list:
        # the focused element is the last one the walk meets that is not such an item.
        def focused():
            app = application(pid)
            found = []
            for node, role in walk(app) if app else []:
                try:
                    if node.getState().contains(pyatspi.STATE_FOCUSED):
                        found.append((node, role))
                except Exception:
                    pass
            others = [f for f in found if f[1] != "list item"]
            return (others or found or [None])[-1]
        node, role = until(focused, "a focused element", pid)
        x, y, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        print(f"{role}|{node.name or ''}|{x} {y} {w} {h}")
    elif command == "click":
        click(until(lambda: find(pid, *args), f"'{args[0]}'", pid))
    elif command == "choose":
        # Open the list and step to the item with the arrow keys: no pointer moves (the program
        # asks before another program drives the real pointer).
        combo = until(lambda: find(pid, args[0], "combo box"), f"pop-up '{args[0]}'", pid)
        items = []
        for i in range(combo.childCount):
            child = combo.getChildAtIndex(i)
            items += [child.getChildAtIndex(j).name for j in range(child.childCount)]
        if args[1] not in items or args[0] not in items:
            print(f"ui: the pop-up offers {items}", file=sys.stderr)
            sys.exit(1)
        action = combo.queryAction()
        offered = [action.getName(i) for i in range(action.nActions)]
        action.doAction(offered.index("ShowMenu") if "ShowMenu" in offered else 0)
        time.sleep(0.5)
        steps = items.index(args[1]) - items.index(args[0])
        for _ in range(abs(steps)):
            key("Down" if steps > 0 else "Up")
        key("Return")
        until(lambda: find(pid, args[1], "combo box"), f"pop-up showing '{args[1]}'", pid)
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()

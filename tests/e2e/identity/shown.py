#!/usr/bin/python3
"""Whether a showing element of a program has a name that holds a text, read from its
accessibility tree.

shown.py PID TEXT   prints the first such name; waits up to UI_TIMEOUT seconds (20) for it,
                    and exits 1 with what it saw when it gives up
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import ui  # noqa: E402

LEVELS = 3  # the application, its windows, their labels and one level of grouping


def holding(pid, text):
    app = ui.application(pid)
    if app is None:
        return None
    pending = [(app, 0)]
    while pending:
        node, depth = pending.pop(0)
        try:
            if depth > 0 and text in (node.name or ""):
                return node.name
            if depth >= LEVELS or (depth > 1 and not ui.showing(node)):
                continue
            pending += [(node.getChildAtIndex(i), depth + 1) for i in range(node.childCount)]
        except Exception:
            continue
    return None


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    pid, text = int(sys.argv[1]), sys.argv[2]
    print(ui.until(lambda: holding(pid, text), f"a name holding {text!r}", pid))


if __name__ == "__main__":
    main()

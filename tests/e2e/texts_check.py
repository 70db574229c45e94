#!/usr/bin/python3
"""Reads every text the program shows to assistive technology and fails on the other desktop's
words and key symbols, and on Korean in the English interface.

texts_check.py PID LANG [WHERE]   LANG is ko or en; WHERE names the screen in the report.

Every showing element of the program is read, and the menus whether open or not (a window
that is hidden refills its texts when it shows again). Exits 1 listing each fault.
"""
import re
import sys
import time

import pyatspi

sys.path.insert(0, __import__("os").path.dirname(__file__))
from ui import application  # noqa: E402

MAX_DEPTH = 40
# The other desktop's names and key symbols: never true on Linux.
FORBIDDEN_WORDS = ["Option", "Command", "Mac", "macOS", "Finder", "Dock", "메뉴 막대", "키체인"]
FORBIDDEN_GLYPHS = "⌘⌥⌃⇧"
HANGUL = re.compile("[\u1100-\u11ff\u3130-\u318f\ua960-\ua97f\uac00-\ud7a3\ud7b0-\ud7ff]")
# Shown in Korean in every language: the language picker's own name for Korean.
KOREAN_EVERYWHERE = {"한국어"}


def texts(node, depth=0):
    """(role, text) of every showing element under node, and of every menu."""
    if node is None or depth > MAX_DEPTH:
        return
    try:
        role = node.getRoleName()
        count = node.childCount
        name = node.name or ""
        description = node.description or ""
        shown = node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return
    if depth > 1 and not shown and role not in ("menu", "menu item", "menu bar"):
        return
    for t in (name, description):
        if t:
            yield role, t
    if role in ("text", "label", "paragraph"):
        try:
            iface = node.queryText()
            content = iface.getText(0, iface.characterCount)
            if content and content != name:
                yield role, content
        except Exception:
            pass
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from texts(child, depth + 1)


def faults(text, lang):
    found = [g for g in FORBIDDEN_GLYPHS if g in text]
    found += [w for w in FORBIDDEN_WORDS if re.search(r"(?<![A-Za-z])" + re.escape(w) + r"(?![A-Za-z])", text)]
    if lang == "en" and text not in KOREAN_EVERYWHERE and HANGUL.search(text):
        found.append("Korean")
    return found


def main():
    pid, lang = int(sys.argv[1]), sys.argv[2]
    where = sys.argv[3] if len(sys.argv) > 3 else ""
    app = None
    for _ in range(100):
        app = application(pid)
        if app is not None:
            break
        time.sleep(0.2)
    if app is None:
        print(f"texts: the program is not on the accessibility bus ({where})", file=sys.stderr)
        sys.exit(1)
    bad = []
    seen = 0
    for role, text in texts(app):
        seen += 1
        f = faults(text, lang)
        if f:
            bad.append(f"  {'/'.join(f)}: {role}|{text}")
    if seen < 10:
        print(f"texts: only {seen} texts read at {where}: the walk did not reach the windows",
              file=sys.stderr)
        sys.exit(1)
    if bad:
        print(f"texts ({lang}) at {where}:", file=sys.stderr)
        for line in sorted(set(bad)):
            print(line, file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()

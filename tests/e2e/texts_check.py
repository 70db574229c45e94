#!/usr/bin/python3
"""What the program shows to assistive technology, and what in it is false on Linux: the other
desktop's words and key symbols, and Korean in the English interface.

As a command: texts_check.py PID LANG [WHERE] reads every showing element of the running
program and every menu, and exits 1 listing each fault. texts_walk.py imports it.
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
MENU_ROLES = ("menu", "menu item", "menu bar")


def texts(node, menus=True, depth=0):
    """(role, text) of every showing element under node; with menus, of every menu too (a menu
    that is closed is not showing, yet its texts are the ones it opens with)."""
    if node is None or depth > MAX_DEPTH:
        return
    try:
        role = node.getRoleName()
        count = node.childCount
        shown = node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return
    if depth > 1 and not shown and not (menus and role in MENU_ROLES):
        return
    try:
        name = node.name or ""
        description = node.description or ""
    except Exception:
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
        yield from texts(child, menus, depth + 1)


def faults(text, lang):
    """What is false on Linux in one text; in English, Korean is a fault unless the text is
    Korean everywhere."""
    found = [g for g in FORBIDDEN_GLYPHS if g in text]
    found += [w for w in FORBIDDEN_WORDS
              if re.search(r"(?<![A-Za-z])" + re.escape(w) + r"(?![A-Za-z])", text)]
    if lang == "en" and text not in KOREAN_EVERYWHERE and HANGUL.search(text):
        found.append("Korean")
    return found


def read(app, lang, menus=True):
    """(number of texts read, sorted fault lines)."""
    bad = set()
    seen = 0
    for role, text in texts(app, menus):
        seen += 1
        f = faults(text, lang)
        if f:
            bad.add(f"  {'/'.join(f)}: {role}|{text}")
    return seen, sorted(bad)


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
    seen, bad = read(app, lang)
    if seen < 10:
        print(f"texts: only {seen} texts read at {where}", file=sys.stderr)
        sys.exit(1)
    if bad:
        print(f"texts ({lang}) at {where}:", file=sys.stderr)
        print("\n".join(bad), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Colours measured in a screenshot.

ui_contrast.py SHOT.png fill X Y W H      the colour most pixels of the rectangle have (#rrggbb)
ui_contrast.py ratio #rrggbb #rrggbb       their contrast ratio (WCAG relative luminance)
ui_contrast.py saturation #rrggbb          HSV saturation, 0..255
"""
import colorsys
import subprocess
import sys


def fill(shot, x, y, w, h):
    out = subprocess.run(["convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-format", "%c",
                          "histogram:info:-"], check=True, capture_output=True, text=True).stdout
    best, most = None, -1
    for line in out.splitlines():
        count, _, rest = line.strip().partition(":")
        colour = rest.split("#", 1)[1][:6] if "#" in rest else None
        if colour and int(count) > most:
            best, most = colour.lower(), int(count)
    return "#" + best


def channels(colour):
    c = colour.lstrip("#")
    return [int(c[i:i + 2], 16) for i in (0, 2, 4)]


def luminance(colour):
    def lin(v):
        s = v / 255
        return s / 12.92 if s <= 0.03928 else ((s + 0.055) / 1.055) ** 2.4
    r, g, b = channels(colour)
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b)


def main():
    if len(sys.argv) == 7 and sys.argv[2] == "fill":
        print(fill(sys.argv[1], *[int(v) for v in sys.argv[3:7]]))
    elif len(sys.argv) == 4 and sys.argv[1] == "ratio":
        a, b = luminance(sys.argv[2]), luminance(sys.argv[3])
        print(f"{(max(a, b) + 0.05) / (min(a, b) + 0.05):.2f}")
    elif len(sys.argv) == 3 and sys.argv[1] == "saturation":
        r, g, b = channels(sys.argv[2])
        print(int(colorsys.rgb_to_hsv(r / 255, g / 255, b / 255)[1] * 255))
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()

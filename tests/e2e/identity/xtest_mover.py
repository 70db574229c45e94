#!/usr/bin/env python3
# An agent that drives the real pointer through XTest, as a script of its own: moves it to
# x y and back and forth beside it every 0.2 s for the given seconds. Copied under several
# names, each copy is another script.
import ctypes
import ctypes.util
import sys
import time

x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_ulong]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("no X display")
x, y, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
end = time.monotonic() + seconds
step = 0
while time.monotonic() < end:
    xtst.XTestFakeMotionEvent(display, -1, x + (step % 2) * 4, y, 0)
    x11.XFlush(display)
    step += 1
    time.sleep(0.2)

#!/usr/bin/env python3
"""A second mouse's reports as the kernel frames them, in the test machine (rig.py).

A mouse of the test's own (uinput, tests/e2e/targets/report_mouse.c) is chosen as a second
mouse. It sends wheel notches in the same report as a button change (before and after the
button in the report), in the report right after one, several notches in one report, and the
high-resolution copies of the wheel a modern mouse adds (half a notch alone among them): each
notch reaches xev under the mouse's cursor as exactly one wheel step, in the order sent, among
the buttons' presses and releases; once in one burst and once report by report. The real
pointer never moves.

Usage: report_mouse.py PROGRAM TESTS_DIR MOUSE_TOOL (lark_report_mouse, in PROGRAM's build
folder, which the guest sees at /build). Prints the rig's figures; exits 1 on a failure.
"""
import json
import os
import re
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.dont_write_bytecode = True  # the source tree is no place for compiled helpers
from checks import Checks, Record, skip_without_tools, start_rig  # noqa: E402
import checks as shared  # noqa: E402

program, tests_dir, tool = sys.argv[1], sys.argv[2], sys.argv[3]
skip_without_tools()
NAME = "Larkspindle Report Mouse"
KEY = "%d:%d:%s" % (0x1234, 0x5678, NAME)  # vendor:product:name, as report_mouse.c makes it
HOME = "/tmp/lark-root"
LOG = HOME + "/data/Larkspindle/larkspindle.log"
TOOL = "/build/" + os.path.relpath(os.path.abspath(tool), os.path.dirname(os.path.abspath(program)))
# Where the user's pointer rests, outside xev (420,220 560x400, where a new cursor appears).
REST = (200, 200)
# The reports, one a line, and what xev must get from each: P/R press/release and the X
# button (4 wheel up, 5 down, 7 pan right).
REPORTS = [
    ("left=1 hires=120 wheel=1", "P1 P4 R4"),
    ("hires=-120 wheel=-1", "P5 R5"),
    ("hires=60", ""),
    ("left=0 hires=60 wheel=1", "R1 P4 R4"),
    ("hires=-360 wheel=-3", "P5 R5 P5 R5 P5 R5"),
    ("wheel=1 right=1", "P4 R4 P3"),
    ("right=0", "R3"),
    ("middle=1 wheel=-1", "P2 P5 R5"),
    ("wheel=2", "P4 R4 P4 R4"),
    ("middle=0 hwheel=1", "R2 P7 R7"),
]
started = time.time()
tally = Checks()
expect, failures, passes = tally.expect, tally.failures, tally.passes
rig, image_seconds = start_rig(program, tests_dir)
xev = Record(rig, "/root/xev.txt")
BUTTON = re.compile(r"Button(Press|Release) event, serial \d+, synthetic (YES|NO), window 0x[0-9a-f]+,\s*"
                    r"root 0x[0-9a-f]+, subw 0x[0-9a-f]+, time \d+, \(-?\d+,-?\d+\), "
                    r"root:\((-?\d+),(-?\d+)\),\s*state 0x[0-9a-f]+, button (\d+)")


def logged(text):
    return rig.sh("grep -F '%s' %s" % (text, LOG))[0] == 0


def take_buttons():
    """xev's presses and releases since the last call: (P or R, synthetic, x, y, button)."""
    return [(m.group(1)[0], m.group(2) == "YES", int(m.group(3)), int(m.group(4)), int(m.group(5)))
            for m in xev.take(BUTTON)]


def make_mouse(lines, what):
    """Makes the mouse with its reports (once the last one is gone), waits until the program
    has seized it and lets it go on."""
    rig.wait_for("! grep -q '%s' /proc/bus/input/devices" % NAME, 30)
    shared.put_file(rig, "/root/reports.txt", "\n".join(lines) + "\n")
    rig.check("rm -f /root/go /root/mouse.out /root/gate.*; (setsid %s '%s' /root/reports.txt "
              "/root/go >/root/mouse.out 2>&1 &)" % (TOOL, NAME))
    expect(rig.wait_for("grep -q ready /root/mouse.out", 30) is not None,
           "%s: the mouse is made (%s)" % (what, rig.sh("cat /root/mouse.out")[1].strip()))
    make_mouse.count += 1
    seized = rig.wait_for("[ $(grep -cF '마우스 잡음 %s' %s) -ge %d ]" % (NAME, LOG, make_mouse.count), 60)
    expect(seized is not None, "%s: it is found and seized, as it is chosen" % what)
    take_buttons()
    rig.check("touch /root/go")


make_mouse.count = 0


def reports_sent(lines, what):
    sent = rig.wait_for("grep sent /root/mouse.out", 60)
    expect(sent is not None and "sent %d" % len([l for l in lines if re.search(
        r"(^|\s)(?!pause|gate)\w+=", l)]) in sent, "%s: every report is sent: %s" % (what, sent))


def buttons_until(count, timeout=30):
    got = []
    end = time.time() + timeout
    while time.time() < end and len(got) < count:
        got += take_buttons()
        time.sleep(0.5)
    time.sleep(1.5)
    return got + take_buttons()


def play(lines, want, what):
    """Sends the reports and reads what xev got."""
    make_mouse(lines, what)
    reports_sent(lines, what)
    return buttons_until(len(want))


checks_started = None
try:
    shared.boot_desk(rig)
    checks_started = time.time()
    expect(rig.sh("modprobe uinput && [ -c /dev/uinput ]")[0] == 0, "the guest's kernel makes uinput devices")
    shared.put_file(rig, HOME + "/data/Larkspindle/mice.json", json.dumps([KEY]))
    shared.put_file(rig, HOME + "/config/Larkspindle/defaults.json", shared.stored_preferences([]))
    expect(rig.sh("/tests/vm/guest/program.sh root", timeout=300)[0] == 0, "the program starts")
    shared.put_away_main_window(rig, expect)
    rig.hand_to(*REST)
    time.sleep(0.5)
    rest = shared.pointer(rig)

    want = " ".join(w for _, w in REPORTS).split()
    for what, lines in (("in one burst", [r for r, _ in REPORTS]),
                        ("report by report", [l for r, _ in REPORTS for l in (r, "pause=150")])):
        got = play(lines, want, what)
        points = {(g[2], g[3]) for g in got}
        expect(["%s%d" % (g[0], g[4]) for g in got] == want,
               "%s: each notch is one wheel step, in order among the buttons:\n  got  %s\n  want %s"
               % (what, " ".join("%s%d" % (g[0], g[4]) for g in got), " ".join(want)))
        expect(len(points) == 1 and all(g[1] for g in got) and
               all(shared.inside(x, y, shared.XEV) for x, y in points),
               "%s: all sent by the program at the cursor's one point in xev: %s" % (what, points))

    # The program stops reading for a while (its main thread busy) while the mouse reports on:
    # the kernel drops what was not read, the release among it. The program asks the mouse
    # which buttons are down once it reads again, so the cursor's button is not left held and
    # the next click is a click.
    what = "records dropped"
    wiggle = ["x=1", "x=-1"] * 150
    lines = (["left=1", "gate=/root/gate.stopped"] + wiggle + ["left=0"] + wiggle +
             ["gate=/root/gate.continued", "pause=300", "left=1", "left=0"])
    make_mouse(lines, what)
    pressed = buttons_until(1)
    program_pid = rig.check("cat %s/pid" % HOME).strip()
    rig.check("kill -STOP %s && touch /root/gate.stopped" % program_pid)
    flooded = rig.wait_for("grep -q 'at /root/gate.continued' /root/mouse.out", 60)
    rig.check("kill -CONT %s && touch /root/gate.continued" % program_pid)
    expect(flooded is not None, "%s: the mouse reported on while the program was stopped" % what)
    reports_sent(lines, what)
    got = pressed + buttons_until(4 - len(pressed))
    expect(["%s%d" % (g[0], g[4]) for g in got] == ["P1", "R1", "P1", "R1"],
           "%s: the lost release is told and the next click is one: %s"
           % (what, " ".join("%s%d" % (g[0], g[4]) for g in got)))
    expect(shared.pointer(rig) == rest, "the real pointer never moved: %s" % (shared.pointer(rig),))
    if failures:
        print("The program's log:\n" + rig.sh("tail -n 30 %s" % LOG)[1])
finally:
    rig.stop()

print("rig-image-seconds %.1f" % image_seconds)
print("rig-boot-seconds %.1f" % (rig.boot_seconds or -1))
if checks_started:
    print("rig-checks-seconds %.1f" % (time.time() - checks_started))
print("rig-total-seconds %.1f" % (time.time() - started))
print("report mouse: %d passed, %d failed" % (len(passes), len(failures)))
sys.exit(1 if failures else 0)

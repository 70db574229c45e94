#!/usr/bin/env python3
"""The user's own hands on real libinput devices, in the test machine (rig.py).

The guest's USB mouse is a relative device and the user's pointer (no second mouse is chosen);
the guest's keyboard is the user's keyboard. The user summons the cursor with the hot key and
moves the mouse: the summoned cursor goes as far as the real pointer goes for the same motion
(the pointer's acceleration, whatever its setting), the real pointer stays, the mouse's clicks
and wheel land at the cursor; sent back, the pointer is where it was and moves from there. A
program the user blocked gets no click through before, during or after summoning, and the hot
key itself never reaches the focused window.

The pointer's acceleration is set to the flat profile, so that a motion's distance does not
depend on how fast the emulated machine reads the reports: the distances are exact.

Usage: hands.py PROGRAM TESTS_DIR. Prints the rig's figures; exits 1 on a failure.
"""
import json
import os
import re
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
from checks import Checks, Record, skip_without_tools, start_rig  # noqa: E402
import checks as shared  # noqa: E402

program, tests_dir = sys.argv[1], sys.argv[2]
skip_without_tools()
MOUSE = "QEMU QEMU USB Mouse"
HOME = "/tmp/lark-root"
LOG = HOME + "/data/Larkspindle/larkspindle.log"
# The user's one cursor, last left inside the xev window of guest/desk.sh (420,220 560x400).
CURSOR = (600, 400)
CURSOR_ID = "6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8"
# Where the user's pointer rests: outside xev, so that a click there is nobody's press.
REST = (300, 300)
# The user's hand: 4 reports of (10, 7) counts.
REPORTS, STEP = 4, (10, 7)
# How many times the cursor is sent back with the mouse moving right after the hot key, and
# whether the mouse moves at once, not waiting for the X server to have the keys' releases
# (more often before the program has answered; on a busy machine the releases may then come
# after the motion, which the program rightly takes for a motion with the hold keys down).
SEND_BACKS = int(os.environ.get("LARK_SEND_BACKS", "3"))
MOVE_AT_ONCE = os.environ.get("LARK_MOVE_AT_ONCE") == "1"
COUNTS = (REPORTS * STEP[0], REPORTS * STEP[1])
started = time.time()
tally = Checks()
expect, failures, passes = tally.expect, tally.failures, tally.passes
rig, image_seconds = start_rig(program, tests_dir)
xev = Record(rig, "/root/xev.txt")


def put_file(path, text):
    shared.put_file(rig, path, text)


def pointer():
    return shared.pointer(rig)


def logged(text):
    status, out = rig.sh("grep -c -F '%s' %s" % (text, LOG))
    return int(out) if out.strip().isdigit() else 0


def wait_logged(text, count, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        if logged(text) >= count:
            return True
        time.sleep(0.3)
    return False


def keys(*names):
    """A chord on the guest's own keyboard: each key pressed in turn, let go in reverse."""
    def event(key, down):
        return {"type": "key", "data": {"down": down, "key": {"type": "qcode", "data": key}}}
    for key in names:
        rig._qmp("input-send-event", events=[event(key, True)])
        time.sleep(0.05)
    for key in reversed(names):
        rig._qmp("input-send-event", events=[event(key, False)])
        time.sleep(0.05)


def hand_moves():
    """The user moves the USB mouse: REPORTS reports of STEP counts."""
    for _ in range(REPORTS):
        rig.mouse_move(*STEP)
        time.sleep(0.15)
    time.sleep(1)


def accel_speed(speed):
    """The user's pointer acceleration: the flat profile, each count goes 1 + speed pixels."""
    rig.check("DISPLAY=:0 xinput set-prop '%s' 'libinput Accel Profile Enabled' 0 1 && "
              "DISPLAY=:0 xinput set-prop '%s' 'libinput Accel Speed' %s" % (MOUSE, MOUSE, speed))


PRESS = re.compile(r"Button(?:Press|Release) event, serial \d+, synthetic (YES|NO), window 0x[0-9a-f]+,\s*"
                   r"root 0x[0-9a-f]+, subw 0x[0-9a-f]+, time \d+, \(-?\d+,-?\d+\), "
                   r"root:\((-?\d+),(-?\d+)\),\s*state 0x[0-9a-f]+, button (\d+)")
KEY = re.compile(r"KeyPress event, .*?keycode \d+ \(keysym 0x[0-9a-f]+, (\w+)\)", re.S)


EVENT = re.compile("(?:%s)|(?:%s)" % (PRESS.pattern, KEY.pattern), re.S)
typed = []  # every key xev got, whoever took its presses


def take_xev(releases=False):
    """What xev got since the last call: presses (synthetic, x, y, button), or presses and
    releases ("press"/"release", synthetic, x, y, button), and key names."""
    found = xev.take(EVENT)
    buttons = [("press" if m.group(0).startswith("ButtonPress") else "release",
                m.group(1) == "YES", int(m.group(2)), int(m.group(3)), int(m.group(4)))
               for m in found if m.group(1) is not None]
    keys_seen = [m.group(5) for m in found if m.group(5) is not None]
    typed.extend(keys_seen)
    if releases:
        return buttons, keys_seen
    return [b[1:] for b in buttons if b[0] == "press"], keys_seen


def wait_presses(count, timeout=20):
    got = []
    end = time.time() + timeout
    while time.time() < end:
        got += take_xev()[0]
        if len(got) >= count:
            break
        time.sleep(0.3)
    return got


def click_at_cursor(what):
    """The user's left click while summoned: the one press xev gets, or None."""
    rig.mouse_click("left")
    got = wait_presses(1)
    time.sleep(0.5)
    got += take_xev()[0]
    expect(len(got) == 1 and got[0][0] and got[0][3] == 1,
           "%s: one left press reaches xev, sent by the program (synthetic): %s" % (what, got))
    return got[0][1:3] if got else None


def releases(key):
    """How many releases of KEY xev got so far (read without taking xev's record)."""
    out = rig.check("grep -A2 '^KeyRelease' /root/xev.txt | grep -c '%s)' || true" % key)
    return int(out) if out.strip().isdigit() else 0


def wait_for(test, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        if test():
            return True
    return False


def toggle_summon(text):
    """The user's Ctrl+Alt+M; waits until the program logs `text` once more."""
    before = logged(text)
    keys("ctrl", "alt", "m")
    return wait_logged(text, before + 1)


# The stored cursors: the user's one cursor.
CURSORS = [{"id": CURSOR_ID, "name": "내 커서", "skinID": 1, "colorIndex": 0,
            "display": "고정 안 함", "target": "대기 중"}]


checks_started = None
try:
    shared.boot_desk(rig)
    checks_started = time.time()
    devices = rig.check("DISPLAY=:0 xinput list --short")
    expect(re.search(r"%s\s+id=\d+\s+\[slave\s+pointer" % re.escape(MOUSE), devices) is not None,
           "the USB mouse is one of the user's pointer devices (libinput)")

    # One cursor of the user's, left at CURSOR; no second mouse is chosen.
    put_file(HOME + "/data/Larkspindle/cursors.json", json.dumps(
        {"active": 0, "locals": [{"id": CURSOR_ID, "x": CURSOR[0], "y": CURSOR[1]}]}))
    put_file(HOME + "/data/Larkspindle/mice.json", "[]")
    put_file(HOME + "/config/Larkspindle/defaults.json", shared.stored_preferences(CURSORS))
    expect(rig.sh("/tests/vm/guest/program.sh root", timeout=300)[0] == 0, "the program starts")
    expect(wait_logged("이벤트 탭 시작", 1, 60), "its tap runs")
    expect(logged("마우스 잡음") == 0, "no mouse is seized: the USB mouse stays the user's pointer")
    # Put away, so that xev is the window under the cursor and has the keyboard.
    shared.put_away_main_window(rig, expect)

    # The user's pointer, with the acceleration the user set: 1.5 pixels a count.
    accel_speed(0.5)
    rig.hand_to(*REST)
    time.sleep(0.5)
    rest = pointer()
    hand_moves()
    moved = pointer()
    pointer_step = (moved[0] - rest[0], moved[1] - rest[1])
    expect(pointer_step == (round(COUNTS[0] * 1.5), round(COUNTS[1] * 1.5)),
           "attached, the mouse moves the real pointer by its acceleration: %s for %s counts"
           % (pointer_step, COUNTS))
    take_xev()

    # Summoned by the user's keyboard, the cursor comes up where it was left.
    expect(toggle_summon("내 커서 부름"), "Ctrl+Alt+M on the guest's keyboard summons the cursor")
    at = click_at_cursor("summoned")
    expect(at == CURSOR, "the click lands where the cursor was left, %s: %s" % (CURSOR, at))
    expect(pointer() == moved, "the real pointer stays at %s: %s" % (moved, pointer()))

    # The same motion moves the summoned cursor as far as it moved the real pointer.
    hand_moves()
    to = click_at_cursor("moved once")
    if at and to:
        step = (to[0] - at[0], to[1] - at[1])
        expect(step == pointer_step, "the cursor went %s, as the pointer went %s" % (step, pointer_step))
    expect(pointer() == moved, "the real pointer still stays: %s" % (pointer(),))

    # The user slows the pointer down (0.5 pixels a count) while summoned: the cursor follows
    # the new setting, not the mouse's counts.
    accel_speed(-0.5)
    hand_moves()
    slow = click_at_cursor("moved slower")
    if to and slow:
        step = (slow[0] - to[0], slow[1] - to[1])
        want = (round(COUNTS[0] * 0.5), round(COUNTS[1] * 0.5))
        expect(step == want, "with the slower setting it went %s, wanted %s" % (step, want))
    # Its other buttons and its wheel reach the window at the cursor too.
    # One at a time: the emulated mouse merges reports the guest has not read yet.
    rig.mouse_click("right")
    rest_presses = wait_presses(1)
    rig.mouse_wheel(-1)
    rest_presses += wait_presses(1)
    time.sleep(1)
    rest_presses += take_xev()[0]
    expect([(p[1:3], p[3]) for p in rest_presses] == [(slow, 3), (slow, 5)],
           "a right click and one wheel notch down land at %s as 3, 5: %s" % (slow, rest_presses))
    expect(pointer() == moved, "the real pointer stays through clicks and wheel: %s" % (pointer(),))

    # A drag: the left button held while the mouse moves presses at the cursor and lets go
    # where the motion took it.
    take_xev()
    rig._focus("QEMU HID Mouse")
    rig._qmp("input-send-event", events=[{"type": "btn", "data": {"down": True, "button": "left"}}])
    pressed = wait_presses(1)
    hand_moves()
    rig._qmp("input-send-event", events=[{"type": "btn", "data": {"down": False, "button": "left"}}])
    time.sleep(1)
    dragged = [("press",) + p for p in pressed] + take_xev(releases=True)[0]
    drop = (slow[0] + round(COUNTS[0] * 0.5), slow[1] + round(COUNTS[1] * 0.5)) if slow else None
    expect([(b[0], b[2:4], b[4]) for b in dragged] == [("press", slow, 1), ("release", drop, 1)],
           "a drag presses at %s and lets go at %s: %s" % (slow, drop, dragged))
    expect(pointer() == moved, "the real pointer stays through the drag: %s" % (pointer(),))

    # Sent back, the real pointer is where it was and the mouse moves it from there, though
    # the user moves it right after letting go of the keys, before the program has answered.
    # A few times over, summoned again in between: how soon the program answers varies.
    step = (round(COUNTS[0] * 0.5), round(COUNTS[1] * 0.5))
    start = moved
    for back in range(SEND_BACKS):
        if back:
            expect(toggle_summon("내 커서 부름"), "summoned again (%d)" % back)
        before = logged("내 커서 돌려보냄")
        let_go = releases("Control_L")
        keys("ctrl", "alt", "m")
        # The mouse moves once the X server has taken the keys' releases (the focused window
        # got them), not sooner: a motion before them is a motion with the hold keys down.
        if not MOVE_AT_ONCE:
            expect(wait_for(lambda: releases("Control_L") > let_go),
                   "the focused window got the hot key's modifiers let go (%d)" % back)
        hand_moves()
        expect(wait_logged("내 커서 돌려보냄", before + 1),
               "Ctrl+Alt+M again sends the cursor back (%d)" % back)
        after = pointer()
        want = (start[0] + step[0], start[1] + step[1])
        if not expect(after == want, "sent back, the real pointer is where it was, %s, and the "
                      "mouse moved it from there at once: %s, wanted %s (%d)"
                      % (start, after, want, back)):
            # Which way the motion went: late (it still comes), taken for the cursor's or lost
            # (it never comes), or the mouse still held by the program (floating).
            time.sleep(3)
            later = pointer()
            devices = rig.check("DISPLAY=:0 xinput list --short")
            floating = re.search(r"%s\s+id=\d+\s+\[floating" % re.escape(MOUSE), devices)
            down = rig.sh("for id in $(DISPLAY=:0 xinput list --short | "
                          "sed -n 's/.*id=\\([0-9]*\\).*slave  keyboard.*/\\1/p'); do "
                          "DISPLAY=:0 xinput query-state $id | grep -F '=down'; done")[1]
            print("     3 s later the real pointer is at %s; the USB mouse is %s; keys down: %s"
                  % (later, "floating (held by the program)" if floating else "attached",
                     " ".join(down.split()) or "none"))
            after = later
        start = after
    take_xev()
    expect("m" not in typed, "the hot key never reached the focused window: %s" % typed)
    expect(logged("시간 초과") == 0, "the tap was never switched off for a slow answer: %s"
           % rig.sh("grep -F '탭' %s | tail -n 5" % LOG)[1].replace("\n", "; "))

    # A program the user blocked: no click gets through before, during or after summoning.
    # It moves the pointer over xev once (before it is asked) and then clicks every 0.5 s.
    take_xev()
    agent = rig.check("(DISPLAY=:0 setsid xdotool mousemove 700 300 sleep 0.3 "
                      "click --repeat 400 --delay 500 1 >/dev/null 2>&1 & echo $!)").strip()
    expect(wait_logged("AI 커서 점유 요청 pid=" + agent, 1, 30), "the clicking program is asked about")
    keys("ctrl", "alt", "esc")
    expect(wait_logged("AI 커서 점유 막음 pid=" + agent, 1), "Ctrl+Alt+Escape blocks it")
    take_xev()
    time.sleep(3)
    before = len([p for p in take_xev()[0] if not p[0]])
    expect(toggle_summon("내 커서 부름"), "summoned again")
    time.sleep(3)
    during = len([p for p in take_xev()[0] if not p[0]])
    expect(toggle_summon("내 커서 돌려보냄"), "sent back again")
    time.sleep(3)
    after = len([p for p in take_xev()[0] if not p[0]])
    expect((before, during, after) == (0, 0, 0),
           "the blocked program's clicks that reached xev: before %d, while summoned %d, after %d"
           % (before, during, after))
    expect(rig.sh("kill -0 %s" % agent)[0] == 0, "the blocked program was clicking all along")
    rig.sh("kill %s" % agent)
    expect("m" not in typed and "Escape" not in typed,
           "no hot key reached the focused window: %s" % typed)
    expect(logged("시간 초과") == 0, "the tap was never switched off for a slow answer")
    if failures:
        print("The program's log:\n" + rig.sh("tail -n 40 %s" % LOG)[1])
finally:
    rig.stop()

print("rig-image-seconds %.1f" % image_seconds)
print("rig-boot-seconds %.1f" % (rig.boot_seconds or -1))
if checks_started:
    print("rig-checks-seconds %.1f" % (time.time() - checks_started))
print("rig-total-seconds %.1f" % (time.time() - started))
print("hands: %d passed, %d failed" % (len(passes), len(failures)))
sys.exit(1 if failures else 0)

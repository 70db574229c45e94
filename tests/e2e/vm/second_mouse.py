#!/usr/bin/env python3
"""The second mouse on real input devices, in the test machine (rig.py).

On the devices tab (worked with the user's own tablet and keyboard, tab.py) the guest's USB
mouse is offered and the PS/2 mouse and USB tablet that move the real pointer are not; chosen
there (mice.json remembers it), it is seized and drives a cursor of its own (by the mouse
speed setting) while the tablet keeps the real pointer; its clicks and wheel reach the window
under that cursor at the cursor's point, and the tablet's own clicks still land where the real
pointer is; unplugged its cursor goes, plugged back it is seized again; unchosen on the tab it
moves the real pointer again and its cursor goes. A user without access to the input devices
who chooses it gets no cursor, and the tab says why and which command grants access; once
access is granted, the next start seizes it.

Usage: second_mouse.py PROGRAM TESTS_DIR. Prints the rig's figures; exits 1 on a failure.
"""
import json
import os
import re
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.dont_write_bytecode = True  # the source tree is no place for compiled helpers
from tab import DevicesTab  # noqa: E402
from checks import Checks, Record, skip_without_tools, start_rig  # noqa: E402
import checks as shared  # noqa: E402

program, tests_dir = sys.argv[1], sys.argv[2]
skip_without_tools()
MOUSE = "QEMU QEMU USB Mouse"
SPEED = 1.5
# The window of a second mouse's cursor (its name tag beside the arrow).
MOUSE_CURSOR_SIZE = (166, 68)
started = time.time()
tally = Checks()
expect, failures, passes = tally.expect, tally.failures, tally.passes
rig, image_seconds = start_rig(program, tests_dir)
xev = Record(rig, "/root/xev.txt")


def log_of(user):
    return "/tmp/lark-%s/data/Larkspindle/larkspindle.log" % user


def pointer():
    return shared.pointer(rig)


def preferences(speed):
    """The stored preferences of someone who set the mouse speed and has no cursor of their own."""
    snapshot = {"cursors": [], "messages": [], "preferences": {
        "launchAtLogin": False, "cursorSize": 48, "inactiveOpacity": 0.45, "hideAfter": 2,
        "clickRipple": True, "hideFromCapture": True, "autoSummon": False, "observeAI": True,
        "requireConfirmation": False, "bubbleSeconds": 4, "chatSound": True, "keepDays": 30,
        "trackpadSpeed": 1, "mouseSpeed": speed, "keyboardStep": 8, "theme": "시스템",
        "aiPolicy": "금지 앱만 막기", "humanWindow": "그냥 하기", "language": "ko"}}
    return json.dumps({"Larkspindle.frontend.v1": json.dumps(snapshot, ensure_ascii=False),
                       "Larkspindle.onboarding.seen": True}, ensure_ascii=False)


def put_file(path, text):
    shared.put_file(rig, path, text)


PRESS = re.compile(r"ButtonPress event, serial \d+, synthetic (YES|NO), window 0x[0-9a-f]+,\s*"
                   r"root 0x[0-9a-f]+, subw 0x[0-9a-f]+, time \d+, \(-?\d+,-?\d+\), "
                   r"root:\((-?\d+),(-?\d+)\),\s*state 0x[0-9a-f]+, button (\d+)")


def take_presses():
    """The presses xev got since the last call: (synthetic, x, y, button)."""
    found = xev.take(PRESS)
    return [(m.group(1) == "YES", int(m.group(2)), int(m.group(3)), int(m.group(4)))
            for m in found]


def wait_presses(count, timeout=30):
    got = []
    end = time.time() + timeout
    while time.time() < end:
        got += take_presses()
        if len(got) >= count:
            break
        time.sleep(0.5)
    return got


def windows():
    """The program's windows: (id, x, y, width, height, viewable, override-redirect)."""
    out = rig.check("for w in $(DISPLAY=:0 xdotool search --class '^larkspindle$' 2>/dev/null); do "
                    "echo \"== $w\"; DISPLAY=:0 xwininfo -id $w 2>/dev/null; done")
    found = []
    for block in out.split("== ")[1:]:
        def field(name):
            m = re.search(name + r":\s*(\S+)", block)
            return m.group(1) if m else ""
        if not field("Width"):
            continue
        found.append((block.split()[0], int(field("Absolute upper-left X")),
                      int(field("Absolute upper-left Y")), int(field("Width")),
                      int(field("Height")), field("Map State") == "IsViewable",
                      field("Override Redirect State") == "yes"))
    return found


def mouse_cursor_window():
    for w in windows():
        if (w[3], w[4]) == MOUSE_CURSOR_SIZE and w[6]:
            return w
    return None


def kernel_side():
    """The mouse's reports the guest's kernel got, the USB power states and the program's
    threads, for a failure of the mouse's input to tell where it was lost."""
    return rig.sh("; ".join([
        "echo \"--- the mouse's last reports in the guest's kernel (uptime now $(cut -d' ' -f1 /proc/uptime)):\"",
        "tail -n 24 /root/raw.txt",
        "echo '--- USB power states:'", "grep -H . /sys/bus/usb/devices/*/power/runtime_status",
        "echo '--- the threads of the program (state, kernel wait):'",
        "for t in /proc/$(cat /tmp/lark-root/pid)/task/*; do "
        "echo $(cat $t/comm) $(cut -d' ' -f3 $t/stat) $(cat $t/wchan); done",
        "echo '--- input nodes the program holds open:'",
        "ls -l /proc/$(cat /tmp/lark-root/pid)/fd | grep /dev/input"]))[1]


def end_program(user):
    """Ends the user's program and waits until it is gone: a second start while it still runs
    would only hand over to it."""
    return rig.wait_for("pkill -u %s -x larkspindle; sleep 1; ! pgrep -u %s -x larkspindle"
                        % (user, user), timeout=120, interval=1) is not None


def mouse_key():
    """The key the program knows the USB mouse by (vendor:product:name), from the guest's own
    description of the device."""
    return rig.check(
        "for d in /sys/class/input/event*/device; do [ \"$(cat $d/name)\" = '%s' ] && "
        "printf '%%d:%%d:%%s' 0x$(cat $d/id/vendor) 0x$(cat $d/id/product) \"$(cat $d/name)\" && break; done"
        % MOUSE)


def chosen(user):
    """The mice the user's mice.json holds (None when it cannot be read)."""
    status, out = rig.sh("cat /tmp/lark-%s/data/Larkspindle/mice.json" % user)
    try:
        return json.loads(out) if status == 0 else None
    except ValueError:
        return None


def wait_chosen(user, want, timeout=20):
    end = time.time() + timeout
    while time.time() < end and chosen(user) != want:
        time.sleep(0.5)
    return chosen(user)


def pointer_devices():
    """The devices that move the real pointer, as the X server lists them (its XTest pointer
    aside), but for the USB mouse."""
    out = rig.check("DISPLAY=:0 xinput list --name-only")
    return [n.strip() for n in out.splitlines() if n.strip() and n.strip() != MOUSE
            and "pointer" not in n.lower() and ("Mouse" in n or "Tablet" in n)]


def cursor_shown():
    return any((w[3], w[4]) == MOUSE_CURSOR_SIZE and w[5] and w[6] for w in windows())


def choose_on_tab(user, want_checked):
    """The user's tablet flips the mouse's switch on the devices tab."""
    tab = DevicesTab(rig, user)
    tab.press(MOUSE, "check box")
    return tab.holds(MOUSE, "check box", "checked" if want_checked else "unchecked")


try:
    rig.boot()
    desk = rig.check("/tests/vm/guest/desk.sh", timeout=180)
    m = re.search(r"DESK (\d+)x(\d+)", desk)
    if m:
        rig.width, rig.height = int(m.group(1)), int(m.group(2))
    rig.hand_to(200, 200)
    time.sleep(1)
    expect(pointer() == (200, 200), "the user's tablet puts the real pointer at 200,200")

    # --- someone who may read input devices chooses the USB mouse on the devices tab -----------
    key = mouse_key()
    own = pointer_devices()
    expect(len(own) >= 2, "the real pointer has the tablet and the PS/2 mouse: %s" % own)
    put_file("/tmp/lark-root/config/Larkspindle/defaults.json", preferences(SPEED))
    expect(rig.sh("/tests/vm/guest/program.sh root", timeout=300)[0] == 0, "the program starts")
    found = rig.wait_for("grep -F '마우스 발견 %s' %s" % (MOUSE, log_of("root")), timeout=60)
    expect(found is not None, "the USB mouse is found (%s)" % key)
    tab = DevicesTab(rig, "root")
    expect(tab.open(), "the user's clicks and keys open the devices tab")
    seen = tab.names()
    offered = tab.offered(seen)
    expect(offered == [MOUSE], "the tab offers the USB mouse alone: %s" % offered)
    expect(not [n for _, n in seen if any(d in n for d in own)],
           "no device of the real pointer (%s) shows on the tab" % own)
    expect(choose_on_tab("root", True), "the user's click turns the mouse's switch on")
    expect(wait_chosen("root", [key]) == [key], "mice.json holds the chosen mouse: %s" % chosen("root"))
    seized = rig.wait_for("grep -F '마우스 잡음 %s' %s" % (MOUSE, log_of("root")), timeout=60)
    expect(seized is not None, "the chosen mouse is seized")
    # The tablet goes back to where the mouse's checks expect the real pointer.
    rig.hand_to(200, 200)
    time.sleep(1)

    # The program's own windows that are not cursors (the main window) are put away, so the
    # window under the mouse's cursor is xev's.
    # Without a tray in the guest the main window opens by itself, some time after the start.
    def main_windows():
        return [w for w in windows() if w[5] and not w[6]]
    end = time.time() + 90
    while time.time() < end and not main_windows():
        time.sleep(1)
    put_away = False
    minimised = set()
    while time.time() < end and not put_away:
        for w in main_windows():
            minimised.add(w[0])
            rig.sh("DISPLAY=:0 xdotool windowminimize %s" % w[0])
        time.sleep(2)
        put_away = not main_windows()
    expect(put_away, "the program's main window is put away: %s" % main_windows())
    take_presses()
    # What the guest's kernel gets from the mouse, whoever holds its input node: when a click
    # does not reach xev, this tells whether the guest never had it or the program lost it.
    rig.check("(setsid python3 /tests/vm/guest/raw_reports.py '%s' /root/raw.txt "
              "</dev/null >/dev/null 2>&1 &)" % MOUSE)
    rig.wait_for("grep -q reading /root/raw.txt", timeout=20)

    # Its click lands at its own cursor's point, in the window there; the real pointer stays.
    rig.mouse_click("left")
    first = wait_presses(1)
    at = mouse_cursor_window()
    expect(len(first) == 1 and first[0][0] and first[0][3] == 1 and shared.inside(first[0][1], first[0][2], shared.XEV),
           "the mouse's click reaches xev under its cursor, not at the real pointer: %s" % first)
    expect(at is not None, "the mouse's cursor has its window (%s): %s" % (MOUSE_CURSOR_SIZE, windows()))

    # Moved by 4 reports of (10, 7) counts, its cursor goes by the counts times the speed
    # setting (and the acceleration of a fast report, 2.2); the real pointer does not move.
    # The device merges motion the guest has not read yet, so every report is fast: merged
    # ones are accelerated alike.
    for _ in range(4):
        rig.mouse_move(10, 7)
        time.sleep(0.15)
    time.sleep(1)
    rig.mouse_click("left")
    second = wait_presses(1)
    moved = mouse_cursor_window()
    want = (round(40 * 2.2 * SPEED), round(28 * 2.2 * SPEED))
    if first and second:
        step = (second[0][1] - first[0][1], second[0][2] - first[0][2])
        expect(abs(step[0] - want[0]) <= 1 and abs(step[1] - want[1]) <= 1,
               "the cursor moved by the counts times the speed %.1f: %s, wanted %s" % (SPEED, step, want))
    else:
        expect(False, "the second click reached xev: %s" % second)
        print(kernel_side(), flush=True)
    if at and moved:
        shift = (moved[1] - at[1], moved[2] - at[2])
        expect(abs(shift[0] - want[0]) <= 1 and abs(shift[1] - want[1]) <= 1,
               "the cursor's window went with it: %s, wanted %s" % (shift, want))
    expect(pointer() == (200, 200), "the real pointer stays where the tablet left it")

    # The other buttons and the wheel, at the same point.
    point = second[0][1:3] if second else None
    # One wheel notch is one press, as the same notch gives on the real pointer.
    rig.mouse_click("right")
    rig.mouse_click("middle")
    rest = wait_presses(2)
    # QEMU's USB mouse adds a wheel turn to the report the guest has not read yet: a notch up
    # and one down sent together cancel out on a slow guest. Each goes once the last arrived.
    rig.mouse_wheel(1)
    rest += wait_presses(1)
    rig.mouse_wheel(-1)
    rest += wait_presses(1)
    time.sleep(2)
    rest += take_presses()
    expect([(p[0], p[1:3], p[3]) for p in rest] ==
           [(True, point, 3), (True, point, 2), (True, point, 4), (True, point, 5)],
           "its right and middle buttons, one notch up and one down reach xev at the cursor "
           "as 3, 2, 4, 5: %s" % rest) or print(kernel_side(), flush=True)
    expect(pointer() == (200, 200), "the real pointer still stays after its buttons and wheel")

    # Meanwhile the user's own tablet still clicks where the real pointer is.
    rig.hand_to(500, 300)
    time.sleep(0.5)
    rig.hand_click("left")
    own = wait_presses(1)
    expect(own == [(False, 500, 300, 1)], "the user's tablet click lands at 500,300 as their own: %s" % own)
    rig.hand_to(200, 200)
    time.sleep(0.5)
    take_presses()

    # Its motion never moves the real pointer.
    for _ in range(5):
        rig.mouse_move(8, 5)
        time.sleep(0.2)
    time.sleep(2)
    expect(pointer() == (200, 200), "the real pointer stays where the tablet left it")

    # Unplugged, it is let go; plugged back, it is seized again because it is still chosen.
    rig.unplug_mouse()
    # Generous: the guest's USB stack and udev are slow to tell of a removal under load.
    gone = rig.wait_for("grep -F '마우스 빠짐 %s' %s" % (MOUSE, log_of("root")), 120)
    if not expect(gone is not None, "unplugging it is noticed"):
        # Which side missed it: the guest's kernel (the mouse still listed, no disconnect in
        # its log) or the program (the kernel let the mouse go while the program holds on).
        print(rig.sh("; ".join([
            "echo '--- the guest kernel log of USB and input:'",
            "dmesg | grep -iE 'usb|input' | tail -n 12",
            "echo '--- input devices the kernel lists:'", "grep '^N: ' /proc/bus/input/devices",
            "echo '--- /dev/input:'", "ls -l /dev/input",
            "echo '--- USB power states:'",
            "grep -H . /sys/bus/usb/devices/*/power/runtime_status",
            "echo '--- input nodes the program holds open:'",
            "ls -l /proc/$(cat /tmp/lark-root/pid)/fd | grep /dev/input"]))[1], flush=True)
    rig.plug_mouse()
    again = rig.wait_for("[ $(grep -cF '마우스 잡음 %s' %s) -ge 2 ]" % (MOUSE, log_of("root")), 120)
    expect(again is not None, "plugged back, it is seized again")
    for _ in range(3):
        rig.mouse_move(10, 0)
        time.sleep(0.2)
    time.sleep(1)
    expect(pointer() == (200, 200), "plugged back, it still does not move the real pointer")

    # Unchosen on the tab, it is given back to the real pointer and its cursor goes.
    expect(cursor_shown(), "before it is unchosen, its cursor shows")
    for w in minimised:
        rig.sh("DISPLAY=:0 xdotool windowactivate %s" % w)
    expect(choose_on_tab("root", False), "the user's click turns the mouse's switch off")
    expect(wait_chosen("root", []) == [], "mice.json no longer holds it: %s" % chosen("root"))
    released = rig.wait_for("grep -F '마우스 놓음 %s' %s" % (MOUSE, log_of("root")), 30)
    expect(released is not None, "unchosen, it is let go")
    rig.hand_to(200, 200)
    time.sleep(1)
    for _ in range(4):
        rig.mouse_move(10, 0)
        time.sleep(0.2)
    time.sleep(1)
    expect(pointer()[0] > 200, "given back, it moves the real pointer (%s)" % (pointer(),))
    expect(not cursor_shown(), "given back, it has no cursor of its own: %s" % windows())
    expect(end_program("root"), "the program ends")

    # --- a user who may not read input devices chooses it -----------------------------------
    expect(rig.sh("/tests/vm/guest/program.sh user", timeout=300)[0] == 0, "the program starts for the user")
    tab = DevicesTab(rig, "user")
    expect(tab.open(), "the user's clicks and keys open the devices tab")
    offered = tab.offered(tab.names())
    expect(offered == [MOUSE], "the tab offers the USB mouse to the user too: %s" % offered)
    tab.press(MOUSE, "check box")
    refused = rig.wait_for("grep -F '마우스 잡기 실패 %s' %s" % (MOUSE, log_of("user")), 60)
    expect(refused is not None and "0xe00002e2" in refused and "입력모니터링=false" in refused,
           "without access the seize fails for want of permission: %s" % refused)
    why = tab.label_with(["입력 장치", "sudo usermod -aG input $USER"])
    expect(why is not None, "the tab says why and which command grants access: %s" % why)
    expect(rig.sh("grep -F '마우스 잡음' %s" % log_of("user"))[0] != 0, "without access nothing is seized")
    expect(not cursor_shown(), "without access the mouse has no cursor")
    expect(wait_chosen("user", [key]) == [key], "the choice is kept for when access comes")
    expect(end_program("user"), "the program ends for the user")
    rig.check("usermod -aG input user")
    expect(rig.sh("/tests/vm/guest/program.sh user", timeout=300)[0] == 0, "the program starts again")
    granted = rig.wait_for("grep -F '마우스 잡음 %s' %s" % (MOUSE, log_of("user")), timeout=120)
    expect(granted is not None, "with access granted, the chosen mouse is seized at start")
    expect(tab.open(), "the devices tab opens again")
    note = tab.label_with(["커서 전용"])
    expect(note is not None and tab.label_with(["usermod"], timeout=0) is None,
           "the tab shows it chosen and no longer asks for access: %s" % note)
    end_program("user")
    if failures:
        # What the program itself saw, for whoever reads a failure.
        for user in ("root", "user"):
            print("--- the end of %s's program log:\n%s" % (user, rig.sh("tail -n 30 %s" % log_of(user))[1]))
finally:
    rig.stop()

print("rig-image-seconds %.1f" % image_seconds)
print("rig-boot-seconds %.1f" % (rig.boot_seconds or -1))
print("rig-total-seconds %.1f" % (time.time() - started))
print("rig: %d passed, %d failed" % (len(passes), len(failures)))
sys.exit(1 if failures else 0)

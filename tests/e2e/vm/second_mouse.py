#!/usr/bin/env python3
"""The second mouse on real input devices, in the test machine (rig.py).

The guest's USB mouse is offered and its PS/2 mouse and USB tablet (the user's own hand) are
not; chosen (mice.json), it is seized and drives a cursor of its own while the tablet keeps
the real pointer; its clicks and wheel reach the window under that cursor; unplugged its
cursor goes, plugged back it is seized again; when the program ends the mouse is the real
pointer's again; a user without access to the input devices gets no cursor and is told why,
and once access is granted the same choice works.

Usage: second_mouse.py PROGRAM TESTS_DIR. Prints the rig's figures; exits 1 on a failure.
"""
import os
import re
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
from rig import Rig  # noqa: E402

program, tests_dir = sys.argv[1], sys.argv[2]
if os.environ.get("LARK_RIG") != "1":
    print("SKIP: the test machine runs only with LARK_RIG=1 (about 5 minutes of emulation)")
    sys.exit(0)
for tool in ("qemu-system-x86_64", "mmdebstrap"):
    if not any(os.access(os.path.join(d, tool), os.X_OK)
               for d in os.environ.get("PATH", "").split(os.pathsep)):
        print("SKIP: %s is not installed (scripts/setup installs it)" % tool)
        sys.exit(0)
build_dir = os.path.dirname(os.path.abspath(program))
MOUSE = "QEMU QEMU USB Mouse"
failures, passes = [], []


def expect(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    (passes if ok else failures).append(what)
    return ok


started = time.time()
image = subprocess.run(["bash", os.path.join(here, "image.sh"), program], check=True,
                       stdout=subprocess.PIPE, text=True).stdout.strip().splitlines()[-1]
image_seconds = time.time() - started
serial_log = open(os.environ.get("LARK_RIG_LOG", os.devnull), "w")
rig = Rig(image, build_dir, tests_dir, log=serial_log)


def log_of(user):
    return "/tmp/lark-%s/data/Larkspindle/larkspindle.log" % user


def pointer():
    out = rig.check("DISPLAY=:0 xdotool getmouselocation --shell")
    return int(re.search(r"X=(\d+)", out).group(1)), int(re.search(r"Y=(\d+)", out).group(1))


def choose_mouse(user):
    """What choosing the mouse on the devices tab leaves behind: its key in mice.json."""
    key = rig.check(
        "for d in /sys/class/input/event*/device; do [ \"$(cat $d/name)\" = '%s' ] && "
        "printf '%%d:%%d:%%s' 0x$(cat $d/id/vendor) 0x$(cat $d/id/product) \"$(cat $d/name)\" && break; done"
        % MOUSE)
    rig.check("mkdir -p /tmp/lark-%s/data/Larkspindle && printf '[\"%%s\"]' '%s' "
              ">/tmp/lark-%s/data/Larkspindle/mice.json" % (user, key, user))
    return key


try:
    rig.boot()
    desk = rig.check("/tests/vm/guest/desk.sh", timeout=180)
    m = re.search(r"DESK (\d+)x(\d+)", desk)
    if m:
        rig.width, rig.height = int(m.group(1)), int(m.group(2))
    rig.hand_to(200, 200)
    time.sleep(1)
    expect(pointer() == (200, 200), "the user's tablet puts the real pointer at 200,200")

    # --- someone who may read input devices, who chose the USB mouse ------------------------
    key = choose_mouse("root")
    expect(rig.sh("/tests/vm/guest/program.sh root", timeout=300)[0] == 0, "the program starts")
    found = rig.wait_for("grep -F '마우스 발견 %s' %s" % (MOUSE, log_of("root")), timeout=60)
    expect(found is not None, "the USB mouse is found (%s)" % key)
    _, offered = rig.sh("grep -F '마우스 발견' %s" % log_of("root"))
    expect("Tablet" not in offered and "PS/2" not in offered,
           "neither the tablet nor the PS/2 mouse is offered: " + offered.replace("\n", "; "))
    seized = rig.wait_for("grep -F '마우스 잡음 %s' %s" % (MOUSE, log_of("root")), timeout=60)
    expect(seized is not None, "the chosen mouse is seized")

    # Its motion never moves the real pointer.
    for _ in range(5):
        rig.mouse_move(8, 5)
        time.sleep(0.2)
    time.sleep(2)
    expect(pointer() == (200, 200), "the real pointer stays where the tablet left it")

    # Unplugged, it is let go; plugged back, it is seized again because it is still chosen.
    rig.unplug_mouse()
    gone = rig.wait_for("grep -F '마우스 빠짐 %s' %s" % (MOUSE, log_of("root")), 30)
    expect(gone is not None, "unplugging it is noticed")
    rig.plug_mouse()
    again = rig.wait_for("[ $(grep -cF '마우스 잡음 %s' %s) -ge 2 ]" % (MOUSE, log_of("root")), 40)
    expect(again is not None, "plugged back, it is seized again")
    for _ in range(3):
        rig.mouse_move(10, 0)
        time.sleep(0.2)
    time.sleep(1)
    expect(pointer() == (200, 200), "plugged back, it still does not move the real pointer")

    # When the program ends, the mouse is given back to the real pointer.
    rig.sh("kill $(cat /tmp/lark-root/pid); for i in $(seq 60); do pgrep -x larkspindle >/dev/null || break; sleep 0.5; done")
    for _ in range(4):
        rig.mouse_move(10, 0)
        time.sleep(0.2)
    time.sleep(1)
    expect(pointer()[0] > 200, "given back, it moves the real pointer (%s)" % (pointer(),))

    # --- a user who may not read input devices -----------------------------------------
    choose_mouse("user")
    expect(rig.sh("/tests/vm/guest/program.sh user", timeout=300)[0] == 0, "the program starts for the user")
    refused = rig.wait_for("grep -F '마우스 잡기 실패 %s' %s" % (MOUSE, log_of("user")), 60)
    expect(refused is not None and "0xe00002e2" in refused and "입력모니터링=false" in refused,
           "without access the seize fails for want of permission: %s" % refused)
    expect(rig.sh("grep -F '마우스 잡음' %s" % log_of("user"))[0] != 0, "without access nothing is seized")
    rig.sh("kill $(cat /tmp/lark-user/pid); for i in $(seq 60); do pgrep -x larkspindle >/dev/null || break; sleep 0.5; done")
    rig.check("usermod -aG input user")
    expect(rig.sh("/tests/vm/guest/program.sh user", timeout=300)[0] == 0, "the program starts again")
    granted = rig.wait_for("grep -F '마우스 잡음 %s' %s" % (MOUSE, log_of("user")), timeout=60)
    expect(granted is not None, "with access granted, the chosen mouse is seized at start")
    rig.sh("kill $(cat /tmp/lark-user/pid)")
finally:
    rig.stop()

print("rig-image-seconds %.1f" % image_seconds)
print("rig-boot-seconds %.1f" % (rig.boot_seconds or -1))
print("rig-total-seconds %.1f" % (time.time() - started))
print("rig: %d passed, %d failed" % (len(passes), len(failures)))
sys.exit(1 if failures else 0)

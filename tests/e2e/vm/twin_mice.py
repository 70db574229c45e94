#!/usr/bin/env python3
"""Second mice of one model, plugged in and out, in the test machine (rig.py), driven from
outside through QEMU's monitor as the user's hands; the program runs as a user in the input
group.

mice.json as it was written for a single mouse (the model alone) still chooses that mouse. It
is plugged in again and again with motion sent at once: it is seized before its motion moves the
real pointer, and no refusal is logged. Its clicks reach xev each as a press and a release at
its cursor's point; the focus notifications xev gets meanwhile are counted. With its node
unreadable for the group the user is in, the tab names that node; made readable again, it is
seized at once. A second mouse of the same name plugged in beside it is not seized, and the
choice stays with the first, in its port; chosen instead on the devices tab, the second one is
seized and the first moves the real pointer, which the tab says; unplugging and plugging back
either keeps the choice with the mouse in that port, and unplugging the chosen one leaves the
other unchosen. Whether a mouse is seized is asked of its own node (evtest says when another
program holds it): QEMU's monitor does not reliably send motion to one of two relative mice
once one of them has been plugged in again.

Usage: twin_mice.py PROGRAM TESTS_DIR. Prints the figures; exits 1 on a failure. With
LARK_VM_FIGURES=1, 20 plugs and 100 clicks (for figures); otherwise a few of each.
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
USER = "user"
HOME = "/tmp/lark-%s" % USER
LOG = HOME + "/data/Larkspindle/larkspindle.log"
MICE = HOME + "/data/Larkspindle/mice.json"
REST = (200, 200)
# The run's own figures want many plugs and clicks (LARK_VM_FIGURES=1: 20 and 100, about a
# quarter of an hour); a few of each show every behaviour in the suite's time.
FIGURES = os.environ.get("LARK_VM_FIGURES") == "1"
PLUGS = 20 if FIGURES else 4
CLICKS = 100 if FIGURES else 20
SEIZED_LINE = "이 마우스는 커서 전용이에요(실제 커서 안 움직임)."
POINTER_LINE = "이 마우스는 실제 커서를 움직여요."
started = time.time()
tally = Checks()
expect, failures, passes = tally.expect, tally.failures, tally.passes
rig, image_seconds = start_rig(program, tests_dir)
xev = Record(rig, "/root/xev.txt")
figures = []


def pointer():
    return shared.pointer(rig)


def count(text):
    status, out = rig.sh("grep -cF '%s' %s" % (text, LOG))
    return int(out.strip() or 0) if status in (0, 1) else 0


def wait_count(text, at_least, timeout=60):
    end = time.time() + timeout
    while time.time() < end:
        if count(text) >= at_least:
            return True
        time.sleep(0.3)
    return False


def end_program():
    return rig.wait_for("pkill -u %s -x larkspindle; sleep 1; ! pgrep -u %s -x larkspindle"
                        % (USER, USER), timeout=120, interval=1) is not None


def start_program():
    return rig.sh("/tests/vm/guest/program.sh %s" % USER, timeout=300)[0] == 0


def node_of(port):
    """The event node of the USB mouse in PORT ("2.1"), from the kernel's path of it."""
    return rig.check(
        "for d in /sys/class/input/event*; do [ \"$(cat $d/device/name)\" = '%s' ] && "
        "case \"$(cat $d/device/phys)\" in *-%s/input0) echo /dev/input/${d##*/};; esac; done"
        % (MOUSE, port)).strip()


def chosen():
    status, out = rig.sh("cat %s" % MICE)
    try:
        return json.loads(out) if status == 0 else None
    except ValueError:
        return None


def model_key():
    return rig.check(
        "for d in /sys/class/input/event*/device; do [ \"$(cat $d/name)\" = '%s' ] && "
        "printf '%%d:%%d:%%s' 0x$(cat $d/id/vendor) 0x$(cat $d/id/product) \"$(cat $d/name)\" && break; done"
        % MOUSE)


def moves_pointer(number):
    """Whether the mouse of that QEMU number moves the real pointer (the tablet puts it back)."""
    rig.hand_to(*REST)
    time.sleep(0.5)
    for _ in range(3):
        rig.move_mouse_number(number, 10, 0)
        time.sleep(0.2)
    time.sleep(1)
    moved = pointer() != REST
    rig.hand_to(*REST)
    time.sleep(0.3)
    return moved


def plugged(qemu_id, port, before):
    """Plugs the mouse back into its port; its QEMU number."""
    rig.plug_mouse(qemu_id, port)
    new = [n for n in rig.mice() if n not in before]
    return new[0] if new else None


def unplugged(qemu_id, gone_count):
    rig.unplug_mouse(qemu_id)
    return wait_count("마우스 빠짐 " + MOUSE, gone_count, 120)


def tab_lines(tab, want, timeout=15):
    """The tab's counts of cursor-only and real-pointer lines, once they are WANT."""
    end = time.time() + timeout
    while True:
        labels = [n for role, n in tab.names() if role == "label"]
        got = (labels.count(SEIZED_LINE), labels.count(POINTER_LINE))
        if got == want or time.time() > end:
            return got
        time.sleep(1)


def wait_chosen(want, timeout=20):
    end = time.time() + timeout
    while time.time() < end and not want(chosen()):
        time.sleep(0.5)
    return chosen()


def wait_gone(port):
    return rig.wait_for("[ -z \"$(for d in /sys/class/input/event*; do cat $d/device/phys; done | "
                        "grep -e '-%s/input0')\" ]" % port, 60) is not None


def seized_at(port):
    """Whether the mouse in PORT is held by a program (the only one that can is ours)."""
    node = node_of(port)
    out = rig.sh("timeout 2 evtest %s </dev/null 2>&1 | head -n 40" % node)[1]
    return "grabbed by another process" in out


def wait_seized(port, want, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        if seized_at(port) == want:
            return True
        time.sleep(0.5)
    return seized_at(port) == want


try:
    shared.boot_desk(rig)
    rig.hand_to(*REST)
    fonts = rig.sh("fc-list :lang=ko family")[1]
    expect("Noto Sans CJK" in fonts, "the guest has a Korean font for the program's texts: %r" % fonts[:80])
    rig.check("usermod -aG input %s" % USER)
    ports = rig.usb_ports()
    numbers = {"second": [n for n, name in rig.mice().items() if name == "QEMU HID Mouse"][0]}
    model = model_key()

    # --- mice.json as written for a single mouse ----------------------------------------------
    shared.put_file(rig, HOME + "/config/Larkspindle/defaults.json", shared.stored_preferences([]))
    shared.put_file(rig, MICE, json.dumps([model]))
    rig.check("chown -R %s %s" % (USER, HOME))
    expect(start_program(), "the program starts for a user in the input group")
    expect(wait_count("마우스 잡음 " + MOUSE, 1), "the model alone in mice.json chooses the mouse: it is seized")
    expect(not moves_pointer(numbers["second"]), "and it does not move the real pointer")

    # --- plugged in with motion at once ------------------------------------------------------
    moved = []
    for i in range(PLUGS):
        expect(unplugged("second", i + 1), "plug %d: the mouse is out" % (i + 1))
        rig.hand_to(*REST)
        time.sleep(0.3)
        number = plugged("second", ports["second"], rig.mice())
        if number is None:
            expect(False, "plug %d: QEMU lists the mouse" % (i + 1))
            continue
        for _ in range(5):
            rig.move_mouse_number(number, 8, 6)
        seized = wait_count("마우스 잡음 " + MOUSE, i + 2, 120)
        time.sleep(0.5)
        at = pointer()
        moved.append(abs(at[0] - REST[0]) + abs(at[1] - REST[1]))
        if not seized:
            expect(False, "plug %d: seized" % (i + 1))
        numbers["second"] = number
    expect(len(moved) == PLUGS and max(moved) == 0,
           "in %d plugs with motion at once the real pointer moved 0 px: %s" % (PLUGS, moved))
    refusals = count("마우스 잡기 실패")
    expect(refusals == 0, "no refusal is logged: %d" % refusals)
    figures.append("plugs-real-pointer-px %s" % " ".join(map(str, moved)))

    # --- clicks --------------------------------------------------------------------------------
    shared.put_away_main_window(rig, expect)
    xev.taken = int(rig.check("wc -l </root/xev.txt"))
    # Whole events only: one still being written is read next time.
    EVENT = re.compile(r"^(?:(Button(?:Press|Release)) event, serial \d+, synthetic (YES|NO), "
                       r"window 0x[0-9a-f]+,\s*root 0x[0-9a-f]+, subw 0x[0-9a-f]+, time \d+, "
                       r"\(-?\d+,-?\d+\), root:\((-?\d+),(-?\d+)\),\s*state 0x[0-9a-f]+, "
                       r"button \d+,|(Focus(?:In|Out)) event, serial \d+, synthetic (?:YES|NO), "
                       r"window 0x[0-9a-f]+,\s*mode \w+, detail \w+)", re.M)

    def events():
        return [(m.group(1) or m.group(5), m.group(2), m.group(3), m.group(4))
                for m in xev.take(EVENT)]
    seen = []
    started_clicks = time.time()
    for i in range(CLICKS):
        # One at a time: the mouse merges or drops reports a slow guest has not read yet.
        rig.click_mouse_number(numbers["second"], hold=0.05)
        end = time.time() + 15
        while time.time() < end:
            seen += events()
            if sum(1 for s in seen if s[0] == "ButtonRelease") > i:
                break
            time.sleep(0.2)
    click_seconds = time.time() - started_clicks
    time.sleep(1)
    seen += events()
    buttons = [s for s in seen if s[0].startswith("Button")]
    pairs = [buttons[i:i + 2] for i in range(0, len(buttons), 2)]
    # Each a press and then a release, posted by the program (synthetic), at the same point.
    whole = [p for p in pairs if len(p) == 2 and p[0][0] == "ButtonPress" and p[1][0] == "ButtonRelease"
             and p[0][1] == p[1][1] == "YES" and p[0][2:] == p[1][2:]]
    points = set(p[0][2:] for p in whole)
    lost = [i for i, p in enumerate(pairs) if p not in whole]
    expect(len(buttons) == 2 * CLICKS and len(whole) == CLICKS and len(points) == 1,
           "%d clicks reach xev each as a press and a release at one point: %d presses, %d "
           "releases, %d whole, at %s; first broken: %s" % (
               CLICKS, sum(1 for b in buttons if b[0] == "ButtonPress"),
               sum(1 for b in buttons if b[0] == "ButtonRelease"), len(whole), points,
               [pairs[i] for i in lost[:2]]))
    figures.append("clicks-seconds %.1f" % click_seconds)
    focus = sum(1 for s in seen if s[0].startswith("Focus"))
    figures.append("focus-notifications-per-click %.2f" % (focus / CLICKS))
    expect(end_program(), "the program ends")

    # --- a node the group may not read ------------------------------------------------------
    second_node = node_of(ports["second"])
    rig.check("chmod 0600 %s" % second_node)
    expect(start_program(), "the program starts with the mouse's node unreadable")
    refused = rig.wait_for("grep -F '마우스 잡기 실패 %s' %s" % (MOUSE, LOG), 60)
    expect(refused is not None and second_node in refused and "root:input 0600" in refused
           and "입력모니터링=false" in refused, "the refusal names the node: %s" % refused)
    tab = DevicesTab(rig, USER)
    expect(tab.open(), "the user's clicks and keys open the devices tab")
    advice = tab.label_with([second_node, "input 그룹도 읽을 수 없어요"])
    expect(advice is not None and "usermod" not in advice,
           "the tab names the node and does not ask to join the group the user is in: %s" % advice)
    rig.check("chmod 0660 %s" % second_node)
    expect(wait_count("마우스 잡음 " + MOUSE, 1, 30), "readable again, it is seized at once")
    expect(wait_seized(ports["second"], True), "its node is held")

    # --- a second mouse of the same name ------------------------------------------------------
    rig.plug_mouse("twin")
    expect(wait_count("마우스 발견 " + MOUSE, 2), "a second mouse of the same name is found")
    ports = rig.usb_ports()
    expect(set(ports) >= {"second", "twin"} and ports["second"] != ports["twin"],
           "the two are in two ports: %s" % ports)
    expect(wait_seized(ports["twin"], False) and seized_at(ports["second"]),
           "the newcomer is not seized; the first keeps its choice")
    first_key = wait_chosen(lambda c: c and "@" in c[0]) or []
    expect(len(first_key) == 1 and first_key[0].startswith(model + "@") and
           "-%s/" % ports["second"] in first_key[0],
           "the model alone is pinned to the first one's port: %s" % first_key)
    offered = tab.offered(tab.names()) or []
    twin_box = [n for n in offered if "-%s/" % ports["twin"] in n]
    second_box = [n for n in offered if "-%s/" % ports["second"] in n]
    expect(len(offered) == 2 and len(twin_box) == 1 and len(second_box) == 1,
           "the tab offers both, told apart by their ports: %s" % offered)
    expect(tab_lines(tab, (1, 1)) == (1, 1), "the tab says one is cursor-only and the other moves the real pointer")

    # Chosen instead on the tab: the newcomer.
    if second_box and twin_box:
        tab.press(second_box[0], "check box")
        expect(wait_chosen(lambda c: c == []) == [], "the first one unchosen: mice.json is empty")
        tab.press(twin_box[0], "check box")
    twin_key = wait_chosen(lambda c: bool(c)) or []
    expect(len(twin_key) == 1 and "-%s/" % ports["twin"] in twin_key[0],
           "mice.json holds the newcomer in its port: %s" % twin_key)
    expect(wait_seized(ports["twin"], True) and wait_seized(ports["second"], False),
           "the chosen one is seized and the other is not")
    expect(tab_lines(tab, (1, 1)) == (1, 1), "the tab says one is cursor-only and the other moves the real pointer")
    if second_box:
        expect(tab.holds(second_box[0], "check box", "unchecked"), "the other's switch is off")

    # The other one out and back in its port: it is left alone.
    found = count("마우스 발견 ")
    rig.unplug_mouse("second")
    expect(wait_gone(ports["second"]), "the other one is unplugged")
    rig.plug_mouse("second", ports["second"])
    expect(wait_count("마우스 발견 " + MOUSE, found + 1), "plugged back, it is found")
    time.sleep(3)
    expect(not seized_at(ports["second"]) and seized_at(ports["twin"]),
           "plugged back, the other one is not seized, and the chosen one still is")

    # The chosen one out: the other is not seized in its place, nor shown chosen.
    rig.unplug_mouse("twin")
    expect(wait_gone(ports["twin"]), "the chosen one is unplugged")
    time.sleep(2)
    expect(not seized_at(ports["second"]), "the other one is not seized in its place")
    expect(tab_lines(tab, (0, 1)) == (0, 1), "the tab says the one left moves the real pointer")
    found = count("마우스 발견 ")
    rig.plug_mouse("twin", ports["twin"])
    expect(wait_count("마우스 발견 " + MOUSE, found + 1), "the chosen one plugged back is found")
    expect(wait_seized(ports["twin"], True), "and seized again")
    expect(not seized_at(ports["second"]), "and the other one still is not")
    expect(chosen() == twin_key, "mice.json still holds it by its port: %s" % chosen())
    end_program()
    if failures:
        print("--- the end of the program's log:\n%s" % rig.sh("tail -n 40 %s" % LOG)[1])
finally:
    rig.stop()

for line in figures:
    print(line)
print("rig-image-seconds %.1f" % image_seconds)
print("rig-boot-seconds %.1f" % (rig.boot_seconds or -1))
print("rig-total-seconds %.1f" % (time.time() - started))
print("rig: %d passed, %d failed" % (len(passes), len(failures)))
sys.exit(1 if failures else 0)

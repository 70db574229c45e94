#!/usr/bin/env python3
"""Two second mice of one model, plugged in and out, in the test machine (rig.py), driven from
outside through QEMU's monitor as the user's hands; the program runs as a user in the input
group.

Two USB mice of the same name are offered on the devices tab, each said to move the real
pointer; one chosen there is seized, and the other keeps moving the real pointer, which the tab
says. Unplugging and plugging back either of them keeps the choice with the mouse in that port,
and unplugging the chosen one leaves the other unchosen. mice.json as it was written for a
single mouse (the model alone) still chooses that mouse. The chosen mouse plugged in 20 times
with motion sent at once is seized before its motion moves the real pointer, and no refusal is
logged. With its node unreadable for the group the user is in, the tab names that node; made
readable again, it is seized. 100 clicks of the seized mouse reach xev each as a press and a
release at its cursor's point; the focus notifications xev gets meanwhile are counted.

Usage: twin_mice.py PROGRAM TESTS_DIR. Prints the figures; exits 1 on a failure.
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
PLUGS = 20
CLICKS = 100
SEIZED_LINE = "이 마우스는 커서 전용이에요(실제 커서 안 움직임)."
POINTER_LINE = "이 마우스는 실제 커서를 움직여요."
started = time.time()
tally = Checks()
expect, failures, passes = tally.expect, tally.failures, tally.passes
rig, image_seconds = start_rig(program, tests_dir, more_mice=["twin"])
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


try:
    shared.boot_desk(rig)
    rig.hand_to(*REST)
    fonts = rig.sh("fc-list :lang=ko family")[1]
    expect("Noto Sans CJK" in fonts, "the guest has a Korean font for the program's texts: %r" % fonts[:80])
    rig.check("usermod -aG input %s" % USER)
    ports = rig.usb_ports()
    numbers = {}
    for n, name in sorted(rig.mice().items()):
        if name == "QEMU HID Mouse":
            numbers["twin" if "second" in numbers else "second"] = n
    expect(set(ports) >= {"second", "twin"} and len(numbers) == 2,
           "two USB mice of one name in two ports: %s, %s" % (ports, numbers))
    node = {m: node_of(ports[m]) for m in ("second", "twin")}
    expect(all(node.values()) and node["second"] != node["twin"], "each has its own node: %s" % node)
    model = model_key()

    # --- two of one name: one chosen on the tab ---------------------------------------------
    shared.put_file(rig, HOME + "/config/Larkspindle/defaults.json", shared.stored_preferences([]))
    expect(start_program(), "the program starts for a user in the input group")
    expect(wait_count("마우스 발견 " + MOUSE, 2), "both mice are found")
    tab = DevicesTab(rig, USER)
    expect(tab.open(), "the user's clicks and keys open the devices tab")
    offered = tab.offered(tab.names()) or []
    twin_box = [n for n in offered if "-%s/" % ports["twin"] in n]
    second_box = [n for n in offered if "-%s/" % ports["second"] in n]
    expect(len(offered) == 2 and len(twin_box) == 1 and len(second_box) == 1,
           "the tab offers both, told apart by their ports: %s" % offered)
    expect(tab_lines(tab, (0, 2)) == (0, 2), "the tab says both move the real pointer")
    if twin_box:
        tab.press(twin_box[0], "check box")
    twin_key = wait_chosen(lambda c: bool(c)) or []
    expect(len(twin_key) == 1 and twin_key[0].startswith(model + "@") and
           "-%s/" % ports["twin"] in twin_key[0], "mice.json holds the mouse in its port: %s" % twin_key)
    expect(wait_count("마우스 잡음 " + MOUSE, 1), "the chosen mouse is seized")
    time.sleep(1)
    expect(count("마우스 잡음 ") == 1, "and only it")
    expect(tab_lines(tab, (1, 1)) == (1, 1), "the tab says one is cursor-only and the other moves the real pointer")
    if second_box:
        expect(tab.holds(second_box[0], "check box", "unchecked"), "the other's switch is off")
    expect(not moves_pointer(numbers["twin"]), "the chosen one does not move the real pointer")
    expect(moves_pointer(numbers["second"]), "the other one moves the real pointer")

    # The other one out and back in its port: it is left alone.
    expect(unplugged("second", 1), "the other one's unplugging is noticed")
    numbers["second"] = plugged("second", ports["second"], rig.mice())
    expect(wait_count("마우스 발견 " + MOUSE, 3), "plugged back, it is found")
    time.sleep(3)
    expect(count("마우스 잡음 ") == 1, "plugged back, the other one is not seized")
    expect(moves_pointer(numbers["second"]), "plugged back, the other one moves the real pointer")
    expect(not moves_pointer(numbers["twin"]), "the chosen one still does not")

    # The chosen one out: the other is not seized in its place, nor shown chosen.
    expect(unplugged("twin", 2), "the chosen one's unplugging is noticed")
    time.sleep(2)
    expect(count("마우스 잡음 ") == 1, "the other one is not seized in its place")
    expect(moves_pointer(numbers["second"]), "the other one still moves the real pointer")
    expect(tab_lines(tab, (0, 1)) == (0, 1), "the tab says the one left moves the real pointer")
    numbers["twin"] = plugged("twin", ports["twin"], rig.mice())
    expect(wait_count("마우스 잡음 " + MOUSE, 2), "the chosen one plugged back is seized again")
    expect(not moves_pointer(numbers["twin"]), "and does not move the real pointer")
    expect(chosen() == twin_key, "mice.json still holds it by its port: %s" % chosen())
    expect(end_program(), "the program ends")

    # --- mice.json as written for a single mouse ----------------------------------------------
    rig.unplug_mouse("twin")
    expect(wait_gone(ports["twin"]), "the twin is unplugged")
    shared.put_file(rig, MICE, json.dumps([model]))
    rig.check("chown %s %s" % (USER, MICE))
    expect(start_program(), "the program starts with the model alone chosen")
    expect(wait_count("마우스 잡음 " + MOUSE, 1), "the one mouse of that model is seized")
    expect(not moves_pointer(numbers["second"]), "and does not move the real pointer")

    # --- plugged in with motion at once ------------------------------------------------------
    moved = []
    for i in range(PLUGS):
        expect(unplugged("second", i + 1), "plug %d: the mouse is out" % (i + 1))
        rig.hand_to(*REST)
        time.sleep(0.3)
        before = rig.mice()
        number = plugged("second", ports["second"], before)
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
    expect(end_program(), "the program ends")

    # --- a node the group may not read ------------------------------------------------------
    second_node = node_of(ports["second"])
    rig.check("chmod 0600 %s" % second_node)
    expect(start_program(), "the program starts with the mouse's node unreadable")
    refused = rig.wait_for("grep -F '마우스 잡기 실패 %s' %s" % (MOUSE, LOG), 60)
    expect(refused is not None and second_node in refused and "root:input 0600" in refused
           and "입력모니터링=false" in refused, "the refusal names the node: %s" % refused)
    expect(tab.open(), "the devices tab opens")
    advice = tab.label_with([second_node, "input 그룹도 읽을 수 없어요"])
    expect(advice is not None and "usermod" not in advice,
           "the tab names the node and does not ask to join the group the user is in: %s" % advice)
    before = count("마우스 잡음 ")
    rig.check("chmod 0660 %s" % second_node)
    expect(wait_count("마우스 잡음 " + MOUSE, before + 1, 30), "readable again, it is seized")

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

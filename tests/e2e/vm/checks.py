"""What the test machine's checks share: the machine started from its image, the checks'
tally, files put into the guest, the real pointer's place and xev's record read on."""
import base64
import json
import os
import re
import subprocess
import sys
import time

from rig import Rig


def stored_preferences(cursors):
    """The program's defaults.json: onboarding seen, these cursors, the settings the checks use."""
    snapshot = {"cursors": cursors, "messages": [], "preferences": {
        "launchAtLogin": False, "cursorSize": 48, "inactiveOpacity": 0.45, "hideAfter": 2,
        "clickRipple": True, "hideFromCapture": True, "autoSummon": False, "observeAI": True,
        "requireConfirmation": False, "bubbleSeconds": 4, "chatSound": True, "keepDays": 30,
        "trackpadSpeed": 1, "mouseSpeed": 1, "keyboardStep": 8, "theme": "시스템",
        "aiPolicy": "금지 앱만 막기", "humanWindow": "그냥 하기", "language": "ko"}}
    return json.dumps({"Larkspindle.frontend.v1": json.dumps(snapshot, ensure_ascii=False),
                       "Larkspindle.onboarding.seen": True}, ensure_ascii=False)


def boot_desk(rig):
    """Boots the guest and starts its desktop (guest/desk.sh); the rig takes the screen's size."""
    rig.boot()
    desk = rig.check("/tests/vm/guest/desk.sh", timeout=180)
    m = re.search(r"DESK (\d+)x(\d+)", desk)
    if m:
        rig.width, rig.height = int(m.group(1)), int(m.group(2))


class Checks:
    def __init__(self):
        self.passes, self.failures = [], []

    def expect(self, ok, what):
        print(("ok   " if ok else "FAIL ") + what, flush=True)
        (self.passes if ok else self.failures).append(what)
        return ok


def skip_without_tools():
    for tool in ("qemu-system-x86_64", "mmdebstrap"):
        if not any(os.access(os.path.join(d, tool), os.X_OK)
                   for d in os.environ.get("PATH", "").split(os.pathsep)):
            print("SKIP: %s is not installed (scripts/setup installs it)" % tool)
            sys.exit(0)


def start_rig(program, tests_dir, more_mice=()):
    """The machine for PROGRAM, its image made or found first: (rig, seconds the image took)."""
    here = os.path.dirname(os.path.abspath(__file__))
    started = time.time()
    try:
        image = subprocess.run(["bash", os.path.join(here, "image.sh"), program], check=True,
                               stdout=subprocess.PIPE, text=True,
                               timeout=1000).stdout.strip().splitlines()[-1]
    except (subprocess.CalledProcessError, subprocess.TimeoutExpired) as e:
        print("FAIL the test machine's image could not be made (%s)" % e)
        sys.exit(1)
    image_seconds = time.time() - started
    serial_log = open(os.environ.get("LARK_RIG_LOG", os.devnull), "w")
    build_dir = os.path.dirname(os.path.abspath(program))
    return Rig(image, build_dir, tests_dir, log=serial_log, more_mice=more_mice), image_seconds


def put_file(rig, path, text):
    data = base64.b64encode(text.encode()).decode()
    rig.check("mkdir -p $(dirname %s) && echo %s | base64 -d >%s" % (path, data, path))


def pointer(rig):
    out = rig.check("DISPLAY=:0 xdotool getmouselocation --shell")
    return int(re.search(r"X=(\d+)", out).group(1)), int(re.search(r"Y=(\d+)", out).group(1))


class Record:
    """A file the guest appends to (xev's record), read on from where the last whole event
    read ended. It is never emptied: emptying it after reading lost whatever was written in
    between (once a whole press). Each line comes with its number, so whatever else the
    console prints in between is not counted."""
    NUMBERED = re.compile(r"^(\d+)\t(.*)$", re.M)

    def __init__(self, rig, path):
        self.rig, self.path, self.taken = rig, path, 0

    def take(self, event):
        """The matches of EVENT written since the last call; one still being written is
        read next time."""
        out = self.rig.check("awk -v from=%d 'NR > from {print NR \"\\t\" $0}' %s"
                             % (self.taken, self.path))
        numbered = self.NUMBERED.findall(out)
        text = "\n".join(line for _, line in numbered)
        found = list(event.finditer(text))
        if found:
            self.taken = int(numbered[text[:found[-1].end()].count("\n")][0])
        return found


# The xev window of guest/desk.sh (x, y, width, height), where a new cursor appears.
XEV = (420, 220, 560, 400)


def inside(x, y, rect):
    return rect[0] <= x < rect[0] + rect[2] and rect[1] <= y < rect[1] + rect[3]


def program_windows(rig):
    """The program's windows: (id, viewable, override-redirect)."""
    out = rig.check("for w in $(DISPLAY=:0 xdotool search --class '^larkspindle$' 2>/dev/null); do "
                    "echo \"== $w\"; DISPLAY=:0 xwininfo -id $w 2>/dev/null; done")
    found = []
    for block in out.split("== ")[1:]:
        viewable = "IsViewable" in block
        override = re.search(r"Override Redirect State:\s*yes", block) is not None
        found.append((block.split()[0], viewable, override))
    return found


def put_away_main_window(rig, expect):
    """Without a tray in the guest the main window opens by itself, some time after the start:
    it is minimised, so that xev is the window under a new cursor, and xev gets the focus."""
    def shown():
        return [w for w, v, o in program_windows(rig) if v and not o]
    end = time.time() + 90
    while time.time() < end and not shown():
        time.sleep(1)
    while time.time() < end and shown():
        for w in shown():
            rig.sh("DISPLAY=:0 xdotool windowminimize %s" % w)
        time.sleep(2)
    expect(not shown(), "the main window is put away")
    rig.check("DISPLAY=:0 xdotool windowfocus --sync $(DISPLAY=:0 xdotool search --name XevTarget | head -n1)")

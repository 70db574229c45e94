"""The devices tab of the program in the test machine, worked by the user's own hands: places
are read from the program's accessibility tree in the guest (ui.py over AT-SPI, as assistive
technology reads them) and pressed with the USB tablet, the pop-up stepped with the guest's
keyboard; neither goes through XTest.
"""
import shlex
import time

DEVICES = "입력 기기"
# The settings page opens on its first tab; the devices tab is three steps down its pop-up.
STEPS_TO_DEVICES = 3


class DevicesTab:
    def __init__(self, rig, user):
        self.rig = rig
        self.user = user

    def ui(self, *args, timeout=60):
        """ui.py against the user's program; returns (status, output)."""
        cmd = "UI_TIMEOUT=%d /tests/vm/guest/ui.sh %s %s 2>&1" % (
            timeout, self.user, " ".join(shlex.quote(a) for a in args))
        return self.rig.sh(cmd, timeout=timeout + 60)

    def box(self, name, role):
        status, out = self.ui("box", name, role)
        if status != 0:
            raise RuntimeError("no place for %s '%s' on the screen: %s" % (role, name, out))
        x, y, w, h = (int(v) for v in out.split()[-4:])
        return x, y, w, h

    def press(self, name, role):
        """The user's tablet clicks the middle of the element."""
        x, y, w, h = self.box(name, role)
        self.rig.hand_to(x + w // 2, y + h // 2)
        time.sleep(0.3)
        self.rig.hand_click("left")

    def names(self):
        """(role, name) of every showing element of the program."""
        status, out = self.ui("names")
        if status != 0:
            raise RuntimeError("the program's accessibility tree did not answer: %s" % out)
        return [tuple(line.split("|", 1)) for line in out.splitlines() if "|" in line]

    def holds(self, name, role, state):
        """The element is (or becomes) state: checked, unchecked, enabled, disabled."""
        return self.ui("is", name, role, state, timeout=30)[0] == 0

    def open(self):
        """From the main window's sidebar to the settings' devices tab; True once it shows."""
        self.press("설정", "list item")
        self.press("일반", "combo box")
        time.sleep(1)
        for key in ["down"] * STEPS_TO_DEVICES + ["ret"]:
            self.rig.hmp("sendkey " + key)
            time.sleep(0.2)
        return self.ui("wait", DEVICES, "combo box")[0] == 0

    def offered(self, seen):
        """The mice the tab offers (the switches of its second-mouse section), from names();
        None when the section is not there."""
        try:
            start = seen.index(("label", "두 번째 마우스")) + 1
            end = seen.index(("label", "이동 속도"), start)
        except ValueError:
            return None
        return [name for role, name in seen[start:end] if role == "check box"]

    def label_with(self, words, timeout=30):
        """The first label that holds all of words, once one shows; None if none comes."""
        end = time.time() + timeout
        while True:
            for role, name in self.names():
                if role == "label" and all(w in name for w in words):
                    return name
            if time.time() > end:
                return None
            time.sleep(1)

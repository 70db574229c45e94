#!/usr/bin/python3
"""Walks the running program as assistive technology does, in Korean and then, after a live
switch, in English, and reads every text on the way (texts_check): the main window's pages and
menus, the role editor, every settings tab, the input-devices sheet, the phone window (or its
alert), the setup guide's steps, the notes beside the cursors and the prompt that asks before
another program drives the pointer.

texts_walk.py PID NETNS    NETNS is "own" when the program has an address to offer a phone.
One client for the whole walk: a client per step spent most of the time starting up and
reading the same menus again. With LARK_E2E_SHOTS set to a folder, screenshots are left there.
Each step that fails is printed as it fails, with what it looked for and what showed then (a
walk cut off by a time-out still shows why); at the end the walk exits 1 listing them again.
"""
import os
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(__file__))
import texts_check  # noqa: E402
from ui import application, find, names, showing, walk  # noqa: E402

TIMEOUT = float(os.environ.get("UI_TIMEOUT", "30"))
# An action answered later than this is said in the output.
LATE = 0.8


class Failed(Exception):
    pass


class Walk:
    def __init__(self, pid, netns):
        self.pid = pid
        self.netns = netns
        self.lang = "ko"
        self.failures = []
        self.menus_read = set()

    def t(self, korean, english):
        return english if self.lang == "en" else korean

    def step(self, what, action, *args):
        """Runs one step; true (or what it found) when it did, else the failure is printed at
        once and kept."""
        began = time.monotonic()
        try:
            result = action(*args)
            return True if result is None else result
        except Failed as e:
            failure = f"FAILED ({self.lang}): {what}: {e}"
        except Exception as e:  # the bus answered with an error: the step failed, go on
            failure = f"FAILED ({self.lang}): {what}: {type(e).__name__}: {e}"
        self.failures.append(failure)
        print(f"{failure}\n  (after {time.monotonic() - began:.1f} s)", flush=True)
        return None

    def until(self, test, what, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                found = test()
            except Exception:
                found = None
            if found:
                return found
            time.sleep(0.2)
        raise Failed(f"gave up waiting for {what}; {self.seen()}")

    def seen(self):
        """What shows now: the window X gives the keys to, the focused element, and every
        showing element."""
        x = subprocess.run(["xdotool", "getwindowfocus", "getwindowname"], capture_output=True,
                           text=True).stdout.strip()
        focused = []
        app = application(self.pid)
        for node, role in walk(app) if app else []:
            try:
                if node.getState().contains(pyatspi.STATE_FOCUSED):
                    focused.append(f"{role}|{node.name or ''}")
            except Exception:
                pass
        shown = "\n".join("    " + n for n in names(self.pid))
        return f"X's focus: '{x}'; focused: {focused}; showing:\n{shown}"

    def wait(self, name, role=None, timeout=TIMEOUT):
        return self.until(lambda: find(self.pid, name, role), f"'{name}'", timeout)

    def gone(self, name):
        self.until(lambda: find(self.pid, name) is None, f"'{name}' to go")

    def active(self, title):
        """The window titled `title` is the active one."""
        app = application(self.pid)
        for i in range(app.childCount if app else 0):
            window = app.getChildAtIndex(i)
            if window.name == title and window.getState().contains(pyatspi.STATE_ACTIVE):
                return True
        return False

    def act(self, node, name, index=0):
        """Does the action `index` of the element named `name`. The accessibility library
        stops waiting for the answer after 0.8 s, yet the program carries the action out once
        it gets to it: on a loaded machine an action answered a second late was taken for one
        that failed, and the walk went on from a page the program had not left. An action
        with no answer in time is said, and the step after it sees what it did."""
        action = node.queryAction()
        began = time.monotonic()
        try:
            action.doAction(index)
        except Exception as e:
            if "Did not receive a reply" not in str(e):
                raise
            print(f"late ({self.lang}): '{name}' gave no answer to its action in "
                  f"{time.monotonic() - began:.1f} s", flush=True)
            return
        took = time.monotonic() - began
        if took > LATE:
            print(f"late ({self.lang}): '{name}' answered its action after {took:.1f} s",
                  flush=True)

    def press(self, name, role=None):
        node = self.wait(name, role)
        if node.queryAction().nActions < 1:
            raise Failed(f"'{name}' has no action")
        self.act(node, name)

    def select(self, name):
        # Qt offers a list item's selection as its one action ("Toggle").
        self.act(self.wait(name, "list item"), name)

    @staticmethod
    def offers(combo):
        items = []
        for i in range(combo.childCount):
            child = combo.getChildAtIndex(i)
            items += [child.getChildAtIndex(j).name for j in range(child.childCount)]
        return items

    def showing_in(self, item):
        """What the showing pop-up that offers `item` reads now."""
        app = application(self.pid)
        for node, role in walk(app) if app else []:
            try:
                if role == "combo box" and item in self.offers(node):
                    return node.name
            except Exception:
                pass
        return None

    def pick(self, what, now, item):
        """choose() as a step: what the pop-up reads after it. A choice that failed leaves the
        walk where the program is, not where it meant to go, so that each later choice does
        not wait in vain for a pop-up reading `item`."""
        if self.step(what, self.choose, now, item):
            return item
        try:
            shown = self.showing_in(item)
        except Exception:  # the bus answered with an error
            shown = None
        print(f"  (the pop-up reads '{shown}')", flush=True)
        return shown or now

    def choose(self, now, item):
        """Opens the pop-up list showing `now` and steps to `item` with the arrow keys: no
        pointer moves (the program asks before another program drives the real pointer)."""
        combo = self.wait(now, "combo box")
        items = self.offers(combo)
        if item not in items or now not in items:
            raise Failed(f"the pop-up offers {items}")
        action = combo.queryAction()
        offered = [action.getName(i) for i in range(action.nActions)]
        self.act(combo, now, offered.index("ShowMenu") if "ShowMenu" in offered else 0)
        # The arrow keys go to the list once it shows: waiting for it rather than for a fixed
        # half second saves that half second at every choice on a quiet machine and still
        # waits as long as a loaded one needs.
        self.until(lambda: any(showing(combo.getChildAtIndex(i)) for i in range(combo.childCount)),
                   f"the pop-up list of '{now}'", 10)
        steps = items.index(item) - items.index(now)
        key(*(["Down" if steps > 0 else "Up"] * abs(steps)), "Return")
        self.wait(item, "combo box")

    def check(self, where):
        """Reads what shows now, and the menus once in each language."""
        app = self.until(lambda: application(self.pid), "the program on the accessibility bus")
        menus = self.lang not in self.menus_read
        seen, bad = texts_check.read(app, self.lang, menus)
        if seen < 10:
            raise Failed(f"only {seen} texts read at {where}: the walk did not reach the windows")
        if menus:
            self.menus_read.add(self.lang)
        if bad:
            raise Failed(f"texts at {where}:\n" + "\n".join(bad))

    def checked(self, where):
        self.step(f"the texts of {where}", self.check, where)

    def shot(self, name, title=None):
        """A picture of the window titled `title` (else of the whole screen)."""
        folder = os.environ.get("LARK_E2E_SHOTS")
        if not folder:
            return
        time.sleep(0.5)
        window = "root"
        if title:
            found = subprocess.run(["xdotool", "search", "--name", f"^{title}$"],
                                   capture_output=True, text=True).stdout.split()
            window = found[-1] if found else "root"
        subprocess.run(["import", "-window", window, f"{folder}/{name}.png"],
                       stderr=subprocess.DEVNULL, check=False)

    # ---- the screens, in the order a user meets them

    def pages(self):
        t, step = self.t, self.step
        # The first start under a loaded machine, with the sanitizers, takes its time.
        step("the main window", self.wait, t("내 커서", "My Cursors"), "list item",
             TIMEOUT if self.lang == "en" else 4 * TIMEOUT)
        self.checked("the main window and its menus")
        for ko, kmark, en, emark in [
                ("내 커서", "커서 추가", "My Cursors", "Add Cursor"),
                ("관제", "실제 커서", "Monitor", "Real Pointer"),
                ("모니터", "디스플레이 배치", "Displays", "Display Arrangement"),
                ("AI 커서", "자동화 커서 추가", "AI Cursors", "Add Automation Cursor"),
                ("대화", "보내기", "Chat", "Send"),
                ("보관함", "추천순", "Library", "Recommended")]:
            if step(f"the page {ko}", self.select, t(ko, en)) and \
                    step(f"the page {ko} shows its controls", self.wait, t(kmark, emark)):
                self.checked(f"the page {t(ko, en)}")

    def role_editor(self):
        t, step = self.t, self.step
        step("the AI page", self.select, t("AI 커서", "AI Cursors"))
        if self.lang == "ko":
            step("an automation cursor", self.press, "자동화 커서 추가")
        step("the role editor", self.press, t("설정…", "Settings…"), "push button")
        if step("the role editor shows", self.wait, t("취소", "Cancel"), "push button"):
            self.checked("the role editor")
        step("closing the role editor", self.press, t("취소", "Cancel"), "push button")

    def settings(self):
        t, step = self.t, self.step
        step("the settings page", self.select, t("설정", "Settings"))
        step("the general tab", self.wait, t("업데이트 확인", "Check for Updates"))
        now = t("일반", "General")
        for ko, en in [("일반", "General"), ("커서", "Cursor"), ("단축키", "Shortcuts"),
                       ("입력 기기", "Input Devices"), ("AI 커서", "AI Cursors"),
                       ("채팅", "Chat"), ("개인정보", "Privacy"), ("권한·진단", "Permissions"),
                       ("정보", "About")]:
            if t(ko, en) != now:
                now = self.pick(f"the tab {ko}", now, t(ko, en))
            self.checked(f"the settings tab {now}")
            if now != t(ko, en):
                continue
            if ko == "개인정보":
                # The capture switch says what it does on Linux: nothing.
                step("the capture switch's note", self.wait, t(
                    "Linux에서는 화면 위 커서(오버레이)를 캡처에서 뺄 수 없어 이 설정은 저장만 "
                    "되고 효과가 없어요.",
                    "On Linux the on-screen cursors (overlays) cannot be kept out of captures: "
                    "this setting is saved but has no effect."), None, 5)
            if ko == "권한·진단":
                self.shot(f"permissions-{self.lang}", t("라크스핀들", "Larkspindle"))
                # The input-devices row's sheet, where this account cannot read /dev/input.
                how = t("방법 보기…", "How To…")
                if find(self.pid, how, "push button"):
                    step("the input-devices sheet", self.press, how, "push button")
                    if step("the sheet shows the command", self.wait,
                            "sudo usermod -aG input $USER"):
                        self.checked("the input-devices sheet")
                    step("closing the sheet", self.press, t("닫기", "Close"), "push button")
                    # The next tab is chosen with keys, which go to the window that has the
                    # focus: the main window takes it back from the window manager once the
                    # sheet has gone, and a pop-up opened before that closes again as the
                    # focus arrives (on a loaded machine the keys then fell on the sidebar).
                    step("the main window active again", self.until,
                         lambda: find(self.pid, "sudo usermod -aG input $USER") is None
                         and self.active(t("라크스핀들", "Larkspindle")),
                         "the sheet to go and the main window to be active")
        return now

    def phone(self, now):
        t, step = self.t, self.step
        devices = t("입력 기기", "Input Devices")
        now = self.pick("back to the input-devices tab", now, devices)
        if now != devices:
            return now
        step("the phone connection button", self.press,
             t("휴대폰 연결하기(QR)…", "Connect a Phone (QR)…"))
        if self.netns == "own":
            if step("the phone window", self.wait,
                    t("휴대폰 카메라로 찍어 여세요", "Scan with the phone's camera to open")):
                self.checked("the phone window")
            self.shot(f"qr-window-{self.lang}", t("휴대폰 연결", "Connect a Phone"))
            # Left open: after the switch it must read in English before it is shown again.
        else:
            if step("the alert without an address", self.wait,
                    t("와이파이 주소를 못 찾았어요", "No Wi-Fi address found")):
                self.checked("the phone alert")
            step("closing the alert", self.press, "OK", "push button")
        return devices

    def guide(self, now):
        t, step = self.t, self.step
        if self.pick("back to the general tab", now, t("일반", "General")) != t("일반", "General"):
            return
        step("the setup guide", self.press, t("설정 도우미…", "Setup Assistant…"), "push button")
        for s in range(1, 6):
            if not step(f"step {s}/5", self.wait, t(f"{s}/5단계", f"Step {s} of 5")):
                break  # the guide is not where the walk is: each later step would wait in vain
            self.checked(f"the setup guide's step {s}")
            if s == 2:
                self.shot(f"onboarding-permissions-{self.lang}")
            if s < 5:
                step(f"on from step {s}", self.press, t("계속", "Continue"), "push button")
        step("closing the guide", self.press, t("나중에 설정", "Set Up Later"), "push button")
        step("the guide closes", self.gone, t("5/5단계", "Step 5 of 5"))

    def overlays(self):
        """The names of the program's top-level windows: the cursors' overlays are among them,
        each named by its name tag and the note beside it."""
        app = application(self.pid)
        found = []
        for i in range(app.childCount if app else 0):
            try:
                found.append(app.getChildAtIndex(i).name or "")
            except Exception:
                pass
        return found

    def note(self, text, where):
        """Waits for an overlay showing `text` and reads every overlay's name at that moment
        (a walk over every window is too slow for a note that lasts two seconds)."""
        def seen():
            now = self.overlays()
            return now if any(text in n for n in now) else None
        names = self.until(seen, f"a note reading '{text}'")
        bad = sorted({f"  {'/'.join(f)}: {n}" for n in names
                      for f in [texts_check.faults(n, self.lang)] if f})
        if bad:
            raise Failed(f"texts at {where}:\n" + "\n".join(bad))

    def notes(self):
        """The notes beside the cursors, brought up with hot keys: a new cursor the program
        names itself, the other cursors' badges and typing mode's note."""
        t, step = self.t, self.step
        # Named by the program, so in the language of the moment (the one made in Korean
        # reads "Cursor 2" in English).
        key("ctrl+alt+n")
        step("the new cursor's name", self.note, t("커서 2", "Cursor 3"), "a new cursor")
        # The cursors out (a new cursor does not always bring them): the others wear badges.
        badge = t("기본 커서 · Ctrl+Alt+1", "Default cursor · Ctrl+Alt+1")
        if not any(badge in n for n in self.overlays()):
            key("ctrl+alt+m")
        step("the other cursors' badges", self.note, badge, "the other badges")
        typing = t("창을 눌러야 글자가 들어가요", "Click a window to type into it")
        if not any(typing in n for n in self.overlays()):
            key("ctrl+alt+t")
        step("typing mode's note", self.note, typing, "the badges of cursors in typing mode")
        self.shot(f"cursor-notes-{self.lang}")
        # The cursors sent away, so that the next walk's pictures are clear. Typing mode is
        # left as it is: its second Ctrl+Alt+T from xdotool did not always reach the program.
        key("ctrl+alt+m")
        step("the cursors go", self.until,
             lambda: not any("Ctrl+Alt+1" in n for n in self.overlays()), "the cursors to go")

    def prompt(self):
        """Another program (xdotool here) moves the real pointer: the prompt asks, in the
        language of the moment however often it was shown before."""
        t, step = self.t, self.step
        # The question ends with the program that asked: it stays until the prompt was read,
        # however long a busy machine takes to show it.
        asker = subprocess.Popen(["xdotool", "mousemove", "200", "200", "mousemove", "260", "240",
                                  "sleep", "60"])
        try:
            block = t("5분 막기", "Block 5 min")
            if step("the prompt when another program moved the pointer", self.wait, block,
                    "push button"):
                self.checked("the prompt panel")
                self.shot(f"prompt-{self.lang}")
                node = find(self.pid, block, "push button")
                if node:
                    step("blocking", self.act, node, block)
        finally:
            asker.kill()
            asker.wait()

    def all(self):
        self.pages()
        self.role_editor()
        now = self.settings()
        now = self.phone(now)
        self.guide(now)
        self.prompt()
        self.notes()

    def switch_to_english(self):
        self.step("the settings page", self.select, "설정")
        self.pick("the language picker", "한국어", "English")
        self.lang = "en"


def key(*names):
    subprocess.run(["xdotool", "key", *names], check=True)


def main():
    walk = Walk(int(sys.argv[1]), sys.argv[2])
    started = time.monotonic()
    walk.all()
    print(f"walked in Korean in {time.monotonic() - started:.0f} s", flush=True)
    walk.switch_to_english()
    walk.all()
    print(f"walked both languages in {time.monotonic() - started:.0f} s", flush=True)
    for line in walk.failures:
        print(line)
    sys.exit(1 if walk.failures else 0)


if __name__ == "__main__":
    main()

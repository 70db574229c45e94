"""The test machine with real input devices: a QEMU guest (software emulation) booted from the
image that image.sh makes, with a USB tablet (the user's own hand) and a USB mouse (the second
mouse) that the host moves through QEMU's machine protocol. The guest's serial console is a
root shell that `sh` drives; the host's build folder is shared read-only at /build and the
end-to-end tests' folder at /tests.
"""
import ctypes
import json
import os
import pty
import re
import select
import socket
import subprocess
import tempfile
import time

PR_SET_PDEATHSIG = 1


def _die_with_parent():
    # A test killed for its time-out must not leave the machine running on a shared host.
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, 9)


class Rig:
    def __init__(self, image_dir, build_dir, tests_dir, log=None, more_mice=()):
        self.image_dir = image_dir
        self.build_dir = build_dir
        self.tests_dir = tests_dir
        self.log = log
        self.tmp = tempfile.mkdtemp(prefix="lark-rig-")
        self.qmp_path = os.path.join(self.tmp, "qmp.sock")
        self.proc = None
        self.master = None
        self.qmp = None
        self.serial = 0
        self.width, self.height = 1280, 800
        self.boot_seconds = None
        # USB mice besides the second one, by their QEMU ids.
        self.more_mice = list(more_mice)

    # --- the machine -----------------------------------------------------------------
    def boot(self, timeout=240):
        d = self.image_dir
        cmd = ["qemu-system-x86_64", "-accel", "tcg", "-m", "2048", "-smp", "4",
               "-nographic", "-vga", "std", "-snapshot",
               "-kernel", os.path.join(d, "vmlinuz"), "-initrd", os.path.join(d, "initrd.img"),
               "-append", "root=/dev/vda rw console=ttyS0 quiet loglevel=3",
               "-drive", "file=%s,format=raw,if=virtio" % os.path.join(d, "disk.img"),
               "-virtfs", "local,path=%s,mount_tag=build,security_model=none,readonly=on"
               % self.build_dir,
               "-virtfs", "local,path=%s,mount_tag=tests,security_model=none,readonly=on"
               % self.tests_dir,
               "-usb", "-device", "usb-tablet,id=hand", "-device", "usb-mouse,id=second"]
        for mouse in self.more_mice:
            cmd += ["-device", "usb-mouse,id=%s" % mouse]
        cmd += ["-qmp", "unix:%s,server=on,wait=off" % self.qmp_path, "-nic", "none"]
        self.master, slave = pty.openpty()
        start = time.time()
        self.proc = subprocess.Popen(cmd, stdin=slave, stdout=slave, stderr=slave,
                                     close_fds=True, preexec_fn=_die_with_parent)
        os.close(slave)
        self.seen = b""
        if not self._read_until(re.compile(rb"root@vmrig:~# "), timeout):
            tail = self.seen[-1500:].decode(errors="replace")
            if self.proc.poll() is not None:
                raise RuntimeError("the test machine ended at boot (QEMU status %d); its last "
                                   "output:\n%s" % (self.proc.returncode, tail))
            raise RuntimeError("the test machine gave no shell in %d s; its last output:\n%s"
                               % (timeout, tail))
        self.boot_seconds = time.time() - start
        # A quiet shell: no echo, no prompt; every command ends with its own marker.
        os.write(self.master, b"stty -echo; PS1=''; PS2=''; bind 'set enable-bracketed-paste off' 2>/dev/null\n")
        time.sleep(0.5)
        self._drain()
        self.check("grep -q vmrig /etc/hosts || echo '127.0.1.1 vmrig' >>/etc/hosts")
        self.check("mkdir -p /build /tests && "
                   "mount -t 9p -o trans=virtio,version=9p2000.L,ro build /build && "
                   "mount -t 9p -o trans=virtio,version=9p2000.L,ro tests /tests")
        self._connect_qmp()
        return self.boot_seconds

    def stop(self):
        try:
            if self.qmp:
                self._qmp("quit")
        except (OSError, RuntimeError, ValueError):
            pass
        if self.proc:
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    # --- the guest's shell ----------------------------------------------------------
    def _drain(self):
        buf = b""
        while True:
            r, _, _ = select.select([self.master], [], [], 0.1)
            if not r:
                return buf
            try:
                buf += os.read(self.master, 65536)
            except OSError:
                return buf

    def _read_until(self, pattern, timeout):
        buf = b""
        end = time.time() + timeout
        while time.time() < end:
            r, _, _ = select.select([self.master], [], [], 0.2)
            if not r:
                continue
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                break
            buf += chunk
            self.seen = (self.seen + chunk)[-8192:]
            if self.log:
                self.log.write(chunk.decode(errors="replace"))
                self.log.flush()
            m = pattern.search(buf)
            if m:
                return buf, m
            if self.proc and self.proc.poll() is not None:
                break
        return None

    def sh(self, command, timeout=60):
        """Runs a command in the guest's root shell; returns (status, output)."""
        self.serial += 1
        n = self.serial
        # The marker is computed by the shell, so the command's own text never matches it.
        line = "%s\nprintf '\\n@@%%s@@%%s\\n' $((%d+0)) $?\n" % (command, n)
        os.write(self.master, line.encode())
        got = self._read_until(re.compile(rb"@@%d@@(\d+)\r*\n" % n), timeout)
        if not got:
            if self.proc.poll() is not None:
                raise RuntimeError("the test machine ended (QEMU status %d) during %r"
                                   % (self.proc.returncode, command))
            raise RuntimeError("the guest did not finish %r in %d s; its last output:\n%s"
                               % (command, timeout, self.seen[-1500:].decode(errors="replace")))
        buf, m = got
        out = buf[:m.start()].decode(errors="replace").replace("\r", "")
        if out.endswith("\n"):
            out = out[:-1]
        return int(m.group(1)), out

    def check(self, command, timeout=60):
        status, out = self.sh(command, timeout)
        if status != 0:
            raise RuntimeError("guest: %r failed (%d): %s" % (command, status, out))
        return out

    def wait_for(self, command, timeout=60, interval=0.5):
        """Runs a command in the guest until it succeeds; returns its output or None."""
        end = time.time() + timeout
        while time.time() < end:
            status, out = self.sh(command, timeout=max(10, interval * 4))
            if status == 0:
                return out
            time.sleep(interval)
        return None

    # --- QEMU's machine protocol: the devices ---------------------------------------------
    def _connect_qmp(self):
        s = None
        for _ in range(100):
            try:
                s = socket.socket(socket.AF_UNIX)
                s.connect(self.qmp_path)
                break
            except OSError:
                s = None
                time.sleep(0.1)
        if s is None:
            raise RuntimeError("QEMU's machine protocol did not answer at %s" % self.qmp_path)
        # A stuck monitor fails the test instead of holding it.
        s.settimeout(60)
        self.qmp = s.makefile("rw")
        self.qmp.readline()
        self._qmp("qmp_capabilities")

    def _qmp(self, command, **arguments):
        msg = {"execute": command}
        if arguments:
            msg["arguments"] = arguments
        self.qmp.write(json.dumps(msg) + "\n")
        self.qmp.flush()
        while True:
            line = self.qmp.readline()
            if not line:
                raise RuntimeError("QEMU's machine protocol closed during %s" % command)
            reply = json.loads(line)
            if "event" in reply:
                continue
            if "error" in reply:
                raise RuntimeError("qmp %s: %s" % (command, reply["error"]))
            return reply.get("return")

    def hmp(self, line):
        return self._qmp("human-monitor-command", **{"command-line": line})

    def _focus(self, name):
        mice = self.hmp("info mice")
        m = re.search(r"Mouse #(\d+): %s" % re.escape(name), mice)
        if not m:
            raise RuntimeError("no %s among the guest's mice: %s" % (name, mice))
        self.hmp("mouse_set " + m.group(1))

    def hand_to(self, x, y):
        """The user's own hand (the USB tablet) to a point of the guest's screen."""
        self._focus("QEMU HID Tablet")
        self._qmp("input-send-event", events=[
            {"type": "abs", "data": {"axis": "x", "value": x * 32767 // (self.width - 1)}},
            {"type": "abs", "data": {"axis": "y", "value": y * 32767 // (self.height - 1)}}])

    def hand_click(self, button="left"):
        self._focus("QEMU HID Tablet")
        self._button(button)

    def mouse_move(self, dx, dy):
        """The second mouse (the USB mouse) moved by dx, dy counts."""
        self._focus("QEMU HID Mouse")
        self._qmp("input-send-event", events=[
            {"type": "rel", "data": {"axis": "x", "value": dx}},
            {"type": "rel", "data": {"axis": "y", "value": dy}}])

    def mouse_click(self, button="left"):
        self._focus("QEMU HID Mouse")
        self._button(button)

    def mouse_wheel(self, notches):
        self._focus("QEMU HID Mouse")
        button = "wheel-up" if notches > 0 else "wheel-down"
        for _ in range(abs(notches)):
            self._button(button)

    def _button(self, button, hold=0.1):
        self._qmp("input-send-event", events=[{"type": "btn", "data": {"down": True, "button": button}}])
        time.sleep(hold)
        self._qmp("input-send-event", events=[{"type": "btn", "data": {"down": False, "button": button}}])

    def unplug_mouse(self, qemu_id="second"):
        self._qmp("device_del", id=qemu_id)

    def plug_mouse(self, qemu_id="second", port=None):
        """A USB mouse plugged in; at PORT ("2.1") to come back where it was."""
        args = {"driver": "usb-mouse", "id": qemu_id}
        if port:
            args.update(bus="usb-bus.0", port=port)
        self._qmp("device_add", **args)

    def usb_ports(self):
        """The USB port of each device with an id: {"second": "2.1", ...}."""
        return dict((m.group(2), m.group(1)) for m in re.finditer(
            r"Port ([\d.]+),.*?ID: (\S+)", self.hmp("info usb")))

    def mice(self):
        """QEMU's mice as {number: name}; one plugged later has a higher number."""
        return dict((int(m.group(1)), m.group(2).strip()) for m in re.finditer(
            r"Mouse #(\d+): ([^\n(]+)", self.hmp("info mice")))

    def move_mouse_number(self, number, dx, dy):
        """The mouse of that number in mice() moved by dx, dy counts."""
        self.hmp("mouse_set %d" % number)
        self._qmp("input-send-event", events=[
            {"type": "rel", "data": {"axis": "x", "value": dx}},
            {"type": "rel", "data": {"axis": "y", "value": dy}}])

    def click_mouse_number(self, number, button="left", hold=0.1):
        self.hmp("mouse_set %d" % number)
        self._button(button, hold)

#!/usr/bin/env python3
"""In the guest: records the reports a USB HID device sends, as the kernel's hidraw node gets
them (a reader that seizes the device's input node does not take them from here), one line
each: the uptime and the report in hex. Usage: raw_reports.py DEVICE_NAME OUT_FILE."""
import os
import sys
import time

name, out = sys.argv[1], sys.argv[2]
node = None
for entry in sorted(os.listdir("/sys/class/hidraw")):
    with open("/sys/class/hidraw/%s/device/uevent" % entry) as f:
        if "HID_NAME=%s\n" % name in f.read():
            node = "/dev/" + entry
            break
with open(out, "a", buffering=1) as log:
    if node is None:
        log.write("no hidraw node for %s\n" % name)
        sys.exit(1)
    log.write("reading %s\n" % node)
    fd = os.open(node, os.O_RDONLY)
    while True:
        report = os.read(fd, 64)
        if not report:
            break
        log.write("%.3f %s\n" % (time.clock_gettime(time.CLOCK_BOOTTIME), report.hex()))

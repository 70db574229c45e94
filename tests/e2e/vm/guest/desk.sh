#!/bin/bash
# In the guest: Xorg on the emulated card with libinput devices, openbox, and an xev window at
# 420,220 (560x400, where a new cursor appears) that records the presses it gets. Prints the
# screen's size when ready.
# The card's driver is loaded by udev after the boot: an X server started before it finds no
# screen and ends.
udevadm settle --timeout=60
for _ in $(seq 120); do [ -e /dev/dri/card0 ] && break; sleep 0.5; done
Xorg :0 -nolisten tcp vt2 >/root/xorg.log 2>&1 &
for _ in $(seq 120); do DISPLAY=:0 xdpyinfo >/dev/null 2>&1 && break; sleep 0.5; done
DISPLAY=:0 xdpyinfo >/dev/null 2>&1 || { echo "no X server:"; tail -20 /root/xorg.log; exit 1; }
export DISPLAY=:0
xhost +local: >/dev/null
openbox --sm-disable >/dev/null 2>&1 &
for _ in $(seq 60); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.5; done
# Line by line and appended, so a test reads each press at once and may empty the file.
stdbuf -oL xev -geometry 560x400+420+220 -name XevTarget >>/root/xev.txt 2>&1 &
for _ in $(seq 60); do xdotool search --name XevTarget >/dev/null 2>&1 && break; sleep 0.5; done
sleep 1
xdpyinfo | awk '/dimensions:/ {print "DESK", $2}'

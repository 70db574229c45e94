#!/bin/bash
# In the guest: the end-to-end tests' ui.py against the program USER started (program.sh).
user="$1"
shift
home="/tmp/lark-$user"
sudo -u "$user" env DISPLAY=:0 DBUS_SESSION_BUS_ADDRESS="$(cat "$home/bus")" \
  UI_TIMEOUT="${UI_TIMEOUT:-60}" /usr/bin/python3 /tests/ui.py "$(cat "$home/pid")" "$@"

#!/bin/bash
# In the guest: the end-to-end tests' ui.py against the program USER started (program.sh).
# Its input is never the serial console: sudo relays its terminal to the command, which would
# swallow the next line the console's shell was to read, and that shell would wait for ever.
user="$1"
shift
home="/tmp/lark-$user"
sudo -u "$user" env DISPLAY=:0 DBUS_SESSION_BUS_ADDRESS="$(cat "$home/bus")" \
  UI_TIMEOUT="${UI_TIMEOUT:-60}" /usr/bin/python3 /tests/ui.py "$(cat "$home/pid")" "$@" </dev/null

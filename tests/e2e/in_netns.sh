#!/usr/bin/env bash
# Runs a command in a network namespace of its own with only the loopback up, so a test that
# starts the program on its fixed ports needs no lock against other such tests. Where a
# namespace cannot be made (no privilege), the command runs as it is and says so.
# An X server in such a namespace does not see the abstract sockets of the servers outside, so
# it may take a display number another test's server holds and put its socket file in that
# one's place in /tmp/.X11-unix; with the network namespace comes a mount namespace in which
# that folder is one of its own.
if unshare -n -m true 2>/dev/null; then
  exec unshare -n -m --propagation private bash -c \
    'mkdir -p /tmp/.X11-unix && mount -t tmpfs -o mode=1777 lark-x11 /tmp/.X11-unix &&
     ip link set lo up && exec "$@"' netns "$@"
fi
if unshare -n true 2>/dev/null; then
  exec unshare -n bash -c 'ip link set lo up && exec "$@"' netns "$@"
fi
echo "in_netns: no network namespace here; running in the shared one" >&2
exec "$@"

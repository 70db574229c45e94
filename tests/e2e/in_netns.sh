#!/usr/bin/env bash
# Runs a command in a network namespace of its own with only the loopback up, so a test that
# starts the program on its fixed ports needs no lock against other such tests. Where a
# namespace cannot be made (no privilege), the command runs as it is and says so.
if unshare -n true 2>/dev/null; then
  exec unshare -n bash -c 'ip link set lo up && exec "$@"' netns "$@"
fi
echo "in_netns: no network namespace here; running in the shared one" >&2
exec "$@"

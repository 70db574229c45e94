# Sourced first by a script that walks the real program over AT-SPI: it runs the script again
# (with its own arguments) inside a network namespace of its own where one can be made (root)
# — a private Wi-Fi-like address for the phone page, the fixed ports ours alone — and inside a
# session bus of its own with its own home and runtime folder, where the accessibility bus
# keeps its socket away from the buses of tests running beside it. Nothing follows it in the
# outer runs: each ends with the inner run's status.
# With the network namespace comes a mount namespace in which the X server's socket folder is
# one of its own (see in_netns.sh).
if [ -z "${LARK_UI_NETNS:-}" ]; then
  if command -v unshare >/dev/null && command -v ip >/dev/null &&
    unshare -n -m true 2>/dev/null; then
    exec env LARK_UI_NETNS=own unshare -n -m --propagation private bash "$0" "$@"
  fi
  export LARK_UI_NETNS=none
fi
if [ "$LARK_UI_NETNS" = own ] && [ -z "${LARK_UI_SESSION:-}" ]; then
  mkdir -p /tmp/.X11-unix
  mount -t tmpfs -o mode=1777 lark-x11 /tmp/.X11-unix ||
    { echo "could not give the X server a socket folder of its own"; exit 1; }
  ip link set lo up
  if ip link add lark0 type veth peer name lark1 2>/dev/null; then
    ip addr add 192.168.77.2/24 dev lark0 && ip link set lark0 up && ip link set lark1 up
  else
    LARK_UI_NETNS=bare
  fi
fi
if [ -z "${LARK_UI_SESSION:-}" ]; then
  command -v dbus-run-session >/dev/null || { echo "SKIP: dbus-run-session is not installed"; exit 0; }
  session="$(mktemp -d)"
  chmod 700 "$session"
  env LARK_UI_SESSION=1 HOME="$session" XDG_RUNTIME_DIR="$session" dbus-run-session -- \
    bash "$0" "$@" 2> >(grep -v '^dbus-daemon\|SpiRegistry' >&2)
  status=$?
  rm -rf "$session"
  exit $status
fi

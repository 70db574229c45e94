#!/usr/bin/env bash
# Starts the program on an X display that does not exist (and with no display at all) and
# expects exit status 1 with a message that names the display, not the toolkit's abort.
set -u
. "$(dirname "$0")/home.sh"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY XDG_SESSION_TYPE

# A display number with no server behind it.
missing=":$((900 + RANDOM % 90))"
while [ -e "/tmp/.X11-unix/X${missing#:}" ]; do missing=":$((900 + RANDOM % 90))"; done

fail=0
check() { # name, expected text, command...
  local name="$1" expected="$2"
  shift 2
  "$@" >"$home/out.txt" 2>&1
  local status=$?
  if [ "$status" -ne 1 ]; then
    echo "$name: exit status $status, expected 1"; cat "$home/out.txt"; fail=1; return
  fi
  if ! grep -qF "$expected" "$home/out.txt"; then
    echo "$name: no \"$expected\" in the output"; cat "$home/out.txt"; fail=1; return
  fi
  if grep -qi "reinstalling" "$home/out.txt"; then
    echo "$name: the toolkit's abort message"; cat "$home/out.txt"; fail=1; return
  fi
  echo "$name: status 1, says \"$expected\""
}

check "DISPLAY=$missing" "cannot open the display \"$missing\"" env DISPLAY="$missing" "$program"
check "-display $missing" "cannot open the display \"$missing\"" env -u DISPLAY "$program" -display "$missing"
check "no DISPLAY" "DISPLAY is not set" env -u DISPLAY "$program"
[ -e "$XDG_CONFIG_HOME/Larkspindle/defaults.json" ] && { echo "wrote defaults before failing"; fail=1; }
exit $fail

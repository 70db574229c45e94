#!/usr/bin/env bash
# The "--login" mode without any display: each row's arguments, the line printed, the exit
# status and whether the autostart entry exists afterwards.
set -u
program="$1"
real="${2:-}" # "real": the program itself, which starts for real when the mode does not apply
fail=0
entry_name="team.quenrol.larkspindle.agent.desktop"

# name | arguments (one per line) | expected first line | status | entry afterwards (yes/no)
run() {
  local name="$1" expected="$2" status_wanted="$3" entry_wanted="$4" setup="$5"
  shift 5
  local home
  home="$(mktemp -d)"
  export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
  mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" && chmod 700 "$XDG_RUNTIME_DIR"
  case "$setup" in
    registered) mkdir -p "$XDG_CONFIG_HOME/autostart" &&
                printf '[Desktop Entry]\nType=Application\n' >"$XDG_CONFIG_HOME/autostart/$entry_name" ;;
    unwritable) : >"$XDG_CONFIG_HOME/autostart" ;; # a file where the folder must be
  esac
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$@" >"$home/out.txt" 2>"$home/err.txt"
  local status=$?
  local line
  line="$(head -n 1 "$home/out.txt")"
  local entry=no
  [ -f "$XDG_CONFIG_HOME/autostart/$entry_name" ] && entry=yes
  if [ "$line" != "$expected" ] || [ "$status" -ne "$status_wanted" ] || [ "$entry" != "$entry_wanted" ]; then
    echo "FAIL $name: printed \"$line\" (want \"$expected\"), status $status (want $status_wanted), entry $entry (want $entry_wanted)"
    cat "$home/err.txt"
    fail=1
  else
    echo "ok   $name"
  fi
  rm -rf "$home"
}

on="로그인 시동 항목: 켜짐"
off="로그인 시동 항목: 등록 안 됨"
run "on registers"                 "$on"  0 yes none       --login on
run "ON in capitals removes"       "$off" 0 no  registered --login ON
run "off removes"                  "$off" 0 no  registered --login off
run "1 removes"                    "$off" 0 no  registered --login 1
run "an empty word removes"        "$off" 0 no  registered --login ""
run "the first --login decides"    "$on"  0 yes none       --login on --login off
run "unwritable autostart folder"  "$off" 1 no  unwritable --login on
if [ "$real" != "real" ]; then
  run "a trailing --login is ignored" "normal start" 0 no none --language en --login
fi
exit "$fail"

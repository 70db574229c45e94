#!/usr/bin/env bash
# The "--login" mode without any display: each row's arguments, the line printed, the exit
# status and whether the autostart entry exists afterwards. The rows run an installed copy
# (the executable beside its bundle, as the folder copy is); the last ones run the program
# where it was built, which may not change the autostart, as its disabled switch says.
# Usage: login_option.sh <program> <its bundle> [real]
set -u
program="$1"
bundle="$2"
real="${3:-}" # "real": the program itself, which starts for real when the mode does not apply
fail=0
entry_name="team.quenrol.larkspindle.agent.desktop"
where=installed

# name | expected first line | status | entry afterwards (yes/no) | setup | arguments...
run() {
  local name="$1" expected="$2" status_wanted="$3" entry_wanted="$4" setup="$5"
  shift 5
  local home
  home="$(mktemp -d)"
  export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
  mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" && chmod 700 "$XDG_RUNTIME_DIR"
  local exe="$program"
  if [ "$where" = installed ]; then
    exe="$home/opt/Larkspindle/larkspindle"
    mkdir -p "$home/opt/Larkspindle"
    cp "$program" "$exe"
    cp -r "$bundle" "$home/opt/Larkspindle/"
  fi
  case "$setup" in
    registered) mkdir -p "$XDG_CONFIG_HOME/autostart" &&
                printf '[Desktop Entry]\nType=Application\nExec=/bin/sh\n' >"$XDG_CONFIG_HOME/autostart/$entry_name" ;;
    unwritable) : >"$XDG_CONFIG_HOME/autostart" ;; # a file where the folder must be
  esac
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$exe" "$@" >"$home/out.txt" 2>"$home/err.txt"
  local status=$?
  local line
  line="$(head -n 1 "$home/out.txt")"
  local entry=no
  [ -f "$XDG_CONFIG_HOME/autostart/$entry_name" ] && entry=yes
  local told=yes
  [ "$where" = built ] && ! grep -q "설치되지 않은 실행 파일(빌드 폴더)이라" "$home/err.txt" && told=no
  if [ "$line" != "$expected" ] || [ "$status" -ne "$status_wanted" ] || [ "$entry" != "$entry_wanted" ] ||
    [ "$told" = no ]; then
    echo "FAIL $name: printed \"$line\" (want \"$expected\"), status $status (want $status_wanted), entry $entry (want $entry_wanted), reason told: $told"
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

# Where it was built: refused (status 1) with the switch's reason, nothing written or removed.
where=built
run "built: on is refused"         "$off" 1 no  none       --login on
run "built: off is refused"        "$on"  1 yes registered --login off
exit "$fail"

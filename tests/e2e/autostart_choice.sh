#!/usr/bin/env bash
# An autostart entry the user switched off in the desktop's start-up settings is their choice:
# an installed copy starting with "open at login" on leaves it byte for byte and logs why,
# and "--login on" refuses to switch it back on. Without an entry the same start writes one,
# so the rows below do reach the code that would overwrite it.
set -u
program="$1"
fail=0
entry_name="team.quenrol.larkspindle.agent.desktop"
export QT_QPA_PLATFORM=offscreen

# A fresh home with an installed copy (the executable beside its bundle, no build files), set
# up before: the setup guide was finished with "open at login" on (the default).
fresh_home() {
  home="$(mktemp -d)"
  export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
  mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/autostart" "$XDG_CONFIG_HOME/Larkspindle" &&
    chmod 700 "$XDG_RUNTIME_DIR"
  echo '{"Larkspindle.onboarding.seen": true}' >"$XDG_CONFIG_HOME/Larkspindle/defaults.json"
  install="$home/opt/Larkspindle"
  mkdir -p "$install"
  cp "$program" "$install/larkspindle"
  cp -r "$(dirname "$program")/Larkspindle_Larkspindle.bundle" "$install/"
  entry="$XDG_CONFIG_HOME/autostart/$entry_name"
  log="$XDG_DATA_HOME/Larkspindle/larkspindle.log"
}

# Starts the installed copy until `pattern` is in its log (or 20 s pass), then stops it.
run_until() {
  local pattern="$1"
  "$install/larkspindle" >"$home/out.txt" 2>&1 &
  local pid=$!
  for _ in $(seq 1 200); do
    grep -q "$pattern" "$log" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -TERM "$pid" 2>/dev/null
  wait "$pid"
}

# As desktops write it, and with the blanks around '=' that desktop files allow.
for off in "Hidden=true" "X-GNOME-Autostart-enabled=false" "Hidden = true" \
  "X-GNOME-Autostart-enabled = false"; do
  fresh_home
  printf '[Desktop Entry]\nType=Application\nName=Larkspindle\nExec=/somewhere/else\n%s\n' "$off" >"$entry"
  cp "$entry" "$home/before"

  run_until "로그인 시동 항목"
  if ! cmp -s "$entry" "$home/before"; then
    echo "FAIL $off: a start changed the entry:"; cat "$entry"; fail=1
  elif ! grep -q "로그인 시동 항목: 사용자가 데스크톱 시작 설정에서 꺼 둠, 켜지 않음 $entry" "$log"; then
    echo "FAIL $off: the log does not tell the user's choice"; grep "로그인\|시작" "$log"; fail=1
  elif grep -q "로그인 시동 항목 등록" "$log"; then
    echo "FAIL $off: the entry was registered"; fail=1
  else
    echo "ok   $off: a start leaves the entry as the user set it and logs why"
  fi

  "$install/larkspindle" --login on >"$home/login.txt" 2>"$home/login-err.txt"
  status=$?
  line="$(head -n 1 "$home/login.txt")"
  if [ "$status" -ne 1 ] || [ "$line" != "로그인 시동 항목: 사용자가 데스크톱 시작 설정에서 꺼 둠" ] ||
    ! cmp -s "$entry" "$home/before"; then
    echo "FAIL $off: --login on printed \"$line\" with status $status"; cat "$entry"; fail=1
  else
    echo "ok   $off: --login on refuses, says so and exits 1"
  fi
  rm -rf "$home"
done

# The control: without an entry the installed copy writes one, switched on.
fresh_home
run_until "로그인 시동 항목 등록"
if [ -f "$entry" ] && grep -qx "X-GNOME-Autostart-enabled=true" "$entry" &&
  grep -q "Exec=.*$install/larkspindle" "$entry"; then
  echo "ok   without an entry a start registers one"
else
  echo "FAIL without an entry no entry was written"; ls -la "$XDG_CONFIG_HOME/autostart"; tail -n 5 "$log"; fail=1
fi
rm -rf "$home"
exit $fail

#!/usr/bin/env bash
# An installed copy registers itself for "larkspindle:" addresses: the desktop's own opener
# (xdg-open) then starts a second copy with the address, which hands it to the running one.
set -u
. "$(dirname "$0")/home.sh"
for tool in xdg-open xdg-mime; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION GNOME_DESKTOP_SESSION_ID KDE_FULL_SESSION BROWSER
export QT_QPA_PLATFORM=offscreen

# Installed as the updater installs it: the executable beside its bundle, no build files.
install="$home/opt/Larkspindle"
mkdir -p "$install"
cp "$program" "$install/larkspindle"
cp -r "$(dirname "$program")/Larkspindle_Larkspindle.bundle" "$install/"
log="$XDG_DATA_HOME/Larkspindle/larkspindle.log"
"$install/larkspindle" >"$home/out.txt" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null; rm -rf "$home"' EXIT
for _ in $(seq 1 200); do
  grep -q "^.* 시작 .* 모니터 " "$log" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
grep -q "^.* 시작 .* 모니터 " "$log" 2>/dev/null || { echo "the program did not start"; cat "$home/out.txt"; exit 1; }

fail=0
entry="$XDG_DATA_HOME/applications/team.quenrol.larkspindle.desktop"
grep -qx "MimeType=x-scheme-handler/larkspindle;" "$entry" || { echo "no desktop entry claiming the scheme"; fail=1; }
# A menu entry as the package's is: the program's picture (a file of the folder copy's) and a
# place among the utilities, not a generic icon under "Other".
icon="$(sed -n 's/^Icon=//p' "$entry")"
[ -f "$icon" ] && [ "${icon#"$install"/}" != "$icon" ] || { echo "the menu entry's icon '$icon' is not the copy's picture"; fail=1; }
grep -qx "Categories=Utility;Accessibility;" "$entry" || { echo "the menu entry names no categories"; fail=1; }
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || { echo "desktop-file-validate refuses the menu entry"; fail=1; }
fi
handler=$(xdg-mime query default x-scheme-handler/larkspindle 2>/dev/null)
[ "$handler" = "team.quenrol.larkspindle.desktop" ] || { echo "the desktop names '$handler' as the handler"; fail=1; }

# xdg-open asks the desktop's handlers only when there is a display; the program itself runs
# offscreen, so the name of one is enough.
DISPLAY="${DISPLAY:-:0}" timeout 20 xdg-open "larkspindle://summon" >"$home/open.txt" 2>&1 || { echo "xdg-open failed:"; cat "$home/open.txt"; fail=1; }
for _ in $(seq 1 100); do
  grep -q "다른 실행에서 받음: larkspindle://summon" "$log" && break
  sleep 0.1
done
grep -q "다른 실행에서 받음: larkspindle://summon" "$log" || { echo "the running copy never got the address"; fail=1; }
[ "$(pgrep -c -f "$install/larkspindle")" = "1" ] || { echo "the second copy stayed"; fail=1; }

kill -TERM "$pid"
wait "$pid" || { echo "the program did not end cleanly"; fail=1; }
[ $fail -eq 0 ] && echo "xdg-open larkspindle://summon reached the running copy through its desktop entry"
[ $fail -eq 0 ] || { echo "--- log"; tail -n 20 "$log"; }
exit $fail

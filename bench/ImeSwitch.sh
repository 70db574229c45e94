#!/usr/bin/env bash
# The input methods' switches as typing mode meets them, on the nested desktop with the user's
# own keyboard and the real daemons (tests/e2e/korean.sh, which measures them):
#   ime-next-key-after-switch-correct-xim, -gtk    of the 20 keys typed at once after the
#                                                 Hangul key, how many came out in the new
#                                                 mode (fcitx5; an XIM and a GTK window
#                                                 focused); "-busy": beside 8 busy loops
#   ime-restart-noticed-ms-fcitx5                 fcitx5 ended, to the program's log
#   ime-restart-noticed-ms-ibus-kill, -term       ibus-daemon ended by SIGKILL and SIGTERM
#                                                 (each started again), to the program's log
#   ime-restart-noticed-ms-ibus-restart-command   "ibus restart", from the command's start
#   ime-switch-load-1min                          the machine's load average as it began
# Usage: bench/ImeSwitch.sh BUILD_FOLDER
set -u
build="${1:?build folder}"
here="$(cd "$(dirname "$0")" && pwd)"
program="$build/larkspindle"
gtk="$build/tests/e2e/lark_gtk_target"
qt="$build/tests/e2e/targets/lark_qt_target"
keys="$build/tests/e2e/targets/lark_key_arrivals"
for f in "$program" "$gtk" "$qt" "$keys"; do [ -x "$f" ] || { echo "bench: no $f" >&2; exit 1; }; done
figures="$(mktemp)"
trap 'rm -f "$figures"' EXIT
echo "ime-switch-load-1min $(cut -d' ' -f1 /proc/loadavg) load"
LARK_KOREAN_FIGURES="$figures" bash "$here/../tests/e2e/in_netns.sh" \
  bash "$here/../tests/e2e/korean.sh" "$program" "$gtk" "$qt" "$keys" >&2
cat "$figures"
exit 0

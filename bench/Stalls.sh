#!/usr/bin/env bash
# The agent API's worst reply while a paired phone clicks 20 times on the program's own
# window (beside 20 clicks on another program's window), while an agent clicks 20 times into
# a GTK window whose program is stopped (beside one that answers), and the pairings and page
# loads of a phone from a third address while two addresses hold the places (beside the same
# without them): tests/e2e/click_stalls.sh in its figure-printing form, Release, in a network
# namespace of its own so the fixed ports are free.
# Usage: bench/Stalls.sh BUILD_FOLDER
set -u
build="${1:?build folder}"
root="$(cd "$(dirname "$0")/.." && pwd)"
qt="$(find "$build" -name lark_qt_target -type f -perm -u+x | head -n1)"
gtk="$(find "$build" -name lark_gtk_target -type f -perm -u+x | head -n1)"
[ -x "$build/larkspindle" ] || { echo "bench: no program in $build" >&2; exit 1; }
[ -n "$qt" ] && [ -n "$gtk" ] || { echo "bench: the Qt or GTK target was not built" >&2; exit 1; }
echo "stalls-load-1min $(cut -d" " -f1 /proc/loadavg) load"
bash "$root/tests/e2e/in_netns.sh" bash "$root/tests/e2e/click_stalls.sh" "$build/larkspindle" "$qt" "$gtk" bench

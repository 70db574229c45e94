#!/usr/bin/env bash
# How soon typing mode's composer follows the input method's Hangul/Latin switch, on a private
# Xvfb and session bus with the real daemons (each started once):
#   ime-mode-change-to-composer-ms        fcitx5 (its Hangul input method and keyboard-us)
#   ime-mode-change-to-composer-xim-ms    fcitx5 serving an X client through XIM (no signal:
#                                         the state is read again after the Hangul key)
#   ime-mode-change-to-composer-ibus-ms   ibus-daemon with ibus-hangul
# The Hangul key goes to a focused GTK window served by the input method; the figure is the
# median over 30 switches (bench/Ime.cpp). Usage: bench/Ime.sh BUILD_FOLDER
set -u
build="${1:?build folder}"
program="$build/bench/lark_bench_ime"
gtk="$build/tests/e2e/lark_gtk_target"
for f in "$program" "$gtk"; do [ -x "$f" ] || { echo "bench: no $f" >&2; exit 1; }; done
for tool in Xvfb dbus-daemon fcitx5 ibus-daemon ibus xdotool; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is not installed" >&2; exit 0; }
done
home="$(mktemp -d)"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$home"; }
trap cleanup EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/fcitx5" && chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY GTK_IM_MODULE QT_IM_MODULE XMODIFIERS IBUS_ADDRESS
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1024x768x24 3>"$home/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$home/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$home/display")"
eval "$(dbus-daemon --session --fork --print-address=1 --print-pid=1 |
  { read -r a; read -r p; echo "export DBUS_SESSION_BUS_ADDRESS='$a'; bus_pid=$p"; })"
pids+=("$bus_pid")

focused_window() { # MODULE
  : >"$home/gtk.txt"
  GTK_IM_MODULE="$1" "$gtk" Bench >"$home/gtk.txt" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 1 100); do grep -q '^ready ' "$home/gtk.txt" && break; sleep 0.1; done
  xdotool windowfocus "$(sed -n 's/^ready window=\(0x[0-9a-f]*\).*/\1/p' "$home/gtk.txt")"
}

cat >"$XDG_CONFIG_HOME/fcitx5/profile" <<'PROFILE'
[Groups/0]
Name=us
Default Layout=us
DefaultIM=keyboard-us

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=hangul
Layout=

[GroupOrder]
0=us
PROFILE
fcitx5 --disable=classicui,kimpanel,notificationitem >"$home/fcitx5.txt" 2>&1 &
fcitx=$!
pids+=($fcitx)
for _ in $(seq 1 100); do grep -q "Loaded addon hangul" "$home/fcitx5.txt" && break; sleep 0.1; done
focused_window fcitx
LARK_BENCH_IME_FIGURE=ime-mode-change-to-composer-ms "$program"
if command -v xterm >/dev/null; then
  XMODIFIERS=@im=fcitx xterm -title BenchXim >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do xdotool search --name BenchXim >/dev/null 2>&1 && break; sleep 0.1; done
  sleep 0.5
  xdotool windowfocus "$(xdotool search --name BenchXim | head -n1)"
  LARK_BENCH_IME_FIGURE=ime-mode-change-to-composer-xim-ms "$program"
fi
kill "$fcitx"
wait "$fcitx" 2>/dev/null # it also answers as IBus: ibus-daemon starts once it is gone
sleep 0.5

ibus-daemon --panel=disable >"$home/ibus.txt" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do ibus engine hangul 2>/dev/null && break; sleep 0.1; done
focused_window ibus
LARK_BENCH_IME_FIGURE=ime-mode-change-to-composer-ibus-ms "$program"
exit 0

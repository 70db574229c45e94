#!/usr/bin/env bash
# The program as a Linux user installs it: scripts/package makes the Debian package, Debian's
# own checkers accept it, apt installs it on this machine, the installed program starts on an X
# display with its menu entry, its "larkspindle:" addresses, its login switch and its update
# button working as an installed program's, and purging the package leaves nothing behind.
# It installs into the real system, so it runs as root and alone, and removes the package again
# whatever happens. Usage: package.sh <source folder>
set -u
root="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
[ "$(id -u)" = 0 ] || { echo "SKIP: installing a package needs root"; exit 0; }
for tool in apt-get dpkg-deb lintian desktop-file-validate appstreamcli Xvfb xdotool xdg-mime \
  xdg-open dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIP: python3-pyatspi is not installed"; exit 0; }

# A package this test installed and could not remove (it was killed) is removed first; one
# installed by anybody else is not ours to replace.
marker=/var/tmp/larkspindle-e2e-package.installed
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y -q "$@"; }
installed() { dpkg-query -W -f='${Status}' larkspindle 2>/dev/null | grep -q "ok installed"; }
if installed || [ -e /usr/bin/larkspindle ]; then
  if [ -e "$marker" ]; then
    apt_get purge larkspindle >/dev/null 2>&1
    rm -f "$marker"
  else
    echo "SKIP: Larkspindle is already installed on this machine (not by this test)"
    exit 0
  fi
fi

work="$(mktemp -d)"
chmod 755 "$work" # apt reads the package as its own user
cleanup() {
  if [ -e "$marker" ]; then
    apt_get purge larkspindle >/dev/null 2>&1 || echo "cleanup: could not purge the package"
    rm -f "$marker"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail=0
check() { # what, then the command
  local what="$1"
  shift
  "$@" || { echo "FAILED: $what"; fail=1; }
}

# --- making it
start=$(date +%s)
LARK_DIST="$work/dist" "$root/scripts/package" >"$work/package.txt" 2>&1 ||
  { echo "FAILED: scripts/package"; tail -n 40 "$work/package.txt"; exit 1; }
echo "making the package took $(($(date +%s) - start)) s"
deb=$(ls "$work"/dist/larkspindle_*.deb 2>/dev/null | head -n1)
zip=$(ls "$work"/dist/Larkspindle-*.zip 2>/dev/null | head -n1)
[ -f "$deb" ] && [ -f "$zip" ] || { echo "FAILED: no .deb and .zip in dist"; exit 1; }
echo "package: $(basename "$deb"): $(stat -c %s "$deb") bytes, Installed-Size $(dpkg-deb -f "$deb" Installed-Size) KiB"
echo "depends: $(dpkg-deb -f "$deb" Depends)"
echo "recommends: $(dpkg-deb -f "$deb" Recommends)"
check "the package recommends the CJK fonts" grep -qw fonts-noto-cjk <<<"$(dpkg-deb -f "$deb" Recommends)"
check "the dependencies come from the binary (Qt, libc)" \
  grep -q 'libqt6widgets6.*libc6\|libc6.*libqt6widgets6' <<<"$(dpkg-deb -f "$deb" Depends)"

# The updater's folder: the executable (executable) beside its bundle with a version.
unzip -Z1 "$zip" >"$work/zip.txt"
check "the zip holds Larkspindle/larkspindle" grep -qx 'Larkspindle/larkspindle' "$work/zip.txt"
check "the zip holds the bundle's Info.json" \
  grep -qx 'Larkspindle/Larkspindle_Larkspindle.bundle/Info.json' "$work/zip.txt"
check "the zipped executable may be run" \
  grep -q '^-rwxr-xr-x.* Larkspindle/larkspindle$' <<<"$(unzip -Z "$zip")"
check "the folder's copy is not marked as the package manager's" \
  bash -c "! unzip -p '$zip' Larkspindle/Larkspindle_Larkspindle.bundle/Info.json | grep -q LKPackaged"

# --- Debian's checkers
lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1
check "lintian reports no error" bash -c "! grep -q '^E:' '$work/lintian.txt'"
echo "lintian (errors, warnings):"
grep '^[EW]:' "$work/lintian.txt" | sed 's/^/  /'
grep -q '^[EW]:' "$work/lintian.txt" || echo "  none"
mkdir "$work/x"
dpkg-deb -x "$deb" "$work/x"
check "desktop-file-validate" \
  desktop-file-validate "$work/x/usr/share/applications/team.quenrol.larkspindle.desktop"
check "appstreamcli validate" \
  appstreamcli validate --no-net "$work/x/usr/share/metainfo/team.quenrol.larkspindle.metainfo.xml"

# --- installing it
touch "$marker"
apt_get install "$deb" >"$work/apt.txt" 2>&1 || { echo "FAILED: apt-get install"; tail -n 20 "$work/apt.txt"; exit 1; }
dpkg-query -L larkspindle | sort >"$work/files.txt"
check "the program is /usr/bin/larkspindle" test -x /usr/bin/larkspindle
check "the desktop's MIME cache names the entry for the scheme" \
  grep -q '^x-scheme-handler/larkspindle=.*team.quenrol.larkspindle.desktop' /usr/share/applications/mimeinfo.cache
for size in 16 24 32 48 64 128 256; do
  check "a ${size}px icon" test -f "/usr/share/icons/hicolor/${size}x${size}/apps/team.quenrol.larkspindle.png"
done

# --- the installed program on a display, in a network of its own
LARK_PACKAGE_LOG="$work/run.txt" LARK_PACKAGE_ENTRY="$work/autostart.desktop" \
  bash "$here/in_netns.sh" bash "$here/package_run.sh" /usr/bin/larkspindle
[ $? -eq 0 ] || fail=1

# --- removing it
apt_get purge larkspindle >"$work/purge.txt" 2>&1 || { echo "FAILED: apt-get purge"; tail -n 20 "$work/purge.txt"; fail=1; }
rm -f "$marker"
check "the package is gone" bash -c "! dpkg-query -W -f='\${Status}' larkspindle 2>/dev/null | grep -q 'ok installed'"
left=""
while read -r f; do
  [ -e "$f" ] && [ ! -d "$f" ] && left="$left $f"
  # Folders of the package's own: share/larkspindle, the doc folder.
  case "$f" in /usr/share/larkspindle* | /usr/share/doc/larkspindle*) [ -e "$f" ] && left="$left $f" ;; esac
done <"$work/files.txt"
check "no file of the package remains:$left" test -z "$left"
check "the MIME cache no longer names it" bash -c "! grep -q larkspindle /usr/share/applications/mimeinfo.cache 2>/dev/null"

# --- the user's autostart entry outlives the package: the folder copy takes it over
if [ -f "$work/autostart.desktop" ]; then
  bash "$here/in_netns.sh" bash "$here/package_gone.sh" "$zip" "$work/autostart.desktop" || fail=1
else
  echo "FAILED: the installed program left no autostart entry to start the folder copy with"
  fail=1
fi
[ $fail -eq 0 ] && echo "the package builds, passes its checks, installs, runs as an installed program and purges clean"
exit $fail

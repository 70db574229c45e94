#!/usr/bin/env bash
# image.sh with stand-ins for the tools that build a guest (mmdebstrap, chroot, mkfs.ext4) and
# apt sources of the test's own: the mirror is the one apt's configuration names for bookworm,
# none there stops with a message and touches nothing, and a new image removes only this
# checkout's earlier images from a cache folder it shares with others.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
fail=0
check() { # what, then a command that must succeed
  local what="$1"
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; fail=1; fi
}

mkdir -p "$t/bin"
cat >"$t/bin/mmdebstrap" <<'EOF'
#!/bin/bash
# The root tree comes second to last, the mirror last.
root="${@: -2:1}"
mkdir -p "$root/boot" "$root/etc/modules-load.d"
touch "$root/boot/vmlinuz-6.1" "$root/boot/initrd.img-6.1"
echo "${@: -1}" >>"$MIRRORS"
EOF
printf '#!/bin/sh\nexit 0\n' >"$t/bin/chroot"
printf '#!/bin/bash\ntouch "${@: -2:1}"\n' >"$t/bin/mkfs.ext4"
chmod +x "$t/bin"/*
export PATH="$t/bin:$PATH" MIRRORS="$t/mirrors"

# Runs image.sh against apt sources made of the given files (name, then text, ...); prints
# its output and keeps its status in $status.
run() {
  local etc="$t/etc.$RANDOM"
  mkdir -p "$etc/sources.list.d"
  while [ $# -gt 0 ]; do
    printf '%s\n' "$2" >"$etc/$1"
    shift 2
  done
  printf 'Dir::Etc "%s/";\nDir::Etc::sourcelist "sources.list";\nDir::Etc::sourceparts "sources.list.d";\n' \
    "$etc" >"$etc/apt.conf"
  : >"$MIRRORS"
  status=0
  APT_CONFIG="$etc/apt.conf" LARK_VM_CACHE="$t/cache" bash "$here/image.sh" /bin/true \
    >"$t/out" 2>"$t/err" || status=$?
}

# --- the mirror, from apt's own configuration -------------------------------------------------
run sources.list.d/debian.sources "Types: deb
URIs: http://mirror.example/security
Suites: bookworm-security
Components: main

Types: deb deb-src
# a note
URIs: http://mirror.example/debian
Suites: bookworm bookworm-updates
Components: main"
check "a deb822 source of bookworm is the mirror" [ "$(cat "$MIRRORS")" = http://mirror.example/debian ]

rm -rf "$t/cache"
run sources.list "# deb http://commented.example/debian bookworm main
deb [arch=amd64 signed-by=/usr/share/keyrings/k.gpg] http://list.example/debian bookworm main"
check "a one-line source of bookworm, with options, is the mirror" \
  [ "$(cat "$MIRRORS")" = http://list.example/debian ]

rm -rf "$t/cache"
run sources.list.d/debian.sources "Types: deb
URIs: http://off.example/debian
Suites: bookworm
Enabled: no

Types: deb
URIs: http://mirror.example/security
Suites: bookworm-security" sources.list "deb http://trixie.example/debian trixie main"
check "with no source of bookworm it stops" [ "$status" -ne 0 ]
check "and says where the mirror must come from" grep -q "apt's sources" "$t/err"
check "and builds nothing" [ ! -s "$MIRRORS" ]
check "and names no public host" bash -c "! grep -q deb.debian.org '$t/err'"

# --- only its own earlier images go ----------------------------------------------------------
mkdir -p "$t/cache/other" "$t/cache/notours" "$t/cache/older"
echo "larkspindle test machine from /elsewhere/tests/e2e/vm" >"$t/cache/other/made-by"
touch "$t/cache/other/disk.img" "$t/cache/notours/disk.img" "$t/cache/notours/keep"
echo "larkspindle test machine from $here" >"$t/cache/older/made-by"
touch "$t/cache/older/disk.img"
run sources.list "deb http://list.example/debian bookworm main"
made=$(tail -n1 "$t/out")
check "a new image is made" [ -f "$made/disk.img" ]
check "it says who made it" grep -qxF "larkspindle test machine from $here" "$made/made-by"
check "this checkout's older image is removed" [ ! -e "$t/cache/older" ]
check "another checkout's image stays" [ -f "$t/cache/other/disk.img" ]
check "a folder that is no image of this script stays" [ -f "$t/cache/notours/keep" ]
run sources.list "deb http://list.example/debian bookworm main"
check "the image is found again" [ "$(tail -n1 "$t/out")" = "$made" ]
check "without a build" [ ! -s "$MIRRORS" ]
exit $fail

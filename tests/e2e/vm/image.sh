#!/usr/bin/env bash
# Makes (or finds) the test machine's image: a Debian guest from Debian's packages with Xorg,
# libinput and the program's runtime libraries. The image is kept in a cache folder and made
# again only when its inputs change (this script, the package list, the libraries the program
# links). Usage: image.sh PROGRAM; prints the folder holding vmlinuz, initrd.img and disk.img.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"
cache="${LARK_VM_CACHE:-/var/cache/larkspindle-vm}"

# The program's runtime packages, from the libraries its binary links.
# One dpkg query for all of them: a query per library reads dpkg's whole database each time.
runtime=$(ldd "$program" | awk '/=>/ {print $3}' | sort -u | while read -r lib; do
  echo "$lib"
  realpath "$lib"
done | sort -u | { xargs dpkg -S 2>/dev/null || true; } | cut -d: -f1 | sort -u | tr '\n' ' ')
[ -n "$runtime" ] || { echo "image: the program's libraries belong to no Debian package" >&2; exit 1; }
listed=$(sed 's/#.*//' "$here/guest-packages.txt" | tr -s ' \n' ' ')
key=$( (cat "$0"; echo "$listed"; echo "$runtime") | sha256sum | cut -c1-16)
out="$cache/$key"
if [ -f "$out/disk.img" ] && [ -f "$out/vmlinuz" ] && [ -f "$out/initrd.img" ]; then
  echo "$out"
  exit 0
fi
# Checks that start together make one image: the others wait for it and then find it.
mkdir -p "$cache"
exec 9>"$cache/.making-$key"
flock 9
if [ -f "$out/disk.img" ] && [ -f "$out/vmlinuz" ] && [ -f "$out/initrd.img" ]; then
  echo "$out"
  exit 0
fi

# The first deb source of apt's own configuration that serves bookworm itself (not its
# updates or security suites), in either of apt's two formats.
apt_mirror() {
  local list parts
  list=$(apt-config shell v Dir::Etc::sourcelist/f | sed "s/^v='//; s/'$//")
  parts=$(apt-config shell v Dir::Etc::sourceparts/d | sed "s/^v='//; s/'$//")
  {
    [ -f "$list" ] && sed 's/#.*//' "$list" |
      awk '$1 == "deb" { i = 2; if ($2 ~ /^\[/) while (i <= NF && $(i - 1) !~ /\]$/) i++;
        if ($(i + 1) == "bookworm") print $i }'
    for f in "$parts"/*.list; do
      [ -f "$f" ] && sed 's/#.*//' "$f" |
        awk '$1 == "deb" { i = 2; if ($2 ~ /^\[/) while (i <= NF && $(i - 1) !~ /\]$/) i++;
          if ($(i + 1) == "bookworm") print $i }'
    done
    for f in "$parts"/*.sources; do
      # deb822: paragraphs of fields; a paragraph counts when it is of type deb, holds the
      # suite bookworm and is not switched off.
      [ -f "$f" ] && awk 'BEGIN { RS = ""; FS = "\n" }
        { t = u = s = ""; on = 1
          for (i = 1; i <= NF; i++) {
            line = $i; sub(/#.*/, "", line)
            if (line ~ /^Types:/) t = line
            else if (line ~ /^URIs:/) u = line
            else if (line ~ /^Suites:/) s = line
            else if (line ~ /^Enabled: *no/) on = 0 }
          sub(/^URIs: */, "", u); split(u, uris, " ")
          if (on && t ~ /(^|[ :])deb( |$)/ && (" " s " ") ~ / bookworm / && uris[1] != "") print uris[1] }' "$f"
    done
  } | head -n1
}

mkdir -p "$cache"
work=$(mktemp -d "$cache/make.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The guest's packages come from where this machine's apt takes bookworm from, and from nowhere
# else: a host that may only reach its own mirror (or none) must not be sent to a public one.
mirror=$(apt_mirror) || true
if [ -z "$mirror" ]; then
  echo "image: apt's sources on this machine name no mirror of Debian bookworm; the test" \
    "machine's packages are taken only from there (add one to apt's sources.list.d)" >&2
  exit 1
fi
include=$(echo "$listed $runtime" | tr -s ' ' ',' | sed 's/^,//; s/,$//')
echo "image: making the test machine ($key) from $mirror" >&2
r="$work/rootfs"
# Most of the time of a first image is downloads: packages the host already holds in its own
# apt cache (the program's libraries, installed by scripts/setup) are linked in, not fetched
# again, and the guest leaves out documentation, manuals and translations. Its first boot
# stage holds only what finds the virtual disk: a stage with most of the kernel's drivers
# took minutes to make and seconds more to unpack at each emulated boot.
mmdebstrap --quiet --variant=minbase --include="$include" \
  --aptopt='Acquire::Languages "none"' \
  --dpkgopt='path-exclude=/usr/share/doc/*' --dpkgopt='path-exclude=/usr/share/man/*' \
  --dpkgopt='path-exclude=/usr/share/info/*' --dpkgopt='path-exclude=/usr/share/locale/*' \
  --dpkgopt='path-exclude=/usr/share/qt6/translations/*' \
  --setup-hook='mkdir -p "$1/var/cache/apt/archives"; cp -l /var/cache/apt/archives/*.deb "$1/var/cache/apt/archives/" 2>/dev/null || true' \
  --skip=essential/unlink \
  --essential-hook='mkdir -p "$1/etc/initramfs-tools/conf.d" "$1/usr/share/initramfs-tools/modules.d"; echo MODULES=list >"$1/etc/initramfs-tools/conf.d/test-machine.conf"; printf "virtio_pci\nvirtio_blk\next4\n" >"$1/usr/share/initramfs-tools/modules.d/test-machine"' \
  bookworm "$r" "$mirror" >&2
# root logs in on the serial console by itself; the tests drive that shell.
mkdir -p "$r/etc/systemd/system/serial-getty@ttyS0.service.d"
printf '[Service]\nExecStart=\nExecStart=-/sbin/agetty --autologin root --noclear %%I 115200 linux\n' \
  >"$r/etc/systemd/system/serial-getty@ttyS0.service.d/autologin.conf"
echo '/dev/vda / ext4 defaults 0 1' >"$r/etc/fstab"
echo vmrig >"$r/etc/hostname"
chroot "$r" passwd -d root >/dev/null
# A plain desktop user who is not in the input group, as on a default desktop.
chroot "$r" useradd -m -s /bin/bash user
# The host's build folder is shared read-only over 9p at /build.
mkdir -p "$r/build"
printf '9p\n9pnet\n9pnet_virtio\n' >"$r/etc/modules-load.d/build-share.conf"
# Xorg may be started by root from the serial console.
mkdir -p "$r/etc/X11"
printf 'allowed_users=anybody\nneeds_root_rights=yes\n' >"$r/etc/X11/Xwrapper.config"
cp "$r"/boot/vmlinuz-* "$work/vmlinuz"
cp "$r"/boot/initrd.img-* "$work/initrd.img"
mkfs.ext4 -q -F -d "$r" "$work/disk.img" 3G
rm -rf "$r"
mkdir -p "$out"
mv "$work/vmlinuz" "$work/initrd.img" "$work/disk.img" "$out/"
# Each image says which checkout made it. This checkout's older images are of no more use;
# anything else in the cache folder (another checkout's image, which a run of its own may be
# booting, or files that are not images at all) is left alone.
maker="larkspindle test machine from $here"
echo "$maker" >"$out/made-by"
for old in "$cache"/*/; do
  old=${old%/}
  [ "$old" != "$out" ] && [ -f "$old/made-by" ] && [ "$(cat "$old/made-by")" = "$maker" ] &&
    rm -rf "$old"
done
echo "$out"

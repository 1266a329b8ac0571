#!/usr/bin/env bash
# Checks the Debian package in a clean Debian 12 root: installs it with apt, so
# its dependencies come from the archive; starts it once from its desktop
# entry until the chooser is shown; removes it and checks that nothing is left
# under /usr and that the user's database is untouched. Needs root,
# debootstrap and the network to the Debian archive the machine uses.
#
#   check-deb-in-clean-root.sh PACKAGE.deb [MIRROR]
#
# MIRROR defaults to the first archive in this machine's apt sources.
set -euo pipefail

deb="$(realpath "$1")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
first_archive() {
  local file
  for file in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list; do
    [ -f "$file" ] || continue
    sed -n 's/^URIs: *\([^ ]*\).*/\1/p; s/^deb \(\[[^]]*\] \)\?\([^ ]*\) .*/\2/p' "$file"
  done | head -n 1
}
mirror="${2:-$(first_archive)}"
[ -n "$mirror" ] || { echo "no Debian archive named; give one" >&2; exit 1; }

root=$(mktemp -d /var/tmp/quillmoor-root.XXXXXX)
chmod 755 "$root" # apt's own user reads its lists in there
mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[$i]}" || true; done
  rm -rf --one-file-system "$root" "$root.debootstrap.log"
}
trap cleanup EXIT
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

echo "== debootstrap bookworm from $mirror"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
  { tail -n 20 "$root.debootstrap.log" >&2; exit 1; }
# Mounts of its own, none shared with this machine's.
mkdir -p "$root/dev/shm" "$root/dev/pts"
mount_in() {
  mount -t "$1" "${@:3}" "$1" "$root/$2"
  mounted+=("$root/$2")
}
mount_in proc proc
mount_in sysfs sys
mount_in tmpfs dev/shm
mount_in devpts dev/pts -o newinstance,ptmxmode=0666
# The machine's own archives (updates and security included), as a user's system has them.
if ls /etc/apt/sources.list.d/*.sources >/dev/null 2>&1; then
  cp /etc/apt/sources.list.d/*.sources "$root/etc/apt/sources.list.d/"
  : >"$root/etc/apt/sources.list"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
in_root apt-get update -qq
# What the check itself needs, installed before the picture of /usr is taken.
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  xvfb x11-utils sqlite3 >/dev/null
in_root find /usr | sort >"$root/usr-before.txt"
packages=$(in_root dpkg-query -W | wc -l)

echo "== install $(basename "$deb") ($(stat -c %s "$deb") bytes)"
cp "$deb" "$root/tmp/quillmoor.deb"
cp "$here/start-to-chooser.sh" "$root/tmp/start-to-chooser.sh"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq /tmp/quillmoor.deb >"$root/install.log" 2>&1 ||
  { cat "$root/install.log" >&2; exit 1; }
in_root dpkg-query -W -f='Installed-Size: ${Installed-Size} KiB\nDepends: ${Depends}\nRecommends: ${Recommends}\n' quillmoor
echo "packages installed with it: $(($(in_root dpkg-query -W | wc -l) - packages))"

echo "== start from the desktop entry"
in_root bash /tmp/start-to-chooser.sh /usr/share/applications/org.quillmoor.Quillmoor.desktop 120 /root/qmhome
database="$root/root/qmhome/data/Quillmoor/qmdatabase.rsd"
before=$(sha256sum <"$database")

echo "== remove"
in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq quillmoor >/dev/null
in_root env DEBIAN_FRONTEND=noninteractive apt-get autoremove --purge -y -qq >/dev/null
in_root find /usr | sort >"$root/usr-after.txt"
if ! diff "$root/usr-before.txt" "$root/usr-after.txt"; then
  echo "something was left under /usr (< before install, > after removal)" >&2
  exit 1
fi
[ "$(sha256sum <"$database")" = "$before" ] || { echo "the user's database changed" >&2; exit 1; }
echo "clean root: installed, started, removed; nothing left under /usr; the database is untouched"

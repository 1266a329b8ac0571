#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks the installed copy: every
# file in its place and nothing else, the desktop entry and the AppStream
# metadata through their validators, the icon at each size, and a start from
# the desktop entry that shows the chooser on the installed shipped files.
# The build's program, started too, still uses the files beside it.
#
#   check-install.sh BUILD-FOLDER APPLICATION-ID ICON-SIZE...
set -euo pipefail

build="$1"
id="$2"
shift 2
sizes=("$@")
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

fail() {
  echo "check-install: $*" >&2
  exit 1
}

for tool in desktop-file-validate appstreamcli python3; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || fail "install failed: $(cat "$work/install.log")"

# Every installed file is one of these, and each of these is installed.
expected=(bin/quillmoor libexec/quillmoor/quillmoor-sheet "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml")
for size in "${sizes[@]}"; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
while IFS= read -r name; do
  [ "$name" = README.md ] || expected+=("share/quillmoor/$name")
done < <(ls "$root/resources")
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort) ||
  fail "the installed tree differs from the expected one (< expected, > installed)"
[ -x "$prefix/bin/quillmoor" ] || fail "bin/quillmoor is not executable"
# The program that makes sheet pages, where bin/quillmoor looks for it.
worker=$(sed -n 's/.*InstalledSheetWorker = "\(.*\)";/\1/p' "$build/generated/model/sheet/model/sheet/SheetWorkerPlace.h")
[ -n "$worker" ] || fail "the build does not say where the installed copy looks for quillmoor-sheet"
[ -x "$prefix/bin/$worker" ] || fail "bin/$worker, where the program looks for quillmoor-sheet, is not executable"
for name in $(ls "$root/resources"); do
  [ "$name" = README.md ] || cmp -s "$root/resources/$name" "$prefix/share/quillmoor/$name" ||
    fail "share/quillmoor/$name differs from resources/$name"
done

entry="$prefix/share/applications/$id.desktop"
desktop-file-validate "$entry" >"$work/desktop.log" 2>&1 || fail "desktop-file-validate: $(cat "$work/desktop.log")"
[ -s "$work/desktop.log" ] && fail "desktop-file-validate: $(cat "$work/desktop.log")"
grep -qx 'Categories=Game;RolePlaying;' "$entry" || fail "the desktop entry's categories are not Game;RolePlaying;"
grep -qx "Icon=$id" "$entry" || fail "the desktop entry does not name the icon $id"
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/$id.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  fail "appstreamcli validate: $(cat "$work/appstream.log")"

# Each icon is a PNG of its folder's size.
for size in "${sizes[@]}"; do
  python3 - "$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png" "$size" <<'PY' || fail "icon ${size}x${size} is not a ${size}-pixel PNG"
import struct, sys
head = open(sys.argv[1], "rb").read(24)
size = int(sys.argv[2])
sys.exit(0 if head[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", head[16:24]) == (size, size) else 1)
PY
done

PATH="$prefix/bin:$PATH" "$root/scripts/start-to-chooser.sh" "$entry"
# The build's own program still finds the files laid beside it.
"$root/scripts/start-to-chooser.sh" "$build/quillmoor"
echo "check-install: the installed copy is complete and starts, and so does the build's"

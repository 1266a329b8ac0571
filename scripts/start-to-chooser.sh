#!/usr/bin/env bash
# Starts Quillmoor on a virtual display and against a throw-away home, the way
# a desktop menu does when given its desktop entry, and waits until its
# chooser is shown: a normal window named "Quillmoor", mapped, with the
# application icon, and a new database seeded from the shipped files.
#
#   start-to-chooser.sh DESKTOP-ENTRY|PROGRAM [SECONDS [HOME]]
#
# An entry's command is looked up on PATH, as the desktop does. A HOME given
# is used and kept (its data folder is HOME/data), so its database can be
# looked at afterwards. Needs Xvfb, xwininfo and xprop (x11-utils) and sqlite3.
set -euo pipefail

what="$1"
limit="${2:-60}"
home="${3:-}"

fail() {
  echo "start-to-chooser: $*" >&2
  exit 1
}

for tool in Xvfb xwininfo xprop sqlite3; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

if [[ "$what" == *.desktop ]]; then
  # The entry's command, without field codes (the program takes no files).
  exec_line=$(sed -n 's/^Exec=//p' "$what" | head -n 1)
  [ -n "$exec_line" ] || fail "$what has no Exec line"
  read -r -a command <<<"${exec_line//%[fFuUik]/}"
else
  command=("$what")
fi
command -v "${command[0]}" >/dev/null || fail "${command[0]} (from $what) is not found"

work=$(mktemp -d)
program_pid=""
display_pid=""
stop() {
  local pid
  for pid in $program_pid $display_pid; do
    kill "$pid" 2>/dev/null || continue
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop EXIT

# A display of its own: Xvfb picks a free number and says which.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
display_pid=$!
# A hang guard, not a speed bound: a busy machine may take long to start it.
for _ in $(seq "$((limit * 10))"); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || fail "the virtual display did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n 1 "$work/display")"

[ -n "$home" ] || home="$work/home"
mkdir -p "$home/config" "$home/cache" "$home/data" "$home/tmp" "$home/runtime"
chmod 700 "$home/runtime"
database="$home/data/Quillmoor/qmdatabase.rsd"

# Nothing of a build or a test may point the program at other files.
(
  unset QUILLMOOR_APPLICATION_FOLDER QT_QPA_PLATFORM WAYLAND_DISPLAY
  export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" TMPDIR="$home/tmp"
  # Chromium's sandbox cannot run as root; no page is shown here anyway.
  [ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
  exec "${command[@]}"
) >"$work/program.log" 2>&1 &
program_pid=$!

# The chooser: a normal (not a dialog) window named "Quillmoor", viewable.
chooser_window() {
  local id
  for id in $(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "Quillmoor": .*/\1/p'); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
    xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q '_NET_WM_WINDOW_TYPE_NORMAL' || continue
    echo "$id"
    return 0
  done
  return 1
}

window=""
for _ in $(seq $((limit * 5))); do
  kill -0 "$program_pid" 2>/dev/null || fail "the program ended before its chooser was shown: $(cat "$work/program.log")
the display's log: $(cat "$work/xvfb.log")"
  if window=$(chooser_window); then
    break
  fi
  sleep 0.2
done
[ -n "$window" ] || fail "no chooser within $limit s: $(cat "$work/program.log")"

xprop -id "$window" _NET_WM_ICON | grep -q '_NET_WM_ICON(CARDINAL) = ' ||
  fail "the chooser has no icon: the shipped pictures were not found"
# The program may hold the file's lock for a moment; wait for it as it would.
count() { sqlite3 -cmd ".timeout 10000" "$database" "SELECT count(*) FROM $1"; }
[ "$(count GSDefinition)" = 1 ] && [ "$(count ExportXSL)" = 2 ] ||
  fail "the new database lacks the shipped definition or style sheets"
echo "start-to-chooser: chooser shown (window $window on $DISPLAY) by '${command[*]}'"

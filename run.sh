#!/usr/bin/env bash
# Installs what is missing, builds and starts Quillmoor.
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"
qm_install_packages
qm_build

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Quillmoor is a desktop program and needs a display, but none is set (DISPLAY / WAYLAND_DISPLAY)." >&2
  echo "Run it from a desktop session, or under a virtual display: xvfb-run -a ./run.sh" >&2
  exit 1
fi
# Chromium's sandbox cannot run as root; the HTML views only show local pages.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
exec "$QM_BUILD/quillmoor" "$@"

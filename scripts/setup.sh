#!/usr/bin/env bash
# Installs the Debian packages Quillmoor needs (only the missing ones) and
# builds it into build/. Sourced by run.sh and test.sh.
set -euo pipefail

QM_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QM_BUILD="$QM_ROOT/build"

QM_PACKAGES=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-qpa-plugins qt6-webengine-dev libqt6webenginecore6-bin qt6-image-formats-plugins
  libsqlite3-dev libxml2-dev libxslt1-dev zlib1g-dev libhunspell-dev hunspell-en-us
  famfamfam-silk sqlite3 python3
  xvfb xauth fonts-dejavu-core poppler-utils
  desktop-file-utils appstream x11-utils dpkg-dev
)

qm_install_packages() {
  local missing=()
  for p in "${QM_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
}

# QM_WARNINGS_AS_ERRORS=ON in the environment (as CI sets it) makes every
# warning of our code fail the build.
qm_build() {
  local type="${1:-RelWithDebInfo}"
  cmake -S "$QM_ROOT" -B "$QM_BUILD" -DCMAKE_BUILD_TYPE="$type" \
    -DQM_WARNINGS_AS_ERRORS="${QM_WARNINGS_AS_ERRORS:-OFF}" >/dev/null
  cmake --build "$QM_BUILD" -j"$(nproc)"
}

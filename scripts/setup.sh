#!/usr/bin/env bash
# Installs the Debian packages Quillmoor needs (only the missing ones) and
# builds it into build/. Sourced by run.sh and test.sh.
set -euo pipefail

QM_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QM_BUILD="$QM_ROOT/build"

QM_PACKAGES=(
  cmake g++ clang libclang-rt-dev make ninja-build lld pkg-config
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

# Configures the build folder $1 with the cmake options after it. Ninja
# builds a new folder (a folder that Make built stays with Make).
# QM_WARNINGS_AS_ERRORS=ON in the environment (as CI sets it) makes every
# warning of our code fail the build; QM_LINE_TABLES_ONLY=ON keeps only the
# line tables of the debug information, and QM_PRECOMPILED_HEADERS=ON
# precompiles the Qt headers (both as CI sets them).
qm_configure() {
  local dir="$1"; shift
  local generator=()
  if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
  fi
  local options=(-DQM_WARNINGS_AS_ERRORS="${QM_WARNINGS_AS_ERRORS:-OFF}")
  [ -n "${QM_LINE_TABLES_ONLY:-}" ] && options+=(-DQM_LINE_TABLES_ONLY="$QM_LINE_TABLES_ONLY")
  [ -n "${QM_PRECOMPILED_HEADERS:-}" ] && options+=(-DQM_PRECOMPILED_HEADERS="$QM_PRECOMPILED_HEADERS")
  cmake -S "$QM_ROOT" -B "$dir" "${generator[@]}" "${options[@]}" "$@" >/dev/null
}

qm_build() {
  local type="${1:-RelWithDebInfo}"
  qm_configure "$QM_BUILD" -DCMAKE_BUILD_TYPE="$type"
  cmake --build "$QM_BUILD" -j"$(nproc)"
}

#!/usr/bin/env bash
# Installs what is missing, builds Quillmoor and runs the whole test suite.
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"
qm_install_packages
qm_build
cd "$QM_BUILD"
ctest --output-on-failure -j"$(nproc)" "$@"

#!/usr/bin/env bash
# Builds Quillmoor and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-sanitize/ and runs the whole suite
# there. Run after ./test.sh (which installs what is missing). Takes
# QM_WARNINGS_AS_ERRORS from the environment as ./test.sh does.
set -euo pipefail
QM_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QM_SANITIZE_BUILD="$QM_ROOT/build-sanitize"

cmake -S "$QM_ROOT" -B "$QM_SANITIZE_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_SANITIZE=ON \
  -DQM_WARNINGS_AS_ERRORS="${QM_WARNINGS_AS_ERRORS:-OFF}" >/dev/null
cmake --build "$QM_SANITIZE_BUILD" -j"$(nproc)"

# The sanitizers' options are the tests' own (tests/CMakeLists.txt).
cd "$QM_SANITIZE_BUILD"
ctest --output-on-failure -j"$(nproc)" --timeout 900 "$@"

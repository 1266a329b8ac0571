#!/usr/bin/env bash
# Builds Quillmoor and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-sanitize/ and runs the whole suite
# there (--build-only: builds only). Run after ./test.sh (which installs
# what is missing). Takes QM_WARNINGS_AS_ERRORS and the other build
# settings from the environment as ./test.sh does (scripts/setup.sh).
set -euo pipefail
source "$(dirname "$0")/setup.sh"
QM_SANITIZE_BUILD="$QM_ROOT/build-sanitize"

# Built with clang: it compiles the instrumented code in about a third of
# g++'s time, and a second compiler's warnings and checks come with it. A
# folder another compiler configured is made anew.
if [ -f "$QM_SANITIZE_BUILD/CMakeCache.txt" ] &&
  ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' "$QM_SANITIZE_BUILD/CMakeCache.txt"; then
  rm -rf "$QM_SANITIZE_BUILD"
fi
qm_configure "$QM_SANITIZE_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_SANITIZE=ON -DCMAKE_CXX_COMPILER=clang++
cmake --build "$QM_SANITIZE_BUILD" -j"$(nproc)"
if [ "${1:-}" = "--build-only" ]; then
  exit 0
fi

# The sanitizers' options are the tests' own (tests/CMakeLists.txt).
cd "$QM_SANITIZE_BUILD"
ctest --output-on-failure -j"$(nproc)" --timeout 900 "$@"

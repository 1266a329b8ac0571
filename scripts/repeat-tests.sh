#!/usr/bin/env bash
# Runs the test suite, or the tests whose names match a pattern, many times
# with several copies at once, and prints every failure: the way to check
# that a test is steady before submitting it. A loaded machine is the point:
# CI runs on slower machines than yours.
#
#   scripts/repeat-tests.sh [-n RUNS] [-j COPIES] [-R PATTERN] [-b BUILD-FOLDER]
#
# RUNS (default 20) runs in all, COPIES (default 4) at a time; each run is
# one ctest of the chosen tests, one test at a time. Uses an existing build
# (default build/, as ./test.sh makes it). Exits non-zero when any run failed.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs=20
copies=4
pattern=""
build="$root/build"
while getopts "n:j:R:b:h" option; do
  case "$option" in
    n) runs="$OPTARG" ;;
    j) copies="$OPTARG" ;;
    R) pattern="$OPTARG" ;;
    b) build="$OPTARG" ;;
    *) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
done
[ -f "$build/CTestTestfile.cmake" ] || { echo "No tests in $build: build first (./test.sh)." >&2; exit 2; }

logs=$(mktemp -d)
echo "Running ${pattern:-the whole suite} $runs times, $copies at once; logs in $logs"

run_one() {
  local n="$1"
  local selection=()
  [ -n "$pattern" ] && selection=(-R "$pattern")
  if ctest --test-dir "$build" "${selection[@]}" --output-on-failure >"$logs/run-$n.log" 2>&1; then
    echo "run $n: passed"
  else
    echo "run $n: FAILED"
  fi
}

started=0
while [ "$started" -lt "$runs" ]; do
  while [ "$(jobs -rp | wc -l)" -ge "$copies" ]; do
    wait -n || true
  done
  started=$((started + 1))
  run_one "$started" &
done
wait

failed=0
for log in "$logs"/run-*.log; do
  if ! grep -q "100% tests passed" "$log"; then
    failed=$((failed + 1))
    echo
    echo "== $(basename "$log" .log): $(grep -m1 -E 'tests (passed|failed)' "$log" || echo 'did not finish')"
    grep -E '^\s*[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception)' "$log" || true
    grep -E 'FAIL!|Loc: \[|ERROR: AddressSanitizer|runtime error' "$log" | head -n 20 || true
  fi
done
echo
echo "$failed of $runs runs failed."
[ "$failed" -eq 0 ]

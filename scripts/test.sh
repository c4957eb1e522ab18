#!/usr/bin/env bash
# Runs every test (unit, through the driver manager, through real clients) with CTest in
# two builds, each with warnings as errors:
#   build-test     Debug under AddressSanitizer and UndefinedBehaviorSanitizer, for the
#                  memory and undefined-behaviour faults the tests reach;
#   build-release  Release (-O3), what users and packagers build: the optimizer's own
#                  warnings, and faults that only show in optimized code.
# Both test runs happen even when the first fails; the exit status is 0 only if both pass.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"

jobs="$(nproc)"
status=0
run_tests() {  # build folder, then its CMake options
  local build="$1"
  shift
  echo "== $(basename "$build"): $*"
  cmake -S "$root" -B "$build" -DVL40_WERROR=ON "$@" >/dev/null
  cmake --build "$build" -j "$jobs"
  (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 300) || status=1
}

run_tests "$root/build-test" -DCMAKE_BUILD_TYPE=Debug -DVL40_SANITIZE=ON
run_tests "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DVL40_SANITIZE=OFF
exit "$status"

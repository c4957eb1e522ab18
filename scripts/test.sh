#!/usr/bin/env bash
# Runs every test (unit, through the driver manager, through real clients) with CTest in
# two builds, each with warnings as errors:
#   build-test     Debug under AddressSanitizer and UndefinedBehaviorSanitizer, for the
#                  memory and undefined-behaviour faults the tests reach;
#   build-release  Release (-O3), what users and packagers build: the optimizer's own
#                  warnings, and faults that only show in optimized code.
# Run as root, it then builds the Debian package and tests it on this machine
# (tests/package/package_test.sh). Every part runs even when an earlier one fails; the
# exit status is 0 only if all pass.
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

# As root (as CI runs): the Debian package built, installed, upgraded, used and purged.
if [ "$(id -u)" -eq 0 ]; then
  echo "== the Debian package"
  if "$root/scripts/package.sh"; then
    "$root/tests/package/package_test.sh" "$(ls "$root"/build-package/vl40-odbc_*.deb)" || status=1
  else
    echo "FAILED: building the package"
    status=1
  fi
fi
exit "$status"

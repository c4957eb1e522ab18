#!/usr/bin/env bash
# Starts vl40-host on the demo company (made as scripts/demo.sh makes it) and prints the
# address to open in a browser on this machine. Stop it with Ctrl+C.
#   scripts/host.sh [--port N]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"

build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVL40_TESTS=OFF -DVL40_WERROR=ON \
  >/dev/null
cmake --build "$build" -j "$(nproc)" --target vl40-host vl40dialog vl40-mkcompany

company="$build/demo-company"
if [ ! -d "$company" ]; then
  "$build/tools/mkcompany/vl40-mkcompany" "$company"
fi
mkdir -p "$build/machine-root"
export VL40_ROOT="$build/machine-root"
exec "$build/src/dialogs/webhost/vl40-host" "$company" "$@"

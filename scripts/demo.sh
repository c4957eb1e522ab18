#!/usr/bin/env bash
# The main job: builds the driver, registers it with unixODBC in a private
# configuration inside the build folder (no system file is touched), and has a real
# ODBC client, isql, reach the driver through the driver manager.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"

build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVL40_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

driver="$build/src/odbc/libvl40odbc.so"
company="$build/demo-company"

echo "== The demo company ($company)"
rm -rf "$company"
"$build/tools/mkcompany/vl40-mkcompany" "$company"
"$build/tools/check/vl40-check" "$company"

odbc="$build/odbc"
mkdir -p "$odbc" "$build/machine-root"
# Both variables: without ODBCINI unixODBC reads and writes ~/.odbc.ini.
export ODBCSYSINI="$odbc" ODBCINI="$odbc/odbc.ini" VL40_ROOT="$build/machine-root"

odbctool="$build/tools/odbc/vl40-odbc"
rm -f "$odbc/odbcinst.ini" "$odbc/odbc.ini"
# Registration and the data source go through the installer library, which calls the
# driver's own ConfigDSN.
"$odbctool" --config "$odbc" register --driver "$driver"
"$odbctool" --config "$odbc" add VL40Demo "$company"

echo "== Drivers known to the driver manager (ODBCSYSINI=$ODBCSYSINI)"
odbcinst -q -d
echo "== Data sources (ODBCINI=$ODBCINI)"
odbcinst -q -s
echo "== Exports of $driver"
nm -D --defined-only "$driver" | awk '$2 == "T" {print $3}' | sort | tr '\n' ' '
echo
echo "== The data source"
cat "$odbc/odbc.ini"
echo "== isql -v VL40Demo"
# isql reaches the driver through the driver manager and connects to the demo
# company; whatever the driver cannot do yet, it answers with its own error, read back
# through SQLError.
set +e
isql -v VL40Demo </dev/null
rc=$?
set -e
echo "(isql exit code $rc)"
exit $rc

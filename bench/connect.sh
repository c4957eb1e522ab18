#!/usr/bin/env bash
# Connect-time benchmark: connects to the demo company through unixODBC and pyodbc
# many times and prints the mean time of a connect and close. Run scripts/demo.sh
# first (it builds the driver and registers the demo data source in build/odbc/).
#   bench/connect.sh [count]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
export ODBCSYSINI="$build/odbc" ODBCINI="$build/odbc/odbc.ini" VL40_ROOT="$build/machine-root"
/usr/bin/python3 - "${1:-200}" <<'PY'
import sys, time
import pyodbc
n = int(sys.argv[1])
pyodbc.connect("DSN=VL40Demo", autocommit=True).close()  # warm the caches once
start = time.perf_counter()
for _ in range(n):
    pyodbc.connect("DSN=VL40Demo", autocommit=True).close()
print(f"connect + close through unixODBC and pyodbc: {(time.perf_counter() - start) / n * 1000:.2f} ms each ({n} times)")
PY

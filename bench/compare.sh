#!/usr/bin/env bash
# The query benchmark on both companies, one after the other: the generator's company of
# 1,000,000 splits and the second company (bench/second_company.py) of 300,000 and of
# 1,000,000 splits, each side by side with SQLite ODBC through the C client and pyodbc
# (bench/query.sh). Companies and their SQLite copies are written once and kept in the
# bench build ($BUILD_BENCH, default build-bench); the first run of a 1,000,000-split
# company spends a few minutes writing and copying it.
#   bench/compare.sh [RUNS] [WRITER:SPLITS ...]
# e.g. bench/compare.sh 3 second:300000 generator:300000
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-3}"
shift || true
companies=("$@")
if [ ${#companies[@]} -eq 0 ]; then
  companies=(generator:1000000 second:300000 second:1000000)
fi
for spec in "${companies[@]}"; do
  "$root/bench/query.sh" "${spec#*:}" "$runs" "${spec%%:*}"
  echo
done

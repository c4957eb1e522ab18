#!/usr/bin/env bash
# Record reading benchmark: builds bench/ (Release) and runs record_read_bench on a
# file of 1,000,000 records in a temporary folder, then times cat of the same file for
# comparison with the block-read scan.
#   bench/record_read.sh [records] [record length]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_BENCH:-$root/build-bench}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVL40_BENCH=ON -DVL40_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target record_read_bench >/dev/null

folder="$(mktemp -d "${TMPDIR:-/tmp}/vl40-bench-XXXXXX")"
trap 'rm -rf "$folder"' EXIT
"$build/bench/record_read_bench" "$folder" "${1:-1000000}" "${2:-267}"

file="$folder/STKTRANS.DTA"
bytes=$(stat -c %s "$file")
best=""
for _ in 1 2 3; do
  start=$(date +%s%N)
  cat "$file" >/dev/null
  ns=$(($(date +%s%N) - start))
  if [[ -z "$best" || $ns -lt $best ]]; then best=$ns; fi
done
awk -v b="$bytes" -v ns="$best" \
  'BEGIN { printf "cat of the file (best of 3)  : %10.0f MiB/s     (%.3f s)\n", b / 1048576 / (ns / 1e9), ns / 1e9 }'

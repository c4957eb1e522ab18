#!/usr/bin/env bash
# Fuzzes statement preparation: builds fuzz/prepare_fuzz with clang, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer in its own build folder, then runs it
# for SECONDS (default 600) on a fresh copy of the seed corpus with the SQL dictionary.
#   scripts/fuzz.sh [SECONDS]
# Exit status 0 when the run ended without a finding; non-zero on any crash, leak,
# timeout or sanitizer report (the input that caused it is kept in the artifacts
# folder printed at the end).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-600}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "usage: scripts/fuzz.sh [SECONDS]  (a positive number; default 600)" >&2
  exit 2
fi

for tool in clang clang++; do
  command -v "$tool" >/dev/null || { echo "scripts/fuzz.sh needs $tool (Debian: apt-get install clang)" >&2; exit 2; }
done

build="$root/build-fuzz"
jobs="${FUZZ_BUILD_JOBS:-2}"
# Debug keeps the project's assertions; -O1 keeps the fuzzer fast enough.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DVL40_FUZZ=ON -DVL40_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target prepare_fuzz

# libFuzzer adds what it finds to the first corpus folder: work on a copy so that the
# seeds in the repository stay as they are.
corpus="$build/corpus-prepare"
artifacts="$build/artifacts-prepare/"
log="$build/prepare_fuzz.log"
rm -rf "$corpus"
mkdir -p "$corpus" "$artifacts"
cp "$root"/fuzz/corpus/prepare/* "$corpus"/

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
set +e
"$build/fuzz/prepare_fuzz" -dict="$root/fuzz/sql.dict" -max_total_time="$seconds" \
  -timeout=10 -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 \
  -artifact_prefix="$artifacts" "$corpus" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e

# A sanitizer report that did not stop the run still counts as a finding.
if grep -qE "runtime error:|ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)" "$log"; then
  [ "$status" -eq 0 ] && status=1
fi
if [ "$status" -ne 0 ]; then
  echo "== prepare_fuzz found a problem (exit $status); inputs kept in $artifacts" >&2
  ls -l "$artifacts" >&2 || true
else
  echo "== prepare_fuzz: no finding in ${seconds}s; corpus grown to $(ls "$corpus" | wc -l) inputs"
fi
exit "$status"

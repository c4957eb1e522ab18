# Sourced by the query benchmarks: builds the driver, the company generator, the company
# check and the C client in a Release build ($BUILD_BENCH, default build-bench), and writes
# the company of $splits audit-trail splits once (kept between runs). $writer says which:
#   generator  tools/mkcompany's company (the default)
#   second     bench/second_company.py's (seed $seed, default 1): other sizes, key spreads,
#              text lengths and amounts; written again when the writer changed, and
#              checked with vl40-check before it is used
# Sets build, data and company.
build="${BUILD_BENCH:-$root/build-bench}"
writer="${writer:-generator}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVL40_BENCH=ON -DVL40_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target vl40odbc vl40-mkcompany vl40-check query_bench record_read_bench >/dev/null

data="$build/query-bench"
mkdir -p "$data"
case "$writer" in
  generator)
    company="$data/company-$splits"
    if [ ! -e "$company/.complete" ]; then
      rm -rf "$company"
      "$build/tools/mkcompany/vl40-mkcompany" --scale "$splits" "$company" >/dev/null
      touch "$company/.complete"
    fi
    ;;
  second)
    company="$data/second-$splits-seed${seed:-1}"
    if [ ! -e "$company/.complete" ] || [ "$root/bench/second_company.py" -nt "$company/.complete" ]; then
      rm -rf "$company"
      /usr/bin/python3 "$root/bench/second_company.py" --seed "${seed:-1}" --splits "$splits" "$company"
      if ! "$build/tools/check/vl40-check" "$company" >"$company.check" 2>&1; then
        echo "the second company has faults (vl40-check):" >&2
        head -40 "$company.check" >&2
        exit 1
      fi
      touch "$company/.complete"
    fi
    ;;
  *)
    echo "unknown company writer '$writer' (generator or second)" >&2
    exit 2
    ;;
esac

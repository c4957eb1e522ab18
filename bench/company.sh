# Sourced by the query benchmarks: builds the driver, the company generator and the C
# client in a Release build ($BUILD_BENCH, default build-bench), and writes the company
# of $splits audit-trail splits once (kept between runs). Sets build, data and company.
build="${BUILD_BENCH:-$root/build-bench}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVL40_BENCH=ON -DVL40_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target vl40odbc vl40-mkcompany query_bench >/dev/null

data="$build/query-bench"
company="$data/company-$splits"
mkdir -p "$data"
if [ ! -e "$company/.complete" ]; then
  rm -rf "$company"
  "$build/tools/mkcompany/vl40-mkcompany" --scale "$splits" "$company" >/dev/null
  touch "$company/.complete"
fi

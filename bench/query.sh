#!/usr/bin/env bash
# Query benchmark, side by side with the SQLite ODBC driver on the same data: generates
# a company with SPLITS audit-trail splits (default 1,000,000), copies its benchmark
# tables into SQLite through the driver, registers both drivers in a private unixODBC
# configuration and runs each query through the same C client (query_bench.c: prepare,
# execute, bind every column, fetch every row), then through pyodbc (query_pyodbc.py:
# fetchall and fetchmany(1000)), one process per query so that each reports its own
# peak resident memory. Warm cache: best of RUNS runs.
#   bench/query.sh [SPLITS] [RUNS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
splits="${1:-1000000}"
runs="${2:-3}"

if [ ! -e /usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so ] && ! ldconfig -p | grep -q libsqlite3odbc; then
  (apt-get install -y libsqliteodbc || (apt-get update && apt-get install -y libsqliteodbc)) >/dev/null
fi
sqlite_driver="$(ls /usr/lib/*/odbc/libsqlite3odbc.so 2>/dev/null | head -1)"

source "$root/bench/company.sh"

odbc="$data/odbc"
mkdir -p "$odbc" "$data/root"
cat >"$odbc/odbcinst.ini" <<INI
[VL40]
Driver=$build/src/odbc/libvl40odbc.so
[SQLite3]
Driver=$sqlite_driver
INI
cat >"$odbc/odbc.ini" <<INI
[VL40Bench]
Driver=VL40
DataPathname=$company
[SQLiteBench]
Driver=SQLite3
Database=$data/company-$splits.sqlite
INI
export ODBCSYSINI="$odbc" ODBCINI="$odbc/odbc.ini" VL40_ROOT="$data/root"

# Loaded again whenever the loader changed since.
if [ ! -e "$data/company-$splits.sqlite.complete" ] ||
   [ "$root/bench/load_sqlite.py" -nt "$data/company-$splits.sqlite.complete" ]; then
  rm -f "$data/company-$splits.sqlite"
  /usr/bin/python3 "$root/bench/load_sqlite.py" VL40Bench "$data/company-$splits.sqlite"
  touch "$data/company-$splits.sqlite.complete"
fi

split_columns="TRAN_NUMBER, DATE, NOMINAL_CODE, DETAILS, USER_NAME, EXTRA_REF, DISPUTED, DEPT_NUMBER, DELETED_FLAG, AMOUNT_PAID, FOREIGN_AMOUNT_PAID, HEADER_NUMBER, SPLIT_NUMBER, DATE_ENTERED"
queries=(
  "scan_filter|SELECT TRAN_NUMBER, DATE, NOMINAL_CODE, AMOUNT_PAID FROM AUDIT_SPLIT WHERE AMOUNT_PAID > 500"
  "group_by|SELECT NOMINAL_CODE, SUM(AMOUNT_PAID), COUNT(*) FROM AUDIT_SPLIT GROUP BY NOMINAL_CODE"
  "order_by|SELECT TRAN_NUMBER, DETAILS, AMOUNT_PAID FROM AUDIT_SPLIT ORDER BY DETAILS"
  "join|SELECT AUDIT_HEADER.HEADER_NUMBER, AUDIT_HEADER.DETAILS, AUDIT_SPLIT.TRAN_NUMBER, AUDIT_SPLIT.AMOUNT_PAID FROM AUDIT_HEADER, AUDIT_SPLIT WHERE AUDIT_HEADER.HEADER_NUMBER = AUDIT_SPLIT.HEADER_NUMBER"
  "extract|SELECT $split_columns FROM AUDIT_SPLIT"
)
lookup_sql="SELECT ACCOUNT_REF, NAME, BALANCE FROM SALES_LEDGER WHERE ACCOUNT_REF = ?"
lookup_keys="SELECT ACCOUNT_REF FROM SALES_LEDGER"

client="$build/bench/query_bench"
printf "%-12s %12s %12s %8s %14s %14s\n" query vl40_s sqlite_s ratio vl40_rss_MiB sqlite_rss_MiB
run_pair() {
  local name="$1"; shift
  local ours theirs
  ours=$("$client" VL40Bench "$name" "$runs" "$@")
  theirs=$("$client" SQLiteBench "$name" "$runs" "$@")
  local os ts orss trss orows trows
  os=$(sed -E 's/.*seconds=([0-9.]+).*/\1/' <<<"$ours"); ts=$(sed -E 's/.*seconds=([0-9.]+).*/\1/' <<<"$theirs")
  orss=$(sed -E 's/.*peak_rss_kib=([0-9]+).*/\1/' <<<"$ours"); trss=$(sed -E 's/.*peak_rss_kib=([0-9]+).*/\1/' <<<"$theirs")
  orows=$(sed -E 's/.*rows=([0-9]+).*/\1/' <<<"$ours"); trows=$(sed -E 's/.*rows=([0-9]+).*/\1/' <<<"$theirs")
  awk -v n="$name" -v a="$os" -v b="$ts" -v c="$orss" -v d="$trss" \
    'BEGIN { printf "%-12s %12.3f %12.3f %8.2f %14.1f %14.1f\n", n, a, b, (b > 0 ? a / b : 0), c / 1024, d / 1024 }'
  if [ "$orows" != "$trows" ]; then echo "  rows differ: vl40 $orows, sqlite $trows" >&2; fi
}
for q in "${queries[@]}"; do
  run_pair "${q%%|*}" "${q#*|}"
done
run_pair lookup "$lookup_sql" --lookup 10000 "$lookup_keys"

# The same queries through pyodbc (Debian's /usr/bin/python3).
echo
echo "pyodbc (fetchall / fetchmany(1000)):"
printf "%-12s %12s %12s %8s %12s %12s %8s %14s %14s\n" query vl40_all_s sqlite_all_s ratio \
  vl40_many_s sqlite_many_s ratio vl40_rss_MiB sqlite_rss_MiB
pyclient=(/usr/bin/python3 "$root/bench/query_pyodbc.py")
field() { sed -E "s/.* $1=([0-9.]+).*/\\1/" <<<"$2"; }  # FIELD LINE: the value of FIELD=
run_pair_pyodbc() {
  local name="$1"; shift
  local ours theirs
  ours=$("${pyclient[@]}" VL40Bench "$name" "$runs" "$@")
  theirs=$("${pyclient[@]}" SQLiteBench "$name" "$runs" "$@")
  awk -v n="$name" -v a="$(field fetchall_s "$ours")" -v b="$(field fetchall_s "$theirs")" \
      -v c="$(field fetchmany_s "$ours")" -v d="$(field fetchmany_s "$theirs")" \
      -v e="$(field peak_rss_kib "$ours")" -v f="$(field peak_rss_kib "$theirs")" \
    'BEGIN { printf "%-12s %12.3f %12.3f %8.2f %12.3f %12.3f %8.2f %14.1f %14.1f\n", n, a, b, (b > 0 ? a / b : 0), c, d, (d > 0 ? c / d : 0), e / 1024, f / 1024 }'
  local orows trows
  orows=$(field rows "$ours"); trows=$(field rows "$theirs")
  if [ "$orows" != "$trows" ]; then echo "  rows differ: vl40 $orows, sqlite $trows" >&2; fi
}
for q in "${queries[@]}"; do
  run_pair_pyodbc "${q%%|*}" "${q#*|}"
done
run_pair_pyodbc lookup "$lookup_sql" --lookup 10000 "$lookup_keys"

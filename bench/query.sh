#!/usr/bin/env bash
# Query benchmark, side by side with the SQLite ODBC driver on the same data: writes a
# company with SPLITS audit-trail splits (default 1,000,000) by WRITER (bench/company.sh:
# "generator", the default, or "second"), copies its benchmark tables into SQLite through
# the driver (load_sqlite.py), registers both drivers in a private unixODBC configuration
# and runs each query through the same C client (query_bench.c: prepare, execute, bind
# every column, fetch every row), then through pyodbc with its defaults (query_pyodbc.py:
# fetchmany(1000) and fetchall), one process per query so that each reports its own peak
# resident memory. Warm cache: best of RUNS runs. Then the raw block-read rate of the
# split file (record_read_bench --scan) and the two scan ratios.
#
# The queries (AUDIT_SPLIT unless named):
#   scan_filter  one condition on a stored number (AMOUNT_PAID > 500)
#   filter_two   two conditions on stored numbers, AMOUNT_PAID > P AND HEADER_NUMBER > Q,
#                P and Q taken from the data so that about 4% of the splits pass
#   max_paid     SELECT MAX(AMOUNT_PAID): a full scan that reads one column
#   count_all    SELECT COUNT(*)
#   group_by     NOMINAL_CODE, SUM(AMOUNT_PAID), COUNT(*) GROUP BY NOMINAL_CODE
#   group_net    the same with SUM(NET_AMOUNT), a derived column
#   order_by     TRAN_NUMBER, DETAILS, AMOUNT_PAID ORDER BY DETAILS (no index)
#   join         AUDIT_HEADER with its splits, every header
#   join_month   the same for the headers of one month (the month of the middle header)
#   extract      14 stored columns of every split
#   select_star  SELECT * (stored and derived columns; pyodbc streams it, no fetchall)
#   lookup       1,000 single-row lookups of SALES_LEDGER by ACCOUNT_REF, one prepared
#                statement executed with each key
#   lookup_text  the same 1,000 lookups, each a new text with the key as a literal,
#                executed directly
#   bench/query.sh [SPLITS] [RUNS] [WRITER]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
splits="${1:-1000000}"
runs="${2:-3}"
writer="${3:-generator}"

if [ ! -e /usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so ] && ! ldconfig -p | grep -q libsqlite3odbc; then
  (apt-get install -y libsqliteodbc || (apt-get update && apt-get install -y libsqliteodbc)) >/dev/null
fi
sqlite_driver="$(ls /usr/lib/*/odbc/libsqlite3odbc.so 2>/dev/null | head -1)"

source "$root/bench/company.sh"

company_name="$(basename "$company")"
sqlite_db="$company.sqlite"
odbc="$data/odbc-$company_name"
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
Database=$sqlite_db
INI
export ODBCSYSINI="$odbc" ODBCINI="$odbc/odbc.ini" VL40_ROOT="$data/root"

# Loaded again whenever the loader or the company changed since.
if [ ! -e "$sqlite_db.complete" ] || [ "$root/bench/load_sqlite.py" -nt "$sqlite_db.complete" ] ||
   [ "$company/.complete" -nt "$sqlite_db.complete" ]; then
  rm -f "$sqlite_db"
  /usr/bin/python3 "$root/bench/load_sqlite.py" VL40Bench "$sqlite_db"
  touch "$sqlite_db.complete"
fi

# The constants of filter_two and join_month, from the data (the SQLite copy).
read -r total header_cut paid_cut month_first month_last < <(/usr/bin/python3 - "$sqlite_db" <<'PY'
import calendar, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
one = lambda sql, *args: db.execute(sql, args).fetchone()[0]  # noqa: E731
n = one("SELECT COUNT(*) FROM AUDIT_SPLIT")
header_cut = one("SELECT HEADER_NUMBER FROM AUDIT_SPLIT ORDER BY HEADER_NUMBER LIMIT 1 OFFSET ?", n // 2)
paid_cut = one("SELECT AMOUNT_PAID FROM AUDIT_SPLIT WHERE HEADER_NUMBER > ? "
               "ORDER BY AMOUNT_PAID DESC LIMIT 1 OFFSET ?", header_cut, n * 4 // 100)
headers = one("SELECT COUNT(*) FROM AUDIT_HEADER")
day = one("SELECT DATE FROM AUDIT_HEADER ORDER BY HEADER_NUMBER LIMIT 1 OFFSET ?", headers // 2)
year, month = int(day[:4]), int(day[5:7])
last = calendar.monthrange(year, month)[1]
print(n, header_cut, f"{paid_cut:.2f}", f"{year:04d}-{month:02d}-01", f"{year:04d}-{month:02d}-{last:02d}")
PY
)

split_columns="TRAN_NUMBER, DATE, NOMINAL_CODE, DETAILS, USER_NAME, EXTRA_REF, DISPUTED, DEPT_NUMBER, DELETED_FLAG, AMOUNT_PAID, FOREIGN_AMOUNT_PAID, HEADER_NUMBER, SPLIT_NUMBER, DATE_ENTERED"
join="SELECT AUDIT_HEADER.HEADER_NUMBER, AUDIT_HEADER.DETAILS, AUDIT_SPLIT.TRAN_NUMBER, AUDIT_SPLIT.AMOUNT_PAID FROM AUDIT_HEADER, AUDIT_SPLIT WHERE AUDIT_HEADER.HEADER_NUMBER = AUDIT_SPLIT.HEADER_NUMBER"
queries=(
  "scan_filter|SELECT TRAN_NUMBER, DATE, NOMINAL_CODE, AMOUNT_PAID FROM AUDIT_SPLIT WHERE AMOUNT_PAID > 500"
  "filter_two|SELECT TRAN_NUMBER, DATE, NOMINAL_CODE, AMOUNT_PAID FROM AUDIT_SPLIT WHERE AMOUNT_PAID > $paid_cut AND HEADER_NUMBER > $header_cut"
  "max_paid|SELECT MAX(AMOUNT_PAID) FROM AUDIT_SPLIT"
  "count_all|SELECT COUNT(*) FROM AUDIT_SPLIT"
  "group_by|SELECT NOMINAL_CODE, SUM(AMOUNT_PAID), COUNT(*) FROM AUDIT_SPLIT GROUP BY NOMINAL_CODE"
  "group_net|SELECT NOMINAL_CODE, SUM(NET_AMOUNT), SUM(AMOUNT_PAID), COUNT(*) FROM AUDIT_SPLIT GROUP BY NOMINAL_CODE"
  "order_by|SELECT TRAN_NUMBER, DETAILS, AMOUNT_PAID FROM AUDIT_SPLIT ORDER BY DETAILS"
  "join|$join"
  "join_month|$join AND AUDIT_HEADER.DATE BETWEEN {d '$month_first'} AND {d '$month_last'}"
  "extract|SELECT $split_columns FROM AUDIT_SPLIT"
  "select_star|SELECT * FROM AUDIT_SPLIT"
)
lookups=1000
lookup_sql="SELECT ACCOUNT_REF, NAME, BALANCE FROM SALES_LEDGER WHERE ACCOUNT_REF = ?"
lookup_keys="SELECT ACCOUNT_REF FROM SALES_LEDGER"

echo "== $writer company, $total splits ($company)"
echo "   filter_two: AMOUNT_PAID > $paid_cut AND HEADER_NUMBER > $header_cut;" \
  "join_month: $month_first to $month_last; best of $runs runs"

field() { sed -nE "s/.* $1=([0-9.]+|-)( .*)?$/\\1/p" <<<"$2"; }  # FIELD LINE: the value of FIELD=
declare -A c_secs py_all py_many rows_of

echo
echo "C client (prepare, execute, bind, fetch):"
printf "%-12s %10s %10s %10s %8s %13s %13s\n" query rows vl40_s sqlite_s ratio vl40_rss_MiB sqlite_rss_MiB
client="$build/bench/query_bench"
run_pair() {
  local name="$1"; shift
  local ours theirs
  ours=$("$client" VL40Bench "$name" "$runs" "$@")
  theirs=$("$client" SQLiteBench "$name" "$runs" "$@")
  local orows trows
  orows=$(sed -E 's/.*rows=([0-9]+).*/\1/' <<<"$ours"); trows=$(sed -E 's/.*rows=([0-9]+).*/\1/' <<<"$theirs")
  c_secs[$name]=$(sed -E 's/.*seconds=([0-9.]+).*/\1/' <<<"$ours")
  rows_of[$name]=$orows
  awk -v n="$name" -v r="$orows" -v a="${c_secs[$name]}" -v b="$(sed -E 's/.*seconds=([0-9.]+).*/\1/' <<<"$theirs")" \
      -v c="$(sed -E 's/.*peak_rss_kib=([0-9]+).*/\1/' <<<"$ours")" \
      -v d="$(sed -E 's/.*peak_rss_kib=([0-9]+).*/\1/' <<<"$theirs")" \
    'BEGIN { printf "%-12s %10d %10.3f %10.3f %8.2f %13.1f %13.1f\n", n, r, a, b, (b > 0 ? a / b : 0), c / 1024, d / 1024 }'
  if [ "$orows" != "$trows" ]; then echo "  rows differ: vl40 $orows, sqlite $trows" >&2; fi
}
for q in "${queries[@]}"; do
  run_pair "${q%%|*}" "${q#*|}"
done
run_pair lookup "$lookup_sql" --lookup "$lookups" "$lookup_keys"
run_pair lookup_text "$lookup_sql" --lookup-text "$lookups" "$lookup_keys"

# The same queries through pyodbc (Debian's /usr/bin/python3).
echo
echo "pyodbc (fetchall / fetchmany(1000); rss: peak while streaming with fetchmany, then holding every row with fetchall):"
printf "%-12s %10s %10s %6s %10s %10s %6s %9s %9s %9s %9s\n" query vl40_all_s sqlite_all_s ratio \
  vl40_many_s sqlite_many_s ratio vl40_rss sqlite_rss vl40_held sqlite_held
pyclient=(/usr/bin/python3 "$root/bench/query_pyodbc.py")
run_pair_pyodbc() {
  local name="$1"; shift
  local ours theirs
  ours=$("${pyclient[@]}" VL40Bench "$name" "$runs" "$@")
  theirs=$("${pyclient[@]}" SQLiteBench "$name" "$runs" "$@")
  py_all[$name]=$(field fetchall_s "$ours")
  py_many[$name]=$(field fetchmany_s "$ours")
  awk -v n="$name" -v a="${py_all[$name]}" -v b="$(field fetchall_s "$theirs")" \
      -v c="${py_many[$name]}" -v d="$(field fetchmany_s "$theirs")" \
      -v e="$(field peak_rss_kib "$ours")" -v f="$(field peak_rss_kib "$theirs")" \
      -v g="$(field peak_all_kib "$ours")" -v h="$(field peak_all_kib "$theirs")" '
    function secs(x) { return x == "-" ? sprintf("%10s", "-") : sprintf("%10.3f", x) }
    function ratio(x, y) { return (x == "-" || y == "-" || y == 0) ? sprintf("%6s", "-") : sprintf("%6.2f", x / y) }
    BEGIN { printf "%-12s %s %s %s %s %s %s %9.1f %9.1f %9.1f %9.1f\n", n, secs(a), secs(b), ratio(a, b),
            secs(c), secs(d), ratio(c, d), e / 1024, f / 1024, g / 1024, h / 1024 }'
  local orows trows
  orows=$(field rows "$ours"); trows=$(field rows "$theirs")
  if [ "$orows" != "$trows" ]; then echo "  rows differ: vl40 $orows, sqlite $trows" >&2; fi
}
for q in "${queries[@]}"; do
  name="${q%%|*}"
  if [ "$name" = select_star ]; then
    run_pair_pyodbc "$name" "${q#*|}" --stream
  else
    run_pair_pyodbc "$name" "${q#*|}"
  fi
done
run_pair_pyodbc lookup "$lookup_sql" --lookup "$lookups" "$lookup_keys"
run_pair_pyodbc lookup_text "$lookup_sql" --lookup-text "$lookups" "$lookup_keys"

# The raw read of the split file and the scan ratios (goals: each at most 2).
scan=$("$build/bench/record_read_bench" --scan "$company/SPLITS.DTA" 388)
raw=$(field block_s "$scan")
echo
awk -v r="$(field records "$scan")" -v b="$(field bytes "$scan")" -v s="$raw" -v rate="$(field block_mib_s "$scan")" \
    -v rs="$(field read_s "$scan")" \
  'BEGIN { printf "raw block read of SPLITS.DTA (record_read_bench --scan): %d records, %.0f MiB in %.3f s: %.0f MiB/s, %.0f records/s (plain read(2): %.3f s)\n", r, b / 1048576, s, rate, r / s, rs }'
awk -v f="${c_secs[filter_two]}" -v m="${c_secs[max_paid]}" -v pf="${py_all[filter_two]}" \
    -v pm="${py_all[max_paid]}" -v raw="$raw" -v rows="${rows_of[filter_two]}" -v total="$total" '
  BEGIN {
    printf "filter_two selects %d of %d splits (%.1f%%)\n", rows, total, 100 * rows / total
    printf "%-34s %10s %10s\n", "ratio (goal: at most 2)", "C client", "pyodbc"
    printf "%-34s %10.2f %10.2f\n", "filter_two / max_paid", f / m, pf / pm
    printf "%-34s %10.2f %10.2f\n", "max_paid / raw block read", m / raw, pm / raw
  }'

#!/usr/bin/env bash
# Derived columns benchmark: what computing the derived columns costs beside reading the
# stored ones, on the company of bench/query.sh (SPLITS audit-trail splits, default
# 1,000,000), through the C client of the query benchmark (prepare, execute, bind every
# column, fetch every row). Warm cache: best of RUNS runs. Prints seconds, rows per second
# and peak memory per query:
#   aging          AUDIT_HEADER with every aging column
#   aging_pymt     the same with a payment cut-off date (PYMTDATE): the allocations of
#                  every split are walked
#   split_stored   AUDIT_SPLIT, every stored column
#   split_derived  AUDIT_SPLIT, every derived column (43)
#   split_star     SELECT * FROM AUDIT_SPLIT (its 21 stored columns and 43 derived ones)
#   count_derived  COUNT(*) of AUDIT_SPLIT with conditions on derived columns that hold for
#                  every row (the header, bank and department looked up, the aging computed),
#                  beside count_stored with one condition on a stored column: the cost of the
#                  rules alone, without fetching
#   journal_star   SELECT * FROM AUDIT_JOURNAL (1-3 lines per split)
#   split_plain    AUDIT_SPLIT, the split's number, date, nominal and tax codes (one row per
#                  split)
#   vat_lines      AUDIT_VAT, the same columns with each VAT line's box, amount, group and
#                  name (0-4 rows per split, the split's values computed once)
#   vat_star       SELECT * FROM AUDIT_VAT
#   vat_return     the VAT return of a quarter, SELECT VAT_BOX, SUM(AMOUNT) FROM AUDIT_VAT
#                  WHERE DATE BETWEEN ... GROUP BY VAT_BOX (the dates as literals: the C
#                  client binds no parameters); its rows are the boxes, every split is read
#   columns        SQLColumns over every table
#   bench/derived.sh [SPLITS] [RUNS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
splits="${1:-1000000}"
runs="${2:-3}"

source "$root/bench/company.sh"
odbc="$data/odbc-derived"
mkdir -p "$odbc" "$data/root"
cat >"$odbc/odbcinst.ini" <<INI
[VL40]
Driver=$build/src/odbc/libvl40odbc.so
INI
cat >"$odbc/odbc.ini" <<INI
[VL40Bench]
Driver=VL40
DataPathname=$company
INI
export ODBCSYSINI="$odbc" ODBCINI="$odbc/odbc.ini" VL40_ROOT="$data/root"

aging="AGED_BALANCE, AGED_FUTURE, AGED_CURRENT, AGED_30, AGED_60, AGED_90, AGED_OLDER, AGED_CUM_CURRENT, AGED_CUM_30, AGED_CUM_60, AGED_CUM_90, FOREIGN_AGED_BALANCE, FOREIGN_AGED_FUTURE, FOREIGN_AGED_CURRENT, FOREIGN_AGED_30, FOREIGN_AGED_60, FOREIGN_AGED_90, FOREIGN_AGED_OLDER, FOREIGN_AGED_CUM_CURRENT, FOREIGN_AGED_CUM_30, FOREIGN_AGED_CUM_60, FOREIGN_AGED_CUM_90"
# Every stored column of AUDIT_SPLIT (derivation 0 for the split table), as the catalog has them.
stored="TRAN_NUMBER, DATE, NOMINAL_CODE, USER_NAME, DETAILS, EXTRA_REF, DISPUTED, DEPT_NUMBER, DELETED_FLAG, AMOUNT_PAID, FOREIGN_AMOUNT_PAID, HEADER_NUMBER, VAT_FLAG_CODE, DATE_ENTERED, VAT_RECONCILED_DATE, DISPUTE_CODE, FUND_ID, VAT_LEDGER_RETURN_ID, RECORD_CREATE_DATE, RECORD_MODIFY_DATE, RECORD_DELETED"
derived="TYPE, ACCOUNT_REF, BANK_CODE, INV_REF, STMT_TEXT, BANK_FLAG, VAT_FLAG, PAID_FLAG, PAID_STATUS, DEPT_NAME, TAX_CODE, NET_AMOUNT, TAX_AMOUNT, GROSS_AMOUNT, PAYMENT, OUTSTANDING, FOREIGN_NET_AMOUNT, FOREIGN_TAX_AMOUNT, FOREIGN_GROSS_AMOUNT, AGED_BALANCE, AGED_FUTURE, AGED_CURRENT, AGED_30, AGED_60, AGED_90, AGED_OLDER, AGED_CUM_CURRENT, AGED_CUM_30, AGED_CUM_60, AGED_CUM_90, FOREIGN_AGED_BALANCE, FOREIGN_AGED_FUTURE, FOREIGN_AGED_CURRENT, FOREIGN_AGED_30, FOREIGN_AGED_60, FOREIGN_AGED_90, FOREIGN_AGED_OLDER, FOREIGN_AGED_CUM_CURRENT, FOREIGN_AGED_CUM_30, FOREIGN_AGED_CUM_60, FOREIGN_AGED_CUM_90, SPLIT_NUMBER, DATE_FLAG"
# The payment cut-off: the end of the financial year the generator writes.
pymt=$(( ( $(date -d 2025-03-31 +%s) - $(date -d 1970-01-01 +%s) ) / 86400 + 1 ))
queries=(
  "aging|VL40Bench|SELECT TRAN_NUMBER, TYPE, ACCOUNT_REF, $aging FROM AUDIT_HEADER"
  "aging_pymt|DSN=VL40Bench;PYMTDATE=$pymt|SELECT TRAN_NUMBER, TYPE, ACCOUNT_REF, $aging FROM AUDIT_HEADER"
  "split_stored|VL40Bench|SELECT $stored FROM AUDIT_SPLIT"
  "split_derived|VL40Bench|SELECT $derived FROM AUDIT_SPLIT"
  "split_star|VL40Bench|SELECT * FROM AUDIT_SPLIT"
  "count_stored|VL40Bench|SELECT COUNT(*) FROM AUDIT_SPLIT WHERE AMOUNT_PAID < 1000000000"
  "count_derived|VL40Bench|SELECT COUNT(*) FROM AUDIT_SPLIT WHERE TYPE <> '~' AND ACCOUNT_REF <> '~' AND BANK_FLAG <> '~' AND VAT_FLAG <> '~' AND DEPT_NAME <> '~' AND OUTSTANDING < 1000000000 AND AGED_90 < 1000000000 AND FOREIGN_AGED_90 < 1000000000 AND DATE_FLAG >= 0"
  "journal_star|VL40Bench|SELECT * FROM AUDIT_JOURNAL"
  "split_plain|VL40Bench|SELECT SPLIT_NUMBER, DATE, NOMINAL_CODE, TAX_CODE FROM AUDIT_SPLIT"
  "vat_lines|VL40Bench|SELECT SPLIT_NUMBER, DATE, NOMINAL_CODE, TAX_CODE, VAT_BOX, AMOUNT, VAT_TRAN, VAT_TRAN_NAME FROM AUDIT_VAT"
  "vat_star|VL40Bench|SELECT * FROM AUDIT_VAT"
  "vat_return|VL40Bench|SELECT VAT_BOX, SUM(AMOUNT) FROM AUDIT_VAT WHERE DATE BETWEEN {d '2024-04-01'} AND {d '2024-06-30'} GROUP BY VAT_BOX"
  "columns|VL40Bench|--columns"
)
client="$build/bench/query_bench"
printf "%-14s %10s %12s %14s %14s\n" query rows seconds rows_per_s peak_rss_MiB
for q in "${queries[@]}"; do
  IFS='|' read -r name dsn sql <<<"$q"
  out=$("$client" "$dsn" "$name" "$runs" "$sql")
  rows=$(sed -E 's/.*rows=([0-9]+).*/\1/' <<<"$out")
  secs=$(sed -E 's/.*seconds=([0-9.]+).*/\1/' <<<"$out")
  rss=$(sed -E 's/.*peak_rss_kib=([0-9]+).*/\1/' <<<"$out")
  awk -v n="$name" -v r="$rows" -v s="$secs" -v m="$rss" \
    'BEGIN { printf "%-14s %10d %12.3f %14.0f %14.1f\n", n, r, s, (s > 0 ? r / s : 0), m / 1024 }'
done

#!/usr/bin/env bash
# The main job: builds the driver, registers it with unixODBC in a private
# configuration inside the build folder (no system file is touched), and asks the
# demo company a few questions through real ODBC clients, isql and pyodbc. The exit
# status is that of those steps.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"

build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVL40_TESTS=OFF -DVL40_WERROR=ON \
  >/dev/null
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
# A few telling questions, asked through two real clients: isql (bytes through, UTF-8
# in and out) and pyodbc (Debian's /usr/bin/python3). Text is delivered as UTF-8; the
# company stores it in Windows-1252.
queries=(
  "SELECT ACCOUNT_REF, NAME, BALANCE FROM SALES_LEDGER ORDER BY BALANCE DESC"
  "SELECT ACCOUNT_REF, NAME FROM SALES_LEDGER WHERE NAME LIKE '%£%' OR NAME = 'Café Étoile'"
  "SELECT NOMINAL_LEDGER.ACCOUNT_REF, NOMINAL_LEDGER.NAME, COUNT(*) AS SPLITS, SUM(AUDIT_SPLIT.AMOUNT_PAID) AS PAID FROM NOMINAL_LEDGER, AUDIT_SPLIT WHERE NOMINAL_LEDGER.ACCOUNT_REF = AUDIT_SPLIT.NOMINAL_CODE GROUP BY NOMINAL_LEDGER.ACCOUNT_REF, NOMINAL_LEDGER.NAME ORDER BY NOMINAL_LEDGER.ACCOUNT_REF"
  "SELECT AUDIT_HEADER.HEADER_NUMBER, AUDIT_HEADER.INV_REF, AUDIT_HEADER.DETAILS, AUDIT_SPLIT.AMOUNT_PAID FROM AUDIT_HEADER, AUDIT_SPLIT WHERE AUDIT_HEADER.HEADER_NUMBER = AUDIT_SPLIT.HEADER_NUMBER AND AUDIT_SPLIT.NOMINAL_CODE = '4002'"
  "SELECT ACCOUNT_REF, SUM(OUTSTANDING) AS OUTSTANDING, SUM(AGED_CURRENT) AS CURRENT_, SUM(AGED_30) AS DAYS_30, SUM(AGED_60) AS DAYS_60, SUM(AGED_OLDER) AS OLDER FROM AUDIT_HEADER WHERE TYPE IN ('SI', 'SC', 'SA', 'SP') GROUP BY ACCOUNT_REF"
  "SELECT NOMINAL_CODE, SUM(AMOUNT) AS BALANCE FROM AUDIT_JOURNAL WHERE NOMINAL_CODE <> '' GROUP BY NOMINAL_CODE"
)
export LANG=C.UTF-8 LC_ALL=C.UTF-8

echo "== isql VL40Demo"
isql_out="$(printf '%s\n' "${queries[@]}" | isql -b -v VL40Demo 2>&1)" || {
  echo "$isql_out"; echo "isql failed" >&2; exit 1; }
echo "$isql_out"
# isql reports a failed statement but still ends with status 0.
if grep -q '^\[ISQL\]ERROR\|^\[[0-9A-Z]\{5\}\]' <<<"$isql_out"; then
  echo "a statement failed in isql" >&2
  exit 1
fi

echo "== pyodbc (DSN=VL40Demo)"
/usr/bin/python3 - VL40Demo "${queries[@]}" <<'PY'
import sys

import pyodbc

dsn, queries = sys.argv[1], sys.argv[2:]
with pyodbc.connect("DSN=" + dsn) as connection:  # autocommit off; commits at the end
    # pyodbc's defaults: text read as wide characters, which the driver hands out.
    cursor = connection.cursor()
    for sql in queries:
        cursor.execute(sql)
        names = [d[0] for d in cursor.description]
        shown = lambda v: "" if v is None else f"{v:.2f}" if isinstance(v, float) else str(v)
        rows = [[shown(v) for v in row] for row in cursor.fetchall()]
        widths = [max([len(n)] + [len(r[i]) for r in rows]) for i, n in enumerate(names)]
        print("\n" + sql)
        print("  ".join(n.ljust(w) for n, w in zip(names, widths)))
        for row in rows:
            print("  ".join(v.ljust(w) for v, w in zip(row, widths)))
    # A parameter as pyodbc binds it (str as UTF-16).
    cursor.execute("SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE NAME = ?", "Café Étoile")
    print("\nSELECT ACCOUNT_REF FROM SALES_LEDGER WHERE NAME = ?  ('Café Étoile') ->",
          [r[0] for r in cursor.fetchall()])
PY
echo "== done"

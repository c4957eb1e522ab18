# pyodbc reading the catalog of the demo company through the driver manager:
# cursor.tables() and cursor.columns(), and a type lookup. Run by catalog_test with the
# private configuration in force; the data source name is the only argument. Prints
# what differs and exits 1, or prints the closing line and exits 0.
import sys

import pyodbc

failures = []


def check(what, got, expected):
    if got != expected:
        failures.append(f"{what}: got {got!r}, expected {expected!r}")


connection = pyodbc.connect("DSN=" + sys.argv[1])  # autocommit off: SQLSetConnectOption
cursor = connection.cursor()

tables = cursor.tables().fetchall()
check("table count", len(tables), 103)
check("first table", tables[0].table_name, "COMPANY")
check("last table", tables[-1].table_name, "REMITTANCE")
check("table types", {t.table_type for t in tables}, {"TABLE"})
check("qualifiers and owners", {(t.table_qualifier, t.table_owner) for t in tables},
      {(None, None)})

columns = cursor.columns(table="SALES_LEDGER").fetchall()
check("SALES_LEDGER column count", len(columns), 141)
by_name = {c.column_name: c for c in columns if c.column_name in (
    "ACCOUNT_REF", "BALANCE", "CURRENCY", "RECORD_CREATE_DATE")}
account = by_name["ACCOUNT_REF"]
check("ACCOUNT_REF", (account.data_type, account.type_name, account.precision, account.length,
                      account.nullable, account.radix),
      (12, "VARCHAR", 8, 8, 0, 10))
check("BALANCE", (by_name["BALANCE"].data_type, by_name["BALANCE"].scale), (8, 2))
# Negative type codes keep their sign.
check("CURRENCY type", by_name["CURRENCY"].data_type, -6)
check("RECORD_CREATE_DATE", (by_name["RECORD_CREATE_DATE"].data_type,
                             by_name["RECORD_CREATE_DATE"].type_name), (11, None))
check("description", account.remarks, "Account reference (sales ledger)")

purchase = cursor.columns(table="PURCHASE_LEDGER").fetchall()
check("PURCHASE_LEDGER column count", len(purchase), 138)

dates = cursor.getTypeInfo(pyodbc.SQL_TYPE_DATE).fetchall()
check("date type", [(t.type_name, t.data_type) for t in dates], [("DATE", 9)])

check("ODBC version", connection.getinfo(pyodbc.SQL_DRIVER_ODBC_VER), "18.1")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("catalog read through pyodbc")

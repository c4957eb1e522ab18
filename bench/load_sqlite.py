# Copies the benchmark tables from the company (through the driver and pyodbc) into a
# SQLite database, with the same column names and the indexes the company files have,
# so that both drivers answer the same queries over the same data. AUDIT_SPLIT is copied
# whole, as SELECT * reads it through the driver: its stored columns and its derived ones
# (NET_AMOUNT, TAX_CODE, the aging as of the day of the copy...), so that SELECT * and
# the queries on derived columns read the same columns on both sides.
#   load_sqlite.py DSN SQLITE_FILE
import datetime
import sqlite3
import sys

import pyodbc

TABLES = {
    # table: (columns, indexes)
    "AUDIT_SPLIT": ("*", ["TRAN_NUMBER", "HEADER_NUMBER"]),
    "AUDIT_HEADER": (
        "HEADER_NUMBER, DATE, INV_REF, DETAILS, AMOUNT_PAID, DELETED_FLAG, ITEM_COUNT",
        ["HEADER_NUMBER"],
    ),
    "SALES_LEDGER": (
        "ACCOUNT_REF, NAME, BALANCE, CREDIT_LIMIT, TURNOVER_YTD, DATE_ACCOUNT_OPENED",
        ["ACCOUNT_REF"],
    ),
}

# pyodbc's description gives each column's Python type: the SQLite column types of
# the same values, so that numbers compare as numbers on both sides.
SQLITE_TYPES = {float: "REAL", int: "INTEGER", datetime.date: "DATE", datetime.datetime: "TEXT"}


def main():
    dsn, path = sys.argv[1], sys.argv[2]
    source = pyodbc.connect("DSN=" + dsn, autocommit=True)  # pyodbc's defaults
    target = sqlite3.connect(path)
    for table, (columns, indexes) in TABLES.items():
        cursor = source.cursor()
        cursor.execute(f"SELECT {columns} FROM {table}")
        names = [d[0] for d in cursor.description]
        types = [SQLITE_TYPES.get(d[1], "TEXT") for d in cursor.description]
        target.execute(f"DROP TABLE IF EXISTS {table}")
        target.execute(
            f"CREATE TABLE {table} (" + ", ".join(f"{n} {t}" for n, t in zip(names, types)) + ")"
        )
        marks = ", ".join("?" * len(names))
        while True:
            rows = cursor.fetchmany(10000)
            if not rows:
                break
            target.executemany(
                f"INSERT INTO {table} VALUES ({marks})",
                [tuple(str(v) if hasattr(v, "isoformat") else v for v in r) for r in rows],
            )
        for column in indexes:
            target.execute(f"CREATE INDEX {table}_{column} ON {table}({column})")
        target.commit()
        print(f"loaded {table}", file=sys.stderr)
    target.execute("ANALYZE")
    target.commit()


main()

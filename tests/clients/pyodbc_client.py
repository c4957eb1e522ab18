# pyodbc on the demo company with its defaults: a connection without autocommit,
# parameters as pyodbc binds them (str as UTF-16, int, big int, float, date, None),
# every column type of a ledger, description, tables(), columns(), commit and the
# connection as a context manager. Run by clients_test with the private configuration
# in force: python3 pyodbc_client.py DSN RAW_DSN. Prints what differs and exits 1, or
# prints the closing line and exits 0.
#
# Text is read with pyodbc's default decoding: wide (SQL_C_WCHAR, UTF-16 from the
# driver). Column names come through the driver manager's own conversion and are only
# tried in ASCII here: a name with "é" (an alias) would end in a stray character, the
# driver manager counting its UTF-8 bytes as characters.
import datetime
import sys

import pyodbc

failures = []


def check(what, got, expected):
    if isinstance(got, list):
        got = [tuple(g) if isinstance(g, pyodbc.Row) else g for g in got]
    if got != expected:
        failures.append(f"{what}: got {got!r}, expected {expected!r}")


dsn, raw_dsn = sys.argv[1], sys.argv[2]

connection = pyodbc.connect("DSN=" + dsn)
check("autocommit", connection.autocommit, False)
cursor = connection.cursor()

# ---- Text in UTF-8, both ways
# The default decoding gives the letters and nothing after them: no stray NUL or other
# character per "é", "É" or "£".
names = [r[0] for r in cursor.execute(
    "SELECT NAME FROM SALES_LEDGER WHERE ACCOUNT_REF IN ('CAFE001', 'MIXED01') "
    "ORDER BY ACCOUNT_REF").fetchall()]
check("default decoding", names, ["Café Étoile", "mIxEd CaSe Holdings £ Ltd"])
check("default decoding lengths", [len(n) for n in names], [11, 25])
rows = cursor.execute("SELECT ACCOUNT_REF, NAME, BALANCE FROM SALES_LEDGER "
                      "ORDER BY ACCOUNT_REF").fetchall()
check("customers", rows, [
    ("ACME001", "Acme Trading Ltd", 1800.36),
    ("BLANK01", "", 0.0),
    ("CAFE001", "Café Étoile", 2880.12),
    ("LONGNAME", "The Extremely Long Named Trading Company of Great Britain Lt", 798.95),
    ("MIXED01", "mIxEd CaSe Holdings £ Ltd", 722.4),
    ("ZULU001", "Zulu Imports", -561.93),
])
check("currency symbols",
      cursor.execute("SELECT CODE, SYMBOL FROM CURRENCY").fetchall(),
      [("GBP", "£"), ("USD", "$"), ("EUR", "€")])
# Literals in the statement text: equality, LIKE, and an accented letter.
check("= literal", cursor.execute(
    "SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE NAME = 'Café Étoile'").fetchall(),
    [("CAFE001",)])
check("LIKE '%£%'", cursor.execute(
    "SELECT ACCOUNT_REF FROM PURCHASE_LEDGER WHERE NAME LIKE '%£%'").fetchall(),
    [("OFFICE01",)])
check("LIKE 'É%'", cursor.execute(
    "SELECT NAME FROM PURCHASE_LEDGER WHERE NAME LIKE 'É%'").fetchall(),
    [("Énergie Électrique SA",)])

# ---- Parameters as pyodbc binds them
def one_column(sql, *params):
    return [r[0] for r in cursor.execute(sql, *params).fetchall()]


check("str parameter", one_column(
    "SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE NAME = ?", "Café Étoile"), ["CAFE001"])
check("str LIKE parameter", one_column(
    "SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE NAME LIKE ?", "%£%"), ["MIXED01"])
check("key parameter (index search)", one_column(
    "SELECT NAME FROM SALES_LEDGER WHERE ACCOUNT_REF = ?", "CAFE001"), ["Café Étoile"])
check("character outside the code page", one_column(
    "SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE NAME = ?", "Ωmega Ltd"), [])
check("int parameter", one_column(
    "SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE BALANCE > ? ORDER BY ACCOUNT_REF", 1000),
    ["ACME001", "CAFE001"])
check("float parameter", one_column(
    "SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE BALANCE < ?", -0.5), ["ZULU001"])
check("big int parameter", len(one_column(
    "SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE BALANCE < ?", 2 ** 40)), 6)
check("date parameter", one_column(
    "SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE DATE_ACCOUNT_OPENED < ? ORDER BY ACCOUNT_REF",
    datetime.date(2100, 1, 1)), ["ACME001", "CAFE001", "LONGNAME", "MIXED01", "ZULU001"])
check("None parameter", one_column(
    "SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE ACCOUNT_REF = ?", None), [])
check("mixed parameters", one_column(
    "SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE NAME LIKE ? AND BALANCE > ? AND "
    "DATE_ACCOUNT_OPENED > ?", "%é%", 100.0, datetime.date(2000, 1, 1)), ["CAFE001"])

# ---- Every column type of a ledger, with the Python type pyodbc makes of it
PYTHON_TYPES = {
    pyodbc.SQL_VARCHAR: str, pyodbc.SQL_CHAR: str, pyodbc.SQL_LONGVARCHAR: str,
    pyodbc.SQL_DOUBLE: float, pyodbc.SQL_FLOAT: float, pyodbc.SQL_REAL: float,
    pyodbc.SQL_INTEGER: int, pyodbc.SQL_SMALLINT: int, pyodbc.SQL_TINYINT: int,
    pyodbc.SQL_TYPE_DATE: datetime.date, pyodbc.SQL_TYPE_TIME: datetime.time,
    pyodbc.SQL_TYPE_TIMESTAMP: datetime.datetime,
    # The catalog's DATA_TYPE keeps the ODBC 2 numbers of the date types.
    9: datetime.date, 10: datetime.time, 11: datetime.datetime,
}
seen_types = set()
for table in ("SALES_LEDGER", "NOMINAL_LEDGER", "DEPARTMENT"):
    catalog = cursor.columns(table=table).fetchall()
    by_name = {c.column_name: c for c in catalog}
    # Columns whose derivation the driver does not carry out yet answer "Driver not
    # capable" (HYC00); every other column is read.
    readable = []
    for column in catalog:
        try:
            cursor.execute(f"SELECT {column.column_name} FROM {table}").fetchall()
            readable.append(column.column_name)
        except pyodbc.Error as error:
            if error.args[0] != "HYC00":
                failures.append(f"{table}.{column.column_name}: {error}")
    cursor.execute(f"SELECT {', '.join(readable)} FROM {table}")
    described = cursor.description
    check(f"{table} column count", len(described), len(readable))
    for row in cursor.fetchall():
        for (name, python_type, _, size, _, scale, nullable), value in zip(described, row):
            sql_type = by_name[name].data_type
            seen_types.add(sql_type)
            expected = PYTHON_TYPES.get(sql_type)
            if expected is None:
                failures.append(f"{table}.{name}: SQL type {sql_type} unexpected")
            elif value is not None and type(value) is not expected:
                failures.append(f"{table}.{name}: {type(value).__name__}, expected "
                                f"{expected.__name__}")
            if expected is not None and python_type is not expected:
                failures.append(f"{table}.{name}: description type {python_type}")
# Text, double, integers of three widths, date and timestamp all occurred.
for sql_type in (pyodbc.SQL_VARCHAR, pyodbc.SQL_DOUBLE, pyodbc.SQL_INTEGER,
                 pyodbc.SQL_SMALLINT, pyodbc.SQL_TINYINT, 9, 11):
    if sql_type not in seen_types:
        failures.append(f"no column of SQL type {sql_type} was read")

description = cursor.execute(
    "SELECT ACCOUNT_REF, NAME, BALANCE, DATE_ACCOUNT_OPENED FROM SALES_LEDGER").description
check("description", [(d[0], d[1], d[3], d[5]) for d in description], [
    ("ACCOUNT_REF", str, 8, 0), ("NAME", str, 60, 0), ("BALANCE", float, 15, 2),
    ("DATE_ACCOUNT_OPENED", datetime.date, 10, 0)])
check("fetchmany", len(cursor.execute("SELECT ACCOUNT_REF FROM SALES_LEDGER").fetchmany(4)), 4)

# ---- Catalog
tables = cursor.tables().fetchall()
check("table count", len(tables), 103)
check("SALES_LEDGER listed", [t.table_type for t in tables if t.table_name == "SALES_LEDGER"],
      ["TABLE"])
check("SALES_LEDGER columns", len(cursor.columns(table="SALES_LEDGER").fetchall()), 141)

# ---- Transactions: nothing changes, and commit and rollback say so
connection.commit()
connection.rollback()
connection.close()

with pyodbc.connect("DSN=" + dsn) as context:  # commits when the block ends
    check("inside with", context.cursor().execute(
        "SELECT NAME FROM NOMINAL_LEDGER WHERE NAME LIKE '%Café%'").fetchall(),
        [("Sales - Café Bar",)])

# ---- Charset=Raw: the stored Windows-1252 bytes, which pyodbc decodes itself
raw = pyodbc.connect("DSN=" + raw_dsn)
raw.setdecoding(pyodbc.SQL_CHAR, encoding="cp1252")
check("raw currency symbols", raw.cursor().execute(
    "SELECT SYMBOL FROM CURRENCY").fetchall(), [("£",), ("$",), ("€",)])
# Wide parameters are characters, converted whatever the setting.
check("raw str parameter", raw.cursor().execute(
    "SELECT ACCOUNT_REF FROM PURCHASE_LEDGER WHERE NAME = ?",
    "Énergie Électrique SA").fetchall(), [("ENERGIE1",)])
raw.close()

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("pyodbc: every check passed")

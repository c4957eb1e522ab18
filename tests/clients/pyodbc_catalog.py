# pyodbc with its defaults over the whole catalog of a company: the table list, every
# table's columns as SQLColumns gives them and as SELECT * describes them, and every row of
# every table fetched, each value checked against what its column's type can hold.
# Run by clients_test: python3 pyodbc_catalog.py CONNECTION_STRING EXPECTED_FILE, where
# EXPECTED_FILE holds one line per table in catalog order: the table name, then its
# column names. Prints what differs and exits 1, or prints the closing line and exits 0.
import datetime
import math
import sys

import pyodbc

connection_string, expected_file = sys.argv[1], sys.argv[2]
expected = []
with open(expected_file, encoding="ascii") as f:
    for line in f:
        words = line.split()
        if words:
            expected.append((words[0], words[1:]))

failures = []
rows_seen = {}


def fail(what):
    failures.append(what)


# A value of each Python type pyodbc gives, within what the driver's types can hold.
def impossible(value, type_code):
    if value is None:
        return None
    if type_code is str:
        if not isinstance(value, str):
            return "not text"
        if "\x00" in value:
            return "a NUL inside the text"
        return None
    if type_code is float:
        if not isinstance(value, float) or not math.isfinite(value):
            return "not a finite number"
        return None
    if type_code is int:
        if not isinstance(value, int) or not -2**31 <= value < 2**32:
            return "not a 32-bit integer"
        return None
    if type_code is datetime.date:
        # Day numbers run from 1 January 1970 to 4 June 2149.
        if not isinstance(value, datetime.date) or not 1970 <= value.year <= 2149:
            return "a date outside the day numbers"
        return None
    if type_code is datetime.datetime:
        if not isinstance(value, datetime.datetime):
            return "not a timestamp"
        return None
    if type_code is datetime.time:
        if not isinstance(value, datetime.time):
            return "not a time"
        return None
    return f"an unexpected type {type_code!r}"


connection = pyodbc.connect(connection_string)
cursor = connection.cursor()

tables = [row.table_name for row in cursor.tables()]
if tables != [name for name, _ in expected]:
    fail(f"tables: got {tables!r}")

for table, columns in expected:
    catalog = [row.column_name for row in cursor.columns(table=table)]
    if catalog != columns:
        fail(f"{table}: SQLColumns gave {catalog!r}")
    try:
        cursor.execute("SELECT * FROM " + table)
        names = [d[0] for d in cursor.description]
        types = [d[1] for d in cursor.description]
        if names != columns:
            fail(f"{table}: SELECT * described {names!r}")
        count = 0
        for row in cursor.fetchall():
            count += 1
            for name, type_code, value in zip(names, types, row):
                problem = impossible(value, type_code)
                if problem:
                    fail(f"{table} row {count} {name}: {value!r} is {problem}")
        rows_seen[table] = count
    except pyodbc.Error as error:
        fail(f"{table}: {error}")

empty = [t for t, _ in expected if rows_seen.get(t, 0) == 0]
print(f"{len(rows_seen)} tables read, {sum(rows_seen.values())} rows; empty: {' '.join(empty)}")

if failures:
    print("\n".join(failures[:200]))
    sys.exit(1)
print("pyodbc catalog: every check passed")

# pyodbc's ordinary query timeout while another process holds SALES.DTA exclusively:
# connect with a login timeout and read-only, as pyodbc offers them, set cnxn.timeout =
# 2 and run a SELECT that waits for the file: it ends with the timeout error (HYT00)
# within 2.5 s. Then, once the holder has let go, the same cursor runs it again and
# reads what a fresh connection reads.
#
# Run by busy_clients_test with the private configuration in force:
#   python3 pyodbc_timeout.py DSN SIGNALS
# It creates SIGNALS/timed-out when its statement has timed out and waits for
# SIGNALS/let-go before running it again. Prints what differs and exits 1, or prints
# the closing line and exits 0.
import os
import sys
import time

import pyodbc

dsn, signals = sys.argv[1], sys.argv[2]
query = "SELECT ACCOUNT_REF, NAME FROM SALES_LEDGER"
failures = []


def check(what, got, expected):
    if got != expected:
        failures.append(f"{what}: got {got!r}, expected {expected!r}")


connection = pyodbc.connect("DSN=" + dsn, timeout=5, readonly=True)
connection.timeout = 2
check("connection timeout", connection.timeout, 2)
cursor = connection.cursor()

started = time.monotonic()
try:
    cursor.execute(query)
    failures.append("the statement did not wait for the busy file")
except pyodbc.Error as error:
    took = time.monotonic() - started
    check("error state", error.args[0], "HYT00")
    if "Timeout expired" not in error.args[1]:
        failures.append(f"error message: {error.args[1]!r}")
    if not 2.0 <= took < 2.5:
        failures.append(f"the statement ended after {took:.3f} s, not within 2 to 2.5 s")
    print(f"pyodbc: the statement ended after {took:.3f} s with {error.args[0]}")

open(os.path.join(signals, "timed-out"), "w").close()
deadline = time.monotonic() + 30
while not os.path.exists(os.path.join(signals, "let-go")) and time.monotonic() < deadline:
    time.sleep(0.05)

rows = [tuple(row) for row in cursor.execute(query).fetchall()]
fresh = [tuple(row) for row in pyodbc.connect("DSN=" + dsn).execute(query).fetchall()]
if not fresh:
    failures.append("no rows")
check("rows after the holder let go", rows, fresh)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("pyodbc timeout: every check passed")

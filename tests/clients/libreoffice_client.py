# LibreOffice's database layer on the demo company, as Base reaches it: a headless
# soffice with a profile folder of its own, driven through UNO (Debian's python3-uno),
# opens sdbc:odbc:DSN as a Base data source whose "Character set" (Edit > Database >
# Properties, Additional Settings) is left at its default, "System", or set to a
# named one, and checks the catalog, a query with ORDER BY, a prepared statement with
# non-ASCII parameters and non-ASCII text read back.
#
# Run by libreoffice_test with the private configuration in force:
#   python3 libreoffice_client.py DSN EXPECTED_COLUMNS WORK_FOLDER PID_FILE CHARSET...
# with CHARSET "default" (the data source as Base creates it) or an IANA name such as
# UTF-8; soffice takes its locale, and so its system character set, from LANG.
# EXPECTED_COLUMNS has a line per table of the catalog: its name, then its columns.
# soffice's process id goes to PID_FILE as soon as it starts (the caller ends what is
# left of it should this script be killed), and this script ends soffice and its
# children by their ids whatever happens. Prints what differs and exits 1, or prints
# the closing line and exits 0.
import os
import signal
import subprocess
import sys
import time

import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.connection import NoConnectException
from com.sun.star.sdb.CommandType import COMMAND, TABLE

SOFFICE = "/usr/lib/libreoffice/program/soffice"
START_TIMEOUT = 120  # seconds; the first start fills the new profile folder

failures = []


def check(what, got, expected):
    if got != expected:
        failures.append(f"{what}: got {got!r}, expected {expected!r}")


def descendants(pid):
    """The ids of every process under `pid`, children first read from /proc."""
    found = []
    pending = [pid]
    while pending:
        parent = pending.pop()
        try:
            with open(f"/proc/{parent}/task/{parent}/children") as f:
                children = [int(c) for c in f.read().split()]
        except OSError:
            children = []
        found.extend(children)
        pending.extend(children)
    return found


def end_process_tree(process):
    """Ends `process` and its descendants by their ids: TERM, then KILL after 10 s."""
    pids = descendants(process.pid) + [process.pid]
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for pid in pids:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.time() + 10
        while time.time() < deadline:
            process.poll()
            if all(not os.path.exists(f"/proc/{pid}") or is_zombie(pid) for pid in pids):
                return
            time.sleep(0.1)


def is_zombie(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def start_office(work, pid_file, log):
    pipe_name = f"vl40-office-{os.getpid()}"
    profile = os.path.join(work, "office-profile")
    os.makedirs(profile, exist_ok=True)
    # soffice alone loads the driver: a sanitizer runtime the driver needs is preloaded
    # into it only (python3 itself does not take it).
    env = dict(os.environ)
    preload = env.pop("VL40_OFFICE_PRELOAD", "")
    if preload:
        env["LD_PRELOAD"] = preload
    process = subprocess.Popen(
        [SOFFICE, "--headless", "--invisible", "--nologo", "--norestore", "--nodefault",
         "--nolockcheck", f"-env:UserInstallation=file://{profile}",
         f"--accept=pipe,name={pipe_name};urp;StarOffice.ComponentContext"],
        stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, env=env)
    with open(pid_file, "w") as f:
        f.write(f"{process.pid}\n")
    return process, pipe_name


def connect_to_office(process, pipe_name):
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext(
        "com.sun.star.bridge.UnoUrlResolver", local)
    deadline = time.time() + START_TIMEOUT
    while True:
        try:
            return resolver.resolve(
                f"uno:pipe,name={pipe_name};urp;StarOffice.ComponentContext")
        except NoConnectException:
            if process.poll() is not None:
                raise RuntimeError(f"soffice ended with status {process.returncode}")
            if time.time() > deadline:
                raise RuntimeError(f"soffice did not accept within {START_TIMEOUT} s")
            time.sleep(0.5)


def properties(**values):
    result = []
    for name, value in values.items():
        p = PropertyValue()
        p.Name = name
        p.Value = value
        result.append(p)
    return tuple(result)


def rows_of(result_set, count):
    rows = []
    while result_set.next():
        rows.append(tuple(result_set.getString(i) for i in range(1, count + 1)))
    return rows


def query_rows(context, connection, sql, count):
    """The rows of `sql` as Base shows a query saved with "Run SQL command directly"."""
    row_set = context.ServiceManager.createInstanceWithContext("com.sun.star.sdb.RowSet", context)
    try:
        row_set.ActiveConnection = connection
        row_set.CommandType = COMMAND
        row_set.Command = sql
        row_set.EscapeProcessing = False
        row_set.execute()
        return rows_of(row_set, count)
    finally:
        row_set.dispose()


def table_rows(context, connection, table, count):
    """The first rows of `table` as Base shows it when the table is opened: a row set over
    the table, whose SELECT Base writes itself with the names quoted."""
    row_set = context.ServiceManager.createInstanceWithContext("com.sun.star.sdb.RowSet", context)
    try:
        row_set.ActiveConnection = connection
        row_set.CommandType = TABLE
        row_set.Command = table
        row_set.execute()
        return rows_of(row_set, count)
    finally:
        row_set.dispose()


def parsed_query_rows(connection, sql, count, parameters=()):
    """The rows of `sql` as Base runs a query it parses itself (the design view's queries,
    forms and reports): the statement prepared as a Base command, which Base writes again
    with the names quoted by the driver's quote character, and its parameters."""
    prepared = connection.prepareCommand(sql, COMMAND)
    for index, value in enumerate(parameters, start=1):
        prepared.setString(index, value)
    return rows_of(prepared.executeQuery(), count)


def open_connection(context, dsn, charset):
    """A connection as Base opens it: a data source whose URL is sdbc:odbc:DSN, its
    "Character set" left at the default or set to `charset`, no user or password."""
    databases = context.ServiceManager.createInstanceWithContext(
        "com.sun.star.sdb.DatabaseContext", context)
    source = databases.createInstance()
    source.URL = f"sdbc:odbc:{dsn}"
    if charset is not None:
        source.Info = properties(CharSet=charset)
    return source.getConnection("", "")


def check_connection(context, dsn, charset, catalog):
    where = f"CharSet {charset!r}" if charset is not None else "default CharSet"
    connection = open_connection(context, dsn, charset)
    try:
        meta = connection.getMetaData()
        tables = rows_of(meta.getTables(None, "%", "%", ("TABLE",)), 3)
        check(f"{where}: table names", sorted(t[2] for t in tables), sorted(catalog))
        # A principal table and one whose columns are mostly derived.
        for table in ("SALES_LEDGER", "AUDIT_HEADER"):
            columns = rows_of(meta.getColumns(None, "%", table, "%"), 4)
            check(f"{where}: columns of {table}", [c[3] for c in columns], catalog[table])

        # The query as a saved Base query with "Run SQL command directly" runs it (a
        # row set, the statement sent as written), and as a statement whose SQL Base
        # rewrites first (names quoted with the driver's quote character).
        statement = connection.createStatement()
        by_balance = "SELECT ACCOUNT_REF, NAME, BALANCE FROM SALES_LEDGER ORDER BY BALANCE DESC"
        for how, rows in (("saved direct query", query_rows(context, connection, by_balance, 3)),
                          ("statement", rows_of(statement.executeQuery(by_balance), 3))):
            check(f"{where}: ORDER BY, {how}", rows, [
                ("CAFE001", "Café Étoile", "2880.12"),
                ("ACME001", "Acme Trading Ltd", "1800.36"),
                ("LONGNAME", "The Extremely Long Named Trading Company of Great Britain Lt",
                 "798.95"),
                ("MIXED01", "mIxEd CaSe Holdings £ Ltd", "722.4"),
                ("BLANK01", "", "0"),
                ("ZULU001", "Zulu Imports", "-561.93"),
            ])
        # Opening a table, and queries Base parses and writes again itself.
        opened = table_rows(context, connection, "CURRENCY", 3)
        check(f"{where}: the CURRENCY table opened", [r[1:3] for r in opened],
              [("GBP", "£"), ("USD", "$"), ("EUR", "€")])
        check(f"{where}: parsed query", parsed_query_rows(
            connection, "SELECT ACCOUNT_REF, NAME FROM SALES_LEDGER WHERE BALANCE > 1000 "
            "ORDER BY NAME", 2),
            [("ACME001", "Acme Trading Ltd"), ("CAFE001", "Café Étoile")])
        check(f"{where}: parsed query with a parameter", parsed_query_rows(
            connection, "SELECT ACCOUNT_REF, NAME FROM SALES_LEDGER WHERE NAME = ?", 2,
            ("Café Étoile",)),
            [("CAFE001", "Café Étoile")])
        check(f"{where}: literal with £", rows_of(statement.executeQuery(
            "SELECT ACCOUNT_REF FROM PURCHASE_LEDGER WHERE NAME LIKE '%£%'"), 1),
            [("OFFICE01",)])
        check(f"{where}: currency symbols", rows_of(statement.executeQuery(
            "SELECT CODE, SYMBOL FROM CURRENCY"), 2),
            [("GBP", "£"), ("USD", "$"), ("EUR", "€")])

        prepared = connection.prepareStatement(
            "SELECT ACCOUNT_REF, NAME FROM SALES_LEDGER WHERE NAME = ?")
        for name, expected in (("Café Étoile", [("CAFE001", "Café Étoile")]),
                               ("mIxEd CaSe Holdings £ Ltd",
                                [("MIXED01", "mIxEd CaSe Holdings £ Ltd")]),
                               ("Cafe Etoile", []),
                               ("Ωmega Ltd", [])):
            prepared.setString(1, name)
            check(f"{where}: parameter {name!r}", rows_of(prepared.executeQuery(), 2), expected)
        # A result column named with a non-ASCII alias comes back as written. Base's own
        # SQL rewriting leaves out the AS that the driver needs before an alias, so
        # this goes as Base's "Run SQL command directly" sends it.
        direct = connection.createStatement()
        direct.EscapeProcessing = False
        aliased = direct.executeQuery("SELECT NAME AS \"Société\" FROM SALES_LEDGER")
        check(f"{where}: alias", aliased.getMetaData().getColumnName(1), "Société")
    finally:
        connection.close()


def main():
    dsn, expected_columns, work, pid_file = sys.argv[1:5]
    # Each further argument is a character set to try, "default" for Base's default.
    charsets = [None if c == "default" else c for c in sys.argv[5:]]
    catalog = {}
    with open(expected_columns, encoding="utf-8") as f:
        for line in f:
            words = line.split()
            catalog[words[0]] = words[1:]

    # What soffice prints (a sanitizer's report among it) goes to WORK_FOLDER/soffice.log.
    log = open(os.path.join(work, "soffice.log"), "ab")
    process, pipe_name = start_office(work, pid_file, log)
    # A TERM from the caller (a test timeout) still ends soffice.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(3))
    try:
        context = connect_to_office(process, pipe_name)
        for charset in charsets:
            try:
                check_connection(context, dsn, charset, catalog)
            except Exception as e:  # a UNO exception: what it says is the failure
                failures.append(f"CharSet {charset!r}: {type(e).__name__}: "
                                f"{getattr(e, 'Message', e)}")
    finally:
        end_process_tree(process)

    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("LibreOffice: every check passed")


if __name__ == "__main__":
    main()

# The query benchmark through pyodbc: one query against one data source, every row
# read with fetchmany(1000) and again with fetchall(), best of RUNS runs each, in one
# process per query so that the peak resident memory is the query's own. One line:
#
#   <dsn> <name> rows=<n> fetchall_s=<s> fetchmany_s=<s> peak_rss_kib=<kib> peak_all_kib=<kib>
#
# peak_rss_kib is the peak after the fetchmany runs (the rows streamed: driver, driver
# manager and pyodbc), peak_all_kib after the fetchall runs too (every row held as Python
# objects at once).
#
# Usage: query_pyodbc.py DSN NAME RUNS SQL [--lookup|--lookup-text REPEATS KEYSQL] [--stream]
# With --lookup, SQL has one text parameter (pyodbc prepares it once and executes it
# again with each key); KEYSQL lists the keys, and the statement is executed REPEATS times
# with the keys in turn (rows counts them all). With --lookup-text the ? of SQL is
# replaced by each key as a quoted literal and each text executed without parameters (a
# direct execution of a new text each time). --stream skips fetchall (fetchall_s=-,
# peak_all_kib as peak_rss_kib): for results too large to hold as Python objects.
# Both drivers are read with pyodbc's defaults (text as wide characters).
import resource
import sys
import time

import pyodbc


def timed(run_once, runs):
    best, rows = float("inf"), 0
    for _ in range(runs):
        start = time.perf_counter()
        rows = run_once()
        best = min(best, time.perf_counter() - start)
    return best, rows


def peak_kib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def main():
    args = sys.argv[1:]
    stream = "--stream" in args
    if stream:
        args.remove("--stream")
    if len(args) not in (4, 7) or (len(args) == 7 and args[4] not in ("--lookup", "--lookup-text")):
        sys.exit("usage: query_pyodbc.py DSN NAME RUNS SQL [--lookup|--lookup-text REPEATS KEYSQL]"
                 " [--stream]")
    dsn, name, runs, sql = args[0], args[1], int(args[2]), args[3]
    connection = pyodbc.connect("DSN=" + dsn, autocommit=True)
    cursor = connection.cursor()

    if len(args) == 7:
        repeats = int(args[5])
        keys = [row[0] for row in cursor.execute(args[6]).fetchall()]
        if not keys:
            sys.exit("query_pyodbc: no keys")
        if args[4] == "--lookup-text":
            head, _, tail = sql.partition("?")
            texts = [head + "'" + key.replace("'", "''") + "'" + tail for key in keys]

            def execute(i):
                return cursor.execute(texts[i % len(texts)])
        else:
            def execute(i):
                return cursor.execute(sql, keys[i % len(keys)])

        def all_rows():
            return sum(len(execute(i).fetchall()) for i in range(repeats))

        def many_rows():
            count = 0
            for i in range(repeats):
                execute(i)
                while batch := cursor.fetchmany(1000):
                    count += len(batch)
            return count
    else:
        def all_rows():
            return len(cursor.execute(sql).fetchall())

        def many_rows():
            cursor.execute(sql)
            count = 0
            while batch := cursor.fetchmany(1000):
                count += len(batch)
            return count

    fetchmany_s, rows = timed(many_rows, runs)
    peak_many = peak_kib()
    if stream:
        fetchall = "-"
    else:
        fetchall_s, every = timed(all_rows, runs)
        if every != rows:
            sys.exit(f"query_pyodbc: fetchmany read {rows} rows, fetchall {every}")
        fetchall = f"{fetchall_s:.3f}"
    print(f"{dsn} {name} rows={rows} fetchall_s={fetchall} fetchmany_s={fetchmany_s:.3f} "
          f"peak_rss_kib={peak_many} peak_all_kib={peak_kib()}")


main()

# The query benchmark through pyodbc: one query against one data source, every row
# read with fetchall() and again with fetchmany(1000), best of RUNS runs each, in one
# process per query so that the peak resident memory is the query's own. One line:
#
#   <dsn> <name> rows=<n> fetchall_s=<s> fetchmany_s=<s> peak_rss_kib=<kib>
#
# Usage: query_pyodbc.py DSN NAME RUNS SQL [--lookup REPEATS KEYSQL]
# With --lookup, SQL has one text parameter; KEYSQL lists the keys, and the statement
# is executed REPEATS times with the keys in turn (rows counts them all).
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


def main():
    args = sys.argv[1:]
    if len(args) not in (4, 7):
        sys.exit("usage: query_pyodbc.py DSN NAME RUNS SQL [--lookup REPEATS KEYSQL]")
    dsn, name, runs, sql = args[0], args[1], int(args[2]), args[3]
    connection = pyodbc.connect("DSN=" + dsn, autocommit=True)
    cursor = connection.cursor()

    if len(args) == 7:
        repeats = int(args[5])
        keys = [row[0] for row in cursor.execute(args[6]).fetchall()]
        if not keys:
            sys.exit("query_pyodbc: no keys")

        def all_rows():
            return sum(len(cursor.execute(sql, keys[i % len(keys)]).fetchall())
                       for i in range(repeats))

        def many_rows():
            count = 0
            for i in range(repeats):
                cursor.execute(sql, keys[i % len(keys)])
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

    fetchall_s, rows = timed(all_rows, runs)
    fetchmany_s, many = timed(many_rows, runs)
    if many != rows:
        sys.exit(f"query_pyodbc: fetchall read {rows} rows, fetchmany {many}")
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(f"{dsn} {name} rows={rows} fetchall_s={fetchall_s:.3f} "
          f"fetchmany_s={fetchmany_s:.3f} peak_rss_kib={peak}")


main()

# The query benchmark's second company (bench/second_company.py): the company check finds
# it sound, it is the same for the same seed, it holds exactly the splits asked for, and
# read through the driver its records agree with each other (every split on its header,
# the ledgers' balances on their control accounts, the allocations on the amounts paid,
# every account found by its key).
#
#   second_company_test.py BUILD_DIR
# BUILD_DIR holds tools/check/vl40-check and src/odbc/libvl40odbc.so (any build with the
# tools, e.g. the bench build). Prints what differs and exits 1, or exits 0. Needs
# unixODBC and pyodbc (Debian's /usr/bin/python3).
import filecmp
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WRITER = os.path.join(ROOT, "bench", "second_company.py")
SPLITS = 4000

failures = []


def check(what, got, expected):
    if got != expected:
        failures.append(f"{what}: got {got!r}, expected {expected!r}")


def near(what, got, expected, within=0.01):
    if abs(got - expected) > within:
        failures.append(f"{what}: got {got!r}, expected {expected!r}")


def write(folder, seed, splits=SPLITS):
    subprocess.run([sys.executable, WRITER, "--seed", str(seed), "--splits", str(splits), folder],
                   check=True, stderr=subprocess.DEVNULL)


def same_files(a, b):
    names = sorted(os.listdir(a))
    if names != sorted(os.listdir(b)):
        return False
    _, mismatch, errors = filecmp.cmpfiles(a, b, names, shallow=False)
    return not mismatch and not errors


def through_driver(build, folder, temp):
    import pyodbc

    odbc = os.path.join(temp, "odbc")
    os.makedirs(odbc, exist_ok=True)
    os.makedirs(os.path.join(temp, "root"), exist_ok=True)
    with open(os.path.join(odbc, "odbcinst.ini"), "w") as f:
        f.write(f"[VL40]\nDriver={os.path.join(build, 'src', 'odbc', 'libvl40odbc.so')}\n")
    with open(os.path.join(odbc, "odbc.ini"), "w") as f:
        f.write(f"[Second]\nDriver=VL40\nDataPathname={folder}\n")
    os.environ.update(ODBCSYSINI=odbc, ODBCINI=os.path.join(odbc, "odbc.ini"),
                      VL40_ROOT=os.path.join(temp, "root"))
    cursor = pyodbc.connect("DSN=Second", autocommit=True).cursor()
    one = lambda sql: cursor.execute(sql).fetchone()[0]  # noqa: E731

    check("AUDIT_SPLIT rows", one("SELECT COUNT(*) FROM AUDIT_SPLIT"), SPLITS)
    check("splits counted by their headers", one("SELECT SUM(ITEM_COUNT) FROM AUDIT_HEADER"), SPLITS)
    check("splits joined to their headers", one(
        "SELECT COUNT(*) FROM AUDIT_HEADER, AUDIT_SPLIT "
        "WHERE AUDIT_HEADER.HEADER_NUMBER = AUDIT_SPLIT.HEADER_NUMBER"), SPLITS)
    sizes = cursor.execute("SELECT MIN(ITEM_COUNT), MAX(ITEM_COUNT) FROM AUDIT_HEADER").fetchone()
    check("splits per header", (sizes[0], sizes[1] <= 20, sizes[1] >= 10), (1, True, True))

    # A header's amounts are its splits'; the amount paid of a split is what its
    # allocations add up to (AUDIT_USAGE rows name their own split).
    headers = {r[0]: (r[1], r[2]) for r in cursor.execute(
        "SELECT HEADER_NUMBER, NET_AMOUNT, AMOUNT_PAID FROM AUDIT_HEADER")}
    sums = {}
    for header, net, paid in cursor.execute(
            "SELECT HEADER_NUMBER, NET_AMOUNT, AMOUNT_PAID FROM AUDIT_SPLIT"):
        s = sums.setdefault(header, [0.0, 0.0])
        s[0] += net
        s[1] += paid
    wrong = [h for h, (net, paid) in headers.items()
             if abs(sums[h][0] - net) > 0.01 or abs(sums[h][1] - paid) > 0.01]
    check("headers whose amounts differ from their splits'", wrong[:5], [])
    allocated = {}
    for split, amount in cursor.execute("SELECT SPLIT_NUMBER, AMOUNT FROM AUDIT_USAGE"):
        allocated[split] = allocated.get(split, 0.0) + amount
    paid = {r[0]: r[1] for r in cursor.execute(
        "SELECT SPLIT_NUMBER, AMOUNT_PAID FROM AUDIT_SPLIT WHERE AMOUNT_PAID <> 0")}
    check("splits paid", sorted(paid), sorted(allocated))
    wrong = [s for s in paid if abs(paid[s] - allocated.get(s, 0.0)) > 0.01]
    check("splits whose amount paid differs from their allocations", wrong[:5], [])

    # Balances: each ledger's on its control account, every account's on its outstanding
    # transactions, the nominal ledger's in balance.
    # (A creditor's balance is a credit on the control account.)
    for table, control, sign, types in (
            ("SALES_LEDGER", "NOM_DEBTORS", 1, ("SI", "SC", "SR", "SA")),
            ("PURCHASE_LEDGER", "NOM_CREDITORS", -1, ("PI", "PC", "PP", "PA"))):
        code = one(f"SELECT {control} FROM COMPANY")
        control_balance = one(f"SELECT BALANCE FROM NOMINAL_LEDGER WHERE ACCOUNT_REF = '{code}'")
        ledger = one(f"SELECT SUM(BALANCE) FROM {table}")
        near(f"{table} balance against {control} {code}", sign * ledger, control_balance, 0.05)
        outstanding = {}
        for account, kind, amount in cursor.execute(
                "SELECT ACCOUNT_REF, TYPE, OUTSTANDING FROM AUDIT_HEADER"):
            if kind in types:
                outstanding[account] = outstanding.get(account, 0.0) + amount
        wrong = [(ref, balance) for ref, balance in cursor.execute(
            f"SELECT ACCOUNT_REF, BALANCE FROM {table}")
            if abs(balance - outstanding.get(ref, 0.0)) > 0.01]
        check(f"{table} accounts whose balance is not their outstanding", wrong[:5], [])
    near("trial balance", one("SELECT SUM(BALANCE) FROM NOMINAL_LEDGER"), 0.0)

    # Every account found through its index by its own reference.
    for table in ("SALES_LEDGER", "PURCHASE_LEDGER", "NOMINAL_LEDGER", "BANK"):
        refs = [r[0] for r in cursor.execute(f"SELECT ACCOUNT_REF FROM {table}")]
        missed = [ref for ref in refs if len(cursor.execute(
            f"SELECT ACCOUNT_REF FROM {table} WHERE ACCOUNT_REF = ?", ref).fetchall()) != 1]
        check(f"{table} accounts not found by their reference", missed[:5], [])


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: second_company_test.py BUILD_DIR")
    build = os.path.abspath(sys.argv[1])
    check_tool = os.path.join(build, "tools", "check", "vl40-check")
    with tempfile.TemporaryDirectory() as temp:
        first, again, other = (os.path.join(temp, n) for n in ("first", "again", "other"))
        write(first, 5)
        write(again, 5)
        write(other, 6)
        check("the same seed writes the same files", same_files(first, again), True)
        check("another seed writes other splits", filecmp.cmp(
            os.path.join(first, "SPLITS.DTA"), os.path.join(other, "SPLITS.DTA"), shallow=False),
            False)
        check("SPLITS.DTA size", os.path.getsize(os.path.join(first, "SPLITS.DTA")), SPLITS * 388)
        check("SPLITIDX.DTA size", os.path.getsize(os.path.join(first, "SPLITIDX.DTA")), SPLITS * 8)
        for folder in (first, other):
            result = subprocess.run([check_tool, folder], capture_output=True, text=True)
            check(f"vl40-check of seed {5 if folder == first else 6}",
                  (result.returncode, result.stdout.splitlines()[:10]),
                  (0, [f"{folder}: no faults found"]))
        through_driver(build, first, temp)
    for failure in failures:
        print(failure)
    if failures:
        sys.exit(1)
    print("second company: every check passed")


main()

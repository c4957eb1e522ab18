# pyodbc with its defaults on a generated company: the VAT return of each quarter of the
# financial year as a report writer asks for it, SELECT VAT_BOX, SUM(AMOUNT) FROM AUDIT_VAT
# WHERE DATE BETWEEN ? AND ? GROUP BY VAT_BOX with the dates as parameters, against the
# same sums worked out here from the AUDIT_VAT rows read one by one; boxes 3 (1 + 2) and
# 5 (3 - 4), which have no lines of their own, from the driver's sums over several boxes.
# Run by clients_test: python3 pyodbc_vat_return.py CONNECTION_STRING. Prints each
# quarter's return, then what differs and exits 1, or the closing line and exits 0.
import datetime
import sys

import pyodbc

connection_string = sys.argv[1]
failures = []


def fail(what):
    failures.append(what)


def pence(amount):
    return int(round(amount * 100))


connection = pyodbc.connect(connection_string)
cursor = connection.cursor()

year, start_month = cursor.execute("SELECT FINANCIAL_YEAR, START_MONTH FROM COMPANY").fetchone()


def month_start(months_on):
    m = start_month - 1 + months_on
    return datetime.date(year + m // 12, m % 12 + 1, 1)


quarters = [(month_start(3 * q), month_start(3 * q + 3) - datetime.timedelta(days=1))
            for q in range(4)]

# Every line of the return, one fetch at a time.
lines = []
cursor.execute("SELECT SPLIT_NUMBER, DATE, VAT_BOX, AMOUNT, VAT_TRAN_NAME FROM AUDIT_VAT")
while True:
    row = cursor.fetchone()
    if row is None:
        break
    lines.append(row)
if not lines:
    fail("AUDIT_VAT has no lines")
for split, date, box, amount, name in lines:
    if box not in (1, 2, 4, 6, 7, 8, 9):
        fail(f"split {split}: a line in box {box}")
    if not name:
        fail(f"split {split}: a line in box {box} without a name")

boxes_seen = set()
in_quarters = 0
for number, (first, last) in enumerate(quarters, 1):
    by_hand = {}
    for split, date, box, amount, name in lines:
        if first <= date <= last:
            by_hand[box] = by_hand.get(box, 0) + pence(amount)
            in_quarters += 1
    grouped = {box: pence(total) for box, total in cursor.execute(
        "SELECT VAT_BOX, SUM(AMOUNT) FROM AUDIT_VAT WHERE DATE BETWEEN ? AND ? GROUP BY VAT_BOX",
        first, last).fetchall()}
    if grouped != by_hand:
        fail(f"Q{number}: grouped {grouped!r}, by hand {by_hand!r}")
    boxes_seen.update(box for box, total in grouped.items() if total != 0)

    def total_of(boxes):
        (total,) = cursor.execute(
            f"SELECT SUM(AMOUNT) FROM AUDIT_VAT WHERE DATE BETWEEN ? AND ? AND VAT_BOX IN "
            f"({', '.join('?' * len(boxes))})", first, last, *boxes).fetchone()
        return pence(total or 0.0)

    ret = {box: by_hand.get(box, 0) for box in range(1, 10)}
    ret[3] = ret[1] + ret[2]
    ret[5] = ret[3] - ret[4]
    if total_of([1, 2]) != ret[3]:
        fail(f"Q{number}: box 3 is {total_of([1, 2])}, boxes 1 + 2 {ret[3]}")
    if total_of([1, 2]) - total_of([4]) != ret[5]:
        fail(f"Q{number}: box 5 is {total_of([1, 2]) - total_of([4])}, box 3 - box 4 {ret[5]}")
    print(f"Q{number} {first}..{last}: " +
          ", ".join(f"{box}={ret[box] / 100:.2f}" for box in range(1, 10)))

# The quarters cover the year, and the year's lines reach the boxes of sales and
# purchases with their tax.
if in_quarters != len(lines):
    fail(f"{len(lines) - in_quarters} of {len(lines)} lines are outside the financial year")
for box in (1, 4, 6, 7):
    if box not in boxes_seen:
        fail(f"no quarter has an amount in box {box}")

if failures:
    print("\n".join(failures[:100]))
    sys.exit(1)
print("pyodbc VAT return: every check passed")

#!/usr/bin/env python3
"""One-time generator of src/develop/company_file_table.inc.

Reads the company file table and the file-open order as the system's documentation
writes them, and emits them as C++ initialisers so that no row is typed by hand:

  rows:   "0 SETUP.DTA 14496; 1 INVOICE.DTA 1985; ... 85 PRJUNQIX.DTA 8 U; ..."
          number, name, record length, then optional flags: D (the index allows
          duplicate keys) and U (the key is an unsigned 32-bit value)
  order:  "It lists 275 file numbers: 0, 18, 2, 1, ... 247-282 ("
          single numbers and ascending ranges a-b

Usage: company_file_table.py DOCUMENT.md > src/develop/company_file_table.inc
The counts printed on stderr are the ones company_file_table_test.cpp checks.
Not part of the build.
"""
import re
import sys

ROWS = 247
FIRST_EMPTY_ROW = 242


def parse_rows(text):
    line = next(l for l in text.splitlines() if l.startswith("0 SETUP.DTA "))
    rows = {}
    for item in line.rstrip().rstrip(".").split(";"):
        fields = item.split()
        number, name, length = int(fields[0]), fields[1], int(fields[2])
        flags = fields[3] if len(fields) > 3 else ""
        if len(fields) > 4 or set(flags) - {"D", "U"}:
            raise SystemExit(f"unexpected row text: {item!r}")
        if number in rows:
            raise SystemExit(f"row {number} given twice")
        rows[number] = (name, length, "D" in flags, "U" in flags)
    if sorted(rows) != list(range(FIRST_EMPTY_ROW)):
        raise SystemExit("rows are not numbered 0 to 241 without gaps")
    return rows


def parse_order(text):
    match = re.search(r"It lists (\d+) file numbers: (.*?) \(a-b means", text)
    if not match:
        raise SystemExit("file-open order not found")
    count = int(match.group(1))
    ranges = []
    for part in match.group(2).split(","):
        part = part.strip()
        first, _, last = part.partition("-")
        ranges.append((int(first), int(last or first)))
    expanded = sum(last - first + 1 for first, last in ranges)
    if expanded != count:
        raise SystemExit(f"order expands to {expanded} numbers, the text says {count}")
    return count, ranges


def main():
    text = open(sys.argv[1], encoding="utf-8").read()
    rows = parse_rows(text)
    count, ranges = parse_order(text)

    out = ["// Generated once by tools/extract/company_file_table.py; do not edit by hand.",
           "// Included by company_file_table.cpp inside namespace vl40::develop.",
           "",
           "// name, record length, duplicate keys, key type (1 unsigned 32-bit, 0 text)",
           f"constexpr CompanyFileRow kCompanyFileTable[{ROWS}] = {{"]
    for number in range(ROWS):
        if number in rows:
            name, length, dup, unsigned_key = rows[number]
            row = f'{{"{name}", {length}, {"true" if dup else "false"}, {1 if unsigned_key else 0}}}'
        else:
            row = "{nullptr, 0, false, 0}"
        out.append(f"    /* {number:3} */ {row},")
    out.append("};")
    out.append("")
    out.append(f"// {count} file numbers as ascending ranges, first and last included.")
    out.append("constexpr OrderRange kFileOpenOrderRanges[] = {")
    line = "   "
    for first, last in ranges:
        item = f" {{{first}, {last}}},"
        if len(line) + len(item) > 96:
            out.append(line)
            line = "   "
        line += item
    out.append(line)
    out.append("};")
    out.append(f"constexpr int kFileOpenOrderCount = {count};")
    print("\n".join(out))

    named = len(rows)
    dup = sum(1 for r in rows.values() if r[2])
    uns = sum(1 for r in rows.values() if r[3])
    both = sum(1 for r in rows.values() if r[2] and r[3])
    print(f"rows {ROWS}, named {named}, D {dup}, U {uns}, DU {both}, "
          f"order {count} in {len(ranges)} ranges", file=sys.stderr)


if __name__ == "__main__":
    main()

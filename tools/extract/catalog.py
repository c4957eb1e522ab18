#!/usr/bin/env python3
"""One-time extraction of the driver's static catalog from the layout document.

Reads the table list, the telling rows, the column layouts of the principal tables and the
column-name lists, and writes:
  src/odbc/catalog/catalog_data.cpp   the catalog the driver is built with
  tests/catalog/column_names.inc      every table's column names, for the catalog tests

Usage: catalog.py LAYOUT.md REPO_ROOT
The outputs are committed; run this again only when the layouts change, then review the diff.
"""
import re
import shutil
import subprocess
import sys

# Layout corrections applied on top of the transcription. Each reason is written into the
# generated file above the entry it changes.
#   key: (list, column name, table-id filter or None for any), value: (changes, reason)
LAST_BYTE_REASON = ("The deletion stamp is the record's final byte: as a 2-byte field it would "
                    "read one byte past the record, so it is the last byte alone, widened to a "
                    "SMALLINT when read.")
OVERRIDES = {
    ("AUDIT_HEADER", "RECORD_CREATE_DATE", None): (
        {"type": 11},
        "Laid out as a DATE of length 16, but like every other creation stamp it is an 8-byte "
        "double with the time of day: catalogued as the TIMESTAMP it is."),
    ("BANK", "NUMBER", None): (
        {"length": 1},
        "A 2-byte field at 497 would run into SORT_CODE at 498. Byte 497 is the currency number "
        "(CURRENCY shows it plus one), so NUMBER is that one byte, widened to a SMALLINT."),
    ("AUDIT_SPLIT", "DEPT_NUMBER", None): (
        {"length": 2},
        "A SMALLINT laid out with length 4: the department number is the 16-bit value at 111 "
        "(which DEPT_NAME decodes), so it occupies 2 bytes."),
}

SQL_TYPE_NAMES = {12: "kSqlVarchar", 8: "kSqlDouble", 5: "kSqlSmallint", 4: "kSqlInteger",
                  11: "kSqlTimestamp", 9: "kSqlDate", -6: "kSqlTinyint", 10: "kSqlTime",
                  -1: "kSqlLongvarchar", -2: "kSqlBinary", 1: "kSqlChar"}

# Tables that share one column list; the first name names the list.
SHARED_LISTS = [
    ["SALES_LEDGER", "PURCHASE_LEDGER"],
    ["AUDIT_SPLIT", "AUDIT_JOURNAL", "AUDIT_VAT"],
    ["AUDIT_HISTORY_SPLIT", "AUDIT_HISTORY_JOURNAL"],
    ["AUDIT_HISTORY_USAGE", "AUDIT_USAGE"],
    ["INVOICE", "SALES_ORDER", "PURCHASE_ORDER"],
    ["PREPAYMENT", "ACCRUAL"],
    ["SOP_ITEM", "POP_ITEM"],
    ["SALES_DEL_ADDR", "PURCHASE_DEL_ADDR", "COMPANY_DEL_ADDR"],
]

WORDS = {
    "REF": "reference", "NOM": "nominal", "DEPT": "department", "QTY": "quantity",
    "MTH": "month", "BF": "brought forward", "CF": "carried forward", "DEL": "delivery",
    "DEF": "default", "C": "compact", "INV": "invoice", "CARR": "carriage", "DISC": "discount",
    "POS": "position", "BSOC": "building society", "YTD": "year to date", "MTD": "month to date",
    "STMT": "statement", "TRAN": "transaction", "TRANS": "transaction", "CUM": "cumulative",
    "YR": "year", "CUST": "customer", "SUPP": "supplier", "TEL": "telephone", "EXT": "extended",
    "DESC": "description", "E": "e", "NUM": "number", "ITEMID": "item id",
}
ACRONYMS = {"VAT", "BACS", "IBAN", "BIC", "BICSWIFT", "CIS", "EC", "ID", "DUNS", "EMU", "ISP",
            "QPS", "SOFA", "URN", "POP", "SOP", "GRN", "GDN"}


def describe(name):
    """A readable description from a column name: words, abbreviations spelled out."""
    out = []
    for word in name.split("_"):
        m = re.fullmatch(r"([A-Z]+)(\d+)", word)
        if m and m.group(1) in ("MTH", "YR"):
            out.append(WORDS[m.group(1)] + " " + m.group(2))
        elif word in ACRONYMS:
            out.append(word)
        elif word in WORDS:
            out.append(WORDS[word])
        else:
            out.append(word.lower())
    text = " ".join(out).replace("e mail", "e-mail")
    return text[0].upper() + text[1:]


def lines_from(lines, marker):
    for k, line in enumerate(lines):
        if line.startswith(marker):
            return k
    sys.exit("marker not found: " + marker)


def table_rows(lines, k):
    """The rows of the markdown table that starts at or after line k, as lists of cells."""
    while not lines[k].startswith("|"):
        k += 1
    k += 2  # heading and rule
    rows = []
    while k < len(lines) and lines[k].startswith("|"):
        rows.append([c.strip() for c in lines[k].strip().strip("|").split("|")])
        k += 1
    return rows, k


def number(cell):
    return int(cell) if cell else 0


def parse_tables(lines):
    k = lines_from(lines, "The 103 tables of the connection list")
    tables = []
    for entry in lines[k + 2].rstrip(".").split(";"):
        m = re.fullmatch(r"([A-Z_]+): data (\d+), index (none|record-number key|\d+), "
                         r"length (\d+), id (\d+)", entry.strip())
        if not m:
            sys.exit("unreadable table entry: " + entry)
        index = {"none": 0, "record-number key": -32767}.get(m.group(3))
        tables.append({"name": m.group(1), "data": int(m.group(2)),
                       "index": int(m.group(3)) if index is None else index,
                       "length": int(m.group(4)), "id": int(m.group(5))})
    return tables


def parse_layouts(lines):
    """Column lists laid out entry by entry, keyed by the first table that uses them."""
    layouts = {}
    k = 0
    while k < len(lines):
        m = re.match(r"^((?:`[A-Z_]+` \(id \d+\)(?:, | and )?)+): .*?, (\d+)-byte records",
                     lines[k])
        if not m:
            k += 1
            continue
        users = re.findall(r"`([A-Z_]+)` \(id (\d+)\)", m.group(1))
        rows, k = table_rows(lines, k + 1)
        columns = []
        for cells in rows:
            columns.append({"name": cells[0], "type": number(cells[1]),
                            "length": number(cells[2]), "scale": number(cells[3]),
                            "key": number(cells[4]), "filter": number(cells[5]),
                            "derivation": number(cells[6]), "offset": number(cells[7])})
        layouts[users[0][0]] = {"users": [u for u, _ in users], "record": int(m.group(2)),
                                "columns": columns}
    return layouts


def parse_telling_rows(lines):
    rows, _ = table_rows(lines, lines_from(lines, "Telling rows"))
    telling = []
    for cells in rows:
        full = re.fullmatch(r"-?\d+", cells[2]) is not None
        telling.append({"table": cells[0], "name": cells[1], "full": full,
                        "values": [number(c) if full or i == 3 else 0
                                   for i, c in enumerate(cells[2:])]})
    return telling


def parse_name_lists(lines):
    names = {}
    for line in lines:
        m = re.fullmatch(r"- `([A-Z_]+)` \((\d+)\): (.*)\.", line)
        if m and m.group(1) not in names:
            listed = [n.strip() for n in m.group(3).split(",")]
            if len(listed) != int(m.group(2)):
                sys.exit("count differs from the names listed for " + m.group(1))
            names[m.group(1)] = listed
    return names


def identifier(name):
    return "k" + "".join(w.capitalize() for w in name.split("_")) + "Columns"


def apply_overrides(layouts):
    """Returns {(list, index): reason} for the entries changed."""
    notes = {}
    for list_name, layout in layouts.items():
        last = layout["record"] - 1
        for i, col in enumerate(layout["columns"]):
            if col["name"] == "RECORD_DELETED" and col["offset"] == last and col["length"] > 1:
                col["length"] = 1
                notes[(list_name, i)] = LAST_BYTE_REASON
            for (target, name, filt), (changes, reason) in OVERRIDES.items():
                if target == list_name and name == col["name"] and filt in (None, col["filter"]):
                    col.update(changes)
                    notes[(list_name, i)] = reason
    return notes


def wrap_comment(text, indent):
    words, out, line = text.split(), [], indent + "//"
    for w in words:
        if len(line) + 1 + len(w) > 98:
            out.append(line)
            line = indent + "//"
        line += " " + w
    out.append(line)
    return "\n".join(out)


def cpp_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def emit_catalog(tables, layouts, telling, notes):
    by_name = {t["name"]: t for t in tables}
    list_of = {}
    for group in SHARED_LISTS:
        for name in group:
            list_of[name] = group[0]
    for name, layout in layouts.items():
        for user in layout["users"]:
            list_of[user] = name
    out = ["// Generated by tools/extract/catalog.py from the record layouts; do not edit by hand.",
           "// The static catalog: every table of the connection list and the column lists of",
           "// the tables laid out so far. Layout corrections are explained where they apply.",
           "",
           '#include "odbc/catalog/catalog.h"',
           "",
           "namespace vl40::catalog {",
           "namespace {",
           ""]
    for list_name, layout in layouts.items():
        out.append("// %s: %d-byte records." % (", ".join(layout["users"]), layout["record"]))
        out.append("constexpr CatalogColumn %s[] = {" % identifier(list_name))
        for i, col in enumerate(layout["columns"]):
            if (list_name, i) in notes:
                out.append(wrap_comment(notes[(list_name, i)], "    "))
            desc = describe(col["name"])
            if col["filter"]:
                owner = [t for t in tables if t["id"] == col["filter"]][0]["name"]
                desc += " (" + describe(owner).lower() + ")"
            out.append("    {%s, %s, %d, %d, %d, %d, %d, %d, %s}," % (
                cpp_string(col["name"]), SQL_TYPE_NAMES[col["type"]], col["length"],
                col["scale"], col["key"], col["filter"], col["derivation"], col["offset"],
                cpp_string(desc)))
        out.append("};")
        out.append("")

    def table_entry(t):
        list_name = list_of.get(t["name"], t["name"])
        if list_name in layouts:
            columns, state = identifier(list_name), "ColumnListState::kLaidOut"
        else:
            columns, state = "{}", "ColumnListState::kPending"
        return "    {%s, %d, %d, %s, %d, 0, %d, %s, %s}," % (
            cpp_string(t["name"]), t["data"], t["index"], columns, t["length"], t["id"],
            cpp_string(list_name), state)

    out.append("// Tables whose column list is kPending keep their entry (files, record length, id)")
    out.append("// but have no columns yet; their lists are laid out later.")
    out.append("constexpr CatalogTable kBaseTables[] = {")
    out += [table_entry(t) for t in tables[:-1]]
    out.append("};")
    out.append("")
    out.append("// Appended to the base list for data versions 6 and above.")
    out.append("constexpr CatalogTable kRemittanceTables[] = {")
    out.append(table_entry(tables[-1]))
    out.append("};")
    out.append("")
    out.append("// Entries that the documentation of the catalog quotes as examples; a column list")
    out.append("// that is laid out must agree with them. INVOICE_NUMBER states only its key.")
    out.append("constexpr TellingRow kTellingRows[] = {")
    for row in telling:
        v = row["values"]
        out.append("    {%s, %s, %s, %s, %d, %d, %d, %d, %d, %d}," % (
            cpp_string(row["table"]), cpp_string(row["name"]), "true" if row["full"] else "false",
            SQL_TYPE_NAMES[v[0]] if row["full"] else "0", *v[1:]))
    out.append("};")
    out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("std::span<const CatalogTable> BaseTables() { return kBaseTables; }")
    out.append("std::span<const CatalogTable> RemittanceTables() { return kRemittanceTables; }")
    out.append("std::span<const TellingRow> TellingRows() { return kTellingRows; }")
    out.append("")
    out.append("}  // namespace vl40::catalog")
    return "\n".join(out) + "\n"


def emit_names(tables, names):
    out = ["// Generated by tools/extract/catalog.py: every table's column names in catalog",
           "// order, after the table-id filter, one name listed once. Do not edit by hand.",
           "// Each entry: table name, column count, the names separated by blanks."]
    for t in tables:
        listed = names[t["name"]]
        out.append("{%s, %d," % (cpp_string(t["name"]), len(listed)))
        line = '    "'
        for n in listed:
            if len(line) + len(n) + 2 > 96:
                out.append(line + '"')
                line = '    "'
            line += n + " "
        out.append(line.rstrip() + '"},')
    return "\n".join(out) + "\n"


def check_telling_rows(layouts, telling):
    for row in telling:
        for layout in layouts.values():
            if row["table"] not in layout["users"] or not row["full"]:
                continue
            found = False
            for col in layout["columns"]:
                if col["name"] == row["name"]:
                    got = [col[f] for f in ("type", "length", "scale", "key", "filter",
                                            "derivation", "offset")]
                    if got == row["values"]:
                        found = True
            if not found:
                print("telling row differs from its layout:", row["table"], row["name"])


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    lines = open(sys.argv[1], encoding="utf-8").read().split("\n")
    root = sys.argv[2]
    tables = parse_tables(lines)
    layouts = parse_layouts(lines)
    telling = parse_telling_rows(lines)
    names = parse_name_lists(lines)
    check_telling_rows(layouts, telling)
    notes = apply_overrides(layouts)
    data_path = root + "/src/odbc/catalog/catalog_data.cpp"
    with open(data_path, "w", encoding="utf-8") as f:
        f.write(emit_catalog(tables, layouts, telling, notes))
    if shutil.which("clang-format"):
        subprocess.run(["clang-format", "-i", data_path], check=True)
    with open(root + "/tests/catalog/column_names.inc", "w", encoding="utf-8") as f:
        f.write(emit_names(tables, names))
    print("%d tables, %d laid-out lists, %d entries, %d telling rows, %d corrections" % (
        len(tables), len(layouts), sum(len(l["columns"]) for l in layouts.values()),
        len(telling), len(notes)))


if __name__ == "__main__":
    main()

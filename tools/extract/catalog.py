#!/usr/bin/env python3
"""Generates the driver's static catalog from the layout document and layouts.txt.

Reads from the layout document the table list, the telling rows, the column layouts of the
principal tables, the column-name lists, the company file table and the derivation
catalogue; reads from layouts.txt (beside this script) the layouts of every other table; and
writes:
  src/catalog/catalog_data.cpp   the catalog the driver is built with
  tests/catalog/column_names.inc      every table's column names, for the catalog tests
  docs/layouts.md                     every layout as a readable table
Every layout is checked before anything is written: names against the name lists, fields
inside the record and apart from each other, stamps at the record's end, telling rows.

Usage: catalog.py LAYOUT.md REPO_ROOT
The outputs are committed; run this again only when the layouts change, then review the diff.
"""
import os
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



TYPE_CODES = {"VARCHAR": 12, "DOUBLE": 8, "SMALLINT": 5, "INTEGER": 4, "TIMESTAMP": 11,
              "DATE": 9, "TINYINT": -6, "TIME": 10, "LONGVARCHAR": -1, "BINARY": -2, "CHAR": 1}
TYPE_NAMES = {code: name for name, code in TYPE_CODES.items()}
SCALES = {0, 2, 6, 101, 102}
STAMPS = ["RECORD_CREATE_DATE", "RECORD_MODIFY_DATE", "RECORD_DELETED"]
# Data file numbers from here on name report files (and the chart file), not company files.
FIRST_REPORT_FILE = 247
CHART_FILE = 249
RECORD_NUMBER_KEY = -32767


def parse_company_files(lines):
    """The company file table: {file number: (name, record length)}."""
    line = next(l for l in lines if l.startswith("0 SETUP.DTA "))
    files = {}
    for item in line.rstrip().rstrip(".").split(";"):
        fields = item.split()
        files[int(fields[0])] = (fields[1], int(fields[2]))
    return files


def parse_report_prefixes(lines):
    """Name prefixes of the report files: {data file number: prefix}."""
    prefixes = {}
    for line in lines:
        m = re.fullmatch(r'\| (\d+) \| [A-Z_]+ \| "([A-Z_]+)" \|', line)
        if m:
            prefixes[int(m.group(1))] = m.group(2)
    return prefixes


def parse_rule_catalogue(lines):
    """The derivation catalogue: {rule: (the column names it lists, meaning)}."""
    k = lines_from(lines, "Derivation catalogue")
    text = lines[k + 2].rstrip(".")
    rules = {}
    for entry in re.split(r"; (?=\d+ [A-Z])", text):
        m = re.fullmatch(r"(\d+) (\S+) \((.*)\)", entry)
        if not m:
            sys.exit("unreadable derivation catalogue entry: " + entry)
        names = m.group(2).split("/")
        rules[int(m.group(1))] = ({n for n in names if n != "..."}, m.group(3).strip())
    return rules


def cell(text):
    return 0 if text == "-" else int(text)


def parse_layout_file(path):
    """The column lists of layouts.txt, in file order."""
    lists, current = [], None
    for number, raw in enumerate(open(path, encoding="utf-8"), 1):
        line = raw.rstrip("\n")
        where = "%s:%d: " % (os.path.basename(path), number)
        if not line.strip() or line.startswith("#"):
            continue
        word, _, rest = line.partition(" ")
        if word == "list":
            current = {"name": rest.strip(), "users": [], "record": 0, "columns": [],
                       "notes": [], "source": "layouts"}
            lists.append(current)
        elif current is None:
            sys.exit(where + "an entry before the first list")
        elif word == "tables":
            current["users"] = rest.split()
        elif word == "record":
            current["record"] = int(rest)
        elif word == "note":
            current["notes"].append(rest.strip())
        else:
            fields = line.split(None, 8)
            if len(fields) < 8 or fields[1] not in TYPE_CODES:
                sys.exit(where + "not a column entry: " + line)
            current["columns"].append({
                "name": fields[0], "type": TYPE_CODES[fields[1]], "length": int(fields[2]),
                "scale": cell(fields[3]), "key": cell(fields[4]), "filter": cell(fields[5]),
                "derivation": cell(fields[6]), "offset": int(fields[7]),
                "desc": fields[8].strip() if len(fields) > 8 else None})
    return lists


def stored_width(col):
    return 8 if col["type"] == 11 else col["length"]


def check_list(layout, by_name, files, names):
    """Faults of one column list, as texts (empty when sound)."""
    faults = []
    record = layout["record"]
    say = lambda text: faults.append("%s: %s" % (layout["name"], text))
    indexes = {}
    for t in by_name.values():
        indexes.setdefault(t["data"], set()).add(t["index"])
    for user in layout["users"]:
        table = by_name[user]
        mine = [c for c in layout["columns"] if c["filter"] in (0, table["id"])]
        if [c["name"] for c in mine] != names[user]:
            say("%s's columns are not the names of its name list" % user)
        if table["data"] < FIRST_REPORT_FILE:
            if files[table["data"]][1] != record:
                say("record length %d, but %s has %d-byte records" % (
                    record, files[table["data"]][0], files[table["data"]][1]))
        elif table["length"] != record:
            say("record length %d, but the report file of %s has %d-byte records" % (
                record, user, table["length"]))
        if record != table["length"] and not layout.get("notes"):
            say("laid out over %d bytes, not %s's %d, without a note saying why" % (
                record, user, table["length"]))
        stored = []
        for c in mine:
            if c["type"] not in TYPE_NAMES or c["scale"] not in SCALES or c["length"] <= 0:
                say("%s: type, scale or length not one the catalog uses" % c["name"])
            if c["key"] not in (0, RECORD_NUMBER_KEY) and c["key"] not in indexes[table["data"]]:
                say("%s keys index %d, which no table of %s's data file uses" % (
                    c["name"], c["key"], user))
            if c["derivation"] == 0:
                begin, end = c["offset"], c["offset"] + stored_width(c)
                if end > record:
                    say("%s ends at %d, past the record" % (c["name"], end))
                for other, b, e in stored:
                    if begin < e and b < end:
                        say("%s [%d,%d) overlaps %s [%d,%d)" % (c["name"], begin, end, other, b, e))
                stored.append((c["name"], begin, end))
        if names[user][-3:] == STAMPS:
            at = {c["name"]: c for c in mine}
            for name, offset, width in zip(STAMPS, (record - 17, record - 9, record - 1), (8, 8, 1)):
                c = at[name]
                if c["derivation"] or c["offset"] != offset or stored_width(c) != width:
                    say("%s of %s is not the %d-byte stamp at %d" % (name, user, width, offset))
    return faults


def describe_entry(col, tables, rules, use_rules):
    """The REMARKS text of an entry: its own, the meaning of its rule when the catalogue of
    rules names the column, or one made from its name."""
    if col.get("desc"):
        return col["desc"]
    listed, meaning = rules.get(col["derivation"], (set(), ""))
    if use_rules and col["derivation"] and meaning and col["name"] in listed:
        text = meaning
    else:
        text = describe(col["name"])
    if col["filter"]:
        owner = [t for t in tables if t["id"] == col["filter"]][0]["name"]
        text += " (" + describe(owner).lower() + ")"
    return text


def emit_catalog(tables, lists, telling, notes, rules):
    list_of = {user: layout for layout in lists for user in layout["users"]}
    out = ["// Generated by tools/extract/catalog.py from the record layouts; do not edit by hand.",
           "// The static catalog: every table of the connection list with its column list.",
           "// Layout corrections and the reasons behind the layouts are explained where they",
           "// apply; docs/layouts.md shows the same layouts as tables.",
           "",
           '#include "catalog/catalog.h"',
           "",
           "namespace vl40::catalog {",
           "namespace {",
           ""]
    for layout in lists:
        out.append("// %s: %d-byte records." % (", ".join(layout["users"]), layout["record"]))
        if layout.get("notes"):
            out.append(wrap_comment(" ".join(layout["notes"]), ""))
        out.append("constexpr CatalogColumn %s[] = {" % identifier(layout["name"]))
        use_rules = layout.get("source") == "layouts"
        for i, col in enumerate(layout["columns"]):
            if (layout["name"], i) in notes:
                out.append(wrap_comment(notes[(layout["name"], i)], "    "))
            out.append("    {%s, %s, %d, %d, %d, %d, %d, %d, %s}," % (
                cpp_string(col["name"]), SQL_TYPE_NAMES[col["type"]], col["length"],
                col["scale"], col["key"], col["filter"], col["derivation"], col["offset"],
                cpp_string(describe_entry(col, tables, rules, use_rules))))
        out.append("};")
        out.append("")

    def table_entry(t):
        layout = list_of[t["name"]]
        return "    {%s, %d, %d, %s, %d, 0, %d, %s, ColumnListState::kLaidOut}," % (
            cpp_string(t["name"]), t["data"], t["index"], identifier(layout["name"]),
            t["length"], t["id"], cpp_string(layout["name"]))

    out.append("constexpr CatalogTable kBaseTables[] = {")
    out += [table_entry(t) for t in tables[:-1]]
    out.append("};")
    out.append("")
    out.append("// Appended to the base list for data versions 6 and above.")
    out.append("constexpr CatalogTable kRemittanceTables[] = {")
    out.append(table_entry(tables[-1]))
    out.append("};")
    out.append("")
    out.append("// Tables whose columns lay out their data file's records, whose length is not the")
    out.append("// catalog record length (the notes of their column lists say why).")
    out.append("constexpr LaidOutLength kLaidOutLengths[] = {")
    for t in tables:
        record = list_of[t["name"]]["record"]
        if record != t["length"]:
            out.append("    {%s, %d}," % (cpp_string(t["name"]), record))
    out.append("};")
    out.append("")
    out.append("// Entries that the documentation of the catalog quotes as examples; the column")
    out.append("// lists must agree with them. INVOICE_NUMBER states only its key.")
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
    out.append("std::span<const LaidOutLength> LaidOutLengths() { return kLaidOutLengths; }")
    out.append("std::span<const TellingRow> TellingRows() { return kTellingRows; }")
    out.append("")
    out.append("}  // namespace vl40::catalog")
    return "\n".join(out) + "\n"


def parse_rule_fields(path):
    """kRuleFields of catalog.cpp: {table: [(offset, width, what)]}, for the readable table."""
    text = open(path, encoding="utf-8").read()
    block = re.search(r"kRuleFields\[\] = \{(.*?)\n\};", text, re.S)
    fields = {}
    if block:
        for m in re.finditer(r'\{"([A-Z_]+)", (\d+), (\d+),\s*"((?:[^"\\]|\\.)*)"\}', block.group(1)):
            fields.setdefault(m.group(1), []).append((int(m.group(2)), int(m.group(3)), m.group(4)))
    return fields


def md(text):
    return text.replace("|", "\\|")


def file_text(t, files, prefixes):
    if t["data"] == CHART_FILE:
        return "the current chart's file \"<chart number>.COA\""
    if t["data"] >= FIRST_REPORT_FILE:
        return "the report file \"%s.nnn.V40\" (descriptor %d)" % (prefixes[t["data"]], t["data"])
    return "%s (file %d)" % (files[t["data"]][0], t["data"])


def index_text(t, files):
    if t["index"] == 0:
        return "no index"
    if t["index"] == RECORD_NUMBER_KEY:
        return "keyed by record number"
    return "index %s (file %d)" % (files[t["index"]][0], t["index"])


def emit_docs(tables, lists, notes, rules, files, prefixes, rule_fields):
    by_id = {t["id"]: t for t in tables}
    list_of = {user: layout for layout in lists for user in layout["users"]}
    out = ["# Record layouts of the catalog tables",
           "",
           "Generated by `tools/extract/catalog.py` from the layout document and",
           "`tools/extract/layouts.txt`; do not edit by hand. The same data make",
           "`src/catalog/catalog_data.cpp`.",
           "",
           "Each section is one column list: the tables that use it, the record it lays out,",
           "the reasons behind the layout, the fields that are not columns, and the columns",
           "in catalog order. Offsets are bytes from the start of the record. A stored column",
           "(rule \u2014) is the field at its offset; a derived column is computed by its rule, starting",
           "from the field at its offset. Text lengths count the terminating NUL; a TIMESTAMP is an",
           "8-byte double (days since 30 December 1899) catalogued with length 16; dates are 16-bit",
           "day numbers; times are 8-byte time numbers (fractions of a day); the deletion stamp is",
           "the record's last byte. Scale 101 and 102 are the company's price and quantity",
           "decimal places. Key is the index file the column keys; Table restricts an entry of a",
           "shared list to one table.",
           "",
           "## Tables",
           ""]
    for t in tables:
        out.append("- [%s](#%s)" % (t["name"], list_of[t["name"]]["name"].lower()))
    for layout in lists:
        out.append("")
        out.append("## %s" % layout["name"])
        out.append("")
        for user in layout["users"]:
            t = [x for x in tables if x["name"] == user][0]
            out.append("- %s (id %d): %s, %s; catalog record length %d." % (
                user, t["id"], file_text(t, files, prefixes), index_text(t, files), t["length"]))
        out.append("")
        out.append("Laid out over %d-byte records." % layout["record"])
        if layout.get("notes"):
            out.append("")
            out.append(" ".join(layout["notes"]))
        extra = []
        for user in layout["users"]:
            for offset, width, what in rule_fields.get(user, []):
                if (offset, width, what) not in extra:
                    extra.append((offset, width, what))
        if extra:
            out.append("")
            out.append("Fields that are not columns:")
            out.append("")
            for offset, width, what in sorted(extra):
                out.append("- %d, %d bytes: %s" % (offset, width, md(what)))
        out.append("")
        shared = len(layout["users"]) > 1
        out.append("| Column | Type | Length | Scale | Key | %sOffset | Rule | Meaning |" % (
            "Table | " if shared else ""))
        out.append("|---|---|---|---|---|%s---|---|---|" % ("---|" if shared else ""))
        use_rules = layout.get("source") == "layouts"
        for i, col in enumerate(layout["columns"]):
            meaning = describe_entry(col, tables, rules, use_rules)
            if (layout["name"], i) in notes:
                meaning += ". " + notes[(layout["name"], i)]
            owner = by_id[col["filter"]]["name"] if col["filter"] else "all"
            out.append("| %s | %s | %d | %s | %s | %s%d | %s | %s |" % (
                col["name"], TYPE_NAMES[col["type"]], col["length"],
                col["scale"] or "", col["key"] or "", (owner + " | ") if shared else "",
                col["offset"], col["derivation"] or "\u2014", md(meaning)))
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
    by_name = {t["name"]: t for t in tables}
    principal = parse_layouts(lines)
    telling = parse_telling_rows(lines)
    names = parse_name_lists(lines)
    files = parse_company_files(lines)
    prefixes = parse_report_prefixes(lines)
    rules = parse_rule_catalogue(lines)
    check_telling_rows(principal, telling)
    notes = apply_overrides(principal)
    lists = []
    for name, layout in principal.items():
        lists.append({"name": name, "users": layout["users"], "record": layout["record"],
                      "columns": layout["columns"], "notes": [], "source": "document"})
    lists += parse_layout_file(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                            "layouts.txt"))
    check_telling_rows({l["name"]: l for l in lists}, telling)

    faults = []
    users = [u for layout in lists for u in layout["users"]]
    for t in tables:
        if users.count(t["name"]) != 1:
            faults.append("%s is in %d column lists" % (t["name"], users.count(t["name"])))
    for group in SHARED_LISTS:
        if [l["users"] for l in lists if l["users"][0] == group[0]] != [group]:
            faults.append("%s do not share one column list" % ", ".join(group))
    for layout in lists:
        unknown = [u for u in layout["users"] if u not in by_name]
        if unknown:
            faults.append("%s: unknown tables %s" % (layout["name"], unknown))
            continue
        faults += check_list(layout, by_name, files, names)
    if faults:
        sys.exit("\n".join(faults))
    order = {t["name"]: i for i, t in enumerate(tables)}
    lists.sort(key=lambda l: order[l["users"][0]])

    data_path = root + "/src/catalog/catalog_data.cpp"
    with open(data_path, "w", encoding="utf-8") as f:
        f.write(emit_catalog(tables, lists, telling, notes, rules))
    if shutil.which("clang-format"):
        subprocess.run(["clang-format", "-i", data_path], check=True)
    with open(root + "/tests/catalog/column_names.inc", "w", encoding="utf-8") as f:
        f.write(emit_names(tables, names))
    rule_fields = parse_rule_fields(root + "/src/catalog/catalog.cpp")
    os.makedirs(root + "/docs", exist_ok=True)
    with open(root + "/docs/layouts.md", "w", encoding="utf-8") as f:
        f.write(emit_docs(tables, lists, notes, rules, files, prefixes, rule_fields))
    print("%d tables, %d column lists (%d from layouts.txt), %d entries, %d telling rows, "
          "%d corrections" % (len(tables), len(lists),
                              sum(l["source"] == "layouts" for l in lists),
                              sum(len(l["columns"]) for l in lists), len(telling), len(notes)))


if __name__ == "__main__":
    main()
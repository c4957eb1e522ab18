# The query benchmark's second company: a company folder written from the record layouts
# alone, with its own shapes of data, so that the benchmark's figures are not tuned to
# one data set. Deterministic from the seed.
#
#   second_company.py [--seed N] [--splits N] FOLDER
#
# Exactly SPLITS audit-trail splits (default 300,000; the last transaction is cut to fit).
# What differs from the demo company's shapes:
# - customers (SPLITS/150) and suppliers (SPLITS/600) with random references of 1-8
#   characters (letters, digits, '&', '-', '.'), stored in no key order, names of 0-60
#   characters (a few with Latin-1 letters), transactions spread over them by Pareto
#   weights (a few accounts hold most of the trail, many hold a handful), a few deleted
#   accounts (0xFF records, free entries at the end of the index);
# - nominal codes of 4-8 digits (SPLITS/2000, at least 60), in no key order, splits spread
#   over them by Zipf weights;
# - transaction headers of 1-20 splits (invoices), 1-4 (bank entries), 1 (payments,
#   journals); payments allocated oldest invoice first, in full or in part, through
#   allocation records on both sides; some invoices never paid;
# - dates over six years (March 2019 to February 2025), the business growing, weekend
#   entries moved to the Friday before, some entries back-dated by up to two months;
# - amounts log-normal (a long tail to 250,000), some round; tax codes T0, T1, T2, T4,
#   T5, T7, T8 and T9 with their own frequencies;
# - detail texts of 0-60 characters, most distinct; invoice references in three styles
#   of up to 30 characters; transaction numbers that start at 4,782 and have gaps; text
#   fields of some records blank-padded instead of NUL-filled.
#
# Written: SETUP.DTA record 1, ACCOUNT.DTA record 1 (control accounts, tax codes, record
# counters), SALES, PURCHASE, NOMINAL and BANK with their indexes, HEADER, SPLITS with
# SPLITIDX, USAGE, DEPARTM; every other file of the company file table empty. Record
# chains: account -> headers (3532/216), header -> splits (204/179), split -> allocations
# (187/168), nominal -> splits (1027 first, 1023 last / 195).
import argparse
import bisect
import collections
import datetime
import mmap
import os
import random
import re
import struct
import sys
from array import array

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FILE_TABLE = os.path.join(ROOT, "src", "develop", "company_file_table.inc")

# Transaction types (the type byte of headers, splits and allocations).
SI, SC, SR, SA, SD, PI, PC, PP, PA, PD, BP, BR, CP, CR, JD, JC, VP, VR = range(1, 19)
DEBIT_TYPES = {SI, PC, PP, PA, PD, BR, CR, JD, VR}  # the rest here are credits
SALES_TYPES = {SI, SC, SR, SA}
PURCHASE_TYPES = {PI, PC, PP, PA}
BANK_TYPES = {SR, SA, PP, PA, BP, BR, CP, CR, VP}

NO_TAX_CODE = -1
DAY_ONE = datetime.date(1970, 1, 1)  # date number 1
STAMP_EPOCH = datetime.date(1899, 12, 30)  # day 0 of the creation stamps
FIRST_DAY = datetime.date(2019, 3, 1)
LAST_DAY = datetime.date(2025, 2, 28)
FIRST_TRAN_NUMBER = 4782  # as after clearing earlier years from the audit trail


def read_file_table():
    """The company file table: (file number, name, record length) of every named file."""
    with open(FILE_TABLE, encoding="ascii") as f:
        text = f.read()
    rows = re.findall(r"/\*\s*(\d+) \*/ \{\"([^\"]+)\", (\d+), (?:true|false), \d\}", text)
    return [(int(n), name, int(length)) for n, name, length in rows]


class Layout:
    """A record layout: named fields at fixed offsets, packed in one struct call; the
    bytes between fields stay zero."""

    def __init__(self, length, fields):
        fields = sorted(fields, key=lambda f: f[1])
        fmt, at = "<", 0
        for name, offset, code in fields:
            if offset < at:
                raise ValueError(f"{name} at {offset} overlaps the field before it")
            if offset > at:
                fmt += f"{offset - at}x"
            fmt += code
            at = offset + struct.calcsize("<" + code)
        if at > length:
            raise ValueError(f"fields run to {at}, past the record length {length}")
        fmt += f"{length - at}x" if length > at else ""
        self.struct = struct.Struct(fmt)
        self.names = [f[0] for f in fields]
        self.offsets = {f[0]: f[1] for f in fields}
        self.length = length
        self._defaults = {f[0]: (b"" if f[2].endswith("s") else 0) for f in fields}

    def pack(self, **values):
        unknown = set(values) - set(self.names)
        if unknown:
            raise KeyError(f"no such fields: {sorted(unknown)}")
        merged = dict(self._defaults, **values)
        return self.struct.pack(*(merged[n] for n in self.names))


def text(value, width, padded=False):
    """A text field of `width` bytes (Latin-1): NUL-filled, or blank-padded with the
    NUL in the last byte."""
    raw = value.encode("latin-1")[: width - 1]
    if padded:
        raw = raw.ljust(width - 1, b" ")
    return raw


def date_number(day):
    return (day - DAY_ONE).days + 1 if day else 0


def stamp(day, fraction):
    return (day - STAMP_EPOCH).days + fraction


# --- Layouts (offsets of docs/layouts.md; chain and setting fields named beside them) ---

SPLIT = Layout(388, [
    ("type", 0, "B"), ("nominal", 1, "9s"), ("details", 10, "61s"), ("user", 71, "33s"),
    ("paid_flag", 104, "B"), ("vat_flag", 105, "B"), ("date", 107, "H"),
    ("date_entered", 109, "H"), ("dept", 111, "H"), ("tax_code", 115, "i"),
    ("net", 119, "d"), ("tax", 127, "d"), ("paid", 135, "d"), ("foreign_net", 143, "d"),
    ("foreign_tax", 151, "d"), ("foreign_paid", 159, "d"), ("header", 175, "I"),
    ("next_of_header", 179, "I"), ("disputed", 210, "H"), ("extra_ref", 212, "61s"),
    ("tran_number", 277, "I"), ("created", 371, "d"), ("modified", 379, "d"),
])
SPLIT_PAID_FLAG, SPLIT_PAID, SPLIT_FOREIGN_PAID = 104, 135, 159
SPLIT_FIRST_USAGE, SPLIT_NEXT_OF_NOMINAL = 187, 195

HEADER = Layout(698, [
    ("type", 0, "B"), ("account", 1, "9s"), ("bank", 10, "9s"), ("inv_ref", 19, "31s"),
    ("details", 50, "61s"), ("user", 115, "33s"), ("date", 148, "H"),
    ("date_entered", 150, "H"), ("net", 152, "d"), ("tax", 160, "d"),
    ("foreign_net", 176, "d"), ("foreign_tax", 184, "d"), ("first_split", 204, "I"),
    ("item_count", 212, "i"), ("due_date", 241, "H"), ("disputed", 317, "H"),
    ("foreign_rate", 345, "d"), ("created", 681, "d"), ("modified", 689, "d"),
])
HEADER_PAID_FLAG, HEADER_PAID, HEADER_FOREIGN_PAID, HEADER_NEXT_OF_ACCOUNT = 113, 168, 192, 216

USAGE = Layout(218, [
    ("type", 0, "B"), ("reference", 1, "31s"), ("details", 32, "61s"), ("user", 93, "33s"),
    ("date", 126, "H"), ("amount", 128, "d"), ("foreign_amount", 136, "d"),
    ("split", 144, "I"), ("crossref", 148, "I"), ("created", 201, "d"), ("modified", 209, "d"),
])
USAGE_NEXT = 168

LEDGER = Layout(3683, [
    ("ref", 0, "9s"), ("name", 9, "61s"), ("address1", 70, "61s"), ("address2", 131, "61s"),
    ("address3", 192, "61s"), ("address4", 253, "61s"), ("address5", 314, "61s"),
    ("contact", 375, "31s"), ("telephone", 406, "31s"), ("def_nominal", 1051, "9s"),
    ("vat_reg", 1060, "31s"), ("credit_limit", 1637, "d"), ("turnover_ytd", 1645, "d"),
    ("prior_year", 1661, "d"), ("payment_due_days", 1677, "H"), ("dept", 1681, "H"),
    ("def_tax_code", 1683, "H"), ("first_invoice", 1685, "H"), ("opened", 1691, "H"),
    ("e_mail", 1703, "256s"), ("country", 2632, "3s"), ("last_invoice", 3184, "H"),
    ("last_payment", 3186, "H"), ("balance", 3176, "d"), ("first_header", 3532, "I"),
    ("update_counter", 3654, "I"), ("created", 3666, "d"), ("modified", 3674, "d"),
])

NOMINAL = Layout(1064, [
    ("ref", 0, "9s"), ("name", 9, "61s"), ("type_flags", 91, "B"), ("balance", 679, "d"),
    ("last_split", 1023, "I"), ("first_split", 1027, "I"), ("update_counter", 1035, "I"),
    ("created", 1047, "d"), ("modified", 1055, "d"),
])
NOMINAL_BANK, NOMINAL_CONTROL = 2, 4

BANK = Layout(1662, [
    ("ref", 0, "9s"), ("name", 9, "61s"), ("account_number", 70, "61s"),
    ("account_name", 131, "61s"), ("address1", 192, "61s"), ("sort_code", 498, "11s"),
    ("type", 534, "B"), ("inactive", 535, "H"), ("overdraft", 539, "d"),
    ("update_counter", 1633, "I"), ("created", 1645, "d"), ("modified", 1653, "d"),
])
BANK_CHEQUE, BANK_CASH, BANK_CARD = 1, 2, 4

DEPARTMENT = Layout(91, [
    ("number", 0, "H"), ("name", 4, "61s"), ("reference", 65, "9s"), ("created", 74, "d"),
])

SETUP = Layout(14496, [
    ("version", 0, "H"), ("name", 2, "61s"), ("address1", 63, "61s"), ("address2", 124, "61s"),
    ("address3", 185, "61s"), ("telephone", 430, "31s"), ("vat_reg", 492, "31s"),
    ("sales_aging_mode", 655, "B"), ("purchase_aging_mode", 959, "B"),
    ("end_of_report", 1052, "H"), ("access_control", 1056, "H"), ("price_places", 1094, "H"),
    ("quantity_places", 1096, "H"), ("start_month", 3505, "B"), ("financial_year", 3506, "H"),
    ("vat_scheme", 3512, "B"), ("non_vat_code", 6533, "H"), ("layout_flag", 6542, "B"),
    ("company_id", 9013, "38s"), ("cash_register_bank", 13937, "9s"),
])

ACCOUNT_LENGTH = 11383
CONTROL_OFFSETS = {"debtors": 0, "creditors": 4, "bank": 8, "sales_tax": 12, "purchase_tax": 16,
                   "sales_discount": 20, "purchase_discount": 24, "sales": 28,
                   "retained_earnings": 32, "bad_debts": 40, "suspense": 56}
TAX_TABLE, TAX_ENTRY = 92, 107
COUNTER_SALES, COUNTER_PURCHASE, COUNTER_NOMINAL, COUNTER_BANK = 10792, 10796, 10800, 10804

# Tax codes: rate, on the VAT return, EC sales, EC purchases, related code, description.
TAX_CODES = {
    0: (0.0, 1, 0, 0, 0, "Zero rated"),
    1: (20.0, 1, 0, 0, 0, "Standard rate 20%"),
    2: (0.0, 0, 0, 0, 0, "Exempt transactions"),
    4: (0.0, 1, 1, 0, 0, "Sales of goods to EC customers"),
    5: (5.0, 1, 0, 0, 0, "Reduced rate (fuel, energy)"),
    7: (0.0, 1, 0, 1, 0, "Zero rated EC purchases"),
    8: (0.0, 1, 0, 1, 1, "Standard rated EC purchases"),
    9: (0.0, 0, 0, 0, 0, "Outside the scope of VAT"),
}


def weighted(values, weights):
    """A choice of values by weight, kept with its cumulative weights."""
    total, cumulative = 0.0, []
    for w in weights:
        total += w
        cumulative.append(total)
    return list(values), cumulative


SALES_TAX_CHOICE = weighted([1, 0, 5, 2, 4], [70, 15, 8, 4, 3])
PURCHASE_TAX_CHOICE = weighted([1, 0, 9, 5, 8, 7], [65, 15, 8, 5, 4, 3])
EXPENSE_TAX_CHOICE = weighted([1, 9, 0], [40, 40, 20])

# --- Words for names and texts ---

SYLLABLES = ["ka", "lo", "ver", "an", "tri", "mo", "sel", "du", "bra", "nor", "wick", "ham",
             "ton", "ley", "ash", "by", "fen", "gar", "hol", "ing", "mer", "ro", "st", "ul"]
NAME_WORDS = ["Northern", "Allied", "Precision", "Harbour", "Quantum", "Oak", "Riverside",
              "Global", "Crown", "Meridian", "Summit", "Valley", "Atlas", "Beacon", "Copper",
              "Granite", "Willow", "Falcon", "Thistle", "Lantern", "Orchard", "Pioneer"]
TRADES = ["Engineering", "Logistics", "Catering", "Plumbing", "Print", "Fabrications",
          "Dental Practice", "Architects", "Motors", "Florists", "Software", "Joinery",
          "Electrical Contractors", "Veterinary Surgery", "Bakery", "Textiles"]
SUFFIXES = ["Ltd", "Limited", "plc", "& Sons", "LLP", "& Co", "", "Group", "(Holdings) Ltd"]
ACCENTED = ["Caf\xe9 Mod\xe8le", "\xc9lan Vital", "Bj\xf6rk & S\xf8n", "Cr\xe8me Br\xfbl\xe9e",
            "Se\xf1or Pi\xf1ata", "G\xe4rtnerei M\xfcller"]
PRODUCTS = ["bolts", "hinge", "cable", "panel", "valve", "paper A4", "toner", "bracket", "pump",
            "filter", "sealant", "gasket", "timber", "sheet", "label", "widget", "motor",
            "sensor", "lamp", "fuse", "desk", "chair", "licence", "consultancy", "repair"]
ADJECTIVES = ["steel", "brass", "blue", "large", "small", "heavy duty", "spare", "standard",
              "premium", "recycled", "annual", "monthly", "emergency", "replacement"]
USERS = ["MANAGER", "j.smith", "ACCOUNTS2", "Priya Raman-Oduya", "tk", "Bookkeeper (temp)",
         "SALES LEDGER CLERK", "d.o'neill", "PAYROLL", "Annemarie Kowalczyk-Featherstone"]
STREETS = ["High Street", "Station Road", "Mill Lane", "Church Walk", "Unit 4, Riverside Park",
           "The Old Forge", "Kingsway", "12a Victoria Parade"]
TOWNS = ["Leeds", "Bristol", "Norwich", "Inverness", "Truro", "Milton Keynes", "Stoke-on-Trent",
         "Llandudno", "Ely"]


class Writer:
    def __init__(self, seed, splits, folder):
        self.r = random.Random(seed)
        self.seed = seed
        self.target = splits
        self.folder = folder
        self.table = read_file_table()
        self.lengths = {name: length for _, name, length in self.table}
        for name, layout in (("SPLITS.DTA", SPLIT), ("HEADER.DTA", HEADER), ("USAGE.DTA", USAGE),
                             ("SALES.DTA", LEDGER), ("NOMINAL.DTA", NOMINAL), ("BANK.DTA", BANK),
                             ("DEPARTM.DTA", DEPARTMENT), ("SETUP.DTA", SETUP)):
            if self.lengths[name] != layout.length:
                raise SystemExit(f"{name}: records of {self.lengths[name]} bytes in the file "
                                 f"table, {layout.length} here")
        if self.lengths["ACCOUNT.DTA"] != ACCOUNT_LENGTH:
            raise SystemExit("ACCOUNT.DTA: unexpected record length")

    # --- random helpers ---

    def lognormal(self, mu, sigma, cap=250000.0):
        value = min(self.r.lognormvariate(mu, sigma), cap)
        if self.r.random() < 0.08:  # round figures
            step = 100.0 if value > 1000 else 10.0 if value > 50 else 1.0
            value = max(step, round(value / step) * step)
        return round(value, 2)

    def pick(self, choice):
        values, cumulative = choice
        return values[bisect.bisect(cumulative, self.r.random() * cumulative[-1])]

    def unique_refs(self, count, maker):
        refs, seen = [], set()
        while len(refs) < count:
            ref = maker()
            if ref and ref not in seen:
                seen.add(ref)
                refs.append(ref)
        return refs

    def account_ref(self):
        r = self.r
        style = r.random()
        if style < 0.45:  # a name's letters and a number: HARR0042, KA7
            letters = "".join(r.choice(SYLLABLES) for _ in range(r.randint(1, 3))).upper()
            return (letters[: r.randint(2, 6)] + str(r.randint(0, 9999))).strip()[:8]
        if style < 0.70:  # letters only, 1-8
            return "".join(r.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ") for _ in range(r.randint(1, 8)))
        if style < 0.90:  # digits only
            return str(r.randint(1, 99999999))
        # with punctuation: B&Q01, K-9, A.B.C
        parts = [r.choice(SYLLABLES).upper() for _ in range(r.randint(2, 3))]
        return r.choice(["&", "-", "."]).join(parts)[:8]

    def company_name(self):
        r = self.r
        roll = r.random()
        if roll < 0.02:
            return ""
        if roll < 0.04:
            return r.choice(ACCENTED)
        if roll < 0.10:  # short: "Oak", "KJ"
            return r.choice([r.choice(NAME_WORDS), "".join(r.choice("ABCDEFGHJKLMNPRSTW")
                                                           for _ in range(2))])
        words = [r.choice(NAME_WORDS) for _ in range(r.randint(1, 3))]
        name = " ".join(words + [r.choice(TRADES), r.choice(SUFFIXES)]).strip()
        if r.random() < 0.08:  # the longest names fill the field
            name = (name + " " + " ".join(r.choice(TRADES) for _ in range(4)))[:60]
        return name[:60]

    def details(self):
        r = self.r
        roll = r.random()
        if roll < 0.10:
            return ""
        if roll < 0.25:
            return r.choice(PRODUCTS)
        words = [r.choice(ADJECTIVES), r.choice(PRODUCTS)]
        if roll < 0.80:
            words.append(f"x{r.randint(1, 500)}")
        else:
            words += [r.choice(ADJECTIVES), r.choice(PRODUCTS), "ref", str(r.randint(1, 10 ** 6)),
                      "-", r.choice(TOWNS), "site"]
        return " ".join(words)[:60]

    # --- the accounts ---

    def make_nominals(self):
        r = self.r
        count = max(60, self.target // 2000)
        used = set()

        def code(prefix, digits):
            while True:
                c = prefix + "".join(r.choice("0123456789") for _ in range(digits - len(prefix)))
                if c not in used:
                    used.add(c)
                    return c

        self.nominals = []  # [code, name, flags]

        def add(c, name, flags=0):
            self.nominals.append([c, name, flags])
            return len(self.nominals) - 1

        self.control = {
            "debtors": add("110000", "Trade Debtors Control", NOMINAL_CONTROL),
            "creditors": add("210000", "Trade Creditors Control", NOMINAL_CONTROL),
            "sales_tax": add("22010", "VAT on Sales", NOMINAL_CONTROL),
            "purchase_tax": add("22020", "VAT on Purchases", NOMINAL_CONTROL),
            "sales_discount": add("4900", "Discounts Allowed"),
            "purchase_discount": add("5900", "Discounts Received"),
            "retained_earnings": add("3200", "Retained Earnings"),
            "bad_debts": add("81000", "Bad Debts Written Off"),
            "suspense": add("99999999", "Suspense Account"),
        }
        for c in ("110000", "210000", "22010", "22020", "4900", "5900", "3200", "81000"):
            used.add(c)
        self.banks = []  # (nominal index, bank type, name)
        for c, name, kind in (("120010", "Current Account (Main)", BANK_CHEQUE),
                              ("120020", "Business Reserve Deposit", BANK_CHEQUE),
                              ("1230", "Petty Cash", BANK_CASH),
                              ("12450", "Corporate Card", BANK_CARD),
                              ("1205", "Receipts Clearing", BANK_CHEQUE)):
            used.add(c)
            self.banks.append((add(c, name, NOMINAL_BANK), kind, name))
        self.control["bank"] = self.banks[0][0]
        rest = count - len(self.nominals)
        self.sales_nominals = [add(code("4", r.choice([4, 5, 6])), f"Sales - {r.choice(PRODUCTS)}"
                                   f" {r.choice(ADJECTIVES)}") for _ in range(rest * 3 // 10)]
        self.control["sales"] = self.sales_nominals[0]
        self.purchase_nominals = [add(code("5", r.choice([4, 5, 6, 8])),
                                      f"Purchases {r.choice(PRODUCTS)}") for _ in range(rest // 4)]
        self.expense_nominals = [add(code(r.choice("678"), r.choice([4, 5, 6, 7])),
                                     f"{r.choice(ADJECTIVES).title()} {r.choice(PRODUCTS)} costs")
                                 for _ in range(rest // 3)]
        self.income_nominals = [add(code(r.choice("09"), r.choice([4, 6, 8])), "Other income "
                                    + str(i)) for i in range(count - len(self.nominals))]
        # Zipf weights over each group, in a random order of the group.
        self.nominal_choice = {}
        for name, group in (("sales", self.sales_nominals), ("purchase", self.purchase_nominals),
                            ("expense", self.expense_nominals), ("income", self.income_nominals),
                            ("any", [k for k, n in enumerate(self.nominals)
                                     if not n[2] & NOMINAL_CONTROL])):
            order = group[:]
            r.shuffle(order)
            weights = [1.0 / (k + 1) ** 1.1 for k in range(len(order))]
            self.nominal_choice[name] = (order, list(accumulate(weights)))

    def choose(self, name):
        order, cumulative = self.nominal_choice[name]
        return order[bisect.bisect(cumulative, self.r.random() * cumulative[-1])]

    def make_ledger(self, count):
        r = self.r
        refs = self.unique_refs(count, self.account_ref)
        accounts = []
        for ref in refs:
            deleted = r.random() < 0.003
            accounts.append({
                "ref": ref, "name": self.company_name(), "deleted": deleted,
                "weight": 0.0 if deleted else r.paretovariate(1.1),
                "opened": FIRST_DAY - datetime.timedelta(days=r.randint(0, 3000)),
                "padded": r.random() < 0.3,
                # unpaid invoices: (header, first split, [outstanding per split], reference)
                "open": collections.deque(),
                "first_header": 0, "last_header": 0, "balance": 0.0, "turnover": 0.0,
                "prior": 0.0, "first_invoice": 0, "last_invoice": 0, "last_payment": 0,
            })
        cumulative = list(accumulate(a["weight"] for a in accounts))
        return accounts, cumulative

    def choose_account(self, accounts, cumulative):
        return accounts[bisect.bisect(cumulative, self.r.random() * cumulative[-1])]

    # --- dates ---

    def dates_at(self, progress):
        """Transaction date and entry date at a fraction of the trail: entries grow over
        the years; weekends go to the Friday before; some are back-dated."""
        r = self.r
        span = (LAST_DAY - FIRST_DAY).days
        entered = FIRST_DAY + datetime.timedelta(days=int(span * progress ** 0.75))
        day = entered
        roll = r.random()
        if roll < 0.10:
            day -= datetime.timedelta(days=r.randint(1, 10))
        elif roll < 0.14:
            day -= datetime.timedelta(days=r.randint(11, 60))
        if day.weekday() >= 5 and r.random() < 0.85:
            day -= datetime.timedelta(days=day.weekday() - 4)
        return max(day, FIRST_DAY), entered

    # --- the audit trail ---

    def write(self):
        os.makedirs(self.folder, exist_ok=True)
        r = self.r
        self.make_nominals()
        self.customers, customer_weights = self.make_ledger(max(50, self.target // 150))
        self.suppliers, supplier_weights = self.make_ledger(max(20, self.target // 600))
        for accounts, choice, tax in ((self.customers, "sales", SALES_TAX_CHOICE),
                                      (self.suppliers, "purchase", PURCHASE_TAX_CHOICE)):
            for a in accounts:
                a["nominal"] = self.choose(choice)
                a["tax"] = self.pick(tax)
        self.departments = ["Head Office", "North", "South West & Wales", "Export", "R&D",
                            "Maintenance", "Sales - Trade Counter", "Online Shop", "Contracts",
                            "Facilities", "Training and Development Services", "Fleet", "", "Misc"]
        dept_choice = weighted(range(len(self.departments)),
                               [40, 12, 9, 7, 6, 5, 5, 4, 4, 3, 2, 1, 1, 1])

        path = lambda name: os.path.join(self.folder, name)  # noqa: E731
        splits = open(path("SPLITS.DTA"), "wb", buffering=1 << 20)
        split_index = open(path("SPLITIDX.DTA"), "wb", buffering=1 << 20)
        headers = open(path("HEADER.DTA"), "wb", buffering=1 << 20)
        usages = open(path("USAGE.DTA"), "wb", buffering=1 << 20)

        split_count = header_count = usage_count = 0
        tran_number = FIRST_TRAN_NUMBER - 1
        split_nominal = array("H")  # nominal of each split, for the nominal chains
        split_paid = {}  # invoice split -> amount paid by allocations written later
        header_paid = {}
        usage_first = {}  # split -> first allocation
        usage_last = {}
        usage_next = []  # (allocation, next allocation of the same split)
        header_next = []  # (header, next header of the same account)
        balances = [0.0] * len(self.nominals)
        split_pack = SPLIT.struct.pack
        header_pack = HEADER.struct.pack
        usage_pack = USAGE.struct.pack
        index_pack = struct.Struct("<II").pack
        assert SPLIT.names == ["type", "nominal", "details", "user", "paid_flag", "vat_flag",
                               "date", "date_entered", "dept", "tax_code", "net", "tax", "paid",
                               "foreign_net", "foreign_tax", "foreign_paid", "header",
                               "next_of_header", "disputed", "extra_ref", "tran_number",
                               "created", "modified"]
        assert HEADER.names == ["type", "account", "bank", "inv_ref", "details", "user",
                                "date", "date_entered", "net", "tax", "foreign_net",
                                "foreign_tax", "first_split", "item_count", "due_date",
                                "disputed", "foreign_rate", "created", "modified"]
        assert USAGE.names == ["type", "reference", "details", "user", "date", "amount",
                               "foreign_amount", "split", "crossref", "created", "modified"]
        nominal_codes = [text(n[0], 9) for n in self.nominals]
        nominal_codes_padded = [text(n[0], 9, padded=True) for n in self.nominals]
        users = [text(u, 33) for u in USERS]
        invoice_number = r.randint(1000, 20000)
        type_choice = weighted([SI, SR, PI, PP, BP, BR, SC, PC, SA, PA, JD, CP, CR, VP],
                               [33, 20, 15, 10, 7, 3, 2.5, 1.2, 1, 0.5, 4, 1.5, 1, 1])
        invoice_sizes = weighted(range(1, 21), [1.0 / k ** 1.15 for k in range(1, 21)])
        bank_sizes = weighted([1, 2, 3, 4], [6, 2, 1, 1])
        bank_by_type = {CP: 2, CR: 2, VP: 3}

        def allocate(payment_split, payment_type, payment_ref, invoice_split, invoice_type,
                     invoice_ref, date, user, amount, created):
            """Two allocation records: one on the invoice split's chain, one on the
            payment split's; each names its own split and the other side's split, type
            and reference."""
            nonlocal usage_count
            for own, other, kind, reference in (
                    (invoice_split, payment_split, payment_type, payment_ref),
                    (payment_split, invoice_split, invoice_type, invoice_ref)):
                usage_count += 1
                usages.write(usage_pack(kind, reference, b"", user, date, amount, amount, own,
                                        other, created, created))
                if own in usage_last:
                    usage_next.append((usage_last[own], usage_count))
                else:
                    usage_first[own] = usage_count
                usage_last[own] = usage_count

        while split_count < self.target:
            progress = split_count / self.target
            kind = self.pick(type_choice)
            if kind == JD and self.target - split_count < 2:
                kind = BP  # no room left for both halves of a journal
            account = None
            if kind in SALES_TYPES:
                account = self.choose_account(self.customers, customer_weights)
            elif kind in PURCHASE_TYPES:
                account = self.choose_account(self.suppliers, supplier_weights)
            if kind in (SR, PP) and not account["open"]:
                kind = SA if kind == SR else PA  # nothing to pay: a payment on account
            day, entered = self.dates_at(progress)
            date, date_entered = date_number(day), date_number(entered)
            created = stamp(entered, r.random())
            user = users[min(int(r.paretovariate(1.3)) - 1, len(users) - 1)]
            bank = None
            if kind in BANK_TYPES:  # mostly the main current account
                which = bank_by_type.get(kind, 0 if r.random() < 0.9 else r.choice([1, 4]))
                bank = self.banks[which][0]

            lines = []  # (nominal, net, tax code, details)
            allocations = []  # (invoice split, amount, invoice reference)
            inv_ref, details, due = "", "", 0
            if kind in (SI, PI):
                size = self.pick(invoice_sizes)
                sales = kind == SI
                for _ in range(size):
                    nominal = account["nominal"] if r.random() < 0.6 else self.choose(
                        "sales" if sales else r.choice(["purchase", "expense"]))
                    code = account["tax"] if r.random() < 0.7 else self.pick(
                        SALES_TAX_CHOICE if sales else PURCHASE_TAX_CHOICE)
                    net = self.lognormal(4.2, 1.3) if sales else self.lognormal(4.6, 1.5)
                    lines.append((nominal, net, code, self.details()))
                if sales:
                    invoice_number += r.randint(1, 3) if r.random() < 0.01 else 1
                    style = invoice_number % 3 if progress > 0.5 else 0
                    inv_ref = [str(invoice_number), f"INV/{day.year}/{invoice_number:06d}",
                               f"S{invoice_number}-{account['ref']}"][style]
                else:
                    inv_ref = r.choice([str(r.randint(1, 10 ** 6)), f"A-{r.randint(1, 99999)}",
                                        f"{r.randint(0, 10 ** 9):010d}",
                                        f"PO {r.randint(1000, 9999)} / DEL {r.randint(1, 99999)}-B"])
                details = r.choice(["", "Goods", "As quoted", account["name"][:30],
                                    "Monthly account - see attached statement of work done"])
                due = date + r.choice([14, 30, 30, 30, 60])
            elif kind in (SC, PC):
                for _ in range(r.choice([1, 1, 1, 2, 3])):
                    lines.append((account["nominal"], self.lognormal(3.5, 1.2), account["tax"],
                                  r.choice(["Credit", "Returned goods", "Price adjustment", ""])))
                inv_ref = f"CN{r.randint(1, 99999)}"
            elif kind in (SR, PP):
                invoice_header, invoice_first, outstanding, invoice_ref = account["open"][0]
                in_full = r.random() < 0.85
                share = 1.0 if in_full else r.uniform(0.2, 0.8)
                total = 0.0
                for k, owed in enumerate(outstanding):
                    if owed <= 0:
                        continue
                    amount = owed if in_full else round(owed * share, 2)
                    if amount <= 0:
                        continue
                    outstanding[k] = round(owed - amount, 2)
                    allocations.append((invoice_first + k, amount, invoice_ref))
                    total += amount
                    header_paid[invoice_header] = round(header_paid.get(invoice_header, 0.0) + amount, 2)
                if in_full or all(o <= 0.005 for o in outstanding):
                    account["open"].popleft()
                total = round(total, 2)
                if total <= 0:  # an invoice of zero lines: pay something on account instead
                    kind = SA if kind == SR else PA
                    total = self.lognormal(5.0, 1.0)
                    allocations = []
                lines.append((bank, total, 9, r.choice(["", "BACS", "Cheque", "Faster payment",
                                                        "Thank you for your payment"])))
                inv_ref = r.choice(["BACS", f"CHQ {r.randint(100000, 999999)}", "", "DD",
                                    f"REMIT {r.randint(1, 10 ** 7)}"])
                account["last_payment"] = date
            elif kind in (SA, PA):
                lines.append((bank, self.lognormal(5.0, 1.0), 9, "Payment on account"))
                inv_ref = "On account"
            elif kind in (BP, BR, CP, CR, VP):
                group = "income" if kind in (BR, CR) else "expense"
                for _ in range(self.pick(bank_sizes)):
                    lines.append((self.choose(group), self.lognormal(5.0, 1.2),
                                  self.pick(EXPENSE_TAX_CHOICE), self.details()))
                inv_ref = r.choice(["DD", "SO", "", f"{r.randint(1, 99999)}", "CARD"])
            elif kind == JD:
                # A journal: a debit and a credit header of one split each.
                amount = self.lognormal(6.0, 1.0)
                lines.append((self.choose("any"), amount, 9, "Journal: " + r.choice(
                    ["accrual", "reclassification", "year end adjustment", "correction"])))
                inv_ref = f"JNL{r.randint(1, 9999)}"
            remaining = self.target - split_count
            lines = lines[:remaining]
            kinds = [kind] if kind != JD else [JD, JC]
            for this_kind in kinds:
                if split_count >= self.target:
                    break
                header = header_count + 1
                first_split = split_count + 1
                rows = lines if this_kind != JC else [(self.choose("any"),) + lines[0][1:]]
                net_total = tax_total = 0.0
                debit = this_kind in DEBIT_TYPES
                tax_control = self.control["sales_tax" if this_kind in (SI, SC, BR, CR, VR)
                                           else "purchase_tax"]
                if this_kind in SALES_TYPES:
                    first_line = self.control["debtors"]
                elif this_kind in PURCHASE_TYPES:
                    first_line = self.control["creditors"]
                else:
                    first_line = bank
                for k, (nominal, net, code, line_details) in enumerate(rows):
                    rate = TAX_CODES[code][0]
                    tax = round(net * rate / 100.0, 2)
                    net_total += net
                    tax_total += tax
                    split_count += 1
                    if r.random() < 0.0005:
                        tran_number += r.randint(2, 4)  # a gap: numbers never used
                    else:
                        tran_number += 1
                    paid = paid_flag = 0
                    if this_kind in (SR, PP, SA, PA):
                        paid = round(net + tax, 2) if allocations else 0.0
                        paid_flag = ord("Y") if allocations else 0
                    padded = r.random() < 0.2
                    split_nominal.append(nominal)
                    # Journal lines: the first on the type's side (the ledger's control
                    # account, or the bank of a bank entry), the split's own nominal and
                    # its tax on the other; a journal entry is its own single line.
                    sign = 1.0 if debit else -1.0
                    if this_kind in (JD, JC):
                        balances[nominal] += sign * net
                    else:
                        balances[nominal] -= sign * net
                        balances[tax_control] -= sign * tax
                        balances[first_line] += sign * round(net + tax, 2)
                    splits.write(split_pack(
                        this_kind, nominal_codes_padded[nominal] if padded else nominal_codes[nominal],
                        text(line_details, 61, padded), user, paid_flag, 0, date, date_entered,
                        self.pick(dept_choice) if this_kind not in (SR, PP, SA, PA) else 0,
                        code, net, tax, paid, net, tax, paid, header,
                        split_count + 1 if k + 1 < len(rows) else 0,
                        1 if this_kind == SI and r.random() < 0.01 else 0,
                        text(f"Order {r.randint(1, 10 ** 5)}", 61) if r.random() < 0.05 else b"",
                        tran_number, created, created))
                    split_index.write(index_pack(tran_number, split_count))
                if this_kind in (SR, PP):
                    for invoice_split, amount, invoice_ref in allocations:
                        split_paid[invoice_split] = round(split_paid.get(invoice_split, 0.0) + amount, 2)
                        allocate(first_split, this_kind, text(inv_ref, 31), invoice_split,
                                 SI if this_kind == SR else PI, invoice_ref, date, user, amount,
                                 created)
                header_count += 1
                net_total, tax_total = round(net_total, 2), round(tax_total, 2)
                gross = round(net_total + tax_total, 2)
                header_paid_now = gross if this_kind in (SR, PP) and allocations else 0.0
                if header_paid_now:
                    header_paid[header] = header_paid_now
                bank_code = b""
                if bank is not None:
                    bank_code = nominal_codes[bank]
                elif this_kind in (JD, JC):
                    bank_code = nominal_codes[rows[0][0]]
                headers.write(header_pack(
                    this_kind, text(account["ref"], 9, account["padded"]) if account else b"",
                    bank_code, text(inv_ref, 31), text(details, 61), user, date, date_entered,
                    net_total, tax_total, net_total, tax_total, first_split, len(rows), due,
                    0, 1.0, created, created))
                if account is not None:
                    if account["last_header"]:
                        header_next.append((account["last_header"], header))
                    else:
                        account["first_header"] = header
                    account["last_header"] = header
                    signed = gross if this_kind in (SI, PI) else -gross
                    if this_kind in (SI, PI):
                        account["open"].append((header, first_split, [
                            round(n + round(n * TAX_CODES[c][0] / 100.0, 2), 2)
                            for _, n, c, _ in rows], text(inv_ref, 31)))
                        account["turnover"] += net_total if day.year >= 2024 else 0.0
                        account["prior"] += net_total if day.year == 2023 else 0.0
                        account["first_invoice"] = account["first_invoice"] or date
                        account["last_invoice"] = date
                    if this_kind in (SI, PI, SC, PC, SA, PA):
                        account["balance"] = round(account["balance"] + signed, 2)
                    elif this_kind in (SR, PP):
                        account["balance"] = round(account["balance"] - gross, 2)

        for f in (splits, split_index, headers, usages):
            f.close()
        self.counts = (split_count, header_count, usage_count)

        # The pointers and amounts known only once later records were written.
        with open(path("SPLITS.DTA"), "r+b") as f, mmap.mmap(f.fileno(), 0) as m:
            last = [0] * len(self.nominals)
            for s in range(split_count, 0, -1):
                k = split_nominal[s - 1]
                if last[k]:
                    struct.pack_into("<I", m, (s - 1) * 388 + SPLIT_NEXT_OF_NOMINAL, last[k])
                last[k] = s
            self.nominal_first = last
            self.nominal_last = [0] * len(self.nominals)
            for s in range(1, split_count + 1):
                self.nominal_last[split_nominal[s - 1]] = s
            for s, first in usage_first.items():
                struct.pack_into("<I", m, (s - 1) * 388 + SPLIT_FIRST_USAGE, first)
            for s, paid in split_paid.items():
                base = (s - 1) * 388
                struct.pack_into("<d", m, base + SPLIT_PAID, paid)
                struct.pack_into("<d", m, base + SPLIT_FOREIGN_PAID, paid)
                net, tax = struct.unpack_from("<dd", m, base + 119)
                if paid >= round(net + tax, 2) - 0.005:
                    m[base + SPLIT_PAID_FLAG] = ord("Y")
        with open(path("HEADER.DTA"), "r+b") as f, mmap.mmap(f.fileno(), 0) as m:
            for h, nxt in header_next:
                struct.pack_into("<I", m, (h - 1) * 698 + HEADER_NEXT_OF_ACCOUNT, nxt)
            for h, paid in header_paid.items():
                base = (h - 1) * 698
                struct.pack_into("<d", m, base + HEADER_PAID, paid)
                struct.pack_into("<d", m, base + HEADER_FOREIGN_PAID, paid)
                net, tax = struct.unpack_from("<dd", m, base + 152)
                if paid >= round(net + tax, 2) - 0.005:
                    m[base + HEADER_PAID_FLAG] = ord("Y")
        if usage_count:
            with open(path("USAGE.DTA"), "r+b") as f, mmap.mmap(f.fileno(), 0) as m:
                for u, nxt in usage_next:
                    struct.pack_into("<I", m, (u - 1) * 218 + USAGE_NEXT, nxt)
        self.balances = balances

        self.write_ledger("SALES.DTA", "SALINDEX.DTA", self.customers, 30)
        self.write_ledger("PURCHASE.DTA", "PURINDEX.DTA", self.suppliers, 45)
        self.write_nominals()
        self.write_banks()
        self.write_departments()
        self.write_setup()
        self.write_account()
        for _, name, _ in self.table:  # every other file of the table, empty
            if not os.path.exists(path(name)):
                open(path(name), "wb").close()

    # --- the ledgers and their indexes ---

    def write_index(self, name, keyed, width=13):
        """A text-key index: (key, record number) sorted by the blank-padded key, then
        free entries (the highest key) naming the deleted records."""
        chars = width - 5
        live = sorted((key.encode("latin-1")[:chars].ljust(chars, b" "), record)
                      for key, record in keyed if key is not None)
        free = [record for key, record in keyed if key is None]
        with open(os.path.join(self.folder, name), "wb") as f:
            for key, record in live:
                f.write(key + b"\0" + struct.pack("<I", record))
            for record in free:
                f.write(b"z" * chars + b"\0" + struct.pack("<I", record))

    def write_ledger(self, data_name, index_name, accounts, due_days):
        r = self.r
        keyed = []
        with open(os.path.join(self.folder, data_name), "wb") as f:
            for number, a in enumerate(accounts, start=1):
                if a["deleted"]:
                    f.write(b"\xff" * LEDGER.length)
                    keyed.append((None, number))
                    continue
                padded = a["padded"]
                created = stamp(a["opened"], r.random())
                f.write(LEDGER.pack(
                    ref=text(a["ref"], 9, padded), name=text(a["name"], 61, padded),
                    address1=text(f"{r.randint(1, 300)} {r.choice(STREETS)}", 61),
                    address2=text(r.choice(TOWNS), 61), address3=text(r.choice(["", "", "Kent"]), 61),
                    address5=text(f"{r.choice('ABDLMNS')}{r.randint(1, 30)} {r.randint(1, 9)}XY", 61),
                    contact=text(r.choice(["", "Accounts Payable", "Mr Patel", "J"]), 31),
                    telephone=text(f"0{r.randint(1000, 9999)} {r.randint(100000, 999999)}", 31),
                    def_nominal=text(self.nominals[a["nominal"]][0], 9), credit_limit=float(
                        r.choice([0, 500, 1000, 5000, 25000])),
                    turnover_ytd=round(a["turnover"], 2), prior_year=round(a["prior"], 2),
                    payment_due_days=due_days, def_tax_code=a["tax"],
                    first_invoice=a["first_invoice"], opened=date_number(a["opened"]),
                    e_mail=text(f"accounts@{a['ref'].lower()}.example" if r.random() < 0.6 else "", 256),
                    country=text("GB", 3), last_invoice=a["last_invoice"],
                    last_payment=a["last_payment"], balance=round(a["balance"], 2),
                    first_header=a["first_header"], update_counter=1, created=created,
                    modified=created))
                keyed.append((a["ref"], number))
        self.write_index(index_name, keyed)

    def write_nominals(self):
        r = self.r
        order = list(range(len(self.nominals)))
        r.shuffle(order)  # records in no code order
        self.nominal_record = {}
        keyed = []
        with open(os.path.join(self.folder, "NOMINAL.DTA"), "wb") as f:
            for number, k in enumerate(order, start=1):
                c, name, flags = self.nominals[k]
                self.nominal_record[k] = number
                created = stamp(FIRST_DAY, 0.4)
                f.write(NOMINAL.pack(
                    ref=text(c, 9), name=text(name, 61), type_flags=flags,
                    balance=round(self.balances[k], 2), last_split=self.nominal_last[k],
                    first_split=self.nominal_first[k], update_counter=1, created=created,
                    modified=created))
                keyed.append((c, number))
        self.write_index("NOMINDEX.DTA", keyed)

    def write_banks(self):
        keyed = []
        with open(os.path.join(self.folder, "BANK.DTA"), "wb") as f:
            for number, (k, kind, name) in enumerate(self.banks, start=1):
                c = self.nominals[k][0]
                f.write(BANK.pack(
                    ref=text(c, 9), name=text(name, 61),
                    account_number=text(f"{30000000 + number * 7919}" if kind != BANK_CASH else "", 61),
                    account_name=text("Benchmark Trading Co" if kind != BANK_CASH else "", 61),
                    address1=text("1 Bank Street", 61), sort_code=text(f"20-{number:02d}-55", 11),
                    type=kind, overdraft=5000.0 if number == 1 else 0.0, update_counter=1,
                    created=stamp(FIRST_DAY, 0.5), modified=stamp(FIRST_DAY, 0.5)))
                keyed.append((c, number))
        self.write_index("BNKINDEX.DTA", keyed)

    def write_departments(self):
        with open(os.path.join(self.folder, "DEPARTM.DTA"), "wb") as f:
            for number, name in enumerate(self.departments):
                f.write(DEPARTMENT.pack(number=number, name=text(name, 61),
                                        reference=text(f"D{number:02d}" if name else "", 9),
                                        created=stamp(FIRST_DAY, 0.1)))

    def write_setup(self):
        company_id = "{%08X-%04X-4%03X-8%03X-%012X}" % (
            self.seed & 0xFFFFFFFF, 0xBE17, self.target % 0xFFF, 0x2A, self.target)
        record = SETUP.pack(
            version=18, name=text("Benchmark Trading Co (second company)", 61),
            address1=text("Unit 9, Foundry Yard", 61), address2=text("Halifax", 61),
            address3=text("HX1 1AA", 61), telephone=text("01422 000000", 31),
            vat_reg=text("GB 999 9999 73", 31), sales_aging_mode=1, purchase_aging_mode=0,
            end_of_report=0, access_control=0,
            price_places=2, quantity_places=2, start_month=9, financial_year=2024, vat_scheme=0,
            non_vat_code=9, layout_flag=0, company_id=company_id.encode("ascii"),
            cash_register_bank=text(self.nominals[self.banks[2][0]][0], 9))
        record = bytearray(record)
        struct.pack_into("<4H", record, 840, 30, 60, 90, 120)
        struct.pack_into("<4H", record, 984, 30, 45, 60, 90)
        with open(os.path.join(self.folder, "SETUP.DTA"), "wb") as f:
            f.write(record)

    def write_account(self):
        record = bytearray(ACCOUNT_LENGTH)
        for name, offset in CONTROL_OFFSETS.items():
            struct.pack_into("<I", record, offset, self.nominal_record[self.control[name]])
        for code, (rate, included, ec_sales, ec_purchase, related, description) in TAX_CODES.items():
            at = TAX_TABLE + code * TAX_ENTRY
            struct.pack_into("<dBBBB", record, at, rate, included, ec_sales, ec_purchase, related)
            raw = description.encode("latin-1")[:60]
            record[at + 12: at + 12 + len(raw)] = raw
        live = lambda accounts: sum(1 for a in accounts if not a["deleted"])  # noqa: E731
        struct.pack_into("<I", record, COUNTER_SALES, live(self.customers))
        struct.pack_into("<I", record, COUNTER_PURCHASE, live(self.suppliers))
        struct.pack_into("<I", record, COUNTER_NOMINAL, len(self.nominals))
        struct.pack_into("<I", record, COUNTER_BANK, len(self.banks))
        with open(os.path.join(self.folder, "ACCOUNT.DTA"), "wb") as f:
            f.write(record)


def accumulate(values):
    total = 0.0
    for v in values:
        total += v
        yield total


def main():
    parser = argparse.ArgumentParser(description="Writes the query benchmark's second company.")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--splits", type=int, default=300000)
    parser.add_argument("folder")
    args = parser.parse_args()
    if args.splits < 1:
        sys.exit("second_company.py: --splits must be at least 1")
    writer = Writer(args.seed, args.splits, args.folder)
    writer.write()
    splits, headers, usages = writer.counts
    print(f"{args.folder}: {splits} splits, {headers} headers, {usages} allocations, "
          f"{sum(not a['deleted'] for a in writer.customers)} customers, "
          f"{sum(not a['deleted'] for a in writer.suppliers)} suppliers, "
          f"{len(writer.nominals)} nominal accounts", file=sys.stderr)


main()

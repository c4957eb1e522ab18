// The company generator: the demo is deterministic, passes the connect checks, and every
// index, record chain and balance of a generated company (demo and scaled) agrees with
// the records - read back independently through the record and index layer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mkcompany/company_generator.h"
#include "mkcompany/company_layout.h"
#include "catalog/catalog.h"
#include "develop/bytes.h"
#include "develop/company_file_set.h"
#include "develop/dates.h"
#include "develop/index_file.h"
#include "develop/keys.h"
#include "develop/password.h"
#include "support/file_of.h"

namespace vl40::company {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using develop::DecodeDouble;
using develop::DecodeU16;
using develop::DecodeU32;

// Owns a unique temporary directory for one test. The directory is created in the constructor and
// removed with everything in it by the destructor, so generated companies are cleaned up even when
// an ASSERT returns from the test early.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp rewrites the trailing XXXXXX in place, which is why the pattern is a mutable string
    // passed through data().
    std::string pattern = (fs::temp_directory_path() / "vl40-mkcompany-XXXXXX").string();
    // Without a folder no test in this file can run, so a failure aborts the whole process.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempFolder() {
    // The error_code overload keeps remove_all from throwing inside a destructor; a failed removal
    // is ignored.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // Only builds the path; nothing is created on disk here.
  std::string Sub(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

Bytes FileBytes(const fs::path& path) {
  // A file that cannot be opened yields a stream that is immediately at its end, so the result is
  // an empty vector rather than an exception.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The offset of a stored or derived column of a catalogued table.
uint16_t Offset(const char* table, const char* column) {
  // A table or column missing from the catalog adds a non-fatal failure and returns offset 0. The
  // calling check keeps running, but it reads the record's first bytes.
  const catalog::CatalogTable* t = catalog::FindTable(catalog::BaseTables(), table, '_');
  const catalog::CatalogColumn* c = t ? catalog::FindColumn(*t, column, '_') : nullptr;
  if (c == nullptr) ADD_FAILURE() << table << "." << column;
  return c ? c->offset : 0;
}

// Copies at most width bytes and stops at the first zero byte, so both NUL-terminated and
// completely filled fixed-width fields come back whole. For example, width 9 over "ACME001\0\0"
// gives "ACME001".
std::string Text(const Bytes& r, size_t offset, size_t width) {
  std::string s;
  for (size_t i = 0; i < width && r[offset + i] != 0; ++i)
    s.push_back(static_cast<char>(r[offset + i]));
  return s;
}

// Deleted records are recognised by every byte being 0xFF. The checks below skip such records, or
// count them as deleted.
bool AllFF(const Bytes& r) {
  for (uint8_t b : r)
    if (b != 0xFF) return false;
  return true;
}

// Amounts are compared as whole pence, so sums of doubles do not drift. For example, Pence(0.1) +
// Pence(0.2) gives 10 + 20 = 30, which equals Pence(0.3), while the sum of the doubles is not
// exactly 0.3.
int64_t Pence(double v) {
  return std::llround(v * 100.0);
}

// An opened company: its file set and helpers to read records.
class Company {
 public:
  // ok_ is set only when InitVornFiles returns 1; every test asserts ok() before it reads
  // anything.
  explicit Company(const std::string& folder) { ok_ = develop::InitVornFiles(&set_, folder) == 1; }
  bool ok() const { return ok_; }
  develop::CompanyFileSet& set() { return set_; }
  // Records are numbered from 1, so every loop over a file runs from 1 to Count inclusive.
  uint32_t Count(int32_t file) { return develop::RecCount(set_.File(file)); }
  Bytes Read(int32_t file, uint32_t record) {
    // The buffer is sized to the file's record length, so reads from different files get buffers
    // of different lengths.
    Bytes r(static_cast<size_t>(vl40::test::FileOf(set_, file).record_length));
    // A failed read adds a non-fatal failure naming "file:record", and the buffer is returned
    // anyway.
    EXPECT_NE(develop::ReadRec(set_.File(file), record, r), nullptr) << file << ":" << record;
    return r;
  }

 private:
  develop::CompanyFileSet set_;
  bool ok_ = false;
};

// Describes one ledger data file and its index, and how a record's index key is built.
struct Ledger {
  const char* name;
  int32_t data;
  int32_t index;
  // When table is null, CheckCompany reads the key at layout::kStockCode; otherwise it reads it at
  // the catalog offset of key_column.
  const char* table;  // catalog table of the key column, null: the key is at offset 0
  const char* key_column;
  // Document keys come from develop::DocumentNumberKey over the 32-bit number; the other keys come
  // from TextKey over up to 31 bytes of text.
  bool document;     // "%0.7d" key of a 32-bit number
  bool has_deleted;  // the generator deletes one record again
};
// Stock is the only entry with no catalog table. Bank and both order files are the only ones not
// required to contain a deleted record.
constexpr Ledger kLedgers[] = {
    {"customers", develop::kSalesDta, develop::kSalIndexDta, "SALES_LEDGER", "ACCOUNT_REF", false,
     true},
    {"suppliers", develop::kPurchaseDta, develop::kPurIndexDta, "PURCHASE_LEDGER", "ACCOUNT_REF",
     false, true},
    {"nominal", develop::kNominalDta, develop::kNomIndexDta, "NOMINAL_LEDGER", "ACCOUNT_REF", false,
     true},
    {"bank", develop::kBankDta, develop::kBnkIndexDta, "BANK", "ACCOUNT_REF", false, false},
    {"stock", develop::kStockDta, develop::kStkIndexDta, nullptr, nullptr, false, true},
    {"invoices", develop::kInvoiceDta, develop::kInvIndexDta, "INVOICE", "INVOICE_NUMBER", true,
     true},
    {"sales orders", develop::kSaOrderDta, develop::kSaoIndexDta, "SALES_ORDER", "ORDER_NUMBER",
     true, false},
    {"purchase orders", develop::kPuOrderDta, develop::kPuoIndexDta, "PURCHASE_ORDER",
     "ORDER_NUMBER", true, false},
};

// Checks every generated company must pass.
void CheckCompany(const std::string& folder) {
  Company c(folder);
  ASSERT_TRUE(c.ok());
  uint16_t version = 0;
  // The version check must succeed, and the low byte of the version it reports must be 18.
  ASSERT_EQ(develop::PlmVerCheck(&c.set(), &version), 1);
  EXPECT_EQ(version & 0xFF, 18);

  // Indexes: every live record is found by its key, every deleted record is 0xFF and its
  // number is carried by a free entry at the end of the index.
  for (const Ledger& l : kLedgers) {
    SCOPED_TRACE(l.name);
    develop::RecordFile* index = c.set().File(l.index);
    const uint32_t records = c.Count(l.data);
    const uint32_t entries = c.Count(l.index);
    std::set<uint32_t> free_numbers;
    // Sentinel entries are free entries, and each carries the number of a deleted record. Once a
    // free entry has been seen, any live entry after it fails the test, so free entries can only
    // form the tail of the index.
    for (uint32_t e = 1; e <= entries; ++e) {
      const Bytes entry = c.Read(l.index, e);
      if (develop::IsKeySentinel(index->key_type, entry.data(), index->record_length))
        free_numbers.insert(develop::EntryRecordNumber(entry, index->record_length));
      else
        EXPECT_TRUE(free_numbers.empty()) << "live entry after a free entry";
    }
    // Live and deleted records each own exactly one entry, so the index holds as many entries as
    // the data file holds records.
    EXPECT_EQ(entries, records);
    uint32_t deleted = 0;
    for (uint32_t r = 1; r <= records; ++r) {
      Bytes record = c.Read(l.data, r);
      if (AllFF(record)) {
        ++deleted;
        EXPECT_TRUE(free_numbers.count(r)) << "deleted record " << r << " has no free entry";
        continue;
      }
      Bytes key;
      // Document numbers are read as a u32 at the key column's offset.
      if (l.document) {
        key = develop::DocumentNumberKey(DecodeU32(record.data() + Offset(l.table, l.key_column)));
      } else {
        const size_t at = l.table ? Offset(l.table, l.key_column) : layout::kStockCode;
        // Text keys take up to 31 bytes at the key offset; TextKey gets the index's record length.
        key = develop::TextKey(Text(record, at, 31), index->record_length);
      }
      Bytes found(record.size());
      int32_t position = 0;
      // FindRecord must land on record r itself, which proves the index reaches it. The record it
      // fills in must equal the bytes read directly.
      EXPECT_EQ(develop::FindRecord(c.set().File(l.data), index, key, found, &position), r);
      EXPECT_EQ(found, record);
    }
    // Every deleted record has a free entry, and no free entry is left over.
    EXPECT_EQ(deleted, free_numbers.size());
    EXPECT_GE(deleted, l.has_deleted ? 1u : 0u);
  }

  // The audit trail: header -> splits -> header, split index, allocations, nominal chains.
  const uint32_t headers = c.Count(develop::kHeaderDta);
  const uint32_t splits = c.Count(develop::kSplitsDta);
  ASSERT_GT(headers, 0u);
  // Maps each split number to the header whose chain holds it. Index 0 is unused and 0 means "not
  // yet reached", so a split found twice, or never, is caught.
  std::vector<uint32_t> header_of(splits + 1, 0);
  std::map<std::string, int64_t> outstanding_by_account;
  std::map<std::string, std::vector<uint32_t>> headers_by_account;
  // Offsets are looked up once from the catalog, so a renamed column fails here rather than inside
  // the loops.
  const uint16_t h_net = Offset("AUDIT_HEADER", "NET_AMOUNT"),
                 h_tax = Offset("AUDIT_HEADER", "TAX_AMOUNT"),
                 h_paid = Offset("AUDIT_HEADER", "AMOUNT_PAID"),
                 h_account = Offset("AUDIT_HEADER", "SALES_PURCHASE_REF"),
                 h_items = Offset("AUDIT_HEADER", "ITEM_COUNT");
  const uint16_t s_net = Offset("AUDIT_SPLIT", "NET_AMOUNT"),
                 s_tax = Offset("AUDIT_SPLIT", "TAX_AMOUNT"),
                 s_paid = Offset("AUDIT_SPLIT", "AMOUNT_PAID"),
                 s_header = Offset("AUDIT_SPLIT", "HEADER_NUMBER"),
                 s_nominal = Offset("AUDIT_SPLIT", "NOMINAL_CODE"),
                 s_tran = Offset("AUDIT_SPLIT", "TRAN_NUMBER");
  for (uint32_t h = 1; h <= headers; ++h) {
    const Bytes hr = c.Read(develop::kHeaderDta, h);
    uint32_t count = 0;
    int64_t net = 0, tax = 0, paid = 0;
    // Follows the header's split chain through kSplitNextOfHeader until it reaches 0. A cycle is
    // caught by the two-chain assertion the second time a split comes round.
    for (uint32_t s = DecodeU32(hr.data() + layout::kHeaderFirstSplit); s != 0;
         s = DecodeU32(c.Read(develop::kSplitsDta, s).data() + layout::kSplitNextOfHeader)) {
      // Guards the header_of index before it is used.
      ASSERT_LE(s, splits);
      ASSERT_EQ(header_of[s], 0u) << "split " << s << " in two chains";
      header_of[s] = h;
      const Bytes sr = c.Read(develop::kSplitsDta, s);
      EXPECT_EQ(DecodeU32(sr.data() + s_header), h);
      // The first byte is the transaction type, and every split must share its header's type.
      EXPECT_EQ(sr[0], hr[0]);
      net += Pence(DecodeDouble(sr.data() + s_net));
      tax += Pence(DecodeDouble(sr.data() + s_tax));
      paid += Pence(DecodeDouble(sr.data() + s_paid));
      // Allocations of the split add up to its amount paid.
      int64_t allocated = 0;
      // The usage chain of a split is read from file 37 and followed through kUsageNext until it
      // reaches 0.
      for (uint32_t u = DecodeU32(sr.data() + layout::kSplitFirstUsage); u != 0;) {
        const Bytes ur = c.Read(37, u);
        allocated += Pence(DecodeDouble(ur.data() + layout::kUsageAmount));
        u = DecodeU32(ur.data() + layout::kUsageNext);
      }
      EXPECT_EQ(allocated, Pence(DecodeDouble(sr.data() + s_paid))) << "split " << s;
      ++count;
    }
    // The number of splits in the chain must equal the header's ITEM_COUNT. The chain's net, tax
    // and paid sums must equal the header's own totals.
    EXPECT_EQ(count, DecodeU32(hr.data() + h_items));
    EXPECT_EQ(net, Pence(DecodeDouble(hr.data() + h_net)));
    EXPECT_EQ(tax, Pence(DecodeDouble(hr.data() + h_tax)));
    EXPECT_EQ(paid, Pence(DecodeDouble(hr.data() + h_paid)));
    const uint8_t type = hr[0];
    // Outstanding is net + tax - paid, kept as it is for types 1 and 6 and negated for the listed
    // types. For example, net 100.00, tax 20.00 and paid 50.00 give 7000 pence for type 1 and
    // -7000 for type 2. All other types add 0.
    const int64_t a = net + tax - paid;
    const int64_t out =
        (type == 1 || type == 6)                                                         ? a
        : (type == 2 || type == 4 || type == 7 || type == 9 || type == 24 || type == 25) ? -a
                                                                                         : 0;
    // Sales and purchase ledger types (refunds, 24 and 25, too) are on their account's
    // chain.
    if (type <= 10 || type == 24 || type == 25) {
      const std::string account = Text(hr, h_account, 9);
      outstanding_by_account[account] += out;
      headers_by_account[account].push_back(h);
    }
  }
  std::map<std::string, std::vector<uint32_t>> splits_by_nominal;
  for (uint32_t s = 1; s <= splits; ++s) {
    EXPECT_NE(header_of[s], 0u) << "split " << s << " in no header chain";
    const Bytes sr = c.Read(develop::kSplitsDta, s);
    // Splits are grouped by nominal code in ascending split order. An empty code collects under
    // "".
    splits_by_nominal[Text(sr, s_nominal, 9)].push_back(s);
    // Each split's TRAN_NUMBER is turned into a u32 key. The lookup goes through file 108, which
    // must lead back to exactly this split.
    const Bytes key = develop::UInt32Key(DecodeU32(sr.data() + s_tran));
    Bytes found(sr.size());
    Bytes search = key;
    EXPECT_EQ(develop::FindRecord(c.set().File(develop::kSplitsDta), c.set().File(108), search,
                                  found, nullptr),
              s);
  }

  // Customers and suppliers: the chain holds exactly their transactions, in order, and the
  // balance is the sum of what is outstanding on them.
  int64_t customer_total = 0, supplier_total = 0;
  // Customers and suppliers share one loop over tuples of file, catalog table and a pointer to
  // that side's running total.
  for (const auto& [file, table, total] :
       {std::tuple{develop::kSalesDta, "SALES_LEDGER", &customer_total},
        std::tuple{develop::kPurchaseDta, "PURCHASE_LEDGER", &supplier_total}}) {
    for (uint32_t r = 1; r <= c.Count(file); ++r) {
      const Bytes ar = c.Read(file, r);
      if (AllFF(ar)) continue;
      const std::string ref = Text(ar, Offset(table, "ACCOUNT_REF"), 9);
      std::vector<uint32_t> chain;
      // Walks the account's header chain from kLedgerFirstHeader through kHeaderNextOfAccount,
      // collecting the header numbers.
      for (uint32_t h = DecodeU32(ar.data() + layout::kLedgerFirstHeader); h != 0;
           h = DecodeU32(c.Read(develop::kHeaderDta, h).data() + layout::kHeaderNextOfAccount))
        chain.push_back(h);
      // The chain must list exactly the account's headers in ascending order. An account with no
      // transactions compares an empty chain with the empty vector that operator[] supplies.
      EXPECT_EQ(chain, headers_by_account[ref]) << ref;
      const int64_t balance = Pence(DecodeDouble(ar.data() + Offset(table, "BALANCE")));
      // A ledger balance must equal the sum of the outstanding amounts of its headers.
      EXPECT_EQ(balance, outstanding_by_account[ref]) << ref;
      *total += balance;
    }
  }

  // Nominal accounts: chains of their splits, and a trial balance that balances, with the
  // control accounts equal to the ledgers they control.
  int64_t trial = 0;
  std::map<std::string, int64_t> nominal_balance;
  for (uint32_t r = 1; r <= c.Count(develop::kNominalDta); ++r) {
    const Bytes nr = c.Read(develop::kNominalDta, r);
    if (AllFF(nr)) continue;
    // The nominal code is the first 9 bytes of the record.
    const std::string ref = Text(nr, 0, 9);
    std::vector<uint32_t> chain;
    for (uint32_t s = DecodeU32(nr.data() + layout::kNominalFirstSplit); s != 0;
         s = DecodeU32(c.Read(develop::kSplitsDta, s).data() + layout::kSplitNextOfNominal))
      chain.push_back(s);
    // Each nominal account's split chain must equal that code's splits in ascending order.
    EXPECT_EQ(chain, splits_by_nominal[ref]) << ref;
    nominal_balance[ref] = Pence(DecodeDouble(nr.data() + Offset("NOMINAL_LEDGER", "BALANCE")));
    trial += nominal_balance[ref];
  }
  // Across all live nominal accounts the balances must sum to exactly zero pence.
  EXPECT_EQ(trial, 0);
  // 1100 must equal the customer balances. 2100 must equal the supplier balances negated, because
  // the checks treat the creditors as a credit balance.
  EXPECT_EQ(nominal_balance["1100"], customer_total);
  EXPECT_EQ(nominal_balance["2100"], -supplier_total);
  // Record 1 of the account file holds the record numbers of the control accounts. The debtors
  // entry must point at the nominal record whose code is 1100.
  const Bytes counter = c.Read(develop::kAccountDta, 1);
  EXPECT_EQ(
      Text(c.Read(develop::kNominalDta, DecodeU32(counter.data() + layout::kControlDebtors)), 0, 9),
      "1100");

  // Journal lines: every split posts its lines by its type (the control account, or the
  // bank, on the type's side; its nominal code and the tax control account on the other),
  // and each nominal account's balance is the sum of its lines. Types without a side
  // (project costing) must name no nominal account.
  const auto control_code = [&](size_t offset) {
    return Text(c.Read(develop::kNominalDta, DecodeU32(counter.data() + offset)), 0, 9);
  };
  const std::string debtors = control_code(layout::kControlDebtors),
                    creditors = control_code(layout::kControlCreditors),
                    sales_tax = control_code(layout::kControlSalesTax),
                    purchase_tax = control_code(layout::kControlPurchaseTax);
  const uint16_t h_bank = Offset("AUDIT_HEADER", "BANK_CODE");
  std::map<std::string, int64_t> journal;
  for (uint32_t s = 1; s <= splits; ++s) {
    const Bytes sr = c.Read(develop::kSplitsDta, s);
    const int type = sr[0];
    const std::string nominal = Text(sr, s_nominal, 9);
    const int64_t net = Pence(DecodeDouble(sr.data() + s_net));
    const int64_t tax = Pence(DecodeDouble(sr.data() + s_tax));
    // A split's type picks its side: +1 for the debit types and -1 for the credit types. Types in
    // neither set post nothing and must carry no nominal code.
    const std::set<int> debit = {1, 7, 8, 9, 10, 12, 14, 15, 18, 24};
    const std::set<int> credit = {2, 3, 4, 5, 6, 11, 13, 16, 17, 25};
    const int side = debit.contains(type) ? 1 : credit.contains(type) ? -1 : 0;
    if (side == 0) {
      EXPECT_EQ(nominal, "") << "split " << s << " of type " << type;
      continue;
    }
    // Bank types post against the bank code held on the split's header.
    const std::string bank =
        Text(c.Read(develop::kHeaderDta, DecodeU32(sr.data() + s_header)), h_bank, 9);
    std::vector<std::string> codes;
    if (type == 1 || type == 2) codes = {debtors, nominal, sales_tax};
    if (type == 3 || type == 4 || type == 5 || type == 24) codes = {debtors, nominal};
    if (type == 6 || type == 7) codes = {creditors, nominal, purchase_tax};
    if (type == 8 || type == 9 || type == 10 || type == 25) codes = {creditors, nominal};
    if (type == 11 || type == 13 || type == 17) codes = {bank, nominal, purchase_tax};
    if (type == 12 || type == 14 || type == 18) codes = {bank, nominal, sales_tax};
    if (type == 15 || type == 16) codes = {nominal};
    // With three codes, the first takes the gross amount and the others take net and tax.
    // Otherwise every code takes the gross amount.
    const std::vector<int64_t> amounts = codes.size() == 3
                                             ? std::vector<int64_t>{net + tax, net, tax}
                                             : std::vector<int64_t>(codes.size(), net + tax);
    for (size_t k = 0; k < codes.size(); ++k)
      journal[codes[k]] += (k == 0 ? side : -side) * amounts[k];
  }
  // Every nominal balance must equal its journal sum. A code with no lines gets 0 through
  // operator[].
  for (const auto& [ref, balance] : nominal_balance)
    EXPECT_EQ(balance, journal[ref]) << "nominal " << ref;

  // Allocations come in pairs: each USAGE record names its split and the split on the
  // other side, whose chain holds the same amount the other way round.
  const uint16_t u_split = Offset("AUDIT_USAGE", "SPLIT_NUMBER"),
                 u_other = Offset("AUDIT_USAGE", "SPLIT_CROSSREF"),
                 u_foreign = Offset("AUDIT_USAGE", "FOREIGN_AMOUNT");
  // Keyed by (split, other split), each entry holds the amounts of that pair's usage records in
  // chain order.
  std::map<std::pair<uint32_t, uint32_t>, std::vector<int64_t>> allocated;
  const uint16_t s_foreign_paid = Offset("AUDIT_SPLIT", "FOREIGN_AMOUNT_PAID");
  for (uint32_t s = 1; s <= splits; ++s) {
    const Bytes sr = c.Read(develop::kSplitsDta, s);
    int64_t foreign = 0;
    for (uint32_t u = DecodeU32(sr.data() + layout::kSplitFirstUsage); u != 0;) {
      const Bytes ur = c.Read(37, u);
      // Every usage record on a split's chain must name that split as its own.
      EXPECT_EQ(DecodeU32(ur.data() + u_split), s) << "usage " << u;
      allocated[{s, DecodeU32(ur.data() + u_other)}].push_back(
          Pence(DecodeDouble(ur.data() + layout::kUsageAmount)));
      foreign += Pence(DecodeDouble(ur.data() + u_foreign));
      u = DecodeU32(ur.data() + layout::kUsageNext);
    }
    // The allocations in the account's currency add up to what the split paid in it.
    EXPECT_EQ(foreign, Pence(DecodeDouble(sr.data() + s_foreign_paid))) << "split " << s;
  }
  // Each pair must be mirrored: the reverse key must hold the same amounts in the same order. The
  // value of each amount is not negated by this check.
  for (const auto& [pair, amounts] : allocated) {
    const std::pair<uint32_t, uint32_t> reverse{pair.second, pair.first};
    EXPECT_EQ(amounts, allocated[reverse]) << "splits " << pair.first << " and " << pair.second;
  }

  // Foreign amounts: a header in the base currency has them equal to the base ones; a
  // foreign one has the currency and rate of its account, and its splits add up.
  const uint16_t h_currency = Offset("AUDIT_HEADER", "CURRENCY"),
                 h_rate = Offset("AUDIT_HEADER", "FOREIGN_RATE"),
                 h_foreign_net = Offset("AUDIT_HEADER", "FOREIGN_NET_AMOUNT"),
                 s_foreign_net = Offset("AUDIT_SPLIT", "FOREIGN_NET_AMOUNT");
  // Maps every live customer and supplier code to its account's currency byte.
  std::map<std::string, uint8_t> currency_of;
  for (const auto& [file, table] : {std::pair{develop::kSalesDta, "SALES_LEDGER"},
                                    std::pair{develop::kPurchaseDta, "PURCHASE_LEDGER"}}) {
    for (uint32_t r = 1; r <= c.Count(file); ++r) {
      const Bytes ar = c.Read(file, r);
      if (!AllFF(ar)) currency_of[Text(ar, 0, 9)] = ar[Offset(table, "CURRENCY")];
    }
  }
  for (uint32_t h = 1; h <= headers; ++h) {
    const Bytes hr = c.Read(develop::kHeaderDta, h);
    const uint8_t currency = hr[h_currency];
    const std::string account = Text(hr, h_account, 9);
    // Only ledger types, 10 and below or 24 and above, on a known account must carry that
    // account's currency.
    if (currency_of.contains(account) && (hr[0] <= 10 || hr[0] >= 24)) {
      EXPECT_EQ(currency, currency_of[account]) << "header " << h;
    }
    const double rate = DecodeDouble(hr.data() + h_rate);
    int64_t foreign = 0;
    for (uint32_t s = DecodeU32(hr.data() + layout::kHeaderFirstSplit); s != 0;) {
      const Bytes sr = c.Read(develop::kSplitsDta, s);
      const int64_t net = Pence(DecodeDouble(sr.data() + s_net));
      const int64_t fnet = Pence(DecodeDouble(sr.data() + s_foreign_net));
      foreign += fnet;
      // In the base currency, 0, the foreign net of each split must equal its net.
      if (currency == 0) {
        EXPECT_EQ(fnet, net) << "split " << s;
      } else if (DecodeU32(sr.data() + layout::kSplitFirstUsage) == 0) {
        // A foreign split with no allocations must lie within one penny of net × rate. For
        // example, net 10000 pence at rate 1.17 accepts 11699 to 11701.
        EXPECT_LE(std::llabs(fnet - std::llround(static_cast<double>(net) * rate)), 1) << s;
      }
      s = DecodeU32(sr.data() + layout::kSplitNextOfHeader);
    }
    EXPECT_EQ(foreign, Pence(DecodeDouble(hr.data() + h_foreign_net))) << "header " << h;
    // The rate must be exactly 1.0 when the currency is 0, and never 1.0 otherwise.
    EXPECT_EQ(currency == 0, rate == 1.0) << "header " << h;
  }

  // Receipts paid in together: each header of a group names the next, of the same type,
  // date, reference and account.
  const uint16_t h_date = Offset("AUDIT_HEADER", "DATE"), h_ref = Offset("AUDIT_HEADER", "INV_REF");
  for (uint32_t h = 1; h <= headers; ++h) {
    const Bytes hr = c.Read(develop::kHeaderDta, h);
    // 0 ends a group. Any other value must be a header number no greater than the header count
    // before it is read.
    const uint32_t next = DecodeU32(hr.data() + layout::kHeaderNextInGroup);
    if (next == 0) continue;
    ASSERT_LE(next, headers);
    const Bytes nr = c.Read(develop::kHeaderDta, next);
    EXPECT_EQ(nr[0], hr[0]);
    EXPECT_EQ(DecodeU16(nr.data() + h_date), DecodeU16(hr.data() + h_date));
    EXPECT_EQ(Text(nr, h_ref, 31), Text(hr, h_ref, 31));
    EXPECT_EQ(Text(nr, h_account, 9), Text(hr, h_account, 9));
  }

  // Stock: each product's movements are its chain, from the first to the last it names,
  // and they add up to the quantity in stock; every movement is on one chain.
  const uint16_t m_quantity = Offset("STOCK_TRAN", "QUANTITY"),
                 m_type = Offset("STOCK_TRAN", "TYPE"),
                 p_in_stock = Offset("STOCK", "QTY_IN_STOCK");
  std::set<uint32_t> on_chains;
  for (uint32_t r = 1; r <= c.Count(develop::kStockDta); ++r) {
    const Bytes pr = c.Read(develop::kStockDta, r);
    if (AllFF(pr)) continue;
    const std::string code = Text(pr, 0, 31);
    double quantity = 0;
    uint32_t last = 0;
    for (uint32_t m = DecodeU32(pr.data() + layout::kStockFirstTran); m != 0;) {
      // insert returns false for a movement that was already seen, so one movement on two chains,
      // or a cycle, stops the test.
      ASSERT_TRUE(on_chains.insert(m).second) << "movement " << m << " on two chains";
      const Bytes mr = c.Read(develop::kStkTransDta, m);
      EXPECT_EQ(Text(mr, 0, 31), code);
      const int type = mr[m_type];
      // Types 1, 3, 5, 7 and 8 add their quantity; every other type subtracts it.
      const bool in = type == 1 || type == 3 || type == 5 || type == 7 || type == 8;
      quantity += (in ? 1 : -1) * DecodeDouble(mr.data() + m_quantity);
      last = m;
      m = DecodeU32(mr.data() + layout::kStockTranNext);
    }
    // The last movement reached must be the one the product names as its last; a product with no
    // movements must name 0.
    EXPECT_EQ(last, DecodeU32(pr.data() + layout::kStockLastTran)) << code;
    // Quantities are not rounded to pence, so they are compared as doubles within a few units in
    // the last place.
    EXPECT_DOUBLE_EQ(quantity, DecodeDouble(pr.data() + p_in_stock)) << code;
  }
  // Every movement in the file has to be reached from some product's chain.
  EXPECT_EQ(on_chains.size(), c.Count(develop::kStkTransDta));

  // Documents: item chains belong to their document and add up to its totals.
  for (const auto& [data, items, table, number_column] :
       {std::tuple{develop::kInvoiceDta, develop::kInvItemDta, "INVOICE", "INVOICE_NUMBER"},
        std::tuple{develop::kSaOrderDta, develop::kSaoItemDta, "SALES_ORDER", "ORDER_NUMBER"},
        std::tuple{develop::kPuOrderDta, develop::kPuoItemDta, "PURCHASE_ORDER", "ORDER_NUMBER"}}) {
    // Invoices read their items with the INVOICE_ITEM offsets; both kinds of order read theirs
    // with the SOP_ITEM offsets.
    const char* item_table = items == develop::kInvItemDta ? "INVOICE_ITEM" : "SOP_ITEM";
    for (uint32_t r = 1; r <= c.Count(data); ++r) {
      const Bytes dr = c.Read(data, r);
      if (AllFF(dr)) continue;
      int64_t net = 0;
      int n = 0;
      for (uint32_t i = DecodeU32(dr.data() + layout::kDocumentFirstItem); i != 0;
           i = DecodeU32(c.Read(items, i).data() + layout::kItemNext)) {
        // Item record 1 is never part of a chain, so item chains start at record 2 or later.
        ASSERT_GE(i, 2u) << "item record 1 is reserved";
        const Bytes ir = c.Read(items, i);
        EXPECT_EQ(DecodeU32(ir.data() + Offset(item_table, number_column)),
                  DecodeU32(dr.data() + Offset(table, number_column)));
        // ITEM_NUMBER counts up from 1 along the chain, so the chain order is the line order.
        EXPECT_EQ(DecodeU16(ir.data() + Offset(item_table, "ITEM_NUMBER")), ++n);
        net += Pence(DecodeDouble(ir.data() + Offset(item_table, "NET_AMOUNT")));
      }
      // Each live document needs at least one item, and the item net amounts must sum to its
      // ITEMS_NET.
      EXPECT_GT(n, 0);
      EXPECT_EQ(net, Pence(DecodeDouble(dr.data() + Offset(table, "ITEMS_NET"))));
    }
  }
}

TEST(MkCompanyTest, DemoPassesEveryCheck) {
  TempFolder tmp;
  // Empty options generate the demo, which has the 6 customers and 3 suppliers the driver test
  // reads.
  const GeneratorSummary s = GenerateCompany(tmp.Sub("demo"), {});
  EXPECT_EQ(s.customers, 6u);
  EXPECT_EQ(s.suppliers, 3u);
  CheckCompany(tmp.Sub("demo"));
}

TEST(MkCompanyTest, ScaledCompanyPassesEveryCheck) {
  TempFolder tmp;
  GeneratorOptions options;
  options.seed = 7;
  options.scale = 3000;
  const GeneratorSummary s = GenerateCompany(tmp.Sub("big"), options);
  // With scale 3000 the test accepts 3000 to 3009 splits.
  EXPECT_GE(s.splits, 3000u);
  EXPECT_LT(s.splits, 3010u);
  CheckCompany(tmp.Sub("big"));
}

// Invoice lines without tax are spread over every kind of tax code in a large company
// (the demo keeps its own), and a code the lines use is always in the tax code table.
TEST(MkCompanyTest, ScaledCompanyUsesEveryKindOfTaxCode) {
  TempFolder tmp;
  GeneratorOptions options;
  options.seed = 7;
  options.scale = 3000;
  GenerateCompany(tmp.Sub("big"), options);
  Company c(tmp.Sub("big"));
  ASSERT_TRUE(c.ok());
  const Bytes counter = c.Read(develop::kAccountDta, 1);
  // Points to a code's entry in the tax code table held in the counter record, found at
  // kTaxCodeTable plus code times kTaxCodeEntry.
  const auto entry = [&](uint32_t code) {
    return counter.data() + layout::kTaxCodeTable + layout::kTaxCodeEntry * code;
  };
  std::map<uint32_t, int> lines_of_code;
  for (uint32_t s = 1; s <= c.Count(develop::kSplitsDta); ++s) {
    const Bytes sr = c.Read(develop::kSplitsDta, s);
    const uint32_t code = DecodeU32(sr.data() + layout::kSplitTaxCode);
    // A code of 100 or more stops the test before entry() is used with it.
    ASSERT_LT(code, 100u) << "split " << s;
    ++lines_of_code[code];
    // Codes without a rate carry no tax.
    if (DecodeDouble(entry(code)) == 0.0) {
      EXPECT_EQ(Pence(DecodeDouble(sr.data() + Offset("AUDIT_SPLIT", "TAX_AMOUNT"))), 0) << s;
    }
  }
  struct Kind {
    const char* what;
    uint32_t code;
    uint8_t included, ec_sales, ec_purchase;
    uint32_t reverse_charge;
  };
  // These flags match the TAX_CODE rows the driver test expects for the same codes, so the two
  // tests must change together.
  const Kind kKinds[] = {
      {"zero rated", 0, 1, 0, 0, 0},
      {"standard", 1, 1, 0, 0, 0},
      {"exempt", 2, 0, 0, 0, 0},
      {"EC sales of goods", 4, 1, 1, 0, 0},
      {"EC purchases, zero related", 7, 1, 0, 1, 0},
      {"EC purchases of goods", 8, 1, 0, 1, 0},
      {"outside the scope", 9, 0, 0, 0, 0},
      {"reverse charge", 20, 1, 0, 0, 1},
      {"EC sales of services", 22, 1, 2, 0, 0},
      {"EC purchases of services", 23, 1, 0, 2, 0},
  };
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.what);
    // Each kind must be used by at least one split, and its entry must carry a description.
    EXPECT_GT(lines_of_code[k.code], 0);
    const uint8_t* e = entry(k.code);
    EXPECT_EQ(e[layout::kTaxCodeIncluded], k.included);
    EXPECT_EQ(e[layout::kTaxCodeEcSales], k.ec_sales);
    EXPECT_EQ(e[layout::kTaxCodeEcPurchase], k.ec_purchase);
    EXPECT_EQ(DecodeU32(e + layout::kTaxCodeReverseCharge), k.reverse_charge);
    EXPECT_NE(e[layout::kTaxCodeDescription], 0);
  }
  // The EC purchase codes of goods and services and the reverse charge name a related
  // code with a rate: T1.
  for (const uint32_t code : {8u, 23u, 20u}) EXPECT_EQ(entry(code)[layout::kTaxCodeRelated], 1);
}

// The VAT schemes: the setup record's scheme byte and, for the flat-rate schemes, the
// flat-rate percentage. Where the scheme accounts for VAT when it is paid (1 and 3, and 4
// for sales) the payments of invoices carry the invoices' VAT, amount for amount; nothing
// else differs from scheme 0, and every company passes the checks.
TEST(MkCompanyTest, VatSchemesWriteTheSchemeAndPaymentsCarryVatUnderCash) {
  TempFolder tmp;
  GenerateCompany(tmp.Sub("scheme0"), {});
  const uint16_t s_net = Offset("AUDIT_SPLIT", "NET_AMOUNT"),
                 s_tax = Offset("AUDIT_SPLIT", "TAX_AMOUNT");
  // SPLITS.DTA of scheme 0 is the baseline that every scheme's splits are compared with, record by
  // record.
  const Bytes standard_splits = FileBytes(tmp.Sub("scheme0/SPLITS.DTA"));
  // Each scheme is generated in its own folder and must pass CheckCompany before its differences
  // are examined.
  for (uint8_t scheme = 0; scheme < kVatSchemes; ++scheme) {
    SCOPED_TRACE("scheme " + std::to_string(scheme));
    const std::string folder = tmp.Sub("v" + std::to_string(scheme));
    GeneratorOptions options;
    options.vat_scheme = scheme;
    GenerateCompany(folder, options);
    CheckCompany(folder);
    Company c(folder);
    ASSERT_TRUE(c.ok());
    const Bytes setup = c.Read(develop::kSetupDta, 1);
    EXPECT_EQ(setup[Offset("COMPANY", "VAT_CASH")], scheme);
    const double flat_rate =
        DecodeDouble(setup.data() + Offset("COMPANY", "FLAT_RATE_VAT_PERCENT"));
    // Only schemes 2 and 3 store kFlatRatePercent; every other scheme stores 0.0.
    EXPECT_EQ(flat_rate, scheme == 2 || scheme == 3 ? kFlatRatePercent : 0.0);

    const bool cash = scheme == 1 || scheme == 3 || scheme == 4;
    std::set<std::string> differing;
    for (const auto& entry : fs::directory_iterator(tmp.Sub("scheme0"))) {
      const std::string name = entry.path().filename().string();
      // Each scheme-0 file is compared byte for byte with the file of the same name.
      if (FileBytes(entry.path()) != FileBytes(fs::path(folder) / name)) differing.insert(name);
    }
    std::set<std::string> expected;
    if (scheme != 0) expected.insert("SETUP.DTA");
    if (cash) expected.insert({"HEADER.DTA", "SPLITS.DTA"});
    // Any non-zero scheme changes SETUP.DTA, and the cash schemes also change HEADER.DTA and
    // SPLITS.DTA. Every other file must be identical.
    EXPECT_EQ(differing, expected);

    // The splits that differ are the payments of invoices: the same amount, the tax code
    // of the invoice and a share of its tax.
    const Bytes splits = FileBytes(fs::path(folder) / "SPLITS.DTA");
    ASSERT_EQ(splits.size(), standard_splits.size());
    int payments_with_tax = 0;
    // Records are compared in 388-byte slices; a split's number is at / 388 + 1.
    for (size_t at = 0; at < splits.size(); at += 388) {
      const Bytes was(standard_splits.begin() + static_cast<std::ptrdiff_t>(at),
                      standard_splits.begin() + static_cast<std::ptrdiff_t>(at + 388));
      const Bytes now(splits.begin() + static_cast<std::ptrdiff_t>(at),
                      splits.begin() + static_cast<std::ptrdiff_t>(at + 388));
      if (was == now) continue;
      const uint8_t type = now[0];
      // Scheme 4 accounts for the VAT of its sales only when it is paid.
      EXPECT_TRUE(type == 3 || (type == 8 && scheme != 4))
          << "split " << at / 388 + 1 << " of type " << +type;
      // Every changed split carried tax code 9 in scheme 0.
      EXPECT_EQ(DecodeU32(was.data() + layout::kSplitTaxCode), 9u);
      // The gross amount is kept. For example, a payment that was net 120.00 with tax 0 may become
      // net 100.00 with tax 20.00, and both give 12000 pence.
      EXPECT_EQ(Pence(DecodeDouble(now.data() + s_net)) + Pence(DecodeDouble(now.data() + s_tax)),
                Pence(DecodeDouble(was.data() + s_net)) + Pence(DecodeDouble(was.data() + s_tax)));
      if (Pence(DecodeDouble(now.data() + s_tax)) != 0) {
        ++payments_with_tax;
        EXPECT_EQ(DecodeU32(now.data() + layout::kSplitTaxCode), 1u);
      }
    }
    // Splits with tax, all under code 1, must exist exactly when the scheme is a cash one.
    EXPECT_EQ(payments_with_tax > 0, cash);
  }
  // kVatSchemes, one past the last valid scheme, is rejected with std::invalid_argument.
  EXPECT_THROW(
      {
        GeneratorOptions options;
        options.vat_scheme = kVatSchemes;
        GenerateCompany(tmp.Sub("v5"), options);
      },
      std::invalid_argument);
}

// A large company under a cash scheme, with payments in foreign currencies carrying VAT,
// keeps every invariant.
TEST(MkCompanyTest, ScaledCashSchemeCompanyPassesEveryCheck) {
  TempFolder tmp;
  GeneratorOptions options;
  options.seed = 11;
  options.scale = 3000;
  // Scheme 1 is a cash scheme, so at this scale the payments that carry VAT include foreign ones.
  options.vat_scheme = 1;
  GenerateCompany(tmp.Sub("cash"), options);
  CheckCompany(tmp.Sub("cash"));
}

TEST(MkCompanyTest, SameSeedSameBytesOtherSeedOtherBytes) {
  TempFolder tmp;
  GeneratorOptions options;
  GenerateCompany(tmp.Sub("a"), options);
  GenerateCompany(tmp.Sub("b"), options);
  options.seed = 2;
  GenerateCompany(tmp.Sub("c"), options);
  size_t files = 0, differing = 0;
  for (const auto& entry : fs::directory_iterator(tmp.Sub("a"))) {
    const fs::path name = entry.path().filename();
    ++files;
    // Two runs with the same options must write identical bytes in every file.
    EXPECT_EQ(FileBytes(entry.path()), FileBytes(fs::path(tmp.Sub("b")) / name)) << name;
    if (FileBytes(entry.path()) != FileBytes(fs::path(tmp.Sub("c")) / name)) ++differing;
  }
  // Folder b must hold exactly as many files as folder a, so neither run writes an extra file.
  EXPECT_EQ(files, static_cast<size_t>(std::distance(fs::directory_iterator(tmp.Sub("b")), {})));
  // Seed 2 must change more than three files.
  EXPECT_GT(differing, 3u);
}

// The demo's pinned content (README.md) that later tests rely on.
TEST(MkCompanyTest, DemoContentIsPinned) {
  TempFolder tmp;
  GenerateCompany(tmp.Sub("demo"), {});
  Company c(tmp.Sub("demo"));
  ASSERT_TRUE(c.ok());
  struct Expected {
    const char* ref;
    const char* name;
  };
  const Expected kCustomers[] = {
      {"ACME001", "Acme Trading Ltd"},
      {"BLANK01", ""},
      {"CAFE001", "Caf\xE9 \xC9toile"},
      {"LONGNAME", "The Extremely Long Named Trading Company of Great Britain Lt"},
      {"MIXED01", "mIxEd CaSe Holdings \xA3 Ltd"},
      {"ZULU001", "Zulu Imports"},
  };
  for (const Expected& e : kCustomers) {
    // Each customer is looked up by its index key through FindAccount, into a 3683-byte record
    // buffer.
    Bytes key = develop::TextKey(e.ref, c.set().File(develop::kSalIndexDta)->record_length);
    Bytes record(3683);
    ASSERT_NE(develop::FindAccount(&c.set(), develop::kLedgerCustomers, key, record, nullptr), 0u)
        << e.ref;
    // Names are compared byte for byte, including the non-ASCII bytes. A width of 61 returns the
    // 60-byte name whole.
    EXPECT_EQ(Text(record, Offset("SALES_LEDGER", "NAME"), 61), e.name);
  }
  EXPECT_EQ(std::string(kCustomers[3].name).size(), 60u);
  for (const char* gone : {"OLDCUST"}) {
    Bytes key = develop::TextKey(gone, c.set().File(develop::kSalIndexDta)->record_length);
    // The deleted customer must not be found. An empty buffer is passed because only the return
    // value is checked.
    EXPECT_EQ(develop::FindAccount(&c.set(), develop::kLedgerCustomers, key, {}, nullptr), 0u);
  }
  // ZULU001 is in credit, BLANK01 has nothing, an unpaid account owes money.
  const auto balance = [&](const char* ref) {
    Bytes key = develop::TextKey(ref, c.set().File(develop::kSalIndexDta)->record_length);
    Bytes record(3683);
    develop::FindAccount(&c.set(), develop::kLedgerCustomers, key, record, nullptr);
    return DecodeDouble(record.data() + Offset("SALES_LEDGER", "BALANCE"));
  };
  EXPECT_LT(balance("ZULU001"), 0.0);
  EXPECT_EQ(balance("BLANK01"), 0.0);
  EXPECT_GT(balance("LONGNAME"), 0.0);
  const Bytes setup = c.Read(develop::kSetupDta, 1);
  // Access control off, an empty company password, two price decimals and the pinned financial
  // year. ACCESS.DTA is written only when access is on.
  EXPECT_EQ(DecodeU16(setup.data() + layout::kSetupAccessControl), 0);
  EXPECT_EQ(setup[layout::kSetupCompanyPassword], 0);
  EXPECT_EQ(DecodeU16(setup.data() + layout::kSetupPriceDecimals), 2);
  EXPECT_EQ(DecodeU16(setup.data() + layout::kSetupFinancialYear), 2024);
  EXPECT_FALSE(fs::exists(tmp.Sub("demo/ACCESS.DTA")));
}

// Files outside the company file table: the live charts' files (80 lines per category),
// none for the deleted chart, the report data files of UFID 1, and the memo texts where
// their items and receipts point.
TEST(MkCompanyTest, ChartReportAndMemoFilesAreWritten) {
  TempFolder tmp;
  GenerateCompany(tmp.Sub("demo"), {});
  struct FileCase {
    const char* name;
    uintmax_t record_length;
    // A records value of 0 means the file must be absent, as for the deleted chart 2.
    uintmax_t records;  // 0: does not exist
  };
  const FileCase kFiles[] = {
      {"1.COA", 96, 800},
      {"2.COA", 96, 0},
      {"3.COA", 96, 800},
      {"REMITT.001.V40", 729, 2},
      {"UPDATE.001.V40", 430, 2},
      {"VATSUM.001.V40", 52, 9},
      {"VATRET.001.V40", 26, 9},
      {"ECSALES_HEADER.001.V40", 554, 1},
      {"ECSALES_SPLIT.001.V40", 255, 1},
      {"ECSALES_FILL.001.V40", 3275, 1},
      {"VATADJ.001.V40", 110, 1},
      {"VAT_RC_HEADER.001.V40", 279, 1},
      {"VAT_RC_RETURN.001.V40", 136, 1},
      {"VAT_RC_DETAIL.001.V40", 67, 2},
      {"VATDET.001.V40", 142, 4},
      {"RTDSUM.001.V40", 52, 9},
  };
  for (const FileCase& f : kFiles) {
    const fs::path path = fs::path(tmp.Sub("demo")) / f.name;
    if (f.records == 0) {
      EXPECT_FALSE(fs::exists(path)) << f.name;
      continue;
    }
    ASSERT_TRUE(fs::exists(path)) << f.name;
    // Each file must be exactly record_length × records bytes, so the 800 records of each chart
    // are 10 categories of 80 lines.
    EXPECT_EQ(fs::file_size(path), f.record_length * f.records) << f.name;
  }

  Company c(tmp.Sub("demo"));
  ASSERT_TRUE(c.ok());
  // A memo text: two 16-bit values, the second the length, then the text; the files stay
  // whole numbers of their 4-byte records.
  const auto memo = [&](const char* file, uint32_t position) {
    const Bytes bytes = FileBytes(fs::path(tmp.Sub("demo")) / file);
    EXPECT_EQ(bytes.size() % 4, 0u) << file;
    if (position + 4 > bytes.size()) return std::string("(beyond the file)");
    const uint16_t length = DecodeU16(bytes.data() + position + 2);
    if (position + 4u + length > bytes.size()) return std::string("(cut)");
    return std::string(bytes.begin() + position + 4, bytes.begin() + position + 4 + length);
  };
  std::vector<std::string> texts;
  // The scan starts at record 2 and keeps only the live items of invoice 7, in record order.
  for (uint32_t r = 2; r <= c.Count(develop::kInvItemDta); ++r) {
    const Bytes item = c.Read(develop::kInvItemDta, r);
    if (AllFF(item) || DecodeU32(item.data() + Offset("INVOICE_ITEM", "INVOICE_NUMBER")) != 7)
      continue;
    const uint32_t position = DecodeU32(item.data() + layout::kItemTextPosition);
    // Items whose text position is kNoMemo record "-", so the expected list can also show items
    // with no text.
    texts.push_back(position == layout::kNoMemo ? "-" : memo("SRVTEXT.DTA", position));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Survey of the shop floor before the refit: walls, "
                                             "lighting and power points, with a written report.",
                                             "Fitting of the whiteboards in the caf\xE9 area.", "-",
                                             "-"}));
  // Record 2 of file 198 is read with the VAT_RETURN_RECEIPT offsets; its NARRATIVE holds a
  // position in VATRTNMEMO.DTA.
  const Bytes receipt = c.Read(198, 2);
  EXPECT_EQ(
      memo("VATRTNMEMO.DTA", DecodeU32(receipt.data() + Offset("VAT_RETURN_RECEIPT", "NARRATIVE"))),
      "Return for July to September received.");
  EXPECT_EQ(DecodeU32(receipt.data() + Offset("VAT_RETURN_RECEIPT", "EXTRAINFO")), layout::kNoMemo);
}

TEST(MkCompanyTest, AccessVariantUsersLogOnWithTheirPasswords) {
  TempFolder tmp;
  GeneratorOptions options;
  options.access = true;
  options.password = "Sesame \xA3";
  const GeneratorSummary s = GenerateCompany(tmp.Sub("acl"), options);
  EXPECT_EQ(s.users, std::size(kDemoUsers));
  Company c(tmp.Sub("acl"));
  ASSERT_TRUE(c.ok());
  const Bytes setup = c.Read(develop::kSetupDta, 1);
  EXPECT_EQ(DecodeU16(setup.data() + layout::kSetupAccessControl), 1);
  const std::string company =
      Text(setup, layout::kSetupCompanyPassword, layout::kSetupPasswordWidth);
  // The company password must match only the exact text: a change in case fails, and so does the
  // empty password.
  EXPECT_TRUE(develop::PasswordMatch("Sesame \xA3", company));
  EXPECT_FALSE(develop::PasswordMatch("sesame \xA3", company));
  EXPECT_FALSE(develop::PasswordMatch("", company));

  // ACCESS.DTA is not opened through the company file set. It is opened as a standalone record
  // file, so its path and record length are set by hand before RecCount.
  develop::RecordFile access;
  develop::InitialiseFile(&access);
  develop::SetPathName(&access, tmp.Sub("acl/ACCESS.DTA"));
  develop::SetLength(&access, static_cast<int32_t>(layout::kAccessRecordLength));
  ASSERT_EQ(develop::RecCount(&access), std::size(kDemoUsers));
  // Users are stored in the order of kDemoUsers, one per record, starting at record 1.
  for (uint32_t r = 1; r <= std::size(kDemoUsers); ++r) {
    const DemoUser& u = kDemoUsers[r - 1];
    Bytes record(layout::kAccessRecordLength);
    ASSERT_NE(develop::ReadRec(&access, r, record), nullptr);
    EXPECT_EQ(Text(record, layout::kAccessUserName, layout::kAccessUserNameWidth), u.name);
    const std::string stored = Text(record, layout::kAccessPassword, layout::kAccessPasswordWidth);
    EXPECT_TRUE(develop::PasswordMatch(u.password, stored)) << u.name;
    EXPECT_EQ(develop::PasswordMatch("wrong", stored), false) << u.name;
    // The byte after the start of the rights field is 0xFF for users with full rights and 0x00 for
    // all others.
    EXPECT_EQ(record[layout::kAccessRights + 1], u.full_rights ? 0xFF : 0x00);
  }
}

TEST(MkCompanyTest, CommandReportsUsageErrorsAndWrites) {
  TempFolder tmp;
  const std::string tool = VL40_MKCOMPANY_PATH;
  const auto run = [&](const std::string& args) {
    // The tool's output is discarded, and only its exit code counts. A run that does not exit
    // normally gives -1.
    const int status = std::system((tool + " " + args + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // Exit code 2 marks a usage error: no folder, a bad option value, an unknown option or two
  // folders.
  EXPECT_EQ(run(""), 2);
  EXPECT_EQ(run("--scale 0 " + tmp.Sub("x")), 2);
  EXPECT_EQ(run("--seed abc " + tmp.Sub("x")), 2);
  EXPECT_EQ(run("--bogus " + tmp.Sub("x")), 2);
  EXPECT_EQ(run(tmp.Sub("x") + " " + tmp.Sub("y")), 2);
  std::ofstream(tmp.Sub("file")) << "not a folder";
  // An existing plain file as the target gives exit code 1, not a usage error.
  EXPECT_EQ(run(tmp.Sub("file")), 1);
  EXPECT_EQ(run("--vat-scheme 5 " + tmp.Sub("x")), 2);
  EXPECT_EQ(run("--vat-scheme cash " + tmp.Sub("x")), 2);
  EXPECT_EQ(run("--vat-scheme " + tmp.Sub("x")), 2);
  // None of the rejected runs may have created folder x.
  EXPECT_FALSE(fs::exists(tmp.Sub("x")));
  EXPECT_EQ(run("--seed 3 " + tmp.Sub("ok")), 0);
  EXPECT_TRUE(fs::exists(tmp.Sub("ok/SETUP.DTA")));
  // A scheme given on the command line reaches the setup record, with VAT_CASH set to 3 and the
  // flat-rate percentage stored.
  EXPECT_EQ(run("--vat-scheme 3 " + tmp.Sub("flat")), 0);
  Company flat(tmp.Sub("flat"));
  ASSERT_TRUE(flat.ok());
  const Bytes setup = flat.Read(develop::kSetupDta, 1);
  EXPECT_EQ(setup[Offset("COMPANY", "VAT_CASH")], 3);
  EXPECT_EQ(DecodeDouble(setup.data() + Offset("COMPANY", "FLAT_RATE_VAT_PERCENT")),
            kFlatRatePercent);
}

}  // namespace
}  // namespace vl40::company

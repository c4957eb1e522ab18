// The company's smaller tables (see company_tables.h), in the order they are written:
// reference lists (statuses, couriers, credit bureaus, countries, dispute reasons, charts
// of accounts), fixed assets, prepayments, accruals and recurring entries, addresses and
// prices, goods notes, projects, the clearing of the audit trail, bank statements,
// funds, CIS, calendar and contact history, letters and payment methods, VAT return
// receipts, the deleted-record log, and the report data files of UFID 1.
//
// The figures are fixed (the same for every seed): these records are what reports and
// tests look up, and what they show follows from them.
#include "mkcompany/company_tables.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string_view>

#include "mkcompany/company_layout.h"
#include "mkcompany/record_builder.h"
#include "mkcompany/record_stream.h"
#include "develop/bytes.h"
#include "develop/company_file_table.h"
#include "develop/index_file.h"
#include "develop/keys.h"
#include "develop/record_file.h"
#include "platform/files.h"

namespace vl40::company {

// Appends one memo text and returns its byte offset, which is what a record stores as its memo
// position. The text is capped at 0x7FFF bytes. A header of a zero 16-bit value and the length
// comes first, then the text, then zero padding to the next 4-byte boundary. For example, on an
// empty buffer a 10-byte text returns 0, fills 14 bytes and pads to 16, so the next text returns
// 16. An empty text still takes its 4-byte header.
uint32_t MemoFile::Add(std::string_view text) {
  const auto position = static_cast<uint32_t>(bytes_.size());
  // Texts longer than the cap are cut off without an error; the stored length is the cut length.
  const size_t length = std::min<size_t>(text.size(), 0x7FFF);
  const size_t start = bytes_.size();
  bytes_.resize(start + layout::kMemoHeaderBytes + length, 0);
  develop::EncodeU16(bytes_.data() + start, 0);
  develop::EncodeU16(bytes_.data() + start + 2, static_cast<uint16_t>(length));
  std::memcpy(bytes_.data() + start + layout::kMemoHeaderBytes, text.data(), length);
  // Rounds the buffer up to a multiple of four: (14 + 3) / 4 * 4 = 16, and a size already at 16
  // stays 16.
  bytes_.resize((bytes_.size() + 3) / 4 * 4, 0);
  return position;
}

// Writes every collected text in one write at offset 0, over the file's existing start.
void MemoFile::Write(develop::RecordFile* file) const {
  // With no texts the file is never opened, so it keeps whatever it held before.
  if (bytes_.empty()) return;
  if (!develop::FileOpen(file, develop::kFileReadWrite, platform::kShareDenyNone))
    throw std::runtime_error("cannot open " + file->path);
  // The file is closed before the failure is reported, so it is not left open when the exception
  // is thrown.
  const bool written = develop::WriteAt(file, bytes_, false, 0) == 1;
  develop::FileClose(file);
  if (!written) throw std::runtime_error("cannot write " + file->path);
}

namespace {

using develop::FileNumber;
using Key = std::vector<uint8_t>;

// The user name recorded on the audit trail clearing event, the calendar events and the contact
// history entries.
constexpr std::string_view kUser = "MANAGER";

// File numbers of the tables written here.
enum : FileNumber {
  // File numbers of the company file set. File() looks each one up in set_, and both data files
  // and their indexes are reached only through these numbers.
  kRecur = 21,
  kPrepay = 22,
  kAccrual = 23,
  kAstIndex = 33,
  kAstData = 34,
  kAstCat = 35,
  kAccStat = 49,
  kCourWww = 50,
  kBankWww = 51,
  kCredWww = 52,
  kMiscWww = 53,
  kPrLst = 56,
  kPrLstIdx = 57,
  kPrice = 58,
  kPriceIdx = 59,
  kSalDa = 60,
  kPurDa = 62,
  kComDa = 64,
  kGnData = 66,
  kCountry = 70,
  kCtryIdx = 71,
  kDispReas = 82,
  kProject = 83,
  kProjIx = 84,
  kPrjUnqIx = 85,
  kPcStat = 86,
  kPcStatIx = 87,
  kPcResrce = 89,
  kPcResIx = 90,
  kPcCostCd = 92,
  kPcCostIx = 93,
  kPcCUnqIx = 94,
  kPcRevCd = 95,
  kPcRevIx = 96,
  kPcTrans = 98,
  kPcTranIx = 99,
  kPcOnTrns = 100,
  kPcOnTrnx = 101,
  kPcRType = 102,
  kPcRTypIx = 103,
  kGdnData = 104,
  kCatEvDat = 109,
  kCatEvIdx = 110,
  kClTraDat = 111,
  kCntHisDa = 117,
  kCntHisIx = 118,
  kCntHiPix = 119,
  kIntrastd = 136,
  kBkStat = 139,
  kBkStLn = 140,
  kBkStatIx = 141,
  kPcCostTp = 146,
  kPcCTypUx = 147,
  kPcBudget = 149,
  kStkAlloc = 155,
  kStkAlcIx = 156,
  kFund = 157,
  kFundType = 158,
  kSofaCate = 159,
  kFundIdx = 160,
  kFundTIdx = 161,
  kPcRelati = 162,
  kPcRelaIx = 163,
  kCisRtn = 166,
  kCisRtnIx = 167,
  kCisSub = 168,
  kCisSubIx = 169,
  kCisSrt = 172,
  kCisSrtIx = 173,
  kFinBdg = 174,
  kFinBdgIx = 175,
  kCisStx = 182,
  kCisStxIx = 183,
  kESubmssn = 184,
  kCisSetup = 185,
  kCisScOld = 186,
  kCisScoIx = 187,
  kCisTrail = 188,
  kCisTraIx = 189,
  kVatReceipt = 198,
  kVatRtnIx = 199,
  kVatRtnMemo = 200,
  kQuendel = 201,
  kQuendelIx = 202,
  kCalEvent = 211,
  kCalEventIx = 212,
  kCalPattern = 213,
  kCalPatternIx = 214,
  kCalLabel = 215,
  kCalLabelIx = 216,
  kCalLocation = 218,
  kCalLocationIx = 219,
  kLetterType = 222,
  kLetterTypeIx = 223,
  kCommAddress = 224,
  kCommAddressIx = 225,
  kPayMethod = 226,
  kPayMethodIx = 227,
  kEcNarrative = 228,
  kDeleted = 230,
  kDeletedIx = 231,
  kEcNarrativeIx = 232,
  kContactType = 233,
  kContactTypeIx = 234,
  kContactOutcome = 235,
  kContactOutcomeIx = 236,
  kContactMajor = 237,
  kContactMajorIx = 238,
  kRecurIx = 239,
};

// The ledger type of fixed assets (ASTDATA.DTA by ASTINDEX.DTA).
constexpr int32_t kLedgerFixedAssets = 285;

// Writes the fixed records of the smaller tables into an opened company file set. Data records go
// through Append, which keeps a per-file record counter in counts_. Index entries go through
// AddKey, with keys shaped to each index's record length. Dates are day offsets from
// links_.year_start, and the account, supplier and product codes come from links_, so these tables
// point at records the ledgers already hold.
class Tables {
 public:
  // set_, links_ and the counter span are kept as references, so they must outlive the object;
  // only the folder is copied.
  Tables(develop::CompanyFileSet& set, const std::string& folder, std::span<uint8_t> counter,
         const TableLinks& links)
      : set_(set), folder_(folder), counter_(counter), links_(links) {}

  // Calls each writer once, in the order listed at the top of the file. Each writer appends to its
  // own files, so every counter cached in counts_ belongs to one writer.
  void Run() {
    Statuses();
    WebLists();
    Countries();
    DisputeReasons();
    Charts();
    FixedAssets();
    PrepaymentsAndAccruals();
    Recurring();
    Addresses();
    Prices();
    GoodsNotes();
    Projects();
    ClearedAuditTrail();
    Intrastat();
    BankStatements();
    Funds();
    Budgets();
    Cis();
    Calendar();
    ContactHistory();
    Letters();
    PaymentMethods();
    VatReturnReceipts();
    DeletedRecords();
    ReportFiles();
  }

 private:
  // ---- Helpers ---------------------------------------------------------------------------

  develop::RecordFile* File(FileNumber number) { return set_.File(number); }
  // The record length of an opened file. It is the record size for data files and the full key
  // width for index files.
  int32_t Length(FileNumber number) { return File(number)->record_length; }

  // Turns a day offset into a stored date and clamps it into [1, year_end]. For example, with
  // year_start 100 and year_end 465, Date(-300) becomes 1 rather than -200, and Date(400) becomes
  // 465. Dates before day 1 or after the year end therefore collapse onto those bounds.
  uint16_t Date(int days) const {
    const int date = links_.year_start + days;
    return static_cast<uint16_t>(std::clamp(date, 1, static_cast<int>(links_.year_end)));
  }
  // A timestamp for the clamped date plus a fraction of a day, as TimestampOfDate builds it.
  double Stamp(int days, double fraction) const { return TimestampOfDate(Date(days), fraction); }
  // A time of day as the fraction of a day that time columns hold.
  static double Time(int hours, int minutes) { return (hours * 60 + minutes) / 1440.0; }

  // The i-th customer code, wrapping around the list. With three customers, Customer(4) is
  // customers[1]. With none it is an empty string, so records still get written with a blank
  // account.
  std::string Customer(size_t i) const {
    return links_.customers.empty() ? std::string() : links_.customers[i % links_.customers.size()];
  }
  // Same wrapping as Customer: the code is supplier i modulo the number of suppliers, or empty
  // when there are none.
  std::string Supplier(size_t i) const {
    return links_.suppliers.empty() ? std::string() : links_.suppliers[i % links_.suppliers.size()];
  }
  // Same wrapping for product codes. Callers use indexes up to 5, which wrap when the company has
  // fewer products.
  std::string Product(size_t i) const {
    return links_.products.empty() ? std::string() : links_.products[i % links_.products.size()];
  }

  // Appends a record to its file; returns its record number.
  uint32_t Append(FileNumber file, std::span<const uint8_t> bytes) {
    // On the first append to a file, the counter starts from the file's current record count, so
    // new records follow any already there. Later appends use the cached count without reading the
    // file again. Every append to a file written here must therefore go through this method, or
    // the counter falls behind and records are overwritten.
    auto [at, added] = counts_.try_emplace(file, 0);
    if (added) at->second = develop::RecCount(File(file));
    const uint32_t record = ++at->second;
    // A failed write ends the whole run with an exception; the counter has already moved on by
    // then.
    if (!develop::WriteRec(File(file), record, bytes))
      throw std::runtime_error("cannot write " + File(file)->path);
    return record;
  }
  uint32_t Append(FileNumber file, const RecordBuilder& r) { return Append(file, r.bytes()); }

  // An index entry, its key already in the index's form.
  void AddKey(FileNumber index, const Key& key, uint32_t record) {
    // Any result other than 1 from the index layer is treated as failure.
    if (develop::AddKey(File(index), key, record, nullptr, false) != 1)
      throw std::runtime_error("cannot add a key to " + File(index)->path);
  }
  // Whether a unique index holds a key equal to this one already.
  bool Taken(FileNumber index, Key key) {
    // An empty index cannot hold the key, so FindKey is only asked when there are entries. A
    // non-zero result counts as found.
    return develop::RecCount(File(index)) != 0 && develop::FindKey(File(index), key, nullptr) != 0;
  }
  // A text key padded or cut to the index's record length.
  Key TextKey(FileNumber index, std::string_view text) {
    return develop::TextKey(text, Length(index));
  }
  // A 32-bit number key sized to the index's record length.
  Key NumberKey(FileNumber index, uint32_t value) {
    return develop::UInt32Key(value, Length(index));
  }
  // The leading bytes of a record as the key of an index whose key is the record's first
  // fields (the driver reads such an index whole, in its order).
  Key LeadingKey(FileNumber index, const RecordBuilder& r, size_t width) {
    // The key starts as all zeros at the index's full length. The copy is limited by the requested
    // width, the record's size and the key length minus four, so the last four bytes of the key
    // always stay zero. For example, width 19 into a 23-byte key copies 19 bytes.
    Key key(static_cast<size_t>(Length(index)), 0);
    std::memcpy(key.data(), r.bytes().data(), std::min({width, key.size() - 4, r.size()}));
    return key;
  }

  // A file outside the company file table (chart files, report data files).
  static develop::RecordFile NewFile(const std::string& path, int32_t length) {
    // Builds a file that is not in the company file set. It gets its path and record length, and
    // is then truncated, which creates it or empties it. The caller owns the returned file.
    develop::RecordFile file;
    develop::InitialiseFile(&file);
    develop::SetPathName(&file, path);
    develop::SetLength(&file, length);
    if (!develop::FileTruncate(&file)) throw std::runtime_error("cannot create " + path);
    return file;
  }

  // ---- Reference lists -------------------------------------------------------------------

  // ACCSTAT.DTA: record k + 1 is account status k (0, the status every account starts
  // with, is "Open").
  void Statuses() {
    // Order matters here: the five statuses take records 1 to 5, so status k lands on record k + 1
    // only when ACCSTAT.DTA starts empty.
    constexpr const char* kStatuses[] = {"Open", "See notes", "Closed", "Solicitors",
                                         "Liquidation"};
    for (const char* text : kStatuses) {
      // The status text sits at a fixed offset rather than in a catalog column, so the record is
      // sized from the file and placed by offset.
      RecordBuilder r(static_cast<size_t>(Length(kAccStat)));
      r.TextAt(layout::kStatusText, layout::kStatusTextWidth, text);
      Append(kAccStat, r);
    }
  }

  // Couriers, banks' web sites, credit bureaus and other web links: one layout.
  void WebLists() {
    // One web link and the file it goes to. Couriers, bank sites, credit bureaus and other links
    // share the CREDIT_BUREAU layout and differ only by file.
    struct Link {
      FileNumber file;
      const char* name;
      const char* web;
      const char* check;
    };
    // An empty check address is written as empty text. Two files get two links each, and two files
    // get one.
    constexpr Link kLinks[] = {
        {kCourWww, "Parcelwing Couriers", "www.parcelwing.example", "www.parcelwing.example/track"},
        {kCourWww, "Northern Express", "www.northern-express.example", ""},
        {kBankWww, "Kestrel Bank Online", "www.kestrelbank.example", ""},
        {kCredWww, "Credit Checks Direct", "www.creditchecks.example",
         "www.creditchecks.example/check"},
        {kCredWww, "Bureau of Business Credit", "www.bbc-credit.example", ""},
        {kMiscWww, "Companies Register", "www.companies-register.example", ""},
    };
    // One builder is reused for all links and cleared before each one, so no field carries over to
    // the next record.
    RecordBuilder r("CREDIT_BUREAU");
    for (const Link& l : kLinks) {
      r.Clear();
      r.Text("NAME", l.name).Text("WEB_ADDRESS", l.web).Text("CHECK_ADDRESS", l.check);
      r.Stamps(Date(0), 0.1);
      Append(l.file, r);
    }
  }

  void Countries() {
    struct Country {
      const char* code;
      const char* name;
      bool eu;
    };
    constexpr Country kCountries[] = {{"GB", "United Kingdom", false}, {"FR", "France", true},
                                      {"DE", "Germany", true},         {"IE", "Ireland", true},
                                      {"US", "United States", false},  {"ES", "Spain", true}};
    RecordBuilder r("COUNTRY_CODE");
    for (const Country& c : kCountries) {
      r.Clear();
      r.Text("CODE", c.code).Text("NAME", c.name).Integer("EU_MEMBER", c.eu ? 1 : 0);
      r.Stamps(Date(0), 0.1);
      // The country index maps the code to the record number that Append has just returned.
      AddKey(kCtryIdx, TextKey(kCtryIdx, c.code), Append(kCountry, r));
    }
  }

  // DISPREAS.DTA: a split's DISPUTE_CODE is the record number of its reason.
  void DisputeReasons() {
    RecordBuilder r("DISPUTE_REASON");
    // The three reasons take records 1 to 3 in this order, and those are the DISPUTE_CODE values a
    // split can hold.
    for (const char* text : {"Goods damaged in transit", "Price query", "Goods not received"}) {
      r.Clear();
      r.Text("DETAILS", text).Stamps(Date(0), 0.1);
      Append(kDispReas, r);
    }
  }

  // CATEGORY.DTA: chart 1 the company's layout, chart 2 deleted (no file), chart 3 a
  // short management layout. Each live chart's file "<n>.COA" holds 80 lines per
  // category; a line without a code range is unused.
  void Charts() {
    // One line of a chart: the category it falls under, its name, and the nominal code range it
    // covers.
    struct ChartLine {
      int category;  // 1-10
      const char* name;
      const char* low;
      const char* high;
    };
    // Titles left out of the initializer are null and are skipped. An empty string is still
    // written, as the management chart's blank titles are.
    struct Chart {
      const char* name;
      const char* titles[10];
      std::vector<ChartLine> lines;
    };
    // The position in this list is the chart number, the CATEGORY.DTA record and the file name:
    // 1.COA and 3.COA. The deleted chart holds number 2 but has no lines.
    const Chart kCharts[] = {
        {"Default Layout of Accounts",
         {"Sales", "Purchases", "Direct Expenses", "Overheads", "Depreciation", "Fixed Assets",
          "Current Assets", "Current Liabilities", "Long Term Liabilities", "Capital & Reserves"},
         {{1, "Product Sales", "4000", "4099"},
          {1, "Other Sales", "4100", "4999"},
          {2, "Purchases", "5000", "5299"},
          {3, "Direct Expenses", "6000", "6999"},
          {4, "Rent and Rates", "7100", "7199"},
          {4, "Heat, Light and Power", "7200", "7299"},
          {4, "Printing and Stationery", "7500", "7599"},
          {4, "Bad Debts", "8100", "8199"},
          {5, "Depreciation", "8000", "8099"},
          {6, "Office Equipment", "0030", "0039"},
          {7, "Debtors", "1100", "1199"},
          {7, "Bank Account", "1200", "1249"},
          {8, "Creditors", "2100", "2199"},
          {8, "Bank Account", "1200", "1249"},
          {8, "VAT Liability", "2200", "2209"},
          {9, "Loans", "2300", "2399"},
          {10, "Reserves", "3000", "3299"}}},
        {"@@DELETED-CHART@@", {}, {}},
        {"Management Accounts",
         {"Income", "Cost of Sales", "Overheads", "", "", "", "", "", "", ""},
         {{1, "Income", "4000", "4999"},
          {2, "Cost of Sales", "5000", "6999"},
          {3, "Overheads", "7000", "8999"}}},
    };
    RecordBuilder chart("CHART_LIST");
    RecordBuilder line("CATEGORY");
    // Counts every chart, the deleted one included, so the third chart's file is 3.COA.
    uint32_t number = 0;
    for (const Chart& c : kCharts) {
      ++number;
      chart.Clear();
      chart.Text("NAME", c.name);
      // Title t goes at 61 + t * 80, so title 10 (t = 9) starts at byte 781.
      for (size_t t = 0; t < std::size(c.titles); ++t) {
        if (c.titles[t] != nullptr)
          chart.TextAt(layout::kChartTitles + t * layout::kChartTitleWidth,
                       layout::kChartTitleWidth, c.titles[t]);
      }
      chart.Stamps(Date(0), 0.1);
      // Chart n is CATEGORY.DTA record n only if that file holds no records before this step.
      Append(develop::kCategoryDta, chart);
      // The deleted chart keeps its CATEGORY.DTA record but gets no .COA file.
      if (c.lines.empty()) continue;  // the deleted chart has no file
      develop::RecordFile file =
          NewFile(develop::DataFilePath(folder_, std::to_string(number) + ".COA"),
                  layout::kChartLineLength);
      RecordStream stream(&file);
      // The next free slot within each category.
      std::vector<uint32_t> used(layout::kChartCategories, 0);
      // 80 slots for each of the 10 categories: 800 records in every chart file.
      const uint32_t lines = layout::kChartLinesPerCategory * layout::kChartCategories;
      std::vector<std::vector<uint8_t>> records(lines);
      for (const ChartLine& l : c.lines) {
        const auto category = static_cast<size_t>(l.category - 1);
        // The slot is the category's block plus its next free slot. In the default chart, the
        // second line of category 8 goes to 7 * 80 + 1 = 561. A category must have at most 80
        // lines, or its lines run into the next category's block.
        const uint32_t at =
            static_cast<uint32_t>(category) * layout::kChartLinesPerCategory + used[category]++;
        line.Clear();
        line.Text("NAME", l.name).Text("LOW", l.low).Text("HIGH", l.high).Stamps(Date(0), 0.1);
        records[at].assign(line.bytes().begin(), line.bytes().end());
      }
      // A cleared CATEGORY record, with no name or range, fills each unused slot.
      line.Clear();
      const std::vector<uint8_t> unused(line.bytes().begin(), line.bytes().end());
      // Every slot is streamed in order, so the file always holds exactly 800 records, whether
      // used or not.
      for (const auto& record : records) stream.Append(record.empty() ? unused : record);
      stream.Finish();
    }
  }

  // ---- Fixed assets, prepayments, accruals, recurring entries ----------------------------

  void FixedAssets() {
    // The three categories take records 1 to 3 in this order, which are the ASSET_CAT numbers of
    // the assets below.
    RecordBuilder category("FIXED_ASSET_CAT");
    for (const char* name : {"Office Equipment", "Motor Vehicles", "Furniture and Fixtures"}) {
      category.Clear();
      category.Text("NAME", name).Stamps(Date(0), 0.1);
      Append(kAstCat, category);
    }
    struct Asset {
      const char* ref;
      const char* details;
      uint8_t method;  // 0 none, 1 straight line, 2 reducing balance, 3 write off
      double rate;
      int64_t cost, depreciated;  // pence
      uint16_t category;
      const char* serial;
    };
    // Cost and depreciation are in pence. For COMP01, the net book value is (240000 - 60000) / 100
    // = 1800.00.
    constexpr Asset kAssets[] = {
        {"COMP01", "Laptop computers (4)", 1, 25, 240000, 60000, 1, "LT-2231-09"},
        {"VAN01", "Delivery van", 2, 25, 1800000, 450000, 2, "YK21 ABC"},
        {"DESK01", "Office desks", 3, 0, 45000, 30000, 3, ""},
        {"SIGN01", "Shop sign", 0, 0, 30000, 0, 3, ""},
    };
    RecordBuilder r("FIXED_ASSET");
    for (const Asset& a : kAssets) {
      r.Clear();
      // The purchase reference is the third supplier (wrapping) or empty with no suppliers. The
      // purchase date, 300 days before the year start, clamps to 1 when that falls before day 1.
      r.Text("ASSET_REF", a.ref)
          .Text("DETAILS_1", a.details)
          .Text("SERIAL_NUMBER", a.serial)
          .Text("EMPLOYEE", "Office")
          .Text("PURCHASE_REF", links_.suppliers.empty() ? "" : Supplier(2))
          .Text("BAL_SHEET_NOM_CODE", "0030")
          .Text("PROFIT_LOSS_NOM_CODE", "8000")
          .Integer("DEP_METHOD_CODE", a.method)
          .Number("DEP_RATE", a.rate)
          .Integer("ASSET_CAT", a.category)
          .Integer("PURCHASE_DATE", Date(-300))
          .Number("COST_PRICE", static_cast<double>(a.cost) / 100.0)
          .Number("DEP_TO_DATE", static_cast<double>(a.depreciated) / 100.0)
          .Number("NET_BOOK", static_cast<double>(a.cost - a.depreciated) / 100.0)
          .Stamps(Date(0), 0.2);
      // Receives the position SaveRecord reports; it is not read afterwards.
      int32_t position = 0;
      Key key = TextKey(kAstIndex, a.ref);
      // Fixed assets are saved through SaveRecord with their ledger type and ASTINDEX key, not
      // through Append, so their data and index files never pass through counts_. A zero result is
      // failure.
      if (develop::SaveRecord(&set_, counter_, kLedgerFixedAssets, false, key, r.bytes(), &position,
                              false, false) == 0)
        throw std::runtime_error("cannot save a fixed asset");
    }
  }

  // One prepayment or accrual to be spread over its months, with its amount in pence and the
  // months already posted.
  void PrepaymentsAndAccruals() {
    struct Spread {
      FileNumber file;
      const char* name;
      const char* expense;
      const char* balance_sheet;
      int64_t amount;
      int months, posted;
    };
    constexpr Spread kSpreads[] = {
        {kPrepay, "Buildings insurance", "7100", "1103", 240000, 12, 7},
        {kPrepay, "Software licences", "7500", "1103", 60000, 12, 3},
        {kAccrual, "Electricity, unbilled quarter", "7200", "2109", 45000, 3, 1},
    };
    // Prepayments and accruals share the PREPAYMENT layout; only the destination file differs.
    RecordBuilder r("PREPAYMENT");
    for (const Spread& s : kSpreads) {
      r.Clear();
      r.Text("NAME", s.name)
          .Text("NOMINAL_CODE_1", s.expense)
          .Text("NOMINAL_CODE_2", s.balance_sheet)
          .Number("AMOUNT", static_cast<double>(s.amount) / 100.0)
          .Integer("MONTHS_TO_POST", s.months)
          .Integer("MONTHS_POSTED", s.posted)
          .Stamps(Date(0), 0.2);
      Append(s.file, r);
    }
  }

  void Recurring() {
    struct Entry {
      uint8_t type;
      const char* nominal;
      const char* bank;
      const char* reference;
      const char* details;
      int64_t net, tax;
      bool suspended;
      int day;
      int required, made;
    };
    // Amounts are in pence. The posted totals below are the amount times the postings made, so the
    // rent gives 150000 * 7 / 100 = 10500.00 net posted.
    constexpr Entry kEntries[] = {
        {11, "7100", "1200", "DD", "Monthly rent", 150000, 0, false, 1, 12, 7},
        {11, "7200", "1200", "DD", "Electricity direct debit", 20000, 1000, true, 15, 0, 4},
        {12, "4001", "1200", "SO", "Sublet income", 40000, 8000, false, 28, 24, 19},
    };
    RecordBuilder r("RECURRING");
    // UNIQUE_ID runs 1 to 3 and is also the key of RECURIX.
    uint32_t id = 0;
    for (const Entry& e : kEntries) {
      r.Clear();
      ++id;
      r.Integer("UNIQUE_ID", id)
          .Integer(r.Resolve("TYPE", 1), e.type)
          .Text("NOMINAL_CODE", e.nominal)
          .Text("BANK_CODE", e.bank)
          .Text("REFERENCE", e.reference)
          .Text("DETAILS", e.details)
          .Integer("SUSPEND_POSTING", e.suspended ? 1 : 0)
          .Number("NET_AMOUNT", static_cast<double>(e.net) / 100.0)
          .Number("TAX_AMOUNT", static_cast<double>(e.tax) / 100.0)
          .Integer("DATE_LAST_POSTING", Date(180))
          .Integer("DAY_OF_POSTING", e.day)
          .Integer("REQUIRED_POSTINGS", e.required)
          .Integer("POSTINGS_MADE", e.made)
          .Number("POSTED_NET", static_cast<double>(e.net * e.made) / 100.0)
          .Number("POSTED_TAX", static_cast<double>(e.tax * e.made) / 100.0)
          .Stamps(Date(0), 0.2);
      // The index key is the same number as UNIQUE_ID.
      AddKey(kRecurIx, NumberKey(kRecurIx, id), Append(kRecur, r));
    }
  }

  // ---- Addresses, prices, goods notes ----------------------------------------------------

  // Delivery and contact addresses of customers, a supplier and the company; one deleted
  // customer address stays as a record of 0xFF bytes. ADDRESS_REF numbers the addresses
  // of one account; COMMUNICATION_ADDRESS names them.
  void Addresses() {
    // One address: its file, the account it belongs to, its record reference and the account's
    // address number, the address lines and a contact.
    struct Address {
      FileNumber file;
      std::string account;
      uint32_t reference, address_ref;
      const char* description;
      const char* line1;
      const char* line2;
      const char* postcode;
      const char* contact;
      uint16_t type;  // 0 delivery, 1 contact, 2 registered address
      const char* country;
    };
    // Account codes come from the wrapping lookups, so they are blank when the company has no
    // customers or suppliers. The references skip 3, which is the deleted customer address.
    const Address kAddresses[] = {
        {kSalDa, Customer(0), 1, 1, "Main warehouse", "Unit 9, Leeds Valley Park", "Leeds",
         "LS10 1AB", "Goods In", 0, "GB"},
        {kSalDa, Customer(0), 2, 2, "Accounts department", "12 High Street", "Leeds", "LS1 4AB",
         "Jane Smith", 1, "GB"},
        {kSalDa, Customer(2), 4, 1, "Registered office", "1 Rue de la Paix", "Paris", "75002",
         "Chlo\xE9 Martin", 2, "FR"},
        {kPurDa, Supplier(1), 1, 1, "Returns", "Mill Lane, Gate 3", "Bradford", "BD1 1AA",
         "Returns Desk", 0, "GB"},
        {kComDa, "", 1, 1, "Goods in", "Unit 3, Canal Wharf", "Leeds", "LS11 5PS", "Stores", 0,
         "GB"},
    };
    // The customer, supplier and company address files share the SALES_DEL_ADDR layout.
    RecordBuilder r("SALES_DEL_ADDR");
    for (const Address& a : kAddresses) {
      // The filler goes in just before reference 4. When SALDA.DTA starts empty, its records are
      // 1, 2, then the filler as 3, then 4, so each REFERENCE equals its record number.
      if (a.reference == 4) {
        // Address 3 of the customers was deleted.
        Append(kSalDa, std::vector<uint8_t>(static_cast<size_t>(Length(kSalDa)), 0xFF));
      }
      r.Clear();
      r.Integer("REFERENCE", a.reference)
          .Integer("ADDRESS_REF", a.address_ref)
          .Text("DESCRIPTION", a.description)
          .Text("NAME", a.description)
          .Text("ADDRESS_1", a.line1)
          .Text("ADDRESS_2", a.line2)
          .Text("ADDRESS_5", a.postcode)
          .Text("CONTACT_NAME", a.contact)
          .Integer(r.Resolve("TAX_CODE"), 1)
          .Text("COUNTRY_CODE", a.country)
          .Integer("ADDRESS_TYPE", a.type)
          .Stamps(Date(0), 0.3);
      // The company's own address keeps a blank ACCOUNT_REF, since Clear leaves it empty.
      if (a.file != kComDa) r.Text("ACCOUNT_REF", a.account);
      Append(a.file, r);
    }
  }

  // Price lists (P customers, U a supplier) and prices, with a customer's special price
  // (S). PRLSTIDX keys are the kind letter and the pricing reference; PRICEIDX keys add
  // the stock code.
  void Prices() {
    struct List {
      char kind;
      std::string ref;
      const char* name;
      uint8_t currency;
    };
    // P marks a customer price list and U a supplier's; the supplier list is priced under the
    // supplier's own code.
    const List kLists[] = {{'P', "TRADE", "Trade price list", 0},
                           {'U', Supplier(1), "Supplier price list", 0}};
    RecordBuilder list("PRICE_LIST");
    const Field list_kind = list.Resolve("TYPE");
    for (const List& l : kLists) {
      list.Clear();
      list.Integer(list_kind, l.kind)
          .Text("PRICING_REF", l.ref)
          .Text("NAME", l.name)
          .Integer(list.Resolve("CURRENCY"), l.currency)
          .Integer("HAS_STATIC_PRICES", 1)
          .Stamps(Date(0), 0.3);
      // The list key is the kind letter followed by the reference, for example "PTRADE".
      AddKey(kPrLstIdx, TextKey(kPrLstIdx, std::string(1, l.kind) + l.ref), Append(kPrLst, list));
    }
    struct Price {
      char kind;
      std::string ref;
      std::string stock;
      int64_t price;  // pence
    };
    // Prices are in pence; 7999 is stored as 79.99. The S row is a customer's special price,
    // priced under the customer's code.
    const Price kPrices[] = {{'P', "TRADE", Product(0), 7999},
                             {'P', "TRADE", Product(3), 120},
                             {'U', Supplier(1), Product(3), 75},
                             {'S', Customer(0), Product(1), 180}};
    RecordBuilder r("PRICE");
    const Field kind = r.Resolve("TYPE");
    uint32_t id = 0;
    for (const Price& p : kPrices) {
      r.Clear();
      ++id;
      r.Integer(kind, p.kind)
          .Text("PRICING_REF", p.ref)
          .Text("STOCK_CODE", p.stock)
          .Integer("PRICE_ID", id)
          .Integer("CALC_METHOD", 0)
          .Number("STORED_PRICE", static_cast<double>(p.price) / 100.0)
          .Stamps(Date(0), 0.3);
      // The price key is the kind and reference padded with spaces to 9 characters, then the stock
      // code. For example, "PTRADE" becomes "PTRADE   " followed by the code. A reference longer
      // than 8 characters is cut so that the stock code still starts at byte 9.
      std::string key(1, p.kind);
      key += p.ref;
      key.resize(9, ' ');
      key += p.stock;
      AddKey(kPriceIdx, TextKey(kPriceIdx, key), Append(kPrice, r));
    }
  }

  // Goods received against the project's purchase order, goods despatched against the
  // part-despatched sales order (its lines chained both ways).
  void GoodsNotes() {
    RecordBuilder grn("GRN_ITEM");
    const struct {
      uint32_t item;
      size_t product;
      double received, ordered;
    } kReceived[] = {{1, 3, 30, 60}, {2, 4, 40, 40}};
    for (const auto& g : kReceived) {
      grn.Clear();
      // The receipt is written against the purchase order and account supplied in links_.
      grn.Integer("ORDER_NUMBER", links_.project_order)
          .Integer("GRN_NUMBER", 1)
          .Integer("ITEM_NUMBER", g.item)
          .Integer("ORDER_ITEM", g.item)
          .Text("ACCOUNT_REF", links_.project_order_account)
          .Text("SUPPLIER_GRN_NUMBER", "DN-7741")
          .Text("STOCK_CODE", Product(g.product))
          .Text("DESCRIPTION", "Marker pens")
          .Integer("DATE", Date(85))
          .Number("QTY_RECEIVED", g.received)
          .Number("QTY_ON_ORDER", g.ordered - g.received)
          .Stamps(Date(85), 0.4);
      Append(kGnData, grn);
    }
    // Despatched lines are chained by record number in both directions.
    RecordBuilder gdn("GDN_ITEM");
    const struct {
      uint32_t item;
      size_t product;
      double despatched, ordered;
    } kDespatched[] = {{1, 5, 1, 2}, {2, 1, 24, 24}};
    // The record number the first line will get. This holds because this is the first append to
    // GDNDATA in the run, so Append starts from the same record count.
    const uint32_t first = develop::RecCount(File(kGdnData)) + 1;
    for (uint32_t i = 0; i < std::size(kDespatched); ++i) {
      const auto& g = kDespatched[i];
      gdn.Clear();
      gdn.Integer("UNIQUE_ID", i + 1)
          .Integer("ORDER_NUMBER", links_.despatched_order)
          .Integer("GDN_NUMBER", 1)
          .Integer("ITEM_NUMBER", g.item)
          .Integer("ORDER_ITEM", g.item)
          .Text("ACCOUNT_REF", links_.despatched_order_account)
          .Text("CUSTOMER_GDN_NUMBER", "GDN0001")
          .Text("STOCK_CODE", Product(g.product))
          .Text("DESCRIPTION", "Despatched goods")
          .Integer("DATE", Date(80))
          .Number("QTY_DESPATCHED", g.despatched)
          .Number("QTY_ON_ORDER", g.ordered - g.despatched)
          .DoubleAt(158, g.ordered)
          .DoubleAt(174, g.ordered - g.despatched)
          .U32At(layout::kGdnNextLine, i + 1 < std::size(kDespatched) ? first + i + 1 : 0)
          .U32At(layout::kGdnPreviousLine, i > 0 ? first + i - 1 : 0)
          .Integer("PRINTED_FLAG", 1)
          .Stamps(Date(80), 0.4);
      Append(kGdnData, gdn);
    }
  }

  // ---- Projects --------------------------------------------------------------------------

  void Projects() {
    // STATUS_ID runs 1 to 3 in this order; the projects below use 1 for active, 2 for completed
    // and 3 for on hold.
    RecordBuilder status("PROJECT_STATUS");
    const struct {
      const char* ref;
      const char* name;
      int is_default, posting, deleting;
    } kStatuses[] = {{"ACTIVE", "Active", 1, 1, 0},
                     {"COMPLETED", "Completed", 0, 0, 1},
                     {"ONHOLD", "On hold", 0, 0, 0}};
    uint32_t id = 0;
    for (const auto& s : kStatuses) {
      status.Clear();
      ++id;
      status.Integer("STATUS_ID", id)
          .Text("REFERENCE", s.ref)
          .Text("NAME", s.name)
          .Integer("IS_DEFAULT", s.is_default)
          .Integer("ALLOW_POSTING", s.posting)
          .Integer("ALLOW_DELETE", s.deleting)
          .Stamps(Date(0), 0.3);
      AddKey(kPcStatIx, TextKey(kPcStatIx, s.ref), Append(kPcStat, status));
    }

    // Cost types 1 to 3. Only Materials (id 2) is marked as the default.
    RecordBuilder cost_type("PROJECT_COST_TYPE");
    id = 0;
    for (const char* name : {"Labour", "Materials", "Overheads"}) {
      cost_type.Clear();
      ++id;
      cost_type.Integer("COST_TYPE_ID", id)
          .Text("NAME", name)
          .Integer("IS_DEFAULT", id == 2 ? 1 : 0)
          .Stamps(Date(0), 0.3);
      AddKey(kPcCTypUx, NumberKey(kPcCTypUx, id), Append(kPcCostTp, cost_type));
    }

    // Each cost code's COST_TYPE_ID equals its own id, so LAB, MAT and OHD pair with Labour,
    // Materials and Overheads. Every code is indexed twice: by reference and by id.
    RecordBuilder cost_code("PROJECT_COST_CODE");
    const struct {
      const char* ref;
      const char* description;
    } kCostCodes[] = {{"LAB", "Labour"}, {"MAT", "Materials"}, {"OHD", "Overheads"}};
    id = 0;
    for (const auto& c : kCostCodes) {
      cost_code.Clear();
      ++id;
      cost_code.Integer("COST_CODE_ID", id)
          .Text("REFERENCE", c.ref)
          .Text("DESCRIPTION", c.description)
          .Integer("COST_TYPE_ID", id)
          .Stamps(Date(0), 0.3);
      const uint32_t record = Append(kPcCostCd, cost_code);
      AddKey(kPcCostIx, TextKey(kPcCostIx, c.ref), record);
      AddKey(kPcCUnqIx, NumberKey(kPcCUnqIx, id), record);
    }

    // Revenue codes 1 and 2, indexed by reference.
    RecordBuilder revenue("PROJECT_REVENUE_CODE");
    const struct {
      const char* ref;
      const char* description;
    } kRevenueCodes[] = {{"FEES", "Project fees"}, {"RECHARGE", "Rechargeable costs"}};
    id = 0;
    for (const auto& c : kRevenueCodes) {
      revenue.Clear();
      ++id;
      revenue.Integer("REVENUE_CODE_ID", id)
          .Text("REFERENCE", c.ref)
          .Text("DESCRIPTION", c.description)
          .Stamps(Date(0), 0.3);
      AddKey(kPcRevIx, TextKey(kPcRevIx, c.ref), Append(kPcRevCd, revenue));
    }

    // Resource types 1 and 2, indexed by id.
    RecordBuilder resource_type("PROJECT_RESOURCE_TYPE");
    id = 0;
    for (const char* name : {"Labour", "Equipment"}) {
      resource_type.Clear();
      ++id;
      resource_type.Integer("TYPE_ID", id).Text("NAME", name).Stamps(Date(0), 0.3);
      AddKey(kPcRTypIx, NumberKey(kPcRTypIx, id), Append(kPcRType, resource_type));
    }

    // Both resources default to cost code 1, LAB.
    RecordBuilder resource("PROJECT_RESOURCE");
    const struct {
      const char* ref;
      const char* name;
      const char* unit;
      uint32_t cost_code;
      double rate;
    } kResources[] = {{"FITTER", "Shop fitter", "Hour", 1, 25.0},
                      {"SURVEY", "Surveyor", "Day", 1, 320.0}};
    id = 0;
    for (const auto& r : kResources) {
      resource.Clear();
      ++id;
      resource.Integer("RESOURCE_ID", id)
          .Text("REFERENCE", r.ref)
          .Text("NAME", r.name)
          .Text("UNIT", r.unit)
          .Integer("DEFAULT_COST_CODE_ID", r.cost_code)
          .Number("RATE", r.rate)
          .Stamps(Date(0), 0.3);
      AddKey(kPcResIx, TextKey(kPcResIx, r.ref), Append(kPcResrce, resource));
    }

    // PRJ001 and its phase PRJ001-A, and PRJ002 on hold.
    RecordBuilder project("PROJECT");
    // PROJECT_ID follows this order, so PRJ001-A (id 3) names PRJ001 (id 1) as its parent. Profit
    // is billed minus cost and variance is budget minus cost. For PRJ001 that gives 4800 - 3120.5
    // = 1679.5 and 9500 - 3120.5 = 6379.5.
    const struct {
      const char* ref;
      const char* name;
      uint32_t status, parent;
      std::string customer;
      double quoted, budget, cost, billed;
    } kProjects[] = {
        {"PRJ001", "Office refit", 1, 0, Customer(0), 12000, 9500, 3120.5, 4800},
        {"PRJ002", "Caf\xE9 fit-out", 3, 0, Customer(2), 8000, 6000, 0, 0},
        {"PRJ001-A", "Office refit: phase A", 2, 1, Customer(0), 4000, 3500, 3120.5, 4800},
    };
    id = 0;
    for (const auto& p : kProjects) {
      project.Clear();
      ++id;
      project.Integer("PROJECT_ID", id)
          .Text("REFERENCE", p.ref)
          .Text("NAME", p.name)
          .Text("DESCRIPTION", p.name)
          .Integer("STATUS_ID", p.status)
          .Integer("START_DATE", Date(10))
          .Integer("END_DATE", Date(200))
          .Text("CUSTOMER_REF", p.customer)
          .Text("ADDRESS_1", "Kestrel House")
          .Text("CONTACT_NAME", "Site Manager")
          .Number("PRICE_QUOTED", p.quoted)
          .Number("TOTAL_BUDGET", p.budget)
          .Number("TOTAL_COST", p.cost)
          .Number("TOTAL_BILLED", p.billed)
          .Number("BILLED_NET", p.billed)
          .Number("PROFIT_TO_DATE", p.billed - p.cost)
          .Number("VARIANCE", p.budget - p.cost)
          .Integer("PARENT_PROJECT_NO", p.parent)
          .Stamps(Date(10), 0.3);
      // One record, two indexes: by reference text and by PROJECT_ID.
      const uint32_t record = Append(kProject, project);
      AddKey(kProjIx, TextKey(kProjIx, p.ref), record);
      AddKey(kPrjUnqIx, NumberKey(kPrjUnqIx, id), record);
    }

    // The index of relationships is keyed by the ancestor alone: one row per ancestor.
    RecordBuilder relation("PROJECT_RELATIONSHIP");
    // Rows of ancestor, descendant and generation gap. Project 1 is the ancestor of project 3 at
    // gap 1, and projects 2 and 3 appear as their own ancestors at gap 0.
    const uint32_t kRelations[][3] = {{1, 3, 1}, {2, 2, 0}, {3, 3, 0}};
    for (const auto& rel : kRelations) {
      relation.Clear();
      relation.Integer("ANCESTOR_ID", rel[0])
          .Integer("DESCENDENT_ID", rel[1])
          .Integer("GENERATION_GAP", rel[2])
          .Stamps(Date(10), 0.3);
      AddKey(kPcRelaIx, NumberKey(kPcRelaIx, rel[0]), Append(kPcRelati, relation));
    }

    RecordBuilder budget("PROJECT_BUDGET");
    // Budget amounts by project and cost code: PRJ001 has labour and materials, and PRJ002 has
    // labour.
    const struct {
      uint32_t project, cost_code;
      double amount;
    } kBudgets[] = {{1, 1, 2000}, {1, 2, 1500}, {2, 1, 800}};
    for (const auto& b : kBudgets) {
      budget.Clear();
      budget.Integer("PROJECT_ID", b.project)
          .Integer("COST_CODE_ID", b.cost_code)
          .Number("AMOUNT", b.amount)
          .Stamps(Date(10), 0.3);
      Append(kPcBudget, budget);
    }

    // Project transactions: an audit trail costing, stock issued, a purchase order line
    // and a stock allocation; each names one source.
    RecordBuilder tran("PROJECT_TRAN");
    // The allocation source 1 is the STOCK_ALLOCATION record written at the end of this method
    // with that id. The audit trail, stock and order line ids come from links_. Only the last row
    // carries a revenue code.
    const struct {
      uint32_t audit, stock, pop_item, allocation, project, cost_code, revenue_code;
      int day;
    } kTrans[] = {
        {links_.costing_splits[0], 0, 0, 0, 1, 1, 0, 205},
        {0, links_.project_stock_movement, 0, 0, 1, 2, 0, 45},
        {0, 0, links_.project_order_item, 0, 1, 2, 0, 78},
        {0, 0, 0, 1, 1, 2, 0, 60},
        {links_.costing_splits[1], 0, 0, 0, 2, 1, 1, 210},
    };
    id = 0;
    for (const auto& t : kTrans) {
      tran.Clear();
      ++id;
      // PROJECT_TRAN_ID runs 1 to 5 and keys PCTRANIX.
      tran.Integer("PROJECT_TRAN_ID", id)
          .Integer("AUDIT_TRAIL_ID", t.audit)
          .Integer("STOCK_TRAIL_ID", t.stock)
          .Integer("POP_ITEM_ID", t.pop_item)
          .Integer("STOCK_ALLOCATION_ID", t.allocation)
          .Integer("PROJECT_ID", t.project)
          .Integer("COST_CODE_ID", t.cost_code)
          .Integer("REVENUE_CODE_ID", t.revenue_code)
          .Integer("DATE", Date(t.day))
          .Stamps(Date(t.day), 0.4);
      AddKey(kPcTranIx, NumberKey(kPcTranIx, id), Append(kPcTrans, tran));
    }

    // Project-only transactions: costing and adjustments that never reach the ledgers.
    RecordBuilder only("PROJECT_ONLY_TRAN");
    // Quantity times rate gives the costing: 12 fitter hours at 25 is 300. Rows with tax get tax
    // code 1, and the others get 9.
    const struct {
      uint8_t type;
      const char* details;
      uint32_t resource;
      double quantity, rate, tax;
    } kOnly[] = {{20, "Fitter hours, week 1", 1, 12, 25, 0},
                 {19, "Hours credited back", 1, 2, 25, 0},
                 {21, "Surveyor, adjustment in", 2, 1, 320, 64},
                 {22, "Adjustment out", 2, 1, 150, 30}};
    id = 0;
    for (const auto& o : kOnly) {
      only.Clear();
      ++id;
      only.Integer("PROJECT_TRAN_ID", id)
          .Integer(only.Resolve("TYPE", 1), o.type)
          .Text("ACCOUNT_REF", Customer(0))
          .Text("NOMINAL_CODE", "5000")
          .Text("REFERENCE", "PRJ001")
          .Text("DETAILS", o.details)
          .Integer("RESOURCE_ID", o.resource)
          .Number(only.Resolve("QUANTITY"), o.quantity)
          .Number("RATE", o.rate)
          .Number(only.Resolve("TAX_AMOUNT"), o.tax)
          .Integer(only.Resolve("TAX_CODE"), o.tax != 0 ? 1 : 9)
          .Stamps(Date(100), 0.4);
      AddKey(kPcOnTrnx, NumberKey(kPcOnTrnx, id), Append(kPcOnTrns, only));
    }

    // A fresh builder, so no Clear is needed. Its id 1 is the allocation the project transaction
    // above points to: 2 allocated, 1 issued.
    RecordBuilder allocation("STOCK_ALLOCATION");
    allocation.Integer("STOCK_ALLOCATION_ID", 1)
        .Integer("PROJECT_ID", 1)
        .Integer("COST_CODE_ID", 2)
        .Text("STOCK_CODE", Product(0))
        .Text("DETAILS", "Whiteboards for the meeting rooms")
        .Text("REFERENCE", "PRJ001")
        .Integer("DATE", Date(60))
        .Number("QTY_ALLOCATED", 2)
        .Number("QTY_ISSUED", 1)
        .Number("COST_PRICE", 48)
        .Stamps(Date(60), 0.4);
    AddKey(kStkAlcIx, NumberKey(kStkAlcIx, 1), Append(kStkAlloc, allocation));
  }

  // ---- The clearing of last year's audit trail ----------------------------------------

  void ClearedAuditTrail() {
    // The clearing event is dated the day before the year start (clamped to 1). CATE_ID 1 ties it
    // to the range record below.
    RecordBuilder event("CLEAR_AUDIT_TRAIL_EVENT");
    event.Integer("CATE_ID", 1)
        .Integer("DATE", Date(-1))
        .Text("USER_NAME", kUser)
        .Integer("LOCATION_TYPE", 0)
        .Text("LOCATION", "C:\\KESTREL\\ARCHIVE\\2023-24")
        .Stamps(Date(-1), 0.7);
    AddKey(kCatEvIdx, NumberKey(kCatEvIdx, 1), Append(kCatEvDat, event));
    RecordBuilder range("CLEARED_TRAN_RANGE");
    // The cleared range covers transactions 90001 to 90002 of the same event.
    range.Integer("CATE_ID", 1)
        .Integer("START_TRAN_NUMBER", 90001)
        .Integer("END_TRAN_NUMBER", 90002)
        .Stamps(Date(-1), 0.7);
    Append(kClTraDat, range);
  }

  // Net mass is 4.5 per unit, so 10 units weigh 45. The product indexes 0 and 5 wrap over the
  // product list.
  void Intrastat() {
    RecordBuilder r("INTRASTAT");
    const struct {
      uint32_t order;
      std::string account;
      size_t product;
      const char* country;
      double quantity, value;
      int day;
    } kLines[] = {{2, Supplier(0), 0, "FR", 10, 500.0, 30},
                  {3, Customer(2), 5, "FR", 2, 290.0, 80}};
    for (const auto& l : kLines) {
      r.Clear();
      r.Integer("ORDER_NUMBER", l.order)
          .Text("ACCOUNT_REF", l.account)
          .Text("STOCK_CODE", Product(l.product))
          .Text("DESCRIPTION", "Goods moved within the EC")
          .Integer("DATE", Date(l.day))
          .Text("NOTC", "11")
          .Text("COUNTRY_CODE", l.country)
          .Text("COMMODITY_CODE", "96100000")
          .Integer("DELIVERY_STATUS", 1)
          .Text("DELIVERY_TERMS", "DAP")
          .Number(r.Resolve("QUANTITY", 8), l.quantity)
          .Number("QTY_ORDERED", l.quantity)
          .Number("QTY_DELIVERED", l.quantity)
          .Text("UNIT", "Each")
          .Number("NET_MASS", l.quantity * 4.5)
          .Number("GOODS_VALUE", l.value)
          .Text("COUNTRY_OF_ORIGIN", "FR")
          .Stamps(Date(l.day), 0.4);
      Append(kIntrastd, r);
    }
  }

  // ---- Bank statements -------------------------------------------------------------------

  // A statement of the current account (the receipts of one paying-in counted together,
  // a bank receipt, a refund and an unmatched line) and one of the credit card. The
  // statement index is keyed by bank account: one statement each.
  void BankStatements() {
    // A statement line: the transaction it matches and whether it counts with its group.
    struct Line {
      uint32_t tran;  // transaction number; -1 none
      uint16_t grouped;
    };
    struct Statement {
      const char* bank;
      const char* reference;
      double opening, closing, in, out;
      std::vector<Line> lines;
    };
    // The balances agree with the lines' totals: 1250.00 + 980.55 - 750.00 = 1480.55 for the
    // current account, and 0.00 + 10.00 - 95.20 = -85.20 for the card. The unmatched line carries
    // 0xFFFFFFFF as its transaction number.
    const Statement kStatements[] = {
        {"1200",
         "Statement 42",
         1250.00,
         1480.55,
         980.55,
         750.00,
         {{links_.grouped_receipt_split, 1},
          {links_.bank_receipt_split, 0},
          {links_.refund_split, 0},
          {0xFFFFFFFFu, 0}}},
        {"1240",
         "Card statement 10",
         0.0,
         -85.20,
         10.00,
         95.20,
         {{links_.card_payment_split, 0}, {links_.card_receipt_split, 0}}},
    };
    RecordBuilder statement("BANK_STATEMENT");
    RecordBuilder line("BANK_STATEMENT_LINE");
    for (const Statement& s : kStatements) {
      statement.Clear();
      statement.Text("ACCOUNT_REF", s.bank)
          .Text("STATEMENT_REF", s.reference)
          .Number("OPENING_BALANCE", s.opening)
          .Number("CLOSING_BALANCE", s.closing)
          .Number("AMOUNT_IN", s.in)
          .Number("AMOUNT_OUT", s.out)
          .Number("CHARGES", 7.50)
          .Text("CHARGES_NOM_CODE", "7500")
          .Integer("STATEMENT_DATE", Date(240))
          .Integer("RECONCILIATION_DATE", Date(242))
          .Stamps(Date(242), 0.5);
      // The statement is indexed by its bank account code, which is why each account gets one
      // statement.
      AddKey(kBkStatIx, TextKey(kBkStatIx, s.bank), Append(kBkStat, statement));
      // Item numbers restart at 1 for each statement. Only written lines take one, so a skipped
      // line leaves no gap.
      uint32_t item = 0;
      for (const Line& l : s.lines) {
        if (l.tran == 0) continue;  // the company has no such transaction
        line.Clear();
        line.Text("ACCOUNT_REF", s.bank)
            .Integer("ITEM_NUMBER", ++item)
            .Integer("TRAN_NUMBER", l.tran)
            .U16At(layout::kStatementLineGrouped, l.grouped)
            .Stamps(Date(242), 0.5);
        Append(kBkStLn, line);
      }
    }
  }

  // Fund types 1 to 3 are indexed by id. The SOFA categories that follow have no index.
  void Funds() {
    RecordBuilder type("FUND_TYPE");
    uint32_t id = 0;
    for (const char* text : {"Unrestricted", "Restricted", "Endowment"}) {
      type.Clear();
      ++id;
      type.Integer("FUND_TYPE_ID", id).Text("DESCRIPTION", text).Stamps(Date(0), 0.1);
      AddKey(kFundTIdx, NumberKey(kFundTIdx, id), Append(kFundType, type));
    }
    RecordBuilder sofa("SOFA_CATEGORY");
    id = 0;
    for (const char* text : {"Donations and legacies", "Charitable activities", "Raising funds"}) {
      sofa.Clear();
      ++id;
      sofa.Integer("SOFA_ID", id).Text("DESCRIPTION", text).Stamps(Date(0), 0.1);
      Append(kSofaCate, sofa);
    }
    RecordBuilder fund("FUND");
    const struct {
      uint32_t type;
      const char* description;
      const char* held_by;
      double opening, balance;
    } kFunds[] = {{1, "General fund", "Trustees", 5000, 6250.40},
                  {2, "Building appeal", "Appeal committee", 0, 1820}};
    id = 0;
    for (const auto& f : kFunds) {
      fund.Clear();
      ++id;
      fund.Integer("FUND_ID", id)
          .Integer("FUND_TYPE_ID", f.type)
          .Text("DESCRIPTION", f.description)
          .Text("CONTACT_NAME", "Treasurer")
          .Text("HELD_BY", f.held_by)
          .Text("ACCOUNT_REF", "1210")
          .Number("OPENING_BALANCE", f.opening)
          .Number("BALANCE", f.balance)
          .Stamps(Date(0), 0.1);
      AddKey(kFundIdx, NumberKey(kFundIdx, id), Append(kFund, fund));
    }
  }

  // Nominal budgets and actuals of the first month: FINBDGIX is keyed by the record's
  // first 19 bytes (account, analysis, year, period, category) and compares their first
  // four, so each account's first four characters keep one budget.
  void Budgets() {
    // Budget and actual figures for period 1 of 2024, analysis 0, category 0.
    RecordBuilder r("FINANCIAL_BUDGET");
    const struct {
      const char* account;
      double budget, actual;
    } kBudgets[] = {{"4000", -2500, -1760.67},
                    {"4001", -3000, -3432.15},
                    {"5000", 1200, 1336.15},
                    {"7200", 3000, 3168.66}};
    for (const auto& b : kBudgets) {
      r.Clear();
      r.Text("ACCOUNT_REF", b.account)
          .Integer("ANALYSIS_ID", 0)
          .Integer("YEAR", 2024)
          .Integer("PERIOD", 1)
          .Integer("CATEGORY", 0)
          .Number("BUDGET", b.budget)
          .Number("ACTUAL", b.actual)
          .Number("CLEARED_ACTUAL", 0.0)
          .Stamps(Date(0), 0.1);
      // The key is the record's first 19 bytes. Taken is checked before Append, so a budget that
      // is skipped leaves no data record behind.
      Key key = LeadingKey(kFinBdgIx, r, 19);
      if (Taken(kFinBdgIx, key)) continue;
      AddKey(kFinBdgIx, key, Append(kFinBdg, r));
    }
  }

  // ---- CIS ---------------------------------------------------------------------------------

  // The company is a contractor; OFFICE01's labour is paid under the scheme, and the
  // first return covers its reverse charge invoice.
  void Cis() {
    // One settings record. The CIS control and tax liability accounts are both 2210, and labour
    // and materials both post to 5000.
    RecordBuilder setup("CIS_SETTINGS");
    setup.Integer("IS_CONTRACTOR", 1)
        .Integer("IS_SUBCONTRACTOR", 0)
        .Text("UNIQUE_TAX_REFERENCE", "1234567890")
        .Text("ACCOUNTS_OFFICE_REFERENCE_NUMBER", "123PA00012345")
        .Integer("NEXT_PERIOD_END", Date(229))
        .Number("STANDARD_RATE", 20)
        .Number("HIGHER_RATE", 30)
        .Text("CONTROL_NOMINAL", "2210")
        .Text("LABOUR_NOMINAL", "5000")
        .Text("MATERIALS_NOMINAL", "5000")
        .Text("TAX_LIABILITY_NOMINAL", "2210")
        .Integer("IS_ENABLED", 1)
        .Stamps(Date(0), 0.1);
    Append(kCisSetup, setup);

    // The two subcontractors are the third and second suppliers, wrapping. With a single supplier
    // they are the same account.
    const std::string office = Supplier(2), paper = Supplier(1);
    RecordBuilder sub("CIS_SUBCONTRACTOR");
    const struct {
      std::string ref;
      uint8_t company_type, verification, frequency;
      const char* utr;
      const char* trading;
      const char* first;
      const char* last;
    } kSubs[] = {{office, 2, 1, 0, "2345678901", "Office World Direct", "", ""},
                 {paper, 0, 0, 1, "3456789012", "Northern Paper", "Pat", "Paper"}};
    // The verification date and reference are written only for the verified subcontractor (status
    // 1). The other gets 0 and an empty reference.
    for (const auto& s : kSubs) {
      sub.Clear();
      sub.Text("SUPPLIER_REFN", s.ref)
          .Integer("COMPANY_TYPE_CODE", s.company_type)
          .Text("UNIQUE_TAX_REFERENCE", s.utr)
          .Text("TRADING_NAME", s.trading)
          .Text("FIRST_NAME", s.first)
          .Text("LAST_NAME", s.last)
          .Integer("VERIFICATION_STATUS_CODE", s.verification)
          .Integer("LAST_VERIFIED", s.verification == 1 ? Date(5) : 0)
          .Text("VERIFICATION_REFERENCE_NUMBER", s.verification == 1 ? "V1234567890" : "")
          .Integer("PAYMENT_FREQUENCY_CODE", s.frequency)
          .Stamps(Date(5), 0.2);
      // The subcontractor index key is the record's first 9 bytes.
      AddKey(kCisSubIx, LeadingKey(kCisSubIx, sub, 9), Append(kCisSub, sub));
    }

    // A card record for the first subcontractor, valid from 800 to 400 days before the year start.
    // Both dates clamp to 1 when they fall before day 1.
    RecordBuilder legacy("CIS_SUBCONTRACTOR_LEGACY");
    legacy.Text("SUPPLER_REFN", office)
        .Integer("CIS_TYPE_CODE", 1)
        .Text("CIS_NUMBER", "CIS5-771245")
        .Integer("CARD_TYPE_CODE", 2)
        .Integer("VALID_FROM", Date(-800))
        .Integer("VALID_TO", Date(-400))
        .Stamps(Date(0), 0.2);
    AddKey(kCisScoIx, LeadingKey(kCisScoIx, legacy, 9), Append(kCisScOld, legacy));

    // The tax history of each subcontractor, from day 5.
    RecordBuilder history("CIS_SUBCONTRACTOR_TAX_HISTORY");
    const struct {
      std::string ref;
      uint8_t treatment;
    } kHistory[] = {{office, 1}, {paper, 0}};
    for (const auto& h : kHistory) {
      history.Clear();
      history.Text("SUPPLIER_REFN", h.ref)
          .Integer("START_DATE", Date(5))
          .Integer("TAX_TREATMENT_CODE", h.treatment)
          .Stamps(Date(5), 0.2);
      // The index compares the first four bytes of its keys and allows no duplicates:
      // subcontractors whose references begin alike keep one history record.
      Key key = LeadingKey(kCisStxIx, history, 11);
      // If both references share their first four bytes, as when they are the same supplier, the
      // second history record is dropped without being written.
      if (Taken(kCisStxIx, key)) continue;
      AddKey(kCisStxIx, key, Append(kCisStx, history));
    }

    // Return 1 for the month ending on day 229, the same day as the settings' next period end.
    RecordBuilder ret("CIS_RETURN");
    ret.Integer("RETURN_ID", 1)
        .Text("CONTRACTOR_UTR", "1234567890")
        .Text("ACCOUNTS_OFFICE_REFERENCE_NUMBER", "123PA00012345")
        .Integer("MONTH_ENDING", Date(229))
        .Integer(ret.Resolve("EMPLOYMENT_STATUS_DECLARATION"), 0)
        .Integer("INACTIVITY_INDICATOR", 0)
        .Stamps(Date(230), 0.2);
    AddKey(kCisRtnIx, NumberKey(kCisRtnIx, 1), Append(kCisRtn, ret));

    // The deduction is the standard rate of the settings: 20% of 750.00 is 150.00, with no
    // materials.
    RecordBuilder sub_return("CIS_SUBCONTRACTOR_RETURN");
    sub_return.Integer("RETURN_ID", 1)
        .Text("SUPPLIER_REFN", office)
        .Text("UNIQUE_TAX_REFERENCE", "2345678901")
        .Text("TRADING_NAME", "Office World Direct")
        .Text("VERIFICATION_REFERENCE_NUMBER", "V1234567890")
        .Number("TOTAL_PAYMENTS_MADE", 750.0)
        .Number("COST_OF_MATERIALS", 0.0)
        .Number("AMOUNT_DEDUCTED", 150.0)
        .Stamps(Date(230), 0.2);
    AddKey(kCisSrtIx, NumberKey(kCisSrtIx, 1), Append(kCisSrt, sub_return));

    // The returned transaction is written only when links_ names a CIS header; 0 means there is
    // none.
    if (links_.cis_header != 0) {
      RecordBuilder trail("CIS_RETURNED_TRANSACTION");
      trail.Integer("TRANSACTION_ID", links_.cis_header)
          .Integer("RETURN_ID", 1)
          .Stamps(Date(230), 0.2);
      AddKey(kCisTraIx, NumberKey(kCisTraIx, links_.cis_header), Append(kCisTrail, trail));
    }

    // The tax office number and the employer reference are not catalog columns, so they are placed
    // at their layout offsets.
    RecordBuilder esub("ESUBMISSION_SETTINGS");
    esub.Text("USER_ID", "KESTREL01")
        .TextAt(layout::kTaxOfficeNumber, layout::kTaxOfficeWidth, "123")
        .TextAt(layout::kEmployerReference, layout::kEmployerReferenceWidth, "PA00012345")
        .Integer("IS_AGENT", 0)
        .Text("SUB_FAMILY", "CIS")
        .Stamps(Date(0), 0.2);
    Append(kESubmssn, esub);

    // Two online card payments against customers, with authorisation numbers 7001 and 7002.
    RecordBuilder payment("QUENDEL_PAYMENT");
    const struct {
      const char* code;
      std::string account;
      double amount;
      int day;
    } kPayments[] = {{"KESTREL-0001", Customer(0), 120.0, 150},
                     {"KESTREL-0002", Customer(2), 45.5, 160}};
    // Each payment increments this before use, so the first authorisation number is 7001.
    uint32_t auth = 7000;
    for (const auto& p : kPayments) {
      payment.Clear();
      ++auth;
      // The transaction id ends with the code's last four digits and eight zeros, which fills its
      // final 12-character group.
      payment.Text("VENDOR_TX_CODE", p.code)
          .Text("VPS_TX_ID",
                "{4F2A9C10-3B7E-4D21-9A55-" + std::string(p.code).substr(8) + "00000000}")
          .Integer("TX_AUTH_NUMBER", auth)
          .Number("AMOUNT", p.amount)
          .Text("ACCOUNT", p.account)
          .Integer("PAYMENT_DATE", Date(p.day))
          .Integer(payment.Resolve("PAYMENT_TYPE"), 0)
          .Integer("TRANSACTION_TYPE", 3)
          .Stamps(Date(p.day), 0.6);
      AddKey(kQuendelIx, TextKey(kQuendelIx, p.code), Append(kQuendel, payment));
    }
  }

  // ---- Calendar, contact history, letters, payment methods --------------------------------

  void Calendar() {
    // Label colours are 24-bit values. Only label 1 is read-only.
    RecordBuilder label("CALENDAR_EVENT_LABEL");
    const struct {
      const char* name;
      uint32_t color;
    } kLabels[] = {{"Important", 0x0000FF}, {"Business", 0xFF8000}, {"Personal", 0x00A000}};
    uint32_t id = 0;
    for (const auto& l : kLabels) {
      label.Clear();
      ++id;
      label.Integer("UNIQUE_ID", id)
          .Text("NAME", l.name)
          .Integer("COLOR", l.color)
          .Integer("READ_ONLY", id == 1 ? 1 : 0)
          .Stamps(Date(0), 0.1);
      AddKey(kCalLabelIx, NumberKey(kCalLabelIx, id), Append(kCalLabel, label));
    }
    // Locations are indexed by their text, and their list position is their id.
    RecordBuilder location("CALENDAR_EVENT_LOCATION");
    id = 0;
    for (const char* place : {"Head office", "Customer site"}) {
      location.Clear();
      ++id;
      location.Text("LOCATION", place).Integer("POSITION_IN_LIST", id).Stamps(Date(0), 0.1);
      AddKey(kCalLocationIx, TextKey(kCalLocationIx, place), Append(kCalLocation, location));
    }
    // Every Monday at 09:00 for an hour, ten times from the start of the year.
    RecordBuilder pattern("CALENDAR_RECURRENCE_PATTERN");
    // Times of day are fractions of a day: 09:00 is 540 / 1440 = 0.375.
    pattern.Integer("UNIQUE_ID", 1)
        .Number("START_TIME", Time(9, 0))
        .Integer("DURATION_IN_MINUTES", 60)
        .Integer("RECURRENCE_PERIOD", 1)
        .Integer("WEEKLY_INTERVAL_IN_WEEKS", 1)
        .Integer("WEEKLY_DAYS_OF_WEEK", 2)
        .Integer("START_DATE", Date(0))
        .Integer("END_TYPE", 1)
        .Integer("TOTAL_OCCURRENCES", 10)
        .Stamps(Date(0), 0.1);
    AddKey(kCalPatternIx, NumberKey(kCalPatternIx, 1), Append(kCalPattern, pattern));

    RecordBuilder event("CALENDAR_EVENT");
    // The weekly meeting (occurrence type 1) points to recurrence pattern 1. Non-recurring events
    // carry pattern 0.
    const struct {
      uint16_t occurrence;
      uint32_t pattern;
      int day;
      double start, end;
      bool all_day;
      uint32_t label;
      const char* subject;
      const char* location;
      std::string account;
      const char* contact;
    } kEvents[] = {
        {0, 0, 30, Time(10, 30), Time(11, 0), false, 1, "Credit control call", "Head office",
         Customer(0), "Jane Smith"},
        {1, 1, 0, Time(9, 0), Time(10, 0), false, 2, "Weekly sales meeting", "Head office", "", ""},
        {0, 0, 122, 0.0, 1.0, true, 1, "VAT return due", "", "", ""},
    };
    id = 0;
    for (const auto& e : kEvents) {
      event.Clear();
      ++id;
      // Only events that are not all-day get a reminder, 15 minutes before the start. Events with
      // label 1 get importance 2, and all others get 1.
      event.Integer("UNIQUE_ID", id)
          .Integer("OCCURRENCE_TYPE", e.occurrence)
          .Integer("RECURRENCE_PATTERN_ID", e.pattern)
          .Number("START_TIME", Stamp(e.day, e.start))
          .Number("END_TIME", Stamp(e.day, e.end))
          .Number("ORIGINAL_START_TIME", Stamp(e.day, e.start))
          .Number("ORIGINAL_END_TIME", Stamp(e.day, e.end))
          .Integer("IS_ALL_DAY_EVENT", e.all_day ? 1 : 0)
          .Integer("HAS_REMINDER", e.all_day ? 0 : 1)
          .Integer("REMINDER_MINUTES_BEFORE_START", e.all_day ? 0 : 15)
          .Number("CREATION_TIME", Stamp(0, 0.3))
          .Number("LAST_MODIFICATION_TIME", Stamp(0, 0.3))
          .Integer("BUSY_STATUS", 2)
          .Integer("IMPORTANCE", e.label == 1 ? 2 : 1)
          .Integer("LABEL_ID", e.label)
          .Text("SUBJECT", e.subject)
          .Text("LOCATION", e.location)
          .Text("USERNAME", kUser)
          .Text("ACCOUNT", e.account)
          .Integer("ACCOUNTTYPE", 0)
          .Text("CONTACT", e.contact)
          .Stamps(Date(0), 0.3);
      AddKey(kCalEventIx, NumberKey(kCalEventIx, id), Append(kCalEvent, event));
    }
  }

  void ContactHistory() {
    // CONTACT_MAJOR_TYPE equals the record's id, 1 to 3.
    RecordBuilder major("CONTACT_HISTORY_CONTACT_MAJOR_TYPE");
    uint32_t id = 0;
    for (const char* text : {"Telephone", "Meeting", "Letter"}) {
      major.Clear();
      ++id;
      major.Integer("UNIQUE_ID", id)
          .Integer("CONTACT_MAJOR_TYPE", id)
          .Text("DESCRIPTION", text)
          .Stamps(Date(0), 0.1);
      AddKey(kContactMajorIx, NumberKey(kContactMajorIx, id), Append(kContactMajor, major));
    }
    // Each contact type names its major type: the call is telephone, the visit a meeting and the
    // chaser a letter.
    RecordBuilder type("CONTACT_HISTORY_CONTACT_TYPE");
    const struct {
      const char* text;
      uint8_t major;
    } kTypes[] = {{"Credit control call", 1}, {"Sales visit", 2}, {"Chaser letter", 3}};
    id = 0;
    for (const auto& t : kTypes) {
      type.Clear();
      ++id;
      type.Integer("UNIQUE_ID", id)
          .Integer("CONTACT_TYPE", id)
          .Text("DESCRIPTION", t.text)
          .Integer("CONTACT_MAJOR_TYPE", t.major)
          .Stamps(Date(0), 0.1);
      AddKey(kContactTypeIx, NumberKey(kContactTypeIx, id), Append(kContactType, type));
    }
    // Outcome ids 1 to 3 are what the contact entries below refer to.
    RecordBuilder outcome("CONTACT_HISTORY_CONTACT_OUTCOME");
    id = 0;
    for (const char* text : {"Promised payment", "No answer", "Order placed"}) {
      outcome.Clear();
      ++id;
      outcome.Integer("UNIQUE_ID", id)
          .Integer("OUTCOME_TYPE", id)
          .Text("DESCRIPTION", text)
          .Stamps(Date(0), 0.1);
      AddKey(kContactOutcomeIx, NumberKey(kContactOutcomeIx, id), Append(kContactOutcome, outcome));
    }

    RecordBuilder r("CONTACT_HISTORY");
    // The ledger kind is resolved once and written as the letter's character code.
    const Field kind = r.Resolve("SAL_PUR");
    const struct {
      char kind;  // 'S' a customer (sales ledger), 'P' a supplier (purchase ledger)
      std::string account;
      uint32_t major, type, outcome;
      int day;
      double start, end;
      const char* contact;
      const char* subject;
      double promised;
    } kContacts[] = {
        {'S', Customer(0), 1, 1, 1, 30, Time(10, 30), Time(10, 45), "Jane Smith",
         "Invoice 1003 overdue", 500},
        {'P', Supplier(1), 2, 2, 3, 45, Time(14, 0), Time(15, 0), "Pat Paper",
         "Paper prices for next year", 0},
        {'S', Customer(2), 3, 3, 2, 60, Time(9, 0), Time(9, 0), "Chlo\xE9 Martin",
         "Reminder letter sent", 0},
    };
    id = 0;
    for (const auto& c : kContacts) {
      r.Clear();
      ++id;
      // Duration in whole minutes, rounded: 10:30 to 10:45 gives (0.4479 - 0.4375) * 1440 + 0.5,
      // truncated to 15. The promised payment date is set only when a payment was promised, 7 days
      // after the contact. The follow-up is always 8 days after it.
      r.Integer("UNIQUE_ID", id)
          .Integer(kind, c.kind)
          .Text("REFN", c.account)
          .Integer("MAJOR_TYPE", c.major)
          .Integer("CONTACT_TYPE", c.type)
          .Integer("CONTACT_DATE", Date(c.day))
          .Text("CONTACT", c.contact)
          .Integer("STYLE", 0)
          .Text("USERNAME", kUser)
          .Integer("OUTCOME", c.outcome)
          .Number("PROMISED_PAYMENT", c.promised)
          .Integer("PROMISED_PAYMENT_DATE", c.promised != 0 ? Date(c.day + 7) : 0)
          .Integer("FOLLOW_UP_DATE", Date(c.day + 8))
          .Number("START", c.start)
          .Number("END", c.end)
          .Integer("DURATION", static_cast<int64_t>((c.end - c.start) * 1440.0 + 0.5))
          .Text("SUBJECT", c.subject)
          .Number(r.Resolve("FOLLOW_UP_TIME"), Time(10, 0))
          .Text("NOTES1", "Logged by the credit controller")
          .Stamps(Date(c.day), 0.5);
      const uint32_t record = Append(kCntHisDa, r);
      // Each entry is indexed twice: by id, and by the kind letter followed by the account code,
      // for example "S" and the customer's code.
      AddKey(kCntHiPix, NumberKey(kCntHiPix, id), record);
      AddKey(kCntHisIx, TextKey(kCntHisIx, std::string(1, c.kind) + c.account), record);
    }
  }

  void Letters() {
    // Letter types 1 to 3. Statements and invoices are for customers, remittances for suppliers.
    RecordBuilder letter("LETTER_TYPE");
    const struct {
      const char* description;
      bool customers, suppliers;
    } kLetters[] = {
        {"Statement", true, false}, {"Remittance advice", false, true}, {"Invoice", true, false}};
    uint32_t id = 0;
    for (const auto& l : kLetters) {
      letter.Clear();
      ++id;
      letter.Integer("UNIQUE_ID", id)
          .Integer("LETTER_TYPE", id)
          .Text("DESCRIPTION", l.description)
          .Integer("USED_FOR_CUSTOMERS", l.customers ? 1 : 0)
          .Integer("USED_FOR_SUPPLIERS", l.suppliers ? 1 : 0)
          .Stamps(Date(0), 0.1);
      AddKey(kLetterTypeIx, NumberKey(kLetterTypeIx, id), Append(kLetterType, letter));
    }
    // Where letters go: the index is keyed by the account kind, one address for each.
    RecordBuilder address("COMMUNICATION_ADDRESS");
    // The ADDRESS_REF points into the account's own addresses: 2 is the customer's accounts
    // department address and 1 is the supplier's returns address written by Addresses.
    const struct {
      uint8_t kind;  // 0 customer, 1 supplier
      std::string account;
      uint32_t letter_type, address;
    } kAddresses[] = {{0, Customer(0), 1, 2}, {1, Supplier(1), 2, 1}};
    for (const auto& a : kAddresses) {
      address.Clear();
      address.Integer("ACCOUNT_TYPE", a.kind)
          .Text("ACCOUNT_REF", a.account)
          .Integer("LETTER_TYPE_ID", a.letter_type)
          .Integer("ADDRESS_REF", a.address)
          .Stamps(Date(0), 0.1);
      // The key is the account kind alone, 0 or 1.
      AddKey(kCommAddressIx, NumberKey(kCommAddressIx, a.kind), Append(kCommAddress, address));
    }
    // EC VAT narratives 1 and 2, indexed by id.
    RecordBuilder narrative("EC_VAT_DESCRIPTION");
    id = 0;
    for (const char* text : {"Services supplied to EC business customers",
                             "Triangulation: goods supplied within the EC"}) {
      narrative.Clear();
      ++id;
      narrative.Integer("UNIQUE_ID", id).Text("DESCRIPTION", text).Stamps(Date(0), 0.1);
      AddKey(kEcNarrativeIx, NumberKey(kEcNarrativeIx, id), Append(kEcNarrative, narrative));
    }
  }

  // Cash and cheque are read-only; only the credit card is online.
  void PaymentMethods() {
    RecordBuilder method("PAYMENT_METHOD");
    const struct {
      const char* description;
      bool online, read_only;
    } kMethods[] = {{"Cash", false, true},
                    {"Cheque", false, true},
                    {"Credit card", true, false},
                    {"BACS", false, false}};
    uint32_t id = 0;
    for (const auto& m : kMethods) {
      method.Clear();
      ++id;
      method.Integer("UNIQUE_ID", id)
          .Text("DESCRIPTION", m.description)
          .Integer("ONLINE", m.online ? 1 : 0)
          .Integer("READONLY", m.read_only ? 1 : 0)
          .Stamps(Date(0), 0.1);
      AddKey(kPayMethodIx, NumberKey(kPayMethodIx, id), Append(kPayMethod, method));
    }
  }

  // VAT return receipts; their narrative and extra information are texts of
  // VATRTNMEMO.DTA (the second receipt has no extra information).
  void VatReturnReceipts() {
    // The memo buffer lives only for this step and is written once, after both receipts.
    MemoFile memos;
    RecordBuilder r("VAT_RETURN_RECEIPT");
    const struct {
      int start, end;
      double amount;
      const char* reference;
      const char* narrative;
      const char* extra;
    } kReceipts[] = {
        {0, 90, 1843.27, "VRN123456789-Q1", "Return for April to June received and accepted.",
         "Payment by direct debit on the due date."},
        {91, 182, 1277.95, "VRN123456789-Q2", "Return for July to September received.", nullptr},
    };
    uint32_t id = 0;
    for (const auto& v : kReceipts) {
      r.Clear();
      ++id;
      // Due and payment dates are 37 days after the period end, and the receipt is stamped 10 days
      // after it; both clamp at the year end. The narrative is added before the extra text, so it
      // comes first in the memo file. A missing extra text is stored as kNoMemo.
      r.Integer("UNIQUE_ID", id)
          .Integer("RECEIPT_TYPE", 1)
          .Number("VAT_AMOUNT", v.amount)
          .Integer("PERIOD_START", Date(v.start))
          .Integer("PERIOD_END", Date(v.end))
          .Text("CURRENCY_SYMBOL", "\xA3")
          .Integer("DUE_DATE", Date(v.end + 37))
          .Text("HMRC_REFERENCE", v.reference)
          .Number("RECEIPT_TIMESTAMP", Stamp(v.end + 10, 0.55))
          .Integer("PAYMENT_DATE", Date(v.end + 37))
          .Integer("DIRECTDEBIT_STATUS", 1)
          .Integer("NARRATIVE", memos.Add(v.narrative))
          .Integer("EXTRAINFO", v.extra != nullptr ? memos.Add(v.extra) : layout::kNoMemo)
          .Stamps(Date(v.end + 10), 0.55);
      AddKey(kVatRtnIx, NumberKey(kVatRtnIx, id), Append(kVatReceipt, r));
    }
    // Written after the records, since their positions are only known once all texts are added.
    memos.Write(File(kVatRtnMemo));
  }

  // The log of deleted records: one entry per record the demo deleted, keyed by table.
  void DeletedRecords() {
    // The key is TABLE_ID, so entries are found by the table they were deleted from.
    RecordBuilder r("DELETED_RECORDS");
    const struct {
      uint32_t table;
      const char* ref;
    } kRecords[] = {{11, "OLDCUST"}, {12, "GONE001"}, {13, "9998"}, {41, "OLD-STK"}, {51, "5"}};
    for (const auto& d : kRecords) {
      r.Clear();
      r.Integer("TABLE_ID", d.table)
          .Text("FOREIGN_REF", d.ref)
          .Number("DELETION_DATE_TIME", Stamp(50, 0.6))
          .Integer("FOREIGN_REF_TYPE", 0)
          .Stamps(Date(50), 0.6);
      AddKey(kDeletedIx, NumberKey(kDeletedIx, d.table), Append(kDeleted, r));
    }
  }

  // ---- Report data files ---------------------------------------------------------------------

  // One prepared set of report data files, for the report run with UFID 1: the driver
  // reads them when a statement's UFID is 1.
  void ReportFiles() {
    // The folder with a trailing separator, as ReportFileName is given it.
    const std::string folder = folder_ + "/";
    // Finds the layout in the base tables, then in the remittance tables; a missing table throws
    // logic_error. The file is created at the table's record length, and its records are written
    // as 1, 2, ... directly, outside counts_. The last argument of ReportFileName is UFID 1.
    const auto write = [&](FileNumber descriptor, const char* table,
                           const std::vector<RecordBuilder>& records) {
      const catalog::CatalogTable* t = catalog::FindTable(catalog::BaseTables(), table, '_');
      if (t == nullptr) t = catalog::FindTable(catalog::RemittanceTables(), table, '_');
      if (t == nullptr) throw std::logic_error(std::string("no table ") + table);
      develop::RecordFile file =
          NewFile(develop::ReportFileName(folder, descriptor, 1), t->recordLength);
      uint32_t n = 0;
      for (const RecordBuilder& r : records) {
        if (!develop::WriteRec(&file, ++n, r.bytes()))
          throw std::runtime_error("cannot write " + file.path);
      }
    };
    const std::string customer = Customer(2), supplier = Supplier(1);

    // The gross amount is net plus tax and equals the payment: 812.40 + 162.48 = 974.88. A
    // negative net (the credit note) gets type 7, and an invoice gets 6.
    std::vector<RecordBuilder> remittance;
    const struct {
      const char* ref;
      double net, tax, payment;
      int day;
    } kRemitted[] = {{"1009", 812.40, 162.48, 974.88, 40}, {"CN2", -120.00, -24.00, -144.00, 45}};
    for (const auto& l : kRemitted) {
      RecordBuilder& r = remittance.emplace_back("REMITTANCE");
      r.Integer("URN", 1)
          .Text("BANK_CODE", "1200")
          .Text("ACCOUNT_REF", supplier)
          .Text("NAME", "Northern Paper Supplies Ltd")
          .Text("ADDRESS_1", "Mill Lane")
          .Text("ADDRESS_2", "Bradford")
          .Text("ADDRESS_4", "BD1 1AA")
          .Text("TELEPHONE", "01274 000000")
          .Text("CHEQUE", "BACS")
          .Integer("DATE", Date(60))
          .Integer(r.Resolve("TYPE"), l.net < 0 ? 7 : 6)
          .Integer("INVOICE_DATE", Date(l.day))
          .Text("INV_REF", l.ref)
          .Text("DETAILS", l.net < 0 ? "Purchase credit" : "Purchase invoice")
          .Integer(r.Resolve("TAX_CODE"), 1)
          .Number("NET_AMOUNT", l.net)
          .Number("TAX_AMOUNT", l.tax)
          .Number("GROSS_AMOUNT", l.net + l.tax)
          .Number("PAYMENT", l.payment)
          .Number("FOREIGN_RATE", 1.0)
          .Integer(r.Resolve("PAID_FLAG"), 1);
    }
    write(247, "REMITTANCE", remittance);

    std::vector<RecordBuilder> update;
    const struct {
      uint32_t invoice;
      const char* type;
      size_t product;
      double quantity, net;
    } kUpdates[] = {{6, "Product", 0, 2, 179.98}, {6, "Product", 1, 10, 20.00}};
    // Transaction numbers continue after the last split of the audit trail: last_split + 1, then +
    // 2.
    uint32_t tran = links_.last_split;
    for (const auto& u : kUpdates) {
      RecordBuilder& r = update.emplace_back("UPDATE_LEDGER");
      // Tax is a fifth of the net and gross is 1.2 times it: 179.98 gives 35.996 tax and 215.976
      // gross, with no rounding.
      r.Integer("INVOICE_NUMBER", u.invoice)
          .Integer("TRAN_NUMBER", ++tran)
          .Text("TYPE", u.type)
          .Integer("DATE", Date(55))
          .Text("ACCOUNT_REF", Customer(0))
          .Text("NOMINAL_CODE", "4000")
          .Text("DESCRIPTION", "Invoice posted to the ledgers")
          .Text("STOCK_CODE", Product(u.product))
          .Number("QUANTITY", u.quantity)
          .Number("NET_AMOUNT", u.net)
          .Number("TAX_AMOUNT", u.net / 5)
          .Number("GROSS_AMOUNT", u.net * 1.2)
          .Number("CARR_GROSS", 0.0);
    }
    write(248, "UPDATE_LEDGER", update);

    // VAT return of the first quarter: box, tax code and amounts by group. Boxes 3 and 5
    // are the totals (box 1 + box 2, box 3 - box 4, group by group); the last record
    // carries a box number the return does not have.
    const struct {
      // Box 5 follows box 3 minus box 4 in each group. For bank, 310.55 - 412.08 = -101.53.
      uint16_t box, tax_code;
      double invoice, credit, bank, journal;
    } kSummary[] = {{1, 1, 1604.20, -28.80, 310.55, 0},
                    {3, 1, 1604.20, -28.80, 310.55, 0},
                    {4, 1, 0, 0, 412.08, 0},
                    {5, 1, 1604.20, -28.80, -101.53, 0},
                    {6, 1, 8021.00, -144.00, 1552.75, 0},
                    {7, 1, 3311.40, -120.00, 2060.40, 0},
                    {8, 4, 412.55, 0, 0, 0},
                    {9, 8, 356.10, 0, 0, 0},
                    {12, 0, 0, 0, 0, 0}};
    std::vector<RecordBuilder> summary, rtd;
    for (const auto& s : kSummary) {
      // Each summary row is written twice, once to VAT_SUMMARY and once to RTD_SUMMARY, with the
      // same figures.
      for (auto* list : {&summary, &rtd}) {
        RecordBuilder& r = list->emplace_back(list == &summary ? "VAT_SUMMARY" : "RTD_SUMMARY");
        r.Integer(r.Resolve("VAT_BOX", 2), s.box)
            .Integer(r.Resolve("TAX_CODE"), s.tax_code)
            .Number("AMOUNT_INVOICE", s.invoice)
            .Number("AMOUNT_CREDIT", s.credit)
            .Number("AMOUNT_BANK", s.bank)
            .Number("AMOUNT_JOURNAL", s.journal);
      }
    }
    write(250, "VAT_SUMMARY", summary);
    write(260, "RTD_SUMMARY", rtd);

    std::vector<RecordBuilder> vat_return;
    // Each box amount is the sum of its summary row's four groups. Box 1 is 1604.20 - 28.80 +
    // 310.55 = 1885.95, box 6 is 8021.00 - 144.00 + 1552.75 = 9429.75, and box 5 is 1885.95 -
    // 412.08 = 1473.87.
    const double kBoxes[] = {1885.95, 0,       1885.95, 412.08, 1473.87,
                             9429.75, 5251.80, 412.55,  356.10};
    // The counts are made-up figures derived from the box number: twice the box in total, and one
    // earlier item for box 1 only.
    for (uint16_t box = 1; box <= 9; ++box) {
      RecordBuilder& r = vat_return.emplace_back("VAT_RETURN");
      r.Integer("VAT_BOX", box)
          .Integer("COUNT_ALL", box * 2)
          .Integer("COUNT_EARLIER", box == 1 ? 1 : 0)
          .Integer("COUNT_RECON", box)
          .Integer("COUNT_UNRECON", box)
          .Number("AMOUNT", kBoxes[box - 1]);
    }
    write(251, "VAT_RETURN", vat_return);

    std::vector<RecordBuilder> details;
    const struct {
      uint8_t type;
      uint16_t box, tax_code, group;
      const char* account;
      const char* nominal;
      const char* ref;
      double amount;
      bool reconciled;
    } kDetails[] = {{1, 6, 1, 1, "ACME001", "4000", "1001", 812.40, true},
                    {1, 1, 1, 1, "ACME001", "2200", "1001", 162.48, true},
                    {6, 7, 1, 1, "NORPAP01", "5000", "1009", 812.40, false},
                    {11, 4, 1, 3, "1200", "7100", "DD", 412.08, false}};
    // TRANSACTION_ID runs 1 to 4. The reconciled flag and the group are placed at raw offsets 137
    // and 138.
    uint32_t id = 0;
    for (const auto& d : kDetails) {
      RecordBuilder& r = details.emplace_back("VAT_DETAILS");
      ++id;
      r.Integer("TRANSACTION_TYPE", d.type)
          .Integer("VAT_BOX", d.box)
          .Integer(r.Resolve("TAX_CODE"), d.tax_code)
          .Integer("TRANSACTION_ID", id)
          .Text("ACCOUNT", d.account)
          .Text("NOMINAL", d.nominal)
          .Text("REF", d.ref)
          .Integer("DATE", Date(10))
          .Text("DETAILS", "VAT return line")
          .Number("AMOUNT", d.amount)
          .U8At(137, d.reconciled ? 1 : 0)
          .U16At(138, d.group);
    }
    write(259, "VAT_DETAILS", details);

    // One adjustment of -12.50 to box 1.
    std::vector<RecordBuilder> adjustment(1, RecordBuilder("VAT_ADJUSTMENT"));
    adjustment[0].Integer("VAT_BOX", 1).Text("REASON", "Bad debt relief").Number("VALUE", -12.50);
    write(255, "VAT_ADJUSTMENT", adjustment);

    // The EC sales total of 412.55 is the same figure as the split below and box 8.
    std::vector<RecordBuilder> ec_header(1, RecordBuilder("ECSALES_HEADER"));
    ec_header[0]
        .Integer("DATE_FROM", Date(0))
        .Integer("DATE_TO", Date(90))
        .Text("VAT_NUMBER", "GB123456789")
        .Text("TAX_BRANCH_ID", "000")
        .Integer("QUARTER", 1)
        .Text("NAME", "Kestrel Demo Ltd")
        .Text("ADDRESS_1", "Kestrel House")
        .Text("ADDRESS_3", "14 Aire Street")
        .Text("ADDRESS_4", "Leeds")
        .Text("ADDRESS_5", "LS1 4PR")
        .Integer("LINES", 1)
        .Number("SALES", 412.55)
        .Text("REFERENCE", "ECSL-2024-Q1")
        .Number("TIMESTAMP", Stamp(95, 0.4))
        .Integer("DUE_DATE", Date(104));
    write(252, "ECSALES_HEADER", ec_header);
    std::vector<RecordBuilder> ec_split(1, RecordBuilder("ECSALES_SPLIT"));
    ec_split[0]
        .Integer(ec_split[0].Resolve("TYPE"), 1)
        .Integer("ID", 1)
        .Text("NOMINAL_CODE", "4000")
        .Integer("DATE", Date(75))
        .Text("REF", "1011")
        .Text("DETAILS", "Whiteboards, delivered to Paris")
        .Number("NET", 412.55)
        .Integer("TRIANGULATED", 0)
        .Text("COUNTRY_CODE", "FR")
        .Text("VAT_NUMBER", "FR12345678901")
        .Text("ACCOUNT_REF", customer)
        .Integer("INDICATOR", 0);
    write(253, "ECSALES_SPLIT", ec_split);
    std::vector<RecordBuilder> ec_fill(1, RecordBuilder("ECSALES_FILL"));
    // The same 412.55 is written split into 412 pounds and 55 pence.
    ec_fill[0]
        .Text("COUNTRY_CODE", "FR")
        .Text("VAT_NUMBER", "FR12345678901")
        .Number("NET", 412.0)
        .Integer("PENCE", 55)
        .Integer("INDICATOR", 0)
        .Integer("SUBMISSION", 1)
        .Text("ACCOUNT_REF", customer)
        .Text("COLLECTION_KEY", "ECSL-2024-Q1")
        .Integer("SUBMISSION_ATTEMPTS", 1)
        .Integer("SUBMISSION_ACKNOWLEDGED", 1)
        .Text("SUBMISSION_ERRORS", "");
    write(254, "ECSALES_FILL", ec_fill);

    std::vector<RecordBuilder> rc_header(1, RecordBuilder("VAT_REV_CHARGE_HEADER"));
    rc_header[0]
        .Integer("DATE_FROM", Date(0))
        .Integer("DATE_TO", Date(90))
        .Text("VAT_NUMBER", "GB123456789")
        .Text("NAME", "Kestrel Demo Ltd")
        .Text("ADDRESS_1", "Kestrel House")
        .Text("ADDRESS_3", "14 Aire Street");
    write(256, "VAT_REV_CHARGE_HEADER", rc_header);
    // Month 2 is the sum of the two detail lines: 300.00 + 89.99 = 389.99.
    std::vector<RecordBuilder> rc_return(1, RecordBuilder("VAT_REV_CHARGE_RETURN"));
    rc_return[0]
        .Text("CUSTOMER_REF", Customer(4))
        .Text("VAT_NUMBER", "GB987654321")
        .Number("MONTH_1", 0.0)
        .Number("MONTH_2", 389.99);
    write(257, "VAT_REV_CHARGE_RETURN", rc_return);
    std::vector<RecordBuilder> rc_detail;
    const struct {
      const char* type;
      double amount;
    } kCharged[] = {{"SI", 300.00}, {"SI", 89.99}};
    for (const auto& c : kCharged) {
      RecordBuilder& r = rc_detail.emplace_back("VAT_REV_CHARGE_DETAIL");
      r.Text("CUSTOMER_REF", Customer(4))
          .Text("VAT_NUMBER", "GB987654321")
          .Integer("TRANS_NO", 7)
          .Text("TRAN_TYPE", c.type)
          .Text("NOMINAL_REF", "4000")
          .Integer("DATE", Date(60))
          .Number("AMOUNT", c.amount);
    }
    write(258, "VAT_REV_CHARGE_DETAIL", rc_detail);
  }

  // The opened company files; every Append, AddKey and SaveRecord goes through this set.
  develop::CompanyFileSet& set_;
  std::string folder_;
  std::span<uint8_t> counter_;
  const TableLinks& links_;
  // The next record number to write, per data file, filled on the first Append to that file.
  std::map<FileNumber, uint32_t> counts_;
};

}  // namespace

// Writes every table in one run; any exception from a writer ends the run and reaches the caller.
void WriteCompanyTables(develop::CompanyFileSet& set, const std::string& folder,
                        std::span<uint8_t> counter, const TableLinks& links) {
  Tables(set, folder, counter, links).Run();
}

}  // namespace vl40::company

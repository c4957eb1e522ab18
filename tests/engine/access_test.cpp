// The table cursor over small company files written here: every access path, checked
// against an independent full read of the file filtered by the same WHERE condition;
// text keys stored in mixed case and sought without regard to case; IN lists, record
// numbers, document-number and 32-bit keys (a negative value among them); relation
// chains, one of them looping; passes begun again for each outer row; and the number
// of reads the fast paths make.
#include "odbc/engine/access.h"

#include <gtest/gtest.h>
#include <sql.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/prepare_fixture.h"
#include "mkcompany/company_generator.h"
#include "catalog/catalog.h"
#include "develop/bytes.h"
#include "develop/company_file_set.h"
#include "develop/company_file_table.h"
#include "develop/index_file.h"
#include "develop/keys.h"
#include "develop/record_file.h"
#include "develop/statement_files.h"
#include "odbc/engine/convert.h"
#include "odbc/engine/evaluate.h"
#include "odbc/engine/execution.h"
#include "odbc/engine/relations.h"
#include "odbc/errors.h"
#include "platform/machine_root.h"
#include "support/temp_root.h"

namespace vl40::odbc {
namespace {

using Bytes = std::vector<uint8_t>;
using Numbers = std::vector<uint32_t>;
using develop::RecordFile;

// File numbers and offsets of the layouts used below.
constexpr int kSales = 8;         // SALES.DTA, ACCOUNT_REF at 0, NAME at 9
constexpr int kSalIndex = 13;     // SALINDEX.DTA, text keys of 8 characters
constexpr int kInvoice = 1;       // INVOICE.DTA, INVOICE_NUMBER at 0
constexpr int kInvIndex = 2;      // INVINDEX.DTA, "%07d" document numbers
constexpr int kSplits = 36;       // SPLITS.DTA, TRAN_NUMBER at 277
constexpr int kSplitIndex = 108;  // SPLITIDX.DTA, 32-bit keys
constexpr int kCurrency = 20;     // CURRENCY.DTA, read by record number
constexpr int kSaOrder = 25;      // SAORDER.DTA, ACCOUNT_REF at 4, first item at 1383
constexpr int kSaoItem = 27;      // SAOITEM.DTA, next item at 398
// Offset of TRAN_NUMBER in SPLITS.DTA, the 277 of the kSplits note, used to write and decode that
// column straight in record bytes.
constexpr size_t kTranNumberOffset = 277;

// Reads per file, counted through the record files' trace seam.
class ReadCounter {
 public:
  // Counts live in one map shared by every instance, so building a counter zeroes it. The hooks it
  // replaces come back when it is destroyed, and copying is deleted so they are put back only
  // once.
  ReadCounter() {
    counts().clear();
    develop::RecordFileHooks hooks;
    // Asks for read traces only, so the counter sees one line per record read and nothing else.
    hooks.trace_enabled = [](develop::RecordFileTrace flag) {
      return flag == develop::RecordFileTrace::kRead;
    };
    hooks.trace = [](develop::RecordFileTrace, const char* text) {
      // "\r\nReadRec: <path>, <record>"
      std::string_view line(text);
      // The file name lies between the last path separator before ", " and that comma. For
      // "\r\nReadRec: c:\DATA\SALES.DTA, 5" the slice is "SALES.DTA". Either separator is
      // accepted, and a line lacking the comma or a separator is ignored.
      const size_t comma = line.rfind(", ");
      const size_t slash = line.find_last_of("\\/", comma);
      if (comma == std::string_view::npos || slash == std::string_view::npos) return;
      // The length comma - slash - 1 leaves out both the separator and the comma.
      ++counts()[std::string(line.substr(slash + 1, comma - slash - 1))];
    };
    // The hooks in force before are kept so the destructor can hand them back.
    previous_ = develop::SetRecordFileHooks(hooks);
  }
  ~ReadCounter() { develop::SetRecordFileHooks(previous_); }
  ReadCounter(const ReadCounter&) = delete;
  ReadCounter& operator=(const ReadCounter&) = delete;

  // operator[] inserts a zero entry for a name never read, so an untouched file reports 0. This
  // works from a const method because the map is static.
  int Of(const std::string& name) const { return counts()[name]; }
  void Reset() { counts().clear(); }

 private:
  // A function-local static, so the trace lambdas, which capture nothing, reach the same map as Of
  // and Reset.
  static std::map<std::string, int>& counts() {
    static std::map<std::string, int> reads;
    return reads;
  }
  develop::RecordFileHooks previous_;
};

// Writes company files into the DATA folder of drive c, prepares and binds statements, and
// compares a TableCursor's passes with a record-by-record read filtered by WHERE.
class AccessTest : public test::PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    // NamedFile creates its files here and names them "c:\DATA\<name>"; OnDisk maps such a name
    // back into this folder.
    folder_ = platform::DriveFolder('c') + "/DATA";
    std::filesystem::create_directories(folder_);
  }

  // Company file `number` as the company file table describes it, created empty.
  RecordFile& File(int number) {
    // The table row supplies the file name, record length, key type and whether keys may repeat.
    const develop::CompanyFileRow& row = develop::CompanyFileTableRow(number);
    return NamedFile(number, row.name, row.record_length, row.key_type, row.duplicate_keys);
  }
  RecordFile& NamedFile(int number, const std::string& name, int32_t length, uint8_t key_type = 0,
                        bool duplicates = false) {
    // Truncating creates the file empty, so a file starts from zero records even when its slot is
    // set up a second time.
    std::ofstream(folder_ + "/" + name, std::ios::binary | std::ios::trunc).close();
    // std::map keeps references to its elements valid across later insertions, so the reference
    // returned stays usable. Asking for the same number again reinitialises the same RecordFile.
    RecordFile& file = files_[number];
    develop::InitialiseFile(&file);
    develop::SetPathName(&file, "c:\\DATA\\" + name);
    file.record_length = length;
    file.key_type = key_type;
    file.duplicate_keys = duplicates ? 1 : 0;
    return file;
  }
  std::string OnDisk(const RecordFile& file) const {
    // Keeps only the text after the last backslash: "c:\DATA\SALES.DTA" becomes folder_ +
    // "/SALES.DTA".
    return folder_ + "/" + file.path.substr(file.path.find_last_of('\\') + 1);
  }

  static Bytes Blank(const RecordFile& file) {
    return Bytes(static_cast<size_t>(file.record_length), 0);
  }
  static void PutText(Bytes& record, size_t offset, std::string_view text) {
    // Writes the text and a terminating zero byte. Offset plus text length must stay below the
    // record length, because nothing here checks it.
    std::memcpy(record.data() + offset, text.data(), text.size());
    record[offset + text.size()] = 0;
  }
  static void Write(RecordFile& file, uint32_t number, const Bytes& record) {
    // WriteRec gives nullptr on failure. A fatal assertion here returns from this helper only, and
    // the test goes on with the failure recorded.
    ASSERT_NE(develop::WriteRec(&file, number, record), nullptr);
  }
  static void Delete(RecordFile& file, uint32_t number) {
    // A record of all 0xFF bytes counts as deleted, the pattern Reference and Scan skip. Index
    // entries pointing at it stay in place, and several tests rely on that.
    Write(file, number, Bytes(static_cast<size_t>(file.record_length), 0xFF));
  }
  static void Key(RecordFile& index, const Bytes& key, uint32_t record) {
    // AddKey must report 1; the position it finds is not needed here.
    int32_t position = 0;
    ASSERT_EQ(develop::AddKey(&index, key, record, &position, false), 1);
  }

  // SALES.DTA and SALINDEX.DTA with one customer per reference, record n holding the
  // n-th reference (keys stored as written, in whatever case).
  void WriteCustomers(const std::vector<std::string>& refs) {
    // Record n of SALES.DTA pairs with an index entry pointing at n, so record numbers in
    // expectations are one more than the position in refs.
    RecordFile& data = File(kSales);
    RecordFile& index = File(kSalIndex);
    for (size_t i = 0; i < refs.size(); ++i) {
      Bytes record = Blank(data);
      PutText(record, 0, refs[i]);
      PutText(record, 9, "Customer " + refs[i]);
      const auto number = static_cast<uint32_t>(i + 1);
      Write(data, number, record);
      // The key is built from the reference exactly as written, so the index holds mixed case and
      // is ordered byte by byte.
      Key(index, develop::TextKey(refs[i], index.record_length), number);
    }
  }

  // Prepares the statement and binds it the way execution does: records of the
  // catalog length, stored columns pointing into them, constants converted.
  // Markers "?" take `parameters` in order, as 32-bit integers.
  void PrepareBound(const std::string& sql, const std::vector<int32_t>& parameters = {}) {
    // Run and Message come from the prepare fixture; a failure prints the SQL and the driver's
    // message.
    ASSERT_EQ(Run(sql), SQL_SUCCESS) << sql << ": " << Message();
    // Copied into a member so the addresses handed to BindParameter stay valid until the next call
    // rebinds them.
    parameters_ = parameters;
    for (size_t i = 0; i < parameters_.size(); ++i) {
      ASSERT_EQ(BindParameter(stmt_, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_LONG,
                              SQL_INTEGER, 0, 0, &parameters_[i], 0, nullptr),
                SQL_SUCCESS);
    }
    QueryDescription& q = stmt_.query;
    // Each table buffer is sized to the catalog record length and zeroed. Cursors and Reference
    // later fill these same buffers.
    for (QueryTable& table : q.tables) table.record.assign(table.table->recordLength, 0);
    BindValueStores(stmt_);
    for (QueryField& field : q.fields) {
      std::vector<uint8_t>& record = q.tables[static_cast<size_t>(field.table)].record;
      // The value points straight into the table buffer at the column offset, so reading a record
      // into the buffer changes every bound value with no copy. A column whose offset lies outside
      // the buffer gets no data pointer.
      field.value.data =
          field.column->offset < record.size() ? record.data() + field.column->offset : nullptr;
      // Indicator 0 means not null. NullBoundEmptiesEqualityAndOpensOtherBounds overwrites
      // store_indicator afterwards to make outer values null.
      field.value.indicator = &field.value.store_indicator;
      field.value.store_indicator = 0;
    }
    // Constants are converted last, after the stores and buffers they may refer to exist.
    ASSERT_TRUE(ConvertStatementValues(stmt_)) << sql << ": " << Message();
  }

  // The comparison with operator `op` whose left operand is a column of table `t`.
  int32_t Comparison(int16_t op, int t = 0) const {
    // Scans expressions in order and returns the first match, so of two comparisons with the same
    // operator the earlier wins. With no match the test fails and -1 is returned.
    const QueryDescription& q = stmt_.query;
    for (size_t i = 0; i < q.expressions.size(); ++i) {
      const Expression& e = q.expressions[i];
      if (e.op == op && e.left.kind == VAL_FIELD &&
          q.fields[static_cast<size_t>(e.left.index)].table == t) {
        return static_cast<int32_t>(i);
      }
    }
    ADD_FAILURE() << "no comparison " << op;
    return -1;
  }

  // The statement's own bound conditions as the planner would record them: the start
  // operators in the lower slot, the end operators in the upper one, a lone end
  // operator in the lower slot.
  void PlanIndex(int t, int16_t index_file) {
    // Example: "TRAN_NUMBER >= 10 AND TRAN_NUMBER < 20" puts the >= in the lower slot and the < in
    // the upper one. "TRAN_NUMBER < 4" leaves the lower slot empty, so the final swap moves the <
    // there and the upper slot becomes -1. A later IN overwrites an earlier one.
    QueryTable& table = stmt_.query.tables[static_cast<size_t>(t)];
    table.index_file = index_file;
    table.lower_bound = table.upper_bound = table.in_list = -1;
    const QueryDescription& q = stmt_.query;
    for (size_t i = 0; i < q.expressions.size(); ++i) {
      const Expression& e = q.expressions[i];
      // Only comparisons whose left operand is a column of table t count. A join written as
      // SALES_LEDGER.ACCOUNT_REF = SALES_ORDER.ACCOUNT_REF therefore bounds table 1 and not table
      // 0.
      if (e.left.kind != VAL_FIELD || q.fields[static_cast<size_t>(e.left.index)].table != t) {
        continue;
      }
      const auto n = static_cast<int32_t>(i);
      switch (e.op) {
        case OP_EQ:
        case OP_LIKE:
        case OP_GE:
        case OP_GT:
          // The first start operator wins; later ones are left to the WHERE filter.
          if (table.lower_bound < 0) table.lower_bound = n;
          break;
        case OP_LE:
        case OP_LT:
          if (table.upper_bound < 0) table.upper_bound = n;
          break;
        case OP_IN:
          table.in_list = n;
          break;
        default:
          break;
      }
    }
    if (table.lower_bound < 0) std::swap(table.lower_bound, table.upper_bound);
  }

  bool WhereHolds() {
    // Every expression is evaluated against the current table buffers before the WHERE condition
    // is tested, so the answer depends on what the buffers hold at the time of the call.
    std::vector<int32_t> all(stmt_.query.expressions.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int32_t>(i);
    EXPECT_TRUE(EvaluateExpressions(stmt_, all)) << Message();
    return ConditionTrue(stmt_, stmt_.query.where);
  }

  // Record numbers of one pass of the cursor, each checked to arrive whole in the
  // table's record buffer.
  Numbers Pass(TableCursor& cursor, int t, RecordFile& data, bool check_bytes = true) {
    // Begin starts the pass. Next gives 1 per row, 0 at the end and -1 on failure, so any exit
    // other than 0 fails the expectation below.
    Numbers got;
    EXPECT_TRUE(cursor.Begin(stmt_)) << Message();
    uint32_t record = 0;
    int rc = 0;
    Bytes expected = Blank(data);
    while ((rc = cursor.Next(stmt_, &record)) == 1) {
      got.push_back(record);
      if (check_bytes) {
        // The byte check reads each record again through ReadRec, which adds to read counts. Tests
        // that count reads therefore pass check_bytes false.
        EXPECT_NE(develop::ReadRec(&data, record, expected), nullptr);
        const Bytes& buffer = stmt_.query.tables[static_cast<size_t>(t)].record;
        // Buffer and file record lengths may differ, so only the shorter length is compared.
        const size_t n = std::min(buffer.size(), expected.size());
        EXPECT_EQ(0, std::memcmp(buffer.data(), expected.data(), n)) << "record " << record;
      }
      // Stops a pass that never ends, such as a chain loop the cursor failed to break. Leaving
      // here keeps rc at 1, which fails the check below.
      if (got.size() > 100000) break;
    }
    EXPECT_EQ(rc, 0) << Message();
    return got;
  }

  // The records of a pass that satisfy the WHERE condition.
  Numbers Qualifying(TableCursor& cursor) {
    // Unlike Pass, this checks neither bytes nor the end code. It keeps only rows for which WHERE
    // holds, so extra candidates from an inexact walk drop out.
    Numbers got;
    EXPECT_TRUE(cursor.Begin(stmt_)) << Message();
    uint32_t record = 0;
    while (cursor.Next(stmt_, &record) == 1) {
      if (WhereHolds()) got.push_back(record);
      if (got.size() > 100000) break;
    }
    return got;
  }

  // The oracle: every live record of the file read one by one and filtered by WHERE.
  Numbers Reference(int t, RecordFile& data, uint32_t first = 1) {
    Numbers got;
    std::vector<uint8_t>& buffer = stmt_.query.tables[static_cast<size_t>(t)].record;
    Bytes bytes = Blank(data);
    const uint32_t count = develop::RecCount(&data);
    for (uint32_t r = first; r <= count; ++r) {
      EXPECT_NE(develop::ReadRec(&data, r, bytes), nullptr);
      if (std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; })) continue;
      std::memcpy(buffer.data(), bytes.data(), std::min(buffer.size(), bytes.size()));
      if (WhereHolds()) got.push_back(r);
    }
    return got;
  }

  // Cursor passes arrive in key order and the oracle in record order, so comparisons sort first.
  static Numbers Sorted(Numbers n) {
    std::sort(n.begin(), n.end());
    return n;
  }
  static bool Unique(const Numbers& n) {
    // False when a pass delivered a record twice, for example through a repeated IN element or
    // overlapping key ranges.
    return std::set<uint32_t>(n.begin(), n.end()).size() == n.size();
  }

  // A table of the catalog, without a statement (relation tests build the description
  // by hand).
  int AddTable(std::string_view name) {
    // Relation tests add tables straight to the description. The returned index is what Relate and
    // Setup take.
    QueryTable table;
    table.alias = std::string(name);
    table.table = catalog::FindTable(dbc_.tables, name, '_');
    EXPECT_NE(table.table, nullptr) << name;
    table.record.assign(table.table->recordLength, 0);
    stmt_.query.tables.push_back(std::move(table));
    return static_cast<int>(stmt_.query.tables.size() - 1);
  }

  // Where NamedFile writes; DemoCompanyTest points it at the generated company instead.
  std::string folder_;
  // RecordFiles owned by company file number; NamedFile also uses the numbers 248 and 250 for test
  // files.
  std::map<int, RecordFile> files_;
  std::vector<int32_t> parameters_;
  // root_.path() is the folder under which DemoCompanyTest generates its company.
  vl40::test::TempMachineRoot root_;
};

// ---------------------------------------------------------------------------
// Sequential reads

TEST_F(AccessTest, SequentialReadSkipsDeletedRecordsAndReadsInBlocks) {
  RecordFile& data = File(kSplits);
  // TRAN_NUMBER of record r is r, so the final buffer can be checked by value.
  for (uint32_t r = 1; r <= 3000; ++r) {
    Bytes record = Blank(data);
    develop::EncodeI32(record.data() + kTranNumberOffset, static_cast<int32_t>(r));
    Write(data, r, record);
  }
  // The first, the last and two neighbours in the middle are deleted, leaving 3000 - 4 = 2996
  // rows, from 2 to 2999.
  for (const uint32_t r : {1u, 700u, 701u, 3000u}) Delete(data, r);
  PrepareBound("SELECT TRAN_NUMBER FROM AUDIT_SPLIT");

  TableCursor cursor;
  cursor.Setup(stmt_, 0, &data, nullptr);
  EXPECT_EQ(cursor.Path(), AccessPath::kSequential);
  // The counter starts after Setup and the pass skips the byte check, so only the cursor's own
  // reads count. 3000 × 388 = 1,164,000 bytes is about 4.4 blocks of 262,144.
  ReadCounter reads;
  const Numbers got = Pass(cursor, 0, data, false);
  ASSERT_EQ(got.size(), 2996u);
  EXPECT_EQ(got.front(), 2u);
  EXPECT_EQ(got.back(), 2999u);
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
  EXPECT_EQ(std::count(got.begin(), got.end(), 700u), 0);
  EXPECT_EQ(std::count(got.begin(), got.end(), 701u), 0);
  // 3000 records of 388 bytes in blocks of 256 KiB: a handful of reads, not 3000.
  EXPECT_LE(reads.Of("SPLITS.DTA"), 6);
  // After the pass the buffer still holds record 2999: reaching the end past deleted record 3000
  // does not leave its bytes there.
  EXPECT_EQ(develop::DecodeI32(stmt_.query.tables[0].record.data() + kTranNumberOffset), 2999);
}

TEST_F(AccessTest, InnerTableThatFitsOneBlockIsReadOncePerExecution) {
  RecordFile& data = File(kCurrency);
  for (uint32_t r = 1; r <= 20; ++r) {
    Bytes record = Blank(data);
    PutText(record, 31, "C" + std::to_string(r));
    Write(data, r, record);
  }
  PrepareBound("SELECT CODE FROM CURRENCY");
  TableCursor cursor;
  cursor.Setup(stmt_, 0, &data, nullptr);
  ReadCounter reads;
  // Five passes of 20 rows cost one read of CURRENCY.DTA in all, so the block read in the first
  // pass serves the later Begin calls.
  for (int pass = 0; pass < 5; ++pass) EXPECT_EQ(Pass(cursor, 0, data, false).size(), 20u);
  EXPECT_EQ(reads.Of("CURRENCY.DTA"), 1);
}

TEST_F(AccessTest, ItemFilesStartAtRecordTwo) {
  RecordFile& items = File(kSaoItem);
  for (uint32_t r = 1; r <= 5; ++r) {
    Bytes record = Blank(items);
    develop::EncodeI32(record.data() + 305, static_cast<int32_t>(r));
    Write(items, r, record);
  }
  // Record 1 is written live and record 3 deleted. The pass still starts at record 2, giving 2, 4
  // and 5.
  Delete(items, 3);
  PrepareBound("SELECT ORDER_NUMBER FROM SOP_ITEM");
  TableCursor cursor;
  cursor.Setup(stmt_, 0, &items, nullptr);
  EXPECT_EQ(Pass(cursor, 0, items), (Numbers{2, 4, 5}));
}

TEST_F(AccessTest, EmptyFileAndMissingFileGiveEmptyPasses) {
  RecordFile& data = File(kSales);
  PrepareBound("SELECT NAME FROM SALES_LEDGER");
  TableCursor cursor;
  cursor.Setup(stmt_, 0, &data, nullptr);
  EXPECT_TRUE(Pass(cursor, 0, data).empty());
  // Setup accepts a null data file; Begin then succeeds and Next ends at once.
  cursor.Setup(stmt_, 0, nullptr, nullptr);
  EXPECT_TRUE(Pass(cursor, 0, data).empty());
}

TEST_F(AccessTest, ReadFailureIsReportedNotTakenForTheEnd) {
  RecordFile& data = File(kSales);
  // Three all-zero records, live because only all-0xFF records count as deleted.
  for (uint32_t r = 1; r <= 3; ++r) Write(data, r, Blank(data));
  PrepareBound("SELECT NAME FROM SALES_LEDGER");
  TableCursor cursor;
  cursor.Setup(stmt_, 0, &data, nullptr);
  ASSERT_TRUE(cursor.Begin(stmt_));
  // The file is cut to nothing after Begin, so the first Next meets a failed read rather than the
  // end. It returns -1 and sets kErrGeneral, and the call after that reports the end.
  std::filesystem::resize_file(OnDisk(data), 0);
  uint32_t record = 0;
  EXPECT_EQ(cursor.Next(stmt_, &record), -1);
  EXPECT_EQ(stmt_.error, kErrGeneral);
  EXPECT_EQ(cursor.Next(stmt_, &record), 0);
}

TEST_F(AccessTest, BeginWithoutSetupFails) {
  PrepareBound("SELECT NAME FROM SALES_LEDGER");
  TableCursor cursor;
  // Begin on a cursor that was never set up returns false and leaves an error on the statement.
  EXPECT_FALSE(cursor.Begin(stmt_));
  EXPECT_NE(stmt_.error, kErrNone);
}

// ---------------------------------------------------------------------------
// Text keys: conditions ignore case, the index is ordered byte by byte

// Keys in every case, and neighbours that differ in one place, a character between 'Z'
// and 'a', or a byte above 'z'.
const std::vector<std::string> kMixedRefs = {
    "ABC001", "abc001", "AbC001", "aBc001",  "ABC002", "abc0011", "ABD001",
    "AB_001", "AB[001", "ab`001", "ABC001X", "ABc001", "A",       "a1",
    "B",      "ZZZ",    "zz~",    "~AB",     "AB",     "ab c",    "AB C"};

TEST_F(AccessTest, TextConditionsGiveTheSameRecordsWithOrWithoutTheIndex) {
  // Record numbers follow kMixedRefs positions from 1: ABC001 is 1, abc001 2, ABc001 12, B 15, ZZZ
  // 16, "ab c" 20 and "AB C" 21.
  WriteCustomers(kMixedRefs);
  RecordFile& data = files_[kSales];
  RecordFile& index = files_[kSalIndex];
  Delete(data, 12);  // its entry stays behind

  struct Case {
    std::string where;
    bool exact;  // the walk returns exactly the qualifying records
  } cases[] = {
      {"ACCOUNT_REF = 'abc001'", true},
      {"ACCOUNT_REF = 'ABC001'", true},
      {"ACCOUNT_REF = 'Abc001   '", true},
      {"ACCOUNT_REF = 'ab c'", true},
      {"ACCOUNT_REF = 'ab'", true},
      {"ACCOUNT_REF = 'nothing'", true},
      {"ACCOUNT_REF = 'abc001xyz'", false},
      {"ACCOUNT_REF LIKE 'ab%'", true},
      {"ACCOUNT_REF LIKE 'abc0%'", true},
      {"ACCOUNT_REF LIKE 'a_c%'", false},
      {"ACCOUNT_REF LIKE '%1'", false},
      {"ACCOUNT_REF LIKE 'AB_%'", false},
      {"ACCOUNT_REF LIKE 'ab[%'", true},
      {"ACCOUNT_REF >= 'ab_'", false},
      {"ACCOUNT_REF > 'AB'", false},
      {"ACCOUNT_REF >= 'abc001'", false},
      {"ACCOUNT_REF <= 'abc'", false},
      {"ACCOUNT_REF < 'ABD'", false},
      {"ACCOUNT_REF <= 'ab`'", false},
      {"ACCOUNT_REF >= 'a' AND ACCOUNT_REF <= 'abc001'", false},
      {"ACCOUNT_REF > 'ab[' AND ACCOUNT_REF < 'B'", false},
      {"ACCOUNT_REF >= 'zz'", false},
      {"ACCOUNT_REF >= '~'", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    ASSERT_NO_FATAL_FAILURE(PrepareBound("SELECT NAME FROM SALES_LEDGER WHERE " + c.where));
    // The oracle runs before PlanIndex. Every case must agree with it after filtering, and exact
    // marks the cases where the raw walk alone must already match.
    const Numbers expected = Reference(0, data);

    PlanIndex(0, kSalIndex);
    TableCursor cursor;
    cursor.Setup(stmt_, 0, &data, &index);
    // Every text condition here, equality, LIKE or range, takes the index-range path.
    EXPECT_EQ(cursor.Path(), AccessPath::kIndexRange);
    const Numbers raw = Pass(cursor, 0, data);
    EXPECT_TRUE(Unique(raw));
    // Record 12 keeps its index entry after deletion, so the walk must drop entries whose record
    // reads as deleted.
    EXPECT_EQ(std::count(raw.begin(), raw.end(), 12u), 0) << "deleted record delivered";
    EXPECT_EQ(Sorted(Qualifying(cursor)), expected);
    if (c.exact) {
      EXPECT_EQ(Sorted(raw), expected);
    }
  }
}

TEST_F(AccessTest, EqualityFindsEveryCaseVariantOfTheKey) {
  // Nothing is deleted here, so record 12, ABc001, is found as well.
  WriteCustomers(kMixedRefs);
  RecordFile& data = files_[kSales];
  PrepareBound("SELECT NAME FROM SALES_LEDGER WHERE ACCOUNT_REF = 'abc001'");
  PlanIndex(0, kSalIndex);
  // 'B' (0x42) sorts before 'b' (0x62). Comparing the first differing byte gives ABC001 < ABc001 <
  // AbC001 < aBc001 < abc001, which are records 1, 12, 3, 4 and 2.
  TableCursor cursor;
  cursor.Setup(stmt_, 0, &data, &files_[kSalIndex]);
  // ABC001, abc001, AbC001, aBc001 and ABc001 (records 1, 2, 3, 4, 12), in index
  // order: upper case sorts first.
  EXPECT_EQ(Pass(cursor, 0, data), (Numbers{1, 12, 3, 4, 2}));
}

// Random keys over an alphabet of letters in both cases, the characters between 'Z'
// and 'a', digits, blanks and a byte above 'z'; random conditions of every kind. The
// index path must give exactly the records a full read gives.
TEST_F(AccessTest, RandomTextConditionsMatchAFullRead) {
  // A fixed seed, so every run draws the same keys and conditions.
  std::mt19937 random(20240607);
  const std::string alphabet = "aAbBcC_[`1 ~zZ";
  // Draws a length in [min_length, max_length] and then that many letters from the alphabet, so
  // pick(3, 0) may give an empty string.
  const auto pick = [&](size_t max_length, size_t min_length) {
    std::uniform_int_distribution<size_t> length(min_length, max_length);
    std::uniform_int_distribution<size_t> letter(0, alphabet.size() - 1);
    std::string text;
    const size_t n = length(random);
    for (size_t i = 0; i < n; ++i) text += alphabet[letter(random)];
    return text;
  };
  std::set<std::string> keys;  // distinct as stored: trailing blanks do not count
  std::vector<std::string> refs;
  while (refs.size() < 250) {
    std::string ref = pick(6, 1);
    while (!ref.empty() && ref.back() == ' ') ref.pop_back();
    // The set compares bytes, so case variants of one reference are kept as separate records. Only
    // references empty after stripping, or already drawn, are dropped.
    if (!ref.empty() && keys.insert(ref).second) refs.push_back(ref);
  }
  WriteCustomers(refs);
  RecordFile& data = files_[kSales];
  RecordFile& index = files_[kSalIndex];
  // Deleted records keep their index entries, as in the fixed cases.
  for (const uint32_t r : {5u, 77u, 160u}) Delete(data, r);

  const char* const operators[] = {"=", "LIKE", ">=", ">", "<=", "<", "BETWEEN"};
  for (int round = 0; round < 120; ++round) {
    // Operators cycle every seven rounds: "=" gets 18 of the 120 rounds and each other operator
    // 17.
    const std::string op = operators[round % 7];
    std::string where;
    if (op == "LIKE") {
      // A pattern is up to three letters, then on every third round a "_", then up to one more
      // letter, then "%".
      const std::string pattern = pick(3, 0) + (round % 3 == 0 ? "_" : "") + pick(1, 0) + "%";
      where = "ACCOUNT_REF LIKE '" + pattern + "'";
    } else if (op == "BETWEEN") {
      where = "ACCOUNT_REF >= '" + pick(3, 0) + "' AND ACCOUNT_REF <= '" + pick(4, 1) + "'";
    } else if (op == "=" && round % 2 == 0) {
      // An existing key in another case.
      std::string text = refs[static_cast<size_t>(round) % refs.size()];
      // "=" falls on rounds that are multiples of 7, and the even ones among them come here.
      // Rounds that are multiples of 4 (0, 28, 56 and so on) upper-case the key; 14, 42, 70 and 98
      // lower-case it.
      for (char& ch : text)
        ch = static_cast<char>(round % 4 == 0 ? std::toupper(ch) : std::tolower(ch));
      where = "ACCOUNT_REF = '" + text + "'";
    } else {
      where = "ACCOUNT_REF " + op + " '" + pick(4, 0) + "'";
    }
    SCOPED_TRACE(where);
    ASSERT_NO_FATAL_FAILURE(PrepareBound("SELECT NAME FROM SALES_LEDGER WHERE " + where));
    const Numbers expected = Reference(0, data);
    PlanIndex(0, kSalIndex);
    TableCursor cursor;
    cursor.Setup(stmt_, 0, &data, &index);
    // No byte check here; Qualifying and the raw walk are compared with the oracle instead.
    const Numbers raw = Pass(cursor, 0, data, false);
    EXPECT_TRUE(Unique(raw));
    EXPECT_EQ(Sorted(Qualifying(cursor)), expected);
    // Only equality must be exact on the raw walk; the other operators are judged after filtering.
    if (op == "=") {
      EXPECT_EQ(Sorted(raw), expected);
    }
  }
}

TEST_F(AccessTest, EqualityLookupIsASearchNotAScan) {
  std::vector<std::string> refs;
  // Record i + 1 holds "K" and i in five digits, so the lower-case 'k00734' names record 735.
  for (int i = 0; i < 1500; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "K%05d", i);
    refs.push_back(text);
  }
  WriteCustomers(refs);
  RecordFile& data = files_[kSales];
  PrepareBound("SELECT NAME FROM SALES_LEDGER WHERE ACCOUNT_REF = 'k00734'");
  PlanIndex(0, kSalIndex);
  TableCursor cursor;
  cursor.Setup(stmt_, 0, &data, &files_[kSalIndex]);
  ReadCounter reads;
  EXPECT_EQ(Pass(cursor, 0, data, false), (Numbers{735}));
  // One data read: the single matching entry is followed to its record.
  EXPECT_EQ(reads.Of("SALES.DTA"), 1);
  // A binary search costs about 11 entry reads here; the lower-case variant of the one
  // letter costs one more search. A scan would read 1500 entries.
  EXPECT_LE(reads.Of("SALINDEX.DTA"), 30);
}

// ---------------------------------------------------------------------------
// Numeric keys

class NumericKeyTest : public AccessTest {
 protected:
  // SPLITS.DTA with TRAN_NUMBERs 1-60 in shuffled record order, one negative TRAN_NUMBER,
  // and a deleted record whose entry was left behind.
  void WriteSplits() {
    // Records 1-60 hold the shuffled numbers and record 61 holds -5; each index entry points at
    // its own record.
    RecordFile& data = File(kSplits);
    RecordFile& index = File(kSplitIndex);
    std::vector<int32_t> numbers(60);
    for (int32_t i = 0; i < 60; ++i) numbers[static_cast<size_t>(i)] = i + 1;
    // A fixed seed, so the shuffle is the same on every run.
    std::shuffle(numbers.begin(), numbers.end(), std::mt19937(7));
    numbers.push_back(-5);
    for (size_t i = 0; i < numbers.size(); ++i) {
      Bytes record = Blank(data);
      develop::EncodeI32(record.data() + kTranNumberOffset, numbers[i]);
      const auto r = static_cast<uint32_t>(i + 1);
      Write(data, r, record);
      // The negative number is cast to uint32_t for its key. RangeOverTheKeyArrivesInKeyOrder
      // expects it to come before 1.
      Key(index, develop::UInt32Key(static_cast<uint32_t>(numbers[i])), r);
    }
    // The number in record 10, whose entry stays after the deletion, so looking it up must find
    // nothing.
    deleted_tran_ = numbers[9];
    Delete(data, 10);
  }
  int32_t deleted_tran_ = 0;
};

TEST_F(NumericKeyTest, ThirtyTwoBitKeyRangesAndInLists) {
  WriteSplits();
  RecordFile& data = files_[kSplits];
  RecordFile& index = files_[kSplitIndex];
  const struct {
    std::string where;
    std::vector<int32_t> parameters;
  } cases[] = {
      {"TRAN_NUMBER = 7", {}},
      {"TRAN_NUMBER = ?", {deleted_tran_}},
      {"TRAN_NUMBER = 0", {}},
      {"TRAN_NUMBER = 1000", {}},
      {"TRAN_NUMBER = ?", {-5}},
      {"TRAN_NUMBER >= 10 AND TRAN_NUMBER < 20", {}},
      {"TRAN_NUMBER > 55", {}},
      {"TRAN_NUMBER <= 3", {}},
      {"TRAN_NUMBER < 0", {}},
      {"TRAN_NUMBER > ? AND TRAN_NUMBER <= 2", {-10}},
      {"TRAN_NUMBER >= 61", {}},
      {"TRAN_NUMBER IN (5, 3, 5, 40, ?, 1000)", {-5}},
      {"TRAN_NUMBER IN (7, 8) AND TRAN_NUMBER >= 8", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    ASSERT_NO_FATAL_FAILURE(
        PrepareBound("SELECT TRAN_NUMBER FROM AUDIT_SPLIT WHERE " + c.where, c.parameters));
    const Numbers expected = Reference(0, data);
    // For the last case PlanIndex records both the IN list and the >= bound.
    PlanIndex(0, kSplitIndex);
    TableCursor cursor;
    cursor.Setup(stmt_, 0, &data, &index);
    // The raw walk must match the oracle in every case, including IN lists with a repeated element
    // and a missing one.
    const Numbers raw = Pass(cursor, 0, data);
    EXPECT_TRUE(Unique(raw));
    EXPECT_EQ(Sorted(raw), expected) << "the key ranges are exact for whole numbers";
  }
}

TEST_F(NumericKeyTest, RangeOverTheKeyArrivesInKeyOrder) {
  WriteSplits();
  // The lone < goes into the lower slot. Rows must then come as -5, 1, 2, 3: the order of key
  // values, not of the shuffled record numbers.
  PrepareBound("SELECT TRAN_NUMBER FROM AUDIT_SPLIT WHERE TRAN_NUMBER < 4");
  PlanIndex(0, kSplitIndex);
  TableCursor cursor;
  cursor.Setup(stmt_, 0, &files_[kSplits], &files_[kSplitIndex]);
  std::vector<int32_t> order;
  ASSERT_TRUE(cursor.Begin(stmt_));
  uint32_t record = 0;
  while (cursor.Next(stmt_, &record) == 1) {
    order.push_back(develop::DecodeI32(stmt_.query.tables[0].record.data() + kTranNumberOffset));
  }
  EXPECT_EQ(order, (std::vector<int32_t>{-5, 1, 2, 3}));
}

TEST_F(NumericKeyTest, UniqueEqualityReadsOneEntryAndOneRecord) {
  WriteSplits();
  PrepareBound("SELECT TRAN_NUMBER FROM AUDIT_SPLIT WHERE TRAN_NUMBER = 33");
  PlanIndex(0, kSplitIndex);
  TableCursor cursor;
  cursor.Setup(stmt_, 0, &files_[kSplits], &files_[kSplitIndex]);
  ReadCounter reads;
  ASSERT_EQ(Pass(cursor, 0, files_[kSplits], false).size(), 1u);
  // With 61 entries, ceil(log2 61) = 6 search reads plus the entry found stays within 8.
  EXPECT_EQ(reads.Of("SPLITS.DTA"), 1);
  // Binary search over 61 entries (at most 6 reads) and the entry found.
  EXPECT_LE(reads.Of("SPLITIDX.DTA"), 8);
}

TEST_F(NumericKeyTest, ShortInListIsLookedUpElementByElement) {
  WriteSplits();
  PrepareBound("SELECT TRAN_NUMBER FROM AUDIT_SPLIT WHERE TRAN_NUMBER IN (12, 50)");
  PlanIndex(0, kSplitIndex);
  TableCursor cursor;
  cursor.Setup(stmt_, 0, &files_[kSplits], &files_[kSplitIndex]);
  // A two-element IN list takes the kInList path.
  EXPECT_EQ(cursor.Path(), AccessPath::kInList);
  ReadCounter reads;
  const Numbers raw = Pass(cursor, 0, files_[kSplits], false);
  EXPECT_EQ(raw.size(), 2u);
  // One data read for each element found.
  EXPECT_EQ(reads.Of("SPLITS.DTA"), 2);
  EXPECT_LE(reads.Of("SPLITIDX.DTA"), 14);  // two searches, not a walk of 61 entries
}

TEST_F(NumericKeyTest, LongInListWalksTheRangeInstead) {
  WriteSplits();
  std::string list;
  // Forty even numbers from 2 to 80, too many elements for one-by-one lookups, so the pass walks
  // the index instead.
  for (int i = 1; i <= 40; ++i) list += (list.empty() ? "" : ", ") + std::to_string(i * 2);
  PrepareBound("SELECT TRAN_NUMBER FROM AUDIT_SPLIT WHERE TRAN_NUMBER IN (" + list + ")");
  const Numbers expected = Reference(0, files_[kSplits]);
  PlanIndex(0, kSplitIndex);
  TableCursor cursor;
  cursor.Setup(stmt_, 0, &files_[kSplits], &files_[kSplitIndex]);
  ReadCounter reads;
  const Numbers raw = Pass(cursor, 0, files_[kSplits], false);
  // 61 entries, one of them pointing at deleted record 10, so 60 rows come back before filtering.
  EXPECT_EQ(raw.size(), 60u) << "the whole index, every live record";
  EXPECT_EQ(Sorted(Qualifying(cursor)), expected);
}

TEST_F(AccessTest, DocumentNumberKeys) {
  RecordFile& data = File(kInvoice);
  RecordFile& index = File(kInvIndex);
  for (uint32_t r = 1; r <= 40; ++r) {
    Bytes record = Blank(data);
    // Record r holds invoice number 3r, from 3 to 120, with a matching document-number key. Record
    // 5 (invoice 15) is deleted below with its entry kept.
    develop::EncodeI32(record.data(), static_cast<int32_t>(r * 3));
    Write(data, r, record);
    Key(index, develop::DocumentNumberKey(r * 3), r);
  }
  Delete(data, 5);
  const struct {
    std::string where;
    std::vector<int32_t> parameters;
  } cases[] = {
      {"INVOICE_NUMBER = 9", {}},          {"INVOICE_NUMBER = 15", {}},
      {"INVOICE_NUMBER = 10", {}},         {"INVOICE_NUMBER >= 100", {}},
      {"INVOICE_NUMBER < 10", {}},         {"INVOICE_NUMBER > 117", {}},
      {"INVOICE_NUMBER IN (3, 6, 7)", {}}, {"INVOICE_NUMBER = ?", {-3}},
      {"INVOICE_NUMBER <= 99999999", {}},  {"INVOICE_NUMBER >= 30 AND INVOICE_NUMBER <= 33", {}},
  };
  // The cases include a number between two keys (10), a negative parameter, and an eight-digit
  // bound, wider than the seven digits "%07d" prints for these invoices.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    ASSERT_NO_FATAL_FAILURE(
        PrepareBound("SELECT INVOICE_NUMBER FROM INVOICE WHERE " + c.where, c.parameters));
    const Numbers expected = Reference(0, data);
    PlanIndex(0, kInvIndex);
    TableCursor cursor;
    cursor.Setup(stmt_, 0, &data, &index);
    const Numbers raw = Pass(cursor, 0, data);
    EXPECT_TRUE(Unique(raw));
    // Document-number ranges must be exact: the raw walk is compared without filtering.
    EXPECT_EQ(Sorted(raw), expected);
  }
}

// No company index has double or 16-bit keys, but the index layer has both types: a
// column that is not a key in the catalog stands in for a key column here.
class OtherKeyTypeTest : public AccessTest {
 protected:
  // Clears the column pointer of each bound field with that name. The data pointers set by
  // PrepareBound stay as they were.
  void TakeAsKeyColumn(std::string_view column) {
    for (QueryField& field : stmt_.query.fields) {
      if (field.column != nullptr && field.column->name == column) field.column = nullptr;
    }
  }
  void Check(const std::string& sql, const std::vector<int32_t>& parameters, RecordFile& data,
             RecordFile& index, std::string_view column, bool exact) {
    SCOPED_TRACE(sql);
    ASSERT_NO_FATAL_FAILURE(PrepareBound(sql, parameters));
    // The oracle runs before the column pointers are cleared; item files start at record 2.
    const Numbers expected =
        Reference(0, data, data.path.find("SAOITEM") != std::string::npos ? 2 : 1);
    TakeAsKeyColumn(column);
    // 250 is the file number NamedFile gave this test's index.
    PlanIndex(0, 250);
    TableCursor cursor;
    cursor.Setup(stmt_, 0, &data, &index);
    const Numbers raw = Pass(cursor, 0, data);
    EXPECT_TRUE(Unique(raw));
    EXPECT_EQ(Sorted(Qualifying(cursor)), expected);
    if (exact) {
      EXPECT_EQ(Sorted(raw), expected);
    }
  }
};

TEST_F(OtherKeyTypeTest, DoubleKeys) {
  RecordFile& data = File(12);  // HEADER.DTA, FOREIGN_RATE at 345
  RecordFile& index = NamedFile(250, "RATEIDX.TST", 12, develop::kKeyDouble);
  for (uint32_t r = 1; r <= 30; ++r) {
    Bytes record = Blank(data);
    // 7 and 30 share no factor, so (7r) % 30 takes each value 0-29 once for r from 1 to 30, and
    // every rate from 0 to 14.5 in steps of 0.5 occurs once. For example r = 5 gives 35 % 30 = 5,
    // rate 2.5, and the deleted r = 3 held 21 × 0.5 = 10.5.
    const double rate = 0.5 * static_cast<double>((r * 7) % 30);
    develop::EncodeDouble(record.data() + 345, rate);
    Write(data, r, record);
    Key(index, develop::DoubleKey(rate), r);
  }
  Delete(data, 3);
  const std::string select = "SELECT FOREIGN_RATE FROM AUDIT_HEADER WHERE ";
  Check(select + "FOREIGN_RATE = 2.5", {}, data, index, "FOREIGN_RATE", true);
  // 2.6 lies between two keys and matches nothing.
  Check(select + "FOREIGN_RATE = 2.6", {}, data, index, "FOREIGN_RATE", true);
  Check(select + "FOREIGN_RATE >= 10 AND FOREIGN_RATE < 12.5", {}, data, index, "FOREIGN_RATE",
        false);
  Check(select + "FOREIGN_RATE <= 0.9", {}, data, index, "FOREIGN_RATE", false);
  // The IN list repeats 1.5 and names 99, which no record holds.
  Check(select + "FOREIGN_RATE IN (1.0, 1.5, 1.5, 99)", {}, data, index, "FOREIGN_RATE", true);
}

TEST_F(OtherKeyTypeTest, SixteenBitKeysOfASignedColumn) {
  RecordFile& data = File(kSaoItem);  // ITEM_NUMBER (SMALLINT) at 309
  RecordFile& index = NamedFile(250, "ITEMIDX.TST", 8, develop::kKeyUInt16);
  Write(data, 1, Blank(data));  // the reserved record
  for (uint32_t r = 2; r <= 25; ++r) {
    Bytes record = Blank(data);
    // -1 would be the 16-bit highest-key marker of free entries: it cannot be a key.
    const auto item = static_cast<int16_t>(r == 9 ? 40 : static_cast<int>(r) - 10);
    // Records 2 to 25 give items -8 to 15, except record 9, which holds 40 rather than -1.
    develop::EncodeU16(record.data() + 309, static_cast<uint16_t>(item));
    Write(data, r, record);
    Key(index, develop::UInt16Key(static_cast<uint16_t>(item)), r);
  }
  const std::string select = "SELECT ITEM_NUMBER FROM SOP_ITEM WHERE ";
  Check(select + "ITEM_NUMBER = 4", {}, data, index, "ITEM_NUMBER", true);
  // -3 is held only by record 7, and -8 in the IN list below only by record 2.
  Check(select + "ITEM_NUMBER = ?", {-3}, data, index, "ITEM_NUMBER", true);
  Check(select + "ITEM_NUMBER < 2", {}, data, index, "ITEM_NUMBER", true);
  Check(select + "ITEM_NUMBER >= ? AND ITEM_NUMBER <= 3", {-2}, data, index, "ITEM_NUMBER", true);
  Check(select + "ITEM_NUMBER IN (1, ?, 30000)", {-8}, data, index, "ITEM_NUMBER", true);
}

TEST_F(AccessTest, TextInListFindsEveryCaseOnce) {
  WriteCustomers(kMixedRefs);
  RecordFile& data = files_[kSales];
  PrepareBound(
      "SELECT NAME FROM SALES_LEDGER WHERE ACCOUNT_REF IN ('abc001', 'ABC001', 'b', 'none')");
  const Numbers expected = Reference(0, data);
  PlanIndex(0, kSalIndex);
  TableCursor cursor;
  cursor.Setup(stmt_, 0, &data, &files_[kSalIndex]);
  EXPECT_EQ(cursor.Path(), AccessPath::kInList);
  const Numbers raw = Pass(cursor, 0, data);
  EXPECT_EQ(Sorted(raw), expected);
  // 1, 2, 3, 4 and 12 are the case variants of ABC001 and 15 is B. Each comes once, although two
  // list elements name the same key.
  EXPECT_EQ(Sorted(raw), (Numbers{1, 2, 3, 4, 12, 15}));
}

// ---------------------------------------------------------------------------
// Record numbers

TEST_F(AccessTest, RecordNumberBounds) {
  // Ten currency records; record 4 is deleted below.
  RecordFile& data = File(kCurrency);
  for (uint32_t r = 1; r <= 10; ++r) {
    Bytes record = Blank(data);
    PutText(record, 31, "C" + std::to_string(r));
    Write(data, r, record);
  }
  Delete(data, 4);
  const struct {
    std::string where;
    Numbers expected;
    std::vector<int32_t> parameters;
  } cases[] = {
      {"NUMBER = 3", {3}, {}},
      {"NUMBER = 4", {}, {}},
      {"NUMBER = 11", {}, {}},
      {"NUMBER = 0", {}, {}},
      {"NUMBER >= 8", {8, 9, 10}, {}},
      {"NUMBER > 8", {9, 10}, {}},
      {"NUMBER < 3", {1, 2}, {}},
      {"NUMBER <= 0", {}, {}},
      {"NUMBER <= 1000", {1, 2, 3, 5, 6, 7, 8, 9, 10}, {}},
      {"NUMBER >= 2 AND NUMBER < 6", {2, 3, 5}, {}},
      {"NUMBER > ? AND NUMBER <= 2", {1, 2}, {-4}},
      {"NUMBER IN (7, 2, 2, 99, 4)", {2, 7}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    ASSERT_NO_FATAL_FAILURE(
        PrepareBound("SELECT CODE FROM CURRENCY WHERE " + c.where, c.parameters));
    // The record number itself is the key, so no index file goes to Setup.
    PlanIndex(0, catalog::kRecordNumberKey);
    TableCursor cursor;
    cursor.Setup(stmt_, 0, &data, nullptr);
    // Compared without sorting. Bounds are clamped to the file (1000 stops at 10; 0 and 11 give
    // nothing), and the IN list comes back ascending without duplicates, missing or deleted
    // records.
    EXPECT_EQ(Pass(cursor, 0, data), c.expected);
  }
}

// ---------------------------------------------------------------------------
// Passes begun again for each outer row

TEST_F(AccessTest, InnerIndexIsSoughtAgainForEachOuterRow) {
  WriteCustomers(kMixedRefs);
  RecordFile& orders = File(kSaOrder);
  // The five orders reference, in order, ABC001, zzz, "ab c", ABD001 and abc001.
  const std::vector<std::string> order_refs = {"ABC001", "zzz", "ab c", "ABD001", "abc001"};
  for (size_t i = 0; i < order_refs.size(); ++i) {
    Bytes record = Blank(orders);
    PutText(record, 4, order_refs[i]);
    Write(orders, static_cast<uint32_t>(i + 1), record);
  }
  PrepareBound(
      "SELECT SALES_LEDGER.NAME FROM SALES_ORDER, SALES_LEDGER "
      "WHERE SALES_LEDGER.ACCOUNT_REF = SALES_ORDER.ACCOUNT_REF");
  // The join's left operand is a SALES_LEDGER column, so PlanIndex puts the join in table 1's
  // lower slot.
  PlanIndex(1, kSalIndex);
  ASSERT_GE(stmt_.query.tables[1].lower_bound, 0);
  TableCursor outer;
  TableCursor inner;
  outer.Setup(stmt_, 0, &orders, nullptr);
  inner.Setup(stmt_, 1, &files_[kSales], &files_[kSalIndex]);
  std::map<uint32_t, Numbers> found;
  ASSERT_TRUE(outer.Begin(stmt_));
  uint32_t order = 0;
  while (outer.Next(stmt_, &order) == 1) found[order] = Sorted(Pass(inner, 1, files_[kSales]));
  // Each inner Pass calls Begin again, which must take the key from the current order record.
  // ABC001 and abc001 both give the five case variants, zzz gives ZZZ (16), and "ab c" gives 20
  // and 21.
  EXPECT_EQ(found[1], (Numbers{1, 2, 3, 4, 12}));
  EXPECT_EQ(found[2], Numbers{16});  // ZZZ
  EXPECT_EQ(found[3], (Numbers{20, 21}));
  EXPECT_EQ(found[4], Numbers{7});
  EXPECT_EQ(found[5], (Numbers{1, 2, 3, 4, 12}));
}

TEST_F(AccessTest, NullBoundEmptiesEqualityAndOpensOtherBounds) {
  WriteCustomers(kMixedRefs);
  RecordFile& orders = File(kSaOrder);
  // One blank order record; the outer cursor is never run, and its values are marked null below.
  Write(orders, 1, Blank(orders));
  for (const char* op : {"=", ">="}) {
    SCOPED_TRACE(op);
    PrepareBound(std::string("SELECT SALES_LEDGER.NAME FROM SALES_ORDER, SALES_LEDGER "
                             "WHERE SALES_LEDGER.ACCOUNT_REF ") +
                 op + " SALES_ORDER.ACCOUNT_REF");
    PlanIndex(1, kSalIndex);
    for (QueryField& field : stmt_.query.fields) {
      // Every field of table 0 is made null, as an outer row with a null ACCOUNT_REF would leave
      // it.
      if (field.table == 0) field.value.store_indicator = SQL_NULL_DATA;
    }
    TableCursor inner;
    inner.Setup(stmt_, 1, &files_[kSales], &files_[kSalIndex]);
    const Numbers got = Pass(inner, 1, files_[kSales]);
    // A null equality key yields no rows. A null >= bound is dropped instead, and all 21 customers
    // come back.
    EXPECT_EQ(got.size(), std::string(op) == "=" ? 0u : kMixedRefs.size());
  }
}

// ---------------------------------------------------------------------------
// Relations

class RelationTest : public AccessTest {
 protected:
  void Relate(int child, int parent, int16_t relation) {
    // The child names its relation number and the table that drives it.
    stmt_.query.tables[static_cast<size_t>(child)].relation = relation;
    stmt_.query.tables[static_cast<size_t>(child)].driving_table = static_cast<int16_t>(parent);
  }
  // The child records reached from each parent record of a sequential outer pass.
  std::map<uint32_t, Numbers> Children(RecordFile& parents, RecordFile& children) {
    // The outer pass is sequential. The inner cursor has no index, so its rows come only through
    // the relation from the current parent buffer.
    TableCursor outer;
    TableCursor inner;
    outer.Setup(stmt_, 0, &parents, nullptr);
    inner.Setup(stmt_, 1, &children, nullptr);
    EXPECT_EQ(inner.Path(), AccessPath::kRelation);
    // Children are kept in delivery order, not sorted.
    std::map<uint32_t, Numbers> found;
    EXPECT_TRUE(outer.Begin(stmt_));
    uint32_t parent = 0;
    while (outer.Next(stmt_, &parent) == 1) found[parent] = Pass(inner, 1, children);
    return found;
  }
};

TEST_F(RelationTest, ChainsEndAtZeroOutsideTheFileAndWhereTheyLoop) {
  RecordFile& orders = File(kSaOrder);
  RecordFile& items = File(kSaoItem);
  // AccessOfRelation gives the access kind and the offsets of the parent's first-child link and
  // the child's next link.
  const RelationAccess chain = AccessOfRelation(1);
  ASSERT_EQ(chain.kind, ChildAccess::kChain);
  // Items: record 1 is the reserved record; next links as listed (0 ends).
  const std::map<uint32_t, uint32_t> next = {
      {1, 0},    {2, 3},   {3, 4},   {4, 0},  // a plain chain
      {5, 6},    {6, 5},                      // a loop of two
      {7, 7},                                 // a record linked to itself
      {8, 9},    {9, 0},                      // 9 is deleted below
      {10, 500},                              // a link past the end of the file
      {11, 12},  {12, 13}, {13, 11},          // a loop entered from 11
  };
  // Items 1-13 are written, so 500 and 999 lie past the end of the file.
  for (const auto& [record, link] : next) {
    Bytes bytes = Blank(items);
    develop::EncodeU32(bytes.data() + chain.child_next_offset, link);
    Write(items, record, bytes);
  }
  Delete(items, 9);
  // Order i + 1 names first_items[i] as its first item.
  const uint32_t first_items[] = {2, 0, 5, 7, 8, 10, 1, 999, 12};
  for (uint32_t i = 0; i < std::size(first_items); ++i) {
    Bytes bytes = Blank(orders);
    develop::EncodeU32(bytes.data() + chain.parent_offset, first_items[i]);
    Write(orders, i + 1, bytes);
  }
  AddTable("SALES_ORDER");
  AddTable("SOP_ITEM");
  Relate(1, 0, 1);
  std::map<uint32_t, Numbers> found = Children(orders, items);
  // A chain stops at 0 (order 1) and at a record already seen (orders 3, 4 and 9, whose 12, 13, 11
  // would lead back to 12). It also stops before a deleted record (order 5 stops before 9) and
  // past the end (orders 6 and 8). A first item of 0 or of reserved record 1 gives nothing.
  EXPECT_EQ(found[1], (Numbers{2, 3, 4}));
  EXPECT_EQ(found[2], Numbers{});
  EXPECT_EQ(found[3], (Numbers{5, 6}));
  EXPECT_EQ(found[4], Numbers{7});
  EXPECT_EQ(found[5], Numbers{8});
  EXPECT_EQ(found[6], Numbers{10});
  EXPECT_EQ(found[7], Numbers{}) << "record 1 of an item file is not an item";
  EXPECT_EQ(found[8], Numbers{});
  EXPECT_EQ(found[9], (Numbers{12, 13, 11}));
}

TEST_F(RelationTest, SingleChildrenByRecordNumber) {
  // Relation 13: STOCK names its category by a 16-bit record number.
  RecordFile& stock = File(4);
  RecordFile& categories = File(7);
  const RelationAccess single16 = AccessOfRelation(13);
  ASSERT_EQ(single16.kind, ChildAccess::kSingle16);
  // Categories 1-5, with 4 deleted.
  for (uint32_t r = 1; r <= 5; ++r) Write(categories, r, Blank(categories));
  Delete(categories, 4);
  const uint16_t category_of[] = {3, 0, 4, 6, 5};
  for (uint32_t i = 0; i < std::size(category_of); ++i) {
    Bytes bytes = Blank(stock);
    develop::EncodeU16(bytes.data() + single16.parent_offset, category_of[i]);
    Write(stock, i + 1, bytes);
  }
  AddTable("STOCK");
  AddTable("STOCK_CAT");
  Relate(1, 0, 13);
  const std::map<uint32_t, Numbers> found = Children(stock, categories);
  // Stock 1 reaches category 3. Stock 2 names 0, stock 3 the deleted 4 and stock 4 category 6,
  // past the end, so all three reach nothing. Stock 5 reaches 5.
  const std::map<uint32_t, Numbers> expected = {{1, {3}}, {2, {}}, {3, {}}, {4, {}}, {5, {5}}};
  EXPECT_EQ(found, expected);
}

TEST_F(RelationTest, ThirtyTwoBitSingleChild) {
  // Relation 112: a split names its header.
  RecordFile& splits = File(kSplits);
  RecordFile& headers = File(12);
  const RelationAccess single32 = AccessOfRelation(112);
  ASSERT_EQ(single32.kind, ChildAccess::kSingle32);
  for (uint32_t r = 1; r <= 3; ++r) Write(headers, r, Blank(headers));
  // 70000 does not fit 16 bits and lies past the three headers, so split 2 reaches nothing.
  const uint32_t header_of[] = {2, 70000, 3};
  for (uint32_t i = 0; i < std::size(header_of); ++i) {
    Bytes bytes = Blank(splits);
    develop::EncodeU32(bytes.data() + single32.parent_offset, header_of[i]);
    Write(splits, i + 1, bytes);
  }
  AddTable("AUDIT_SPLIT");
  AddTable("AUDIT_HEADER");
  Relate(1, 0, 112);
  const std::map<uint32_t, Numbers> expected = {{1, {2}}, {2, {}}, {3, {3}}};
  EXPECT_EQ(Children(splits, headers), expected);
}

TEST_F(RelationTest, ParentsOwnRecordNumber) {
  // Relation 18: CHART_LIST and CAT_TITLE read the same file; the child is the parent's
  // own record.
  RecordFile& charts = File(17);
  for (uint32_t r = 1; r <= 4; ++r) {
    Bytes bytes = Blank(charts);
    PutText(bytes, 0, "Chart " + std::to_string(r));
    Write(charts, r, bytes);
  }
  // The deleted record 2 gives no parent row, so it has no entry in the map.
  Delete(charts, 2);
  AddTable("CHART_LIST");
  AddTable("CAT_TITLE");
  Relate(1, 0, 18);
  const std::map<uint32_t, Numbers> expected = {{1, {1}}, {3, {3}}, {4, {4}}};
  // The same RecordFile serves both cursors.
  EXPECT_EQ(Children(charts, charts), expected);
}

TEST_F(RelationTest, BlockOfEightyInTheTitlesChartFile) {
  // Relation 21: the categories of a chart title are the block of 80 records of its
  // category (the title's row within its chart record) in its own chart's file (the
  // chart's record number names the file "<chart>.COA").
  RecordFile& charts = File(17);
  for (uint32_t r = 1; r <= 2; ++r) Write(charts, r, Blank(charts));
  // Gives the cursor the folder in which to open "<chart>.COA" by name.
  dbc_.data_folder = "c:\\DATA\\";
  for (const uint32_t chart : {1u, 2u}) {
    // Slot 248 serves both files. Each call reinitialises the same RecordFile, while the first
    // file stays written on disk.
    RecordFile& file = NamedFile(248, std::to_string(chart) + ".COA", 96);
    for (uint32_t r = 1; r <= 200; ++r) {
      Bytes bytes = Blank(file);
      // Record r of chart c holds c × 1000 + r, so a decoded value shows both the file and the
      // record.
      develop::EncodeU32(bytes.data(), chart * 1000 + r);
      Write(file, r, bytes);
    }
    if (chart == 2) Delete(file, 100);
  }
  // Statement files over the connection's file set. The category table is file 249 of that set,
  // and the block is read through these statement files.
  stmt_.exec = std::make_unique<ExecutionState>();
  stmt_.exec->files = std::make_unique<develop::StatementFiles>(&dbc_.file_set);
  RecordFile& categories = *dbc_.file_set.File(249);
  AddTable("CAT_TITLE");
  AddTable("CATEGORY");
  Relate(1, 0, kRelationCategoryBlock);

  TableCursor outer;
  TableCursor inner;
  outer.Setup(stmt_, 0, &charts, nullptr);
  inner.Setup(stmt_, 1, &categories, nullptr);
  ASSERT_EQ(inner.Path(), AccessPath::kRelation);
  ASSERT_TRUE(outer.Begin(stmt_));
  uint32_t chart = 0;
  ASSERT_EQ(outer.Next(stmt_, &chart), 1);
  ASSERT_EQ(outer.Next(stmt_, &chart), 1);
  ASSERT_EQ(chart, 2u);
  // The second category title of chart 2: records 81-160 of 2.COA, 100 deleted.
  stmt_.query.tables[0].sub_position = 1;
  // Begin reads sub_position, so it is set first. Block k covers records 80k + 1 to 80k + 80, so
  // sub_position 1 gives 81 to 160.
  ASSERT_TRUE(inner.Begin(stmt_)) << Message();
  Numbers expected;
  for (uint32_t r = 81; r <= 160; ++r) {
    if (r != 100) expected.push_back(2000 + r);
  }
  Numbers got;
  uint32_t record = 0;
  while (inner.Next(stmt_, &record) == 1) {
    // The value at offset 0 identifies which file and record arrived.
    got.push_back(develop::DecodeU32(stmt_.query.tables[1].record.data()));
  }
  EXPECT_EQ(got, expected);
  // Chart reports the chart whose file the block came from.
  EXPECT_EQ(inner.Chart(), 2u);
  develop::CloseStatementFiles(stmt_.exec->files.get());
}

TEST_F(RelationTest, ParentWithoutRowReachesNothing) {
  RecordFile& items = File(kSaoItem);
  const RelationAccess chain = AccessOfRelation(1);
  Write(items, 1, Blank(items));
  Write(items, 2, Blank(items));
  AddTable("SALES_ORDER");
  AddTable("SOP_ITEM");
  Relate(1, 0, 1);
  // No outer cursor runs: the parent buffer is given first item 2 by hand, and blank item 2 links
  // to 0.
  develop::EncodeU32(stmt_.query.tables[0].record.data() + chain.parent_offset, 2);
  TableCursor inner;
  inner.Setup(stmt_, 1, &items, nullptr);
  EXPECT_EQ(Pass(inner, 1, items), Numbers{2});
  // With no_current_row set, the same buffer reaches nothing.
  stmt_.query.tables[0].no_current_row = true;
  EXPECT_EQ(Pass(inner, 1, items), Numbers{});
}

TEST_F(RelationTest, RelationWithoutRecordLinksFallsBackToTheTablesOwnPath) {
  // Relation 12 (a nominal account's journal lines) is reached through derived rows,
  // not by record numbers: the table is read on its own and the join condition picks.
  RecordFile& splits = File(kSplits);
  for (uint32_t r = 1; r <= 4; ++r) Write(splits, r, Blank(splits));
  AddTable("NOMINAL_LEDGER");
  AddTable("AUDIT_JOURNAL");
  Relate(1, 0, 12);
  TableCursor inner;
  inner.Setup(stmt_, 1, &splits, nullptr);
  // Relation 12 gives the sequential path, so every live record comes back.
  EXPECT_EQ(inner.Path(), AccessPath::kSequential);
  EXPECT_EQ(Pass(inner, 1, splits), (Numbers{1, 2, 3, 4}));
}

// ---------------------------------------------------------------------------
// The demo company written by the company generator: its index and chains as the
// accounts program leaves them.

class DemoCompanyTest : public RelationTest {
 protected:
  // The company is generated under root_, and InitVornFiles must report 1. folder_ is repointed
  // after AccessTest::SetUp has made the DATA folder.
  void SetUp() override {
    RelationTest::SetUp();
    folder_ = root_.path() + "/demo";
    company::GenerateCompany(folder_, {});
    ASSERT_EQ(develop::InitVornFiles(&set_, folder_), 1);
  }
  RecordFile& Company(int number) { return *set_.File(number); }

  // Records of a file, from `first`, for which `keep` holds (deleted ones left out).
  template <typename Keep>
  Numbers Scan(RecordFile& file, uint32_t first, Keep keep) {
    // Like Reference, but with a predicate on raw bytes instead of the WHERE condition.
    Numbers found;
    Bytes bytes = Blank(file);
    for (uint32_t r = first; r <= develop::RecCount(&file); ++r) {
      EXPECT_NE(develop::ReadRec(&file, r, bytes), nullptr);
      if (std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; })) continue;
      if (keep(bytes)) found.push_back(r);
    }
    return found;
  }
  static std::string TextAt(const Bytes& bytes, size_t offset) {
    // Takes the text up to the first zero byte from offset, so it relies on a terminator inside
    // the record.
    return reinterpret_cast<const char*>(bytes.data() + offset);
  }

  develop::CompanyFileSet set_;
};

TEST_F(DemoCompanyTest, CustomerFoundByReferenceInAnyCase) {
  ASSERT_NO_FATAL_FAILURE(
      PrepareBound("SELECT NAME FROM SALES_LEDGER WHERE ACCOUNT_REF = 'mIxEd01'"));
  PlanIndex(0, kSalIndex);
  TableCursor cursor;
  cursor.Setup(stmt_, 0, &Company(kSales), &Company(kSalIndex));
  EXPECT_EQ(Pass(cursor, 0, Company(kSales)), Numbers{5});
  // The cursor and the full read agree on the generator's mixed-case customer, record 5.
  EXPECT_EQ(Reference(0, Company(kSales)), Numbers{5});
}

TEST_F(DemoCompanyTest, ChainsReachExactlyTheRecordsThatNameTheirParent) {
  RecordFile& customers = Company(kSales);
  RecordFile& headers = Company(12);
  RecordFile& splits = Company(kSplits);
  RecordFile& invoices = Company(kInvoice);
  RecordFile& items = Company(develop::kInvItemDta);

  // Customers to their transactions (relation 5).
  AddTable("SALES_LEDGER");
  AddTable("AUDIT_HEADER");
  // Relation 5: each customer's transaction headers.
  Relate(1, 0, 5);
  const std::map<uint32_t, Numbers> by_customer = Children(customers, headers);
  EXPECT_EQ(by_customer.size(), 6u) << "the deleted customer has no row";
  size_t reached = 0;
  Bytes customer = Blank(customers);
  for (const auto& [record, found] : by_customer) {
    ASSERT_NE(develop::ReadRec(&customers, record, customer), nullptr);
    const std::string ref = TextAt(customer, 0);
    // Compared without sorting, so the chain must deliver headers in ascending record order. A
    // header names its customer by the text at offset 1.
    EXPECT_EQ(found, Scan(headers, 1, [&](const Bytes& h) { return TextAt(h, 1) == ref; })) << ref;
    reached += found.size();
  }
  // 18 headers reached across the six customers.
  EXPECT_EQ(reached, 18u);

  // Transactions to their splits (relation 7); a split names its header at 175.
  stmt_.query.tables.clear();
  // The tables are cleared first, so the new pair again sits at 0 and 1 for Relate.
  AddTable("AUDIT_HEADER");
  AddTable("AUDIT_SPLIT");
  Relate(1, 0, 7);
  const std::map<uint32_t, Numbers> by_header = Children(headers, splits);
  reached = 0;
  for (const auto& [header, found] : by_header) {
    EXPECT_EQ(found, Scan(splits, 1, [&](const Bytes& s) {
                return develop::DecodeU32(s.data() + 175) == header;
              }));
    reached += found.size();
  }
  // 51 splits reached across all headers.
  EXPECT_EQ(reached, 51u);

  // Invoices to their items (relation 3), the item file's record 1 never among them.
  stmt_.query.tables.clear();
  AddTable("INVOICE");
  AddTable("INVOICE_ITEM");
  Relate(1, 0, 3);
  const std::map<uint32_t, Numbers> by_invoice = Children(invoices, items);
  Bytes invoice = Blank(invoices);
  for (const auto& [record, found] : by_invoice) {
    ASSERT_NE(develop::ReadRec(&invoices, record, invoice), nullptr);
    const uint32_t number = develop::DecodeU32(invoice.data());
    // Sorted here, unlike the other two relations; an item names its invoice number at offset 305.
    EXPECT_EQ(Sorted(found), Scan(items, 2,
                                  [&](const Bytes& item) {
                                    return develop::DecodeU32(item.data() + 305) == number;
                                  }))
        << "invoice " << number;
  }
  // at throws if invoice record 4 produced no row.
  EXPECT_EQ(by_invoice.at(4).size(), 3u);
}

}  // namespace
}  // namespace vl40::odbc

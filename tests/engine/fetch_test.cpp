// Fetching an executed result: cursor positioning of SQLExtendedFetch and SQLFetch,
// row status, row-wise and column-wise bound buffers, truncation, SQLGetData in
// pieces and its errors, bookmarks, SQLRowCount, SQLMoreResults and the closed cursor.
// The result is faked: rows of an in-memory table loaded into a transfer buffer on
// which the result columns lie, as the execution leaves them.
#include "odbc/engine/fetch.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "develop/bytes.h"
#include "odbc/errors.h"
#include "odbc/handles.h"
#include "odbc/trace.h"
#include "platform/machine_root.h"
#include "support/temp_root.h"

namespace vl40::odbc {
namespace {

// Sentinel written into output variables before a call, so a test can tell whether the code under
// test wrote them at all.
constexpr int32_t kUnset = -777;
// Sentinel prefilled into row status arrays; a status that still holds it after a call was never
// written.
constexpr SQLUSMALLINT kStatusUnset = 0xEEEE;
// Default for FakeResult::fail_row. No result in these tests has that many rows, so no load fails
// unless a test picks a row.
constexpr uint32_t kNoFailure = 0xFFFFFFFF;

// The transfer buffer: ID INTEGER, NAME VARCHAR(30), AMOUNT DOUBLE, QTY SMALLINT, and
// a hidden sort key INTEGER. Offsets are packed as in a result record.
constexpr size_t kIdAt = 0, kNameAt = 4, kAmountAt = 35, kQtyAt = 43, kKeyAt = 45;
// Sum of the packed widths: 4 (ID) + 31 (NAME, 30 characters and a terminator) + 8 + 2 + 4 = 49,
// so SORTKEY ends exactly at the end of the buffer.
constexpr size_t kRecordSize = 49;

// Row k (0-based): ID k + 1; NAME "ROW-0k-" and 23 letters (30 characters); AMOUNT
// (k + 1) * 1.5, NULL on every third row; QTY -(k + 1); key 1000 + k.
std::string NameOf(uint32_t k) {
  char name[40];
  // %02u gives two digits, so k = 0 yields "ROW-01-" followed by the 23 letters, 30 characters in
  // all. The 40-byte array holds that and its terminator.
  std::snprintf(name, sizeof name, "ROW-%02u-abcdefghijklmnopqrstuvw", k + 1);
  return name;
}
bool AmountIsNull(uint32_t k) {
  // Worked example: k = 2, 5 and 8 (IDs 3, 6 and 9) give NULL. That is why reading row 3 sees
  // SQL_NULL_DATA and row 4 reads "6.00".
  return (k + 1) % 3 == 0;
}

// A statement as the execution leaves it, over `rows` rows of the table above. Row
// `fail_row` (0-based) cannot be read: loading it scribbles over the buffer and fails
// with "Cannot read locked record". Bookmarks are 100 + the row's position.
class FakeResult {
 public:
  // Keeps a reference to the statement. The callbacks that Execute installs capture this object,
  // so it must outlive every fetch on that statement.
  explicit FakeResult(CStatement& stmt) : stmt_(stmt) {}

  // Can be called again to start over. The columns are cleared and the cursor is replaced by a
  // fresh ResultCursor, so position, open flag and callbacks never carry over from an earlier
  // result. Bindings on the statement are left alone.
  void Execute(uint32_t rows) {
    rows_ = rows;
    QueryDescription& q = stmt_.query;
    // Without the clear, each re-execution in the looping tests would append a second set of five
    // columns.
    q.result_columns.clear();
    AddColumn("ID", SQL_INTEGER, 4, kIdAt);
    AddColumn("NAME", SQL_VARCHAR, 30, kNameAt);
    AddColumn("AMOUNT", SQL_DOUBLE, 8, kAmountAt);
    AddColumn("QTY", SQL_SMALLINT, 2, kQtyAt);
    AddColumn("SORTKEY", SQL_INTEGER, 4, kKeyAt);
    // Only the first four columns are visible. SORTKEY, column 5, lies in the record, but the
    // tests expect binding or reading it to fail with S1002.
    q.visible_columns = 4;
    ResultCursor& c = stmt_.cursor;
    c = ResultCursor{};
    c.open = true;
    // RowCount reports this value: 10 for the fixture and 0 after Execute(0).
    c.row_count = rows;
    c.load_row = [this](CStatement& s, uint32_t row) { return Load(s, row); };
    // bookmark_of receives the 0-based row, so k = 5 (ID 6) carries 105, as the bookmark test
    // checks.
    c.bookmark_of = [](CStatement&, uint32_t row) { return 100 + row; };
    c.find_bookmark = [this](CStatement&, uint32_t bookmark, uint32_t& row) {
      // Testing bookmark < 100 first keeps the unsigned subtraction from wrapping. With 10 rows,
      // 109 is the last accepted mark and 110 is refused.
      if (bookmark < 100 || bookmark - 100 >= rows_) return false;
      row = bookmark - 100;
      return true;
    };
  }

  // Public so a test can choose the 0-based row whose load fails; the default never matches.
  uint32_t fail_row = kNoFailure;
  // Appended before any check, so failed and out-of-range loads are recorded too.
  std::vector<uint32_t> loads;  // rows loaded, in order

 private:
  // Points the column's data into buffer_ at its packed offset, and its indicator at the slot
  // whose index is the column's position. Each Load then rewrites what all five columns see
  // without touching the column list.
  void AddColumn(const char* name, int16_t type, int32_t length, size_t at) {
    QueryValue v;
    v.kind = VAL_COLAGG;
    v.name = name;
    v.sql_type = type;
    v.length = length;
    v.data = buffer_.data() + at;
    // The index is taken before push_back, so columns added in call order get indicators 0 to 4.
    v.indicator = &indicators_[stmt_.query.result_columns.size()];
    stmt_.query.result_columns.push_back(std::move(v));
  }

  // k is 0-based. Any request past the end fails the test, because the engine is expected never to
  // ask for such a row.
  bool Load(CStatement& s, uint32_t k) {
    loads.push_back(k);
    if (k >= rows_) {
      ADD_FAILURE() << "row " << k << " loaded of " << rows_;
      return false;
    }
    if (k == fail_row) {
      // Filling buffer and indicators with patterns makes any later read of stale data visibly
      // wrong. The tests expect the engine to load the current row again instead.
      buffer_.fill(0xEE);
      indicators_.fill(0x0E0E0E0E);
      // The error is left on the statement for the engine to report; tests then see state 42000
      // with detail "ROWS.DTA".
      s.SetError(kErrLockedRecord, "ROWS.DTA");
      return false;
    }
    // Zeroing first clears whatever a previous row or a failed load left behind.
    buffer_.fill(0);
    develop::EncodeU32(buffer_.data() + kIdAt, k + 1);
    const std::string name = NameOf(k);
    // Copies the terminator too: 31 bytes from offset 4 end at 35, where AMOUNT starts.
    std::memcpy(buffer_.data() + kNameAt, name.c_str(), name.size() + 1);
    const double amount = (k + 1) * 1.5;
    uint64_t bits;
    // memcpy takes the double's bit pattern. The two EncodeU32 calls then store its low 32 bits,
    // followed by its high 32 bits at offset + 4.
    std::memcpy(&bits, &amount, sizeof bits);
    develop::EncodeU32(buffer_.data() + kAmountAt, static_cast<uint32_t>(bits));
    develop::EncodeU32(buffer_.data() + kAmountAt + 4, static_cast<uint32_t>(bits >> 32));
    // The negation is done in 32 bits and truncated to 16. So k = 0 stores the 16-bit pattern of
    // -1, and QTY reads back -(k + 1).
    develop::EncodeU16(buffer_.data() + kQtyAt,
                       static_cast<uint16_t>(-static_cast<int32_t>(k + 1)));
    develop::EncodeU32(buffer_.data() + kKeyAt, 1000 + k);
    // Byte sizes for the fixed-size columns, and 30 for NAME: the text's length without its
    // terminator.
    indicators_ = {4, static_cast<int32_t>(name.size()), 8, 2, 4};
    if (AmountIsNull(k)) indicators_[2] = SQL_NULL_DATA;
    return true;
  }

  CStatement& stmt_;
  uint32_t rows_ = 0;
  // A fixed-size array is never reallocated, so the pointers taken in AddColumn stay valid for the
  // object's life.
  std::array<uint8_t, kRecordSize> buffer_{};
  std::array<int32_t, 5> indicators_{};
};

// Returns an empty string when the statement holds no error, otherwise the SQLSTATE found for its
// error code, so tests can compare against "" after a success.
std::string State(const CStatement& stmt) {
  return stmt.error == kErrNone ? "" : FindError(stmt.error).sqlstate;
}

class FetchTest : public ::testing::Test {
 protected:
  // Every fixture test starts on an open 10-row result, with the cursor before the first row.
  void SetUp() override { result_.Execute(10); }

  // The ID of the current row through SQLGetData; nullopt when it cannot be read.
  std::optional<int32_t> CurrentId() {
    // Any return other than SQL_SUCCESS, including success with info, yields nullopt. A failing
    // call also leaves its error on the statement for State to read.
    int32_t id = kUnset;
    SQLLEN length = 0;
    if (GetData(stmt_, 1, SQL_C_LONG, &id, 0, &length) != SQL_SUCCESS) return std::nullopt;
    return id;
  }

  // buffer_length lets a caller offer less than the 64-byte array. The 30-character names fit
  // whole at the default.
  std::string CurrentName(SQLLEN buffer_length = 64) {
    char name[64];
    SQLLEN length = 0;
    EXPECT_NE(GetData(stmt_, 2, SQL_C_CHAR, name, buffer_length, &length), SQL_ERROR);
    return name;
  }

  // Declared before result_, so the statement is built first; result_ stores a reference to it
  // when constructed.
  CStatement stmt_;
  FakeResult result_{stmt_};
};

// ---- SQLExtendedFetch positioning -------------------------------------------------

struct PositionCase {
  const char* what;
  uint32_t from;  // the current first row before the call
  SQLUSMALLINT type;
  SQLLEN offset;
  // The return code expected from ExtendedFetch.
  SQLRETURN rc;
  // first_row after the call, 1-based: 0 when the rowset falls before the start, and 11 (rows + 1)
  // past the end.
  uint32_t first_after;
  std::vector<int32_t> ids;  // the rows fetched, in rowset order
};

// Worked examples: LAST starts the rowset at 10 - 4 + 1 = 7. ABSOLUTE -12 starts at -1, whose
// rowset -1..2 still covers row 1, so it is clamped to 1. ABSOLUTE -14 starts at -3, whose rowset
// ends at 0, so there is no data. PRIOR from 3 and RELATIVE -6 from 5 both land at -1 and clamp to
// 1.
TEST_F(FetchTest, ExtendedFetchPositionsTheRowsetAndClampsAtBothEnds) {
  // 10 rows, rowset 4.
  // clang-format off
  const PositionCase cases[] = {
      {"NEXT before the first fetch", 0, SQL_FETCH_NEXT, 0, SQL_SUCCESS, 1, {1, 2, 3, 4}},
      {"NEXT", 1, SQL_FETCH_NEXT, 0, SQL_SUCCESS, 5, {5, 6, 7, 8}},
      {"NEXT to a short last rowset", 5, SQL_FETCH_NEXT, 99, SQL_SUCCESS, 9, {9, 10}},
      {"NEXT past the end", 9, SQL_FETCH_NEXT, 0, SQL_NO_DATA_FOUND, 11, {}},
      {"NEXT after the end", 11, SQL_FETCH_NEXT, 0, SQL_NO_DATA_FOUND, 11, {}},
      {"FIRST", 7, SQL_FETCH_FIRST, 0, SQL_SUCCESS, 1, {1, 2, 3, 4}},
      {"LAST", 1, SQL_FETCH_LAST, 0, SQL_SUCCESS, 7, {7, 8, 9, 10}},
      {"PRIOR from row 3 clamps to row 1", 3, SQL_FETCH_PRIOR, 0, SQL_SUCCESS, 1, {1, 2, 3, 4}},
      {"PRIOR", 9, SQL_FETCH_PRIOR, 0, SQL_SUCCESS, 5, {5, 6, 7, 8}},
      {"PRIOR from row 1 is before the start", 1, SQL_FETCH_PRIOR, 0, SQL_NO_DATA_FOUND, 0, {}},
      {"PRIOR after the end is the last rowset", 11, SQL_FETCH_PRIOR, 0, SQL_SUCCESS, 7,
       {7, 8, 9, 10}},
      {"ABSOLUTE 9", 1, SQL_FETCH_ABSOLUTE, 9, SQL_SUCCESS, 9, {9, 10}},
      {"ABSOLUTE -1 is the last row", 1, SQL_FETCH_ABSOLUTE, -1, SQL_SUCCESS, 10, {10}},
      {"ABSOLUTE -4", 1, SQL_FETCH_ABSOLUTE, -4, SQL_SUCCESS, 7, {7, 8, 9, 10}},
      {"ABSOLUTE -12: the rowset still reaches row 1", 5, SQL_FETCH_ABSOLUTE, -12, SQL_SUCCESS, 1,
       {1, 2, 3, 4}},
      {"ABSOLUTE -14: before the start", 5, SQL_FETCH_ABSOLUTE, -14, SQL_NO_DATA_FOUND, 0, {}},
      {"ABSOLUTE 11", 1, SQL_FETCH_ABSOLUTE, 11, SQL_NO_DATA_FOUND, 11, {}},
      {"ABSOLUTE far beyond", 1, SQL_FETCH_ABSOLUTE, 1000000, SQL_NO_DATA_FOUND, 11, {}},
      {"RELATIVE 2", 5, SQL_FETCH_RELATIVE, 2, SQL_SUCCESS, 7, {7, 8, 9, 10}},
      {"RELATIVE -2", 5, SQL_FETCH_RELATIVE, -2, SQL_SUCCESS, 3, {3, 4, 5, 6}},
      {"RELATIVE -6 clamps to row 1", 5, SQL_FETCH_RELATIVE, -6, SQL_SUCCESS, 1, {1, 2, 3, 4}},
      {"RELATIVE past the end", 5, SQL_FETCH_RELATIVE, 6, SQL_NO_DATA_FOUND, 11, {}},
      {"RELATIVE by the largest offset", 5, SQL_FETCH_RELATIVE,
       std::numeric_limits<SQLLEN>::max(), SQL_NO_DATA_FOUND, 11, {}},
      {"RELATIVE by the smallest offset", 5, SQL_FETCH_RELATIVE,
       std::numeric_limits<SQLLEN>::min(), SQL_NO_DATA_FOUND, 0, {}},
      {"ABSOLUTE by the smallest offset", 5, SQL_FETCH_ABSOLUTE,
       std::numeric_limits<SQLLEN>::min(), SQL_NO_DATA_FOUND, 0, {}},
  };
  // clang-format on
  for (const PositionCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Re-executing resets the cursor. first_row is then set directly, as if an earlier fetch had
    // left it there.
    result_.Execute(10);
    stmt_.rowset_size = 4;
    stmt_.cursor_type = SQL_CURSOR_STATIC;
    stmt_.cursor.first_row = c.from;
    std::array<int32_t, 4> ids;
    ids.fill(kUnset);
    std::array<SQLLEN, 4> id_lengths{};
    ASSERT_EQ(BindCol(stmt_, 1, SQL_C_LONG, ids.data(), sizeof(int32_t), id_lengths.data()),
              SQL_SUCCESS);
    std::array<SQLUSMALLINT, 4> status;
    status.fill(kStatusUnset);
    // 12345 shows whether the count was written. On SQL_NO_DATA_FOUND the expected count is 0, so
    // it is written even then.
    SQLULEN fetched = 12345;

    EXPECT_EQ(ExtendedFetch(stmt_, c.type, c.offset, &fetched, status.data()), c.rc);
    EXPECT_EQ(stmt_.cursor.first_row, c.first_after);
    EXPECT_EQ(fetched, c.ids.size());
    for (size_t r = 0; r < 4; ++r) {
      if (r < c.ids.size()) {
        EXPECT_EQ(ids[r], c.ids[r]) << "rowset row " << r;
        EXPECT_EQ(status[r], SQL_ROW_SUCCESS) << "rowset row " << r;
        EXPECT_EQ(id_lengths[r], 4) << "rowset row " << r;
      } else {
        EXPECT_EQ(ids[r], kUnset) << "rowset row " << r;
        // A successful rowset marks its unused slots SQL_ROW_NOROW, while a call with no data
        // writes no status at all.
        EXPECT_EQ(status[r], c.rc == SQL_NO_DATA_FOUND ? kStatusUnset : SQL_ROW_NOROW)
            << "rowset row " << r;
      }
    }
    if (c.rc == SQL_SUCCESS) {
      // The cursor stands on the rowset's first row.
      EXPECT_EQ(CurrentId(), c.ids.front());
    } else {
      // After no data there is no current row, so SQLGetData fails with 24000.
      EXPECT_EQ(CurrentId(), std::nullopt);
      EXPECT_EQ(State(stmt_), "24000");
    }
    // Unbinding keeps each case's BindCol from adding to the previous case's bindings.
    FreeStmt(stmt_, SQL_UNBIND);
  }
}

TEST_F(FetchTest, ExtendedFetchOnAnEmptyResultHasNoData) {
  // With no rows, NEXT, FIRST and LAST all return no data. Null count and status pointers are
  // accepted, and no row is loaded.
  result_.Execute(0);
  stmt_.rowset_size = 4;
  for (const SQLUSMALLINT type : {SQL_FETCH_NEXT, SQL_FETCH_FIRST, SQL_FETCH_LAST}) {
    EXPECT_EQ(ExtendedFetch(stmt_, type, 0, nullptr, nullptr), SQL_NO_DATA_FOUND) << type;
  }
  EXPECT_TRUE(result_.loads.empty());
}

TEST_F(FetchTest, OtherFetchTypesAreOutOfRangeAndLeaveTheCursor) {
  // SQL_FETCH_BOOKMARK is refused here only because use_bookmarks is off; the bookmark test
  // accepts it.
  const SQLUSMALLINT types[] = {0, 7, 9, 100, SQL_FETCH_BOOKMARK /* bookmarks off */};
  for (const SQLUSMALLINT type : types) {
    stmt_.cursor.first_row = 3;
    stmt_.cursor_type = SQL_CURSOR_STATIC;
    SQLULEN fetched = 12345;
    SQLUSMALLINT status = kStatusUnset;
    // The type is rejected before anything moves: first_row, the count and the status keep their
    // values, and no row is loaded.
    EXPECT_EQ(ExtendedFetch(stmt_, type, 1, &fetched, &status), SQL_ERROR) << type;
    EXPECT_EQ(State(stmt_), "S1106") << type;
    EXPECT_EQ(FindError(stmt_.error).message, std::string("Fetch type out of range"));
    EXPECT_EQ(stmt_.cursor.first_row, 3u) << type;
    EXPECT_EQ(fetched, 12345u) << type;
    EXPECT_EQ(status, kStatusUnset) << type;
  }
  EXPECT_TRUE(result_.loads.empty());
}

// What every client does: rowset 1, forward only, no row count pointer, no status
// array, one SQLGetData per column.
TEST_F(FetchTest, ForwardOnlyLoopWithNullPointersReadsEveryRowOnce) {
  std::vector<int32_t> seen;
  SQLRETURN rc;
  while ((rc = ExtendedFetch(stmt_, SQL_FETCH_NEXT, 0, nullptr, nullptr)) == SQL_SUCCESS) {
    seen.push_back(CurrentId().value_or(kUnset));
  }
  EXPECT_EQ(rc, SQL_NO_DATA_FOUND);
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(stmt_.cursor.first_row, 11u);
  // A further NEXT after the end still returns no data. loads stays at 10, so neither end-of-data
  // call loaded a row.
  EXPECT_EQ(ExtendedFetch(stmt_, SQL_FETCH_NEXT, 0, nullptr, nullptr), SQL_NO_DATA_FOUND);
  EXPECT_EQ(result_.loads.size(), 10u);
}

TEST_F(FetchTest, RowStatusIsWrittenOnlyForScrollableCursors) {
  stmt_.rowset_size = 2;
  for (const uint32_t cursor_type : {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_KEYSET_DRIVEN}) {
    stmt_.cursor_type = cursor_type;
    std::array<SQLUSMALLINT, 2> status{kStatusUnset, kStatusUnset};
    SQLULEN fetched = 0;
    // ABSOLUTE 10 with rowset 2 fetches only row 10, which leaves the second slot without a row.
    ASSERT_EQ(ExtendedFetch(stmt_, SQL_FETCH_ABSOLUTE, 10, &fetched, status.data()), SQL_SUCCESS);
    EXPECT_EQ(fetched, 1u);
    // A forward-only cursor leaves the status array exactly as given; a keyset cursor gets SUCCESS
    // and NOROW.
    if (cursor_type == SQL_CURSOR_FORWARD_ONLY) {
      EXPECT_EQ(status, (std::array<SQLUSMALLINT, 2>{kStatusUnset, kStatusUnset}));
    } else {
      EXPECT_EQ(status, (std::array<SQLUSMALLINT, 2>{SQL_ROW_SUCCESS, SQL_ROW_NOROW}));
    }
  }
}

TEST_F(FetchTest, ARowThatCannotBeReadIsAnErrorRowAndTheOthersAreFetched) {
  result_.fail_row = 5;  // the 6th row
  stmt_.rowset_size = 4;
  stmt_.cursor_type = SQL_CURSOR_STATIC;
  std::array<int32_t, 4> ids;
  ids.fill(kUnset);
  ASSERT_EQ(BindCol(stmt_, 1, SQL_C_LONG, ids.data(), 4, nullptr), SQL_SUCCESS);
  std::array<SQLUSMALLINT, 4> status{};
  SQLULEN fetched = 0;

  // ABSOLUTE 5 with rowset 4 covers IDs 5 to 8. ID 6 fails, so three rows count as fetched and the
  // call returns success with info, not an error.
  EXPECT_EQ(ExtendedFetch(stmt_, SQL_FETCH_ABSOLUTE, 5, &fetched, status.data()),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(stmt_), "42000");  // the load's own error, with its detail
  EXPECT_EQ(stmt_.error_detail, "ROWS.DTA");
  EXPECT_EQ(fetched, 3u);
  EXPECT_EQ(status, (std::array<SQLUSMALLINT, 4>{SQL_ROW_SUCCESS, SQL_ROW_ERROR, SQL_ROW_SUCCESS,
                                                 SQL_ROW_SUCCESS}));
  // The failed row's bound slot keeps its sentinel.
  EXPECT_EQ(ids, (std::array<int32_t, 4>{5, kUnset, 7, 8}));
  // The buffer was scribbled over by the failed load; the current row is read again.
  EXPECT_EQ(CurrentId(), 5);
  EXPECT_EQ(CurrentName(), NameOf(4));

  // A rowset of that row alone fails, and nothing can be read from it.
  stmt_.rowset_size = 1;
  // With rowset 1 the only row fails, so the call is SQL_ERROR and the count is 0.
  EXPECT_EQ(ExtendedFetch(stmt_, SQL_FETCH_ABSOLUTE, 6, &fetched, status.data()), SQL_ERROR);
  EXPECT_EQ(State(stmt_), "42000");
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(CurrentId(), std::nullopt);
  EXPECT_EQ(State(stmt_), "24000");
  // The cursor stands on it all the same: the next fetch goes on after it.
  EXPECT_EQ(ExtendedFetch(stmt_, SQL_FETCH_NEXT, 0, nullptr, nullptr), SQL_SUCCESS);
  EXPECT_EQ(CurrentId(), 7);
}

TEST_F(FetchTest, FirstRowOfARowsetFailingLeavesNoCurrentRow) {
  // FIRST's rowset is IDs 1 to 3 and only ID 1 fails. The call succeeds with info, but the current
  // row is the failed one, so SQLGetData has nothing to read.
  result_.fail_row = 0;
  stmt_.rowset_size = 3;
  EXPECT_EQ(ExtendedFetch(stmt_, SQL_FETCH_FIRST, 0, nullptr, nullptr), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(CurrentId(), std::nullopt);
  EXPECT_EQ(State(stmt_), "24000");
}

// ---- Bookmarks -------------------------------------------------------------------

TEST_F(FetchTest, BookmarkFetchAndColumnZero) {
  stmt_.use_bookmarks = true;
  stmt_.rowset_size = 2;
  std::array<uint32_t, 2> marks{};
  std::array<SQLLEN, 2> mark_lengths{};
  // Column 0 is the bookmark column. With buffer length 0 the unsigned elements are still 4 bytes
  // apart.
  ASSERT_EQ(BindCol(stmt_, 0, SQL_C_ULONG, marks.data(), 0, mark_lengths.data()), SQL_SUCCESS);

  // Bookmark 105 maps to 0-based row 5, so first_row becomes 6 and the rowset is IDs 6 and 7.
  EXPECT_EQ(ExtendedFetch(stmt_, SQL_FETCH_BOOKMARK, 105, nullptr, nullptr), SQL_SUCCESS);
  EXPECT_EQ(stmt_.cursor.first_row, 6u);
  EXPECT_EQ(CurrentId(), 6);
  // Bound column 0 receives each row's bookmark; SQLGetData the current row's.
  EXPECT_EQ(marks, (std::array<uint32_t, 2>{105, 106}));
  EXPECT_EQ(mark_lengths, (std::array<SQLLEN, 2>{4, 4}));
  uint32_t mark = 0;
  SQLLEN length = 0;
  EXPECT_EQ(GetData(stmt_, 0, SQL_C_ULONG, &mark, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(mark, 105u);
  EXPECT_EQ(length, 4);
  // Asking for the bookmark as signed SQL_C_LONG is refused with S1003, while SQL_C_ULONG is
  // accepted.
  EXPECT_EQ(GetData(stmt_, 0, SQL_C_LONG, &mark, 0, &length), SQL_ERROR);
  EXPECT_EQ(State(stmt_), "S1003");

  // Sequential fetches keep the bookmark in step with the current row.
  EXPECT_EQ(ExtendedFetch(stmt_, SQL_FETCH_NEXT, 0, nullptr, nullptr), SQL_SUCCESS);
  EXPECT_EQ(GetData(stmt_, 0, SQL_C_ULONG, &mark, 0, &length), SQL_SUCCESS);
  // NEXT moved the 2-row rowset from row 6 to row 8, whose bookmark is 100 + 7.
  EXPECT_EQ(mark, 107u);

  // 99 lies below the first mark, 110 is one past the last, and -1 and 2^40 match no row. Each is
  // refused with S1111 and the cursor stays at row 8.
  for (const SQLLEN missing : {SQLLEN{99}, SQLLEN{110}, SQLLEN{-1}, SQLLEN{1} << 40}) {
    EXPECT_EQ(ExtendedFetch(stmt_, SQL_FETCH_BOOKMARK, missing, nullptr, nullptr), SQL_ERROR)
        << missing;
    EXPECT_EQ(State(stmt_), "S1111") << missing;
    EXPECT_EQ(stmt_.cursor.first_row, 8u) << missing;
  }
}

TEST_F(FetchTest, ColumnZeroWithoutBookmarksIsABadColumn) {
  ASSERT_EQ(ExtendedFetch(stmt_, SQL_FETCH_NEXT, 0, nullptr, nullptr), SQL_SUCCESS);
  uint32_t mark = 0;
  // Without bookmarks, SQLGetData refuses column 0 at once. BindCol accepts it, and the error
  // appears only when Fetch fills the bindings.
  EXPECT_EQ(GetData(stmt_, 0, SQL_C_ULONG, &mark, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(State(stmt_), "S1002");
  uint32_t bound = 0;
  ASSERT_EQ(BindCol(stmt_, 0, SQL_C_ULONG, &bound, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(Fetch(stmt_), SQL_ERROR);
  EXPECT_EQ(State(stmt_), "S1002");
}

// ---- Bound columns ---------------------------------------------------------------

TEST_F(FetchTest, RowWiseBindingStepsByTheRowSize) {
  // With bind_type set to sizeof(Row), rowset row r of each column lies at its row-0 address plus
  // r * sizeof(Row), and its length slot is stepped the same way.
  struct Row {
    int32_t id;
    SQLLEN id_length;
    char name[12];
    SQLLEN name_length;
    double amount;
    SQLLEN amount_length;
  };
  std::array<Row, 4> rows;
  // The 0x5A fill and the saved copy of rows[3] let the final memcmp prove that three rows were
  // written and no more.
  std::memset(rows.data(), 0x5A, sizeof rows);
  std::array<uint8_t, sizeof(Row)> untouched;
  std::memcpy(untouched.data(), &rows[3], sizeof(Row));
  stmt_.bind_type = sizeof(Row);
  stmt_.rowset_size = 3;
  ASSERT_EQ(BindCol(stmt_, 1, SQL_C_LONG, &rows[0].id, 0, &rows[0].id_length), SQL_SUCCESS);
  ASSERT_EQ(BindCol(stmt_, 2, SQL_C_CHAR, rows[0].name, sizeof rows[0].name, &rows[0].name_length),
            SQL_SUCCESS);
  ASSERT_EQ(BindCol(stmt_, 3, SQL_C_DOUBLE, &rows[0].amount, 0, &rows[0].amount_length),
            SQL_SUCCESS);

  // The 12-byte name buffer takes 11 characters and a terminator. Every 30-character name is
  // therefore cut, giving 01004 with info, while the length still reports 30.
  EXPECT_EQ(ExtendedFetch(stmt_, SQL_FETCH_NEXT, 0, nullptr, nullptr), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(stmt_), "01004");
  for (uint32_t r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(rows[r].id, static_cast<int32_t>(r + 1));
    EXPECT_EQ(rows[r].id_length, 4);
    EXPECT_EQ(std::string(rows[r].name), NameOf(r).substr(0, 11));
    EXPECT_EQ(rows[r].name_length, 30);  // the whole text's length
    // Row index 2 (ID 3) has a NULL amount, so only its indicator is checked.
    if (AmountIsNull(r)) {
      EXPECT_EQ(rows[r].amount_length, SQL_NULL_DATA);
    } else {
      EXPECT_EQ(rows[r].amount, (r + 1) * 1.5);
      EXPECT_EQ(rows[r].amount_length, 8);
    }
  }
  EXPECT_EQ(std::memcmp(&rows[3], untouched.data(), sizeof(Row)), 0) << "wrote past the rowset";
}

TEST_F(FetchTest, ColumnWiseBindingStepsIndicatorsBySqlLen) {
  stmt_.rowset_size = 4;
  // One element more than the rowset everywhere: the last one must stay untouched.
  std::array<int32_t, 5> ids;
  ids.fill(kUnset);
  std::array<SQLLEN, 5> id_lengths;
  id_lengths.fill(-5);
  // 31 bytes per name holds 30 characters and a terminator, so no name is cut and the state stays
  // empty.
  char names[5][31];
  std::memset(names, 'x', sizeof names);
  std::array<SQLLEN, 5> name_lengths;
  name_lengths.fill(-5);
  std::array<int16_t, 5> qty;
  qty.fill(7);
  // The number is bound with buffer length 0, as applications do: its elements are
  // its own size apart whatever the length says.
  ASSERT_EQ(BindCol(stmt_, 1, SQL_C_LONG, ids.data(), 0, id_lengths.data()), SQL_SUCCESS);
  ASSERT_EQ(BindCol(stmt_, 2, SQL_C_CHAR, names, sizeof names[0], name_lengths.data()),
            SQL_SUCCESS);
  // QTY is bound with SQL_C_DEFAULT and length 1000, yet the test expects its 16-bit elements 2
  // bytes apart. The null indicator pointer means no lengths are written for it.
  ASSERT_EQ(BindCol(stmt_, 4, SQL_C_DEFAULT, qty.data(), 1000, nullptr), SQL_SUCCESS);

  EXPECT_EQ(ExtendedFetch(stmt_, SQL_FETCH_FIRST, 0, nullptr, nullptr), SQL_SUCCESS);
  EXPECT_EQ(State(stmt_), "");
  for (uint32_t r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(ids[r], static_cast<int32_t>(r + 1));
    EXPECT_EQ(id_lengths[r], 4);
    EXPECT_EQ(std::string(names[r]), NameOf(r));
    EXPECT_EQ(name_lengths[r], 30);
    EXPECT_EQ(qty[r], -static_cast<int16_t>(r + 1));
  }
  EXPECT_EQ(ids[4], kUnset);
  EXPECT_EQ(id_lengths[4], -5);
  EXPECT_EQ(names[4][0], 'x');
  EXPECT_EQ(name_lengths[4], -5);
  EXPECT_EQ(qty[4], 7);
}

TEST_F(FetchTest, ConversionErrorStopsTheFilling) {
  DATE_STRUCT date{};
  std::memset(&date, 0x5A, sizeof date);
  const DATE_STRUCT untouched_date = date;
  int32_t id = kUnset;
  // Bindings are filled in the order they were made: the failing one comes first.
  ASSERT_EQ(BindCol(stmt_, 2, SQL_C_DATE, &date, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(BindCol(stmt_, 1, SQL_C_LONG, &id, 0, nullptr), SQL_SUCCESS);
  // NAME cannot be converted to SQL_C_DATE, so Fetch fails with 07006 before reaching the ID
  // binding, and both targets stay untouched.
  EXPECT_EQ(Fetch(stmt_), SQL_ERROR);
  EXPECT_EQ(State(stmt_), "07006");
  EXPECT_EQ(std::memcmp(&date, &untouched_date, sizeof date), 0);
  EXPECT_EQ(id, kUnset);
  // The row was fetched all the same: SQLGetData reads it.
  EXPECT_EQ(CurrentId(), 1);

  // In a rowset the error ends the call; the rows not reached are not fetched.
  FreeStmt(stmt_, SQL_UNBIND);
  std::array<DATE_STRUCT, 3> dates{};
  ASSERT_EQ(BindCol(stmt_, 2, SQL_C_DATE, dates.data(), 0, nullptr), SQL_SUCCESS);
  stmt_.rowset_size = 3;
  stmt_.cursor_type = SQL_CURSOR_STATIC;
  std::array<SQLUSMALLINT, 3> status{};
  // ABSOLUTE 9 covers IDs 9 and 10 only. Both are expected as SQL_ROW_ERROR and the third slot as
  // having no row.
  EXPECT_EQ(ExtendedFetch(stmt_, SQL_FETCH_ABSOLUTE, 9, nullptr, status.data()), SQL_ERROR);
  EXPECT_EQ(State(stmt_), "07006");
  EXPECT_EQ(status, (std::array<SQLUSMALLINT, 3>{SQL_ROW_ERROR, SQL_ROW_ERROR, SQL_ROW_NOROW}));
}

TEST_F(FetchTest, BindingsAreValidatedAtFetch) {
  // Column 5 is the hidden sort key and 9 lies beyond all five columns. BindCol accepts both, and
  // the fetch refuses them.
  for (const SQLUSMALLINT column : {SQLUSMALLINT{5} /* hidden */, SQLUSMALLINT{9}}) {
    FreeStmt(stmt_, SQL_UNBIND);
    // Re-executing after the unbind gives each pass a fresh cursor before the first row.
    result_.Execute(10);
    int32_t value = kUnset;
    ASSERT_EQ(BindCol(stmt_, column, SQL_C_LONG, &value, 0, nullptr), SQL_SUCCESS) << column;
    EXPECT_EQ(Fetch(stmt_), SQL_ERROR) << column;
    EXPECT_EQ(State(stmt_), "S1002") << column;
    EXPECT_EQ(value, kUnset) << column;
  }
}

TEST_F(FetchTest, RebindingReplacesAndANullTargetIsSkipped) {
  int32_t first = kUnset, second = kUnset;
  char name[40] = "unchanged";
  ASSERT_EQ(BindCol(stmt_, 1, SQL_C_LONG, &first, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(BindCol(stmt_, 2, SQL_C_CHAR, name, sizeof name, nullptr), SQL_SUCCESS);
  // Binding a column again replaces its earlier binding, so the list stays at two entries and only
  // the second target is filled.
  ASSERT_EQ(BindCol(stmt_, 1, SQL_C_LONG, &second, 0, nullptr), SQL_SUCCESS);
  // A null target still keeps the column's entry, but the fetch writes nothing for it.
  ASSERT_EQ(BindCol(stmt_, 2, SQL_C_CHAR, nullptr, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(stmt_.bound_columns.size(), 2u);

  ASSERT_EQ(Fetch(stmt_), SQL_SUCCESS);
  EXPECT_EQ(first, kUnset);
  EXPECT_EQ(second, 1);
  EXPECT_STREQ(name, "unchanged");

  // A binding to a row that will never be valid (negative length) is refused at once.
  EXPECT_EQ(BindCol(stmt_, 3, SQL_C_CHAR, name, -1, nullptr), SQL_ERROR);
  EXPECT_EQ(State(stmt_), "S1090");
  // A refused binding leaves the list unchanged.
  EXPECT_EQ(stmt_.bound_columns.size(), 2u);
}

TEST_F(FetchTest, UnbindStopsTheFilling) {
  int32_t id = kUnset;
  ASSERT_EQ(BindCol(stmt_, 1, SQL_C_LONG, &id, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(Fetch(stmt_), SQL_SUCCESS);
  EXPECT_EQ(id, 1);
  ASSERT_EQ(FreeStmt(stmt_, SQL_UNBIND), SQL_SUCCESS);
  // After SQL_UNBIND the fetch still advances, but id keeps the first row's value; the second row
  // is readable only through SQLGetData.
  ASSERT_EQ(Fetch(stmt_), SQL_SUCCESS);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(CurrentId(), 2);
}

// ---- SQLFetch --------------------------------------------------------------------

TEST_F(FetchTest, FetchAdvancesOneRowWhateverTheRowsetSize) {
  // Even with rowset 4, Fetch moves one row per call and fills a single element.
  stmt_.rowset_size = 4;
  int32_t id = kUnset;
  SQLLEN length = 0;
  ASSERT_EQ(BindCol(stmt_, 1, SQL_C_LONG, &id, 0, &length), SQL_SUCCESS);
  for (int32_t expected = 1; expected <= 10; ++expected) {
    ASSERT_EQ(Fetch(stmt_), SQL_SUCCESS) << expected;
    EXPECT_EQ(id, expected);
    EXPECT_EQ(length, 4);
  }
  EXPECT_EQ(Fetch(stmt_), SQL_NO_DATA_FOUND);
  // Past the end, first_row rests at 11, and repeated calls leave it there.
  EXPECT_EQ(stmt_.cursor.first_row, 11u);
  EXPECT_EQ(Fetch(stmt_), SQL_NO_DATA_FOUND);
  EXPECT_EQ(stmt_.cursor.first_row, 11u);
  // A scroll back and Fetch goes on from there.
  stmt_.rowset_size = 1;
  // ABSOLUTE 3 followed by Fetch gives ID 4: Fetch continues from wherever the last fetch left the
  // cursor.
  ASSERT_EQ(ExtendedFetch(stmt_, SQL_FETCH_ABSOLUTE, 3, nullptr, nullptr), SQL_SUCCESS);
  ASSERT_EQ(Fetch(stmt_), SQL_SUCCESS);
  EXPECT_EQ(id, 4);
}

TEST_F(FetchTest, FetchOfAFailingRowIsAnError) {
  // 0-based row 1 is ID 2. The first Fetch reads ID 1, the second fails with the load's state, and
  // the third moves on to ID 3.
  result_.fail_row = 1;
  ASSERT_EQ(Fetch(stmt_), SQL_SUCCESS);
  EXPECT_EQ(Fetch(stmt_), SQL_ERROR);
  EXPECT_EQ(State(stmt_), "42000");
  EXPECT_EQ(Fetch(stmt_), SQL_SUCCESS);
  EXPECT_EQ(CurrentId(), 3);
}

// ---- SQLGetData ------------------------------------------------------------------

TEST_F(FetchTest, GetDataReadsTextInPiecesThenHasNoData) {
  ASSERT_EQ(Fetch(stmt_), SQL_SUCCESS);
  struct Piece {
    SQLRETURN rc;
    const char* text;
    SQLLEN length;
  };
  const std::string name = NameOf(0);
  // Worked example: each 11-byte buffer takes 10 characters plus a terminator. The first call
  // reports the full 30, the next the 20 that remain, and the last 10, which fit and give
  // SQL_SUCCESS.
  const Piece pieces[] = {
      {SQL_SUCCESS_WITH_INFO, "ROW-01-abc", 30},
      {SQL_SUCCESS_WITH_INFO, "defghijklm", 20},
      {SQL_SUCCESS, "nopqrstuvw", 10},
  };
  // The second pass proves that the refetch at the end of the first restarts the pieces.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Piece& p : pieces) {
      char buffer[11];
      SQLLEN length = -5;
      EXPECT_EQ(GetData(stmt_, 2, SQL_C_CHAR, buffer, sizeof buffer, &length), p.rc) << p.text;
      EXPECT_STREQ(buffer, p.text);
      EXPECT_EQ(length, p.length);
      EXPECT_EQ(State(stmt_), p.rc == SQL_SUCCESS ? "" : "01004");
    }
    char buffer[11] = "kept";
    // Once the text is used up, the call reports no data and leaves the buffer as it was.
    EXPECT_EQ(GetData(stmt_, 2, SQL_C_CHAR, buffer, sizeof buffer, nullptr), SQL_NO_DATA_FOUND);
    EXPECT_STREQ(buffer, "kept");
    // Other columns are read independently of this one.
    EXPECT_EQ(CurrentId(), 1);
    // Loading the row again starts again from the first piece.
    ASSERT_EQ(ExtendedFetch(stmt_, SQL_FETCH_FIRST, 0, nullptr, nullptr), SQL_SUCCESS);
  }
}

TEST_F(FetchTest, GetDataNullAndNumbers) {
  // ABSOLUTE 3 is ID 3, whose AMOUNT is NULL and whose QTY is -3.
  ASSERT_EQ(ExtendedFetch(stmt_, SQL_FETCH_ABSOLUTE, 3, nullptr, nullptr), SQL_SUCCESS);
  char text[16] = "x";
  SQLLEN length = 0;
  // A NULL read as text returns SQL_SUCCESS, with SQL_NULL_DATA as length and an empty string in
  // the buffer.
  EXPECT_EQ(GetData(stmt_, 3, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
  EXPECT_EQ(length, SQL_NULL_DATA);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(GetData(stmt_, 4, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
  EXPECT_STREQ(text, "-3");
  ASSERT_EQ(ExtendedFetch(stmt_, SQL_FETCH_NEXT, 0, nullptr, nullptr), SQL_SUCCESS);
  EXPECT_EQ(GetData(stmt_, 3, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
  // ID 4's AMOUNT is 4 * 1.5 = 6, which converts to "6.00": length 4, without the terminator.
  EXPECT_STREQ(text, "6.00");
  EXPECT_EQ(length, 4);
}

struct GetDataErrorCase {
  const char* what;
  SQLUSMALLINT column;
  SQLLEN buffer_length;
  bool null_target;
  const char* state;
};

TEST_F(FetchTest, GetDataErrors) {
  ASSERT_EQ(Fetch(stmt_), SQL_SUCCESS);
  const GetDataErrorCase cases[] = {
      {"hidden sort key", 5, 8, false, "S1002"},
      {"beyond the result", 6, 8, false, "S1002"},
      {"column 0 without bookmarks", 0, 8, false, "S1002"},
      {"negative buffer length", 1, -1, false, "S1090"},
      {"null target", 1, 8, true, "S1009"},
  };
  // Each case expects nothing written: the target keeps its 0x5A fill and the length its -5.
  for (const GetDataErrorCase& c : cases) {
    char target[8];
    std::memset(target, 0x5A, sizeof target);
    SQLLEN length = -5;
    EXPECT_EQ(GetData(stmt_, c.column, SQL_C_CHAR, c.null_target ? nullptr : target,
                      c.buffer_length, &length),
              SQL_ERROR)
        << c.what;
    EXPECT_EQ(State(stmt_), c.state) << c.what;
    EXPECT_EQ(target[0], 0x5A) << c.what;
    EXPECT_EQ(length, -5) << c.what;
  }
  EXPECT_EQ(FindError(kErrBadColumnNumber).message, std::string("Bad Column Number"));
}

TEST_F(FetchTest, GetDataOffARowIsAnInvalidCursorState) {
  int32_t id = kUnset;
  // Before any fetch there is no current row.
  EXPECT_EQ(GetData(stmt_, 1, SQL_C_LONG, &id, 0, nullptr), SQL_ERROR);  // before the first
  EXPECT_EQ(State(stmt_), "24000");
  ASSERT_EQ(ExtendedFetch(stmt_, SQL_FETCH_LAST, 0, nullptr, nullptr), SQL_SUCCESS);
  // LAST followed by NEXT leaves the cursor past the end, at 11.
  ASSERT_EQ(ExtendedFetch(stmt_, SQL_FETCH_NEXT, 0, nullptr, nullptr), SQL_NO_DATA_FOUND);
  EXPECT_EQ(GetData(stmt_, 1, SQL_C_LONG, &id, 0, nullptr), SQL_ERROR);  // after the last
  EXPECT_EQ(State(stmt_), "24000");
  EXPECT_EQ(id, kUnset);
}

// ---- Without a result --------------------------------------------------------------

TEST(FetchWithoutResult, EveryFetchIsASequenceErrorBeforeExecutionAndAfterClose) {
  // The same checks run on a statement never executed and on one closed after a fetch. The close
  // resets first_row to 0.
  for (const bool executed : {false, true}) {
    SCOPED_TRACE(executed ? "closed" : "never executed");
    CStatement stmt;
    FakeResult result(stmt);
    if (executed) {
      result.Execute(10);
      ASSERT_EQ(ExtendedFetch(stmt, SQL_FETCH_NEXT, 0, nullptr, nullptr), SQL_SUCCESS);
      ASSERT_EQ(FreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
      EXPECT_EQ(stmt.cursor.first_row, 0u);
    }
    int32_t id = kUnset;
    SQLULEN fetched = 12345;
    SQLLEN count = 0;
    EXPECT_EQ(Fetch(stmt), SQL_ERROR);
    EXPECT_EQ(State(stmt), "S1010");
    EXPECT_EQ(FindError(stmt.error).message, std::string("Function sequence error"));
    EXPECT_EQ(ExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &fetched, nullptr), SQL_ERROR);
    EXPECT_EQ(State(stmt), "S1010");
    EXPECT_EQ(fetched, 12345u);
    EXPECT_EQ(GetData(stmt, 1, SQL_C_LONG, &id, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(State(stmt), "S1010");
    EXPECT_EQ(id, kUnset);
    // The row count of no result.
    EXPECT_EQ(RowCount(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, -1);
    // Only the single fetch made before the close loaded a row.
    EXPECT_EQ(result.loads.size(), executed ? 1u : 0u);
  }
}

TEST_F(FetchTest, RowCountAndMoreResults) {
  SQLLEN count = 0;
  // RowCount reports the cursor's row_count; a null pointer is refused with S1009.
  EXPECT_EQ(RowCount(stmt_, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 10);
  EXPECT_EQ(RowCount(stmt_, nullptr), SQL_ERROR);
  EXPECT_EQ(State(stmt_), "S1009");
  result_.Execute(0);
  EXPECT_EQ(RowCount(stmt_, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 0);

  // With no further result, MoreResults returns no data and clears the error the statement held.
  stmt_.SetError(kErrLockedRecord);
  EXPECT_EQ(MoreResults(stmt_), SQL_NO_DATA_FOUND);
  EXPECT_EQ(stmt_.error, kErrNone);
}

// ---- Trace -----------------------------------------------------------------------

std::string ReadFile(const std::string& path) {
  // Reads the whole file in binary mode, so the CR LF pairs in the trace compare byte for byte.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(FetchTest, TraceLines) {
  vl40::test::TempMachineRoot root;
  const std::string trace_file = root.path() + "/trace.txt";
  // The settings file goes into platform::WindowsFolder() under the temporary root and points
  // trace output at trace_file.
  std::ofstream(platform::WindowsFolder() + "/VFXODBC.INI")
      << "[Debug]\nOutputTo=" << trace_file << "\nResult=1\nGetData=1\nAPI=1\n";
  // Resetting before ReadSettings makes the file just written the source of the settings.
  Trace().ResetForTesting();
  Trace().ReadSettings();

  int32_t id = 0;
  char text[4];
  SQLLEN count = 0;
  BindCol(stmt_, 1, SQL_C_LONG, &id, 0, nullptr);
  Fetch(stmt_);
  ExtendedFetch(stmt_, SQL_FETCH_NEXT, 0, nullptr, nullptr);
  GetData(stmt_, 2, SQL_C_CHAR, text, sizeof text, nullptr);
  // Column 7 does not exist, so this call fails and adds a "Failed" line after its entry.
  GetData(stmt_, 7, SQL_C_LONG, &id, 4, nullptr);
  RowCount(stmt_, &count);
  MoreResults(stmt_);
  // Reset again before the file is read back.
  Trace().ResetForTesting();

  // Only the GetData, RowCount and MoreResults calls appear. Under these settings BindCol, Fetch
  // and ExtendedFetch add no lines.
  EXPECT_EQ(ReadFile(trace_file),
            "\\**"
            "\r\n{SQLGetData, wCol=0002, len=0000:0004, fCType=0001 }"
            "\r\n{SQLGetData, wCol=0007, len=0000:0004, fCType=0004 }"
            "Failed SQLGetData, wCol=0007, fCType=0004"
            "\r\n{SQLNumRowCount  state=0001, count=0000:000a }"
            "\r\n{SQLMoreResults }");
}

}  // namespace
}  // namespace vl40::odbc

// Sorting result rows: the value comparison (NULLs, text ignoring case within the
// column length, every numeric type, the 5e-9 equality), the order of several keys
// with descending ones, many rows against a plain reference sort with budgets small
// enough that the rows spill and the sort merges runs (in one pass or several), and
// the steps, the cancel and the failures of the work files.
#include "odbc/engine/sort.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "develop/bytes.h"
#include "odbc/engine/stored_value.h"
#include "platform/fault_files.h"
#include "platform/files.h"
#include "support/temp_root.h"

namespace vl40::odbc {
namespace {

using platform::FaultFiles;

// ---------------------------------------------------------------------------------
// Value comparison

// A stored value: its bytes (text NUL-terminated) or NULL.
struct Stored {
  std::vector<uint8_t> bytes;
  bool null = false;
};

Stored Null() {
  return {{}, true};
}
Stored Text(const std::string& text) {
  Stored value;
  value.bytes.assign(text.begin(), text.end());
  value.bytes.push_back(0);
  return value;
}
Stored Number(int16_t sql_type, double number) {
  Stored value;
  value.bytes.resize(FixedStoredSize(sql_type));
  EXPECT_TRUE(EncodeStoredNumber(sql_type, number, value.bytes));
  return value;
}
Stored Raw(std::vector<uint8_t> bytes) {
  return {std::move(bytes), false};
}

int Sign(int value) {
  return (value > 0) - (value < 0);
}

struct CompareCase {
  const char* name;
  int16_t sql_type;
  int32_t length;
  Stored a;
  Stored b;
  int expected;  // sign
};

TEST(CompareValuesForSortTest, FollowsTheRulesOfEveryType) {
  const CompareCase cases[] = {
      {"null before value", SQL_INTEGER, 4, Null(), Number(SQL_INTEGER, -1000), -1},
      {"value after null", SQL_CHAR, 5, Text(""), Null(), 1},
      {"two nulls equal", SQL_DOUBLE, 8, Null(), Null(), 0},
      {"two null texts equal", SQL_VARCHAR, 5, Null(), Null(), 0},
      {"null before value of unordered type", SQL_LONGVARCHAR, 10, Null(), Text("a"), -1},
      // Text: case ignored, compared up to the column length or the end of the text.
      {"case ignored", SQL_CHAR, 6, Text("Smith"), Text("sMITH"), 0},
      {"varchar case ignored", SQL_VARCHAR, 6, Text("ABC"), Text("abc"), 0},
      {"text order", SQL_CHAR, 6, Text("abd"), Text("ABC"), 1},
      {"shorter text first", SQL_CHAR, 6, Text("ab"), Text("abc"), -1},
      {"beyond the length not compared", SQL_CHAR, 3, Text("abcX"), Text("ABCY"), 0},
      {"difference within the length", SQL_CHAR, 4, Text("abcX"), Text("ABCY"), -1},
      {"empty texts equal", SQL_CHAR, 4, Text(""), Text(""), 0},
      {"bytes after the end ignored", SQL_CHAR, 6, Raw({'a', 0, 'x', 0}), Raw({'A', 0, 'y', 0}), 0},
      {"folded to lower case: '_' before 'A'", SQL_CHAR, 2, Text("_"), Text("A"), -1},
      {"folded to lower case: 'Z' after '_'", SQL_CHAR, 2, Text("Z"), Text("_"), 1},
      {"high bytes unsigned, after ASCII", SQL_CHAR, 2, Raw({0xE9, 0}), Raw({'z', 0}), 1},
      {"high bytes not folded", SQL_CHAR, 2, Raw({0xC9, 0}), Raw({0xE9, 0}), -1},
      // Integers and day numbers.
      {"tinyint signed", SQL_TINYINT, 1, Raw({0xFF}), Raw({0x01}), -1},
      {"smallint signed", SQL_SMALLINT, 2, Number(SQL_SMALLINT, -300), Number(SQL_SMALLINT, 200),
       -1},
      {"integer equal", SQL_INTEGER, 4, Number(SQL_INTEGER, -5), Number(SQL_INTEGER, -5), 0},
      {"integer extremes", SQL_INTEGER, 4, Raw({0xFF, 0xFF, 0xFF, 0x7F}), Raw({0, 0, 0, 0x80}), 1},
      {"integer by one", SQL_INTEGER, 4, Number(SQL_INTEGER, 1000000), Number(SQL_INTEGER, 1000001),
       -1},
      {"date unsigned", SQL_DATE, 2, Raw({0x00, 0x80}), Raw({0xFF, 0x7F}), 1},
      {"date order", SQL_DATE, 2, Number(SQL_DATE, 20000), Number(SQL_DATE, 20001), -1},
      // Floating numbers, times and timestamps, with the 5e-9 equality.
      {"float order", SQL_FLOAT, 4, Number(SQL_FLOAT, 1.5), Number(SQL_FLOAT, 1.25), 1},
      {"float within 5e-9", SQL_FLOAT, 4, Number(SQL_FLOAT, 1e-9), Number(SQL_FLOAT, 4e-9), 0},
      {"float beyond 5e-9", SQL_FLOAT, 4, Number(SQL_FLOAT, 1e-9), Number(SQL_FLOAT, 1e-8), -1},
      {"double within 5e-9", SQL_DOUBLE, 8, Number(SQL_DOUBLE, 1.0), Number(SQL_DOUBLE, 1.0 + 4e-9),
       0},
      {"double beyond 5e-9", SQL_DOUBLE, 8, Number(SQL_DOUBLE, 1.0), Number(SQL_DOUBLE, 1.0 + 6e-9),
       -1},
      {"double sum rounding equal", SQL_DOUBLE, 8, Number(SQL_DOUBLE, 0.1 + 0.2),
       Number(SQL_DOUBLE, 0.3), 0},
      {"double negative", SQL_DOUBLE, 8, Number(SQL_DOUBLE, -2), Number(SQL_DOUBLE, 3), -1},
      {"time order", SQL_TIME, 4, Number(SQL_TIME, 3600), Number(SQL_TIME, 7200), -1},
      {"time unsigned", SQL_TIME, 4, Raw({0, 0, 0, 0x80}), Raw({1, 0, 0, 0}), 1},
      {"timestamp order", SQL_TIMESTAMP, 8, Number(SQL_TIMESTAMP, 45000.5),
       Number(SQL_TIMESTAMP, 45000.25), 1},
      {"timestamp within 5e-9", SQL_TIMESTAMP, 8, Number(SQL_TIMESTAMP, 45000.5),
       Number(SQL_TIMESTAMP, 45000.5 + 3e-9), 0},
      // Types without an order compare as "less", whichever way round.
      {"unordered type less", SQL_LONGVARCHAR, 10, Text("b"), Text("a"), -1},
      {"unordered type less, same value", SQL_BIGINT, 8, Raw({1, 0, 0, 0, 0, 0, 0, 0}),
       Raw({1, 0, 0, 0, 0, 0, 0, 0}), -1},
  };
  for (const CompareCase& c : cases) {
    EXPECT_EQ(Sign(CompareValuesForSort(c.sql_type, c.length, c.a.bytes.data(), c.a.null,
                                        c.b.bytes.data(), c.b.null)),
              c.expected)
        << c.name;
    // Ordered types answer the opposite the other way round.
    if (c.sql_type != SQL_LONGVARCHAR && c.sql_type != SQL_BIGINT) {
      EXPECT_EQ(Sign(CompareValuesForSort(c.sql_type, c.length, c.b.bytes.data(), c.b.null,
                                          c.a.bytes.data(), c.a.null)),
                -c.expected)
          << c.name << " (swapped)";
    }
  }
}

// ---------------------------------------------------------------------------------
// Row records

struct Column {
  int16_t sql_type;
  int32_t length;  // text: characters (the value takes one more for its NUL)
};

// Row-value records: the values at consecutive offsets, then a 32-bit indicator each.
class RowLayout {
 public:
  explicit RowLayout(std::vector<Column> columns) : columns_(std::move(columns)) {
    for (const Column& column : columns_) {
      offsets_.push_back(size_);
      size_ += IsTextType(column.sql_type) ? static_cast<size_t>(column.length) + 1
                                           : FixedStoredSize(column.sql_type);
    }
    for (size_t i = 0; i < columns_.size(); ++i) {
      indicators_.push_back(size_);
      size_ += 4;
    }
  }

  size_t size() const { return size_; }
  RowKey Key(size_t column, bool descending = false) const {
    RowKey key;
    key.sql_type = columns_[column].sql_type;
    key.length = columns_[column].length;
    key.offset = offsets_[column];
    key.indicator_offset = indicators_[column];
    key.descending = descending;
    return key;
  }

  std::vector<uint8_t> NewRow() const { return std::vector<uint8_t>(size_, 0); }
  void SetNumber(std::vector<uint8_t>& row, size_t column, double number) const {
    EncodeStoredNumber(columns_[column].sql_type, number,
                       std::span<uint8_t>(row).subspan(offsets_[column]));
    develop::EncodeI32(row.data() + indicators_[column], columns_[column].length);
  }
  void SetText(std::vector<uint8_t>& row, size_t column, const std::string& text) const {
    const size_t n = std::min(text.size(), static_cast<size_t>(columns_[column].length));
    std::memcpy(row.data() + offsets_[column], text.data(), n);
    row[offsets_[column] + n] = 0;
    develop::EncodeI32(row.data() + indicators_[column], static_cast<int32_t>(n));
  }
  void SetNull(std::vector<uint8_t>& row, size_t column) const {
    // The value's bytes are left as garbage: NULL must not look at them.
    std::memset(row.data() + offsets_[column], 0x5A, 1);
    develop::EncodeI32(row.data() + indicators_[column], -1);
  }

 private:
  std::vector<Column> columns_;
  std::vector<size_t> offsets_;
  std::vector<size_t> indicators_;
  size_t size_ = 0;
};

// Reference row comparison: key by key with the value comparison.
int CompareRows(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                std::span<const RowKey> keys) {
  for (const RowKey& key : keys) {
    const bool a_null = develop::DecodeI32(a.data() + key.indicator_offset) == -1;
    const bool b_null = develop::DecodeI32(b.data() + key.indicator_offset) == -1;
    const int result = CompareValuesForSort(key.sql_type, key.length, a.data() + key.offset, a_null,
                                            b.data() + key.offset, b_null);
    if (result != 0) return key.descending ? -result : result;
  }
  return 0;
}

class SortRowsTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return root_.path() + "/" + name; }
  uint64_t FileSize(const std::string& path) const {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
  }

  // Puts `rows` in the row store (with its budget) and prepares the order store.
  void Load(const std::vector<std::vector<uint8_t>>& rows, size_t record_size,
            size_t rows_budget = kDefaultStoreBudget, size_t order_budget = kDefaultStoreBudget) {
    rows_.Reset(record_size, PathOf("ROWS.TMP"), rows_budget);
    for (const auto& row : rows) ASSERT_TRUE(rows_.Append(row));
    order_.Reset(8, PathOf("ORDER.TMP"), order_budget);
  }

  SortControl Control(size_t budget = kDefaultStoreBudget) {
    SortControl control;
    control.memory_budget = budget;
    control.work_path = PathOf("WORK.000");
    control.step_done = [this](uint32_t done) { steps_.push_back(done); };
    return control;
  }

  // The record numbers of the order store, checking that each entry holds its record
  // number twice.
  std::vector<uint32_t> Order() const {
    std::vector<uint32_t> numbers;
    std::vector<uint8_t> entry(8);
    for (uint64_t i = 0; i < order_.Count(); ++i) {
      EXPECT_TRUE(order_.Read(i, entry));
      EXPECT_EQ(develop::DecodeU32(entry.data()), develop::DecodeU32(entry.data() + 4));
      numbers.push_back(develop::DecodeU32(entry.data()));
    }
    return numbers;
  }

  // Start afresh with the fault layer: no failures arranged, counts at 0.
  void ResetFaults() {
    faults_.ClearFaults();
    faults_.ResetCounts();
  }

  test::TempMachineRoot root_;
  // Every file of a test goes through the fault layer (it outlives the stores, which
  // keep handles it gave).
  FaultFiles faults_{platform::SystemFiles()};
  platform::ScopedFiles in_force_{&faults_};
  RecordStore rows_;
  RecordStore order_;
  std::vector<uint32_t> steps_;
};

TEST_F(SortRowsTest, OrdersByEveryKeyInTurn) {
  // NAME CHAR(8), AMOUNT DOUBLE, DAY DATE, COUNT INTEGER
  const RowLayout layout({{SQL_CHAR, 8}, {SQL_DOUBLE, 8}, {SQL_DATE, 2}, {SQL_INTEGER, 4}});
  struct Values {
    const char* name;  // null pointer: NULL
    double amount;
    bool amount_null;
    int day;
  };
  const Values values[] = {
      /*0*/ {"smith", 10.0, false, 100},
      /*1*/ {"Jones", 5.0, false, 300},
      /*2*/ {"SMITH", 20.0, false, 200},
      /*3*/ {nullptr, 1.0, false, 50},
      /*4*/ {"jones", 5.0 + 1e-9, false, 100},  // amount equal to row 1's: DAY decides
      /*5*/ {"smith", 0.0, true, 400},
      /*6*/ {"adams", 7.0, false, 700},
      /*7*/ {nullptr, 2.0, false, 60},
  };
  std::vector<std::vector<uint8_t>> rows;
  for (size_t i = 0; i < std::size(values); ++i) {
    std::vector<uint8_t> row = layout.NewRow();
    if (values[i].name != nullptr)
      layout.SetText(row, 0, values[i].name);
    else
      layout.SetNull(row, 0);
    if (values[i].amount_null)
      layout.SetNull(row, 1);
    else
      layout.SetNumber(row, 1, values[i].amount);
    layout.SetNumber(row, 2, values[i].day);
    layout.SetNumber(row, 3, static_cast<double>(i));
    rows.push_back(row);
  }
  Load(rows, layout.size());

  struct Case {
    const char* name;
    std::vector<RowKey> keys;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      // NULL names first; names ignoring case; then amounts descending (NULL last);
      // Jones 5.0 and jones 5.0+1e-9 are equal amounts, so DAY puts jones first.
      {"name, amount desc, day",
       {layout.Key(0), layout.Key(1, true), layout.Key(2)},
       {7, 3, 6, 4, 1, 2, 0, 5}},
      // Descending names: NULLs last.
      {"name desc, day", {layout.Key(0, true), layout.Key(2)}, {0, 2, 5, 4, 1, 6, 3, 7}},
      // Amounts ascending: the NULL amount first.
      {"amount, count desc", {layout.Key(1), layout.Key(3, true)}, {5, 3, 7, 4, 1, 6, 0, 2}},
      // Rows 0 and 4 share day 100: COUNT descending puts 4 first.
      {"day desc, count desc",
       {layout.Key(2, true), layout.Key(3, true)},
       {6, 5, 1, 2, 4, 0, 7, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(SortRows(rows_, c.keys, Control(), order_), SortStatus::kDone);
    EXPECT_EQ(Order(), c.expected);
  }
}

TEST_F(SortRowsTest, KeysOfTypesWithoutAnOrderLeaveTheOrderToTheNextKey) {
  const RowLayout layout({{SQL_LONGVARCHAR, 10}, {SQL_INTEGER, 4}});
  std::vector<std::vector<uint8_t>> rows;
  const int numbers[] = {5, 3, 9, 1, 7};
  for (size_t i = 0; i < std::size(numbers); ++i) {
    std::vector<uint8_t> row = layout.NewRow();
    if (i == 2)
      layout.SetNull(row, 0);
    else
      layout.SetText(row, 0, std::string(1, static_cast<char>('e' - i)));
    layout.SetNumber(row, 1, numbers[i]);
    rows.push_back(row);
  }
  Load(rows, layout.size());
  const RowKey keys[] = {layout.Key(0), layout.Key(1)};
  ASSERT_EQ(SortRows(rows_, keys, Control(), order_), SortStatus::kDone);
  // The NULL first, then the numbers in order.
  EXPECT_EQ(Order(), (std::vector<uint32_t>{2, 3, 1, 0, 4}));
}

TEST_F(SortRowsTest, NoKeysZeroRowsAndOneRowNeedNoStep) {
  const RowLayout layout({{SQL_INTEGER, 4}});
  std::vector<std::vector<uint8_t>> rows;
  for (int i = 0; i < 5; ++i) {
    std::vector<uint8_t> row = layout.NewRow();
    layout.SetNumber(row, 0, 10 - i);
    rows.push_back(row);
  }
  // A cancel pending does not matter when there is nothing to sort.
  SortControl control = Control();
  control.cancelled = [] { return true; };
  const RowKey keys[] = {layout.Key(0)};

  Load(rows, layout.size());
  ASSERT_EQ(SortRows(rows_, {}, control, order_), SortStatus::kDone);
  EXPECT_EQ(Order(), (std::vector<uint32_t>{0, 1, 2, 3, 4}));

  Load({}, layout.size());
  ASSERT_EQ(SortRows(rows_, keys, control, order_), SortStatus::kDone);
  EXPECT_EQ(order_.Count(), 0u);

  Load({rows[0]}, layout.size());
  ASSERT_EQ(SortRows(rows_, keys, control, order_), SortStatus::kDone);
  EXPECT_EQ(Order(), (std::vector<uint32_t>{0}));
  EXPECT_TRUE(steps_.empty());

  // Two rows: one step.
  Load({rows[0], rows[1]}, layout.size());
  ASSERT_EQ(SortRows(rows_, keys, Control(), order_), SortStatus::kDone);
  EXPECT_EQ(Order(), (std::vector<uint32_t>{1, 0}));
  EXPECT_EQ(steps_, (std::vector<uint32_t>{1}));
}

TEST_F(SortRowsTest, PreviousOrderIsReplaced) {
  const RowLayout layout({{SQL_INTEGER, 4}});
  std::vector<std::vector<uint8_t>> rows;
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> row = layout.NewRow();
    layout.SetNumber(row, 0, -i);
    rows.push_back(row);
  }
  Load(rows, layout.size());
  const RowKey keys[] = {layout.Key(0)};
  ASSERT_EQ(SortRows(rows_, keys, Control(), order_), SortStatus::kDone);
  ASSERT_EQ(SortRows(rows_, keys, Control(), order_), SortStatus::kDone);
  EXPECT_EQ(Order(), (std::vector<uint32_t>{2, 1, 0}));
}

// Many rows with many ties: short codes and long codes (alike in their first characters)
// from a small alphabet in mixed case, small integers of several widths, doubles with
// NULLs and with differences below 5e-9, floats, dates.
const RowLayout& ManyRowsLayout() {
  static const RowLayout layout({{SQL_CHAR, 3},
                                 {SQL_INTEGER, 4},
                                 {SQL_DOUBLE, 8},
                                 {SQL_DATE, 2},
                                 {SQL_VARCHAR, 20},  // not a key
                                 {SQL_VARCHAR, 12},
                                 {SQL_SMALLINT, 2},
                                 {SQL_FLOAT, 4},
                                 {SQL_VARCHAR, 12}});  // short texts in a long column
  return layout;
}

std::vector<std::vector<uint8_t>> ManyRows(size_t count, uint32_t seed) {
  const RowLayout& layout = ManyRowsLayout();
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  auto code = [&](size_t letters) {
    std::string text;
    for (size_t k = 0; k < letters; ++k) text.push_back("aAbB"[pick(4)]);
    return text;
  };
  std::vector<std::vector<uint8_t>> rows;
  for (size_t i = 0; i < count; ++i) {
    std::vector<uint8_t> row = layout.NewRow();
    layout.SetText(row, 0, code(2));
    layout.SetNumber(row, 1, pick(7) - 3);
    if (pick(5) == 0)
      layout.SetNull(row, 2);
    else
      layout.SetNumber(row, 2, pick(4) * 0.25 + (pick(2) == 0 ? 1e-10 : 0));
    layout.SetNumber(row, 3, 20000 + pick(3));
    layout.SetText(row, 4, "filler " + std::to_string(i));
    if (pick(10) == 0)
      layout.SetNull(row, 5);
    else
      layout.SetText(row, 5, (pick(2) == 0 ? "Account-" : "ACCOUNT-") + code(pick(3) + 1));
    layout.SetNumber(row, 6, pick(5) - 2);
    layout.SetNumber(row, 7, pick(3) * 1.5);
    layout.SetText(row, 8, code(pick(3) + 1));
    rows.push_back(row);
  }
  return rows;
}

// Key lists whose first key the sort prefix holds whole (short text, short text in a
// long column, integer) or only in part (long text, double), ascending and descending.
std::vector<std::vector<RowKey>> ManyRowsKeyLists() {
  const RowLayout& layout = ManyRowsLayout();
  return {{layout.Key(0), layout.Key(2, true), layout.Key(1), layout.Key(3, true)},
          {layout.Key(5), layout.Key(6, true), layout.Key(7)},
          {layout.Key(6, true), layout.Key(0, true), layout.Key(1)},
          {layout.Key(2), layout.Key(5, true)},
          {layout.Key(8), layout.Key(1), layout.Key(3, true)},
          {layout.Key(8, true), layout.Key(0)}};
}

std::vector<RowKey> ManyRowsKeys() {
  return ManyRowsKeyLists().front();
}

// Budgets of the sort, the row store and the order store.
struct BudgetCase {
  const char* name;
  size_t sort_budget;
  size_t rows_budget;
  size_t order_budget;
  bool merges;  // the sort must go through the work file
};

class SortRowsBudgetTest : public SortRowsTest, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(SortRowsBudgetTest, ManyRowsComeOutInTheOrderOfAReferenceSort) {
  const BudgetCase& c = GetParam();
  const size_t count = 20000;
  const std::vector<std::vector<uint8_t>> rows = ManyRows(count, 7);
  Load(rows, ManyRowsLayout().size(), c.rows_budget, c.order_budget);
  EXPECT_EQ(rows_.Spilled(), c.rows_budget < kDefaultStoreBudget);

  const std::vector<std::vector<RowKey>> key_lists = ManyRowsKeyLists();
  for (size_t list = 0; list < key_lists.size(); ++list) {
    SCOPED_TRACE("key list " + std::to_string(list));
    const std::vector<RowKey>& keys = key_lists[list];
    ResetFaults();  // no faults: the layer counts the work
    steps_.clear();
    ASSERT_EQ(SortRows(rows_, keys, Control(c.sort_budget), order_), SortStatus::kDone);
    EXPECT_EQ(order_.Spilled(), c.order_budget < kDefaultStoreBudget);
    // The work file is used only when the keys do not fit, and left empty.
    if (c.merges) {
      EXPECT_GT(faults_.counts().writes, 0);
    } else if (c.rows_budget == kDefaultStoreBudget && c.order_budget == kDefaultStoreBudget) {
      EXPECT_EQ(faults_.counts().writes, 0);
    }
    EXPECT_EQ(FileSize(PathOf("WORK.000")), 0u);

    const std::vector<uint32_t> order = Order();
    ASSERT_EQ(order.size(), count);
    std::vector<uint32_t> sorted_numbers = order;
    std::sort(sorted_numbers.begin(), sorted_numbers.end());
    for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(sorted_numbers[i], i) << "not a permutation";

    // The reference: a plain sort of the rows themselves. The row at each place must
    // have keys equal to the reference row at that place; so the order holds and rows
    // with equal keys are adjacent.
    std::vector<uint32_t> reference(count);
    for (uint32_t i = 0; i < count; ++i) reference[i] = i;
    std::stable_sort(reference.begin(), reference.end(), [&](uint32_t a, uint32_t b) {
      return CompareRows(rows[a], rows[b], keys) < 0;
    });
    size_t groups = 1;
    for (size_t i = 0; i < count; ++i) {
      ASSERT_EQ(CompareRows(rows[order[i]], rows[reference[i]], keys), 0) << "place " << i;
      if (i > 0 && CompareRows(rows[reference[i - 1]], rows[reference[i]], keys) != 0) ++groups;
    }
    // Beyond that, rows with equal keys keep their record order, in memory and merged.
    EXPECT_EQ(order, reference);
    // Ties are many (the data is built so).
    EXPECT_LT(groups, count / 4);
    // Steps are counted one by one from 1.
    ASSERT_FALSE(steps_.empty());
    for (size_t i = 0; i < steps_.size(); ++i) ASSERT_EQ(steps_[i], i + 1);

    // Carrying the rows through the sort: the same order, the rows themselves written
    // in it, each position entry giving the row's place and its number before sorting;
    // the caller hears once that the rows were all read.
    RecordStore in_order;
    in_order.Reset(ManyRowsLayout().size(), PathOf("IN_ORDER.TMP"), c.order_budget);
    SortControl control = Control(c.sort_budget);
    int told = 0;
    control.rows_read = [&] { ++told; };
    ASSERT_EQ(SortRows(rows_, keys, control, order_, &in_order), SortStatus::kDone);
    EXPECT_EQ(told, 1);
    ASSERT_EQ(in_order.Count(), count);
    EXPECT_EQ(in_order.Spilled(), c.order_budget < kDefaultStoreBudget);
    std::vector<uint8_t> entry(8);
    std::vector<uint8_t> row(ManyRowsLayout().size());
    for (uint32_t i = 0; i < count; ++i) {
      ASSERT_TRUE(order_.Read(i, entry));
      ASSERT_EQ(develop::DecodeU32(entry.data()), i);
      ASSERT_EQ(develop::DecodeU32(entry.data() + 4), order[i]) << "place " << i;
      ASSERT_TRUE(in_order.Read(i, row));
      ASSERT_EQ(row, rows[order[i]]) << "place " << i;
    }
    EXPECT_EQ(FileSize(PathOf("WORK.000")), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Budgets, SortRowsBudgetTest,
    ::testing::Values(
        BudgetCase{"InMemory", kDefaultStoreBudget, kDefaultStoreBudget, kDefaultStoreBudget,
                   false},
        // About 10 runs, merged at once.
        BudgetCase{"OneMerge", 64u << 10, kDefaultStoreBudget, kDefaultStoreBudget, true},
        // About 450 runs of 45 entries, more than one merge takes: two passes.
        BudgetCase{"SeveralPasses", 1500, kDefaultStoreBudget, kDefaultStoreBudget, true},
        // Everything spills: rows, runs and the order.
        BudgetCase{"AllSpilled", 4096, 10000, 4096, true}),
    [](const ::testing::TestParamInfo<BudgetCase>& param_info) { return param_info.param.name; });

TEST_F(SortRowsTest, CancelStopsTheSortAtItsNextStep) {
  const std::vector<std::vector<uint8_t>> rows = ManyRows(20000, 11);
  const std::vector<RowKey> keys = ManyRowsKeys();
  Load(rows, ManyRowsLayout().size());
  // The undisturbed sort through the work file: its steps run 1..total, the runs
  // first, the merges last.
  ASSERT_EQ(SortRows(rows_, keys, Control(1500), order_), SortStatus::kDone);
  const uint32_t total = static_cast<uint32_t>(steps_.size());
  ASSERT_GT(total, 400u);  // about 450 runs

  struct Case {
    const char* name;
    size_t budget;
    uint32_t cancel_after_steps;  // 0: pending before the sort
  };
  const Case cases[] = {
      {"pending before the sort", kDefaultStoreBudget, 0},
      {"during the sort in memory", kDefaultStoreBudget, 2},
      {"while sorting runs", 1500, 3},
      {"while merging", 1500, total - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    steps_.clear();
    bool cancel = c.cancel_after_steps == 0;
    int tests = 0;
    SortControl control = Control(c.budget);
    control.step_done = [&](uint32_t done) {
      steps_.push_back(done);
      if (done == c.cancel_after_steps) cancel = true;
    };
    control.cancelled = [&] {
      ++tests;
      return cancel;
    };
    EXPECT_EQ(SortRows(rows_, keys, control, order_), SortStatus::kCancelled);
    // The cancel is tested before the sort and after every step; no step follows the
    // one that asked to cancel.
    EXPECT_EQ(steps_.size(), c.cancel_after_steps);
    EXPECT_EQ(tests, static_cast<int>(c.cancel_after_steps) + 1);
    EXPECT_EQ(FileSize(PathOf("WORK.000")), 0u);
  }
}

TEST_F(SortRowsTest, WorkFileFailuresStopTheSort) {
  const std::vector<std::vector<uint8_t>> rows = ManyRows(20000, 3);
  const std::vector<RowKey> keys = ManyRowsKeys();
  const std::string work = PathOf("WORK.000");
  // About 320 runs, merged in two passes; the writes of the undisturbed sort.
  const size_t budget = 2048;
  int writes = 0;
  {
    Load(rows, ManyRowsLayout().size());
    ResetFaults();
    ASSERT_EQ(SortRows(rows_, keys, Control(budget), order_), SortStatus::kDone);
    writes = faults_.counts().writes;
    ASSERT_GT(writes, 2);
  }
  struct Case {
    const char* name;
    std::function<void(FaultFiles&)> arrange;
    size_t order_budget;
    SortStatus expected;
  };
  const Case cases[] = {
      {"first run write fails",
       [](FaultFiles& f) { f.FailWritesAfter(0, platform::kErrorDiskFull); }, kDefaultStoreBudget,
       SortStatus::kWriteFailed},
      {"later run writes fail",
       [](FaultFiles& f) { f.FailWritesAfter(1, platform::kErrorDiskFull, FaultFiles::kAlways); },
       kDefaultStoreBudget, SortStatus::kWriteFailed},
      {"last write of the merge fails",
       [&](FaultFiles& f) { f.FailWritesAfter(writes - 1, platform::kErrorWriteFault); },
       kDefaultStoreBudget, SortStatus::kWriteFailed},
      {"work file cannot be opened",
       [&](FaultFiles& f) { f.FailOpens(platform::kErrorAccessDenied, FaultFiles::kAlways, work); },
       kDefaultStoreBudget, SortStatus::kOpenFailed},
      {"run read fails", [](FaultFiles& f) { f.FailReadsAfter(3, platform::kErrorReadFault); },
       kDefaultStoreBudget, SortStatus::kWriteFailed},
      {"order file cannot be opened",
       [&](FaultFiles& f) {
         f.FailOpens(platform::kErrorAccessDenied, FaultFiles::kAlways, PathOf("ORDER.TMP"));
       },
       64, SortStatus::kOpenFailed},
      {"order file write fails",
       [&](FaultFiles& f) { f.FailWritesAfter(writes, platform::kErrorDiskFull); }, 64,
       SortStatus::kWriteFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(rows, ManyRowsLayout().size(), kDefaultStoreBudget, c.order_budget);
    ResetFaults();
    c.arrange(faults_);
    EXPECT_EQ(SortRows(rows_, keys, Control(budget), order_), c.expected);
    const FaultFiles::Counts counts = faults_.counts();
    EXPECT_EQ(counts.writes_failed + counts.reads_failed + (counts.opens_refused > 0 ? 1 : 0), 1);
    // What the failed sort wrote is not left in the work file.
    EXPECT_EQ(FileSize(work), 0u);
  }
}

TEST_F(SortRowsTest, RowStoreThatCannotBeReadStopsTheSort) {
  const std::vector<std::vector<uint8_t>> rows = ManyRows(3000, 5);
  Load(rows, ManyRowsLayout().size(), 0);  // every row in the file
  FaultFiles& files = faults_;
  files.FailReadsAfter(0, platform::kErrorReadFault);
  rows_.CloseFile();
  EXPECT_EQ(SortRows(rows_, ManyRowsKeys(), Control(), order_), SortStatus::kWriteFailed);
  rows_.CloseFile();
  files.FailOpens(platform::kErrorAccessDenied, FaultFiles::kAlways, PathOf("ROWS.TMP"));
  EXPECT_EQ(SortRows(rows_, ManyRowsKeys(), Control(), order_), SortStatus::kOpenFailed);
}

}  // namespace
}  // namespace vl40::odbc

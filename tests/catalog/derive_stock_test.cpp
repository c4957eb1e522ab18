// Tests of the product rules: the bill-of-materials walk of STOCK_COMP (levels, quantities,
// the component's record in the buffer, cyclic and broken bills), makeup from stock, the
// component flags, the category name, the average cost and the movements' type and quantity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "derive_fixture.h"
#include "catalog/derive_rules.h"

namespace vl40::catalog::testing {
namespace {

// Byte offsets into a STOCK record of kStockLength bytes, as StockRecord writes them: 31-byte
// component code slots start at 153 and 8-byte double quantities at 2550, so fifty slots end at
// 1703 and 2950, both below the flag at 3870.
constexpr size_t kStockLength = 5404;
constexpr uint16_t kComponentCodes = 153;
constexpr uint16_t kComponentQuantities = 2550;
constexpr size_t kIgnoreStockLevel = 3870;
constexpr size_t kStockCategory = 3879;
constexpr size_t kQtyInStock = 5327;
constexpr size_t kQtyAllocated = 5343;
constexpr size_t kFirstMovement = 5367;

// One bill entry: a component's code and how many of it one unit of the assembly needs.
struct Part {
  std::string code;
  double quantity;
};

// A product as the tests describe it; with only a code it is a leaf with nothing in stock, nothing
// allocated and the ignore flag clear.
struct Stock {
  Stock(std::string code_, std::vector<Part> parts_ = {}, double inStock_ = 0,
        double allocated_ = 0, bool ignoreStockLevel_ = false)
      : code(std::move(code_)),
        parts(std::move(parts_)),
        inStock(inStock_),
        allocated(allocated_),
        ignoreStockLevel(ignoreStockLevel_) {}
  std::string code;
  std::vector<Part> parts;
  double inStock;
  double allocated;
  bool ignoreStockLevel;
};

// Entry i goes to code slot 153 + 31*i and quantity slot 2550 + 8*i, so the third part (i = 2)
// lands at 215 and 2566. Slots past the given parts keep the record's initial bytes, which is how
// a bill ends.
Record StockRecord(const Stock& stock) {
  Record r(kStockLength);
  r.Text(0, stock.code, 31);
  for (size_t i = 0; i < stock.parts.size(); ++i) {
    r.Text(kComponentCodes + 31 * i, stock.parts[i].code, 31);
    r.Double(kComponentQuantities + 8 * i, stock.parts[i].quantity);
  }
  r.Double(kQtyInStock, stock.inStock).Double(kQtyAllocated, stock.allocated);
  r.U8(kIgnoreStockLevel, stock.ignoreStockLevel ? 1 : 0);
  return r;
}

// Adds products to STOCK.DTA and to its index; returns the record number of the first.
uint32_t AddStock(FakeSource& source, const std::vector<Stock>& items) {
  // Record numbers start at 1, so 0 means no item has been added yet; with an empty list 0 is
  // returned.
  uint32_t first = 0;
  for (const Stock& item : items) {
    const uint32_t number = source.Add(files::kStock, StockRecord(item));
    // A later item with the same code overwrites this index entry, so lookups find the last record
    // added for a code.
    source.textIndexes[files::kStockIndex][item.code] = number;
    if (first == 0) first = number;
  }
  return first;
}

// ---------------------------------------------------------------------------
// STOCK_COMP walk

const CatalogColumn kAssemblyCode = Column(kSqlVarchar, 31, 111, 0);
// The STOCK_COMP columns under test: the assembly's code, the component's code, its indented code,
// its multiplied quantity and its depth. The code and indent read from the code slots and the
// quantity from the quantity slots.
const CatalogColumn kComponentCode = Column(kSqlVarchar, 31, 112, kComponentCodes);
// 53 bytes leave room for 22 spaces of indent before a 31-byte code, the widest indent the
// level-99 test expects.
const CatalogColumn kComponentIndent = Column(kSqlVarchar, 53, 113, kComponentCodes);
const CatalogColumn kComponentQty = Column(kSqlDouble, 8, 114, kComponentQuantities);
const CatalogColumn kComponentLevel = Column(kSqlSmallint, 2, 115, 0);

// One row's derived values, plus the record the walk holds in the buffer and the row's place in
// the whole walk.
struct WalkRow {
  std::string assembly;
  std::string code;
  std::string indent;
  double quantity;
  int level;
  std::string recordCode;  // the stored code of the record in the buffer
  uint32_t subPosition;
};

// recordCode is read straight from the row buffer, at most 31 bytes or up to the first NUL. It
// shows which record the walk has loaded: the level-0 record or the sub-assembly whose entries are
// being listed.
WalkRow RowValues(DerivedRow& row, FakeSource& source) {
  return WalkRow{Derive(kAssemblyCode, row, source).text,
                 Derive(kComponentCode, row, source).text,
                 Derive(kComponentIndent, row, source).text,
                 Derive(kComponentQty, row, source).number,
                 static_cast<int>(Derive(kComponentLevel, row, source).number),
                 std::string(reinterpret_cast<const char*>(row.record.data()),
                             strnlen(reinterpret_cast<const char*>(row.record.data()), 31)),
                 row.subPosition};
}

// Every row of the record, as the engine reads them (bounded, so a walk that does not end
// fails instead of hanging).
std::vector<WalkRow> Walk(PreparedRow& prepared, FakeSource& source) {
  std::vector<WalkRow> rows;
  // A record with no rows leaves the row unpositioned, so nothing is read from it.
  if (prepared.rows == 0) return rows;
  // The first row is already positioned when the PreparedRow is built, so it is read before the
  // first NextDerivedRow.
  do {
    rows.push_back(RowValues(prepared.row, source));
  } while (rows.size() < 100000 && NextDerivedRow(prepared.row, source));
  return rows;
}

// KIT of BOARD x1, PEN x2, BOX x1; PEN is an assembly of INK x3.
class StockCompKit : public ::testing::Test {
 protected:
  // KIT is added first so that kit holds its record number. BOARD, INK and BOX are leaves; PEN is
  // the only sub-assembly.
  void SetUp() override {
    kit = AddStock(source, {kKit, {"BOARD"}, {"PEN", {{"INK", 3}}}, {"INK"}, {"BOX"}});
  }
  const Stock kKit{"KIT", {{"BOARD", 1}, {"PEN", 2}, {"BOX", 1}}};
  FakeSource source;
  uint32_t kit = 0;
};

TEST_F(StockCompKit, WalksDepthFirstWithQuantitiesMultipliedDown) {
  // prepared.rows counts only the level-0 record's own entries (BOARD, PEN, BOX), not the rows the
  // walk adds by expanding PEN.
  PreparedRow prepared(table_ids::kStockComp, StockRecord(kKit), source, kit);
  EXPECT_EQ(prepared.rows, 3u);  // the record's own entries
  const std::vector<WalkRow> rows = Walk(prepared, source);
  struct Expected {
    const char* code;
    const char* indent;
    double quantity;
    int level;
    const char* recordCode;
  };
  // INK's quantity is PEN's 2 times INK's 3, giving 6. Its indent is two spaces for level 1. Its
  // recordCode is PEN because the walk has loaded PEN's record into the buffer to list PEN's
  // entries.
  const Expected expected[] = {{"BOARD", "BOARD", 1, 0, "KIT"},
                               {"PEN", "PEN", 2, 0, "KIT"},
                               {"INK", "  INK", 6, 1, "PEN"},
                               {"BOX", "BOX", 1, 0, "KIT"}};
  ASSERT_EQ(rows.size(), std::size(expected));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].assembly, "KIT");
    EXPECT_EQ(rows[i].code, expected[i].code);
    EXPECT_EQ(rows[i].indent, expected[i].indent);
    EXPECT_DOUBLE_EQ(rows[i].quantity, expected[i].quantity);
    EXPECT_EQ(rows[i].level, expected[i].level);
    EXPECT_EQ(rows[i].recordCode, expected[i].recordCode);
    // subPosition numbers the rows across all levels, 0 to 3, not the entries within one record.
    EXPECT_EQ(rows[i].subPosition, i);
  }
  // Finished: back on the level-0 record with the walk's state reset.
  EXPECT_EQ(prepared.row.level, 0u);
  EXPECT_EQ(prepared.row.rowCounter, 0u);
  EXPECT_EQ(prepared.row.recordNumber, kit);
  EXPECT_STREQ(reinterpret_cast<const char*>(prepared.row.record.data()), "KIT");
}

// The walk leaves a component's record in the buffer, so each seek starts from the stored KIT
// record. The positions run forward, back to 0 and forward again.
TEST_F(StockCompKit, SeekReplaysTheWalkToASubPosition) {
  const Record kitRecord = StockRecord(kKit);
  PreparedRow prepared(table_ids::kStockComp, kitRecord, source, kit);
  Walk(prepared, source);
  // A keyset fetch: the caller reads the stored record again, then seeks (from wherever the
  // previous seek left the walk).
  auto reread = [&] {
    // Without this copy the buffer would still hold whatever record the previous seek loaded, not
    // KIT.
    std::copy(kitRecord.Bytes().begin(), kitRecord.Bytes().end(), prepared.buffer.begin());
    prepared.row.recordNumber = kit;
  };
  for (uint32_t position : {2u, 3u, 0u, 2u}) {
    SCOPED_TRACE(position);
    reread();
    ASSERT_TRUE(SeekDerivedRow(prepared.row, source, position));
    const WalkRow row = RowValues(prepared.row, source);
    EXPECT_EQ(row.subPosition, position);
    if (position == 2) {
      EXPECT_EQ(row.code, "INK");
      EXPECT_DOUBLE_EQ(row.quantity, 6);
      EXPECT_EQ(row.level, 1);
      EXPECT_EQ(row.recordCode, "PEN");
    }
  }
  reread();
  // The walk has rows 0 to 3, so position 4 is past the end and the seek fails.
  EXPECT_FALSE(SeekDerivedRow(prepared.row, source, 4));
}

TEST(StockCompWalk, MultipliesThroughEveryLevel) {
  FakeSource source;
  // A needs 2 B; B needs 3 C and 0.5 E; C needs 5 D. The rows are B (0), C (1), D (2) and E (1).
  const uint32_t a = AddStock(
      source, {{"A", {{"B", 2}}}, {"B", {{"C", 3}, {"E", 0.5}}}, {"C", {{"D", 5}}}, {"D"}, {"E"}});
  PreparedRow prepared(table_ids::kStockComp, StockRecord({"A", {{"B", 2}}}), source, a);
  const std::vector<WalkRow> rows = Walk(prepared, source);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2].indent, "    D");
  EXPECT_EQ(rows[2].level, 2);
  // D's quantity is multiplied down the path: 2 B per A, times 3 C per B, times 5 D per C, giving
  // 30.
  EXPECT_DOUBLE_EQ(rows[2].quantity, 30);
  EXPECT_EQ(rows[2].assembly, "A");
  EXPECT_EQ(rows[2].recordCode, "C");
  // Back up one level: B's second component, multiplied by A's quantity of B only.
  EXPECT_EQ(rows[3].code, "E");
  EXPECT_EQ(rows[3].level, 1);
  // E's quantity is 2 B per A times 0.5 E per B, giving 1. C's factor of 3 no longer applies.
  EXPECT_DOUBLE_EQ(rows[3].quantity, 1);
  EXPECT_EQ(rows[3].recordCode, "B");
}

TEST(StockCompWalk, RowCountOfARecord) {
  struct Case {
    const char* name;
    std::vector<Part> parts;
    uint32_t rows;
  };
  std::vector<Part> fifty;
  for (int i = 0; i < 50; ++i) fifty.push_back({"P" + std::to_string(i), 1});
  // An entry whose code is empty or starts with a blank ends the list. A blank first entry
  // therefore gives no rows even when Y follows, and X, blank, Y gives only X. Fifty entries fill
  // every slot.
  const Case cases[] = {
      {"no components: skipped", {}, 0},
      {"first entry blank: skipped", {{" X", 1}, {"Y", 1}}, 0},
      {"ends at the first blank entry", {{"X", 1}, {"", 1}, {"Y", 1}}, 1},
      {"all fifty", fifty, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSource source;
    // No record number is passed here, so it takes the constructor's default.
    PreparedRow prepared(table_ids::kStockComp, StockRecord({"TOP", c.parts}), source);
    EXPECT_EQ(prepared.rows, c.rows);
    EXPECT_EQ(Walk(prepared, source).size(), c.rows);
  }
}

TEST(StockCompWalk, ComponentsThatCannotBeReadAreShownAsLeaves) {
  FakeSource source;
  // GONE is not in the index; DEAD's record is deleted; SHORT's index entry points past the
  // file's end.
  AddStock(source, {{"OK"}});
  // A record made entirely of 0xFF bytes is what these tests use as a deleted record.
  Record dead(kStockLength, 0xFF);
  source.textIndexes[files::kStockIndex]["DEAD"] = source.Add(files::kStock, dead);
  // The index points DEAD and SHORT at records that cannot be used: DEAD at the deleted record,
  // SHORT at record 99 of a file with two records.
  source.textIndexes[files::kStockIndex]["SHORT"] = 99;
  PreparedRow prepared(table_ids::kStockComp,
                       StockRecord({"TOP", {{"GONE", 1}, {"DEAD", 2}, {"SHORT", 3}, {"OK", 4}}}),
                       source, /*recordNumber=*/0);
  const int readsBefore = source.reads;
  const std::vector<WalkRow> rows = Walk(prepared, source);
  ASSERT_EQ(rows.size(), 4u);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].level, 0);
    EXPECT_EQ(rows[i].recordCode, "TOP");
  }
  EXPECT_EQ(rows[0].code, "GONE");
  EXPECT_EQ(rows[3].code, "OK");
  // DEAD, SHORT and OK are read to see whether they are assemblies; GONE never is.
  EXPECT_EQ(source.reads - readsBefore, 3);
}

TEST(StockCompWalk, ABillThatContainsItselfEnds) {
  struct Case {
    const char* name;
    std::vector<Stock> items;
    std::vector<std::pair<std::string, int>> rows;  // code, level
  };
  // A component that is already on the path from the top record is listed but not expanded. In the
  // third case B under C and A under C are rows at level 2 with nothing below them, and the walk
  // then returns to X.
  const Case cases[] = {
      {"directly", {{"A", {{"A", 1}}}}, {{"A", 0}}},
      {"A contains B, B contains A", {{"A", {{"B", 1}}}, {"B", {{"A", 1}}}}, {{"B", 0}, {"A", 1}}},
      {"further down",
       {{"A", {{"B", 1}, {"X", 1}}}, {"B", {{"C", 1}}}, {"C", {{"B", 1}, {"A", 1}}}, {"X"}},
       {{"B", 0}, {"C", 1}, {"B", 2}, {"A", 2}, {"X", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSource source;
    const uint32_t a = AddStock(source, c.items);
    PreparedRow prepared(table_ids::kStockComp, StockRecord(c.items[0]), source, a);
    const std::vector<WalkRow> rows = Walk(prepared, source);
    ASSERT_EQ(rows.size(), c.rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].code, c.rows[i].first) << i;
      EXPECT_EQ(rows[i].level, c.rows[i].second) << i;
    }
  }
}

TEST(StockCompWalk, ACycleIsFoundWithoutTheLevel0RecordNumber) {
  FakeSource source;
  AddStock(source, {{"A", {{"B", 1}}}, {"B", {{"A", 1}}}});
  // With record number 0, A is still recognised as the top record: the walk gives B at level 0 and
  // A at level 1, and it does not expand A again.
  PreparedRow prepared(table_ids::kStockComp, StockRecord({"A", {{"B", 1}}}), source,
                       /*recordNumber=*/0);
  EXPECT_EQ(Walk(prepared, source).size(), 2u);
}

TEST(StockCompWalk, StopsDescendingAtLevel99) {
  FakeSource source;
  std::vector<Stock> chain;
  // S0 to S120 form one chain where each product needs one of the next, so the walk could go 120
  // levels deep.
  for (int i = 0; i <= 120; ++i) {
    Stock item{"S" + std::to_string(i)};
    if (i < 120) item.parts = {{"S" + std::to_string(i + 1), 1}};
    chain.push_back(item);
  }
  const uint32_t top = AddStock(source, chain);
  PreparedRow prepared(table_ids::kStockComp, StockRecord(chain[0]), source, top);
  const std::vector<WalkRow> rows = Walk(prepared, source);
  // S1 is at level 0, so 100 rows end with S100 at level 99. S100's own component S101 is not
  // listed.
  ASSERT_EQ(rows.size(), 100u);
  EXPECT_EQ(rows.back().level, 99);
  EXPECT_EQ(rows.back().code, "S100");
  // Level 99 would be 198 spaces at two per level. The indent stops at 22 spaces, so indent plus
  // code fits the 53-byte column.
  EXPECT_EQ(rows.back().indent, std::string(22, ' ') + "S100");
  EXPECT_EQ(rows.back().assembly, "S0");
}

// ---------------------------------------------------------------------------
// STOCK: component flags and makeup

TEST(StockComponentFlags, HasNoComponentAndHasBom) {
  struct Case {
    const char* name;
    std::vector<Part> parts;
    int hasNone;
    const char* hasBom;
  };
  // Unlike the walk, these flags look past blank entries: a bill whose only code is in the fourth
  // slot still has components. A code that begins with a blank counts as no component.
  const Case cases[] = {
      {"none", {}, 1, " "},
      {"first entry", {{"X", 1}}, 0, "Y"},
      {"only a later entry", {{"", 0}, {"", 0}, {"", 0}, {"LATE", 1}}, 0, "Y"},
      {"a code beginning with a blank", {{" X", 1}}, 1, " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSource source;
    PreparedRow prepared(table_ids::kStock, StockRecord({"P", c.parts}), source);
    // The component flags are derived as a 2-byte smallint and a 2-byte text from the record
    // alone, with no other stock records added.
    EXPECT_EQ(Derive(Column(kSqlSmallint, 2, 116, 0), prepared.row, source).number, c.hasNone);
    EXPECT_EQ(Derive(Column(kSqlVarchar, 2, 308, 0), prepared.row, source).text, c.hasBom);
  }
}

// The assembly is also added to the file and the index, so a component that contains it can find
// it through the index. The makeup column must never be null.
double Makeup(FakeSource& source, const Stock& top) {
  const uint32_t number = source.Add(files::kStock, StockRecord(top));
  source.textIndexes[files::kStockIndex][top.code] = number;
  PreparedRow prepared(table_ids::kStock, StockRecord(top), source, number);
  const Value v = Derive(Column(kSqlDouble, 8, 118, 0), prepared.row, source);
  EXPECT_FALSE(v.null);
  return v.number;
}

TEST(StockQtyMakeup, FromTheComponentsInStock) {
  struct Case {
    const char* name;
    std::vector<Stock> components;
    Stock assembly;
    double makeup;
  };
  // Worked numbers: B has 10 - 2 = 8 free, which makes 4; C has 3, which makes 3; the smaller
  // value wins. Also (10 - 4) / 2 = 3, 5 / 2 = 2.5 and (6 + 0) / 3 = 2. A missing component, a
  // zero quantity or more allocated than held gives 0. Sub-assembly B counts its 1 in stock plus
  // the 5 it can be made from C, so 6 / 2 = 3.
  const Case cases[] = {
      {"the scarcest component decides",
       {{"B", {}, 10, 2}, {"C", {}, 3, 0}},
       {"A", {{"B", 2}, {"C", 1}}},
       3},
      {"allocated stock is not available", {{"B", {}, 10, 4}}, {"A", {{"B", 2}}}, 3},
      {"fractions are kept", {{"B", {}, 5, 0}}, {"A", {{"B", 2}}}, 2.5},
      {"the assembly's ignore flag", {{"B", {}, 10, 0}}, {"A", {{"B", 1}}, 0, 0, true}, 0},
      {"a component with the ignore flag is left out",
       {{"B", {}, 0, 0, true}, {"C", {}, 4, 0}},
       {"A", {{"B", 1}, {"C", 2}}},
       2},
      {"only ignored components", {{"B", {}, 0, 0, true}}, {"A", {{"B", 1}}}, 0},
      {"a quantity of 0", {{"B", {}, 10, 0}}, {"A", {{"B", 0}}}, 0},
      {"more allocated than in stock", {{"B", {}, 1, 3}}, {"A", {{"B", 1}}}, 0},
      {"a component not in the index", {{"B", {}, 10, 0}}, {"A", {{"B", 1}, {"NONE", 1}}}, 0},
      {"blank entries are passed over", {{"B", {}, 6, 0}}, {"A", {{"", 0}, {"B", 3}}}, 2},
      {"no components", {}, {"A"}, 0},
      {"a sub-assembly adds what it can be made from",
       {{"B", {{"C", 1}}, 1, 0}, {"C", {}, 5, 0}},
       {"A", {{"B", 2}}},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSource source;
    AddStock(source, c.components);
    EXPECT_DOUBLE_EQ(Makeup(source, c.assembly), c.makeup);
  }
}

TEST(StockQtyMakeup, ACyclicComponentCountsNoMakeup) {
  FakeSource source;
  // B contains A: while A is being computed B's makeup from A counts 0, so B makes 10 from
  // its own stock and A can be made from B's 4 in stock + 10.
  AddStock(source, {{"B", {{"A", 1}}, 4, 0}});
  EXPECT_DOUBLE_EQ(Makeup(source, {"A", {{"B", 1}}, 10, 0}), 14);
}

TEST(StockQtyMakeup, ASelfContainingAssemblyEnds) {
  FakeSource source;
  // While A is being computed its own makeup counts 0, so its 8 in stock cover 2 per unit, giving
  // 4.
  EXPECT_DOUBLE_EQ(Makeup(source, {"A", {{"A", 2}}, 8, 0}), 4);
}

TEST(StockQtyMakeup, EachRecordIsComputedOnce) {
  // Sixteen layers where each layer needs both records of the next: computing every path
  // again would read about 2^17 records instead of about 70.
  FakeSource source;
  std::vector<Stock> items;
  for (int layer = 1; layer <= 16; ++layer) {
    for (const char* side : {"L", "R"}) {
      // Every product in the layers holds 1 with nothing allocated.
      Stock item{side + std::to_string(layer), {}, 1, 0};
      if (layer < 16) {
        item.parts = {{"L" + std::to_string(layer + 1), 1}, {"R" + std::to_string(layer + 1), 1}};
      }
      items.push_back(item);
    }
  }
  AddStock(source, items);
  const int before = source.reads;
  // Layer 16 has 1 in stock; each layer above adds its own 1.
  EXPECT_DOUBLE_EQ(Makeup(source, {"TOP", {{"L1", 1}, {"R1", 1}}}), 16);
  // The bound only holds if each record's result is reused when a second path reaches it.
  EXPECT_LT(source.reads - before, 200);
}

// ---------------------------------------------------------------------------
// STOCK: category name

TEST(StockCategoryName, FromTheCategoryRecord) {
  // Where STKCAT.DTA keeps the name: the STOCK_CAT layout, or the record's start while the
  // table is not laid out.
  size_t nameOffset = 0;
  if (const CatalogTable* table = FindTable(BaseTables(), "STOCK_CAT", '_')) {
    if (const CatalogColumn* name = FindColumn(*table, "NAME", '_')) nameOffset = name->offset;
  }
  FakeSource source;
  for (const char* name : {"Paper", "Ink  "}) {
    // Categories are numbered by record, starting at 1: Paper is 1 and Ink is 2. The name field
    // gets whatever room is left in the 48-byte record after nameOffset.
    source.Add(files::kStockCat, Record(48).Text(nameOffset, name, 48 - nameOffset));
  }
  // Category 3 is a deleted record.
  source.Add(files::kStockCat, Record(48, 0xFF));
  struct Case {
    uint16_t category;
    const char* name;
  };
  // Trailing blanks are trimmed, so "Ink  " shows as "Ink". Category 0, the deleted record 3 and
  // record 9, which is past the file's end, all give an empty name, not null.
  const Case cases[] = {{1, "Paper"}, {2, "Ink"}, {0, ""}, {3, ""}, {9, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category);
    Record stock = StockRecord({"P"});
    stock.U16(kStockCategory, c.category);
    PreparedRow prepared(table_ids::kStock, stock, source);
    const Value v = Derive(Column(kSqlVarchar, 41, 166, kStockCategory), prepared.row, source);
    EXPECT_FALSE(v.null);
    EXPECT_EQ(v.text, c.name);
  }
}

// ---------------------------------------------------------------------------
// Stock movements

// A movement layout for the tests.
constexpr uint16_t kTypeAt = 35, kQuantityAt = 100, kCostAt = 108, kUsedAt = 132;
// TYPE and QUANTITY carry derivation numbers 5 and 271, the same ones the type-text and
// catalog-layout tests use. The table's 42 is the id the type-text test passes to PreparedRow.
constexpr size_t kMovementLength = 267;
const CatalogColumn kMovementColumns[] = {
    {"TYPE", kSqlVarchar, 3, 0, 0, 0, 5, kTypeAt, ""},
    {"QUANTITY", kSqlDouble, 8, 102, 0, 0, 271, kQuantityAt, ""},
    {"COST_PRICE", kSqlDouble, 8, 101, 0, 0, 0, kCostAt, ""},
    {"QTY_USED", kSqlDouble, 8, 102, 0, 0, 0, kUsedAt, ""},
};
const CatalogTable kMovements{
    "STOCK_TRAN", files::kStockTrans,       0, kMovementColumns, kMovementLength, 0, 42,
    "STOCK_TRAN", ColumnListState::kLaidOut};

// next is the record number of the following movement in the chain; 0 ends it.
struct Movement {
  uint8_t type;
  double quantity;
  double cost;
  double used;
  uint32_t next;
};

Record MovementRecord(const Movement& m, uint16_t typeAt = kTypeAt,
                      uint16_t quantityAt = kQuantityAt, uint16_t costAt = kCostAt,
                      uint16_t usedAt = kUsedAt) {
  Record r(kMovementLength);
  r.Double(usedAt, m.used);  // first: a layout without it passes 0, which the others overwrite
  // The chain link is always written at byte 167, whatever offsets the other fields are given.
  r.U8(typeAt, m.type).Double(quantityAt, m.quantity).Double(costAt, m.cost).U32(167, m.next);
  return r;
}

TEST(StockAverageCost, OfTheStockInHand) {
  struct Case {
    const char* name;
    std::vector<Movement> chain;  // record 1 first
    uint32_t first;
    double average;
  };
  // Receipts are weighted by what is left of them: (10 - 4) at 2.0 and 10 at 3.0 give 42 / 16. The
  // type-4 movement is left out. When nothing is left, each receipt counts at its full quantity:
  // (10*2 + 30*4) / 40 = 3.5. A receipt used beyond its quantity counts 0, so only 5 at 4.0
  // remain. In the looping chain each record counts once: (2*5 + 2*7) / 4 = 6.
  const Case cases[] = {
      {"what is left of each receipt weighs",
       {{3, 10, 2.0, 4, 2}, {3, 10, 3.0, 0, 3}, {4, 5, 9.0, 0, 0}},
       1,
       (6 * 2.0 + 10 * 3.0) / 16},
      {"every kind of stock in counts",
       {{1, 1, 1.0, 0, 2}, {5, 1, 2.0, 0, 3}, {7, 1, 3.0, 0, 4}, {8, 1, 4.0, 0, 0}},
       1,
       2.5},
      {"all used: the average of everything that came in",
       {{3, 10, 2.0, 10, 2}, {3, 30, 4.0, 30, 0}},
       1,
       3.5},
      {"more used than received counts as all used",
       {{3, 10, 2.0, 12, 2}, {3, 10, 4.0, 5, 0}},
       1,
       4.0},
      {"stock out only", {{4, 5, 2.0, 0, 2}, {10, 1, 1.0, 0, 0}}, 1, 0},
      {"no movements", {}, 0, 0},
      {"a chain that comes back on itself ends", {{3, 2, 5.0, 0, 2}, {3, 2, 7.0, 0, 1}}, 1, 6.0},
      {"a deleted record ends the chain", {{3, 2, 5.0, 0, 2}}, 1, 5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSource source;
    // Records are numbered from 1 in the order added, which is how each chain's next fields refer
    // to them.
    for (const Movement& m : c.chain) source.Add(files::kStockTrans, MovementRecord(m));
    // This record follows every chain, so in the last case link 2 points at it and the chain stops
    // there.
    source.Add(files::kStockTrans, Record(kMovementLength, 0xFF));
    // With a laid-out table the result has a value even when nothing qualifies; the no-movements
    // case starts from record 0 and gives 0.
    const std::optional<double> average = AverageCostPrice(source, c.first, kMovements);
    ASSERT_TRUE(average.has_value());
    EXPECT_DOUBLE_EQ(*average, c.average);
  }
}

TEST(StockAverageCost, NeedsTheMovementLayout) {
  FakeSource source;
  source.Add(files::kStockTrans, MovementRecord({3, 1, 1.0, 0, 0}));
  const CatalogTable pending{"STOCK_TRAN", files::kStockTrans,       0, {}, kMovementLength, 0, 42,
                             "STOCK_TRAN", ColumnListState::kPending};
  // A table whose columns are still pending has no offsets to read, so no average is given, not 0.
  EXPECT_FALSE(AverageCostPrice(source, 1, pending).has_value());
}

TEST(StockAverageCost, TheRuleReadsTheCatalogLayout) {
  // Through the rule, with the movement layout of the static catalog.
  const CatalogTable* table = FindTable(BaseTables(), "STOCK_TRAN", '_');
  ASSERT_NE(table, nullptr);
  const CatalogColumn* type = FindColumn(*table, "TYPE", '_');
  const CatalogColumn* quantity = FindColumn(*table, "QUANTITY", '_');
  const CatalogColumn* cost = FindColumn(*table, "COST_PRICE", '_');
  const CatalogColumn* used = FindColumn(*table, "QTY_USED", '_');
  FakeSource source;
  Record stock = StockRecord({"P"});
  // The STOCK record's first-movement field points at record 1, the start of the chain added
  // below.
  stock.U32(kFirstMovement, 1);
  const CatalogColumn column = Column(kSqlDouble, 8, 167, 0);
  if (type == nullptr || quantity == nullptr || cost == nullptr) {
    // Not laid out yet: the value is unknown.
    PreparedRow prepared(table_ids::kStock, stock, source);
    EXPECT_TRUE(Derive(column, prepared.row, source).null);
    return;
  }
  // Without a QTY_USED column the used value is written at offset 0 and then overwritten by the
  // other fields, so nothing counts as used.
  const uint16_t usedAt = used != nullptr ? used->offset : 0;
  source.Add(files::kStockTrans, MovementRecord({3, 4, 1.5, 0, 2}, type->offset, quantity->offset,
                                                cost->offset, usedAt));
  source.Add(files::kStockTrans, MovementRecord({3, 4, 2.5, 0, 0}, type->offset, quantity->offset,
                                                cost->offset, usedAt));
  PreparedRow prepared(table_ids::kStock, stock, source);
  const Value v = Derive(column, prepared.row, source);
  ASSERT_FALSE(v.null);
  // Two receipts of 4 at 1.5 and 2.5 with nothing used average to 2.0.
  EXPECT_DOUBLE_EQ(v.number, 2.0);
}

TEST(StockMovement, TypeText) {
  // Types 1 to 10 each have a two-letter text; 0 and anything above 10 show "XX".
  const std::pair<uint8_t, const char*> cases[] = {{0, "XX"},  {1, "AI"},  {7, "GR"},
                                                   {10, "WO"}, {11, "XX"}, {255, "XX"}};
  for (const auto& [type, text] : cases) {
    FakeSource source;
    // No stock records are added; the type text is derived from the movement record alone.
    PreparedRow prepared(42, Record(kMovementLength).U8(kTypeAt, type), source);
    EXPECT_EQ(Derive(Column(kSqlVarchar, 3, 5, kTypeAt), prepared.row, source).text, text)
        << int{type};
  }
}

// A STOCK_TRAN row over a movement, with the test layout as the row's table.
Value Quantity(const CatalogTable& table, const Record& record) {
  // The row is bound to the table and a local copy of the record, prepared, then derived; the test
  // that uses the catalog layout follows the same order.
  FakeSource source;
  std::vector<uint8_t> buffer = record.Bytes();
  DerivedRow row;
  row.Reset(&table, buffer);
  PrepareDerivedRecord(row, source);
  return Derive(kMovementColumns[1], row, source);
}

TEST(StockMovement, QuantitySignedByDirection) {
  struct Case {
    uint8_t type;
    double stored;
    double shown;
  };
  // Types 1, 3, 5, 7 and 8 show the quantity as positive and types 2, 4, 6, 9 and 10 as negative,
  // whatever the stored sign: -4 under type 3 shows as 4. Types 0 and 11 keep the stored value,
  // sign included.
  const Case cases[] = {
      {1, 4, 4},  {3, 4, 4},   {5, 4, 4},  {7, 4, 4},  {8, 4, 4},   {3, -4, 4},
      {2, 4, -4}, {4, 4, -4},  {6, 4, -4}, {9, 4, -4}, {10, 4, -4}, {4, -4, -4},
      {0, 4, 4},  {0, -4, -4}, {11, 4, 4}, {4, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int{c.type} << " " << c.stored);
    const Value v = Quantity(kMovements, MovementRecord({c.type, c.stored, 0, 0, 0}));
    ASSERT_FALSE(v.null);
    EXPECT_DOUBLE_EQ(v.number, c.shown);
  }
}

TEST(StockMovement, QuantityWithoutAStockTypeOrStored) {
  // A table without a stock movement type: the stored value.
  const CatalogTable plain{"T",
                           0,
                           0,
                           std::span(kMovementColumns).subspan(1, 1),
                           kMovementLength,
                           0,
                           42,
                           "T",
                           ColumnListState::kLaidOut};
  EXPECT_DOUBLE_EQ(Quantity(plain, MovementRecord({4, 4, 0, 0, 0})).number, 4);
  // A TYPE that is not a stock movement type (here an audit transaction type): as stored.
  const CatalogColumn auditTyped[] = {{"TYPE", kSqlVarchar, 4, 0, 0, 0, 1, kTypeAt, ""},
                                      kMovementColumns[1]};
  const CatalogTable audit{
      "T", 0, 0, auditTyped, kMovementLength, 0, 42, "T", ColumnListState::kLaidOut};
  EXPECT_DOUBLE_EQ(Quantity(audit, MovementRecord({4, 4, 0, 0, 0})).number, 4);
  // A null stored value stays null.
  Record empty = MovementRecord({4, 0, 0, 0, 0});
  // Filling all eight bytes of the stored double with 0xFF is how these tests mark a null value.
  for (size_t i = 0; i < 8; ++i) empty.U8(kQuantityAt + i, 0xFF);
  EXPECT_TRUE(Quantity(kMovements, empty).null);
}

TEST(StockMovement, QuantityThroughTheCatalogLayout) {
  // STOCK_TRAN as the catalog lays it out: goods out show a negative QUANTITY.
  const CatalogTable* table = FindTable(BaseTables(), "STOCK_TRAN", '_');
  ASSERT_NE(table, nullptr);
  const CatalogColumn* type = FindColumn(*table, "TYPE", '_');
  const CatalogColumn* quantity = FindColumn(*table, "QUANTITY", '_');
  ASSERT_NE(type, nullptr);
  ASSERT_NE(quantity, nullptr);
  // The catalog's QUANTITY must use the same derivation as the test layout, or this test would
  // check a different rule.
  ASSERT_EQ(quantity->derivation, 271);
  FakeSource source;
  Record record(kMovementLength);
  // Type 4 is one of the types the signed-quantity test shows as negative, so the stored 7 should
  // come out as -7.
  record.Double(quantity->offset, 7).U8(type->offset, 4);
  std::vector<uint8_t> buffer = record.Bytes();
  DerivedRow row;
  row.Reset(table, buffer);
  PrepareDerivedRecord(row, source);
  EXPECT_DOUBLE_EQ(Derive(*quantity, row, source).number, -7);
  EXPECT_EQ(Derive(*type, row, source).text, "GO");
}

}  // namespace
}  // namespace vl40::catalog::testing

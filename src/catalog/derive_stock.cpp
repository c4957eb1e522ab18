// Products: the bill-of-materials walk of STOCK_COMP and the figures of STOCK (components,
// makeup from stock, category name, average cost) and of its stock movements.
//
// The walk goes depth first through an assembly's components. A component that is itself
// an assembly is read from STOCK.DTA (found through STKINDEX.DTA) into the table's record
// buffer, so that the stored columns of its rows read the component; its own components
// follow one level deeper before the next component of its parent. Going back up restores
// the parent's record: the level-0 record from the copy kept at preparation, deeper ones
// by reading them again.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalog/derive_rules.h"
#include "develop/bytes.h"

namespace vl40::catalog {

namespace {

// STOCK.DTA fields.
constexpr size_t kStockCodeWidth = 31;
constexpr size_t kComponentCodes = 153;
constexpr size_t kComponentCodeWidth = 31;
constexpr size_t kComponents = 50;
constexpr size_t kComponentQuantities = 2550;
constexpr size_t kIgnoreStockLevel = 3870;
constexpr size_t kStockCategory = 3879;
constexpr size_t kQtyInStock = 5327;
constexpr size_t kQtyAllocated = 5343;
constexpr size_t kFirstMovement = 5367;
// STKTRANS.DTA: the next movement of the same product.
constexpr size_t kNextMovement = 167;

// The walk does not descend below this level.
constexpr uint32_t kDeepestLevel = 99;
constexpr size_t kWidestIndent = 22;
// Quantities closer to zero than this count as zero.
constexpr double kNearZero = 5e-9;
// The rule that decodes a stock movement's type.
constexpr uint16_t kStockTypeRule = 5;

// ---------------------------------------------------------------------------
// Fields of a record held as bytes (the current record, a component, a movement): a field
// that does not lie wholly inside the record reads as zero or as empty text.

uint8_t ByteAt(std::span<const uint8_t> record, size_t offset) {
  return offset < record.size() ? record[offset] : 0;
}

uint32_t U32At(std::span<const uint8_t> record, size_t offset) {
  return offset + 4 <= record.size() ? develop::DecodeU32(record.data() + offset) : 0;
}

double DoubleAt(std::span<const uint8_t> record, size_t offset) {
  return offset + 8 <= record.size() ? develop::DecodeDouble(record.data() + offset) : 0.0;
}

// Text of at most `width` bytes up to its first NUL, trailing blanks removed.
std::string_view TextAt(std::span<const uint8_t> record, size_t offset, size_t width) {
  if (offset >= record.size()) return {};
  width = std::min(width, record.size() - offset);
  const auto* begin = reinterpret_cast<const char*>(record.data() + offset);
  const void* nul = std::memchr(begin, 0, width);
  const size_t n =
      nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - begin) : width;
  return TrimRight(std::string_view(begin, n));
}

bool IsDeleted(std::span<const uint8_t> record) {
  return !record.empty() &&
         std::all_of(record.begin(), record.end(), [](uint8_t b) { return b == 0xFF; });
}

// ---------------------------------------------------------------------------
// Component entries of a STOCK.DTA record

size_t EntryOffset(size_t entry) {
  return kComponentCodes + kComponentCodeWidth * entry;
}

// An entry is blank when its code begins with a blank or a NUL (or lies outside the record).
bool EntryBlank(std::span<const uint8_t> record, size_t entry) {
  const size_t at = EntryOffset(entry);
  if (entry >= kComponents || at >= record.size()) return true;
  return record[at] == ' ' || record[at] == 0;
}

std::string_view ComponentCode(std::span<const uint8_t> record, size_t entry) {
  if (entry >= kComponents) return {};
  return TextAt(record, EntryOffset(entry), kComponentCodeWidth);
}

double ComponentQuantity(std::span<const uint8_t> record, size_t entry) {
  if (entry >= kComponents) return 0.0;
  return DoubleAt(record, kComponentQuantities + 8 * entry);
}

// The walk's rows of a record: its entries up to the first blank one.
uint32_t ComponentCount(std::span<const uint8_t> record) {
  uint32_t count = 0;
  while (count < kComponents && !EntryBlank(record, count)) ++count;
  return count;
}

// Whether any of the 50 entries holds a code (not only those before the first blank one).
bool HasAnyComponent(std::span<const uint8_t> record) {
  for (size_t entry = 0; entry < kComponents; ++entry) {
    if (!EntryBlank(record, entry)) return true;
  }
  return false;
}

std::string_view StockCode(std::span<const uint8_t> record) {
  return TextAt(record, 0, kStockCodeWidth);
}

// Reads STOCK.DTA record `number` into `out` (at least `size` bytes, zero past the file's
// record). False when it cannot be read or is deleted: such a record is never used.
bool ReadStockRecord(DeriveSource& source, uint32_t number, size_t size,
                     std::vector<uint8_t>& out) {
  const int32_t length = source.RecordLength(files::kStock);
  if (number == 0 || length <= 0) return false;
  out.assign(std::max(size, static_cast<size_t>(length)), 0);
  if (!source.ReadRecord(files::kStock, number, out)) return false;
  return !IsDeleted(std::span<const uint8_t>(out).first(static_cast<size_t>(length)));
}

// The record number of the level-0 record: the engine's, or found by its code when the
// record was handed over without one.
uint32_t OwnRecordNumber(DeriveSource& source, uint32_t recordNumber,
                         std::span<const uint8_t> record) {
  if (recordNumber != 0) return recordNumber;
  const std::string_view code = StockCode(record);
  return code.empty() ? 0 : source.FindText(files::kStockIndex, code);
}

// ---------------------------------------------------------------------------
// The walk

// Whether record `number` is already on the path from the level-0 record to the current
// one: descending into it again would repeat the path without end.
bool OnPath(const DerivedRow& row, uint32_t number) {
  if (number == row.topRecordNumber || number == row.recordNumber) return true;
  return std::any_of(row.stack.begin(), row.stack.end(),
                     [number](const BomState& state) { return state.recordNumber == number; });
}

// Descends into the current row's component when it is an assembly that can be read and is
// not on the path already; otherwise the row stays a leaf and nothing changes.
bool Descend(DerivedRow& row, DeriveSource& source) {
  if (row.level >= kDeepestLevel) return false;
  const std::string_view code = ComponentCode(row.record, row.rowCounter);
  if (code.empty()) return false;
  const uint32_t number = source.FindText(files::kStockIndex, code);
  if (number == 0 || OnPath(row, number)) return false;
  std::vector<uint8_t> component;
  if (!ReadStockRecord(source, number, row.record.size(), component)) return false;
  const uint32_t count = ComponentCount(component);
  if (count == 0) return false;

  row.stack.push_back(BomState{row.recordNumber, row.rowCounter, row.rowCount, row.multiplier});
  row.multiplier *= ComponentQuantity(row.record, row.rowCounter);
  std::memcpy(row.record.data(), component.data(), row.record.size());
  row.recordNumber = number;
  ++row.level;
  row.rowCounter = 0;
  row.rowCount = count;
  return true;
}

// Goes back to the parent's row. A parent record that can no longer be read gives no
// further rows: its counter is put at its end, so the caller goes on upward.
void Ascend(DerivedRow& row, DeriveSource& source) {
  const BomState state = row.stack.back();
  row.stack.pop_back();
  --row.level;
  row.recordNumber = state.recordNumber;
  row.rowCounter = state.rowCounter;
  row.rowCount = state.rowCount;
  row.multiplier = state.multiplier;
  if (row.level == 0) {
    const size_t n = std::min(row.record.size(), row.topRecord.size());
    std::memcpy(row.record.data(), row.topRecord.data(), n);
    return;
  }
  std::vector<uint8_t> parent;
  if (ReadStockRecord(source, state.recordNumber, row.record.size(), parent)) {
    std::memcpy(row.record.data(), parent.data(), row.record.size());
  } else {
    row.rowCounter = row.rowCount;
  }
}

// ---------------------------------------------------------------------------
// Makeup from stock

// How many of the assembly in `top` can be made from stock. Depth first over the
// components with an explicit path (a deep bill must not exhaust the call stack); each
// record's makeup is computed once, and a component already on the path counts with a
// makeup of 0.
double QuantityMakeup(DeriveSource& source, std::span<const uint8_t> top, uint32_t topNumber) {
  if (ByteAt(top, kIgnoreStockLevel) != 0) return 0.0;

  struct Frame {
    std::vector<uint8_t> record;
    uint32_t number = 0;
    size_t entry = 0;
    double smallest = 0.0;
    bool taken = false;
  };
  auto take = [](Frame& frame, double figure) {
    frame.smallest = frame.taken ? std::min(frame.smallest, figure) : figure;
    frame.taken = true;
    ++frame.entry;
  };
  // The figure of the frame's current entry, whose record is `component` and whose own
  // makeup is `makeup`.
  auto figure = [](const Frame& frame, std::span<const uint8_t> component, double makeup) {
    const double quantity = ComponentQuantity(frame.record, frame.entry);
    if (!(quantity > kNearZero)) return 0.0;
    const double available =
        DoubleAt(component, kQtyInStock) + makeup - DoubleAt(component, kQtyAllocated);
    return available < kNearZero ? 0.0 : available / quantity;
  };

  std::map<uint32_t, double> computed;
  std::vector<Frame> path;
  path.push_back(Frame{std::vector<uint8_t>(top.begin(), top.end()), topNumber});
  std::vector<uint8_t> component;
  for (;;) {
    Frame& frame = path.back();
    if (frame.entry >= kComponents) {
      const double makeup = frame.taken ? frame.smallest : 0.0;
      if (frame.number != 0) computed[frame.number] = makeup;
      const std::vector<uint8_t> finished = std::move(frame.record);
      path.pop_back();
      if (path.empty()) return makeup;
      take(path.back(), figure(path.back(), finished, makeup));
      continue;
    }
    if (EntryBlank(frame.record, frame.entry)) {
      ++frame.entry;
      continue;
    }
    const uint32_t number =
        source.FindText(files::kStockIndex, ComponentCode(frame.record, frame.entry));
    // A component that cannot be found leaves nothing to make the assembly from.
    if (!ReadStockRecord(source, number, 0, component)) {
      take(frame, 0.0);
      continue;
    }
    if (ByteAt(component, kIgnoreStockLevel) != 0) {
      ++frame.entry;
      continue;
    }
    if (const auto done = computed.find(number); done != computed.end()) {
      take(frame, figure(frame, component, done->second));
      continue;
    }
    const bool cyclic = std::any_of(path.begin(), path.end(),
                                    [number](const Frame& f) { return f.number == number; });
    if (cyclic) {
      take(frame, figure(frame, component, 0.0));
      continue;
    }
    path.push_back(Frame{component, number});  // `frame` is not used past this point
  }
}

// ---------------------------------------------------------------------------
// Stock movements

// Direction of a stock movement type: AI, GI, MI, GR (goods returned by a customer) and
// DI bring stock in; AO, GO, MO, DO and WO take it out; other codes are unknown (0).
int MovementDirection(int64_t type) {
  switch (type) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
      return 1;
    case 2:
    case 4:
    case 6:
    case 9:
    case 10:
      return -1;
    default:
      return 0;
  }
}

const CatalogColumn* ColumnOf(const CatalogTable* table, std::string_view name) {
  return table != nullptr ? FindColumn(*table, name, '_') : nullptr;
}

// ---------------------------------------------------------------------------
// Rules

// 111: the level-0 record's stock code, on deeper rows too.
void AssemblyCode(const RuleContext& c, DerivedValue& out) {
  const bool deeper = c.row.level > 0 && !c.row.topRecord.empty();
  const std::span<const uint8_t> record =
      deeper ? std::span<const uint8_t>(c.row.topRecord) : c.Record();
  const size_t width = c.column.length > 0 ? static_cast<size_t>(c.column.length) : kStockCodeWidth;
  out.SetText(TextAt(record, c.Offset(), width));
}

// 112
void ComponentCodeRule(const RuleContext& c, DerivedValue& out) {
  out.SetText(ComponentCode(c.Record(), c.row.rowCounter));
}

// 113: two blanks per level (at most 22), then the code.
void ComponentCodeIndent(const RuleContext& c, DerivedValue& out) {
  std::string text(std::min<size_t>(2 * static_cast<size_t>(c.row.level), kWidestIndent), ' ');
  text += ComponentCode(c.Record(), c.row.rowCounter);
  out.SetText(text);
}

// 114: the quantity per level-0 assembly.
void ComponentQty(const RuleContext& c, DerivedValue& out) {
  out.SetNumber(ComponentQuantity(c.Record(), c.row.rowCounter) * c.row.multiplier);
}

// 115
void ComponentLevel(const RuleContext& c, DerivedValue& out) {
  out.SetInteger(c.row.level);
}

// 116
void HasNoComponent(const RuleContext& c, DerivedValue& out) {
  out.SetInteger(HasAnyComponent(c.Record()) ? 0 : 1);
}

// 308
void HasBom(const RuleContext& c, DerivedValue& out) {
  out.SetText(HasAnyComponent(c.Record()) ? "Y" : " ");
}

// 118
void QtyMakeup(const RuleContext& c, DerivedValue& out) {
  const uint32_t number = OwnRecordNumber(c.source, c.row.recordNumber, c.Record());
  out.SetNumber(QuantityMakeup(c.source, c.Record(), number));
}

// 166: STKCAT.DTA holds the category's name as its record's only stored field; its place
// comes from the STOCK_CAT layout when that is laid out.
void StockCatName(const RuleContext& c, DerivedValue& out) {
  out.SetText("");
  const uint16_t number = c.U16(kStockCategory);
  const int32_t length = c.source.RecordLength(files::kStockCat);
  if (number == 0 || length <= 0) return;
  size_t offset = 0;
  size_t width = static_cast<size_t>(length);
  if (const CatalogColumn* name = ColumnOf(FindTable(BaseTables(), "STOCK_CAT", '_'), "NAME")) {
    offset = name->offset;
    width = static_cast<size_t>(std::max<int16_t>(name->length, 0));
  }
  std::vector<uint8_t> record(static_cast<size_t>(length), 0);
  if (!c.source.ReadRecord(files::kStockCat, number, record) || IsDeleted(record)) return;
  out.SetText(TextAt(record, offset, width));
}

// 167
void AverageCost(const RuleContext& c, DerivedValue& out) {
  const CatalogTable* movements = FindTable(BaseTables(), "STOCK_TRAN", '_');
  if (movements == nullptr) return;
  if (const std::optional<double> cost =
          AverageCostPrice(c.source, c.U32(kFirstMovement), *movements)) {
    out.SetNumber(*cost);
  }
}

// 5
void StockTranType(const RuleContext& c, DerivedValue& out) {
  out.SetText(StockTransactionTypeText(c.Byte(c.Offset())));
}

// 271: a movement's quantity, positive for stock in and negative for stock out, whatever
// sign it was stored with; as stored when the table has no stock movement type.
void SignedQuantity(const RuleContext& c, DerivedValue& out) {
  const std::span<const uint8_t> record = c.Record();
  if (c.Offset() + 8 > record.size()) return;
  if (IsDeleted(record.subspan(c.Offset(), 8))) return;  // a null stored value
  double quantity = c.Double(c.Offset());
  const CatalogColumn* type = ColumnOf(c.row.table, "TYPE");
  if (type != nullptr && type->derivation == kStockTypeRule && quantity != 0.0) {
    const int direction = MovementDirection(c.Byte(type->offset));
    if (direction > 0) quantity = std::fabs(quantity);
    if (direction < 0) quantity = -std::fabs(quantity);
  }
  out.SetNumber(quantity);
}

constexpr RuleEntry kStockRules[] = {
    {5, StockTranType},         {111, AssemblyCode},   {112, ComponentCodeRule},
    {113, ComponentCodeIndent}, {114, ComponentQty},   {115, ComponentLevel},
    {116, HasNoComponent},      {118, QtyMakeup},      {166, StockCatName},
    {167, AverageCost},         {271, SignedQuantity}, {308, HasBom},
};

}  // namespace

// The average cost of the stock in hand: the cost prices of the movements that brought
// stock in, weighted by the quantity of each not yet used by later movements out. When
// none of it is left, the average over everything that came in; 0 when nothing came in.
// Null (nullopt) when the movement layout lacks the type, quantity or cost price. The
// chain ends at 0, at a record that cannot be read or is deleted, and at a movement
// already taken (a chain that comes back on itself).
std::optional<double> AverageCostPrice(DeriveSource& source, uint32_t firstMovement,
                                       const CatalogTable& movements) {
  const CatalogColumn* type = ColumnOf(&movements, "TYPE");
  const CatalogColumn* quantity = ColumnOf(&movements, "QUANTITY");
  const CatalogColumn* cost = ColumnOf(&movements, "COST_PRICE");
  const CatalogColumn* used = ColumnOf(&movements, "QTY_USED");
  if (type == nullptr || quantity == nullptr || cost == nullptr) return std::nullopt;

  const int32_t length = source.RecordLength(files::kStockTrans);
  if (length <= 0) return 0.0;
  std::vector<uint8_t> record(static_cast<size_t>(length), 0);
  std::set<uint32_t> seen;
  double heldQuantity = 0.0, heldValue = 0.0, inQuantity = 0.0, inValue = 0.0;
  for (uint32_t next = firstMovement; next != 0 && seen.insert(next).second;) {
    if (!source.ReadRecord(files::kStockTrans, next, record) || IsDeleted(record)) break;
    next = U32At(record, kNextMovement);
    if (MovementDirection(ByteAt(record, type->offset)) <= 0) continue;
    const double in = DoubleAt(record, quantity->offset);
    if (!(in > kNearZero)) continue;
    const double price = DoubleAt(record, cost->offset);
    const double consumed =
        used != nullptr ? std::clamp(DoubleAt(record, used->offset), 0.0, in) : 0.0;
    inQuantity += in;
    inValue += in * price;
    heldQuantity += in - consumed;
    heldValue += (in - consumed) * price;
  }
  if (heldQuantity > kNearZero) return heldValue / heldQuantity;
  if (inQuantity > kNearZero) return inValue / inQuantity;
  return 0.0;
}

std::span<const RuleEntry> StockRules() {
  return kStockRules;
}

// Starts the walk of the record just read into row.record, whose number the caller has put
// in row.recordNumber.
uint32_t PrepareStockCompRecord(DerivedRow& row, DeriveSource& source) {
  row.stack.clear();
  row.level = 0;
  row.multiplier = 1.0;
  row.topRecord.assign(row.record.begin(), row.record.end());
  row.topRecordNumber = OwnRecordNumber(source, row.recordNumber, row.record);
  row.assemblyCode = std::string(StockCode(row.record));
  row.rowCounter = 0;
  row.rowCount = ComponentCount(row.record);
  return row.rowCount;
}

bool NextStockCompRow(DerivedRow& row, DeriveSource& source) {
  if (row.rowCount == 0) return false;
  // A component that is an assembly: its first component is the next row.
  if (Descend(row, source)) return true;
  for (;;) {
    ++row.rowCounter;
    if (row.rowCounter < row.rowCount) return true;
    if (row.level == 0) {
      row.rowCounter = 0;
      return false;
    }
    Ascend(row, source);
  }
}

}  // namespace vl40::catalog

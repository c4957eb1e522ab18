// The audit trail: transaction types, amounts signed by the side of their transaction type,
// journal lines, fields a split takes from its header, outstanding and payment amounts,
// aged balances, report-criteria dates and flags, bank and deposit flags, the transaction
// number of a header, bank statement line amounts and the CIS reconciled flag.
//
// HEADER.DTA and SPLITS.DTA hold the transactions (HEADERHI.DTH and SPLITSHI.DTH the
// cleared ones, with the same layouts); USAGE.DTA the allocations of payments to splits.
#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "catalog/derive_rules.h"
#include "develop/bytes.h"
#include "develop/dates.h"

namespace vl40::catalog {

namespace {

using develop::DecodeDouble;
using develop::DecodeU16;
using develop::DecodeU32;

// HEADER.DTA.
constexpr size_t kHeaderType = 0;
// Byte offsets into a HEADER.DTA record. They are used on the current row's record and on a
// split's header fetched through SplitHeader. The amount doubles from kHeaderNet to
// kHeaderForeignPaid are 8 bytes wide and lie 8 apart.
constexpr size_t kHeaderAccount = 1;
constexpr size_t kHeaderBank = 10;
constexpr size_t kHeaderReference = 19;
constexpr size_t kHeaderDetails = 50;
constexpr size_t kHeaderBankReconciled = 111;
constexpr size_t kHeaderDate = 148;
constexpr size_t kHeaderNet = 152;
constexpr size_t kHeaderTax = 160;
constexpr size_t kHeaderPaid = 168;
constexpr size_t kHeaderForeignNet = 176;
constexpr size_t kHeaderForeignTax = 184;
constexpr size_t kHeaderForeignPaid = 192;
constexpr size_t kHeaderFirstSplit = 204;
constexpr size_t kHeaderNextInGroup = 224;
constexpr size_t kHeaderDeleted = 236;
constexpr size_t kHeaderDisputed = 317;
constexpr size_t kHeaderExcluded = 498;
constexpr size_t kHeaderDeposit = 637;
// SPLITS.DTA.
constexpr size_t kSplitType = 0;
// Byte offsets into a SPLITS.DTA record. The six amount doubles lie 8 apart from kSplitNet.
// kSplitNext and kSplitFirstUsage hold 32-bit record numbers that start the chains walked in the
// aging code.
constexpr size_t kSplitNominal = 1;
constexpr size_t kSplitDetails = 10;
constexpr size_t kSplitDate = 107;
constexpr size_t kSplitNet = 119;
constexpr size_t kSplitTax = 127;
constexpr size_t kSplitPaid = 135;
constexpr size_t kSplitForeignNet = 143;
constexpr size_t kSplitForeignTax = 151;
constexpr size_t kSplitForeignPaid = 159;
constexpr size_t kSplitNext = 179;
constexpr size_t kSplitFirstUsage = 187;
constexpr size_t kSplitDisputed = 210;
constexpr size_t kSplitTranNumber = 277;
// USAGE.DTA.
constexpr size_t kUsageDate = 126;
// USAGE.DTA allocation fields: a 16-bit date, the base and foreign amounts as doubles, and the
// 32-bit number of the next allocation of the same split, where 0 ends the chain.
constexpr size_t kUsageAmount = 128;
constexpr size_t kUsageForeignAmount = 136;
constexpr size_t kUsageNext = 168;
// BANK.DTA, NOMINAL.DTA and the setup record.
constexpr size_t kBankInactive = 535;
constexpr size_t kNominalTypeFlags = 91;
constexpr uint8_t kNominalBankFlag = 2;
constexpr size_t kNominalName = 9;
constexpr size_t kNominalNameWidth = 61;
constexpr size_t kSetupSalesAgingMode = 655;
constexpr size_t kSetupSalesAgingLimits = 840;
constexpr size_t kSetupPurchaseAgingMode = 959;
constexpr size_t kSetupPurchaseAgingLimits = 984;
constexpr size_t kSetupCashRegisterBank = 13937;
// BKSTLN.DTA (bank statement lines).
constexpr size_t kLineTranNumber = 13;
// A nonzero 16-bit value at kLineGrouped makes the statement line's amount the sum of its header's
// whole group, not one header.
constexpr size_t kLineGrouped = 17;

constexpr size_t kCodeWidth = 9;
constexpr size_t kReferenceWidth = 31;
constexpr size_t kDetailsWidth = 61;
// Outstanding amounts whose size is below kTiny count as settled and are not aged, so rounding
// residue does not fill a bucket.
constexpr double kTiny = 5e-9;

enum class Side { kNone, kDebit, kCredit };

// Types in neither list give kNone. SignedByMode then outputs the value for both the debit and the
// credit modes and leaves it unsigned in mode 3.
Side SideOfType(int type) {
  switch (type) {
    case SI:
    case PC:
    case PP:
    case PA:
    case PD:
    case BR:
    case CR:
    case JD:
    case VR:
    case SP:
      return Side::kDebit;
    case SC:
    case SR:
    case SA:
    case SD:
    case PI:
    case BP:
    case CP:
    case JC:
    case VP:
    case PR:
      return Side::kCredit;
    default:
      return Side::kNone;
  }
}

bool IsJournalRow(const DerivedRow& row) {
  return row.kind == RowKind::kAuditJournal;
}

// The side of the current row: a journal line after the first takes the other side.
Side RowSide(const RuleContext& c, int type) {
  // Example: an SI split is a debit, so journal row 0 is a debit and rows 1 and 2 are credits.
  // kNone stays kNone on every row.
  Side side = SideOfType(type);
  if (IsJournalRow(c.row) && c.row.rowCounter > 0) {
    if (side == Side::kDebit) {
      side = Side::kCredit;
    } else if (side == Side::kCredit) {
      side = Side::kDebit;
    }
  }
  return side;
}

// Modes 1 debit value, 2 credit value, 3 signed (credits negative), 4 unchanged.
void SignedByMode(const RuleContext& c, int type, double value, int mode, DerivedValue& out) {
  // Returning before SetNumber leaves the value NULL. This is how the debit-only and credit-only
  // columns blank the other side. Mode 4 and any unknown mode pass the value through.
  const Side side = RowSide(c, type);
  switch (mode) {
    case 1:
      if (side == Side::kCredit) return;  // NULL
      break;
    case 2:
      if (side == Side::kDebit) return;
      break;
    case 3:
      if (side == Side::kCredit) value = -value;
      break;
    default:
      break;
  }
  out.SetNumber(value);
}

// Headers and splits both keep the transaction type in byte 0, so the same call serves both kinds
// of row.
int TypeOf(const RuleContext& c) {
  return c.Byte(0);
}

// FieldAt and TextIn read records other than the current row, such as a fetched header, where the
// RuleContext accessors do not apply.
double FieldAt(const uint8_t* record, size_t offset) {
  return DecodeDouble(record + offset);
}

// Stops at the first NUL or at `width` bytes, whichever comes first. Trailing blanks are kept, so
// callers trim with TrimRight.
std::string_view TextIn(const uint8_t* record, size_t offset, size_t width) {
  const auto* begin = reinterpret_cast<const char*>(record + offset);
  size_t n = 0;
  while (n < width && begin[n] != '\0') ++n;
  return {begin, n};
}

// --- Stored amounts signed by the record's type (57-59 splits, 71-73 headers) ---

template <int Mode>
void StoredSigned(const RuleContext& c, DerivedValue& out) {
  // The amount is read at the column's own catalog offset, so one template serves the split
  // columns 57-59 and the header columns 71-73.
  SignedByMode(c, TypeOf(c), c.Double(c.Offset()), Mode, out);
}

// Net + tax of a split (61-64) or a header (75-78); 352/353 in foreign currency.
template <int Mode>
void SplitGross(const RuleContext& c, DerivedValue& out) {
  // The gross is rounded to two places before signing, so a debit or credit column never shows the
  // binary residue of net + tax.
  SignedByMode(c, TypeOf(c), Round2(c.Double(kSplitNet) + c.Double(kSplitTax)), Mode, out);
}
template <int Mode>
void HeaderGross(const RuleContext& c, DerivedValue& out) {
  SignedByMode(c, TypeOf(c), Round2(c.Double(kHeaderNet) + c.Double(kHeaderTax)), Mode, out);
}
void HeaderForeignGross(const RuleContext& c, DerivedValue& out) {
  SignedByMode(c, TypeOf(c), Round2(c.Double(kHeaderForeignNet) + c.Double(kHeaderForeignTax)), 3,
               out);
}
void SplitForeignGross(const RuleContext& c, DerivedValue& out) {
  SignedByMode(c, TypeOf(c), Round2(c.Double(kSplitForeignNet) + c.Double(kSplitForeignTax)), 3,
               out);
}

// --- Journal lines (31-36) ---

uint32_t LineCount(const DerivedRow& row) {
  // rowCount holds the number of journal lines the current split gives, which JournalLineCount
  // decides by transaction type.
  return row.rowCount;
}

// Example with net 100 and tax 20: on a three-line split, row 0 gives 120, row 1 gives 100 and row
// 2 gives 20. On a two-line split both rows give 120. A non-journal row always gives 120.
double JournalAmount(const RuleContext& c, size_t netOffset, size_t taxOffset) {
  const double net = c.Double(netOffset);
  const double tax = c.Double(taxOffset);
  if (!IsJournalRow(c.row) || c.row.rowCounter == 0) return Round2(net + tax);
  if (LineCount(c.row) == 3) return c.row.rowCounter == 1 ? net : tax;
  return Round2(net + tax);
}

template <int Mode>
void JournalLineAmount(const RuleContext& c, DerivedValue& out) {
  SignedByMode(c, TypeOf(c), JournalAmount(c, kSplitNet, kSplitTax), Mode, out);
}

void JournalForeignAmount(const RuleContext& c, DerivedValue& out) {
  SignedByMode(c, TypeOf(c), JournalAmount(c, kSplitForeignNet, kSplitForeignTax), 3, out);
}

// The nominal code of the current journal line. Row 0 is the control or bank side, row 1 is the
// split's own nominal and row 2 is the tax control. A type that sets no code for its line falls
// back to the split's own code.
void JournalNominalCode(const RuleContext& c, DerivedValue& out) {
  const int type = TypeOf(c);
  const uint32_t line = IsJournalRow(c.row) ? c.row.rowCounter : 0;
  const std::string_view own = TrimRight(c.Text(kSplitNominal, kCodeWidth));
  // Each lambda writes the value itself, and `return control(...)` ends the function with it.
  auto control = [&](ControlAccount account) { out.SetText(c.source.ControlAccountCode(account)); };
  // When the split's header cannot be found the bank code is empty text, not NULL.
  auto bank = [&] {
    const uint8_t* header = SplitHeader(c);
    out.SetText(header != nullptr ? TrimRight(TextIn(header, kHeaderBank, kCodeWidth))
                                  : std::string_view());
  };
  if (line == 1) {
    out.SetText(own);
    return;
  }
  // JD and JC give a single line, row 0, which reaches the default branch and shows the split's
  // own nominal.
  switch (type) {
    case SI:
    case SC:
      if (line == 0) return control(ControlAccount::kDebtors);
      return control(ControlAccount::kSalesTax);
    case SR:
    case SA:
    case SD:
    case SP:
      if (line == 0) return control(ControlAccount::kDebtors);
      break;
    case PI:
    case PC:
      if (line == 0) return control(ControlAccount::kCreditors);
      return control(ControlAccount::kPurchaseTax);
    case PP:
    case PA:
    case PD:
    case PR:
      if (line == 0) return control(ControlAccount::kCreditors);
      break;
    case BP:
    case CP:
    case VP:
      if (line == 0) return bank();
      return control(ControlAccount::kPurchaseTax);
    case BR:
    case CR:
    case VR:
      if (line == 0) return bank();
      return control(ControlAccount::kSalesTax);
    default:
      break;
  }
  out.SetText(own);
}

// --- Fields a split takes from its header (48-50, 52) and their header forms (65, 80) ---

// Sales, purchase or bank account of a header: its account reference, or for bank and
// journal entries without one, its bank code.
std::string_view AccountOfHeader(const uint8_t* header) {
  // Returns the account reference when it is not blank. Otherwise it returns the bank code, which
  // is what bank and journal entries carry.
  const std::string_view account = TrimRight(TextIn(header, kHeaderAccount, kCodeWidth));
  if (!account.empty()) return account;
  return TrimRight(TextIn(header, kHeaderBank, kCodeWidth));
}

void HeaderAccount(const RuleContext& c, DerivedValue& out) {
  // On a header row the current record is itself the header.
  out.SetText(AccountOfHeader(c.row.record.data()));
}

void SplitAccount(const RuleContext& c, DerivedValue& out) {
  // When no header is found the value stays NULL.
  if (const uint8_t* header = SplitHeader(c)) out.SetText(AccountOfHeader(header));
}

void SplitHeaderText(const RuleContext& c, DerivedValue& out, size_t offset, size_t width) {
  if (const uint8_t* header = SplitHeader(c)) out.SetText(TrimRight(TextIn(header, offset, width)));
}

void SplitBankCode(const RuleContext& c, DerivedValue& out) {
  SplitHeaderText(c, out, kHeaderBank, kCodeWidth);
}

void SplitReference(const RuleContext& c, DerivedValue& out) {
  SplitHeaderText(c, out, kHeaderReference, kReferenceWidth);
}

// The text a summary statement shows for the split: the ledger text of its kind of
// transaction, or its details.
void StatementText(const RuleContext& c, DerivedValue& out) {
  // Maps the type to LedgerText's index: invoices 0, credits 1, discounts 2, and payments,
  // receipts and payments on account 3. Example: SC uses text 1. A blank ledger text, or a type
  // with none, falls back to the split's details.
  int which = -1;
  switch (TypeOf(c)) {
    case SI:
    case PI:
      which = 0;
      break;
    case SC:
    case PC:
      which = 1;
      break;
    case SD:
    case PD:
      which = 2;
      break;
    case SR:
    case SA:
    case PP:
    case PA:
    case SP:
    case PR:
      which = 3;
      break;
    default:
      break;
  }
  const std::string_view text = which >= 0 ? TrimRight(c.source.LedgerText(which)) : "";
  out.SetText(!text.empty() ? text : TrimRight(c.Text(kSplitDetails, kDetailsWidth)));
}

// The name of the bank account whose code the header holds: the name of the nominal
// account of that code, as the program's lists show bank accounts.
void BankName(const RuleContext& c, DerivedValue& out) {
  // An empty bank code gives empty text rather than NULL. The same holds when the code is not in
  // the nominal index or its record cannot be read.
  const std::string_view code = TrimRight(c.Text(kHeaderBank, kCodeWidth));
  if (code.empty()) {
    out.SetText("");
    return;
  }
  const uint32_t record = c.source.FindText(files::kNominalIndex, code);
  const int32_t length = c.source.RecordLength(files::kNominal);
  // A negative record length clamps to an empty buffer, which then fails the size check below. The
  // size check also ensures the whole name field lies inside the record.
  std::vector<uint8_t> nominal(static_cast<size_t>(std::max(length, 0)), 0);
  if (record == 0 || nominal.size() < kNominalName + kNominalNameWidth ||
      !c.source.ReadRecord(files::kNominal, record, nominal)) {
    out.SetText("");
    return;
  }
  out.SetText(TrimRight(TextIn(nominal.data(), kNominalName, kNominalNameWidth)));
}

// --- Outstanding and payment (66-69) ---

double Outstanding(int type, double net, double tax, double paid) {
  // Invoices give net + tax - paid as is. Credits, payments on account and the SP and PR types
  // give it negated. All other types give 0. Example: an SC with net 50, tax 10 and paid 20 gives
  // -40.
  const double a = net + tax - paid;
  switch (type) {
    case SI:
    case PI:
      return Round2(a);
    case SC:
    case SA:
    case PC:
    case PA:
    case SP:
    case PR:
      return Round2(-a);
    default:
      return 0;
  }
}

void HeaderOutstanding(const RuleContext& c, DerivedValue& out) {
  out.SetNumber(
      Outstanding(TypeOf(c), c.Double(kHeaderNet), c.Double(kHeaderTax), c.Double(kHeaderPaid)));
}

void SplitOutstanding(const RuleContext& c, DerivedValue& out) {
  out.SetNumber(
      Outstanding(TypeOf(c), c.Double(kSplitNet), c.Double(kSplitTax), c.Double(kSplitPaid)));
}

// A header whose reference, trimmed and compared case-insensitively over its first kCodeWidth
// characters, equals "CANCEL" gives 0. Otherwise receipts and payments give their rounded gross
// and every other type gives 0.
double Payment(int type, const uint8_t* header, double net, double tax) {
  if (header != nullptr &&
      EqualNoCase(TrimRight(TextIn(header, kHeaderReference, kCodeWidth)), "CANCEL")) {
    return 0;
  }
  switch (type) {
    case SR:
    case SA:
    case PP:
    case PA:
    case SP:
    case PR:
      return Round2(net + tax);
    default:
      return 0;
  }
}

void HeaderPayment(const RuleContext& c, DerivedValue& out) {
  // A header row passes its own record as the header checked for CANCEL.
  out.SetNumber(
      Payment(TypeOf(c), c.row.record.data(), c.Double(kHeaderNet), c.Double(kHeaderTax)));
}

void SplitPayment(const RuleContext& c, DerivedValue& out) {
  // A split whose header cannot be found gets a null header pointer, so the CANCEL test is skipped
  // and only the type decides.
  out.SetNumber(Payment(TypeOf(c), SplitHeader(c), c.Double(kSplitNet), c.Double(kSplitTax)));
}

// --- Aging (81-98, 360-370) ---

struct AgingFields {
  // Field offsets that let ComputeAging read the same amounts from either the header layout or the
  // split layout.
  size_t date, net, tax, paid, foreignNet, foreignTax, foreignPaid;
};
constexpr AgingFields kHeaderAging{kHeaderDate,       kHeaderNet,        kHeaderTax,
                                   kHeaderPaid,       kHeaderForeignNet, kHeaderForeignTax,
                                   kHeaderForeignPaid};
constexpr AgingFields kSplitAging{kSplitDate,       kSplitNet,        kSplitTax,        kSplitPaid,
                                  kSplitForeignNet, kSplitForeignTax, kSplitForeignPaid};

// Only invoices, credits, payments on account and the SP and PR types are aged. Receipts, payments
// and journals keep every aged amount at zero.
bool IsSalesAged(int type) {
  return type == SI || type == SC || type == SA || type == SP;
}
bool IsPurchaseAged(int type) {
  return type == PI || type == PC || type == PA || type == PR;
}

// Subtracts from `gross` the allocations of one split dated up to the cut-off date.
void SubtractAllocations(DeriveSource& source, const uint8_t* split, int16_t usageFile,
                         uint16_t cutoff, bool foreign, double& outstanding) {
  // Returns at once when the usage record cannot hold the next link. The `seen` set and the
  // `count` bound end a chain that loops or points past the file. Allocations dated after the
  // cut-off are skipped, but the walk goes on past them.
  const int32_t length = source.RecordLength(usageFile);
  if (length < static_cast<int32_t>(kUsageNext + 4)) return;
  std::vector<uint8_t> usage(static_cast<size_t>(length), 0);
  const uint32_t count = source.RecordCount(usageFile);
  std::set<uint32_t> seen;
  for (uint32_t next = DecodeU32(split + kSplitFirstUsage); next != 0 && next <= count;
       next = DecodeU32(usage.data() + kUsageNext)) {
    if (!seen.insert(next).second || !source.ReadRecord(usageFile, next, usage)) break;
    if (DecodeU16(usage.data() + kUsageDate) > cutoff) continue;
    const double amount =
        DecodeDouble(usage.data() + (foreign ? kUsageForeignAmount : kUsageAmount));
    outstanding = Round2(outstanding - amount);
  }
}

// Months between two dates' months (reference minus transaction).
int MonthsBetween(uint16_t from, uint16_t to) {
  // Counts calendar months only and ignores days. Example: the 31st of one month to the 1st of the
  // next gives 1.
  develop::DateComponents a{}, b{};
  develop::DateNumberToComponents(from, &a);
  develop::DateNumberToComponents(to, &b);
  return (b.year * 12 + b.month) - (a.year * 12 + a.month);
}

// Returns the last day of the date's month. When DaysInMonth gives 0 or less, the date is returned
// unchanged.
uint16_t EndOfMonth(uint16_t date) {
  develop::DateComponents parts{};
  develop::DateNumberToComponents(date, &parts);
  const int last = develop::DaysInMonth(parts.year, parts.month);
  develop::DateComponents end{static_cast<int16_t>(last), parts.month,
                              static_cast<int16_t>(parts.year + 1900)};
  return last > 0 ? develop::DateComponentsToNumber(&end) : date;
}

// `bucket` must be 0-5, in the order future, current, period1-3, older. Every amount is also added
// to the balance, so the balance includes future items.
void AddToBucket(AgedAmounts& block, double amount, int bucket) {
  double* slots[] = {&block.future,  &block.current, &block.period1,
                     &block.period2, &block.period3, &block.older};
  *slots[bucket] = Round2(*slots[bucket] + amount);
  block.balance = Round2(block.balance + amount);
}

// Builds running totals from the oldest bucket up. Future amounts are left out. Example: older 10,
// period3 5, period2 0, period1 20 and current 100 give cum90 15, cum60 15, cum30 35 and
// cumCurrent 135.
void Cumulate(AgedAmounts& block) {
  block.cum90 = Round2(block.older + block.period3);
  block.cum60 = Round2(block.cum90 + block.period2);
  block.cum30 = Round2(block.cum60 + block.period1);
  block.cumCurrent = Round2(block.cum30 + block.current);
}

void ComputeAging(const RuleContext& c) {
  DerivedRow& row = c.row;
  // The block is zeroed and marked done before any early return, so a row that is not aged reads
  // zeros rather than recomputing on every aged column.
  row.aging = AgingBlock{};
  row.agingDone = true;
  const bool header = row.kind == RowKind::kAuditHeader;
  const AgingFields& f = header ? kHeaderAging : kSplitAging;
  const int type = TypeOf(c);
  const bool sales = IsSalesAged(type);
  if (!sales && !IsPurchaseAged(type)) return;
  const ReportDates dates = c.source.Dates();
  const uint16_t date = c.U16(f.date);
  // A payment on account dated after the payment cut-off is left out of the aging entirely.
  if ((type == SA || type == PA) && dates.payment != 0 && date > dates.payment) return;

  // Cleared transactions keep their splits and allocations in the history files, so a history
  // table walks those.
  const bool history = IsHistoryTable(row);
  const int16_t splitFile = history ? files::kHistorySplits : files::kSplits;
  const int16_t usageFile = history ? files::kHistoryUsage : files::kUsage;

  double outstanding[2];
  for (int foreign = 0; foreign < 2; ++foreign) {
    const double gross =
        Round2(c.Double(foreign ? f.foreignNet : f.net) + c.Double(foreign ? f.foreignTax : f.tax));
    // Without a payment cut-off the stored paid amount is used. With one, outstanding starts from
    // the gross and only allocations dated up to the cut-off are taken off.
    if (dates.payment == 0) {
      outstanding[foreign] = Round2(gross - c.Double(foreign ? f.foreignPaid : f.paid));
      continue;
    }
    outstanding[foreign] = gross;
    // A split walks its own allocation chain. A header walks each of its splits through kSplitNext
    // and subtracts each split's allocations in turn.
    if (!header) {
      SubtractAllocations(c.source, row.record.data(), usageFile, dates.payment, foreign != 0,
                          outstanding[foreign]);
      continue;
    }
    const int32_t length = c.source.RecordLength(splitFile);
    // When split records are too short to hold the usage link, the header's outstanding stays at
    // its full gross.
    if (length < static_cast<int32_t>(kSplitFirstUsage + 4)) continue;
    std::vector<uint8_t> split(static_cast<size_t>(length), 0);
    const uint32_t count = c.source.RecordCount(splitFile);
    std::set<uint32_t> seen;
    for (uint32_t next = c.U32(kHeaderFirstSplit); next != 0 && next <= count;
         next = DecodeU32(split.data() + kSplitNext)) {
      if (!seen.insert(next).second || !c.source.ReadRecord(splitFile, next, split)) break;
      SubtractAllocations(c.source, split.data(), usageFile, dates.payment, foreign != 0,
                          outstanding[foreign]);
    }
  }

  const std::span<const uint8_t> setup = c.source.SetupRecord();
  const size_t modeAt = sales ? kSetupSalesAgingMode : kSetupPurchaseAgingMode;
  const size_t limitsAt = sales ? kSetupSalesAgingLimits : kSetupPurchaseAgingLimits;
  const uint8_t mode = modeAt < setup.size() ? setup[modeAt] : 0;
  // These limits are used when the setup record is too short to hold the stored ones. Mode 0 is
  // also used when the mode byte is out of reach.
  uint16_t limits[4] = {30, 60, 90, 120};
  if (limitsAt + 8 <= setup.size()) {
    for (int k = 0; k < 4; ++k) limits[k] = DecodeU16(setup.data() + limitsAt + 2 * k);
  }
  // An AGEDDATE of 0 ages against today's date.
  const uint16_t reference = dates.aged != 0 ? dates.aged : c.source.Today();
  int bucket = 0;  // 0 future, 1 current, 2-4 periods, 5 older
  if (date > reference) {
    bucket = 0;
  } else if (mode == 1) {
    const int months = MonthsBetween(date, reference);
    bucket = months <= 0 ? 1 : std::min(months, 4) + 1;
  } else {
    // Mode 2 counts the days from the end of the transaction's month. Any other mode counts from
    // the transaction date. Example with limits 30/60/90/120: 45 days is not below 30 but is below
    // 60, so k is 1 and the amount goes to bucket 2, period1. 130 days passes every limit and goes
    // to older.
    const uint16_t from = mode == 2 ? EndOfMonth(date) : date;
    const int days = static_cast<int>(reference) - static_cast<int>(from);
    bucket = 5;
    for (int k = 0; k < 4; ++k) {
      if (days < limits[k]) {
        bucket = k + 1;
        break;
      }
    }
  }
  // Credit notes and payments on account are stored as positive amounts that reduce the balance,
  // so they are negated here. Example: an unpaid SC with gross 60 adds -60 to its bucket.
  const bool keepSign = type == SI || type == PI || type == SP || type == PR;
  AgedAmounts* blocks[] = {&row.aging.base, &row.aging.foreign};
  for (int foreign = 0; foreign < 2; ++foreign) {
    // The totals are still accumulated afterwards, so a fully paid item gives zero in every slot,
    // cumulative ones included.
    if (std::fabs(outstanding[foreign]) < kTiny) continue;
    AddToBucket(*blocks[foreign], keepSign ? outstanding[foreign] : -outstanding[foreign], bucket);
  }
  Cumulate(row.aging.base);
  Cumulate(row.aging.foreign);
}

// The aging is computed once per record and shared by all 22 aged columns. Each instance reads one
// slot of the base or foreign block.
template <bool Foreign, double AgedAmounts::*Slot>
void Aged(const RuleContext& c, DerivedValue& out) {
  if (!c.row.agingDone) ComputeAging(c);
  const AgedAmounts& block = Foreign ? c.row.aging.foreign : c.row.aging.base;
  out.SetNumber(block.*Slot);
}

// --- Report criteria (163-165, 168, 169) ---

int DateFlag(uint16_t date, uint16_t from) {
  // 0 when no brought-forward date is set, 1 for items dated before it (brought forward), 2 for
  // items on or after it.
  if (from == 0) return 0;
  return date < from ? 1 : 2;
}

void HeaderDateFlag(const RuleContext& c, DerivedValue& out) {
  const uint16_t from = c.source.Dates().bfcf;
  int flag = DateFlag(c.U16(kHeaderDate), from);
  const int type = TypeOf(c);
  // An opening-balance journal dated on or after the start date is still reported as brought
  // forward.
  if (flag == 2 && (type == JD || type == JC) &&
      EqualNoCase(TrimRight(c.Text(kHeaderDetails, kDetailsWidth)), "Opening Balance")) {
    flag = 1;
  }
  out.SetInteger(flag);
}

void SplitDateFlag(const RuleContext& c, DerivedValue& out) {
  out.SetInteger(DateFlag(c.U16(c.Offset()), c.source.Dates().bfcf));
}

void DateFrom(const RuleContext& c, DerivedValue& out) {
  out.SetDate(c.source.Dates().bfcf);
}

void DateTo(const RuleContext& c, DerivedValue& out) {
  out.SetDate(c.source.Dates().aged);
}

void DateBroughtForward(const RuleContext& c, DerivedValue& out) {
  const uint16_t from = c.source.Dates().bfcf;
  // 0 stays 0 instead of wrapping to 65535.
  out.SetDate(from != 0 ? static_cast<uint16_t>(from - 1) : 0);
}

// --- Bank reconciled and deposit flags (45, 51, 54) ---

std::vector<uint8_t> ReadByCode(DeriveSource& source, int16_t index, int16_t file,
                                std::string_view code) {
  // Returns an empty vector when the code is not indexed, the file's length is unknown or the read
  // fails. Callers test the size before reading fields.
  const uint32_t record = source.FindText(index, code);
  const int32_t length = source.RecordLength(file);
  if (record == 0 || length <= 0) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(length), 0);
  if (!source.ReadRecord(file, record, bytes)) return {};
  return bytes;
}

std::string_view BankFlagOf(DeriveSource& source, const uint8_t* header) {
  // Excluded or deleted headers always show "-".
  if (DecodeU16(header + kHeaderExcluded) != 0 || DecodeU16(header + kHeaderDeleted) != 0) {
    return "-";
  }
  const std::string_view code = TrimRight(TextIn(header, kHeaderBank, kCodeWidth));
  switch (header[kHeaderType]) {
    case SR:
    case SA:
    case PP:
    case PA:
    case BP:
    case BR:
    case CP:
    case CR:
    case VP:
    case VR:
    case SP:
    // Bank-type transactions need an existing bank record whose inactive field is 0.
    case PR: {
      const std::vector<uint8_t> bank = ReadByCode(source, files::kBankIndex, files::kBank, code);
      if (bank.size() < kBankInactive + 2 || DecodeU16(bank.data() + kBankInactive) != 0) {
        return "-";
      }
      break;
    }
    case JD:
    // Journals count only when their code is both an active bank record and a nominal account with
    // the bank flag set.
    case JC: {
      const std::vector<uint8_t> nominal =
          ReadByCode(source, files::kNominalIndex, files::kNominal, code);
      const std::vector<uint8_t> bank = ReadByCode(source, files::kBankIndex, files::kBank, code);
      if (nominal.size() <= kNominalTypeFlags || bank.size() < kBankInactive + 2 ||
          DecodeU16(bank.data() + kBankInactive) != 0 ||
          (nominal[kNominalTypeFlags] & kNominalBankFlag) == 0) {
        return "-";
      }
      break;
    }
    default:
      return "-";
  }
  // A reconciled byte of 0, 'C' or 'N' shows as not reconciled, "N". Any other byte shows "R".
  const uint8_t reconciled = header[kHeaderBankReconciled];
  return reconciled == 0 || reconciled == 'C' || reconciled == 'N' ? "N" : "R";
}

void HeaderBankFlag(const RuleContext& c, DerivedValue& out) {
  // A record too short to hold the excluded field leaves the value NULL.
  if (c.row.record.size() < kHeaderExcluded + 2) return;
  out.SetText(BankFlagOf(c.source, c.row.record.data()));
}

void SplitBankFlag(const RuleContext& c, DerivedValue& out) {
  const uint8_t* header = SplitHeader(c);
  // The size of the split's cached header record is checked, not the split's own record, because
  // BankFlagOf reads the header's fields.
  if (header == nullptr || c.row.header.size() < kHeaderExcluded + 2) {
    out.SetText("-");
    return;
  }
  out.SetText(BankFlagOf(c.source, header));
}

void DepositFlag(const RuleContext& c, DerivedValue& out) {
  // When the setup record is too short the cash register bank is empty. Only headers without a
  // bank code then compare equal and get "Y" or "N".
  const std::span<const uint8_t> setup = c.source.SetupRecord();
  const std::string_view cashBank =
      setup.size() >= kSetupCashRegisterBank + kCodeWidth
          ? TrimRight(TextIn(setup.data(), kSetupCashRegisterBank, kCodeWidth))
          : std::string_view();
  if (TrimRight(c.Text(kHeaderBank, kCodeWidth)) != cashBank) {
    out.SetText("-");
    return;
  }
  out.SetText(c.U16(kHeaderDeposit) == 1 ? "Y" : "N");
}

// --- Paid status (47 headers, 56 splits) ---

// "d" when disputed, then "*" when paid in full or "p" when part paid.
void PaidStatus(const RuleContext& c, DerivedValue& out, size_t disputedAt, double gross,
                double paid) {
  // The byte at the column's own offset is the paid-in-full flag. Example: a disputed, part-paid
  // item shows "dp", and a fully paid one that is not disputed shows "*". Amounts under half a
  // penny do not count as part paid.
  std::string status;
  if (c.U16(disputedAt) != 0) status += 'd';
  if (c.Byte(c.Offset()) != 0) {
    status += '*';
  } else if (std::fabs(paid) >= 0.005 && std::fabs(gross) >= 0.005) {
    status += 'p';
  }
  out.SetText(status);
}

void HeaderPaidStatus(const RuleContext& c, DerivedValue& out) {
  PaidStatus(c, out, kHeaderDisputed, c.Double(kHeaderNet) + c.Double(kHeaderTax),
             c.Double(kHeaderPaid));
}

void SplitPaidStatus(const RuleContext& c, DerivedValue& out) {
  PaidStatus(c, out, kSplitDisputed, c.Double(kSplitNet) + c.Double(kSplitTax),
             c.Double(kSplitPaid));
}

// --- Bank amounts (79, 354): money into the bank positive ---

bool NegatedForBank(int type) {
  // `type >= PC && type <= BP` covers every type code from PC to BP in their numeric order, so the
  // order of those codes matters here.
  return type == SI || (type >= PC && type <= BP) || type == CP || type == JC || type == VP ||
         type == SP;
}

void BankAmount(const RuleContext& c, DerivedValue& out) {
  const double gross = Round2(c.Double(kHeaderNet) + c.Double(kHeaderTax));
  out.SetNumber(NegatedForBank(TypeOf(c)) ? -gross : gross);
}

void ForeignBankAmount(const RuleContext& c, DerivedValue& out) {
  const double gross = Round2(c.Double(kHeaderForeignNet) + c.Double(kHeaderForeignTax));
  out.SetNumber(NegatedForBank(TypeOf(c)) ? -gross : gross);
}

// --- Transaction number of a header (371, 372): its first split's ---

void HeaderTranNumber(const RuleContext& c, DerivedValue& out) {
  // The column's offset holds the header's first split record number. When that split can be read
  // its stored transaction number is shown. Otherwise the record number itself is shown.
  const uint32_t first = c.U32(c.Offset());
  const int16_t file = IsHistoryTable(c.row) ? files::kHistorySplits : files::kSplits;
  const int32_t length = c.source.RecordLength(file);
  if (first != 0 && length >= static_cast<int32_t>(kSplitTranNumber + 4)) {
    std::vector<uint8_t> split(static_cast<size_t>(length), 0);
    if (c.source.ReadRecord(file, first, split)) {
      out.SetInteger(static_cast<int32_t>(DecodeU32(split.data() + kSplitTranNumber)));
      return;
    }
  }
  out.SetInteger(static_cast<int32_t>(first));
}

// --- Bank statement line amount (376) ---

bool SameGroup(const uint8_t* a, const uint8_t* b, bool differentAccounts) {
  // SR pairs with SA and PP with PA. Headers also need the same date and references that are equal
  // ignoring case and not both blank. With differentAccounts false, the account references must
  // match too.
  const int ta = a[kHeaderType];
  const int tb = b[kHeaderType];
  const bool types = ta == tb || (ta == SR && tb == SA) || (ta == SA && tb == SR) ||
                     (ta == PP && tb == PA) || (ta == PA && tb == PP);
  if (!types || DecodeU16(a + kHeaderDate) != DecodeU16(b + kHeaderDate)) return false;
  const std::string_view ra = TrimRight(TextIn(a, kHeaderReference, kReferenceWidth));
  const std::string_view rb = TrimRight(TextIn(b, kHeaderReference, kReferenceWidth));
  if ((ra.empty() && rb.empty()) || !EqualNoCase(ra, rb)) return false;
  return differentAccounts || EqualNoCase(TrimRight(TextIn(a, kHeaderAccount, kCodeWidth)),
                                          TrimRight(TextIn(b, kHeaderAccount, kCodeWidth)));
}

double BankLineContribution(const uint8_t* header) {
  // Foreign amounts are added unrounded. The group total is rounded once at the end.
  const double amount = FieldAt(header, kHeaderForeignNet) + FieldAt(header, kHeaderForeignTax);
  const int type = header[kHeaderType];
  return NegatedForBank(type) ? -amount : amount;
}

void BankStatementLineAmount(const RuleContext& c, DerivedValue& out) {
  const int32_t tran = c.I32(kLineTranNumber);
  // 0 is set first, so every early return below shows 0 rather than NULL. A transaction number of
  // -1 means the line has no transaction.
  out.SetNumber(0);
  if (tran == -1) return;
  DeriveSource& s = c.source;
  const uint32_t splitRecord = s.FindNumber(files::kSplitIndex, static_cast<uint32_t>(tran));
  const int32_t splitLength = s.RecordLength(files::kSplits);
  const int32_t headerLength = s.RecordLength(files::kHeader);
  // The length checks keep the split's header number at kSplitHeaderNumber, 4 bytes ending at 179,
  // inside the buffer read.
  if (splitRecord == 0 || splitLength < 179 || headerLength < static_cast<int32_t>(kHeaderDeleted))
    return;
  std::vector<uint8_t> split(static_cast<size_t>(splitLength), 0);
  if (!s.ReadRecord(files::kSplits, splitRecord, split)) return;
  constexpr size_t kSplitHeaderNumber = 175;
  uint32_t number = DecodeU32(split.data() + kSplitHeaderNumber);
  std::vector<uint8_t> first(static_cast<size_t>(headerLength), 0);
  if (number == 0 || !s.ReadRecord(files::kHeader, number, first)) return;
  double total = BankLineContribution(first.data());
  if (c.U16(kLineGrouped) != 0) {
    // GroupDifferentAccounts defaults to 1, which lets a group span different accounts.
    const bool differentAccounts = s.ProgramSetting("VL40", "GroupDifferentAccounts", 1) != 0;
    std::set<uint32_t> taken{number};
    std::vector<uint8_t> current = first;
    std::vector<uint8_t> next(static_cast<size_t>(headerLength), 0);
    while (true) {
      // Each next header is compared with the first header of the group, not the previous one. The
      // walk stops at the first header that does not match.
      number = DecodeU32(current.data() + kHeaderNextInGroup);
      // A chain that comes back to a header already taken ends there.
      if (number == 0 || !taken.insert(number).second) break;
      if (!s.ReadRecord(files::kHeader, number, next)) break;
      if (!SameGroup(first.data(), next.data(), differentAccounts)) break;
      total += BankLineContribution(next.data());
      current.swap(next);
    }
  }
  out.SetNumber(Round2(total));
}

// --- CIS reconciled (382) ---

void CisReconciled(const RuleContext& c, DerivedValue& out) {
  // 1 only when the nonzero value at the column's offset is found in the CIS trail index. A value
  // of 0, or one that is not found, gives 0.
  out.SetInteger(0);
  const uint32_t value = c.U32(c.Offset());
  if (value != 0 && c.source.FindNumber(files::kCisTrailIndex, value) != 0) out.SetInteger(1);
}

// --- Transaction type text (1) ---

void TypeText(const RuleContext& c, DerivedValue& out) {
  out.SetText(TransactionTypeText(c.Byte(c.Offset())));
}

// Rule numbers mapped to functions. The same function appears under several numbers where only the
// column's catalog offset differs, as with 57/71 and 371/372. Journal modes: 32 debit, 33 credit,
// 34 unchanged, 35 signed.
constexpr RuleEntry kRules[] = {
    {1, TypeText},
    {31, JournalNominalCode},
    {32, JournalLineAmount<1>},
    {33, JournalLineAmount<2>},
    {34, JournalLineAmount<4>},
    {35, JournalLineAmount<3>},
    {36, JournalForeignAmount},
    {45, HeaderBankFlag},
    {47, HeaderPaidStatus},
    {48, SplitReference},
    {49, SplitAccount},
    {50, SplitBankCode},
    {51, SplitBankFlag},
    {52, StatementText},
    {54, DepositFlag},
    {56, SplitPaidStatus},
    {57, StoredSigned<1>},
    {58, StoredSigned<2>},
    {59, StoredSigned<3>},
    {61, SplitGross<1>},
    {62, SplitGross<2>},
    {63, SplitGross<3>},
    {64, SplitGross<4>},
    {65, BankName},
    {66, HeaderOutstanding},
    {67, HeaderPayment},
    {68, SplitOutstanding},
    {69, SplitPayment},
    {71, StoredSigned<1>},
    {72, StoredSigned<2>},
    {73, StoredSigned<3>},
    {75, HeaderGross<1>},
    {76, HeaderGross<2>},
    {77, HeaderGross<3>},
    {78, HeaderGross<4>},
    {79, BankAmount},
    {80, HeaderAccount},
    {81, Aged<false, &AgedAmounts::balance>},
    {82, Aged<false, &AgedAmounts::future>},
    {83, Aged<false, &AgedAmounts::current>},
    {91, Aged<false, &AgedAmounts::period1>},
    {92, Aged<false, &AgedAmounts::period2>},
    {93, Aged<false, &AgedAmounts::period3>},
    {94, Aged<false, &AgedAmounts::older>},
    {95, Aged<false, &AgedAmounts::cumCurrent>},
    {96, Aged<false, &AgedAmounts::cum30>},
    {97, Aged<false, &AgedAmounts::cum60>},
    {98, Aged<false, &AgedAmounts::cum90>},
    {163, HeaderDateFlag},
    {164, DateFrom},
    {165, DateTo},
    {168, SplitDateFlag},
    {169, DateBroughtForward},
    {352, HeaderForeignGross},
    {353, SplitForeignGross},
    {354, ForeignBankAmount},
    {360, Aged<true, &AgedAmounts::balance>},
    {361, Aged<true, &AgedAmounts::future>},
    {362, Aged<true, &AgedAmounts::current>},
    {363, Aged<true, &AgedAmounts::period1>},
    {364, Aged<true, &AgedAmounts::period2>},
    {365, Aged<true, &AgedAmounts::period3>},
    {366, Aged<true, &AgedAmounts::older>},
    {367, Aged<true, &AgedAmounts::cumCurrent>},
    {368, Aged<true, &AgedAmounts::cum30>},
    {369, Aged<true, &AgedAmounts::cum60>},
    {370, Aged<true, &AgedAmounts::cum90>},
    {371, HeaderTranNumber},
    {372, HeaderTranNumber},
    {376, BankStatementLineAmount},
    {382, CisReconciled},
};

}  // namespace

std::span<const RuleEntry> AuditRules() {
  return kRules;
}

// Journals give one line. Type 0, receipts, payments on account and discounts give two: the
// control side and the nominal. Types numbered CC or above also give two. Every other type gives
// three, the third being the tax line that JournalAmount splits off.
uint32_t JournalLineCount(uint8_t transactionType) {
  switch (transactionType) {
    case JD:
    case JC:
      return 1;
    case 0:
    case SR:
    case SA:
    case SD:
    case PP:
    case PA:
    case PD:
      return 2;
    default:
      return transactionType >= CC ? 2 : 3;
  }
}

}  // namespace vl40::catalog

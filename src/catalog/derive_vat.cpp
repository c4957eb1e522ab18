// The VAT return lines of AUDIT_VAT, the VAT reconciled flag of the split views and the
// derived columns of the VAT report files the accounts program prepares.
//
// A split's VAT values are worked out once, with its first row (PrepareVatSplit): whether
// and how it is on the return (its inclusion class), its transaction group, the net and
// tax it brings, and how many return lines it gives. Each row then takes its box and
// amount from those values (PrepareVatLine, with the row counter as the line number), and
// the column rules only read the block kept in the row state.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/derive_rules.h"
#include "develop/bytes.h"

namespace vl40::catalog {

namespace {

bool In(int type, std::initializer_list<int> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// Company setup record.
constexpr size_t kSchemeOffset = 3512;      // VAT_CASH: the VAT scheme byte
constexpr size_t kNonVatCodeOffset = 6533;  // NON_VAT_TAX_CODE, 16-bit
constexpr size_t kFlatRateOffset = 14277;   // FLAT_RATE_VAT_PERCENT, a double

// Split record.
constexpr size_t kTypeOffset = 0;
constexpr size_t kNominalOffset = 1;
constexpr size_t kNominalWidth = 9;
constexpr size_t kTaxCodeOffset = 115;  // 32-bit; -1 for a split without a code
constexpr size_t kNetOffset = 119;
constexpr size_t kTaxOffset = 127;
constexpr size_t kDeletedOffset = 207;

// Header record: set when none of the header's splits is on the VAT return.
constexpr size_t kHeaderExclusionOffset = 498;

// Tax code table entry.
constexpr size_t kIncludedByte = 8;
constexpr size_t kEcSalesByte = 9;
constexpr size_t kEcPurchaseByte = 10;
constexpr size_t kRelatedByte = 11;
constexpr size_t kReverseChargeOffset = 73;
constexpr size_t kEntryValue77Offset = 77;

// CISSETUP.DTA record 1: CONTROL_NOMINAL, when the catalog does not lay it out.
constexpr size_t kCisControlOffset = 70;
constexpr size_t kCisControlWidth = 9;

// VAT_DETAILS record.
constexpr size_t kDetailsBoxOffset = 1;
constexpr size_t kDetailsFlagOffset = 137;
constexpr size_t kDetailsGroupOffset = 138;

// Amounts and rates this small count as nothing.
constexpr double kNothing = 5e-9;

// Box index (0-6) to VAT box and back.
constexpr std::array<int, 7> kBoxOfIndex = {1, 2, 4, 6, 7, 8, 9};
// A box index that no line case gives: the row is on no box.
constexpr int kNoBox = -1;

constexpr std::string_view kBoxDescriptions[] = {
    "Unknown box number",
    "VAT due in this period on sales",
    "VAT due in this period on EC acquisitions",
    "Total VAT due (sum of boxes 1 and 2)",
    "VAT reclaimed in this period on purchases",
    "Net VAT to be paid to Customs or reclaimed by you",
    "Total value of sales, excluding VAT",
    "Total value of purchases, excluding VAT",
    "Total value of EC sales, excluding VAT",
    "Total value of EC purchases, excluding VAT"};

constexpr std::string_view kReturnBoxCodes[] = {
    "E3",  "E4",  "E5", "E6", "D4", "D1", "D2", "J1", "J2", "C5", "C6", "H5", "H6", "AC5", "AC6",
    "AH5", "AH6", "P1", "P2", "R1", "R2", "B5", "B6", "G5", "G6", "Z1", "Z2", "Z3", "Z4"};

int BoxIndexOfBox(int box) {
  const auto at = std::find(kBoxOfIndex.begin(), kBoxOfIndex.end(), box);
  return at != kBoxOfIndex.end() ? static_cast<int>(at - kBoxOfIndex.begin()) : kNoBox;
}

int BoxOfIndex(int index) {
  return index >= 0 && index < static_cast<int>(kBoxOfIndex.size())
             ? kBoxOfIndex[static_cast<size_t>(index)]
             : 0;
}

// The name a VAT report gives a transaction group on a box, by box index, group (1-5) and
// the VAT calculation mode.
std::string_view TransactionName(int boxIndex, int group, int mode) {
  if (group < 1 || group > 5) return "";
  const bool sales = boxIndex == 0 || boxIndex == 3 || boxIndex == 5;
  const bool purchase = boxIndex == 1 || boxIndex == 2 || boxIndex == 4 || boxIndex == 6;
  if (!sales && !purchase) return "";
  // Whether invoices and credits show as the cash-basis receipts and payments.
  bool cash = false;
  switch (boxIndex) {
    case 0:
    case 3:
      cash = mode != 0;
      break;
    case 5:
      cash = mode == 1 || mode == 3;
      break;
    case 1:
    case 6:
      cash = mode == 1;
      break;
    default:  // 2, 4
      cash = mode == 1 || mode == 2;
      break;
  }
  if (sales) {
    switch (group) {
      case 1:
        return cash ? "SalesReceipt" : "Sales Invoice";
      case 2:
        return cash ? "Sales On Acc" : "Sales Credit";
      case 3:
        return "Receipts";
      case 4:
        return "Journal Crd";
      default:
        return "Sales Payment";
    }
  }
  switch (group) {
    case 1:
      return cash ? "Purchase Pay" : "Purchase Inv";
    case 2:
      return cash ? "Purchase On Acc" : "Purchase Crd";
    case 3:
      return "Payments";
    case 4:
      return "Journal Dbt";
    default:
      return "Purchase Receipt";
  }
}

// ---------------------------------------------------------------------------
// What a split's VAT treatment depends on

// The flags of a tax code. A code outside 0-99 (-1 marks a split without a code) has no
// entry: it reads as a code that is not on the VAT return.
struct TaxCodeFlags {
  uint8_t included = 0;
  uint8_t ecSales = 0;
  uint8_t ecPurchase = 0;
  int related = 0;
  uint32_t reverseCharge = 0;
  uint32_t value77 = 0;
};

TaxCodeFlags ReadTaxCode(DeriveSource& source, int64_t code) {
  TaxCodeFlags flags;
  const uint8_t* entry = TaxEntry(source, code);
  if (entry == nullptr) return flags;
  flags.included = entry[kIncludedByte];
  flags.ecSales = entry[kEcSalesByte];
  flags.ecPurchase = entry[kEcPurchaseByte];
  flags.related = static_cast<int8_t>(entry[kRelatedByte]);
  flags.reverseCharge = develop::DecodeU32(entry + kReverseChargeOffset);
  flags.value77 = develop::DecodeU32(entry + kEntryValue77Offset);
  return flags;
}

uint8_t SetupByte(std::span<const uint8_t> setup, size_t offset) {
  return offset < setup.size() ? setup[offset] : uint8_t{0};
}

double SetupDouble(std::span<const uint8_t> setup, size_t offset) {
  return offset + 8 <= setup.size() ? develop::DecodeDouble(setup.data() + offset) : 0.0;
}

// Whether a nominal code is the account code `code`. A code that could not be read (empty)
// is no account, so it never matches a split whose nominal code is empty too.
bool IsAccount(std::string_view nominal, std::string_view code) {
  code = TrimRight(code);
  return !code.empty() && nominal == code;
}

// Where CONTROL_NOMINAL lies in CISSETUP.DTA record 1: the catalog's entry when it is laid
// out, else its known place.
struct FieldPlace {
  size_t offset;
  size_t width;
};

FieldPlace CisControlPlace() {
  if (const CatalogTable* table = FindTable(BaseTables(), "CIS_SETTINGS", '_')) {
    if (const CatalogColumn* column = FindColumn(*table, "CONTROL_NOMINAL", '_')) {
      if (column->length > 0) return {column->offset, static_cast<size_t>(column->length)};
    }
  }
  return {kCisControlOffset, kCisControlWidth};
}

// The CIS control account code, trailing blanks removed; empty when the CIS settings
// cannot be read.
std::string CisControlNominal(DeriveSource& source) {
  static const FieldPlace place = CisControlPlace();
  const int32_t length = source.RecordLength(files::kCisSetup);
  if (length <= 0 || place.offset >= static_cast<size_t>(length)) return {};
  std::vector<uint8_t> record(static_cast<size_t>(length), 0);
  if (!source.ReadRecord(files::kCisSetup, 1, record)) return {};
  const size_t width = std::min(place.width, record.size() - place.offset);
  const auto* text = reinterpret_cast<const char*>(record.data() + place.offset);
  const void* nul = std::memchr(text, 0, width);
  const size_t n =
      nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - text) : width;
  return std::string(TrimRight(std::string_view(text, n)));
}

// One split and what its VAT treatment reads.
struct Split {
  int type = 0;
  int64_t code = -1;
  double net = 0;            // N
  double tax = 0;            // X
  std::string_view nominal;  // trailing blanks removed
  bool deleted = false;
  bool excluded = false;  // by its header
  TaxCodeFlags flags;
  double relatedRate = 0;
  int scheme = 0;
  bool flat = false;
  double flatRate = 0;
  int mode = 0;
  bool vatControl = false;
  bool zeroRelated = false;
};

Split ReadSplit(const RuleContext& context) {
  DeriveSource& source = context.source;
  Split s;
  s.type = context.Byte(kTypeOffset);
  s.code = context.I32(kTaxCodeOffset);
  s.net = context.Double(kNetOffset);
  s.tax = context.Double(kTaxOffset);
  s.nominal = TrimRight(context.Text(kNominalOffset, kNominalWidth));
  s.deleted = context.U16(kDeletedOffset) != 0;
  // A header that cannot be read excludes nothing: the split's own fields decide.
  if (const uint8_t* header = SplitHeader(context)) {
    s.excluded = develop::DecodeU16(header + kHeaderExclusionOffset) != 0;
  }
  s.flags = ReadTaxCode(source, s.code);
  s.relatedRate = TaxRate(source, s.flags.related);
  const std::span<const uint8_t> setup = source.SetupRecord();
  s.scheme = SetupByte(setup, kSchemeOffset);
  s.flat = s.scheme == 2 || s.scheme == 3;
  s.flatRate = SetupDouble(setup, kFlatRateOffset);
  s.mode = source.VatMode();
  if (s.mode < 0 || s.mode > 3) s.mode = 0;
  s.vatControl = IsAccount(s.nominal, source.ControlAccountCode(ControlAccount::kSalesTax)) ||
                 IsAccount(s.nominal, source.ControlAccountCode(ControlAccount::kPurchaseTax));
  s.zeroRelated = s.flags.ecPurchase != 0 && s.relatedRate <= kNothing;
  return s;
}

// Whether the split's nominal code is the CIS control account (read only when asked).
bool OnCisControl(const Split& s, DeriveSource& source) {
  return IsAccount(s.nominal, CisControlNominal(source));
}

bool IsCisControl(const Split& s, DeriveSource& source) {
  return s.type == PC && OnCisControl(s, source);
}

bool IsSalesSide(int type) {
  return In(type, {SI, SC, SR, SA, SD, BR, CR, JC, VR, SP});
}

bool IsPurchaseSide(int type) {
  return In(type, {PI, PC, PP, PA, PD, BP, CP, JD, VP, PR});
}

// Whether the reverse-charge lines replace the split's purchase lines.
bool HasReverseChargeLines(const Split& s) {
  return s.code != -1 && s.flags.reverseCharge != 0 &&
         (In(s.type, {PI, PC, BP}) || (s.flat && In(s.type, {BP, CP, VP})));
}

// ---------------------------------------------------------------------------
// Inclusion class

constexpr int kGoOn = -1;

// The calculation mode's say on a split: a class, or kGoOn.
int ClassByMode(const Split& s, DeriveSource& source) {
  const TaxCodeFlags& k = s.flags;
  const bool reverse = k.reverseCharge != 0;
  const int t = s.type;
  switch (s.mode) {
    case 0:
      if (In(t, {SR, SA, PP, PA, SP, PR})) return 0;
      if (In(t, {BP, CP, VP})) {
        if (s.flat) return (k.ecPurchase != 0 || reverse || k.value77 != 0) ? 1 : 0;
        return k.ecSales != 0 ? 0 : kGoOn;
      }
      if (In(t, {BR, CR, VR})) return k.ecPurchase != 0 ? 0 : kGoOn;
      return kGoOn;
    case 1:
      return In(t, {SI, SC, SD, PI, PC, PD}) ? 0 : kGoOn;
    case 2:
      switch (t) {
        case SI:
        case SC:
          if (reverse) return kGoOn;
          return k.ecSales == 0 ? 0 : kGoOn;
        case SR:
          if (reverse) return 0;
          [[fallthrough]];
        case SA:
        case SP:
          return k.ecSales != 0 ? 0 : kGoOn;
        case SD:
          return k.ecSales == 0 ? 0 : kGoOn;
        case PC:
          if (IsCisControl(s, source)) return 4;
          [[fallthrough]];
        case PI:
          if (reverse) return kGoOn;
          [[fallthrough]];
        case PD:
          return k.ecPurchase == 0 ? 0 : kGoOn;
        case PP:
          if (reverse) return 0;
          [[fallthrough]];
        case PA:
        case BR:
        case CR:
        case VR:
        case PR:
          return k.ecPurchase != 0 ? 0 : kGoOn;
        case BP:
        case CP:
        case VP:
          if (!s.flat) return k.ecSales != 0 ? 0 : kGoOn;
          return (t == VP && reverse) ? 1 : kGoOn;
        default:
          return kGoOn;
      }
    default:  // 3
      if (In(t, {SI, SC, SD, PP, PA, PD, PR})) return 0;
      if (In(t, {BP, CP, VP})) return k.ecSales != 0 ? 0 : kGoOn;
      if (In(t, {BR, CR, VR})) return k.ecPurchase != 0 ? 0 : kGoOn;
      return kGoOn;
  }
}

// 0 (not on the return), 1, or 4 (a CIS control entry under the cash calculation).
int InclusionClass(const Split& s, DeriveSource& source) {
  const TaxCodeFlags& k = s.flags;
  if (k.included == 0 || s.deleted || s.excluded) return 0;
  const int byMode = ClassByMode(s, source);
  if (byMode != kGoOn) return byMode;
  const int t = s.type;
  if (In(t, {SI, SC, SR, SA, SD, JC, SP})) {
    if (k.ecPurchase != 0) return 0;
    if (s.flat && t == JC) return 1;
  } else if (s.flat && In(t, {PI, PC, JD})) {
    return (k.ecPurchase != 0 || k.reverseCharge != 0 || k.value77 != 0 || s.vatControl) ? 1 : 0;
  } else if (In(t, {PI, PC, PP, PA, PD, JD, PR})) {
    if (k.ecSales != 0) return 0;
  }
  if ((t == JD || t == JC) && s.vatControl && (k.ecSales != 0 || k.ecPurchase != 0)) return 0;
  return 1;
}

int GroupOf(int type) {
  if (In(type, {SI, SR, PI, PP, SP, PR})) return 1;
  if (In(type, {SC, SA, SD, PC, PA, PD})) return 2;
  if (In(type, {BP, BR, CP, CR, VP, VR})) return 3;
  if (In(type, {JD, JC})) return 4;
  return 256;
}

// ---------------------------------------------------------------------------
// Split values and line values

// Fills the block with the split's values; returns its line count (0: not on the return).
uint32_t SplitValues(const Split& s, VatBlock& vat, DeriveSource& source) {
  vat = VatBlock{};
  vat.inclusion = InclusionClass(s, source);
  if (vat.inclusion == 0) return 0;
  const TaxCodeFlags& k = s.flags;
  const int t = s.type;
  vat.group = GroupOf(t);
  double n = 0;
  double x = 0;
  bool mark = false;
  if (IsSalesSide(t)) {
    vat.negate = In(t, {SC, SD, SP});
    n = s.net;
    if (k.ecSales != 0) {
      mark = true;
    } else if (s.flat && k.value77 == 0 && !s.vatControl) {
      // Flat rate: the return shows the gross and the flat-rate amount, not the tax.
      mark = k.reverseCharge == 0;
    } else {
      x = s.tax;
    }
  } else if (IsPurchaseSide(t)) {
    vat.negate = In(t, {PC, PD, PR});
    n = s.net;
    if (IsCisControl(s, source)) {
      vat.negate = false;
      x = s.net;
    } else {
      x = k.ecPurchase != 0 ? Round2(s.relatedRate / 100 * s.net) : s.tax;
      if (s.zeroRelated) x = 0;
      mark = t == JD && s.flat && k.reverseCharge != 0;
    }
  }
  if (std::fabs(n) < kNothing) n = 0;
  if (std::fabs(x) < kNothing) x = 0;
  vat.net = n;
  vat.tax = x;
  vat.mark = mark;

  uint32_t lines = 1;
  if ((mark || x != 0) && vat.inclusion == 1) {
    if (k.ecSales != 2) lines = 2;
    if (s.flat && k.ecSales == 1 && In(t, {SI, SC, BR, CR, JC, VR})) ++lines;
  }
  if (k.ecPurchase != 0 && vat.inclusion == 1) {
    lines *= 2;
    if (s.flat && !s.zeroRelated && k.ecPurchase == 1 && In(t, {PI, PC, BP, CP, JD, VP})) {
      --lines;
    }
  }
  if (HasReverseChargeLines(s)) lines += 2;
  vat.lines = lines;
  return lines;
}

struct Line {
  int boxIndex = kNoBox;
  double amount = 0;
};

// The box and amount of line `i`, before the sign; kNoBox when no case gives the line one.
Line LineValues(const Split& s, const VatBlock& vat, uint32_t i, DeriveSource& source) {
  const TaxCodeFlags& k = s.flags;
  const int t = s.type;
  const double n = vat.net;
  const double x = vat.tax;
  // The flat-rate amount: the flat-rate percentage of the gross.
  const auto flatRateAmount = [&] { return Round2(Round4((s.tax + n) / 100) * s.flatRate); };

  if (IsSalesSide(t) && !(t == JC && s.vatControl)) {
    if (k.ecSales == 0) {
      if (i == 0) {
        const bool gross =
            s.flat && k.value77 == 0 && k.reverseCharge == 0 && k.ecPurchase != 2 && !s.vatControl;
        return {3, gross ? s.tax + n : n};
      }
      if (i == 1) {
        const bool flatAmount =
            s.flat && k.value77 == 0 && k.ecPurchase != 2 && k.reverseCharge == 0;
        return {0, flatAmount ? flatRateAmount() : x};
      }
      return {};
    }
    if (i == 0) return {3, n};
    if (i == 1 && k.ecSales == 1) return {5, n};
    if (i == 2 && s.flat && In(t, {SI, SC, BR, CR, JC, VR})) return {0, flatRateAmount()};
    return {};
  }
  if (t == JC) {  // to a VAT control account
    return k.ecSales == 0 ? Line{0, n} : Line{};
  }
  if (t == JD && s.vatControl) {
    if (k.ecSales != 0) return {};
    if (i == 0) return {2, n};
    if (i == 1) return {1, n};
    return {};
  }
  if (!IsPurchaseSide(t)) return {};
  if ((t == PC || t == JD) && s.mode != 0 && s.tax == 0 && OnCisControl(s, source)) {
    return {4, s.net};
  }
  Line line;
  if (k.ecPurchase == 0) {
    if (i == 0) line = {4, n};
    if (i == 1) line = {2, x};
  } else if (vat.inclusion == 1) {
    const bool two = k.ecPurchase == 2;
    if (i == 0) line = {4, n};
    if (i == 1) line = {two ? 3 : 6, n};
    if (i == 2) line = {two ? 0 : 1, x};
    if (i == 3) line = {2, x};
  }
  if (HasReverseChargeLines(s) && i < 3) {
    const int related = k.related >= 0 && k.related < kTaxCodes ? k.related : 1;
    const double charged = Round2(TaxRate(source, related) * n / 100);
    if (i == 0) line = {0, charged};
    if (i == 1) line = {2, charged};
    if (i == 2) line = {4, n};
  }
  return line;
}

// Puts line `i` of the split into the block.
void SetLine(const Split& s, VatBlock& vat, uint32_t i, DeriveSource& source) {
  const Line line = LineValues(s, vat, i, source);
  vat.groupAmounts = {};
  if (line.boxIndex == kNoBox) {
    // A line no case assigns (unusual flag combinations): on no box, with nothing in it.
    vat.boxIndex = kNoBox;
    vat.amount = 0;
    vat.name.clear();
    return;
  }
  vat.boxIndex = line.boxIndex;
  double amount = vat.negate ? -line.amount : line.amount;
  if (amount == 0) amount = 0;  // no negative zero
  vat.amount = amount;
  vat.name = std::string(TransactionName(line.boxIndex, vat.group, s.mode));
  if (vat.group >= 1 && vat.group <= 4)
    vat.groupAmounts[static_cast<size_t>(vat.group - 1)] = amount;
}

// A rule context over the split for the preparation steps, which have no column of their
// own.
constexpr CatalogColumn kSplitColumn{"", kSqlInteger, 4, 0, 0, 0, 0, 0, ""};

// ---------------------------------------------------------------------------
// VAT reconciled flag

std::string_view VatFlagText(const Split& s, uint8_t reconciled, DeriveSource& source) {
  const TaxCodeFlags& k = s.flags;
  if (s.deleted || s.excluded || k.included == 0) return "-";
  const int t = s.type;
  bool takesPart = false;
  switch (s.scheme) {
    case 1:
    case 3:
      switch (t) {
        case SI:
        case SC:
          takesPart = k.ecSales != 0;
          break;
        case SR:
        case SA:
        case PP:
        case PA:
        case SP:
        case PR:
          takesPart = k.ecSales == 0 && k.ecPurchase == 0;
          break;
        case PC:
          if (IsCisControl(s, source)) {
            takesPart = true;
            break;
          }
          [[fallthrough]];
        case PI:
          takesPart = k.ecPurchase != 0;
          break;
        default:
          takesPart = t >= BP && t <= VR;
          break;
      }
      break;
    case 4: {
      const std::span<const uint8_t> setup = source.SetupRecord();
      switch (t) {
        case SR:
        case SA:
        case SP:
          takesPart = k.ecPurchase == 0;
          break;
        case PI:
        case PC:
        case JD:
        case JC:
          // A setup record too short names no non-VAT code.
          takesPart = kNonVatCodeOffset + 2 > setup.size() ||
                      s.code != develop::DecodeU16(setup.data() + kNonVatCodeOffset);
          break;
        default:
          takesPart = In(t, {BP, BR, CP, CR, VP, VR});
          break;
      }
      break;
    }
    default:
      if (In(t, {SI, SC, SD})) {
        takesPart = k.ecPurchase == 0;
      } else if (In(t, {PI, PC, PD})) {
        takesPart = k.ecSales == 0;
      } else {
        takesPart = t >= BP && t <= VR;
      }
      break;
  }
  if (!takesPart) return "-";
  if ((t == JD || t == JC) && s.vatControl && (k.ecSales != 0 || k.ecPurchase != 0)) return "-";
  return reconciled != 0 ? "R" : "N";
}

// ---------------------------------------------------------------------------
// The rules

bool IsVatRow(const RuleContext& context) {
  return context.row.kind == RowKind::kAuditVat;
}

void VatFlag(const RuleContext& context, DerivedValue& out) {
  const Split s = ReadSplit(context);
  out.SetText(VatFlagText(s, context.Byte(context.Offset()), context.source));
}

void VatAmount(const RuleContext& context, DerivedValue& out) {
  if (IsVatRow(context)) out.SetNumber(context.row.vat.amount);
}

void VatBox(const RuleContext& context, DerivedValue& out) {
  if (IsVatRow(context)) out.SetInteger(BoxOfIndex(context.row.vat.boxIndex));
}

void VatGroup(const RuleContext& context, DerivedValue& out) {
  if (IsVatRow(context)) out.SetInteger(context.row.vat.group);
}

void VatGroupName(const RuleContext& context, DerivedValue& out) {
  if (IsVatRow(context)) out.SetText(context.row.vat.name);
}

template <size_t Group>
void VatGroupAmount(const RuleContext& context, DerivedValue& out) {
  if (IsVatRow(context)) out.SetNumber(context.row.vat.groupAmounts[Group]);
}

void VatInclusion(const RuleContext& context, DerivedValue& out) {
  if (IsVatRow(context)) out.SetInteger(context.row.vat.inclusion);
}

// The VAT box description of a stored box number.
void VatBoxName(const RuleContext& context, DerivedValue& out) {
  const uint16_t box = context.U16(context.Offset());
  out.SetText(box < std::size(kBoxDescriptions) ? kBoxDescriptions[box] : kBoxDescriptions[0]);
}

// VAT_SUMMARY headings of groups 1-5 for the stored box number.
template <int Group>
void VatHeading(const RuleContext& context, DerivedValue& out) {
  const int boxIndex = BoxIndexOfBox(context.U16(context.Offset()));
  out.SetText(TransactionName(boxIndex, Group, context.source.VatMode()));
}

// VAT_DETAILS: the name of the line's group on its box.
void VatDetailsName(const RuleContext& context, DerivedValue& out) {
  const int boxIndex = BoxIndexOfBox(context.U16(kDetailsBoxOffset));
  const int group = context.I16(kDetailsGroupOffset);
  out.SetText(TransactionName(boxIndex, group, context.source.VatMode()));
}

void VatDetailsFlag(const RuleContext& context, DerivedValue& out) {
  out.SetText(context.Byte(kDetailsFlagOffset) != 0 ? "R" : "N");
}

void RtdBox(const RuleContext& context, DerivedValue& out) {
  out.SetInteger(context.U16(context.Offset()));
}

void RtdBoxName(const RuleContext& context, DerivedValue& out) {
  const uint16_t value = context.U16(context.Offset());
  out.SetText(value < std::size(kReturnBoxCodes) ? kReturnBoxCodes[value] : kReturnBoxCodes[0]);
}

// The box index whose names an RTD return box takes; kNoBox above the last box.
int RtdBoxIndex(int value) {
  if (value > 28) return kNoBox;
  if (In(value, {1, 6, 10, 14, 18, 22, 26})) return 6;
  if (In(value, {2, 7, 11, 15, 19, 23, 27})) return 4;
  if (In(value, {3, 8, 12, 16, 20, 24, 28})) return 1;
  return 3;
}

template <int Group>
void RtdHeading(const RuleContext& context, DerivedValue& out) {
  const int boxIndex = RtdBoxIndex(context.U16(context.Offset()));
  out.SetText(TransactionName(boxIndex, Group, context.source.VatMode()));
}

constexpr RuleEntry kVatRules[] = {
    {44, VatFlag},
    {201, VatAmount},
    {202, VatBox},
    {203, VatBoxName},
    {204, VatGroup},
    {205, VatGroupName},
    {206, VatGroupAmount<0>},
    {207, VatGroupAmount<1>},
    {208, VatGroupAmount<2>},
    {209, VatGroupAmount<3>},
    {210, VatInclusion},
    {211, VatHeading<1>},
    {212, VatHeading<2>},
    {213, VatHeading<3>},
    {214, VatHeading<4>},
    {217, RtdBox},
    {218, RtdBoxName},
    {219, RtdHeading<1>},
    {220, RtdHeading<2>},
    {221, RtdHeading<3>},
    {222, RtdHeading<4>},
    {223, RtdHeading<5>},
    {395, VatHeading<5>},
    {396, VatDetailsName},
    {397, VatDetailsFlag},
};

}  // namespace

std::span<const RuleEntry> VatRules() {
  return kVatRules;
}

uint32_t PrepareVatSplit(DerivedRow& row, DeriveSource& source) {
  const RuleContext context{kSplitColumn, row, source};
  const Split s = ReadSplit(context);
  const uint32_t lines = SplitValues(s, row.vat, source);
  if (lines > 0) SetLine(s, row.vat, 0, source);
  return lines;
}

void PrepareVatLine(DerivedRow& row, DeriveSource& source) {
  const RuleContext context{kSplitColumn, row, source};
  if (row.vat.inclusion == 0 || row.rowCounter >= row.vat.lines) {
    // Not a line of the split: nothing on the return.
    row.vat.boxIndex = kNoBox;
    row.vat.amount = 0;
    row.vat.groupAmounts = {};
    row.vat.name.clear();
    return;
  }
  SetLine(ReadSplit(context), row.vat, row.rowCounter, source);
}

int VatCalculationMode(std::span<const uint8_t> setup, int vatCashCalculation,
                       bool englishIreland) {
  const uint8_t scheme = SetupByte(setup, kSchemeOffset);
  if (scheme == 4) return 3;
  if (scheme == 1 || scheme == 3) return vatCashCalculation == 1 && !englishIreland ? 2 : 1;
  return 0;
}

}  // namespace vl40::catalog

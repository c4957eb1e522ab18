// Searches of the lists: compiling conditions against the list's table, checking records,
// the status text and the criteria block's encoding.
#include "dialogs/filter/list_criteria.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

#include "develop/bytes.h"
#include "develop/dates.h"

namespace vl40::host {
namespace {

// Amounts are stored as doubles; 1000 typed should equal a balance stored as 999.9999999.
constexpr double kNumberTolerance = 5e-7;

// Both the compiled value and the stored text pass through here, so comparisons ignore case
// ("smith" matches "SMITH"). Each byte goes through unsigned char so that bytes above 127 reach
// toupper as valid arguments.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Only blanks are removed, not tabs. Ordering tests trim both sides, so "AB  " and "AB" compare
// equal.
std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Used for typed numbers and dates, where blanks on either side carry no meaning.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return TrimRight(text);
}

// Char, varchar and longvarchar columns compare as text. Every other kind must be given a number,
// or a date for date columns.
bool IsTextColumn(const catalog::CatalogColumn& column) {
  return column.sqlType == catalog::kSqlChar || column.sqlType == catalog::kSqlVarchar ||
         column.sqlType == catalog::kSqlLongvarchar;
}

// from_chars takes no leading '+', so one is skipped first. The whole trimmed text must be
// consumed, so "12abc", "" and a lone "+" fail, and infinities and NaN are refused. Example: "
// +1000 " gives 1000.
std::optional<double> ParseNumber(std::string_view text) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// "dd/mm/yyyy" as a day number; nullopt for anything else or a day that does not exist.
std::optional<double> ParseDate(std::string_view text) {
  // The day number is widened to double, so date terms go through the same tolerance comparison as
  // amounts.
  const std::optional<uint16_t> number = develop::ParseDateText(Trim(text));
  if (!number) return std::nullopt;
  return *number;
}

// A linear search where the first entry with the grid number wins, so a repeated number in the
// column table hides the later entries.
const ListColumnField* FindColumn(std::span<const ListColumnField> columns, int32_t column) {
  for (const ListColumnField& c : columns) {
    if (c.column == column) return &c;
  }
  return nullptr;
}

// Bitwise CRC-32 with initial and final inversion. The mask 0u - (crc & 1u) is all ones when the
// low bit is set and zero otherwise, so the polynomial is XORed in without a branch.
uint32_t Crc32(std::span<const uint8_t> bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Every block starts with these four bytes, and the decoder refuses anything else.
constexpr std::array<uint8_t, 4> kBlockMark = {'V', 'L', 'C', 'R'};
// Header offsets: 0 mark, 4 version, 6 payload length, 8 list type, 10 condition count.
constexpr size_t kBlockHeader = 12;     // mark, version, payload length, list type, count
// Condition offsets: 0 column, 2 operator, 3 join, 4 value length; the value's bytes follow
// directly.
constexpr size_t kConditionHeader = 6;  // column, operator, join, value length

}  // namespace

// Conditions are checked in order and the first failure ends compilation, so *error names only the
// first problem found.
std::optional<CCompiledCriteria> CCompiledCriteria::Compile(
    const ListCriteria& criteria, const CDMetaData& meta, std::span<const ListColumnField> columns,
    std::string* error) {
  // The reason is stored only when the caller asked for it, and every check returns through here.
  const auto fail = [error](std::string why) -> std::optional<CCompiledCriteria> {
    if (error != nullptr) *error = std::move(why);
    return std::nullopt;
  };
  // The count is checked before any column is resolved.
  if (criteria.conditions.size() > kMaxCriteriaConditions) return fail("too many conditions");
  CCompiledCriteria compiled;
  for (const CriteriaCondition& c : criteria.conditions) {
    const ListColumnField* listColumn = FindColumn(columns, c.column);
    if (listColumn == nullptr) return fail("no such column " + std::to_string(c.column));
    // The column table may name a field that the table's catalog does not hold. That is reported
    // here rather than at match time.
    const catalog::CatalogColumn* field = meta.Field(listColumn->field);
    if (field == nullptr) return fail("no stored field " + std::string(listColumn->field));
    if (c.value.size() > kMaxCriteriaValueLength) return fail("value too long");
    // Values cast in from outside the enums are refused by comparing their underlying bytes with
    // the last enumerator.
    if (static_cast<uint8_t>(c.op) > static_cast<uint8_t>(CriteriaOperator::kBeginsWith) ||
        static_cast<uint8_t>(c.join) > static_cast<uint8_t>(CriteriaJoin::kOr)) {
      return fail("unknown operator or join");
    }
    Term term{field, c.op, c.join, IsTextColumn(*field), {}, 0};
    if (term.text) {
      // Contains and begins-with keep the value's trailing blanks because they search the
      // untrimmed stored text. For example, "AB " with contains finds "XAB Y" but not "XAB".
      // Ordering tests trim, matching TermHolds.
      term.textValue =
          Upper(c.op == CriteriaOperator::kContains || c.op == CriteriaOperator::kBeginsWith
                    ? std::string_view(c.value)
                    : TrimRight(c.value));
    } else {
      // Numbers and dates cannot be searched by substring.
      if (c.op == CriteriaOperator::kContains || c.op == CriteriaOperator::kBeginsWith) {
        return fail("contains and begins with need a text column");
      }
      const std::optional<double> number =
          field->sqlType == catalog::kSqlDate ? ParseDate(c.value) : ParseNumber(c.value);
      if (!number) return fail("not a value of " + std::string(listColumn->field) + ": " + c.value);
      term.number = *number;
    }
    compiled.terms_.push_back(std::move(term));
  }
  return compiled;
}

// A null field fails every operator, not-equal included, and so does a stored value of the wrong
// kind.
bool CCompiledCriteria::TermHolds(const Term& term, std::span<const uint8_t> record) const {
  const CDFieldValue value = ReadField(*term.column, record);
  if (value.IsNull()) return false;
  int order = 0;
  if (term.text) {
    if (!value.IsText()) return false;
    const std::string stored = Upper(value.AsText());
    if (term.op == CriteriaOperator::kContains) {
      return stored.find(term.textValue) != std::string::npos;
    }
    if (term.op == CriteriaOperator::kBeginsWith) return stored.starts_with(term.textValue);
    // The stored text is trimmed only here, for ordering. The three-way result is normalised to
    // -1, 0 or 1 for the switch below.
    const std::string_view left = TrimRight(stored);
    const int c = left.compare(term.textValue);
    order = c < 0 ? -1 : (c > 0 ? 1 : 0);
  } else {
    if (!value.IsNumber()) return false;
    const double stored = value.AsDouble();
    const double difference = stored - term.number;
    // Example: value 1000 and stored 999.9999999 give a difference of -1e-7, within 5e-7, so order
    // is 0 and "=" holds. Stored 999.99 gives -0.01, so order is -1.
    order = std::fabs(difference) <= kNumberTolerance ? 0 : (difference < 0 ? -1 : 1);
  }
  switch (term.op) {
    case CriteriaOperator::kEqual:
      return order == 0;
    case CriteriaOperator::kNotEqual:
      return order != 0;
    case CriteriaOperator::kLess:
      return order < 0;
    case CriteriaOperator::kLessOrEqual:
      return order <= 0;
    case CriteriaOperator::kGreater:
      return order > 0;
    case CriteriaOperator::kGreaterOrEqual:
      return order >= 0;
    // Contains and begins-with return before the switch, so only values outside the enum reach
    // this case.
    default:
      return false;
  }
}

// Trace of "a AND b OR c". With a false, b is skipped and the group is false; at c the group
// restarts and the result is c. With a and b true, the function returns at c without testing c.
// The first term's join is never read.
bool CCompiledCriteria::Matches(std::span<const uint8_t> record) const {
  if (terms_.empty()) return true;
  // OR of groups, each group an AND of consecutive terms.
  bool group = true;
  for (size_t k = 0; k < terms_.size(); ++k) {
    if (k > 0 && terms_[k].join == CriteriaJoin::kOr) {
      if (group) return true;
      group = true;
    }
    // Once a term fails, the rest of its group is skipped.
    if (group) group = TermHolds(terms_[k], record);
  }
  return group;
}

// The switch has no default, so a value outside the enum falls through to "?".
std::string_view CriteriaOperatorText(CriteriaOperator op) {
  switch (op) {
    case CriteriaOperator::kEqual:
      return "=";
    case CriteriaOperator::kNotEqual:
      return "<>";
    case CriteriaOperator::kLess:
      return "<";
    case CriteriaOperator::kLessOrEqual:
      return "<=";
    case CriteriaOperator::kGreater:
      return ">";
    case CriteriaOperator::kGreaterOrEqual:
      return ">=";
    case CriteriaOperator::kContains:
      return "contains";
    case CriteriaOperator::kBeginsWith:
      return "begins with";
  }
  return "?";
}

// A column missing from the table is written by its number rather than dropped. Values appear
// quoted exactly as typed, untrimmed.
std::string DescribeCriteria(const ListCriteria& criteria,
                             std::span<const ListColumnField> columns) {
  std::string text;
  for (size_t k = 0; k < criteria.conditions.size(); ++k) {
    const CriteriaCondition& c = criteria.conditions[k];
    if (k > 0) text += c.join == CriteriaJoin::kOr ? " OR " : " AND ";
    const ListColumnField* column = FindColumn(columns, c.column);
    if (column == nullptr) {
      text += "column " + std::to_string(c.column);
    } else {
      text += column->caption.empty() ? column->field : column->caption;
    }
    text += ' ';
    text += CriteriaOperatorText(c.op);
    text += " \"" + c.value + "\"";
  }
  // 252 characters plus "..." give exactly the 255 limit.
  if (text.size() > kMaxFilterStatusText) {
    text.resize(kMaxFilterStatusText - 3);
    text += "...";
  }
  return text;
}

// The count and list type are checked against 16 bits before anything is written. A bad condition
// found while writing also returns an empty block.
std::vector<uint8_t> EncodeCriteriaBlock(int32_t listType, const ListCriteria& criteria) {
  if (criteria.conditions.size() > kMaxCriteriaConditions || listType < 0 || listType > 0xFFFF) {
    return {};
  }
  // The header starts zeroed. The payload length at offset 6 is filled in once every condition has
  // been appended.
  std::vector<uint8_t> block(kBlockHeader);
  std::copy(kBlockMark.begin(), kBlockMark.end(), block.begin());
  develop::EncodeU16(&block[4], kCriteriaBlockVersion);
  develop::EncodeU16(&block[8], static_cast<uint16_t>(listType));
  develop::EncodeU16(&block[10], static_cast<uint16_t>(criteria.conditions.size()));
  for (const CriteriaCondition& c : criteria.conditions) {
    // Values holding a NUL are refused because the decoder refuses them too, so every block
    // written here reads back.
    if (c.value.size() > kMaxCriteriaValueLength || c.value.find('\0') != std::string::npos ||
        c.column < 0 || c.column > 0xFFFF) {
      return {};
    }
    uint8_t head[kConditionHeader];
    develop::EncodeU16(head, static_cast<uint16_t>(c.column));
    head[2] = static_cast<uint8_t>(c.op);
    head[3] = static_cast<uint8_t>(c.join);
    develop::EncodeU16(head + 4, static_cast<uint16_t>(c.value.size()));
    block.insert(block.end(), head, head + kConditionHeader);
    block.insert(block.end(), c.value.begin(), c.value.end());
  }
  // Worst case: 12 conditions of 6 + 120 bytes make a 1512-byte payload, which fits 16 bits. With
  // the header and checksum the block is 1528 bytes, under kCriteriaBlockSize.
  develop::EncodeU16(&block[6], static_cast<uint16_t>(block.size() - kBlockHeader));
  uint8_t crc[4];
  // The checksum covers the header and payload and is appended after them.
  develop::EncodeU32(crc, Crc32(block));
  block.insert(block.end(), crc, crc + 4);
  return block;
}

std::optional<DecodedCriteria> DecodeCriteriaBlock(std::span<const uint8_t> block) {
  // The smallest block is 16 bytes: the 12-byte header and the checksum, with no conditions.
  if (block.size() < kBlockHeader + 4 ||
      !std::equal(kBlockMark.begin(), kBlockMark.end(), block.begin()) ||
      develop::DecodeU16(&block[4]) != kCriteriaBlockVersion) {
    return std::nullopt;
  }
  const size_t payload = develop::DecodeU16(&block[6]);
  const size_t end = kBlockHeader + payload;
  // The checksum's place follows from the payload length. Anything after it, such as the zero
  // padding GetCriteriaBlock adds, is ignored.
  if (end + 4 > block.size() || develop::DecodeU32(&block[end]) != Crc32(block.subspan(0, end))) {
    return std::nullopt;
  }
  DecodedCriteria decoded;
  decoded.listType = develop::DecodeU16(&block[8]);
  const size_t count = develop::DecodeU16(&block[10]);
  if (count > kMaxCriteriaConditions) return std::nullopt;
  size_t at = kBlockHeader;
  for (size_t k = 0; k < count; ++k) {
    // Each condition's header must lie inside the payload before it is read.
    if (at + kConditionHeader > end) return std::nullopt;
    CriteriaCondition c;
    c.column = develop::DecodeU16(&block[at]);
    const uint8_t op = block[at + 2];
    const uint8_t join = block[at + 3];
    const size_t length = develop::DecodeU16(&block[at + 4]);
    at += kConditionHeader;
    // Operator and join are range-checked before the casts below, and the value must end inside
    // the payload.
    if (op > static_cast<uint8_t>(CriteriaOperator::kBeginsWith) ||
        join > static_cast<uint8_t>(CriteriaJoin::kOr) || length > kMaxCriteriaValueLength ||
        at + length > end) {
      return std::nullopt;
    }
    c.op = static_cast<CriteriaOperator>(op);
    c.join = static_cast<CriteriaJoin>(join);
    c.value.assign(reinterpret_cast<const char*>(&block[at]), length);
    if (c.value.find('\0') != std::string::npos) return std::nullopt;
    at += length;
    decoded.criteria.conditions.push_back(std::move(c));
  }
  // The payload must be used up exactly; stray bytes between the last condition and the checksum
  // make the block damaged.
  if (at != end) return std::nullopt;
  return decoded;
}

}  // namespace vl40::host

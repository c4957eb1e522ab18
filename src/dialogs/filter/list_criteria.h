// The search of a list: conditions on the list's columns (column, operator, value) joined
// by AND and OR, checked against records of the list's table; the short text that says
// what the search is; and the criteria block, the bytes a criteria file holds.
//
// Conditions are evaluated with AND binding tighter than OR ("a AND b OR c" is
// "(a AND b) OR c"), as one would read them aloud. Texts compare without regard to case,
// trailing blanks ignored; numbers by value (amounts within half a millionth); date
// columns take their value as "dd/mm/yyyy".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/objects/meta_data.h"

namespace vl40::host {

enum class CriteriaOperator : uint8_t {
  kEqual = 0,
  kNotEqual = 1,
  kLess = 2,
  kLessOrEqual = 3,
  kGreater = 4,
  kGreaterOrEqual = 5,
  kContains = 6,    // text columns only
  kBeginsWith = 7,  // text columns only
};

// How a condition joins the conditions before it (ignored on the first).
enum class CriteriaJoin : uint8_t { kAnd = 0, kOr = 1 };

struct CriteriaCondition {
  int32_t column = 0;  // the list's column number (see ListColumnField)
  CriteriaOperator op = CriteriaOperator::kEqual;
  std::string value;
  CriteriaJoin join = CriteriaJoin::kAnd;

  bool operator==(const CriteriaCondition&) const = default;
};

struct ListCriteria {
  std::vector<CriteriaCondition> conditions;

  bool Empty() const { return conditions.empty(); }
  bool operator==(const ListCriteria&) const = default;
};

// One column a list can sort on or search by: the grid's column number, the catalog field
// of the list's table it shows, and the caption used in the search's status text (the
// field name when empty).
struct ListColumnField {
  int32_t column = 0;
  std::string_view field;
  std::string_view caption;
};

// Limits of a search, so that every search fits the criteria block.
constexpr size_t kMaxCriteriaConditions = 12;
constexpr size_t kMaxCriteriaValueLength = 120;
// Size of the criteria block as held in memory and written to criteria files.
constexpr size_t kCriteriaBlockSize = 2048;
// The status text of a search, like the buffer it is shown from: 255 characters and a NUL.
constexpr size_t kMaxFilterStatusText = 255;

// The field a condition's column stands for, its value read once, ready to check records.
class CCompiledCriteria {
 public:
  // Resolves every condition against the list's columns and table. nullopt, with the reason
  // in *error when given, for an unknown column, a column whose field the table has not
  // stored, a value the column's kind cannot take (a number that is no number, a date
  // that is no date), contains/begins-with on a column that is not text, too many
  // conditions or too long a value.
  static std::optional<CCompiledCriteria> Compile(const ListCriteria& criteria,
                                                  const CDMetaData& meta,
                                                  std::span<const ListColumnField> columns,
                                                  std::string* error = nullptr);

  // Whether the record passes the search (an empty search passes every record).
  bool Matches(std::span<const uint8_t> record) const;

 private:
  struct Term {
    const catalog::CatalogColumn* column;
    CriteriaOperator op;
    CriteriaJoin join;
    bool text;
    std::string textValue;  // upper-cased, trailing blanks removed for ordering tests
    double number = 0;
  };
  bool TermHolds(const Term& term, std::span<const uint8_t> record) const;

  std::vector<Term> terms_;
};

// The search as one line: "Name begins with "B" AND Balance > 1000". Each column shown by
// its caption. Cut to kMaxFilterStatusText characters, ending in "..." when cut.
std::string DescribeCriteria(const ListCriteria& criteria,
                             std::span<const ListColumnField> columns);
// The operator as the status text writes it ("=", "<>", "contains", ...).
std::string_view CriteriaOperatorText(CriteriaOperator op);

// The criteria block: "VLCR", version (16-bit), payload length (16-bit), list type (16-bit),
// condition count (16-bit), then per condition column (16-bit), operator, join, value
// length (16-bit) and the value's bytes, then a CRC-32 of everything before it. All
// integers little-endian. Bytes after the checksum are not part of the block: a criteria
// file saved over a longer one keeps the longer one's tail.
constexpr uint16_t kCriteriaBlockVersion = 1;
// The block of a search; empty when the search breaks the limits above.
std::vector<uint8_t> EncodeCriteriaBlock(int32_t listType, const ListCriteria& criteria);
struct DecodedCriteria {
  int32_t listType = 0;
  ListCriteria criteria;
};
// Reads a block back; nullopt for anything damaged: wrong mark or version, a length that
// leaves the bytes given, a checksum that does not match, an unknown operator or join, a
// value over the limit or with a NUL in it, too many conditions.
std::optional<DecodedCriteria> DecodeCriteriaBlock(std::span<const uint8_t> block);

}  // namespace vl40::host

// Evaluation of expression records at execution: arithmetic in double, small-integer
// and date forms, bit operators, comparisons with the NULL rules and the 5e-9
// equality, case-insensitive text, LIKE, IN, IS NULL, AND and OR.
//
// Values are read through their `data` and `indicator` pointers (QueryValue), which
// BindValueStores and the execution's LockDataPointer set. Stored forms: TINYINT 1
// byte, SMALLINT 2, INTEGER 4, FLOAT 4, DOUBLE 8, DATE a 16-bit day number, TIME a
// 32-bit count of seconds since midnight, TIMESTAMP a double (days since
// 1899-12-30), text NUL-terminated; all little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "odbc/engine/query.h"
#include "odbc/handles.h"

namespace vl40::odbc {

// Bytes a value of `sql_type` occupies in storage (text: max_length + 1).
size_t StoredValueSize(const QueryValue& value);

// Gives every value that owns bytes (expression results, constants and markers in
// operand slots, IN lists and their elements, the WHERE and HAVING references) a
// store of its type's size and points `data`/`indicator` at it. Fields, row values,
// result columns and aggregates are pointed elsewhere by the execution.
void BindValueStores(CStatement& stmt);

// The record that holds the bytes of `operand` (itself for constants and markers).
const QueryValue& CanonicalValue(const CStatement& stmt, const QueryValue& operand);
// Whether the operand reads as NULL now (indicator -1, or a field of a table without
// a current row).
bool IsNullValue(const CStatement& stmt, const QueryValue& operand);

// Evaluates expression `index` into its result value. False with
// "Syntax error: Invalid expression" set when an operand cannot be read.
bool EvaluateExpression(CStatement& stmt, size_t index);
// Evaluates the given expressions in order (creation order), skipping those marked
// AGG_ALREADY unless `aggregates_done`.
bool EvaluateExpressions(CStatement& stmt, std::span<const int32_t> indexes,
                         bool aggregates_done = false);
// The 0/1 outcome of a condition value (VAL_COND, VAL_INLIST, VAL_TRUE); NULL is 0.
bool ConditionTrue(const CStatement& stmt, const QueryValue& condition);

// A comparison between a stored field of one table and a value fixed for the whole
// execution (a constant or a parameter), tested on the field's bytes in its table's
// record buffer before anything of the record is decoded: the same outcome, with the
// same NULL rules, as evaluating the expression.
struct FieldBytes {
  const uint8_t* bytes = nullptr;  // the field in its table's record buffer
  uint16_t width = 0;
  bool widen = false;  // an integer narrower than its type, read unsigned
  enum NullRule : uint8_t { kNever, kDateZero, kAllFF } null_rule = kNever;
  int16_t sql_type = 0;
};
struct FieldComparison {
  FieldBytes field;
  int16_t compare_type = 0;
  int16_t op = OP_NONE;
  int mask = 0;               // outcomes that make it true
  bool field_on_left = true;  // the field is the left operand
  bool constant_null = false;
  double number = 0;
  int64_t whole = 0;
  std::string text;
};
// Builds the test of comparison `expr`, whose operand on side `field_on_left` is the
// field described by `field` and whose other operand is a constant or a marker. False
// when the comparison has another shape or types this test does not read.
bool CompileFieldComparison(const CStatement& stmt, const Expression& expr, bool field_on_left,
                            const FieldBytes& field, FieldComparison& out);
bool FieldComparisonHolds(const FieldComparison& test);

// LIKE: "%" any run, "_" one character, others ignoring case; no escape character.
bool LikeMatch(std::string_view subject, std::string_view pattern);
// Case-insensitive comparison of two texts: negative, 0 or positive.
int CompareTextNoCase(std::string_view a, std::string_view b);

}  // namespace vl40::odbc

// Hand-made query descriptions for the evaluation and conversion tests: tables with a
// current record, fields pointing into it, constants, markers, IN lists and
// expressions typed the way the expression parser types them. No parser is involved.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "develop/bytes.h"
#include "odbc/engine/convert.h"
#include "odbc/engine/evaluate.h"
#include "odbc/engine/query.h"
#include "odbc/handles.h"

namespace vl40::odbc::test {

class QueryBuilder {
 public:
  explicit QueryBuilder(CStatement& stmt) : stmt_(stmt) {}

  QueryDescription& query() { return stmt_.query; }

  // A table whose current record has exactly `size` bytes, so that reading past it is
  // a heap overflow the sanitizer reports.
  int Table(size_t size) {
    QueryTable table;
    table.record = std::vector<uint8_t>(size, 0);
    query().tables.push_back(std::move(table));
    return static_cast<int>(query().tables.size() - 1);
  }

  // A column of `type` at `offset` of the table's record; `length` counts characters
  // (without the terminator) for text.
  QueryValue Column(int table, size_t offset, int16_t type, int32_t length = 0) {
    QueryField field;
    field.table = static_cast<int16_t>(table);
    field.value.kind = VAL_FIELD;
    field.value.sql_type = type;
    field.value.length = length;
    field.value.max_length = length;
    query().fields.push_back(std::move(field));
    offsets_.push_back(offset);
    QueryValue ref = query().fields.back().value;
    ref.index = static_cast<int32_t>(query().fields.size() - 1);
    return ref;
  }

  static QueryValue Constant(std::string text, int16_t type) {
    QueryValue value;
    value.kind = VAL_FIXED;
    value.sql_type = type;
    value.length = static_cast<int32_t>(text.size());
    value.text = std::move(text);
    return value;
  }

  // Marker `number` counted from 0.
  static QueryValue Marker(int32_t number, int16_t type) {
    QueryValue value;
    value.kind = VAL_PARAM;
    value.index = number;
    value.sql_type = type;
    return value;
  }

  static QueryValue True() {
    QueryValue value;
    value.kind = VAL_TRUE;
    return value;
  }

  // An operator application. For arithmetic and bit operators `type` is the result
  // type; for comparisons it is the comparison type (the result is a condition).
  QueryValue Add(const QueryValue& left, int16_t op, const QueryValue& right, int16_t type) {
    Expression expr;
    expr.left = left;
    expr.right = right;
    expr.op = op;
    const bool condition = !IsArithmetic(op);
    expr.result.kind = condition ? VAL_COND : VAL_EXPR;
    expr.result.sql_type = condition ? int16_t{SQL_SMALLINT} : type;
    expr.result.length = condition ? 2 : 0;
    if (condition) expr.compare_type = type;
    expr.result.index = static_cast<int32_t>(query().expressions.size());
    query().expressions.push_back(expr);
    return expr.result;
  }

  // A condition on a single value (IS NULL, IS NOT NULL).
  QueryValue Test(const QueryValue& value, int16_t op) { return Add(value, op, QueryValue{}, 0); }

  // tested IN (elements) or NOT IN, compared in `compare_type`.
  QueryValue In(const QueryValue& tested, std::vector<QueryValue> elements, int16_t op,
                int16_t compare_type) {
    InClause in;
    in.tested = tested;
    in.elements = std::move(elements);
    in.op = op;
    in.scratch.op = OP_EQ;
    in.scratch.compare_type = compare_type;
    in.scratch.result.kind = VAL_COND;
    in.scratch.result.sql_type = SQL_SMALLINT;
    in.result.kind = VAL_INLIST;
    in.result.sql_type = SQL_SMALLINT;
    query().in_lists.push_back(std::move(in));
    QueryValue list;
    list.kind = VAL_INLIST;
    list.index = static_cast<int32_t>(query().in_lists.size() - 1);
    list.sql_type = SQL_SMALLINT;
    return Add(tested, op, list, compare_type);
  }

  // Binds the stores, points the fields at their records and converts the constants
  // and markers, as execution does before the first row.
  bool Finish() {
    BindValueStores(stmt_);
    for (size_t i = 0; i < query().fields.size(); ++i) {
      QueryField& field = query().fields[i];
      field.value.data =
          query().tables[static_cast<size_t>(field.table)].record.data() + offsets_[i];
      field.value.indicator = &field.value.store_indicator;
      field.value.store_indicator = 0;
    }
    return ConvertStatementValues(stmt_);
  }

  QueryValue& FieldValue(const QueryValue& column) {
    return query().fields[static_cast<size_t>(column.index)].value;
  }

  void SetNull(const QueryValue& column) { FieldValue(column).store_indicator = SQL_NULL_DATA; }

  void SetInt(const QueryValue& column, int64_t v) {
    QueryValue& f = FieldValue(column);
    f.store_indicator = 0;
    switch (f.sql_type) {
      case SQL_TINYINT:
        f.data[0] = static_cast<uint8_t>(v);
        break;
      case SQL_SMALLINT:
      case SQL_DATE:
        develop::EncodeU16(f.data, static_cast<uint16_t>(v));
        break;
      default:
        develop::EncodeI32(f.data, static_cast<int32_t>(v));
        break;
    }
  }

  void SetDouble(const QueryValue& column, double v) {
    QueryValue& f = FieldValue(column);
    f.store_indicator = 0;
    develop::EncodeDouble(f.data, v);
  }

  // Writes the text and, when it fits in the column's width, its terminator.
  void SetText(const QueryValue& column, std::string_view text) {
    QueryValue& f = FieldValue(column);
    f.store_indicator = 0;
    const size_t width = static_cast<size_t>(f.length) + 1;
    std::memset(f.data, 0, width);
    std::memcpy(f.data, text.data(), std::min(text.size(), width));
  }

  bool Evaluate() {
    std::vector<int32_t> all;
    for (size_t i = 0; i < query().expressions.size(); ++i) all.push_back(static_cast<int32_t>(i));
    return EvaluateExpressions(stmt_, all);
  }

  bool Holds(const QueryValue& condition) const { return ConditionTrue(stmt_, condition); }

  const QueryValue& Result(const QueryValue& ref) const { return CanonicalValue(stmt_, ref); }
  bool ResultNull(const QueryValue& ref) const { return IsNullValue(stmt_, ref); }
  double ResultDouble(const QueryValue& ref) const {
    return develop::DecodeDouble(Result(ref).data);
  }
  int64_t ResultInt(const QueryValue& ref) const {
    const QueryValue& r = Result(ref);
    switch (r.sql_type) {
      case SQL_TINYINT:
        return static_cast<int8_t>(r.data[0]);
      case SQL_SMALLINT:
        return static_cast<int16_t>(develop::DecodeU16(r.data));
      case SQL_DATE:
        return develop::DecodeU16(r.data);
      default:
        return develop::DecodeI32(r.data);
    }
  }

 private:
  CStatement& stmt_;
  std::vector<size_t> offsets_;
};

}  // namespace vl40::odbc::test

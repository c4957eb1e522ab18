// The query description a statement is prepared into: the token buffer of the
// tokenizer, the tables, fields, row values and result columns of the parser, the
// value and expression records of the expression parser, condition sets, sort and
// group keys. Every phase of the engine reads and writes these records; nothing else
// represents a prepared statement.
//
// Phases, in the order SQLPrepare runs them:
//   tokenizer.h    PreProcessSQL, TokenizeStatement      (fills tokens, slots, limit)
//   parser.h       Prepare, AddTable, FindField, ...      (tables, fields, columns)
//   expressions.h  ParseExpression, AddExpr               (values, expressions, typing)
//   evaluate.h     EvaluateExpression                     (row by row, at execution)
//   convert.h      ConvertToStoredType, parameters        (constants and markers)
//   describe.h     SQLNumResultCols, SQLDescribeCol, SQLColAttributes
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"

namespace vl40::odbc {

// ---------------------------------------------------------------------------
// Tokens

// One token of the token buffer. The buffer is a sequence of tokens in which an
// end token (empty text, not quoted) closes each clause, and two end tokens in a
// row close the whole statement. A quoted literal is never an end token, so an
// empty literal '' stays a value, and it is never compared with keywords.
struct Token {
  std::string text;
  bool quoted = false;  // a quoted literal began at this token's first character
  bool IsEnd() const { return text.empty() && !quoted; }
};

// Positions of the six clauses; kNoClause when the statement has no such clause.
enum ClauseSlot : size_t {
  kClauseSelect = 0,
  kClauseFrom = 1,
  kClauseWhere = 2,
  kClauseGroup = 3,
  kClauseHaving = 4,
  kClauseOrder = 5,
  kClauseCount = 6,
};
inline constexpr size_t kNoClause = static_cast<size_t>(-1);

inline constexpr uint16_t kStatementKindNone = 0xFFFF;
inline constexpr uint16_t kStatementKindSelect = 0;

// ---------------------------------------------------------------------------
// Values

enum ValueKind : int16_t {
  VAL_NONE = 0,
  VAL_FIXED = 1,   // a constant written in the statement (its text)
  VAL_FIELD = 2,   // a table column: index into fields
  VAL_EXPR = 3,    // the result of an arithmetic expression: index into expressions
  VAL_COND = 4,    // the result of a condition: index into expressions
  VAL_COLAGG = 5,  // a row value: index into row_values
  VAL_AGG = 6,     // an aggregate result: index into aggregates
  VAL_PARAM = 7,   // a "?" marker: parameter number counted from 0
  VAL_INLIST = 8,  // an IN-list test: index into in_lists
  VAL_TRUE = 9,    // the constant TRUE of an empty condition set
};

enum AggregateKind : int16_t {
  AGG_NONE = -1,
  AGG_COUNT = 0,
  AGG_SUM = 1,
  AGG_AVG = 2,
  AGG_MIN = 3,
  AGG_MAX = 4,
  AGG_COUNT_ALL = 6,
  AGG_ALREADY = 101,  // an expression operand already holds an aggregate
};

// Most characters of a value's name, alias or table alias.
inline constexpr size_t kMaxNameLength = 64;

// One operand or result. During preparation only the descriptive fields are set;
// LockDataPointer (execution) points `data` and `indicator` at the value's bytes.
// Canonical holders of bytes: a field's value (fields[i].value), an expression's
// result, a row value, a result column, an aggregate's accumulator, an IN list's
// result, and constants and parameter markers in the operand slot where they were
// parsed. An operand of another kind is a reference by kind and index.
struct QueryValue {
  int16_t kind = VAL_NONE;
  int32_t index = -1;
  int16_t sql_type = 0;  // ODBC 2 SQL type code (catalog::kSql*, 2, 6, -7)
  int32_t length = 0;    // bytes; text: characters without the terminator
  int32_t max_length = 0;
  int16_t scale = 0;     // decimal places; 101 and 102 already resolved
  int16_t nullable = 1;
  std::string text;      // VAL_FIXED: the constant's text
  std::string name;      // name shown to the application (at most kMaxNameLength)
  int16_t aggregate = AGG_NONE;  // AggregateKind of an aggregate value
  bool grouped = false;
  // Offset of the value's bytes in the row-value or result record. Each entry of
  // those records is a 4-byte length indicator followed by the value's bytes, so the
  // indicator stands at place - 4.
  int32_t place = -1;
  // A memo column (SQL_LONGVARCHAR): the company file that holds its texts; the value
  // itself is the 32-bit position of its text there, read when the value is fetched.
  // -1 for every other value.
  int16_t memo_file = -1;

  // Execution: the value's bytes and its 32-bit indicator (the length, or -1 for NULL).
  uint8_t* data = nullptr;
  int32_t* indicator = nullptr;
  // Bytes owned by the value itself (constants, markers, expression results...).
  std::vector<uint8_t> store;
  int32_t store_indicator = 0;
};

// Operator codes; the parser matches tokens against them ignoring case.
enum OperatorCode : int16_t {
  OP_NONE = -1,
  OP_ADD = 0,
  OP_SUB = 1,
  OP_MUL = 2,
  OP_DIV = 3,
  OP_BITAND = 4,
  OP_BITOR = 5,
  OP_BITXOR = 6,
  OP_NOT = 10,
  OP_AND = 11,
  OP_OR = 12,
  OP_LIKE = 13,
  OP_EQ = 14,
  OP_NE = 15,   // "<>"
  OP_NE2 = 16,  // "!="
  OP_GE = 20,
  OP_LE = 21,
  OP_GT = 22,
  OP_LT = 23,
  OP_LEFT_OUTER = 24,   // "*="
  OP_RIGHT_OUTER = 25,  // "=*"
  OP_IN = 30,
  OP_BETWEEN = 31,
  OP_IS = 32,
  OP_IS_NULL = 33,
  OP_NOT_LIKE = 34,
  OP_NOT_IN = 35,
  OP_NOT_BETWEEN = 36,
  OP_IS_NOT_NULL = 37,
};

inline bool IsArithmetic(int16_t op) { return op >= 0 && op <= 9; }
inline bool IsComparison(int16_t op) { return op >= 13; }

// One operator application (AddExpr), kept in creation order (bottom-up).
struct Expression {
  QueryValue left;
  QueryValue right;
  int16_t op = OP_NONE;
  QueryValue result;         // VAL_EXPR or VAL_COND, named "Expr%04d"
  int16_t compare_type = 0;  // comparisons: the type both operands are compared in
  int16_t condition_set = -1;
  int16_t aggregate = AGG_NONE;  // AGG_ALREADY when an operand holds an aggregate
  bool grouped = false;
  // Planning (filled by the planner): the table the expression is attached to and the
  // table level at which it can be evaluated.
  int16_t table = -1;
  int16_t level = -1;
};

// An IN or NOT IN test: the tested value against a list of plain values, each
// compared through the scratch "=" expression.
struct InClause {
  QueryValue tested;
  std::vector<QueryValue> elements;
  int16_t op = OP_IN;  // OP_IN or OP_NOT_IN
  Expression scratch;  // op OP_EQ, typed like a comparison of tested and an element
  QueryValue result;   // VAL_COND, 16-bit 0 or 1
};

// One aggregate call.
struct Aggregate {
  int16_t kind = AGG_COUNT;
  QueryValue input;        // a row value (VAL_COLAGG); VAL_NONE for COUNT(*)
  QueryValue accumulator;  // VAL_AGG
  uint32_t count = 0;      // inputs taken
};

// A condition set (planning): conditions tested together when a table's records are
// combined. An empty set holds TRUE.
struct ConditionSet {
  bool forced = false;
  int16_t parent = -1;
  QueryValue condition;  // VAL_TRUE when empty
};

// ---------------------------------------------------------------------------
// Tables and fields

enum JoinKind : int16_t {
  kJoinNone = 0,
  kJoinInner = 1,
  kJoinLeftOuter = 3,
  kJoinRightOuter = 4,
};

struct QueryTable {
  std::string alias;  // the table name when no alias is given
  const catalog::CatalogTable* table = nullptr;  // in the connection's table list
  int16_t join_kind = kJoinNone;
  int16_t joined_to = -1;         // the table it is joined to
  size_t on_position = kNoClause;  // token index of its ON condition
  size_t on_end = kNoClause;       // token index just past its ON condition
  int16_t condition_set = -1;

  // Planning fields (the planner fills them; -1 is "none"). After preparation the
  // order of `tables` is the scan order (the planner moves tables and renumbers every
  // reference to them).
  //   preserved      the preserved tables an outer-joined (optional) table depends on
  //   condition_set  the set whose condition is tested together with this table's
  //                  records (its ON condition, or outer-join comparisons written in
  //                  WHERE); first_of_set marks the set's first table (its owner)
  //   filter         a condition on this table alone (and tables before it), tested as
  //                  soon as its record is combined; VAL_TRUE when empty. A copy: the
  //                  conditions of query.where that must hold on every row stay there
  //   relation       a known relation (relations.h) reaching this table's records from
  //                  driving_table's current record (kJoinWithFixed: a constant drives)
  //   index_file     FileNumber of the index the table is read through; 0 or -1 a
  //                  sequential read; catalog::kRecordNumberKey a read by record number
  //   lower_bound, upper_bound, extra_keys
  //                  expression numbers of bound conditions, each with the key column
  //                  as its left operand (the planner swaps operands and mirrors the
  //                  operator when the key was written on the right)
  //   in_list        expression number of an IN test on the key column
  std::array<int16_t, 2> preserved{-1, -1};
  bool first_of_set = false;
  QueryValue filter;  // VAL_TRUE when empty
  int16_t relation = -1;
  int16_t driving_table = -1;
  int16_t index_file = -1;
  int32_t lower_bound = -1;
  int32_t upper_bound = -1;
  std::array<int32_t, 2> extra_keys{-1, -1};
  int32_t in_list = -1;

  // Execution: the current record and whether the table has no current row (an
  // outer-joined table standing in for a missing row reads as NULL).
  std::vector<uint8_t> record;
  uint32_t record_number = 0;  // of the current record (a child may be reached by it)
  uint32_t sub_position = 0;   // the current record's row (tables giving several per record)
  bool no_current_row = false;
};

// A table column the statement mentions.
struct QueryField {
  int16_t table = -1;
  const catalog::CatalogColumn* column = nullptr;
  bool grouping = false;  // a GROUP BY column
  QueryValue value;       // VAL_FIELD, named after the column
};

// Parse contexts, set while a clause is parsed.
enum ParseContext : int16_t {
  kContextNone = 0,
  kContextSelect = 1,
  kContextWhere = 2,  // WHERE and ON conditions
  kContextOrder = 3,
  kContextGroup = 4,
  kContextHaving = 5,
};

struct SortKey {
  int32_t column = 0;  // result column index
  bool descending = false;
};

// ---------------------------------------------------------------------------
// The whole description

struct QueryDescription {
  // Tokenizer.
  std::vector<Token> tokens;
  std::array<size_t, kClauseCount> clause_slots{kNoClause, kNoClause, kNoClause,
                                                kNoClause, kNoClause, kNoClause};
  uint16_t statement_kind = kStatementKindNone;
  uint32_t row_limit = 0;  // 0: no limit
  std::vector<size_t> quoted_tokens;

  // Parser.
  std::vector<QueryTable> tables;
  std::vector<QueryField> fields;
  std::vector<QueryValue> result_columns;  // ColRes; visible ones first
  std::vector<QueryValue> row_values;      // ColAgg
  std::vector<Expression> expressions;
  std::vector<InClause> in_lists;
  std::vector<Aggregate> aggregates;
  std::vector<ConditionSet> condition_sets;
  std::vector<SortKey> sort_keys;
  std::vector<int32_t> group_keys;  // row value indexes
  // VAL_NONE when absent. After preparation: what must hold on every combined row
  // (outer-join comparisons written in WHERE move into their condition sets).
  QueryValue where;
  QueryValue having;                // VAL_NONE when absent
  int16_t visible_columns = 0;
  uint16_t parameter_count = 0;  // "?" markers
  // Token index of each "?" marker by parameter number. Clauses are parsed in another
  // order than they are written (ORDER BY before HAVING), so the markers are numbered
  // again by position once the whole statement is parsed.
  std::vector<size_t> parameter_tokens;
  bool grouped = false;
  bool keyset = false;
  bool build_result_set = false;
  int16_t parse_context = kContextNone;
  int32_t expression_counter = 1000;  // names "Expr%04d"

  // Planning: the row limit applied during the scan (0: none, the limit is applied
  // after sorting), and whether the planner ran.
  uint32_t scan_limit = 0;
  bool planned = false;

  // Record sizes of execution (computed by Prepare, step 13).
  size_t row_value_record_size = 0;
  size_t result_record_size = 0;
  size_t transfer_size = 0;

  bool prepared = false;

  // The text of token `i`; the end text past the buffer's end.
  const Token& TokenAt(size_t i) const;
  // Whether token `i` ends a clause (also true past the buffer's end).
  bool AtEnd(size_t i) const;
};

// The next name "Expr%04d" of the statement's counter.
std::string NextExpressionName(QueryDescription& query);

// Case-insensitive equality of ASCII words (keywords, operator words).
bool SameWord(std::string_view a, std::string_view b);

}  // namespace vl40::odbc

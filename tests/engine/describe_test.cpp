// Describing a result: the type table, SQLNumResultCols, SQLDescribeCol and
// SQLColAttributes over hand-built query descriptions (visible columns, hidden sort
// keys, every SQL type), with the name copy rule, bad column numbers, null outputs,
// the attribute codes an ODBC 3 application's calls arrive with, and the traces.
#include "odbc/engine/describe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "odbc/errors.h"
#include "odbc/trace.h"
#include "platform/machine_root.h"
#include "support/file_contents.h"
#include "support/temp_root.h"

namespace vl40::odbc {
namespace {

// Builds a result column as a VAL_COLAGG value. Scale defaults to 0 and nullable to 1, so most
// cases give only a name, a type and a stored length.
QueryValue Column(const char* name, int16_t sql_type, int32_t length, int16_t scale = 0,
                  int16_t nullable = 1) {
  QueryValue v;
  v.kind = VAL_COLAGG;
  v.name = name;
  v.sql_type = sql_type;
  v.length = length;
  v.scale = scale;
  v.nullable = nullable;
  return v;
}

// A prepared statement with the given result columns, the first `visible` shown.
void Prepared(CStatement& stmt, std::vector<QueryValue> columns, int16_t visible) {
  // Sets the column list, the visible count and the prepared flag directly, so the describe
  // functions run without parsing any SQL. Columns past `visible` stand for the hidden sort and
  // group keys.
  stmt.query.result_columns = std::move(columns);
  stmt.query.visible_columns = visible;
  stmt.query.prepared = true;
}

// Gives the empty string when no error is set, so a test can compare against "" for success.
// Otherwise it gives the SQLSTATE from the error table, such as S1002 for a bad column number.
std::string StateOf(const CStatement& stmt) {
  return stmt.error == kErrNone ? "" : FindError(stmt.error).sqlstate;
}

// ---------------------------------------------------------------------------
// The type table

struct TypeRow {
  // The expected precision and display size are -1 for CHAR and VARCHAR, whose reported values
  // then come from the column's own length: a CHAR of length 30 reports precision 30 in
  // DescribeTypes.
  int16_t sql_type;
  const char* name;
  int32_t precision;
  int32_t display_size;
};

// A type missing from the table still comes back with its own code. Only its empty name and zero
// sizes tell it apart, so a caller must not treat the code alone as a match.
TEST(TypeInfo, EveryRowAndTheTypesMissingFromIt) {
  const TypeRow rows[] = {
      {SQL_CHAR, "CHAR", -1, -1},
      {SQL_VARCHAR, "VARCHAR", -1, -1},
      {SQL_LONGVARCHAR, "LONG VARCHAR", 32767, 32767},
      {SQL_DECIMAL, "DECIMAL", 0, 0},
      {SQL_NUMERIC, "NUMERIC", 15, 16},
      {SQL_TINYINT, "TINYINT", 3, 4},
      {SQL_SMALLINT, "SMALLINT", 5, 6},
      {SQL_INTEGER, "INTEGER", 10, 11},
      {SQL_REAL, "REAL", 7, 13},
      {SQL_FLOAT, "FLOAT", 15, 22},
      {SQL_DOUBLE, "DOUBLE", 15, 22},
      {SQL_DATE, "DATE", 10, 10},
      {SQL_TIME, "TIME", 8, 8},
      // Not in the table: no name, precision and display size 0.
      {SQL_TIMESTAMP, "", 0, 0},
      {SQL_BIT, "", 0, 0},
      {SQL_BINARY, "", 0, 0},
      {93, "", 0, 0},  // ODBC 3's timestamp code is not the driver's
  };
  for (const TypeRow& row : rows) {
    const SqlTypeInfo info = TypeInfo(row.sql_type);
    EXPECT_EQ(info.sql_type, row.sql_type);
    EXPECT_EQ(info.name, row.name) << row.sql_type;
    EXPECT_EQ(info.precision, row.precision) << row.sql_type;
    EXPECT_EQ(info.display_size, row.display_size) << row.sql_type;
  }
}

// ---------------------------------------------------------------------------
// One column of each SQL type, described both ways

struct TypeCase {
  // Expected answers for one column: precision from both SQLDescribeCol and SQL_COLUMN_PRECISION,
  // the length, display size and unsigned flag from ColAttributes, and the type name as text.
  QueryValue column;
  SQLULEN precision;
  SQLLEN length;
  SQLLEN display_size;
  SQLLEN unsigned_flag;
  const char* type_name;
};

TEST(DescribeTypes, PrecisionLengthDisplaySizeAndTypeName) {
  // DECIMAL shows that the table's sizes and the stored length stay separate. Length 8 with scale
  // 2 gives precision 0 and display size 0, yet SQL_COLUMN_LENGTH is still 8.
  const TypeCase cases[] = {
      {Column("NAME", SQL_CHAR, 30), 30, 30, 30, 1, "CHAR"},
      {Column("ACCOUNT_REF", SQL_VARCHAR, 8), 8, 8, 8, 1, "VARCHAR"},
      // A memo's stored field is short; it is announced at its full text length.
      {Column("NOTES", SQL_LONGVARCHAR, 4), 32767, 32767, 32767, 0, "LONG VARCHAR"},
      {Column("D", SQL_DECIMAL, 8, 2), 0, 8, 0, 0, "DECIMAL"},
      {Column("N", SQL_NUMERIC, 8, 2), 15, 8, 16, 0, "NUMERIC"},
      {Column("FLAG", SQL_TINYINT, 1), 3, 1, 4, 0, "TINYINT"},
      {Column("TYPE", SQL_SMALLINT, 2), 5, 2, 6, 0, "SMALLINT"},
      {Column("RECORD_NUMBER", SQL_INTEGER, 4), 10, 4, 11, 0, "INTEGER"},
      {Column("R", SQL_REAL, 4), 7, 4, 13, 0, "REAL"},
      {Column("F", SQL_FLOAT, 4), 15, 4, 22, 0, "FLOAT"},
      {Column("BALANCE", SQL_DOUBLE, 8, 2), 15, 8, 22, 0, "DOUBLE"},
      {Column("INVOICE_DATE", SQL_DATE, 6), 10, 6, 10, 0, "DATE"},
      {Column("TIME", SQL_TIME, 6), 8, 6, 8, 0, "TIME"},
      {Column("RECORD_MODIFY_DATE", SQL_TIMESTAMP, 16), 0, 16, 0, 0, ""},
  };
  // Each case uses a fresh statement, so an error or result column left by one case cannot leak
  // into the next.
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.column.name);
    CStatement stmt;
    Prepared(stmt, {c.column}, 1);

    SQLCHAR name[64] = {};
    SQLSMALLINT name_length = -1, type = -1, scale = -1, nullable = -1;
    // Odd starting values make a call that leaves an output unwritten fail the comparison, instead
    // of passing by chance.
    SQLULEN precision = 99999;
    ASSERT_EQ(
        DescribeCol(stmt, 1, name, sizeof name, &name_length, &type, &precision, &scale, &nullable),
        SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(name), c.column.name.c_str());
    EXPECT_EQ(name_length, static_cast<SQLSMALLINT>(c.column.name.size()));
    EXPECT_EQ(type, c.column.sql_type);
    EXPECT_EQ(precision, c.precision);
    EXPECT_EQ(scale, c.column.scale);
    EXPECT_EQ(nullable, c.column.nullable);

    // Numeric attributes are read with a null text buffer and null length, which also checks that
    // they never touch either.
    auto number = [&](SQLUSMALLINT attribute) {
      SQLLEN n = -12345;
      EXPECT_EQ(ColAttributes(stmt, 1, attribute, nullptr, 0, nullptr, &n), SQL_SUCCESS)
          << attribute;
      return n;
    };
    EXPECT_EQ(number(SQL_COLUMN_TYPE), c.column.sql_type);
    EXPECT_EQ(number(SQL_COLUMN_PRECISION), static_cast<SQLLEN>(c.precision));
    // The length is the stored length, except for LONG VARCHAR. NOTES is stored in 4 bytes and
    // reports 32767 for precision, length and display size alike.
    EXPECT_EQ(number(SQL_COLUMN_LENGTH), c.length);
    EXPECT_EQ(number(SQL_COLUMN_DISPLAY_SIZE), c.display_size);
    EXPECT_EQ(number(SQL_COLUMN_SCALE), c.column.scale);
    // In these cases the unsigned flag is 1 only for CHAR and VARCHAR; every numeric, date and
    // time type reports 0.
    EXPECT_EQ(number(SQL_COLUMN_UNSIGNED), c.unsigned_flag);

    // The buffer starts as "garbage", so the empty name expected for TIMESTAMP proves an empty
    // string was written, not that the buffer was left alone.
    SQLCHAR type_name[32] = "garbage";
    SQLSMALLINT type_name_length = -1;
    EXPECT_EQ(ColAttributes(stmt, 1, SQL_COLUMN_TYPE_NAME, type_name, sizeof type_name,
                            &type_name_length, nullptr),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(type_name), c.type_name);
    EXPECT_EQ(type_name_length, static_cast<SQLSMALLINT>(std::strlen(c.type_name)));
  }
}

// ---------------------------------------------------------------------------
// Every attribute on one column

struct AttributeCase {
  // The attribute code as the application passes it, with the expected number or text.
  SQLUSMALLINT attribute;
  SQLLEN number;     // numeric attributes
  const char* text;  // text attributes; null for numeric ones
};

// Column 2 (BALANCE) is asked while a third column exists but is hidden. SQL_COLUMN_COUNT
// therefore answers 2, since only visible columns are counted.
TEST(ColAttributes, EveryAttributeOfTheTable) {
  CStatement stmt;
  Prepared(stmt,
           {Column("ACCOUNT_REF", SQL_VARCHAR, 8, 0, 0), Column("BALANCE", SQL_DOUBLE, 8, 2, 1),
            Column("TURNOVER", SQL_DOUBLE, 8, 2, 1)},
           2);
  // For a DOUBLE of stored length 8 and scale 2, precision 15 and display size 22 come from the
  // type table, not the column. Table, owner and qualifier names are expected empty.
  const AttributeCase cases[] = {
      {SQL_COLUMN_COUNT, 2, nullptr},          {SQL_COLUMN_NAME, 0, "BALANCE"},
      {SQL_COLUMN_TYPE, SQL_DOUBLE, nullptr},  {SQL_COLUMN_LENGTH, 8, nullptr},
      {SQL_COLUMN_PRECISION, 15, nullptr},     {SQL_COLUMN_SCALE, 2, nullptr},
      {SQL_COLUMN_DISPLAY_SIZE, 22, nullptr},  {SQL_COLUMN_NULLABLE, 1, nullptr},
      {SQL_COLUMN_UNSIGNED, 0, nullptr},       {SQL_COLUMN_MONEY, 0, nullptr},
      {SQL_COLUMN_UPDATABLE, 1, nullptr},      {SQL_COLUMN_AUTO_INCREMENT, 0, nullptr},
      {SQL_COLUMN_CASE_SENSITIVE, 0, nullptr}, {SQL_COLUMN_SEARCHABLE, 3, nullptr},
      {SQL_COLUMN_TYPE_NAME, 0, "DOUBLE"},     {SQL_COLUMN_TABLE_NAME, 0, ""},
      {SQL_COLUMN_OWNER_NAME, 0, ""},          {SQL_COLUMN_QUALIFIER_NAME, 0, ""},
      {SQL_COLUMN_LABEL, 0, "BALANCE"},
  };
  for (const AttributeCase& c : cases) {
    // Both outputs are prefilled, so each attribute is checked to write only its own kind of
    // output: text attributes leave the number alone, and numeric ones leave the text and its
    // length alone.
    SQLCHAR text[32] = "garbage";
    SQLSMALLINT text_length = -1;
    SQLLEN number = -12345;
    EXPECT_EQ(ColAttributes(stmt, 2, c.attribute, text, sizeof text, &text_length, &number),
              SQL_SUCCESS)
        << c.attribute;
    EXPECT_EQ(stmt.error, kErrNone) << c.attribute;
    if (c.text != nullptr) {
      EXPECT_STREQ(reinterpret_cast<char*>(text), c.text) << c.attribute;
      EXPECT_EQ(text_length, static_cast<SQLSMALLINT>(std::strlen(c.text))) << c.attribute;
      EXPECT_EQ(number, -12345) << c.attribute << " wrote the number";
    } else {
      EXPECT_EQ(number, c.number) << c.attribute;
      EXPECT_STREQ(reinterpret_cast<char*>(text), "garbage") << c.attribute << " wrote text";
      EXPECT_EQ(text_length, -1) << c.attribute;
    }
  }
}

TEST(ColAttributes, TheNumberIsAFullSqlLen) {
  // The driver manager hands the application's own 64-bit variable through.
  CStatement stmt;
  Prepared(stmt, {Column("NOTES", SQL_LONGVARCHAR, 4)}, 1);
  // The number starts with its high 32 bits set. Getting exactly 1 back requires all eight bytes
  // of the SQLLEN to be written, not just a 32-bit part of it.
  SQLLEN number = static_cast<SQLLEN>(0x7FFFFFFF00000000LL);
  ASSERT_EQ(ColAttributes(stmt, 1, SQL_COLUMN_NULLABLE, nullptr, 0, nullptr, &number), SQL_SUCCESS);
  EXPECT_EQ(number, 1);
  number = -1;
  ASSERT_EQ(ColAttributes(stmt, 1, SQL_COLUMN_LENGTH, nullptr, 0, nullptr, &number), SQL_SUCCESS);
  // A LONG VARCHAR stored in 4 bytes reports a length of 32767 here too, matching its precision.
  EXPECT_EQ(number, 32767);
}

TEST(ColAttributes, UnknownAttributesAreNotCapable) {
  CStatement stmt;
  Prepared(stmt, {Column("A", SQL_INTEGER, 4)}, 1);
  // 19 is just past SQL_COLUMN_LABEL (18), and the others lie in or beyond the ODBC 3 range. Each
  // one must fail with kErrNotCapable and S1C00, and must leave both outputs as they were.
  for (const SQLUSMALLINT attribute : {19, 100, 1000, 1004, 1007, 1009, 0xFFFF}) {
    SQLLEN number = -12345;
    SQLCHAR text[8] = "garbage";
    EXPECT_EQ(ColAttributes(stmt, 1, attribute, text, sizeof text, nullptr, &number), SQL_ERROR)
        << attribute;
    EXPECT_EQ(stmt.error, kErrNotCapable) << attribute;
    EXPECT_EQ(StateOf(stmt), "S1C00");
    EXPECT_EQ(number, -12345);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "garbage");
  }
}

// ---------------------------------------------------------------------------
// ODBC 3 applications: SQLColAttribute's field codes as the driver manager hands
// them on. Seven are turned into the 2.x codes, five are the same in both, and four
// arrive untouched (and are not ones this driver knows).

struct Odbc3Case {
  // arrives_as is the code the driver actually receives; `capable` says whether the driver should
  // answer it.
  const char* field;
  SQLUSMALLINT arrives_as;
  bool capable;
  SQLLEN number;     // numeric answers
  const char* text;  // text answers
};

// Column 1 is VARCHAR(8) and not nullable, so precision, length and display size are all 8,
// unsigned is 1 and nullable is 0.
TEST(ColAttributes, Odbc3FieldCodesAsTheyArrive) {
  CStatement stmt;
  Prepared(stmt,
           {Column("ACCOUNT_REF", SQL_VARCHAR, 8, 0, 0), Column("BALANCE", SQL_DOUBLE, 8, 2, 1),
            Column("BALANCE", SQL_DOUBLE, 8, 2, 1)},
           2);
  // SQL_DESC_COUNT arrives as 0, the 2.x count code, and answers the 2 visible columns. The last
  // four keep their 3.x numbers and must fail with S1C00.
  const Odbc3Case cases[] = {
      {"SQL_DESC_COUNT 1001", 0, true, 2, nullptr},
      {"SQL_DESC_NAME 1011", 1, true, 0, "ACCOUNT_REF"},
      {"SQL_DESC_TYPE 1002", 2, true, SQL_VARCHAR, nullptr},
      {"SQL_DESC_LENGTH 1003", 3, true, 8, nullptr},
      {"SQL_DESC_PRECISION 1005", 4, true, 8, nullptr},
      {"SQL_DESC_SCALE 1006", 5, true, 0, nullptr},
      {"SQL_DESC_NULLABLE 1008", 7, true, 0, nullptr},
      {"SQL_DESC_DISPLAY_SIZE 6", 6, true, 8, nullptr},
      {"SQL_DESC_UNSIGNED 8", 8, true, 1, nullptr},
      {"SQL_DESC_TYPE_NAME 14", 14, true, 0, "VARCHAR"},
      {"SQL_DESC_TABLE_NAME 15", 15, true, 0, ""},
      {"SQL_DESC_LABEL 18", 18, true, 0, "ACCOUNT_REF"},
      {"SQL_DESC_UNNAMED 1012", 1012, false, 0, nullptr},
      {"SQL_DESC_OCTET_LENGTH 1013", 1013, false, 0, nullptr},
      {"SQL_DESC_BASE_COLUMN_NAME 22", 22, false, 0, nullptr},
      {"SQL_DESC_NUM_PREC_RADIX 32", 32, false, 0, nullptr},
  };
  for (const Odbc3Case& c : cases) {
    SQLCHAR text[32] = "garbage";
    SQLSMALLINT text_length = -1;
    SQLLEN number = -12345;
    const SQLRETURN rc =
        ColAttributes(stmt, 1, c.arrives_as, text, sizeof text, &text_length, &number);
    // For unsupported codes only the return code and the SQLSTATE are checked; their outputs are
    // not compared.
    if (!c.capable) {
      EXPECT_EQ(rc, SQL_ERROR) << c.field;
      EXPECT_EQ(StateOf(stmt), "S1C00") << c.field;
      continue;
    }
    EXPECT_EQ(rc, SQL_SUCCESS) << c.field;
    if (c.text != nullptr) {
      EXPECT_STREQ(reinterpret_cast<char*>(text), c.text) << c.field;
    } else {
      EXPECT_EQ(number, c.number) << c.field;
    }
  }
}

// ---------------------------------------------------------------------------
// Visible and hidden columns, column numbers

TEST(DescribeColumns, HiddenSortAndGroupKeysCanBeDescribedButAreNotCounted) {
  // Four columns with two visible: ACCOUNT_REF and BALANCE are counted, while NAME and
  // TURNOVER_YTD play the part of hidden sort keys.
  CStatement stmt;
  Prepared(stmt,
           {Column("ACCOUNT_REF", SQL_VARCHAR, 8), Column("BALANCE", SQL_DOUBLE, 8, 2),
            Column("NAME", SQL_VARCHAR, 60), Column("TURNOVER_YTD", SQL_DOUBLE, 8, 2)},
           2);
  SQLSMALLINT count = -1;
  ASSERT_EQ(NumResultCols(stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 2);
  SQLLEN number = -1;
  // The count of ColAttributes ignores the column number altogether.
  for (const SQLUSMALLINT column : {0, 1, 4, 5, 999}) {
    ASSERT_EQ(ColAttributes(stmt, column, SQL_COLUMN_COUNT, nullptr, 0, nullptr, &number),
              SQL_SUCCESS)
        << column;
    EXPECT_EQ(number, 2) << column;
  }

  struct Expect {
    SQLUSMALLINT column;
    const char* name;  // null: bad column number
    SQLULEN precision;
  };
  // Hidden columns 3 and 4 can still be described with their own precision: VARCHAR 60 gives 60,
  // and DOUBLE gives 15 from the type table. Column 0, column 5 and 0xFFFF are bad numbers.
  const Expect expects[] = {{0, nullptr, 0},     {1, "ACCOUNT_REF", 8},   {2, "BALANCE", 15},
                            {3, "NAME", 60},     {4, "TURNOVER_YTD", 15}, {5, nullptr, 0},
                            {0xFFFF, nullptr, 0}};
  for (const Expect& e : expects) {
    SQLCHAR name[32] = "garbage";
    SQLULEN precision = 77;
    const SQLRETURN rc = DescribeCol(stmt, e.column, name, sizeof name, nullptr, nullptr,
                                     &precision, nullptr, nullptr);
    SQLLEN type = -12345;
    const SQLRETURN attribute_rc =
        ColAttributes(stmt, e.column, SQL_COLUMN_TYPE, nullptr, 0, nullptr, &type);
    // A bad number fails both calls with S1002 before any output is written: the name, precision
    // and type all keep their starting values.
    if (e.name == nullptr) {
      EXPECT_EQ(rc, SQL_ERROR) << e.column;
      EXPECT_EQ(attribute_rc, SQL_ERROR) << e.column;
      EXPECT_EQ(stmt.error, kErrBadColumnNumber) << e.column;
      EXPECT_EQ(StateOf(stmt), "S1002");
      EXPECT_STREQ(reinterpret_cast<char*>(name), "garbage") << e.column;
      EXPECT_EQ(precision, 77u) << e.column;
      EXPECT_EQ(type, -12345) << e.column;
    } else {
      EXPECT_EQ(rc, SQL_SUCCESS) << e.column;
      EXPECT_EQ(attribute_rc, SQL_SUCCESS) << e.column;
      EXPECT_STREQ(reinterpret_cast<char*>(name), e.name);
      EXPECT_EQ(precision, e.precision) << e.column;
    }
  }
}

TEST(DescribeColumns, AStatementThatIsNotPreparedHasNoColumns) {
  // Also what a failed preparation leaves: whatever it had built is not a result.
  for (const bool leftovers : {false, true}) {
    CStatement stmt;
    if (leftovers) {
      Prepared(stmt, {Column("A", SQL_INTEGER, 4), Column("B", SQL_INTEGER, 4)}, 2);
      stmt.query.prepared = false;
    }
    SQLSMALLINT count = -1;
    EXPECT_EQ(NumResultCols(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 0);
    SQLLEN number = -1;
    EXPECT_EQ(ColAttributes(stmt, 1, SQL_COLUMN_COUNT, nullptr, 0, nullptr, &number), SQL_SUCCESS);
    EXPECT_EQ(number, 0);
    SQLSMALLINT type = -1;
    EXPECT_EQ(DescribeCol(stmt, 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr),
              SQL_ERROR);
    EXPECT_EQ(stmt.error, kErrBadColumnNumber);
    // Even a text attribute with no buffer fails here, because the column number is checked
    // against zero columns first.
    EXPECT_EQ(ColAttributes(stmt, 1, SQL_COLUMN_NAME, nullptr, 0, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(stmt.error, kErrBadColumnNumber);
  }
}

TEST(DescribeColumns, EachCallClearsThePreviousError) {
  CStatement stmt;
  Prepared(stmt, {Column("A", SQL_INTEGER, 4)}, 1);
  // The detail text is set as well, so the check below shows that NumResultCols clears
  // error_detail and not just the error code.
  stmt.SetError(kErrTableNotFound, "T");
  SQLSMALLINT count = 0;
  ASSERT_EQ(NumResultCols(stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(stmt.error, kErrNone);
  EXPECT_EQ(stmt.error_detail, "");
  stmt.SetError(kErrTableNotFound);
  ASSERT_EQ(DescribeCol(stmt, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(stmt.error, kErrNone);
  stmt.SetError(kErrTableNotFound);
  SQLLEN number = 0;
  ASSERT_EQ(ColAttributes(stmt, 1, SQL_COLUMN_TYPE, nullptr, 0, nullptr, &number), SQL_SUCCESS);
  EXPECT_EQ(stmt.error, kErrNone);
}

// ---------------------------------------------------------------------------
// Names: the copy rule

struct NameCase {
  // The stored name, the buffer size given to the driver, what should land in the buffer, the
  // reported length and whether 01004 is expected.
  const char* stored;
  SQLSMALLINT buffer_length;
  const char* copied;
  SQLSMALLINT length;
  bool truncated;
};

TEST(DescribeNames, CopyRuleWithTruncation) {
  // buffer_length counts the terminator. 12 fits all 11 characters of ACCOUNT_REF; 11 keeps 10
  // characters and returns 01004 with the full length 11. 0 writes nothing at all, yet still
  // reports truncation. Trailing blanks are dropped before the fit is judged, so "Expr1000  " fits
  // in 9 bytes and reports 8.
  const NameCase cases[] = {
      {"ACCOUNT_REF", 32, "ACCOUNT_REF", 11, false},
      {"ACCOUNT_REF", 12, "ACCOUNT_REF", 11, false},  // exactly room for the terminator
      {"ACCOUNT_REF", 11, "ACCOUNT_RE", 11, true},
      {"ACCOUNT_REF", 2, "A", 11, true},
      {"ACCOUNT_REF", 1, "", 11, true},
      {"ACCOUNT_REF", 0, "garbage", 11, true},   // nothing copied, still too small
      {"Expr1000  ", 32, "Expr1000", 8, false},  // trailing blanks dropped
      {"Expr1000  ", 9, "Expr1000", 8, false},   // ...and not counted against the buffer
      {"", 8, "", 0, false},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " in " + std::to_string(c.buffer_length));
    CStatement stmt;
    Prepared(stmt, {Column(c.stored, SQL_VARCHAR, 8)}, 1);

    SQLCHAR name[32] = "garbage";
    SQLSMALLINT length = -1;
    const SQLRETURN rc =
        DescribeCol(stmt, 1, name, c.buffer_length, &length, nullptr, nullptr, nullptr, nullptr);
    // Truncation is a warning, not a failure: SQL_SUCCESS_WITH_INFO with SQLSTATE 01004, and the
    // untruncated length still goes to the length output.
    EXPECT_EQ(rc, c.truncated ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
    EXPECT_EQ(StateOf(stmt), c.truncated ? "01004" : "");
    EXPECT_STREQ(reinterpret_cast<char*>(name), c.copied);
    EXPECT_EQ(length, c.length);

    // The name attributes follow the same rule.
    for (const SQLUSMALLINT attribute : {SQL_COLUMN_NAME, SQL_COLUMN_LABEL}) {
      // SQL_COLUMN_NAME and SQL_COLUMN_LABEL must give the same return code, text and length as
      // SQLDescribeCol for every buffer size.
      SQLCHAR text[32] = "garbage";
      SQLSMALLINT text_length = -1;
      EXPECT_EQ(ColAttributes(stmt, 1, attribute, text, c.buffer_length, &text_length, nullptr),
                rc);
      EXPECT_STREQ(reinterpret_cast<char*>(text), c.copied);
      EXPECT_EQ(text_length, c.length);
    }
  }
}

TEST(DescribeNames, ANullNameBufferGivesTheLengthWithoutTruncation) {
  CStatement stmt;
  Prepared(stmt, {Column("INVOICE_NUMBER", SQL_INTEGER, 4)}, 1);
  SQLSMALLINT length = -1;
  // A null name buffer is never treated as too small: the call returns SQL_SUCCESS and still
  // reports the full length of INVOICE_NUMBER, 14.
  EXPECT_EQ(DescribeCol(stmt, 1, nullptr, 40, &length, nullptr, nullptr, nullptr, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(length, 14);
  length = -1;
  EXPECT_EQ(ColAttributes(stmt, 1, SQL_COLUMN_NAME, nullptr, 40, &length, nullptr), SQL_SUCCESS);
  EXPECT_EQ(length, 14);
}

// ---------------------------------------------------------------------------
// Null outputs

TEST(DescribeNullPointers, RequiredOutputsOnly) {
  CStatement stmt;
  Prepared(stmt, {Column("BALANCE", SQL_DOUBLE, 8, 2, 0)}, 1);

  // SQLNumResultCols has a single output, so a null count is its one failure here, with
  // kErrNullPointer and S1009.
  EXPECT_EQ(NumResultCols(stmt, nullptr), SQL_ERROR);
  EXPECT_EQ(stmt.error, kErrNullPointer);
  EXPECT_EQ(StateOf(stmt), "S1009");

  // Every output of SQLDescribeCol is optional, each on its own.
  EXPECT_EQ(DescribeCol(stmt, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
            SQL_SUCCESS);
  // The scale alone is asked for; it is 2, taken from the column as built.
  SQLSMALLINT scale = -1;
  EXPECT_EQ(DescribeCol(stmt, 1, nullptr, 0, nullptr, nullptr, nullptr, &scale, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(scale, 2);
  SQLSMALLINT nullable = -1;
  EXPECT_EQ(DescribeCol(stmt, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, &nullable),
            SQL_SUCCESS);
  EXPECT_EQ(nullable, 0);

  // A numeric attribute needs somewhere to put its number; a text one does not.
  for (const SQLUSMALLINT attribute :
       {SQL_COLUMN_COUNT, SQL_COLUMN_TYPE, SQL_COLUMN_LENGTH, SQL_COLUMN_PRECISION,
        SQL_COLUMN_SCALE, SQL_COLUMN_DISPLAY_SIZE, SQL_COLUMN_NULLABLE, SQL_COLUMN_UNSIGNED,
        SQL_COLUMN_MONEY, SQL_COLUMN_UPDATABLE, SQL_COLUMN_AUTO_INCREMENT,
        SQL_COLUMN_CASE_SENSITIVE, SQL_COLUMN_SEARCHABLE}) {
    // Every numeric attribute fails with S1009 when given no number pointer, while the text
    // attributes below succeed with no buffer and simply write nothing.
    EXPECT_EQ(ColAttributes(stmt, 1, attribute, nullptr, 0, nullptr, nullptr), SQL_ERROR)
        << attribute;
    EXPECT_EQ(StateOf(stmt), "S1009") << attribute;
  }
  for (const SQLUSMALLINT attribute :
       {SQL_COLUMN_NAME, SQL_COLUMN_TYPE_NAME, SQL_COLUMN_TABLE_NAME, SQL_COLUMN_OWNER_NAME,
        SQL_COLUMN_QUALIFIER_NAME, SQL_COLUMN_LABEL}) {
    EXPECT_EQ(ColAttributes(stmt, 1, attribute, nullptr, 0, nullptr, nullptr), SQL_SUCCESS)
        << attribute;
  }
  // A bad column number is reported before a missing output.
  EXPECT_EQ(ColAttributes(stmt, 2, SQL_COLUMN_TYPE, nullptr, 0, nullptr, nullptr), SQL_ERROR);
  // Column 2 does not exist and the number pointer is null as well. S1002 rather than S1009 shows
  // that the column check runs before the output check.
  EXPECT_EQ(StateOf(stmt), "S1002");
}

// ---------------------------------------------------------------------------
// Traces (flag API)

class DescribeTrace : public ::testing::Test {
 protected:
  // Writes VFXODBC.INI into the machine root's Windows folder, turning on API tracing into a file
  // under the temporary root. The trace is then reset and its settings read again, so the new file
  // takes effect.
  void SetUp() override {
    std::ofstream(platform::WindowsFolder() + "/VFXODBC.INI")
        << "[Debug]\nAPI=1\nOutputTo=" << trace_file_ << "\n";
    Trace().ResetForTesting();
    Trace().ReadSettings();
  }
  // Resets the trace, so these settings do not carry over into later tests.
  void TearDown() override { Trace().ResetForTesting(); }
  std::string Traced() const { return vl40::test::FileContents(trace_file_); }

  vl40::test::TempMachineRoot root_;
  // Declared after root_ because members are initialized in declaration order, and this path is
  // built from the root's path.
  std::string trace_file_ = root_.path() + "/trace.txt";
};

TEST_F(DescribeTrace, OneLinePerCall) {
  CStatement stmt;
  // Only one column is visible, so the count traces as 0001. The hidden BALANCE can still be
  // described as column 2, and column 3 does not exist.
  Prepared(stmt, {Column("ACCOUNT_REF", SQL_VARCHAR, 8), Column("BALANCE", SQL_DOUBLE, 8, 2)}, 1);
  SQLSMALLINT count = 0;
  NumResultCols(stmt, &count);
  SQLCHAR name[32];
  DescribeCol(stmt, 2, name, sizeof name, nullptr, nullptr, nullptr, nullptr, nullptr);
  DescribeCol(stmt, 3, name, sizeof name, nullptr, nullptr, nullptr, nullptr, nullptr);
  SQLLEN number = 0;
  ColAttributes(stmt, 1, SQL_COLUMN_DISPLAY_SIZE, nullptr, 0, nullptr, &number);
  ColAttributes(stmt, 0x1A, 1012, nullptr, 0, nullptr, &number);
  // Each call writes one line that starts with CRLF. Column and attribute numbers appear as four
  // lowercase hex digits, so column 0x1A becomes 001a and attribute 1012 becomes 03f4. A failed
  // SQLDescribeCol traces an empty name.
  EXPECT_EQ(Traced(),
            "\r\n{SQLNumResultCols 0001 }"
            "\r\n{SQLDescribeCol 0002, BALANCE }"
            "\r\n{SQLDescribeCol 0003,  }"
            "\r\n{SQLColAttributes, Col=0001, Attr=0006 }"
            "\r\n{SQLColAttributes, Col=001a, Attr=03f4 }");
}

TEST_F(DescribeTrace, NothingWithoutTheApiFlag) {
  // Prepare and Result are on but API is off; none of the three calls may trace anything.
  std::ofstream(platform::WindowsFolder() + "/VFXODBC.INI")
      << "[Debug]\nAPI=0\nPrepare=1\nResult=1\nOutputTo=" << trace_file_ << "\n";
  Trace().ResetForTesting();
  Trace().ReadSettings();
  CStatement stmt;
  Prepared(stmt, {Column("A", SQL_INTEGER, 4)}, 1);
  SQLSMALLINT count = 0;
  NumResultCols(stmt, &count);
  DescribeCol(stmt, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  SQLLEN number = 0;
  ColAttributes(stmt, 1, SQL_COLUMN_TYPE, nullptr, 0, nullptr, &number);
  EXPECT_EQ(Traced(), "");
}

}  // namespace
}  // namespace vl40::odbc

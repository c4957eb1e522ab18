// Statement parameters and the conversion into stored types: SQLNumParams,
// SQLBindParameter, the binding of markers at execution and ConvertToStoredType,
// which also turns every constant written in the statement into the type its
// position requires.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "odbc/engine/query.h"
#include "odbc/handles.h"

namespace vl40::odbc {

SQLRETURN NumParams(CStatement& stmt, SQLSMALLINT* count);
SQLRETURN BindParameter(CStatement& stmt, SQLUSMALLINT number, SQLSMALLINT param_type,
                        SQLSMALLINT c_type, SQLSMALLINT sql_type, SQLULEN column_size,
                        SQLSMALLINT scale, SQLPOINTER value, SQLLEN buffer_length,
                        SQLLEN* length_indicator);

// Converts (c_type, source, length) into `value`'s own SQL type, in the bytes that
// value.data points at (and *value.indicator). 0, or -1 with the error set.
int ConvertToStoredType(CStatement& stmt, QueryValue& value, SQLSMALLINT c_type,
                        const void* source, SQLLEN length);

// Execution: converts the bound parameter behind marker `value` (VAL_PARAM) into the
// marker's type. False with the error set ("Fewer parameters bound than found in
// Statement" when the parameter is not bound).
bool BindParameterValue(CStatement& stmt, QueryValue& value);
// Converts a constant (VAL_FIXED) from its text.
bool ConvertConstant(CStatement& stmt, QueryValue& value);
// Both of the above for every constant and marker of the statement (operands,
// IN-list elements, select-list constants). Called once per execution.
bool ConvertStatementValues(CStatement& stmt);

// The C type SQL_C_DEFAULT stands for with a given SQL type, when binding a
// parameter and when reading a result value alike.
SQLSMALLINT DefaultCType(SQLSMALLINT sql_type);

// ODBC 3's codes of the date, time and timestamp types (91-93, the same numbers for
// the SQL and the C types) as ODBC 2's (9-11); any other code as it is. The driver
// manager hands the ODBC 3 codes on from ODBC 3 applications, and turns ODBC 2
// applications' codes into them, since it takes the driver for an ODBC 3 one: the
// entry points that take a type code (SQLBindCol, SQLGetData, SQLBindParameter,
// SQLGetTypeInfo) take it through here.
SQLSMALLINT Odbc2DateTimeCode(SQLSMALLINT code);

}  // namespace vl40::odbc

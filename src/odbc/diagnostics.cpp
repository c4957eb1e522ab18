// SQLError.
#include "odbc/diagnostics.h"

#include <cstring>
#include <string>

#include "odbc/text_encoding.h"

namespace vl40::odbc {

namespace {

// A statement error's detail as the application reads it. Details name things of the
// statement (in the company's code page) or files (in the file system's UTF-8): only
// text that is not UTF-8 already is converted.
std::string DetailForClient(const CStatement& stmt) {
  const std::string& detail = stmt.error_detail;
  const bool utf8 = stmt.connection == nullptr || stmt.connection->charset == TextCharset::kUtf8;
  if (!utf8 || IsUtf8(detail)) return detail;
  return StoredToUtf8(detail);
}

}  // namespace

SQLRETURN ReportError(CEnvironment* env, CConnection* dbc, CStatement* stmt, SQLCHAR* sqlstate,
                      SQLINTEGER* native_error, SQLCHAR* message, SQLSMALLINT message_max,
                      SQLSMALLINT* message_length) {
  const bool traced = Trace().On(TraceFlag::kAPI);
  if (traced) Trace().Text("\r\n{SQLError ");
  if (native_error != nullptr) *native_error = 0;
  if (sqlstate != nullptr) std::memcpy(sqlstate, "00000", 6);
  CopyOutString("", message, message_max, message_length);

  uint16_t code = kErrNone;
  std::string detail;
  if (stmt != nullptr) {
    if (traced) Trace().Text(" lpStmt ");
    code = stmt->error;
    if (code != kErrNone) {
      detail = DetailForClient(*stmt);
      if (stmt->error_repeat != 0) --stmt->error_repeat;
      if (stmt->error_repeat == 0) {
        stmt->error = kErrNone;
        stmt->error_detail.clear();
      }
    }
  } else if (dbc != nullptr) {
    if (traced) Trace().Text(" lpDbc ");
    code = dbc->error;
    dbc->error = kErrNone;
  } else if (env != nullptr) {
    if (traced) Trace().Text(" lpEnv ");
    code = env->error;
    env->error = kErrNone;
  }
  if (code == kErrNone) {
    if (traced) Trace().Text(" }");
    return SQL_NO_DATA_FOUND;
  }

  const ErrorRow& row = FindError(code);
  if (sqlstate != nullptr) std::memcpy(sqlstate, row.sqlstate, 6);
  std::string text = row.message;
  if (!detail.empty()) text += ": " + detail;
  CopyOutString(text, message, message_max, message_length);
  if (traced) {
    Trace().Text(text);
    Trace().Text(" }");
  }
  return SQL_SUCCESS;  // also when the message was cut
}

}  // namespace vl40::odbc

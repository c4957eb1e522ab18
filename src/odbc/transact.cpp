// SQLTransact (see transact.h).
#include "odbc/transact.h"

#include <sqlext.h>

#include "odbc/errors.h"
#include "odbc/trace.h"

namespace vl40::odbc {

SQLRETURN Transact(CEnvironment* env, CConnection* dbc, SQLUSMALLINT completion_type) {
  const bool traced = Trace().On(TraceFlag::kAPI);
  if (traced) Trace().Format("\r\n{SQLTransact %04x", static_cast<unsigned>(completion_type));
  // The error goes to the connection when one is given, else to the environment, and is cleared
  // first so an error from an earlier call does not remain.
  uint16_t& error = dbc != nullptr ? dbc->error : env->error;
  error = kErrNone;
  SQLRETURN rc = SQL_SUCCESS;
  // Only these two types succeed; any other value returns SQL_ERROR.
  if (completion_type != SQL_COMMIT && completion_type != SQL_ROLLBACK) {
    error = kErrTransactionCode;
    rc = SQL_ERROR;
  }
  if (traced) Trace().Text(" }");
  return rc;
}

}  // namespace vl40::odbc

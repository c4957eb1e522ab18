/* A plain C ODBC 2 application, linked with unixODBC's libodbc, preparing statements
   on the demo company through the driver manager: the result's shape and parameter
   count of a prepared SELECT (with its hidden sort key), and a preparation error read
   back with SQLError. It makes its own private configuration in a temporary folder
   (demo company, odbcinst.ini, odbc.ini, machine root) and removes it at the end.
   Exit status 0 when every check held; each failed check is printed. */
#define _POSIX_C_SOURCE 200809L

#include <sql.h>
#include <sqlext.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define DATA_SOURCE "VL40PrepareTest"

static int failures = 0;

#define CHECK(condition)                                                            \
  do {                                                                              \
    if (!(condition)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                                   \
    }                                                                               \
  } while (0)

static SQLCHAR* Text(const char* text) {
  return (SQLCHAR*)(uintptr_t)text;
}

/* The statement's pending error, printed; returns the SQLError return code. */
static SQLRETURN ReadError(SQLHSTMT stmt, char state[6], char* message, SQLSMALLINT size) {
  SQLINTEGER native = -1;
  SQLSMALLINT length = 0;
  const SQLRETURN rc = SQLError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt, (SQLCHAR*)state, &native,
                                (SQLCHAR*)message, size, &length);
  if (rc == SQL_SUCCESS) fprintf(stderr, "  [%s] %s\n", state, message);
  return rc;
}

static void Report(const char* what, SQLHSTMT stmt) {
  char state[6] = "";
  char message[512] = "";
  fprintf(stderr, "%s failed:\n", what);
  ReadError(stmt, state, message, (SQLSMALLINT)sizeof message);
}

static int WriteFile(const char* path, const char* text) {
  FILE* file = fopen(path, "w");
  if (file == NULL) return 0;
  const int ok = fputs(text, file) >= 0;
  return fclose(file) == 0 && ok;
}

/* The private configuration: every ODBC and driver setting lives in `folder`. */
static int MakeConfiguration(const char* folder) {
  char path[1024];
  char text[2048];
  char command[2048];

  snprintf(command, sizeof command, "'%s' '%s/company' >/dev/null", VL40_MKCOMPANY_FILE, folder);
  if (system(command) != 0) {
    fprintf(stderr, "cannot make the demo company: %s\n", command);
    return 0;
  }
  snprintf(path, sizeof path, "%s/odbcinst.ini", folder);
  snprintf(text, sizeof text, "[VL40PrepareDriver]\nDriver=%s\nSetup=%s\n", VL40_DRIVER_FILE,
           VL40_DRIVER_FILE);
  if (!WriteFile(path, text)) return 0;
  snprintf(path, sizeof path, "%s/odbc.ini", folder);
  snprintf(text, sizeof text, "[%s]\nDriver=VL40PrepareDriver\nDataPathname=%s/company\n",
           DATA_SOURCE, folder);
  if (!WriteFile(path, text)) return 0;

  /* unixODBC reads both once per process: set them before the first ODBC call. */
  setenv("ODBCSYSINI", folder, 1);
  setenv("ODBCINI", path, 1);
  snprintf(path, sizeof path, "%s/root", folder);
  setenv("VL40_ROOT", path, 1);
  return 1;
}

/* SELECT TOP 10 ACCOUNT_REF, BALANCE ... ORDER BY BALANCE DESC: two columns shown,
   the sort key a third, hidden one; one parameter. */
static void CheckPreparedSelect(SQLHSTMT stmt) {
  const char* sql =
      "SELECT TOP 10 ACCOUNT_REF, BALANCE FROM SALES_LEDGER WHERE BALANCE > ? "
      "ORDER BY BALANCE DESC";
  SQLRETURN rc = SQLPrepare(stmt, Text(sql), SQL_NTS);
  CHECK(rc == SQL_SUCCESS);
  if (rc != SQL_SUCCESS) {
    Report("SQLPrepare", stmt);
    return;
  }

  SQLSMALLINT columns = -1;
  CHECK(SQLNumResultCols(stmt, &columns) == SQL_SUCCESS);
  CHECK(columns == 2);
  SQLSMALLINT parameters = -1;
  CHECK(SQLNumParams(stmt, &parameters) == SQL_SUCCESS);
  CHECK(parameters == 1);

  SQLCHAR name[64];
  SQLSMALLINT name_length = -1, type = -1, scale = -1, nullable = -1;
  SQLULEN precision = 0;

  rc = SQLDescribeCol(stmt, 1, name, sizeof name, &name_length, &type, &precision, &scale,
                      &nullable);
  CHECK(rc == SQL_SUCCESS);
  CHECK(strcmp((const char*)name, "ACCOUNT_REF") == 0);
  CHECK(name_length == 11);
  CHECK(type == SQL_VARCHAR);
  CHECK(precision == 8);
  CHECK(scale == 0);

  rc = SQLDescribeCol(stmt, 2, name, sizeof name, &name_length, &type, &precision, &scale,
                      &nullable);
  CHECK(rc == SQL_SUCCESS);
  CHECK(strcmp((const char*)name, "BALANCE") == 0);
  CHECK(type == SQL_DOUBLE);
  CHECK(precision == 15);
  CHECK(scale == 2);

  /* The hidden sort key can be described, though it is not counted. */
  type = -1;
  rc = SQLDescribeCol(stmt, 3, name, sizeof name, &name_length, &type, &precision, &scale,
                      &nullable);
  CHECK(rc == SQL_SUCCESS);
  if (rc != SQL_SUCCESS) Report("SQLDescribeCol of the hidden column", stmt);
  CHECK(type == SQL_DOUBLE);

  /* One past the last column is a bad column number. */
  CHECK(SQLDescribeCol(stmt, 4, name, sizeof name, &name_length, &type, &precision, &scale,
                       &nullable) == SQL_ERROR);
  char state[6] = "";
  char message[256] = "";
  CHECK(ReadError(stmt, state, message, (SQLSMALLINT)sizeof message) == SQL_SUCCESS);
  CHECK(strcmp(state, "S1002") == 0);

  /* What isql asks for each column. */
  SQLLEN number = -1;
  CHECK(SQLColAttributes(stmt, 2, SQL_COLUMN_DISPLAY_SIZE, NULL, 0, NULL, &number) == SQL_SUCCESS);
  CHECK(number == 22);
  SQLCHAR label[64] = "";
  SQLSMALLINT label_length = -1;
  CHECK(SQLColAttributes(stmt, 1, SQL_COLUMN_LABEL, label, sizeof label, &label_length, NULL) ==
        SQL_SUCCESS);
  CHECK(strcmp((const char*)label, "ACCOUNT_REF") == 0);
}

/* A table that does not exist: S0002 "Table not found", read once through SQLError. */
static void CheckPreparationError(SQLHSTMT stmt) {
  CHECK(SQLPrepare(stmt, Text("SELECT A FROM NO_SUCH_TABLE"), SQL_NTS) == SQL_ERROR);
  char state[6] = "";
  char message[256] = "";
  CHECK(ReadError(stmt, state, message, (SQLSMALLINT)sizeof message) == SQL_SUCCESS);
  CHECK(strcmp(state, "S0002") == 0);
  /* The driver's own text, possibly followed by ": " and the name. */
  const char* found = strstr(message, "Table not found");
  CHECK(found != NULL);
  if (found != NULL) {
    const char* after = found + strlen("Table not found");
    CHECK(*after == '\0' || strncmp(after, ": ", 2) == 0);
  }
  CHECK(ReadError(stmt, state, message, (SQLSMALLINT)sizeof message) == SQL_NO_DATA_FOUND);
}

int main(void) {
  char folder[] = "/tmp/vl40-prepare-c-XXXXXX";
  if (mkdtemp(folder) == NULL) {
    perror("mkdtemp");
    return 2;
  }
  if (!MakeConfiguration(folder)) return 2;

  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  CHECK(SQLAllocEnv(&env) == SQL_SUCCESS);
  CHECK(SQLAllocConnect(env, &dbc) == SQL_SUCCESS);
  const SQLRETURN rc = SQLConnect(dbc, Text(DATA_SOURCE), SQL_NTS, NULL, 0, NULL, 0);
  CHECK(rc == SQL_SUCCESS);
  if (rc == SQL_SUCCESS) {
    CHECK(SQLAllocStmt(dbc, &stmt) == SQL_SUCCESS);
    CheckPreparedSelect(stmt);
    CheckPreparationError(stmt);
    CHECK(SQLFreeStmt(stmt, SQL_DROP) == SQL_SUCCESS);
    CHECK(SQLDisconnect(dbc) == SQL_SUCCESS);
  } else {
    char state[6] = "";
    char message[512] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLError(env, dbc, SQL_NULL_HSTMT, (SQLCHAR*)state, &native, (SQLCHAR*)message,
             (SQLSMALLINT)sizeof message, &length);
    fprintf(stderr, "SQLConnect failed: [%s] %s\n", state, message);
  }
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);

  char command[256];
  snprintf(command, sizeof command, "rm -rf '%s'", folder);
  if (system(command) != 0) fprintf(stderr, "could not remove %s\n", folder);

  if (failures != 0) fprintf(stderr, "%d check(s) failed\n", failures);
  return failures == 0 ? 0 : 1;
}

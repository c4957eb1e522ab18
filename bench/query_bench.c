/* The query benchmark's client: a plain ODBC application linked with unixODBC's
 * libodbc that runs one query against one data source the way report tools do
 * (prepare, execute, bind every column, fetch every row) and prints one line:
 *
 *   <dsn> <name> rows=<n> seconds=<best of runs> peak_rss_kib=<kib>
 *
 * Usage: query_bench DSN NAME RUNS SQL
 *        query_bench DSN NAME RUNS SQL --lookup REPEATS KEYSQL
 *        query_bench DSN NAME RUNS SQL --lookup-text REPEATS KEYSQL
 * With --lookup, SQL has one text parameter; KEYSQL lists the keys, and the prepared
 * statement is executed REPEATS times with the keys in turn (rows counts them all).
 * With --lookup-text, the ? of SQL is replaced by each key as a quoted literal and every
 * text is executed directly (SQLExecDirect), a new text each time, as a program that
 * builds its SQL does.
 * A DSN with "=" in it is a connection string (SQLDriverConnect: "DSN=...;PYMTDATE=...").
 * SQL "--columns" times SQLColumns over every table instead of a query.
 * Peak resident memory is the process's own (driver manager and driver included). */
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

#define MAX_COLUMNS 200
#define TEXT_WIDTH 256

static double Now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static void Fail(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, const char* what) {
  SQLCHAR state[6] = "";
  SQLCHAR text[512] = "";
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLError(env, dbc, stmt, state, &native, text, sizeof text, &length);
  fprintf(stderr, "query_bench: %s failed: [%s] %s\n", what, (char*)state, (char*)text);
  exit(1);
}

/* Bound buffers: numbers as their C types, everything else as text. */
static struct {
  SQLSMALLINT c_type;
  char text[TEXT_WIDTH];
  double number;
  SQLINTEGER integer;
  SQLLEN indicator;
} columns[MAX_COLUMNS];

static void BindAll(SQLHSTMT stmt, SQLSMALLINT count) {
  for (SQLSMALLINT i = 0; i < count && i < MAX_COLUMNS; ++i) {
    SQLCHAR name[128];
    SQLSMALLINT name_length = 0, type = 0, scale = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeCol(stmt, (SQLUSMALLINT)(i + 1), name, sizeof name, &name_length, &type, &size,
                   &scale, &nullable);
    switch (type) {
      case SQL_DOUBLE:
      case SQL_FLOAT:
      case SQL_REAL:
      case SQL_NUMERIC:
      case SQL_DECIMAL:
        columns[i].c_type = SQL_C_DOUBLE;
        SQLBindCol(stmt, (SQLUSMALLINT)(i + 1), SQL_C_DOUBLE, &columns[i].number, 0,
                   &columns[i].indicator);
        break;
      case SQL_INTEGER:
      case SQL_SMALLINT:
      case SQL_TINYINT:
        columns[i].c_type = SQL_C_LONG;
        SQLBindCol(stmt, (SQLUSMALLINT)(i + 1), SQL_C_LONG, &columns[i].integer, 0,
                   &columns[i].indicator);
        break;
      default:
        columns[i].c_type = SQL_C_CHAR;
        SQLBindCol(stmt, (SQLUSMALLINT)(i + 1), SQL_C_CHAR, columns[i].text, TEXT_WIDTH,
                   &columns[i].indicator);
        break;
    }
  }
}

/* Fetches every row of the executed statement; the row count. */
static long FetchRows(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, int bind) {
  SQLSMALLINT count = 0;
  SQLNumResultCols(stmt, &count);
  if (bind) BindAll(stmt, count);
  long rows = 0;
  SQLRETURN rc;
  while ((rc = SQLFetch(stmt)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) ++rows;
  if (rc != SQL_NO_DATA) Fail(env, dbc, stmt, "SQLFetch");
  SQLFreeStmt(stmt, SQL_CLOSE);
  return rows;
}

/* Executes the prepared statement and fetches every row; the row count. */
static long FetchAll(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, int bind) {
  if (!SQL_SUCCEEDED(SQLExecute(stmt))) Fail(env, dbc, stmt, "SQLExecute");
  return FetchRows(env, dbc, stmt, bind);
}

/* The SQL with its ? replaced by the key as a quoted literal (quotes doubled). */
static void LiteralText(const char* sql, const char* key, char* out, size_t size) {
  size_t n = 0;
  for (const char* p = sql; *p != '\0' && n + 1 < size; ++p) {
    if (*p != '?') {
      out[n++] = *p;
      continue;
    }
    if (n + 1 < size) out[n++] = '\'';
    for (const char* k = key; *k != '\0' && n + 2 < size; ++k) {
      if (*k == '\'') out[n++] = '\'';
      out[n++] = *k;
    }
    if (n + 1 < size) out[n++] = '\'';
  }
  out[n] = '\0';
}

int main(int argc, char** argv) {
  if ((argc != 5 && argc != 8) ||
      (argc == 8 && strcmp(argv[5], "--lookup") != 0 && strcmp(argv[5], "--lookup-text") != 0)) {
    fprintf(stderr,
            "usage: query_bench DSN NAME RUNS SQL [--lookup|--lookup-text REPEATS KEYSQL]\n");
    return 2;
  }
  const char* dsn = argv[1];
  const char* name = argv[2];
  const int runs = atoi(argv[3]);
  const char* sql = argv[4];
  const int lookup = argc == 8;
  const int from_text = lookup && strcmp(argv[5], "--lookup-text") == 0;
  const long repeats = lookup ? atol(argv[6]) : 0;

  SQLHENV env;
  SQLHDBC dbc;
  SQLHSTMT stmt;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  const SQLRETURN connected =
      strchr(dsn, '=') != NULL
          ? SQLDriverConnect(dbc, NULL, (SQLCHAR*)dsn, SQL_NTS, NULL, 0, NULL, SQL_DRIVER_NOPROMPT)
          : SQLConnect(dbc, (SQLCHAR*)dsn, SQL_NTS, NULL, 0, NULL, 0);
  if (!SQL_SUCCEEDED(connected)) Fail(env, dbc, SQL_NULL_HSTMT, "SQLConnect");
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);

  /* The keys of a lookup run, read once before timing. */
  char(*keys)[64] = NULL;
  long key_count = 0;
  if (lookup) {
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)argv[7], SQL_NTS))) {
      Fail(env, dbc, stmt, "key query");
    }
    char key[64];
    SQLLEN indicator;
    SQLBindCol(stmt, 1, SQL_C_CHAR, key, sizeof key, &indicator);
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
      keys = realloc(keys, (size_t)(key_count + 1) * sizeof *keys);
      strcpy(keys[key_count++], key);
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
    if (key_count == 0) {
      fprintf(stderr, "query_bench: no keys\n");
      return 1;
    }
  }

  const int catalog = strcmp(sql, "--columns") == 0;
  if (!catalog && !from_text && !SQL_SUCCEEDED(SQLPrepare(stmt, (SQLCHAR*)sql, SQL_NTS))) {
    Fail(env, dbc, stmt, "SQLPrepare");
  }
  char parameter[64] = "";
  SQLLEN parameter_length = SQL_NTS;
  char text[4096];
  if (lookup && !from_text) {
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 63, 0, parameter,
                     sizeof parameter, &parameter_length);
  }

  double best = 1e30;
  long rows = 0;
  for (int run = 0; run < runs; ++run) {
    const double start = Now();
    rows = 0;
    if (catalog) {
      if (!SQL_SUCCEEDED(SQLColumns(stmt, NULL, 0, NULL, 0, NULL, 0, NULL, 0))) {
        Fail(env, dbc, stmt, "SQLColumns");
      }
      SQLRETURN rc;
      while ((rc = SQLFetch(stmt)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) ++rows;
      SQLFreeStmt(stmt, SQL_CLOSE);
    } else if (from_text) {
      for (long i = 0; i < repeats; ++i) {
        LiteralText(sql, keys[i % key_count], text, sizeof text);
        if (!SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)text, SQL_NTS))) {
          Fail(env, dbc, stmt, "SQLExecDirect");
        }
        rows += FetchRows(env, dbc, stmt, i == 0);
      }
    } else if (lookup) {
      for (long i = 0; i < repeats; ++i) {
        strcpy(parameter, keys[i % key_count]);
        rows += FetchAll(env, dbc, stmt, i == 0);
      }
    } else {
      rows = FetchAll(env, dbc, stmt, 1);
    }
    const double seconds = Now() - start;
    if (seconds < best) best = seconds;
  }
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  printf("%s %s rows=%ld seconds=%.3f peak_rss_kib=%ld\n", dsn, name, rows, best, usage.ru_maxrss);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  free(keys);
  return 0;
}

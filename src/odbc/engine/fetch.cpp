// Fetching an executed result: the column bindings, cursor positioning of SQLFetch,
// SQLExtendedFetch and SQLFetchScroll, the filling of bound buffers (row-wise and
// column-wise), SQLGetData with its piecewise reads, SQLRowCount and SQLMoreResults.
//
// The current row is the first row of the current rowset. After a rowset of several
// rows the first one is loaded again, so that SQLGetData and the bookmark describe the
// row the cursor stands on and not the last row of the rowset.
#include "odbc/engine/fetch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "catalog/derive.h"
#include "develop/bytes.h"
#include "odbc/engine/convert.h"
#include "odbc/engine/derive_source.h"
#include "odbc/engine/fetch_convert.h"
#include "odbc/errors.h"
#include "odbc/trace.h"

namespace vl40::odbc {

namespace {

SQLRETURN Fail(CStatement& stmt, uint16_t code) {
  stmt.SetError(code);
  return SQL_ERROR;
}

size_t VisibleCount(const CStatement& stmt) {
  const auto visible = static_cast<size_t>(std::max<int16_t>(stmt.query.visible_columns, 0));
  return std::min(visible, stmt.query.result_columns.size());
}

// Loads result row `row` (1-based). SQLGetData starts afresh in every column; a row
// that cannot be loaded leaves no read states, so that nothing reads it.
bool LoadRow(CStatement& stmt, uint32_t row) {
  ResultCursor& cursor = stmt.cursor;
  if (!cursor.load_row || !cursor.load_row(stmt, row - 1)) {
    cursor.read_states.clear();
    if (stmt.error == kErrNone) stmt.SetError(kErrGeneral);
    return false;
  }
  cursor.read_states.assign(VisibleCount(stmt), ReadState{});
  return true;
}

// The bookmark of result row `row` (1-based): the position file's value, or the row's
// position when the result keeps none.
uint32_t BookmarkOf(CStatement& stmt, uint32_t row) {
  if (stmt.cursor.bookmark_of) return stmt.cursor.bookmark_of(stmt, row - 1);
  return row - 1;
}

// Whether the cursor stands on a row that was loaded.
bool OnRow(const CStatement& stmt) {
  const ResultCursor& cursor = stmt.cursor;
  return cursor.first_row >= 1 && cursor.first_row <= cursor.row_count &&
         !cursor.read_states.empty();
}

// 0 when `column` can be read: a visible column, or 0 (the bookmark) with bookmarks on.
uint16_t ColumnError(const CStatement& stmt, SQLUSMALLINT column) {
  if (column == 0) return stmt.use_bookmarks ? kErrNone : kErrBadColumnNumber;
  return column <= VisibleCount(stmt) ? kErrNone : kErrBadColumnNumber;
}

// A row's bookmark, readable as SQL_C_ULONG only.
ConvertOutcome ConvertBookmark(uint32_t bookmark, SQLSMALLINT c_type, SQLPOINTER target,
                               SQLLEN* out_length) {
  if (c_type != SQL_C_ULONG) return {SQL_ERROR, kErrProgramType};
  if (target != nullptr) std::memcpy(target, &bookmark, sizeof bookmark);
  if (out_length != nullptr) *out_length = sizeof bookmark;
  return {};
}

// Converts a checked column (ColumnError gave 0) of the loaded row, whose bookmark
// is `bookmark`. A memo column's value is the position of its text, which is read from
// its memo file here.
ConvertOutcome ConvertColumn(CStatement& stmt, SQLUSMALLINT column, uint32_t bookmark,
                             SQLSMALLINT c_type, SQLPOINTER target, SQLLEN buffer_length,
                             SQLLEN* out_length, ReadState* state) {
  if (column == 0) return ConvertBookmark(bookmark, c_type, target, out_length);
  const QueryValue& source = stmt.query.result_columns[column - 1];
  const int32_t indicator = source.indicator != nullptr ? *source.indicator : 0;
  const TextCharset charset =
      stmt.connection != nullptr ? stmt.connection->charset : TextCharset::kUtf8;
  if (source.memo_file >= 0 && indicator != SQL_NULL_DATA && source.data != nullptr) {
    StatementSource files(stmt);
    const std::string text =
        catalog::MemoText(files, source.memo_file, develop::DecodeU32(source.data),
                          source.memo_file == catalog::files::kServiceText);
    const StoredValue value{source.sql_type, reinterpret_cast<const uint8_t*>(text.c_str()),
                            static_cast<int32_t>(text.size())};
    return ConvertToCType(value, c_type, target, buffer_length, out_length, state, charset);
  }
  const StoredValue value{source.sql_type, source.data, indicator};
  return ConvertToCType(value, c_type, target, buffer_length, out_length, state, charset);
}

// Size of one element of a fixed-size C type; 0 for text and unknown types, whose
// elements are the buffer length long.
SQLLEN FixedCTypeSize(SQLSMALLINT c_type) {
  switch (c_type) {
    case SQL_C_DOUBLE:
      return sizeof(SQLDOUBLE);
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
      return sizeof(SQLBIGINT);
    case SQL_C_FLOAT:
      return sizeof(SQLREAL);
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
      return sizeof(SQLINTEGER);
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
      return sizeof(SQLSMALLINT);
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
    case SQL_C_BIT:
      return 1;
    case SQL_C_DATE:
      return sizeof(DATE_STRUCT);
    case SQL_C_TIME:
      return sizeof(TIME_STRUCT);
    case SQL_C_TIMESTAMP:
      return sizeof(TIMESTAMP_STRUCT);
    default:
      return 0;
  }
}

// Distance between two rows' elements of a column-wise bound column. The buffer
// length counts only for variable-length types: applications may pass any length
// (often 0) with a number, and stepping by it would write every row to one place.
SQLLEN ColumnWiseStep(const CStatement& stmt, const BoundColumn& binding) {
  SQLSMALLINT c_type = binding.c_type;
  if (c_type == SQL_C_DEFAULT && binding.column >= 1 &&
      binding.column <= stmt.query.result_columns.size()) {
    c_type = DefaultCType(stmt.query.result_columns[binding.column - 1].sql_type);
  }
  const SQLLEN fixed = FixedCTypeSize(c_type);
  return fixed != 0 ? fixed : binding.buffer_length;
}

// Fills the bound columns for row `r` of the rowset from the loaded row, result row
// `row` (1-based). Returns SQL_SUCCESS, SQL_SUCCESS_WITH_INFO when a text was cut
// (error 01004 not set yet: the caller decides), or SQL_ERROR with the error set; an
// error stops the filling.
SQLRETURN FillBoundColumns(CStatement& stmt, SQLULEN r, uint32_t row) {
  const uint32_t bookmark = stmt.use_bookmarks ? BookmarkOf(stmt, row) : 0;
  bool truncated = false;
  for (const BoundColumn& binding : stmt.bound_columns) {
    if (binding.target == nullptr) continue;
    if (const uint16_t error = ColumnError(stmt, binding.column)) return Fail(stmt, error);
    // Addresses are computed as integers: a row-wise indicator need not be aligned,
    // so it is written through a copy.
    auto target = reinterpret_cast<uintptr_t>(binding.target);
    auto indicator = reinterpret_cast<uintptr_t>(binding.length_indicator);
    if (stmt.bind_type != 0) {
      target += r * stmt.bind_type;
      if (indicator != 0) indicator += r * stmt.bind_type;
    } else {
      target += r * static_cast<SQLULEN>(ColumnWiseStep(stmt, binding));
      if (indicator != 0) indicator += r * sizeof(SQLLEN);
    }
    SQLLEN length = 0;
    const ConvertOutcome out = ConvertColumn(stmt, binding.column, bookmark, binding.c_type,
                                             reinterpret_cast<SQLPOINTER>(target),
                                             binding.buffer_length, &length, nullptr);
    if (out.rc == SQL_ERROR) return Fail(stmt, out.error);
    if (indicator != 0) std::memcpy(reinterpret_cast<void*>(indicator), &length, sizeof length);
    if (out.rc == SQL_SUCCESS_WITH_INFO) truncated = true;
  }
  return truncated ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// The row count of SQLExtendedFetch. ODBC 3 applications' rows-fetched pointer
// reaches here unchanged, and some declare it as a 32-bit field inside a structure (R's
// RODBC): the address need not be aligned for a SQLULEN.
void SetRowCount(SQLULEN* row_count, SQLULEN value) {
  if (row_count != nullptr) std::memcpy(row_count, &value, sizeof value);
}

void TraceResult(const char* text) {
  if (Trace().On(TraceFlag::kResult)) Trace().Text(text);
}

// The first row the fetch type asks for a rowset of `r` rows, before clamping (may lie
// outside 1..N), or an error code.
struct Target {
  int64_t row = 0;
  uint16_t error = kErrNone;
};

Target RequestedRow(CStatement& stmt, SQLUSMALLINT fetch_type, SQLLEN offset, int64_t r) {
  const int64_t n = stmt.cursor.row_count;
  const int64_t c = stmt.cursor.first_row;
  // Offsets further out than any row count all mean the same; bounding them keeps
  // the arithmetic below from overflowing.
  constexpr int64_t kFar = int64_t{1} << 40;
  const int64_t step = std::clamp<int64_t>(offset, -kFar, kFar);
  switch (fetch_type) {
    case SQL_FETCH_NEXT:
      if (c == 0) return {1};
      return {c > n || c + r > n ? n + 1 : c + r};
    case SQL_FETCH_FIRST:
      return {1};
    case SQL_FETCH_LAST:
      return {n - r + 1};
    case SQL_FETCH_PRIOR:
      return {c > n ? n - r + 1 : c - r};
    case SQL_FETCH_ABSOLUTE:
      return {step < 0 ? n + step + 1 : step};
    case SQL_FETCH_RELATIVE:
      return {c + step};
    case SQL_FETCH_BOOKMARK: {
      if (!stmt.use_bookmarks) return {0, kErrFetchType};
      uint32_t row = 0;
      if (offset < 0 || offset > std::numeric_limits<uint32_t>::max() ||
          !stmt.cursor.find_bookmark ||
          !stmt.cursor.find_bookmark(stmt, static_cast<uint32_t>(offset), row) || row >= n) {
        return {0, kErrBookmark};
      }
      return {int64_t{row} + 1};
    }
    default:
      return {0, kErrFetchType};
  }
}

// Positions the cursor as `fetch_type` asks for a rowset of `rowset_size` rows (0 is
// taken as 1) and fills the bound buffers with the rowset's rows.
SQLRETURN FetchRowset(CStatement& stmt, SQLUSMALLINT fetch_type, SQLLEN offset,
                      uint32_t rowset_size, SQLULEN* row_count, SQLUSMALLINT* row_status) {
  TraceResult("*");
  stmt.ClearError();
  ResultCursor& cursor = stmt.cursor;
  if (!cursor.open) return Fail(stmt, kErrSequence);

  const int64_t rowset = std::max<uint32_t>(rowset_size, 1);
  const Target wanted = RequestedRow(stmt, fetch_type, offset, rowset);
  if (wanted.error != kErrNone) return Fail(stmt, wanted.error);
  const int64_t n = cursor.row_count;
  int64_t first = wanted.row;
  if (first < 1) first = rowset + first > 1 ? 1 : 0;
  if (first > n) first = n + 1;
  cursor.first_row = static_cast<uint32_t>(first);
  SetRowCount(row_count, 0);
  if (first == 0 || first > n) return SQL_NO_DATA_FOUND;

  const bool write_status = row_status != nullptr && stmt.cursor_type != SQL_CURSOR_FORWARD_ONLY;
  auto set_status = [&](int64_t r, SQLUSMALLINT status) {
    if (write_status) std::memcpy(row_status + r, &status, sizeof status);
  };

  SQLULEN loaded = 0;
  SQLULEN failed = 0;
  uint16_t row_error = kErrNone;
  std::string row_error_detail;
  bool truncated = false;
  bool first_loaded = false;
  int64_t buffer_row = 0;  // the row last read into the transfer buffer
  for (int64_t r = 0; r < rowset; ++r) {
    const int64_t row = first + r;
    if (row > n) {
      if (!write_status) break;
      set_status(r, SQL_ROW_NOROW);
      continue;
    }
    buffer_row = row;
    if (!LoadRow(stmt, static_cast<uint32_t>(row))) {
      // The row is reported in its status entry; the others are still fetched.
      row_error = stmt.error;
      row_error_detail = stmt.error_detail;
      stmt.ClearError();
      ++failed;
      set_status(r, SQL_ROW_ERROR);
      continue;
    }
    ++loaded;
    if (r == 0) {
      first_loaded = true;
      cursor.bookmark = BookmarkOf(stmt, static_cast<uint32_t>(row));
    }
    const SQLRETURN filled =
        FillBoundColumns(stmt, static_cast<SQLULEN>(r), static_cast<uint32_t>(row));
    if (filled == SQL_ERROR) {
      // A conversion error stops the fetch; the rows not reached are not fetched.
      set_status(r, SQL_ROW_ERROR);
      for (int64_t rest = r + 1; rest < rowset; ++rest) {
        set_status(rest, first + rest > n ? SQL_ROW_NOROW : SQL_ROW_ERROR);
      }
      SetRowCount(row_count, loaded);
      if (row != first) cursor.read_states.clear();  // the current row is not in the buffer
      return SQL_ERROR;
    }
    if (filled == SQL_SUCCESS_WITH_INFO) truncated = true;
    set_status(r, SQL_ROW_SUCCESS);
  }
  SetRowCount(row_count, loaded);

  // The cursor stands on the rowset's first row.
  if (!first_loaded) {
    cursor.read_states.clear();
  } else if (buffer_row != first && !LoadRow(stmt, static_cast<uint32_t>(first))) {
    return SQL_ERROR;
  }

  if (failed != 0) {
    stmt.SetError(row_error, row_error_detail);
    return loaded == 0 ? SQL_ERROR : SQL_SUCCESS_WITH_INFO;
  }
  if (truncated) {
    stmt.SetError(kErrDataTruncated);
    return SQL_SUCCESS_WITH_INFO;
  }
  return SQL_SUCCESS;
}

}  // namespace

SQLRETURN BindCol(CStatement& stmt, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER target,
                  SQLLEN buffer_length, SQLLEN* length_indicator) {
  TraceResult("\\");
  stmt.ClearError();
  // A negative length would step column-wise rows backwards over foreign memory.
  if (buffer_length < 0) return Fail(stmt, kErrStringLength);
  BoundColumn binding;
  binding.column = column;
  binding.c_type = Odbc2DateTimeCode(c_type);
  binding.target = target;
  binding.buffer_length = buffer_length;
  binding.length_indicator = length_indicator;
  auto same = std::find_if(stmt.bound_columns.begin(), stmt.bound_columns.end(),
                           [&](const BoundColumn& b) { return b.column == column; });
  if (same != stmt.bound_columns.end()) {
    *same = binding;
  } else {
    stmt.bound_columns.push_back(binding);
  }
  return SQL_SUCCESS;
}

SQLRETURN Fetch(CStatement& stmt) {
  return FetchRowset(stmt, SQL_FETCH_NEXT, 0, stmt.row_array_size, stmt.rows_fetched_ptr,
                     stmt.row_status_ptr);
}

SQLRETURN ExtendedFetch(CStatement& stmt, SQLUSMALLINT fetch_type, SQLLEN offset,
                        SQLULEN* row_count, SQLUSMALLINT* row_status) {
  return FetchRowset(stmt, fetch_type, offset, stmt.rowset_size, row_count, row_status);
}

SQLRETURN FetchScroll(CStatement& stmt, SQLSMALLINT orientation, SQLLEN offset) {
  if (orientation == SQL_FETCH_BOOKMARK) {
    uint32_t bookmark = 0;
    if (stmt.fetch_bookmark_ptr != nullptr) {
      std::memcpy(&bookmark, stmt.fetch_bookmark_ptr, sizeof bookmark);
    }
    offset = static_cast<SQLLEN>(bookmark);
  }
  return FetchRowset(stmt, static_cast<SQLUSMALLINT>(orientation), offset, stmt.row_array_size,
                     stmt.rows_fetched_ptr, stmt.row_status_ptr);
}

SQLRETURN GetData(CStatement& stmt, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER target,
                  SQLLEN buffer_length, SQLLEN* out_length) {
  c_type = Odbc2DateTimeCode(c_type);
  if (Trace().On(TraceFlag::kGetData)) {
    Trace().Text("\r\n{SQLGetData, wCol=");
    Trace().Word(column);
    Trace().Text(", len=");
    Trace().Dword(static_cast<uint32_t>(buffer_length));
    Trace().Text(", fCType=");
    Trace().Word(static_cast<uint16_t>(c_type));
    Trace().Text(" }");
  }
  stmt.ClearError();
  auto failed = [&](uint16_t code) {
    if (Trace().On(TraceFlag::kResult)) {
      Trace().Format("Failed SQLGetData, wCol=%04x, fCType=%04x", column,
                     static_cast<uint16_t>(c_type));
    }
    return Fail(stmt, code);
  };

  ResultCursor& cursor = stmt.cursor;
  if (!cursor.open) return failed(kErrSequence);
  if (const uint16_t error = ColumnError(stmt, column)) return failed(error);
  if (buffer_length < 0) return failed(kErrStringLength);
  if (target == nullptr) return failed(kErrNullPointer);
  if (!OnRow(stmt)) return failed(kErrCursorState);

  ReadState* state = column == 0 ? nullptr : &cursor.read_states[column - 1];
  const ConvertOutcome out = ConvertColumn(stmt, column, cursor.bookmark, c_type, target,
                                           buffer_length, out_length, state);
  if (out.rc == SQL_ERROR) return failed(out.error);
  if (out.rc == SQL_SUCCESS_WITH_INFO) stmt.SetError(out.error);
  return out.rc;
}

SQLRETURN RowCount(CStatement& stmt, SQLLEN* count) {
  const bool traced = Trace().On(TraceFlag::kAPI);
  if (traced) Trace().Text("\r\n{SQLNumRowCount ");
  stmt.ClearError();
  // Without a result (never executed, or closed) there is no count to give.
  const SQLLEN rows = stmt.cursor.open ? static_cast<SQLLEN>(stmt.cursor.row_count) : -1;
  if (traced) {
    const auto value = static_cast<uint32_t>(rows);
    Trace().Format(" state=%04x, count=%04x:%04x", stmt.cursor.open ? 1u : 0u, value >> 16,
                   value & 0xFFFFu);
    Trace().Text(" }");
  }
  if (count == nullptr) return Fail(stmt, kErrNullPointer);
  *count = rows;
  return SQL_SUCCESS;
}

SQLRETURN MoreResults(CStatement& stmt) {
  if (Trace().On(TraceFlag::kAPI)) Trace().Text("\r\n{SQLMoreResults }");
  stmt.ClearError();
  return SQL_NO_DATA_FOUND;
}

}  // namespace vl40::odbc

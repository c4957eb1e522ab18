// Handle records, the registry of live handles, allocation and release.
#include "odbc/handles.h"

#include "odbc/engine/execution.h"
#include "odbc/engine/plan.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "odbc/info.h"
#include "odbc/trace.h"

namespace vl40::odbc {

namespace {

using platform::Files;
using platform::kInvalidHandle;

// Owns every live record, one map per kind, keyed by the handle handed out. A single
// mutex suffices: it guards only lookups and insertions, never driver work.
class Registry {
 public:
  template <class T>
  T* Add(std::unique_ptr<T> record) {
    std::lock_guard lock(mutex_);
    T* raw = record.get();
    Map<T>().emplace(raw, std::move(record));
    return raw;
  }

  // Every call of the API looks its handle up (a fetch loop: SQLFetch and a SQLGetData
  // per column, for every row), so each thread remembers the last handle of each kind
  // it found; any removal makes every thread's memory stale. Initial-exec, as the wait
  // watch of the record files (record_file.cpp): no __tls_get_addr call per lookup.
  template <class T>
  T* Find(const void* handle) {
    if (handle == nullptr) return nullptr;
    struct Last {
      const void* handle = nullptr;
      T* record = nullptr;
      uint64_t removals = 0;
    };
    [[gnu::tls_model("initial-exec")]] thread_local Last last;
    const uint64_t removals = removals_.load(std::memory_order_acquire);
    if (last.handle == handle && last.removals == removals) return last.record;
    std::lock_guard lock(mutex_);
    auto& map = Map<T>();
    auto it = map.find(handle);
    T* found = it != map.end() ? it->second.get() : nullptr;
    if (found != nullptr) last = {handle, found, removals_.load(std::memory_order_relaxed)};
    return found;
  }

  // Takes the record out; the caller destroys it outside the lock.
  template <class T>
  std::unique_ptr<T> Remove(const T* record) {
    std::lock_guard lock(mutex_);
    auto& map = Map<T>();
    auto it = map.find(record);
    if (it == map.end()) return nullptr;
    std::unique_ptr<T> owned = std::move(it->second);
    map.erase(it);
    removals_.fetch_add(1, std::memory_order_acq_rel);
    return owned;
  }

  // The records of one kind whose owner is `owner`.
  template <class T, class Owner>
  std::vector<T*> OwnedBy(const Owner* owner, Owner* T::*field) {
    std::lock_guard lock(mutex_);
    std::vector<T*> found;
    for (auto& [handle, record] : Map<T>()) {
      if (record.get()->*field == owner) found.push_back(record.get());
    }
    return found;
  }

 private:
  template <class T>
  std::unordered_map<const void*, std::unique_ptr<T>>& Map() {
    if constexpr (std::is_same_v<T, CEnvironment>) {
      return environments_;
    } else if constexpr (std::is_same_v<T, CConnection>) {
      return connections_;
    } else {
      return statements_;
    }
  }

  std::mutex mutex_;
  std::atomic<uint64_t> removals_{0};
  std::unordered_map<const void*, std::unique_ptr<CEnvironment>> environments_;
  std::unordered_map<const void*, std::unique_ptr<CConnection>> connections_;
  std::unordered_map<const void*, std::unique_ptr<CStatement>> statements_;
};

Registry& Handles() {
  static Registry registry;
  return registry;
}

void TraceLine(TraceFlag flag, const char* name, const void* handle) {
  if (!Trace().On(flag)) return;
  Trace().Text(name);
  Trace().Format("%p", handle);
  Trace().Text(" }");
}

void CloseFile(StatementFile& file) {
  if (file.handle == kInvalidHandle) return;
  Files().Close(file.handle);
  file.handle = kInvalidHandle;
}

// Closes and deletes the four files; a file that cannot be deleted is left behind
// (nothing can be reported: the statement is going away).
void DeleteStatementFiles(CStatement& stmt) {
  auto remove = [](StatementFile& file) {
    CloseFile(file);
    if (!file.path.empty()) Files().DeleteFile(file.path);
    file.path.clear();
  };
  remove(stmt.result_file);
  for (WorkFile& work : stmt.work_files) remove(work);
}

// Creates (truncating) and closes one file at once; false when it cannot be created.
bool CreateEmpty(const std::string& path) {
  uint32_t error = 0;
  const platform::FileHandle h =
      Files().Open(path, platform::kOpenReadWrite | platform::kOpenCreate, &error);
  if (h == kInvalidHandle) return false;
  Files().Close(h);
  return true;
}

bool CreateStatementFiles(const CConnection& dbc, CStatement& stmt) {
  const std::string folder = dbc.temp_folder.empty() ? platform::TempFolder() : dbc.temp_folder;
  std::string result;
  if (Files().TempFileName(folder, "PLM", &result) != 0 || result.empty()) return false;
  stmt.result_file.path = result;
  if (!CreateEmpty(result)) return false;
  const std::array<std::string, 3> names = WorkFileNames(result);
  for (size_t i = 0; i < names.size(); ++i) {
    stmt.work_files[i].path = names[i];
    if (!CreateEmpty(names[i])) return false;
  }
  return true;
}

// SQL_CLOSE: the cursor goes, the statement and its files on disk stay.
void CloseStatement(CStatement& stmt) {
  stmt.ClearError();
  stmt.rows_selected = 0;
  stmt.result_rows = 0;
  for (BoundColumn& column : stmt.bound_columns) column.status = 0;
  CloseFile(stmt.result_file);
  for (WorkFile& work : stmt.work_files) {
    CloseFile(work);
    work.counters = {};
  }
  stmt.result_position = 0;
  stmt.temp_record_position = 0;
  // The result is gone: fetching now is a sequence error until the next execution.
  CloseResult(stmt);
}

void DropStatement(CStatement& stmt) {
  stmt.dropping = true;
  stmt.bound_columns.clear();
  stmt.parameters.clear();
  CloseStatement(stmt);
  stmt.exec.reset();  // its stores and the company files it holds open
  DeleteStatementFiles(stmt);
  std::unique_ptr<CStatement> owned = Handles().Remove(&stmt);
}

void ReleaseConnection(CConnection& dbc) {
  for (CStatement* stmt : Handles().OwnedBy(&dbc, &CStatement::connection)) DropStatement(*stmt);
  develop::DropKeptHandles(&dbc.file_set);
  std::unique_ptr<CConnection> owned = Handles().Remove(&dbc);
}

}  // namespace

CStatement::CStatement() = default;

CStatement::~CStatement() {
  DeleteStatementFiles(*this);
}

void CStatement::SetError(uint16_t code, std::string_view detail) {
  error = code;
  error_detail.assign(detail.substr(0, kErrorDetailSize - 1));
}

void CStatement::ClearError() {
  error = kErrNone;
  error_repeat = 0;
  error_detail.clear();
}

CEnvironment* FindEnvironment(const void* handle) {
  return Handles().Find<CEnvironment>(handle);
}
CConnection* FindConnection(const void* handle) {
  return Handles().Find<CConnection>(handle);
}
CStatement* FindStatement(const void* handle) {
  return Handles().Find<CStatement>(handle);
}

std::array<std::string, 3> WorkFileNames(const std::string& result_path) {
  const size_t name_start = result_path.find_last_of("/\\");
  size_t dot = result_path.rfind('.');
  if (dot == std::string::npos || (name_start != std::string::npos && dot < name_start)) {
    dot = result_path.size();  // no extension: the number is appended
  }
  const std::string stem = result_path.substr(0, dot);
  return {stem + ".000", stem + ".001", stem + ".002"};
}

SQLRETURN AllocEnv(SQLHENV* env_out) {
  // The settings are read by the first call of the process, so that the driver
  // manager's first calls are traced too (connecting reads them again: no-op).
  Trace().ReadSettings();
  // Preparation plans every statement from here on (joins, conditions, index use).
  InstallPlanner();
  if (env_out == nullptr) return SQL_ERROR;
  CEnvironment* env = Handles().Add(std::make_unique<CEnvironment>());
  *env_out = env;
  TraceLine(TraceFlag::kConnect, "\r\n{SQLAllocEnv ", env);
  return SQL_SUCCESS;
}

SQLRETURN AllocConnect(CEnvironment& env, SQLHDBC* dbc_out) {
  env.error = kErrNone;
  if (dbc_out == nullptr) {
    env.error = kErrNullPointer;
    return SQL_ERROR;
  }
  auto record = std::make_unique<CConnection>();
  record->environment = &env;
  CConnection* dbc = Handles().Add(std::move(record));
  *dbc_out = dbc;
  TraceLine(TraceFlag::kConnect, "\r\n{SQLAllocConnect ", dbc);
  return SQL_SUCCESS;
}

SQLRETURN AllocStmt(CConnection& dbc, SQLHSTMT* stmt_out) {
  dbc.error = kErrNone;
  if (stmt_out == nullptr) {
    dbc.error = kErrNullPointer;
    return SQL_ERROR;
  }
  *stmt_out = SQL_NULL_HSTMT;
  std::unique_ptr<CStatement> record;
  try {
    record = std::make_unique<CStatement>();
  } catch (const std::bad_alloc&) {
    dbc.error = kErrOutOfMemory;
    return SQL_ERROR;
  }
  record->connection = &dbc;
  record->connect_values = dbc.connect_values;
  // A statement whose files cannot all be made is not handed out; the record's
  // destructor removes the files that were made.
  if (!CreateStatementFiles(dbc, *record)) {
    dbc.error = kErrOpenResultFile;
    return SQL_ERROR;
  }
  ApplyStatementDefaults(*record);
  CStatement* stmt = Handles().Add(std::move(record));
  *stmt_out = stmt;
  TraceLine(TraceFlag::kConnect, "\r\n{SQLAllocStmt ", stmt);
  return SQL_SUCCESS;
}

SQLRETURN FreeStmt(CStatement& stmt, SQLUSMALLINT option) {
  if (Trace().On(TraceFlag::kConnect)) {
    Trace().Text("\r\n{SQLFreeStmt ");
    Trace().Word(option);
    Trace().Text(" }");
  }
  switch (option) {
    case SQL_CLOSE:
      CloseStatement(stmt);
      return SQL_SUCCESS;
    case SQL_DROP:
      DropStatement(stmt);  // `stmt` is gone afterwards
      return SQL_SUCCESS;
    case SQL_UNBIND:
      stmt.ClearError();
      stmt.bound_columns.clear();
      stmt.bound_columns.shrink_to_fit();
      return SQL_SUCCESS;
    case SQL_RESET_PARAMS:
      stmt.ClearError();
      stmt.parameters.clear();
      stmt.parameters.shrink_to_fit();
      return SQL_SUCCESS;
    default:
      stmt.SetError(kErrOptionRange);
      return SQL_ERROR;
  }
}

SQLRETURN FreeConnect(CConnection& dbc) {
  TraceLine(TraceFlag::kConnect, "\r\n{SQLFreeConnect ", &dbc);
  ReleaseConnection(dbc);
  return SQL_SUCCESS;
}

SQLRETURN FreeEnv(CEnvironment& env) {
  TraceLine(TraceFlag::kConnect, "\r\n{SQLFreeEnv ", &env);
  for (CConnection* dbc : Handles().OwnedBy(&env, &CConnection::environment)) {
    ReleaseConnection(*dbc);
  }
  std::unique_ptr<CEnvironment> owned = Handles().Remove(&env);
  return SQL_SUCCESS;
}

SQLRETURN Disconnect(CConnection& dbc) {
  TraceLine(TraceFlag::kConnect, "\r\n{SQLDisconnect ", &dbc);
  dbc.error = kErrNone;
  // Descriptors kept between executions go with the connection.
  develop::DropKeptHandles(&dbc.file_set);
  return SQL_SUCCESS;
}

void StoreEnvironmentError(const void* handle, uint16_t code) {
  if (CEnvironment* env = FindEnvironment(handle)) env->error = code;
}

void StoreConnectionError(const void* handle, uint16_t code) {
  if (CConnection* dbc = FindConnection(handle)) dbc->error = code;
}

void StoreStatementError(const void* handle, uint16_t code) {
  if (CStatement* stmt = FindStatement(handle)) stmt->SetError(code);
}

}  // namespace vl40::odbc

// Handle allocation and release: the statement's four temporary files, the options of
// SQLFreeStmt, releasing a connection or environment that still has children, and
// refusing null, stale and foreign handles.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <set>
#include <stdexcept>
#include <string>

#include "odbc_test_fixture.h"
#include "platform/fault_files.h"
#include "platform/files.h"

namespace vl40::odbc::test {
namespace {

namespace fs = std::filesystem;

using HandlesTest = DriverTest;

// The four names a statement's files must have: PLMxxxx.TMP and its .000-.002 siblings.
void ExpectStatementFiles(const std::set<std::string>& names) {
  // A statement has exactly four files: the result file and three work files.
  ASSERT_EQ(names.size(), 4u);
  // The result file is the one whose name ends in ".TMP". The other three share its stem.
  const std::string result = *std::find_if(names.begin(), names.end(), [](const std::string& n) {
    return n.size() > 4 && n.substr(n.size() - 4) == ".TMP";
  });
  EXPECT_EQ(result.substr(0, 3), "PLM");
  // For "PLM1A2B.TMP" the stem is "PLM1A2B". The set must be exactly that name plus "PLM1A2B.000"
  // to ".002", so any extra file in the folder fails too.
  const std::string stem = result.substr(0, result.size() - 4);
  EXPECT_EQ(names, (std::set<std::string>{result, stem + ".000", stem + ".001", stem + ".002"}));
}

TEST_F(HandlesTest, StatementFilesAreKeptByCloseAndRemovedByDrop) {
  SQLHSTMT stmt = NewStatement();
  const CStatement* record = FindStatement(stmt);
  ASSERT_NE(record, nullptr);
  // Compares folders through parent_path, for which "/t/x/" and "/t/x/PLM1.TMP" both give "/t/x".
  EXPECT_EQ(fs::path(record->result_file.path).parent_path(), fs::path(temp_folder_).parent_path());
  ExpectStatementFiles(FilesIn(temp_folder_));
  // The files exist on disk after allocation, yet the statement holds no open handle to the result
  // file between calls.
  EXPECT_EQ(record->result_file.handle, platform::kInvalidHandle);  // created and closed

  // SQL_CLOSE ends a result but keeps all four files. A second close finds nothing left to end and
  // still succeeds.
  EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
  ExpectStatementFiles(FilesIn(temp_folder_));
  EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);  // closing twice is harmless
  ExpectStatementFiles(FilesIn(temp_folder_));

  // Only SQL_DROP deletes the files and forgets the handle. A second drop then meets a stale
  // handle and is refused as SQL_INVALID_HANDLE.
  EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
  EXPECT_TRUE(FilesIn(temp_folder_).empty());
  EXPECT_EQ(FindStatement(stmt), nullptr);
  EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_INVALID_HANDLE);
}

TEST_F(HandlesTest, EachStatementHasItsOwnFiles) {
  SQLHSTMT a = NewStatement();
  SQLHSTMT b = NewStatement();
  EXPECT_NE(FindStatement(a)->result_file.path, FindStatement(b)->result_file.path);
  // Two statements make 2 × 4 = 8 files. Dropping one leaves the other's complete set of four.
  EXPECT_EQ(FilesIn(temp_folder_).size(), 8u);
  EXPECT_EQ(SQLFreeStmt(a, SQL_DROP), SQL_SUCCESS);
  ExpectStatementFiles(FilesIn(temp_folder_));
  EXPECT_TRUE(fs::exists(FindStatement(b)->result_file.path));
}

// With the connection's temp_folder empty, statement files are created in platform::TempFolder()
// instead, and a drop still removes them from there.
TEST_F(HandlesTest, WithoutAConnectionFolderFilesGoToTheSystemTemporaryFolder) {
  FindConnection(dbc_)->temp_folder.clear();
  SQLHSTMT stmt = NewStatement();
  const std::string path = FindStatement(stmt)->result_file.path;
  EXPECT_EQ(fs::path(path).parent_path(), fs::path(platform::TempFolder()).parent_path());
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(HandlesTest, StatementCopiesTheConnectValues) {
  // Four distinct values, so a field copied into the wrong slot shows up. Taken in order, they are
  // ufid, aged_date, bfcf_date and pymt_date, per the checks below.
  FindConnection(dbc_)->connect_values = ConnectValues{7, 30000, 30001, 30002};
  const CStatement* record = FindStatement(NewStatement());
  EXPECT_EQ(record->connect_values.ufid, 7);
  EXPECT_EQ(record->connect_values.aged_date, 30000);
  EXPECT_EQ(record->connect_values.bfcf_date, 30001);
  EXPECT_EQ(record->connect_values.pymt_date, 30002);
  // The statement's back pointer is the connection record itself.
  EXPECT_EQ(record->connection, FindConnection(dbc_));
}

// WorkFileNames swaps only the last extension of the file-name part for .000, .001 and .002. A dot
// in a folder name is left alone, a name with no extension keeps its whole path as the stem, and
// both separator styles work.
TEST(WorkFileNames, ReplaceTheExtensionOfTheResultFile) {
  struct Case {
    std::string result;
    std::string stem;
  };
  const Case cases[] = {
      {"/tmp/PLM1A2B.TMP", "/tmp/PLM1A2B"},
      {"c:\\temp\\PLM0001.TMP", "c:\\temp\\PLM0001"},
      {"/tmp/x.y/PLM0001.TMP", "/tmp/x.y/PLM0001"},
      {"/tmp/x.y/PLM0001", "/tmp/x.y/PLM0001"},  // a dot in a folder is not an extension
      {"/tmp/PLM.A.TMP", "/tmp/PLM.A"},          // only the last extension
  };
  for (const Case& c : cases) {
    const auto names = WorkFileNames(c.result);
    EXPECT_EQ(names[0], c.stem + ".000") << c.result;
    EXPECT_EQ(names[1], c.stem + ".001") << c.result;
    EXPECT_EQ(names[2], c.stem + ".002") << c.result;
  }
}

TEST_F(HandlesTest, StatementWhoseFilesCannotBeMadeIsNotHandedOut) {
  struct Case {
    const char* name;
    std::string folder;
    // Zero means opens are not refused, and only the folder decides the outcome.
    uint32_t open_error;  // 0: opens are not refused
  };
  const Case cases[] = {
      {"missing folder", root_.path() + "/no such folder/", 0},
      {"result file cannot be opened", temp_folder_, platform::kErrorAccessDenied},
  };
  for (const Case& c : cases) {
    // Both objects live inside the loop, so each case gets a fresh fault layer and the real layer
    // comes back in force when the iteration ends.
    platform::FaultFiles faults(platform::SystemFiles());
    platform::ScopedFiles in_force(&faults);
    if (c.open_error != 0) faults.FailOpens(c.open_error, platform::FaultFiles::kAlways);
    FindConnection(dbc_)->temp_folder = c.folder;
    // Preset to a non-null pointer, so the check that a failed allocation writes nullptr can
    // actually fail.
    SQLHSTMT stmt = &faults;  // must be overwritten
    EXPECT_EQ(SQLAllocStmt(dbc_, &stmt), SQL_ERROR) << c.name;
    EXPECT_EQ(stmt, nullptr) << c.name;
    // No statement exists to hold the error, so it is read from the connection.
    const Diagnostic d = ReadError(SQL_NULL_HENV, dbc_, SQL_NULL_HSTMT);
    EXPECT_EQ(d.sqlstate, "S1000") << c.name;
    EXPECT_EQ(d.message, "Cannot open result file") << c.name;
    // Whichever step failed, any files already made for the half-built statement must be gone.
    EXPECT_TRUE(FilesIn(temp_folder_).empty()) << c.name << ": a half-made statement left files";
  }
}

// A missing output pointer is reported as "S1009" "Null pointer" on the parent handle, and no
// files are made. SQLAllocEnv has no parent handle to hold a diagnostic, so only its return code
// is checked.
TEST_F(HandlesTest, AllocationWithoutAnOutputPointerIsANullPointerError) {
  EXPECT_EQ(SQLAllocStmt(dbc_, nullptr), SQL_ERROR);
  EXPECT_EQ(ReadError(SQL_NULL_HENV, dbc_, SQL_NULL_HSTMT).message, "Null pointer");
  EXPECT_TRUE(FilesIn(temp_folder_).empty());
  EXPECT_EQ(SQLAllocConnect(env_, nullptr), SQL_ERROR);
  EXPECT_EQ(ReadError(env_, SQL_NULL_HDBC, SQL_NULL_HSTMT).sqlstate, "S1009");
  EXPECT_EQ(SQLAllocEnv(nullptr), SQL_ERROR);
}

TEST_F(HandlesTest, FreeStmtOptions) {
  SQLHSTMT stmt = NewStatement();
  CStatement* record = FindStatement(stmt);
  // Puts bindings, parameters, counters, work-file counters and an error on the statement, so each
  // option's effect is measured against the same known state.
  auto fill = [&] {
    record->bound_columns.assign(3, BoundColumn{1, SQL_C_CHAR, nullptr, 10, nullptr, 5});
    record->parameters.assign(2, BoundParameter{});
    record->rows_selected = 9;
    record->result_rows = 8;
    record->result_position = 4;
    record->work_files[1].counters = {3, 4};
    record->SetError(kErrTableNotFound, "T");
  };

  fill();
  // SQL_CLOSE resets the error, the row counters and the work-file counters. It keeps bindings and
  // parameters.
  EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(record->error, kErrNone);
  EXPECT_EQ(record->rows_selected, 0u);
  EXPECT_EQ(record->result_rows, 0u);
  EXPECT_EQ(record->result_position, 0u);
  EXPECT_EQ(record->work_files[1].counters[0], 0u);
  ASSERT_EQ(record->bound_columns.size(), 3u);    // bindings survive a close...
  EXPECT_EQ(record->bound_columns[0].status, 0);  // ...with their status cleared
  EXPECT_EQ(record->parameters.size(), 2u);

  fill();
  // SQL_UNBIND drops only the bindings: parameters and result_rows (8) survive.
  EXPECT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
  EXPECT_TRUE(record->bound_columns.empty());
  EXPECT_EQ(record->parameters.size(), 2u);
  EXPECT_EQ(record->result_rows, 8u);

  fill();
  EXPECT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
  EXPECT_TRUE(record->parameters.empty());
  EXPECT_EQ(record->bound_columns.size(), 3u);

  // The four standard options are 0 to 3. 4 and 5 lie just past them, 1000 well past, and 0xFFFF
  // is the largest value. Each fails with kErrOptionRange stored on the statement.
  for (SQLUSMALLINT option : {4, 5, 1000, 0xFFFF}) {
    EXPECT_EQ(SQLFreeStmt(stmt, option), SQL_ERROR) << option;
    EXPECT_EQ(record->error, kErrOptionRange) << option;
  }
  ExpectStatementFiles(FilesIn(temp_folder_));  // no option but DROP touches the files
}

TEST_F(HandlesTest, FreeConnectDropsItsStatements) {
  SQLHSTMT a = NewStatement();
  SQLHSTMT b = NewStatement();
  SQLHDBC other = SQL_NULL_HDBC;
  // A second connection on the same environment, pointed at the same folder, so the folder holds 3
  // statements × 4 = 12 files.
  ASSERT_EQ(SQLAllocConnect(env_, &other), SQL_SUCCESS);
  FindConnection(other)->temp_folder = temp_folder_;
  SQLHSTMT c = SQL_NULL_HSTMT;
  ASSERT_EQ(SQLAllocStmt(other, &c), SQL_SUCCESS);
  ASSERT_EQ(FilesIn(temp_folder_).size(), 12u);

  // Freeing dbc_ drops a and b with their files. Only c's four files remain, and c stays usable.
  EXPECT_EQ(SQLFreeConnect(dbc_), SQL_SUCCESS);
  EXPECT_EQ(FindStatement(a), nullptr);
  EXPECT_EQ(FindStatement(b), nullptr);
  EXPECT_EQ(FindConnection(dbc_), nullptr);
  ExpectStatementFiles(FilesIn(temp_folder_));  // only the other connection's statement
  EXPECT_NE(FindStatement(c), nullptr);
  // Handles of the freed connection and its statements are now refused.
  EXPECT_EQ(SQLFreeStmt(a, SQL_DROP), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLAllocStmt(dbc_, &a), SQL_INVALID_HANDLE);
}

// Freeing the environment frees its connection and that connection's statement, files included. A
// second free of the environment is refused.
TEST_F(HandlesTest, FreeEnvReleasesEverythingBelowIt) {
  SQLHSTMT stmt = NewStatement();
  EXPECT_EQ(SQLFreeEnv(env_), SQL_SUCCESS);
  EXPECT_EQ(FindEnvironment(env_), nullptr);
  EXPECT_EQ(FindConnection(dbc_), nullptr);
  EXPECT_EQ(FindStatement(stmt), nullptr);
  EXPECT_TRUE(FilesIn(temp_folder_).empty());
  EXPECT_EQ(SQLFreeEnv(env_), SQL_INVALID_HANDLE);
}

// Disconnecting resets the connection's error, yet leaves its statements and their files in place.
TEST_F(HandlesTest, DisconnectClearsTheErrorAndKeepsStatements) {
  SQLHSTMT stmt = NewStatement();
  FindConnection(dbc_)->error = kErrCannotConnect;
  EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
  EXPECT_EQ(FindConnection(dbc_)->error, kErrNone);
  EXPECT_NE(FindStatement(stmt), nullptr);
  ExpectStatementFiles(FilesIn(temp_folder_));
}

// Each entry point checks the handle's kind as well as null: an environment is refused where a
// connection is wanted, a statement where a connection is wanted, and so on. The address of a
// local int is refused too.
TEST_F(HandlesTest, HandlesOfTheWrongKindOrStaleAreInvalid) {
  SQLHSTMT stmt = NewStatement();
  int garbage = 0;
  SQLHANDLE out = nullptr;
  EXPECT_EQ(SQLAllocConnect(SQL_NULL_HENV, &out), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLAllocConnect(dbc_, &out), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLAllocStmt(SQL_NULL_HDBC, &out), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLAllocStmt(stmt, &out), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLAllocStmt(&garbage, &out), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLFreeStmt(dbc_, SQL_DROP), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLFreeConnect(stmt), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLFreeConnect(env_), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLFreeEnv(dbc_), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLDisconnect(SQL_NULL_HDBC), SQL_INVALID_HANDLE);
  // None of the refused allocations wrote the output pointer.
  EXPECT_EQ(out, nullptr);  // never written
  // None of them disturbed the real handles.
  EXPECT_NE(FindStatement(stmt), nullptr);
  EXPECT_NE(FindConnection(dbc_), nullptr);
}

// A file layer that throws from TempFileName, to reach the entry points' exception
// barrier; every other call goes to the real layer.
class ThrowingFiles final : public platform::FileApi {
 public:
  // bad_alloc selects which exception TempFileName throws.
  explicit ThrowingFiles(bool bad_alloc) : bad_alloc_(bad_alloc) {}
  platform::FileHandle Open(const std::string& p, uint32_t f, uint32_t* e) override {
    return real_.Open(p, f, e);
  }
  uint32_t Close(platform::FileHandle h) override { return real_.Close(h); }
  uint32_t Read(platform::FileHandle h, void* b, size_t c, size_t* d) override {
    return real_.Read(h, b, c, d);
  }
  uint32_t Write(platform::FileHandle h, const void* b, size_t c, size_t* d) override {
    return real_.Write(h, b, c, d);
  }
  uint32_t Seek(platform::FileHandle h, int64_t o, platform::SeekFrom f, uint64_t* p) override {
    return real_.Seek(h, o, f, p);
  }
  uint32_t ReadAt(platform::FileHandle h, void* b, size_t c, uint64_t p, size_t* d) override {
    return real_.ReadAt(h, b, c, p, d);
  }
  uint32_t WriteAt(platform::FileHandle h, const void* b, size_t c, uint64_t p,
                   size_t* d) override {
    return real_.WriteAt(h, b, c, p, d);
  }
  uint32_t Size(platform::FileHandle h, uint64_t* s) override { return real_.Size(h, s); }
  uint32_t SetSize(platform::FileHandle h, uint64_t s) override { return real_.SetSize(h, s); }
  uint32_t Flush(platform::FileHandle h) override { return real_.Flush(h); }
  uint32_t Lock(platform::FileHandle h, uint64_t s, uint64_t l) override {
    return real_.Lock(h, s, l);
  }
  uint32_t Unlock(platform::FileHandle h, uint64_t s, uint64_t l) override {
    return real_.Unlock(h, s, l);
  }
  uint32_t DeleteFile(const std::string& p) override { return real_.DeleteFile(p); }
  uint32_t MoveFile(const std::string& f, const std::string& t) override {
    return real_.MoveFile(f, t);
  }
  uint32_t CopyFile(const std::string& f, const std::string& t, bool x) override {
    return real_.CopyFile(f, t, x);
  }
  uint32_t CreateDirectory(const std::string& p) override { return real_.CreateDirectory(p); }
  uint32_t RemoveDirectory(const std::string& p) override { return real_.RemoveDirectory(p); }
  // Every call throws: std::bad_alloc when bad_alloc_ is set, otherwise std::runtime_error. All
  // other calls go to the system layer unchanged.
  uint32_t TempFileName(const std::string&, const std::string&, std::string*) override {
    if (bad_alloc_) throw std::bad_alloc();
    throw std::runtime_error("temporary name service failed");
  }
  std::vector<platform::FindEntry> FindFiles(const std::string& p) override {
    return real_.FindFiles(p);
  }
  bool FileExists(const std::string& p) override { return real_.FileExists(p); }
  bool DirectoryExists(const std::string& p) override { return real_.DirectoryExists(p); }

 private:
  // Bound to the system file layer when the object is built.
  platform::FileApi& real_ = platform::SystemFiles();
  bool bad_alloc_;
};

// The exception must not cross the API boundary. It comes back as SQL_ERROR with "S1001" on the
// connection: "Out of memory" for std::bad_alloc and "Internal Exception" for any other exception.
// No statement handle is handed out.
TEST_F(HandlesTest, ExceptionsStopAtTheEntryPointAsErrorsOnTheHandle) {
  struct Case {
    bool bad_alloc;
    const char* message;
  };
  for (const Case c : {Case{true, "Out of memory"}, Case{false, "Internal Exception"}}) {
    ThrowingFiles throwing(c.bad_alloc);
    platform::ScopedFiles in_force(&throwing);
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    EXPECT_EQ(SQLAllocStmt(dbc_, &stmt), SQL_ERROR) << c.message;
    const Diagnostic d = ReadError(SQL_NULL_HENV, dbc_, SQL_NULL_HSTMT);
    EXPECT_EQ(d.sqlstate, "S1001") << c.message;
    EXPECT_EQ(d.message, c.message);
    EXPECT_EQ(stmt, nullptr);
  }
}

}  // namespace
}  // namespace vl40::odbc::test

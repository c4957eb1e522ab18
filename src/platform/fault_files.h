// A file layer for tests of retry and error paths: it passes every call to another
// file layer, except the failures a test arranges beforehand - a busy or refused open,
// a refused lock, a write or read that fails after some successful ones - and it counts
// the calls, so that a test can see how many times the code under test tried.
//
//   FaultFiles faults(SystemFiles());
//   ScopedFiles in_force(&faults);
//   faults.FailOpens(kErrorSharingViolation, 2, "c:\\DATA\\SALES.DTA");
//   ... code that retries a busy open ...
//   EXPECT_EQ(faults.counts().opens, 3);
//
// Thread-safe. Arranged failures are used up in call order; a failure injected here
// never reaches the wrapped layer (nothing is opened, locked, read or written).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files.h"

namespace vl40::platform {

class FaultFiles final : public FileApi {
 public:
  // A count of failures that never runs out.
  static constexpr int kAlways = -1;

  explicit FaultFiles(FileApi& inner) : inner_(inner) {}

  // The next `count` calls of Open on `path` fail with `error` (32 busy, 5, 33, 2, ...).
  // The path is compared as a path on this machine, ignoring case, so any spelling of
  // the same file matches; an empty path matches every open. Exist probes and deletes
  // (kOpenExist, kOpenDelete) are opens too and receive the error the same way.
  // Several arrangements may stand at once; the oldest matching one is used first.
  void FailOpens(uint32_t error, int count = 1, const std::string& path = "");
  // The next `count` calls of Lock fail with `error`.
  void FailLocks(int count = 1, uint32_t error = kErrorLockViolation);
  // After `successes` more successful writes (Write or WriteAt), the following `count`
  // writes fail with `error` (112 disk full, 29 write fault, ...) and move no bytes.
  void FailWritesAfter(int successes, uint32_t error = kErrorDiskFull, int count = 1);
  // The same for reads (Read or ReadAt).
  void FailReadsAfter(int successes, uint32_t error = kErrorReadFault, int count = 1);
  // Drops every arranged failure that has not happened yet; the counts stay.
  void ClearFaults();

  // Calls seen since construction or ResetCounts, and how many of them failed here.
  struct Counts {
    int opens = 0;          // every Open call, probes and deletes included
    int opens_refused = 0;  // opens failed by FailOpens
    int closes = 0;
    int locks = 0;
    int locks_refused = 0;  // locks failed by FailLocks
    int unlocks = 0;
    int reads = 0;          // Read and ReadAt
    int reads_failed = 0;   // reads failed by FailReadsAfter
    int writes = 0;         // Write and WriteAt
    int writes_failed = 0;  // writes failed by FailWritesAfter
  };
  Counts counts() const;
  void ResetCounts();

  FileHandle Open(const std::string& path, uint32_t flags, uint32_t* error) override;
  uint32_t Close(FileHandle h) override;
  uint32_t Read(FileHandle h, void* buffer, size_t count, size_t* done) override;
  uint32_t Write(FileHandle h, const void* buffer, size_t count, size_t* done) override;
  uint32_t Seek(FileHandle h, int64_t offset, SeekFrom from, uint64_t* position) override;
  uint32_t ReadAt(FileHandle h, void* buffer, size_t count, uint64_t position,
                  size_t* done) override;
  uint32_t WriteAt(FileHandle h, const void* buffer, size_t count, uint64_t position,
                   size_t* done) override;
  uint32_t Size(FileHandle h, uint64_t* size) override;
  uint32_t SetSize(FileHandle h, uint64_t size) override;
  uint32_t Flush(FileHandle h) override;
  uint32_t Lock(FileHandle h, uint64_t start, uint64_t length) override;
  uint32_t Unlock(FileHandle h, uint64_t start, uint64_t length) override;
  uint32_t DeleteFile(const std::string& path) override;
  uint32_t MoveFile(const std::string& from, const std::string& to) override;
  uint32_t CopyFile(const std::string& from, const std::string& to, bool fail_if_exists) override;
  uint32_t CreateDirectory(const std::string& path) override;
  uint32_t RemoveDirectory(const std::string& path) override;
  uint32_t TempFileName(const std::string& folder, const std::string& prefix,
                        std::string* path) override;
  std::vector<FindEntry> FindFiles(const std::string& pattern) override;
  bool FileExists(const std::string& path) override;
  bool DirectoryExists(const std::string& path) override;

 private:
  struct OpenFault {
    std::string native_path;  // empty: any path
    uint32_t error;
    int remaining;
  };
  // Failures after a number of successful calls (reads or writes).
  struct LaterFault {
    int successes_left = 0;
    uint32_t error = 0;
    int remaining = 0;  // 0: nothing arranged
  };
  // Takes one failure from `fault` when it is due; 0 when the call may go ahead.
  static uint32_t TakeDue(LaterFault& fault);
  static void NoteSuccess(LaterFault& fault);
  static void UseOne(int& remaining);

  uint32_t BeforeRead();
  void AfterRead(uint32_t result);
  uint32_t BeforeWrite();
  void AfterWrite(uint32_t result);

  FileApi& inner_;
  mutable std::mutex mutex_;
  std::vector<OpenFault> open_faults_;
  int lock_faults_ = 0;
  uint32_t lock_error_ = kErrorLockViolation;
  LaterFault read_fault_;
  LaterFault write_fault_;
  Counts counts_;
};

}  // namespace vl40::platform

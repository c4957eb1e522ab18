// The fault-injecting file layer: arranged failures first, then the wrapped layer.
#include "platform/fault_files.h"

#include <algorithm>
#include <cctype>

namespace vl40::platform {

namespace {

// Both paths have been through NativePath, so only letter case may differ; the lengths must match
// before comparing byte by byte.
bool SamePathIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

void FaultFiles::FailOpens(uint32_t error, int count, const std::string& path) {
  // The path is made native once, when arranged, so Open compares native spellings; an empty path
  // stays empty and matches any file.
  const std::string native = path.empty() ? std::string() : NativePath(path);
  std::lock_guard<std::mutex> lock(mutex_);
  open_faults_.push_back({native, error, count});
}

// Replaces any earlier lock arrangement rather than adding to it.
void FaultFiles::FailLocks(int count, uint32_t error) {
  std::lock_guard<std::mutex> lock(mutex_);
  lock_faults_ = count;
  lock_error_ = error;
}

// Replaces the earlier write arrangement; e.g. successes 2, count 1: writes one and two go
// through, the third fails, the fourth goes through.
void FaultFiles::FailWritesAfter(int successes, uint32_t error, int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  write_fault_ = {successes, error, count};
}

void FaultFiles::FailReadsAfter(int successes, uint32_t error, int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  read_fault_ = {successes, error, count};
}

// lock_error_ keeps its value; it only matters while lock_faults_ is non-zero.
void FaultFiles::ClearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  open_faults_.clear();
  lock_faults_ = 0;
  read_fault_ = {};
  write_fault_ = {};
}

FaultFiles::Counts FaultFiles::counts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_;
}

void FaultFiles::ResetCounts() {
  std::lock_guard<std::mutex> lock(mutex_);
  counts_ = {};
}

void FaultFiles::UseOne(int& remaining) {
  // kAlways (-1) is never decremented, so it fails every call; other counts run down to 0.
  if (remaining != kAlways) --remaining;
}

uint32_t FaultFiles::TakeDue(LaterFault& fault) {
  // Remaining 0 means nothing is arranged; successes still owed let the call go ahead.
  if (fault.remaining == 0 || fault.successes_left > 0) return kErrorSuccess;
  UseOne(fault.remaining);
  return fault.error;
}

void FaultFiles::NoteSuccess(LaterFault& fault) {
  // Only successes reported by the wrapped layer count; a failed inner call leaves successes_left
  // unchanged.
  if (fault.remaining != 0 && fault.successes_left > 0) --fault.successes_left;
}

// Counts every read attempt, injected failures included, and decides under the same lock whether
// this one fails.
uint32_t FaultFiles::BeforeRead() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++counts_.reads;
  const uint32_t error = TakeDue(read_fault_);
  if (error != kErrorSuccess) ++counts_.reads_failed;
  return error;
}

void FaultFiles::AfterRead(uint32_t result) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (result == kErrorSuccess) NoteSuccess(read_fault_);
}

uint32_t FaultFiles::BeforeWrite() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++counts_.writes;
  const uint32_t error = TakeDue(write_fault_);
  if (error != kErrorSuccess) ++counts_.writes_failed;
  return error;
}

void FaultFiles::AfterWrite(uint32_t result) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (result == kErrorSuccess) NoteSuccess(write_fault_);
}

FileHandle FaultFiles::Open(const std::string& path, uint32_t flags, uint32_t* error) {
  const std::string native = NativePath(path);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_.opens;
    // The first live arrangement in insertion order wins; one made with count 0 never matches and
    // is never erased.
    const auto fault = std::find_if(open_faults_.begin(), open_faults_.end(), [&](const auto& f) {
      return f.remaining != 0 &&
             (f.native_path.empty() || SamePathIgnoringCase(f.native_path, native));
    });
    if (fault != open_faults_.end()) {
      ++counts_.opens_refused;
      if (error != nullptr) *error = fault->error;
      UseOne(fault->remaining);
      // Spent arrangements are erased; a kAlways one stays and keeps refusing.
      if (fault->remaining == 0) open_faults_.erase(fault);
      return kInvalidHandle;
    }
  }
  // The mutex is released before the wrapped call, so a slow inner open does not hold up other
  // threads.
  return inner_.Open(path, flags, error);
}

// Closes are counted even for handles the inner layer rejects.
uint32_t FaultFiles::Close(FileHandle h) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_.closes;
  }
  return inner_.Close(h);
}

uint32_t FaultFiles::Read(FileHandle h, void* buffer, size_t count, size_t* done) {
  if (const uint32_t error = BeforeRead(); error != kErrorSuccess) {
    // An injected failure reports zero bytes moved and never reaches the wrapped layer.
    if (done != nullptr) *done = 0;
    return error;
  }
  // The inner call runs unlocked; AfterRead takes the mutex again on its own.
  const uint32_t result = inner_.Read(h, buffer, count, done);
  AfterRead(result);
  return result;
}

uint32_t FaultFiles::Write(FileHandle h, const void* buffer, size_t count, size_t* done) {
  if (const uint32_t error = BeforeWrite(); error != kErrorSuccess) {
    if (done != nullptr) *done = 0;
    return error;
  }
  const uint32_t result = inner_.Write(h, buffer, count, done);
  AfterWrite(result);
  return result;
}

uint32_t FaultFiles::ReadAt(FileHandle h, void* buffer, size_t count, uint64_t position,
                            size_t* done) {
  // Read and ReadAt share read_fault_, so successes of either count toward the same arrangement.
  if (const uint32_t error = BeforeRead(); error != kErrorSuccess) {
    if (done != nullptr) *done = 0;
    return error;
  }
  const uint32_t result = inner_.ReadAt(h, buffer, count, position, done);
  AfterRead(result);
  return result;
}

uint32_t FaultFiles::WriteAt(FileHandle h, const void* buffer, size_t count, uint64_t position,
                             size_t* done) {
  // Write and WriteAt share write_fault_ and the write counts, so both draw from one sequence.
  if (const uint32_t error = BeforeWrite(); error != kErrorSuccess) {
    if (done != nullptr) *done = 0;
    return error;
  }
  const uint32_t result = inner_.WriteAt(h, buffer, count, position, done);
  AfterWrite(result);
  return result;
}

uint32_t FaultFiles::Lock(FileHandle h, uint64_t start, uint64_t length) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_.locks;
    // Lock failures match any handle and range, and the inner Lock is not called, so nothing is
    // locked.
    if (lock_faults_ != 0) {
      UseOne(lock_faults_);
      ++counts_.locks_refused;
      return lock_error_;
    }
  }
  return inner_.Lock(h, start, length);
}

// Unlocks are only counted; no failure can be arranged for them.
uint32_t FaultFiles::Unlock(FileHandle h, uint64_t start, uint64_t length) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_.unlocks;
  }
  return inner_.Unlock(h, start, length);
}

// These calls pass straight through, neither counted nor failable; Suspend, Resume and the stamp
// calls keep the FileApi defaults, which return kErrorNotSupported.
uint32_t FaultFiles::Seek(FileHandle h, int64_t offset, SeekFrom from, uint64_t* position) {
  return inner_.Seek(h, offset, from, position);
}
uint32_t FaultFiles::Size(FileHandle h, uint64_t* size) {
  return inner_.Size(h, size);
}
uint32_t FaultFiles::SetSize(FileHandle h, uint64_t size) {
  return inner_.SetSize(h, size);
}
uint32_t FaultFiles::Flush(FileHandle h) {
  return inner_.Flush(h);
}
uint32_t FaultFiles::DeleteFile(const std::string& path) {
  return inner_.DeleteFile(path);
}
uint32_t FaultFiles::MoveFile(const std::string& from, const std::string& to) {
  return inner_.MoveFile(from, to);
}
uint32_t FaultFiles::CopyFile(const std::string& from, const std::string& to, bool fail_if_exists) {
  return inner_.CopyFile(from, to, fail_if_exists);
}
uint32_t FaultFiles::CreateDirectory(const std::string& path) {
  return inner_.CreateDirectory(path);
}
uint32_t FaultFiles::RemoveDirectory(const std::string& path) {
  return inner_.RemoveDirectory(path);
}
uint32_t FaultFiles::TempFileName(const std::string& folder, const std::string& prefix,
                                  std::string* path) {
  return inner_.TempFileName(folder, prefix, path);
}
std::vector<FindEntry> FaultFiles::FindFiles(const std::string& pattern) {
  return inner_.FindFiles(pattern);
}
bool FaultFiles::FileExists(const std::string& path) {
  return inner_.FileExists(path);
}
bool FaultFiles::DirectoryExists(const std::string& path) {
  return inner_.DirectoryExists(path);
}

}  // namespace vl40::platform

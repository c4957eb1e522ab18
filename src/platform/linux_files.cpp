// The Linux file layer: opens with Windows access and share modes, byte-range locks
// that refuse instead of merging, and the path operations, all answering with Windows
// error numbers. Also the process-wide choice of file layer (Files, SetFiles).
//
// Share modes. Linux has none, so they are emulated with open-file-description locks
// (F_OFD_SETLK), which belong to one open of a file - exactly like a Windows handle -
// and so separate two opens in one process as well as opens in two processes. Every
// open holds shared locks on marker bytes that say what it has (read, write access) and
// what it denies (read, write); an open is admitted only when no other open holds a
// marker of the opposite kind. The markers lie at 2^62, far beyond every record-lock
// region (those reach about 2^49), so record locks never meet them. To make announce-
// and-check atomic between two processes, each open does it while holding an exclusive
// "gate" byte for a moment.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/network_path.h"

namespace vl40::platform {

namespace {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// ---------------------------------------------------------------------------------
// Locks on open file descriptions.

constexpr off_t kMarkerBase = off_t{1} << 62;
constexpr off_t kGateByte = kMarkerBase;      // exclusive while an open is admitted
constexpr off_t kOpenByte = kMarkerBase + 1;  // every open; a delete write-locks it
// In this order so that the commonest open, reading while denying writes, announces
// itself with one lock (open, read, deny write) and checks the others with one query
// (write, deny read).
constexpr off_t kAccessReadByte = kMarkerBase + 2;
constexpr off_t kDenyWriteByte = kMarkerBase + 3;
constexpr off_t kAccessWriteByte = kMarkerBase + 4;
constexpr off_t kDenyReadByte = kMarkerBase + 5;
constexpr int kMarkerCount = 6;
// Record locks must end at or below the markers.
constexpr uint64_t kRecordLockLimit = uint64_t{1} << 62;

// 0 or the errno of F_OFD_SETLK(W).
int SetLock(int fd, short type, off_t start, off_t length, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  while (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

bool IsLockConflict(int err) {
  return err == EAGAIN || err == EACCES;
}

// True when an open other than `fd` holds a lock on a byte of [start, start + length).
// A failed query counts as held, so that an open is refused (and retried by its caller)
// rather than admitted unchecked.
bool HeldElsewhere(int fd, off_t start, off_t length = 1) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return true;
  return lock.l_type != F_UNLCK;
}

// The gate, held for the length of one admission. Taking it means waiting for another
// admission of the same file, which takes microseconds. A write lock needs a descriptor
// open for writing; a file this user may only read is admitted without the gate. That
// stays safe, because every open announces before it checks (of two racing opens the
// later check always sees the earlier announcement); at worst both refuse each other
// and both callers retry.
class Gate {
 public:
  Gate(int fd, bool writable) : fd_(writable ? fd : -1) {
    if (fd_ >= 0 && SetLock(fd_, F_WRLCK, kGateByte, 1, true) != 0) fd_ = -1;
  }
  ~Gate() {
    if (fd_ >= 0) SetLock(fd_, F_UNLCK, kGateByte, 1, false);
  }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

 private:
  int fd_;
};

struct ShareRequest {
  bool read = false;
  bool write = false;
  bool deny_read = false;
  bool deny_write = false;
};

// The marker bytes an open holds, and those nobody else may hold, as bit sets over the
// markers (bit k is byte kMarkerBase + k).
uint32_t MineMask(const ShareRequest& want) {
  uint32_t mask = 1u << (kOpenByte - kMarkerBase);
  if (want.read) mask |= 1u << (kAccessReadByte - kMarkerBase);
  if (want.write) mask |= 1u << (kAccessWriteByte - kMarkerBase);
  if (want.deny_read) mask |= 1u << (kDenyReadByte - kMarkerBase);
  if (want.deny_write) mask |= 1u << (kDenyWriteByte - kMarkerBase);
  return mask;
}

uint32_t TheirsMask(const ShareRequest& want) {
  uint32_t mask = 0;
  if (want.read) mask |= 1u << (kDenyReadByte - kMarkerBase);
  if (want.write) mask |= 1u << (kDenyWriteByte - kMarkerBase);
  if (want.deny_read) mask |= 1u << (kAccessReadByte - kMarkerBase);
  if (want.deny_write) mask |= 1u << (kAccessWriteByte - kMarkerBase);
  return mask;
}

// Calls `each(start, length)` for every run of adjacent bytes of a marker bit set; stops
// at the first call that returns false. True when every call returned true.
template <typename Each>
bool ForEachRun(uint32_t mask, Each each) {
  for (int k = 0; k < kMarkerCount;) {
    if ((mask & (1u << k)) == 0) {
      ++k;
      continue;
    }
    int end = k;
    while (end < kMarkerCount && (mask & (1u << end)) != 0) ++end;
    if (!each(kMarkerBase + k, static_cast<off_t>(end - k))) return false;
    k = end;
  }
  return true;
}

// Announces `want` on `fd`, then checks it against every other open of the file.
uint32_t Admit(int fd, const ShareRequest& want) {
  uint32_t result = kErrorSuccess;
  ForEachRun(MineMask(want), [&](off_t start, off_t length) {
    const int err = SetLock(fd, F_RDLCK, start, length, false);
    // The open byte is write-locked only by a delete or a move in progress.
    if (IsLockConflict(err)) result = kErrorSharingViolation;
    else if (err != 0) result = WinErrorFromErrno(err);
    return result == kErrorSuccess;
  });
  if (result != kErrorSuccess) return result;
  const bool clear = ForEachRun(TheirsMask(want), [&](off_t start, off_t length) {
    return !HeldElsewhere(fd, start, length);
  });
  return clear ? kErrorSuccess : kErrorSharingViolation;
}

// Drops every lock `fd` holds: share markers and record locks alike.
void DropAllLocks(int fd) {
  SetLock(fd, F_UNLCK, 0, 0, false);
}

// Makes sure nobody has the file open and keeps new opens out while `fd` stays open:
// Windows refuses to delete or rename a file that is open without delete sharing, and
// the share modes the system uses never grant it.
uint32_t HoldAgainstOpens(int fd, bool writable) {
  if (!writable) return HeldElsewhere(fd, kOpenByte) ? kErrorSharingViolation : kErrorSuccess;
  const int err = SetLock(fd, F_WRLCK, kOpenByte, 1, false);
  if (IsLockConflict(err)) return kErrorSharingViolation;
  return err == 0 ? kErrorSuccess : WinErrorFromErrno(err);
}

// ---------------------------------------------------------------------------------
// Paths.

std::string ParentOf(const std::string& native) {
  std::string path = native;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string LastComponent(const std::string& path) {
  std::string text = path;
  while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  const size_t slash = text.find_last_of("/\\");
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

bool IsDirectory(const std::string& native) {
  struct stat st {};
  return stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Windows tells a missing file (2) from a missing folder (3); Linux says ENOENT to both.
uint32_t PathError(const std::string& native, int err) {
  if (err == ENOENT) return IsDirectory(ParentOf(native)) ? kErrorFileNotFound : kErrorPathNotFound;
  return WinErrorFromErrno(err);
}

// True while `native` still names the file `opened` describes (it was not deleted or
// replaced since); *now receives what the name shows.
bool StillNamed(const std::string& native, const struct stat& opened, struct stat* now) {
  if (stat(native.c_str(), now) != 0) return false;
  return now->st_dev == opened.st_dev && now->st_ino == opened.st_ino;
}

bool StillNamed(const std::string& native, const struct stat& opened) {
  struct stat now {};
  return StillNamed(native, opened, &now);
}

enum class Create { kNo, kAlways, kNew };

// A descriptor admitted by the share rules. The descriptor is opened for reading and
// writing whenever the file allows it, whatever access was asked for: write locks
// (record locks and the gate) need a writable descriptor even on a handle that only
// reads. The access asked for is enforced by the handle instead.
struct SharedOpen {
  UniqueFd fd;
  bool writable = false;
  struct stat opened {};  // the file as opened: its identity
};

constexpr int kReopenAttempts = 16;

uint32_t OpenShared(const std::string& native, const ShareRequest& want, Create create,
                    SharedOpen* out) {
  for (int attempt = 0; attempt < kReopenAttempts; ++attempt) {
    int flags = O_RDWR | O_CLOEXEC;
    if (create == Create::kAlways) flags |= O_CREAT;
    if (create == Create::kNew) flags |= O_CREAT | O_EXCL;
    UniqueFd fd(open(native.c_str(), flags, 0666));
    bool writable = true;
    if (!fd && !want.write && (errno == EACCES || errno == EPERM || errno == EROFS)) {
      fd = UniqueFd(open(native.c_str(), O_RDONLY | O_CLOEXEC));
      writable = false;
    }
    if (!fd) return PathError(native, errno);
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return WinErrorFromErrno(errno);
    if (S_ISDIR(st.st_mode)) return kErrorAccessDenied;

    uint32_t result = kErrorSuccess;
    {
      Gate gate(fd.get(), writable);
      result = Admit(fd.get(), want);
      // Deleted or replaced meanwhile: open whatever the name means now.
      if (!StillNamed(native, st)) continue;
      // Truncate only once admitted: a file held elsewhere with deny write stays intact.
      if (result == kErrorSuccess && create == Create::kAlways && st.st_size != 0 &&
          ftruncate(fd.get(), 0) != 0)
        result = WinErrorFromErrno(errno);
    }
    if (result != kErrorSuccess) return result;
    out->fd = std::move(fd);
    out->writable = writable;
    out->opened = st;
    return kErrorSuccess;
  }
  return kErrorSharingViolation;
}

// Opens `native` for a delete or a move (read and write when the file allows it) and
// keeps every other open out while the result is held.
uint32_t OpenAlone(const std::string& native, SharedOpen* out) {
  for (int attempt = 0; attempt < kReopenAttempts; ++attempt) {
    UniqueFd fd(open(native.c_str(), O_RDWR | O_CLOEXEC));
    bool writable = true;
    if (!fd && (errno == EACCES || errno == EPERM || errno == EROFS)) {
      fd = UniqueFd(open(native.c_str(), O_RDONLY | O_CLOEXEC));
      writable = false;
    }
    if (!fd) return PathError(native, errno);
    const uint32_t result = HoldAgainstOpens(fd.get(), writable);
    struct stat opened {};
    if (fstat(fd.get(), &opened) != 0 || !StillNamed(native, opened)) continue;
    if (result != kErrorSuccess) return result;
    out->fd = std::move(fd);
    out->writable = writable;
    return kErrorSuccess;
  }
  return kErrorSharingViolation;
}

uint32_t DeleteNative(const std::string& native) {
  struct stat st {};
  if (lstat(native.c_str(), &st) != 0) return PathError(native, errno);
  if (S_ISDIR(st.st_mode)) return kErrorAccessDenied;
  if (S_ISLNK(st.st_mode)) return unlink(native.c_str()) == 0 ? 0 : PathError(native, errno);
  SharedOpen alone;
  if (const uint32_t err = OpenAlone(native, &alone); err != kErrorSuccess) return err;
  return unlink(native.c_str()) == 0 ? kErrorSuccess : PathError(native, errno);
}

// ---------------------------------------------------------------------------------
// Input and output.

uint32_t ReadAll(int fd, void* buffer, size_t count, const uint64_t* at, size_t* done) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  size_t total = 0;
  uint32_t result = kErrorSuccess;
  while (total < count) {
    const ssize_t n = at != nullptr
                          ? pread(fd, bytes + total, count - total, static_cast<off_t>(*at + total))
                          : read(fd, bytes + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      result = errno == EIO ? kErrorReadFault : WinErrorFromErrno(errno);
      break;
    }
    if (n == 0) break;  // end of file: a short read is success
    total += static_cast<size_t>(n);
  }
  if (done != nullptr) *done = total;
  return result;
}

uint32_t WriteAll(int fd, const void* buffer, size_t count, const uint64_t* at, size_t* done) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  size_t total = 0;
  uint32_t result = kErrorSuccess;
  while (total < count) {
    const ssize_t n =
        at != nullptr ? pwrite(fd, bytes + total, count - total, static_cast<off_t>(*at + total))
                      : write(fd, bytes + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      result = errno == EIO ? kErrorWriteFault : WinErrorFromErrno(errno);
      break;
    }
    if (n == 0) {
      result = kErrorDiskFull;
      break;
    }
    total += static_cast<size_t>(n);
  }
  if (done != nullptr) *done = total;
  return result;
}

constexpr uint64_t kMaxOffset = static_cast<uint64_t>(INT64_MAX);

uint32_t CopyBytes(int from, int to) {
  std::vector<unsigned char> buffer(1 << 20);
  for (;;) {
    size_t got = 0;
    if (const uint32_t err = ReadAll(from, buffer.data(), buffer.size(), nullptr, &got)) return err;
    if (got == 0) return kErrorSuccess;
    if (const uint32_t err = WriteAll(to, buffer.data(), got, nullptr, nullptr)) return err;
  }
}

// ---------------------------------------------------------------------------------
// Name patterns.

bool SameChar(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// '*' any run of characters, '?' any one character, case ignored.
bool WildcardMatch(const std::string& pattern, const std::string& name) {
  size_t p = 0;
  size_t n = 0;
  size_t star = std::string::npos;
  size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || SameChar(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// As the platform's find functions do, a pattern ending in ".*" also matches names with
// no dot at all ("*.*" is everything, "REPORT.*" finds "REPORT").
bool NameMatches(const std::string& pattern, const std::string& name) {
  if (WildcardMatch(pattern, name)) return true;
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
      name.find('.') == std::string::npos)
    return WildcardMatch(pattern.substr(0, pattern.size() - 2), name);
  return false;
}

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) <
           std::tolower(static_cast<unsigned char>(y));
  });
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// ---------------------------------------------------------------------------------
// Handles.

struct HeldLock {
  uint64_t start;
  uint64_t length;
};

struct OpenFile {
  UniqueFd fd;
  bool can_read = false;
  bool can_write = false;
  bool fd_writable = false;
  // The handle's current position. Kept here rather than in the kernel's file offset
  // so that positioned reads, which must leave the position after the bytes moved,
  // cost one pread and no lseek; one thread uses a handle at a time.
  uint64_t position = 0;
  // Record locks held through this handle. The kernel merges overlapping locks of one
  // open file description silently, and unlocking one of them would then release the
  // other; Windows refuses the overlapping lock instead, so the handle keeps its own list.
  std::mutex locks_mutex;
  std::vector<HeldLock> locks;
  // What a suspended handle needs to be admitted again: its path on this machine, its
  // share request and the file it was opened on.
  std::string native;
  ShareRequest want;
  dev_t device = 0;
  ino_t inode = 0;
  bool suspended = false;
  int remote = -1;  // on a network file system: -1 not asked yet, 0 no, 1 yes
};

void FillStamp(const struct stat& st, bool remote, FileStamp* stamp) {
  stamp->device = static_cast<uint64_t>(st.st_dev);
  stamp->inode = static_cast<uint64_t>(st.st_ino);
  stamp->size = static_cast<uint64_t>(st.st_size);
  stamp->modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp->changed_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  stamp->remote = remote;
}

bool IsRemote(OpenFile& file);

// The stamp of what the handle's path names now: 2 when that is not the file it opened.
uint32_t NamedStamp(OpenFile& file, FileStamp* stamp) {
  struct stat opened {};
  opened.st_dev = file.device;
  opened.st_ino = file.inode;
  struct stat now {};
  if (!StillNamed(file.native, opened, &now)) return kErrorFileNotFound;
  FillStamp(now, IsRemote(file), stamp);
  return kErrorSuccess;
}

bool IsRemote(OpenFile& file) {
  if (file.remote < 0) {
    struct statfs info {};
    file.remote = fstatfs(file.fd.get(), &info) == 0 &&
                          IsNetworkFileSystem(static_cast<uint32_t>(static_cast<uint64_t>(info.f_type)))
                      ? 1
                      : 0;
  }
  return file.remote == 1;
}

class LinuxFiles final : public FileApi {
 public:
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
  uint32_t Suspend(FileHandle h) override;
  uint32_t Resume(FileHandle h, FileStamp* stamp) override;
  uint32_t Stamp(FileHandle h, FileStamp* stamp) override;
  uint32_t StampByName(FileHandle h, FileStamp* stamp) override;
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
  // The table holds shared pointers so that an operation in progress on one thread keeps
  // its file alive if another thread closes the handle; the table's mutex is never held
  // across input/output.
  std::shared_ptr<OpenFile> Get(FileHandle h) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (h < 1 || static_cast<size_t>(h) > table_.size()) return nullptr;
    return table_[static_cast<size_t>(h) - 1];
  }
  FileHandle Add(std::shared_ptr<OpenFile> file) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The lowest free slot, as file descriptors are numbered; handle 0 is never given.
    for (size_t i = 0; i < table_.size(); ++i) {
      if (!table_[i]) {
        table_[i] = std::move(file);
        return static_cast<FileHandle>(i + 1);
      }
    }
    table_.push_back(std::move(file));
    return static_cast<FileHandle>(table_.size());
  }

  std::mutex mutex_;
  std::vector<std::shared_ptr<OpenFile>> table_;

 public:
  // A process started from this one (fork) must not keep this process's opens: with
  // locks that belong to the open file description, its copies of the descriptors would
  // keep our share modes and record locks in force after we close them, for as long as
  // it lives. A Windows program's handles are not inherited either. So the child
  // closes them all; exec needs nothing more, every descriptor is opened O_CLOEXEC.
  void BeforeFork() { mutex_.lock(); }
  void AfterForkInParent() { mutex_.unlock(); }
  void AfterForkInChild() {
    for (const auto& file : table_) {
      if (file) file->fd.Reset();
    }
    table_.clear();
    mutex_.unlock();
  }
};

FileHandle LinuxFiles::Open(const std::string& path, uint32_t flags, uint32_t* error) {
  uint32_t ignored = 0;
  if (error == nullptr) error = &ignored;
  *error = kErrorSuccess;
  const std::string native = NativePath(path);

  if ((flags & kOpenExist) != 0) {
    struct stat st {};
    if (stat(native.c_str(), &st) != 0)
      *error = PathError(native, errno);
    else if (S_ISDIR(st.st_mode))
      *error = kErrorAccessDenied;  // what opening a folder as a file answers
    return kInvalidHandle;
  }
  if ((flags & kOpenDelete) != 0) {
    *error = DeleteNative(native);
    return kInvalidHandle;
  }

  const uint32_t access = flags & kAccessMask;
  const uint32_t share = flags & kShareMask;
  if (access == kAccessMask ||
      (share != kShareCompat && share != kShareExclusive && share != kShareDenyWrite &&
       share != kShareDenyRead && share != kShareDenyNone)) {
    *error = kErrorInvalidParameter;
    return kInvalidHandle;
  }
  const bool create = (flags & kOpenCreate) != 0;
  // Creating (truncating) a file writes it, whatever access bits came with the request;
  // the handle it returns may read and write.
  ShareRequest want;
  want.read = create || access == kOpenRead || access == kOpenReadWrite;
  want.write = create || access == kOpenWrite || access == kOpenReadWrite;
  want.deny_read = share == kShareExclusive || share == kShareDenyRead;
  want.deny_write = share == kShareExclusive || share == kShareDenyWrite;

  SharedOpen opened;
  *error = OpenShared(native, want, create ? Create::kAlways : Create::kNo, &opened);
  if (*error != kErrorSuccess) return kInvalidHandle;
  auto file = std::make_shared<OpenFile>();
  file->fd = std::move(opened.fd);
  file->fd_writable = opened.writable;
  file->can_read = want.read;
  file->can_write = want.write;
  file->native = native;
  file->want = want;
  file->device = opened.opened.st_dev;
  file->inode = opened.opened.st_ino;
  return Add(std::move(file));
}

uint32_t LinuxFiles::Suspend(FileHandle h) {
  const auto file = Get(h);
  if (!file) return kErrorInvalidHandle;
  if (file->suspended) return kErrorSuccess;
  {
    std::lock_guard<std::mutex> lock(file->locks_mutex);
    DropAllLocks(file->fd.get());
    file->locks.clear();
  }
  file->suspended = true;
  return kErrorSuccess;
}

// The same admission as an open's, without the gate: a resumed handle that meets a
// conflict gives up at once and its caller opens the path anew, gate and all. Racing
// an open that holds the gate, both may refuse each other, as two gateless opens may;
// the other open's caller waits and retries as it does for any busy file.
uint32_t LinuxFiles::Resume(FileHandle h, FileStamp* stamp) {
  const auto file = Get(h);
  if (!file) return kErrorInvalidHandle;
  if (!file->suspended) return kErrorInvalidParameter;
  const int fd = file->fd.get();
  if (const uint32_t refused = Admit(fd, file->want); refused != kErrorSuccess) {
    DropAllLocks(fd);
    return refused;
  }
  FileStamp now;
  if (const uint32_t gone = NamedStamp(*file, &now); gone != kErrorSuccess) {
    DropAllLocks(fd);
    return gone;
  }
  file->suspended = false;
  file->position = 0;
  if (stamp != nullptr) *stamp = now;
  return kErrorSuccess;
}

uint32_t LinuxFiles::StampByName(FileHandle h, FileStamp* stamp) {
  const auto file = Get(h);
  if (!file) return kErrorInvalidHandle;
  FileStamp now;
  if (const uint32_t gone = NamedStamp(*file, &now); gone != kErrorSuccess) return gone;
  if (stamp != nullptr) *stamp = now;
  return kErrorSuccess;
}

uint32_t LinuxFiles::Stamp(FileHandle h, FileStamp* stamp) {
  const auto file = Get(h);
  if (!file) return kErrorInvalidHandle;
  struct stat st {};
  if (fstat(file->fd.get(), &st) != 0) return WinErrorFromErrno(errno);
  if (stamp != nullptr) FillStamp(st, IsRemote(*file), stamp);
  return kErrorSuccess;
}

uint32_t LinuxFiles::Close(FileHandle h) {
  std::shared_ptr<OpenFile> file;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (h < 1 || static_cast<size_t>(h) > table_.size() || !table_[static_cast<size_t>(h) - 1])
      return kErrorInvalidHandle;
    file = std::move(table_[static_cast<size_t>(h) - 1]);
  }
  // Closing the descriptor (here, or when an operation still running elsewhere lets go)
  // drops the share markers and every record lock of the handle.
  return kErrorSuccess;
}

uint32_t LinuxFiles::Read(FileHandle h, void* buffer, size_t count, size_t* done) {
  const auto file = Get(h);
  if (!file) {
    if (done != nullptr) *done = 0;
    return kErrorInvalidHandle;
  }
  return ReadAt(h, buffer, count, file->position, done);
}

uint32_t LinuxFiles::Write(FileHandle h, const void* buffer, size_t count, size_t* done) {
  const auto file = Get(h);
  if (!file) {
    if (done != nullptr) *done = 0;
    return kErrorInvalidHandle;
  }
  return WriteAt(h, buffer, count, file->position, done);
}

uint32_t LinuxFiles::Seek(FileHandle h, int64_t offset, SeekFrom from, uint64_t* position) {
  const auto file = Get(h);
  if (!file) return kErrorInvalidHandle;
  int64_t base = 0;
  if (from == SeekFrom::kCurrent) {
    base = static_cast<int64_t>(file->position);
  } else if (from == SeekFrom::kEnd) {
    struct stat st {};
    if (fstat(file->fd.get(), &st) != 0) return WinErrorFromErrno(errno);
    base = static_cast<int64_t>(st.st_size);
  }
  if ((offset < 0 && base + offset < 0) ||
      (offset > 0 && static_cast<uint64_t>(base) + static_cast<uint64_t>(offset) > kMaxOffset))
    return kErrorNegativeSeek;
  file->position = static_cast<uint64_t>(base + offset);
  if (position != nullptr) *position = file->position;
  return kErrorSuccess;
}

uint32_t LinuxFiles::ReadAt(FileHandle h, void* buffer, size_t count, uint64_t position,
                            size_t* done) {
  if (done != nullptr) *done = 0;
  const auto file = Get(h);
  if (!file) return kErrorInvalidHandle;
  if (file->suspended) return kErrorInvalidHandle;
  if (!file->can_read) return kErrorAccessDenied;
  if (position > kMaxOffset - count) return kErrorInvalidParameter;
  size_t moved = 0;
  const uint32_t result = ReadAll(file->fd.get(), buffer, count, &position, &moved);
  if (done != nullptr) *done = moved;
  file->position = position + moved;
  return result;
}

uint32_t LinuxFiles::WriteAt(FileHandle h, const void* buffer, size_t count, uint64_t position,
                             size_t* done) {
  if (done != nullptr) *done = 0;
  const auto file = Get(h);
  if (!file) return kErrorInvalidHandle;
  if (file->suspended) return kErrorInvalidHandle;
  if (!file->can_write) return kErrorAccessDenied;
  if (position > kMaxOffset - count) return kErrorInvalidParameter;
  size_t moved = 0;
  const uint32_t result = WriteAll(file->fd.get(), buffer, count, &position, &moved);
  if (done != nullptr) *done = moved;
  file->position = position + moved;
  return result;
}

uint32_t LinuxFiles::Size(FileHandle h, uint64_t* size) {
  const auto file = Get(h);
  if (!file) return kErrorInvalidHandle;
  struct stat st {};
  if (fstat(file->fd.get(), &st) != 0) return WinErrorFromErrno(errno);
  if (size != nullptr) *size = static_cast<uint64_t>(st.st_size);
  return kErrorSuccess;
}

uint32_t LinuxFiles::SetSize(FileHandle h, uint64_t size) {
  const auto file = Get(h);
  if (!file) return kErrorInvalidHandle;
  if (!file->can_write) return kErrorAccessDenied;
  if (size > kMaxOffset) return kErrorInvalidParameter;
  while (ftruncate(file->fd.get(), static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return WinErrorFromErrno(errno);
  }
  return kErrorSuccess;
}

uint32_t LinuxFiles::Flush(FileHandle h) {
  const auto file = Get(h);
  if (!file) return kErrorInvalidHandle;
  if (!file->can_write) return kErrorAccessDenied;
  return fdatasync(file->fd.get()) == 0 ? kErrorSuccess : WinErrorFromErrno(errno);
}

uint32_t LinuxFiles::Lock(FileHandle h, uint64_t start, uint64_t length) {
  const auto file = Get(h);
  if (!file) return kErrorInvalidHandle;
  if (file->suspended) return kErrorInvalidHandle;
  if (start > kRecordLockLimit || length > kRecordLockLimit - start) return kErrorInvalidParameter;
  std::lock_guard<std::mutex> lock(file->locks_mutex);
  for (const HeldLock& held : file->locks) {
    const bool overlaps = length != 0 && held.length != 0 && start < held.start + held.length &&
                          held.start < start + length;
    if (overlaps) return kErrorLockViolation;
  }
  // An empty region locks nothing (a zero length would mean "to the end of all offsets"
  // to the kernel); it is still remembered so that its unlock matches.
  if (length != 0) {
    // A descriptor that could only be opened for reading cannot take a write lock; its
    // shared lock still conflicts with every writer's lock, which is what readers need.
    const short type = file->fd_writable ? F_WRLCK : F_RDLCK;
    const int err =
        SetLock(file->fd.get(), type, static_cast<off_t>(start), static_cast<off_t>(length), false);
    if (IsLockConflict(err)) return kErrorLockViolation;
    if (err != 0) return WinErrorFromErrno(err);
  }
  file->locks.push_back({start, length});
  return kErrorSuccess;
}

uint32_t LinuxFiles::Unlock(FileHandle h, uint64_t start, uint64_t length) {
  const auto file = Get(h);
  if (!file) return kErrorInvalidHandle;
  std::lock_guard<std::mutex> lock(file->locks_mutex);
  const auto held = std::find_if(file->locks.begin(), file->locks.end(), [&](const HeldLock& l) {
    return l.start == start && l.length == length;
  });
  if (held == file->locks.end()) return kErrorNotLocked;
  if (length != 0) {
    // The regions held through one handle never overlap, so this releases exactly one.
    const int err = SetLock(file->fd.get(), F_UNLCK, static_cast<off_t>(start),
                            static_cast<off_t>(length), false);
    if (err != 0) return WinErrorFromErrno(err);
  }
  file->locks.erase(held);
  return kErrorSuccess;
}

uint32_t LinuxFiles::DeleteFile(const std::string& path) {
  return DeleteNative(NativePath(path));
}

uint32_t LinuxFiles::MoveFile(const std::string& from, const std::string& to) {
  const std::string source = NativePath(from);
  std::string target = NativePath(to);
  struct stat st {};
  if (lstat(source.c_str(), &st) != 0) return PathError(source, errno);

  // A move that only changes the case of the name: the target resolved (ignoring case)
  // to the source itself, so use the name as written.
  struct stat target_st {};
  if (lstat(target.c_str(), &target_st) == 0 && target_st.st_dev == st.st_dev &&
      target_st.st_ino == st.st_ino) {
    target = ParentOf(target) + "/" + LastComponent(to);
    if (target == source) return kErrorSuccess;
    return rename(source.c_str(), target.c_str()) == 0 ? kErrorSuccess : PathError(target, errno);
  }

  SharedOpen alone;  // an open file cannot be moved; held until the move is done
  if (S_ISREG(st.st_mode)) {
    if (const uint32_t err = OpenAlone(source, &alone); err != kErrorSuccess) return err;
  }
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
    return kErrorSuccess;
  int err = errno;
  if (err == EINVAL) {
    // A file system without RENAME_NOREPLACE: check, then rename.
    if (lstat(target.c_str(), &target_st) == 0) return kErrorAlreadyExists;
    if (rename(source.c_str(), target.c_str()) == 0) return kErrorSuccess;
    err = errno;
  }
  if (err == EEXIST) return kErrorAlreadyExists;
  if (err == EXDEV) {
    // Another file system: the platform copies a file across volumes, but not a folder.
    if (!S_ISREG(st.st_mode)) return kErrorNotSameDevice;
    alone = SharedOpen();
    if (const uint32_t copy_err = CopyFile(from, to, true); copy_err != kErrorSuccess)
      return copy_err;
    return DeleteNative(source);
  }
  if (err == ENOENT)
    return kErrorPathNotFound;  // the source exists: the target's folder is missing
  return WinErrorFromErrno(err);
}

uint32_t LinuxFiles::CopyFile(const std::string& from, const std::string& to, bool fail_if_exists) {
  const std::string source = NativePath(from);
  const std::string target = NativePath(to);
  SharedOpen in;
  ShareRequest reading;
  reading.read = true;
  if (const uint32_t err = OpenShared(source, reading, Create::kNo, &in); err != kErrorSuccess)
    return err;
  // The copy is written under an exclusive open, so nobody sees it half done (and a copy
  // onto the source itself is refused instead of truncating it).
  ShareRequest writing;
  writing.read = writing.write = writing.deny_read = writing.deny_write = true;
  SharedOpen out;
  if (const uint32_t err =
          OpenShared(target, writing, fail_if_exists ? Create::kNew : Create::kAlways, &out);
      err != kErrorSuccess)
    return err == kErrorFileExists ? kErrorFileExists : err;
  const uint32_t err = CopyBytes(in.fd.get(), out.fd.get());
  if (err != kErrorSuccess) {
    out = SharedOpen();
    unlink(target.c_str());
    return err;
  }
  struct stat st {};
  if (fstat(in.fd.get(), &st) == 0) fchmod(out.fd.get(), st.st_mode & 07777);
  return kErrorSuccess;
}

uint32_t LinuxFiles::CreateDirectory(const std::string& path) {
  const std::string native = NativePath(path);
  if (mkdir(native.c_str(), 0777) == 0) return kErrorSuccess;
  if (errno == EEXIST) return kErrorAlreadyExists;
  return errno == ENOENT ? kErrorPathNotFound : WinErrorFromErrno(errno);
}

uint32_t LinuxFiles::RemoveDirectory(const std::string& path) {
  const std::string native = NativePath(path);
  if (rmdir(native.c_str()) == 0) return kErrorSuccess;
  if (errno == ENOTEMPTY || errno == EEXIST) return kErrorDirNotEmpty;
  if (errno == ENOTDIR) return IsDirectory(ParentOf(native)) ? kErrorDirectory : kErrorPathNotFound;
  return PathError(native, errno);
}

uint32_t LinuxFiles::TempFileName(const std::string& folder, const std::string& prefix,
                                  std::string* path) {
  const std::string native_folder = NativePath(folder);
  if (!IsDirectory(native_folder)) return kErrorPathNotFound;
  // The name is returned in the caller's own spelling of the folder, so that it goes
  // through NativePath again like any other path the caller builds.
  std::string base = folder;
  if (!base.empty() && base.back() != '/' && base.back() != '\\')
    base += folder.find('\\') != std::string::npos ? '\\' : '/';
  std::string native_base = native_folder;
  if (native_base.back() != '/') native_base += '/';
  const std::string short_prefix = prefix.substr(0, 3);

  // Start somewhere different in every process and call; O_EXCL makes the name ours.
  static std::atomic<uint32_t> calls{0};
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  uint32_t unique = static_cast<uint32_t>(getpid()) * 2654435761u ^
                    static_cast<uint32_t>(now.tv_nsec) ^ (calls.fetch_add(1) * 40503u);
  for (uint32_t tried = 0; tried < 0xFFFF; ++tried, ++unique) {
    const uint32_t number = unique % 0xFFFF + 1;  // 1..FFFF: the platform never uses 0
    char tail[16];
    std::snprintf(tail, sizeof tail, "%04X.TMP", number);
    const std::string name = short_prefix + tail;
    const std::string native = native_base + name;
    UniqueFd fd(open(native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd) {
      if (path != nullptr) *path = base + name;
      return kErrorSuccess;
    }
    if (errno != EEXIST) return PathError(native, errno);
  }
  return kErrorFileExists;
}

std::vector<FindEntry> LinuxFiles::FindFiles(const std::string& pattern) {
  std::vector<FindEntry> found;
  const size_t slash = pattern.find_last_of("/\\");
  const std::string name_pattern = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (name_pattern.empty()) return found;
  std::string folder;
  if (slash == std::string::npos) {
    // "c:*.DTA" names the drive folder.
    folder = pattern.size() >= 2 && pattern[1] == ':' ? NativePath(pattern.substr(0, 2)) : ".";
  } else {
    folder = NativePath(slash == 0 ? pattern.substr(0, 1) : pattern.substr(0, slash));
  }
  const std::string match = slash == std::string::npos && pattern.size() >= 2 && pattern[1] == ':'
                                ? name_pattern.substr(2)
                                : name_pattern;
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return found;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || !NameMatches(match, name)) continue;
    FindEntry item;
    item.name = name;
    struct stat st {};
    if (fstatat(dirfd(dir.get()), entry->d_name, &st, 0) == 0 ||
        fstatat(dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      item.is_directory = S_ISDIR(st.st_mode);
      item.size = item.is_directory ? 0 : static_cast<uint64_t>(st.st_size);
    }
    found.push_back(std::move(item));
  }
  std::sort(found.begin(), found.end(), [](const FindEntry& a, const FindEntry& b) {
    return LessIgnoringCase(a.name, b.name) ||
           (!LessIgnoringCase(b.name, a.name) && a.name < b.name);
  });
  return found;
}

bool LinuxFiles::FileExists(const std::string& path) {
  struct stat st {};
  return stat(NativePath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool LinuxFiles::DirectoryExists(const std::string& path) {
  return IsDirectory(NativePath(path));
}

// The layer is built on first use and never destroyed, so that code running in static
// destructors at exit may still close and delete its files.
LinuxFiles& TheLinuxFiles() {
  alignas(LinuxFiles) static unsigned char storage[sizeof(LinuxFiles)];
  static LinuxFiles* const files = [] {
    LinuxFiles* made = ::new (static_cast<void*>(storage)) LinuxFiles();
    pthread_atfork([] { TheLinuxFiles().BeforeFork(); },
                   [] { TheLinuxFiles().AfterForkInParent(); },
                   [] { TheLinuxFiles().AfterForkInChild(); });
    return made;
  }();
  return *files;
}

std::atomic<FileApi*> g_files{nullptr};

}  // namespace

FileApi& SystemFiles() {
  return TheLinuxFiles();
}

FileApi& Files() {
  FileApi* files = g_files.load(std::memory_order_acquire);
  return files != nullptr ? *files : TheLinuxFiles();
}

FileApi* SetFiles(FileApi* files) {
  FileApi* previous = g_files.exchange(files, std::memory_order_acq_rel);
  return previous != nullptr ? previous : &TheLinuxFiles();
}

}  // namespace vl40::platform

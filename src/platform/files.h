// File services with the semantics of the platform the system was written for:
// opens with access and share modes that conflict across processes and between two
// opens in one process, byte-range locks that refuse instead of merging, Windows
// error numbers, case-insensitive names and '\' separators. Everything above the
// platform layer does its file work through FileApi, so that tests can put a
// fault-injecting layer (busy file, refused lock, failed write) in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_error.h"

namespace vl40::platform {

// An open file; -1 when closed. Handles are small integers owned by the FileApi
// that returned them (not file descriptors callers may use directly).
using FileHandle = int32_t;
constexpr FileHandle kInvalidHandle = -1;

// The open-file flag values the callers pass (access | share | action).
enum OpenFlags : uint32_t {
  kOpenRead = 0x0000,
  kOpenWrite = 0x0001,
  kOpenReadWrite = 0x0002,
  kAccessMask = 0x0003,
  kShareCompat = 0x0000,  // no share value: treated as deny none
  kShareExclusive = 0x0010,
  kShareDenyWrite = 0x0020,
  kShareDenyRead = 0x0030,
  kShareDenyNone = 0x0040,
  kShareMask = 0x0070,
  kOpenDelete = 0x0200,  // delete the file (refused with 32 while anybody has it open)
  kOpenCreate = 0x1000,  // create, or truncate an existing file
  kOpenExist = 0x4000,   // only test whether the file exists
};

enum class SeekFrom { kBegin, kCurrent, kEnd };

// What an open file is at one moment: which file, how long, when last changed.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;  // content change time, nanoseconds since the epoch
  int64_t changed_ns = 0;   // status change time, the same
  bool remote = false;      // on a network or user-space file system

  bool operator==(const FileStamp&) const = default;
};

struct FindEntry {
  std::string name;  // file name without folder, as stored on disk
  bool is_directory = false;
  uint64_t size = 0;
};

class FileApi {
 public:
  virtual ~FileApi() = default;

  // Opens `path` with flags from OpenFlags. Returns the handle, or kInvalidHandle
  // with *error set (2, 3, 5, 32, ...). With kOpenExist the file is probed and
  // closed again: the result is kInvalidHandle, and *error is 0 when it exists
  // (also when it is held exclusively elsewhere). With kOpenDelete the file is
  // deleted: *error 0 on success. *error is always written.
  virtual FileHandle Open(const std::string& path, uint32_t flags, uint32_t* error) = 0;
  virtual uint32_t Close(FileHandle h) = 0;

  // Sequential input/output at the handle's current position. *done receives the
  // bytes moved (a short read at the end of file is success).
  virtual uint32_t Read(FileHandle h, void* buffer, size_t count, size_t* done) = 0;
  virtual uint32_t Write(FileHandle h, const void* buffer, size_t count, size_t* done) = 0;
  virtual uint32_t Seek(FileHandle h, int64_t offset, SeekFrom from, uint64_t* position) = 0;
  // Positioned input/output; they also leave the current position after the bytes moved.
  virtual uint32_t ReadAt(FileHandle h, void* buffer, size_t count, uint64_t position,
                          size_t* done) = 0;
  virtual uint32_t WriteAt(FileHandle h, const void* buffer, size_t count, uint64_t position,
                           size_t* done) = 0;
  virtual uint32_t Size(FileHandle h, uint64_t* size) = 0;
  // Cuts or extends the file to `size` bytes.
  virtual uint32_t SetSize(FileHandle h, uint64_t size) = 0;
  virtual uint32_t Flush(FileHandle h) = 0;

  // Exclusive byte-range lock on [start, start + length) through this handle; 64-bit
  // offsets. Never waits: a conflict with any other handle (this process or another)
  // or an overlap with a lock already held through the same handle gives 33.
  virtual uint32_t Lock(FileHandle h, uint64_t start, uint64_t length) = 0;
  // Releases a lock taken with exactly this start and length; otherwise 158.
  virtual uint32_t Unlock(FileHandle h, uint64_t start, uint64_t length) = 0;

  // Keeping an open across closes. Suspend drops every share mode and lock of the
  // handle, so that every other open sees the file as closed, but keeps what the handle
  // needs to come back; a suspended handle serves nothing but Resume and Close. Resume
  // admits it again with its first access and share, as a new open of its path would
  // be: 32 when another open now conflicts, 2 when the path no longer names the file
  // (deleted or replaced meanwhile); on failure the handle stays suspended, for the
  // caller to close. On success *stamp describes the file as admitted. A layer without
  // them answers 50, and callers close and open again instead.
  virtual uint32_t Suspend(FileHandle /*h*/) { return kErrorNotSupported; }
  virtual uint32_t Resume(FileHandle /*h*/, FileStamp* /*stamp*/) { return kErrorNotSupported; }
  // The stamp of an open file; 50 from a layer without it.
  virtual uint32_t Stamp(FileHandle /*h*/, FileStamp* /*stamp*/) { return kErrorNotSupported; }
  // The stamp of the file the handle's path names now, open or suspended, without any
  // share mode taken: 2 when the path names another file now, or none.
  virtual uint32_t StampByName(FileHandle /*h*/, FileStamp* /*stamp*/) {
    return kErrorNotSupported;
  }

  // Path operations. Return 0 or the Windows error.
  virtual uint32_t DeleteFile(const std::string& path) = 0;
  virtual uint32_t MoveFile(const std::string& from, const std::string& to) = 0;
  virtual uint32_t CopyFile(const std::string& from, const std::string& to,
                            bool fail_if_exists) = 0;
  virtual uint32_t CreateDirectory(const std::string& path) = 0;
  virtual uint32_t RemoveDirectory(const std::string& path) = 0;
  // A new empty file named prefix (first 3 characters) + 4 hex digits + ".TMP" in
  // `folder`, created so that no two calls anywhere return the same name.
  virtual uint32_t TempFileName(const std::string& folder, const std::string& prefix,
                                std::string* path) = 0;
  // The entries of the folder of `pattern` whose names match its last component
  // ('*' and '?' wildcards, case-insensitive; "*.*" matches every name). "." and
  // ".." are not listed. A missing folder gives an empty list.
  virtual std::vector<FindEntry> FindFiles(const std::string& pattern) = 0;
  virtual bool FileExists(const std::string& path) = 0;
  virtual bool DirectoryExists(const std::string& path) = 0;
};

// The file layer in force for the process (the Linux one unless a test put its own).
FileApi& Files();
// Replaces the file layer in force; returns the previous one. Null restores the Linux one.
FileApi* SetFiles(FileApi* files);
// The Linux file layer itself, whatever layer is in force (what a wrapper wraps).
FileApi& SystemFiles();

class ScopedFiles {
 public:
  explicit ScopedFiles(FileApi* files) : previous_(SetFiles(files)) {}
  ~ScopedFiles() { SetFiles(previous_); }
  ScopedFiles(const ScopedFiles&) = delete;
  ScopedFiles& operator=(const ScopedFiles&) = delete;

 private:
  FileApi* previous_;
};

// Turns a path as the system writes it into a path on this machine:
// - '\' separators become '/';
// - a drive path "c:\..." lands in the machine root's drive folder (machine_root.h);
// - each existing component is matched case-insensitively (an exact match wins),
//   because company folders copied from Windows keep whatever case they had;
//   components that do not exist yet are kept as written.
std::string NativePath(const std::string& path);

// The system temporary folder (TMPDIR, else /tmp), ending in '/'.
std::string TempFolder();

}  // namespace vl40::platform

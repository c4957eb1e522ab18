// Record files: flat files of fixed-length records without header, addressed by
// 1-based record number, shared by several processes and workstations through share
// modes at open time and agreed byte-range lock regions. Every operation opens the file
// itself (joining an open the caller already holds) and closes it again, so callers
// that do several operations hold the file open around them with FileOpen/FileClose.
//
// Waiting: a busy file (errors 5, 32, 33 at open) and a refused record lock are waited
// on, 3000 ms at a time, for as long as they last - that is how one workstation waits
// for another. Only the caller's wait watch (a cancel, a timeout) ends such a wait
// early. Every other failure (a disk error, a read past the end of the file, a lock
// that overlaps one held through the same open) is reported at once.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace vl40::develop {

// How long one wait for a busy file or a refused lock lasts before the next try.
constexpr uint32_t kRetryWaitMs = 3000;

// What may end a wait for another workstation before the file or the lock comes free:
// the driver's cancel and timeouts, which the record files cannot see themselves. A
// wait asks the watch in force on its thread before it starts and at least every
// kWaitPollMs while it lasts, and keeps trying the file every kRetryWaitMs meanwhile.
// Without a watch a wait simply sleeps until the next try.
class WaitWatch {
 public:
  virtual ~WaitWatch() = default;
  // Null to go on waiting; otherwise why the wait ends (written to the log). The
  // operation that waited then fails as if the file were not there to be had.
  virtual const char* StopReason() = 0;
};

constexpr uint32_t kWaitPollMs = 100;

// Puts a watch in force for the waits of the calling thread until the scope ends, when
// the watch in force before comes back. A null watch puts none in force.
class ScopedWaitWatch {
 public:
  explicit ScopedWaitWatch(WaitWatch* watch);
  ~ScopedWaitWatch();
  ScopedWaitWatch(const ScopedWaitWatch&) = delete;
  ScopedWaitWatch& operator=(const ScopedWaitWatch&) = delete;

 private:
  WaitWatch* previous_;
};

// A byte range locked as a marker. Regions lie mostly beyond the end of the file.
struct LockRegion {
  uint64_t start = 0;
  uint64_t length = 0;
};

// A whole file held in memory, read while the file was open for reading with writes
// denied (so that it could not change under the read). `reusable`: the file had not
// changed for a while when it was read and lies on a local disk, so that an unchanged
// stamp at a later open proves the content unchanged too (a write in the same clock
// tick as the previous one could leave the stamp as it was).
struct FileImage {
  std::vector<uint8_t> bytes;
  platform::FileStamp stamp;
  bool reusable = false;
  uint64_t charged = 0;  // bytes of the process's image budget it holds

  FileImage() = default;
  ~FileImage();  // gives its bytes back to the process's image budget
  FileImage(const FileImage&) = delete;
  FileImage& operator=(const FileImage&) = delete;
};

// Files up to this size are read whole, once, while open for reading with writes denied.
constexpr uint64_t kFileImageLimit = 256 * 1024;
// Images of all files of the process together stay within this budget (24 MiB). A larger
// file gets an image only when its kept descriptor was taken up again (a statement run
// again and again over it) and it fits.
uint64_t SetFileImageBudget(uint64_t bytes);  // returns the previous budget
// How long a file must have stood unchanged when its image is read for the image to be
// reusable (2000 ms); returns the previous value. Tests shorten it.
uint32_t SetFileImageSettleMs(uint32_t ms);

// Descriptor of one company or index file (open or not).
struct RecordFile {
  platform::FileHandle handle = platform::kInvalidHandle;
  int32_t duplicate_keys = 0;  // 1: an index that allows duplicate keys
  uint8_t key_type = 0;        // KeyType (keys.h)
  int32_t record_length = 0;   // L
  int32_t cursor = 0;          // index cursor: last entry found, 0 none, -1 before the first
  int32_t held_mode = -1;      // access of the current open, -1 when not open
  int32_t held_share = 0;      // share of the current open
  int32_t open_count = 0;
  int32_t reserved = -1;
  std::string path;              // as the system writes it; the platform resolves it
  uint32_t last_open_error = 0;  // the platform's error of the last failed open
  // Regions locked through the current open. The platform refuses a lock that overlaps
  // one held through the same handle; we look here first so that such a request fails
  // at once instead of waiting for ever on our own lock.
  std::vector<LockRegion> held_locks;

  // A descriptor kept from an earlier open (FileCloseKeep), with the path, access and
  // share it was opened with: the next FileOpen of the same kind resumes it.
  platform::FileHandle kept_handle = platform::kInvalidHandle;
  std::string kept_path;
  int32_t kept_mode = -1;
  int32_t kept_share = 0;
  // The file as the current open found it; known only while it is open for reading
  // with writes denied, when neither its size nor its content can change.
  platform::FileStamp stamp;
  bool stamp_known = false;
  std::shared_ptr<const FileImage> image;
  // Open from the image alone (FileOpenFromImage): the descriptor stays suspended and
  // every read is served from the image.
  bool image_only = false;
  // The current open took up a kept descriptor.
  bool resumed = false;
  // Whether the file lies on the network, as found for the current descriptor: -1 not
  // asked yet, 0 no, 1 yes.
  int8_t on_network = -1;
};

// Access values for FileOpen (share values are platform::kShare*).
constexpr uint32_t kFileRead = platform::kOpenRead;
constexpr uint32_t kFileWrite = platform::kOpenWrite;
constexpr uint32_t kFileReadWrite = platform::kOpenReadWrite;
constexpr uint32_t kFileDelete = platform::kOpenDelete;
constexpr uint32_t kFileCreate = platform::kOpenCreate;
constexpr uint32_t kFileExists = platform::kOpenExist;

// The lock region of `length` bytes at byte `offset`: each 32-bit value is split into
// 16-bit halves, the region starts at (offset mod 65536) + (offset div 65536) * 2^32
// and is (length mod 65536) * (2^32 + 1) bytes long. Every program sharing the files
// computes it this way; since a region is longer than 2^32 bytes, a lock on one record
// also covers the following records of the same file (up to about 65536 / L records on).
LockRegion RecordLockRegion(uint64_t offset, uint64_t length);
// The region of record n (n >= 1) of a file with record length L.
LockRegion RecordLockRegionOf(uint32_t record_number, int32_t record_length);
// The whole-file lock used around shifts of index entries.
LockRegion WholeFileLockRegion();

// Null descriptors, null or short buffers and record number 0 make every operation
// below return 0 (or null) without doing anything.

int InitialiseFile(RecordFile* file);
// Stores the path as given; long paths are kept whole (there are no short names here).
int SetPathName(RecordFile* file, std::string_view path);
int32_t GetLength(const RecordFile* file);
void SetLength(RecordFile* file, int32_t record_length);

// Opens the file, or joins the open already held when the request is compatible with
// it. `access` is kFileRead/Write/ReadWrite/Create/Delete/Exists, `share` a
// platform::kShare* value. Returns 1 on success, 0 on failure (logged); a busy file is
// waited on, and a wait that the watch in force ends is a failure.
int FileOpen(RecordFile* file, uint32_t access, uint32_t share);
// Drops one open; the file is really closed when the count reaches 0.
int FileClose(RecordFile* file);
// Drops one open like FileClose, but when it is the last the descriptor is kept: its
// share modes go (every other open sees the file closed), and the next FileOpen with the
// same access and share takes it up again if the file is still there and nobody holds
// it against us, which costs a few lock calls instead of a path lookup and an open.
// Where the platform cannot keep descriptors, this is FileClose.
int FileCloseKeep(RecordFile* file);
// Closes a kept descriptor, if any.
void DropKeptHandle(RecordFile* file);

// Opens a file that is not open from its image alone, when the request is to read with
// writes denied and a reusable image and a kept descriptor of that kind are at hand: no
// share mode is taken and nothing is read from the file. The image shows the file only
// as long as the file has not changed since it was read, which ConfirmImage tells; a
// group confirms its images after admitting its other files (OpenFiles), so that the
// image and those files show one moment. 1 when opened so, 0 when not (nothing done).
int FileOpenFromImage(RecordFile* file, uint32_t access, uint32_t share);
// Whether the image of a file open from its image alone still shows the file. `by_name`:
// the file its path names now is compared; otherwise the file of the kept descriptor,
// which tells every change of its content and every rename or deletion of it (they all
// move its change time), but not a folder of the same name put in place of its folder:
// a group compares one file of each folder by name.
bool ConfirmImage(RecordFile* file, bool by_name = true);
// Closes if open, then deletes the file; always 1.
int FileDelete(RecordFile* file);
// Closes if open, then creates the file empty (exclusive) and closes it; 1 or 0.
int FileTruncate(RecordFile* file);
// Closes if open, then renames the file; the descriptor keeps the old path. 1 or 0.
int FileRename(RecordFile* file, std::string_view new_path);

// Number of whole records (size div L); 0 when L is 0 or the size cannot be taken.
uint32_t RecCount(RecordFile* file);

// Reads record n (L bytes) into the buffer; the descriptor on success, null on failure
// (including a record that lies wholly or partly beyond the end of the file).
RecordFile* ReadRec(RecordFile* file, uint32_t record_number, std::span<uint8_t> buffer);
// Writes L bytes as record n; record count + 1 appends.
RecordFile* WriteRec(RecordFile* file, uint32_t record_number, std::span<const uint8_t> buffer);
// Sequential scans: reads up to `count` records from record `first` with one read into
// the buffer (count * L bytes). Returns the number of whole records read (fewer at the
// end of the file; 0 on failure).
uint32_t ReadRecs(RecordFile* file, uint32_t first, uint32_t count, std::span<uint8_t> buffer);

// Locks record n's region through the held open, waiting while another open holds an
// overlapping region. 1 when locked, and also when the file is not open (nothing is
// locked then: callers open the file before locking). 0 when the region overlaps a lock
// already held through this same open (it could never be granted), when the watch in
// force ends the wait, or on another error.
int LockRec(RecordFile* file, uint32_t record_number);
// 1 when unlocked; 0 when the file is not open or the region was not locked.
int UnLockRec(RecordFile* file, uint32_t record_number);
// The same for any region (the whole-file lock of index shifts); 0 when not open.
int LockRegionOf(RecordFile* file, const LockRegion& region);
int UnLockRegionOf(RecordFile* file, const LockRegion& region);

// Byte input/output at the file's current position; 1 when all bytes moved, else 0.
int ReadBytes(RecordFile* file, std::span<uint8_t> buffer);
int WriteBytes(RecordFile* file, std::span<const uint8_t> buffer);
// Byte input/output at a byte position; WriteAt locks the split region of the bytes
// around the write when `lock` is set. 1 when all bytes moved, else 0.
int ReadAt(RecordFile* file, std::span<uint8_t> buffer, uint64_t position);
// Reads up to buffer.size() bytes from `position`: the count read, short at the end of the
// file (0 past it or on an error).
size_t ReadAvailable(RecordFile* file, std::span<uint8_t> buffer, uint64_t position);
int WriteAt(RecordFile* file, std::span<const uint8_t> buffer, bool lock, uint64_t position);

// Seams for the driver's debug trace and message pumping (the record files sit below
// the driver and cannot call it). The driver installs them; all default to off.
enum class RecordFileTrace : uint8_t { kFileHandle, kRead, kWrite, kLock };
struct RecordFileHooks {
  // Whether the trace flag is on; null means off.
  bool (*trace_enabled)(RecordFileTrace flag) = nullptr;
  // Writes one trace text ("\r\nOpen: %s", "\r\nReadRec: %s, %x", ...).
  void (*trace)(RecordFileTrace flag, const char* text) = nullptr;
};
// Installs the hooks; returns the previous ones.
RecordFileHooks SetRecordFileHooks(const RecordFileHooks& hooks);

}  // namespace vl40::develop

// Record files: opening with open counts and the join rule, record and byte
// input/output, record counting, record locks, and the wait-and-retry rules.
#include "develop/record_file.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <utility>

#include "log/log.h"
#include "platform/clock.h"

namespace vl40::develop {

using platform::FileHandle;
using platform::Files;
using platform::kInvalidHandle;

namespace {

RecordFileHooks g_hooks;

bool TraceOn(RecordFileTrace flag) {
  return g_hooks.trace_enabled != nullptr && g_hooks.trace != nullptr &&
         g_hooks.trace_enabled(flag);
}

void Trace(RecordFileTrace flag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Trace(RecordFileTrace flag, const char* format, ...) {
  if (!TraceOn(flag)) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  g_hooks.trace(flag, text);
}

// Errors that mean "somebody else has the file or the region": wait and try again.
bool IsBusy(uint32_t error) {
  return error == platform::kErrorAccessDenied || error == platform::kErrorSharingViolation ||
         error == platform::kErrorLockViolation;
}

// The program this was written for kept its window responsive while waiting by
// pumping a few of its own messages (the host's NetMessages setting). There is no
// message queue here: nothing to pump.
void PumpNetMessages() {}

// The watch in force on each thread. Initial-exec: the driver that holds this code is
// loaded with dlopen, where the general model would reach the variable through
// __tls_get_addr and a block of dynamic TLS, which this toolchain's leak checker
// misreads at exit (it crashes in its tracer). The driver's few bytes of TLS fit the
// static TLS that glibc keeps spare for loaded libraries.
[[gnu::tls_model("initial-exec")]] thread_local WaitWatch* t_wait_watch = nullptr;

// The waits of one operation for another workstation (a busy file, a refused lock). Each
// wait is a sleep on the platform clock, never a spin, so that a waiting process costs
// nothing and tests can run the waits on a fake clock; under a watch it is cut into
// slices of kWaitPollMs with the watch asked after each. The log tells when the waiting
// begins, and how long it lasted and what ended it.
class BusyWait {
 public:
  BusyWait(const RecordFile& file, const char* operation) : file_(file), operation_(operation) {}
  ~BusyWait() {
    if (waits_ > 0 && !stopped_) {
      VL40_LOGF(log::kLogNormal, "%s waited %llu ms for %s", operation_, Elapsed(),
                file_.path.c_str());
    }
  }
  BusyWait(const BusyWait&) = delete;
  BusyWait& operator=(const BusyWait&) = delete;

  // One wait before the next try, after `error`. False when the watch ended it.
  bool Wait(uint32_t error) {
    platform::Clock& clock = platform::GetClock();
    if (waits_++ == 0) {
      started_ms_ = clock.TickMs();
      VL40_LOGF(log::kLogNormal, "%s waiting for %s (Error: %u), trying again every %u ms",
                operation_, file_.path.c_str(), static_cast<unsigned>(error),
                static_cast<unsigned>(kRetryWaitMs));
    }
    PumpNetMessages();
    WaitWatch* const watch = t_wait_watch;
    if (watch == nullptr) {
      clock.SleepMs(kRetryWaitMs);
      return true;
    }
    const uint64_t begun = clock.TickMs();
    for (;;) {
      if (const char* reason = watch->StopReason()) return Stop(reason);
      const uint64_t spent = clock.TickMs() - begun;
      if (spent >= kRetryWaitMs) return true;
      clock.SleepMs(static_cast<uint32_t>(std::min<uint64_t>(kWaitPollMs, kRetryWaitMs - spent)));
    }
  }

 private:
  unsigned long long Elapsed() const { return platform::GetClock().TickMs() - started_ms_; }

  bool Stop(const char* reason) {
    stopped_ = true;
    VL40_LOGF(log::kLogNormal, "%s wait for %s ended after %llu ms: %s", operation_,
              file_.path.c_str(), Elapsed(), reason);
    return false;
  }

  const RecordFile& file_;
  const char* operation_;
  uint64_t started_ms_ = 0;
  uint32_t waits_ = 0;
  bool stopped_ = false;
};

void LogOpenFailure(const RecordFile* file) {
  VL40_LOGF(log::kLogNormal, "FileOpen FAILED - %s Error: %d", file->path.c_str(),
            static_cast<int>(file->last_open_error));
}

// Opens the path, waiting while the file is busy. Exists and delete requests keep no
// handle. Returns 1 on success.
int RawOpen(RecordFile* file, uint32_t access, uint32_t share) {
  const uint32_t flags = access | share;
  BusyWait wait(*file, "FileOpen");
  for (;;) {
    uint32_t error = 0;
    const FileHandle handle = Files().Open(file->path, flags, &error);
    if (access == kFileExists) {
      if (handle != kInvalidHandle) Files().Close(handle);
      // A file held exclusively elsewhere exists all the same.
      file->last_open_error = error;
      return (error == 0 || IsBusy(error)) ? 1 : 0;
    }
    if (access == kFileDelete) {
      if (handle != kInvalidHandle) Files().Close(handle);
      file->last_open_error = error;
      if (error == 0) return 1;
    } else if (handle != kInvalidHandle) {
      file->handle = handle;
      file->last_open_error = 0;
      Trace(RecordFileTrace::kFileHandle, "\r\nOpen: %s", file->path.c_str());
      return 1;
    }
    file->last_open_error = error;
    if (!IsBusy(error) || !wait.Wait(error)) return 0;
  }
}

// An open for reading that denies writes: while it lasts neither the size nor the
// content of the file can change.
bool Frozen(uint32_t access, uint32_t share) {
  return access == kFileRead &&
         (share == platform::kShareDenyWrite || share == platform::kShareExclusive);
}

// Whether the kept descriptor was opened on the file's path with this access and share.
bool KeptFor(const RecordFile* file, uint32_t access, uint32_t share) {
  return file->kept_handle != kInvalidHandle && file->kept_path == file->path &&
         file->kept_mode == static_cast<int32_t>(access) &&
         file->kept_share == static_cast<int32_t>(share);
}

// Takes up the kept descriptor when it was opened on the same path with the same access
// and share and is admitted again; otherwise closes it. True when taken up.
bool ResumeKept(RecordFile* file, uint32_t access, uint32_t share, platform::FileStamp* stamp) {
  if (file->kept_handle == kInvalidHandle) return false;
  const bool same_kind = KeptFor(file, access, share);
  const FileHandle kept = std::exchange(file->kept_handle, kInvalidHandle);
  if (same_kind && Files().Resume(kept, stamp) == platform::kErrorSuccess) {
    file->handle = kept;
    file->last_open_error = 0;
    file->resumed = true;
    Trace(RecordFileTrace::kFileHandle, "\r\nOpen: %s", file->path.c_str());
    return true;
  }
  Files().Close(kept);
  file->on_network = -1;
  return false;
}

// After the first open: what the file is now (for an open that freezes it), and whether
// the image read at an earlier open still shows it.
void NoteOpened(RecordFile* file, uint32_t access, uint32_t share,
                const platform::FileStamp* resumed) {
  file->stamp_known = false;
  if (!Frozen(access, share)) return;
  if (resumed != nullptr) {
    file->stamp = *resumed;
    file->stamp_known = true;
  } else {
    file->stamp_known = Files().Stamp(file->handle, &file->stamp) == platform::kErrorSuccess;
  }
  if (file->image &&
      !(file->stamp_known && file->image->reusable && file->image->stamp == file->stamp)) {
    file->image.reset();
  }
}

// How long a file must have stood unchanged before its image may serve a later open:
// far longer than the tick of any file system's change times.
std::atomic<uint32_t> g_settle_ms{2000};

// The process's image budget and what the images hold now.
std::atomic<uint64_t> g_image_budget{24u << 20};
std::atomic<uint64_t> g_image_bytes{0};

// Reserves `bytes` of the image budget; false when they do not fit.
bool ReserveImageBytes(uint64_t bytes) {
  uint64_t held = g_image_bytes.load();
  do {
    if (bytes > g_image_budget.load() || held > g_image_budget.load() - bytes) return false;
  } while (!g_image_bytes.compare_exchange_weak(held, held + bytes));
  return true;
}

int64_t RealTimeNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void LoadImage(RecordFile* file) {
  auto image = std::make_shared<FileImage>();
  if (!ReserveImageBytes(file->stamp.size)) return;
  image->charged = file->stamp.size;
  image->bytes.resize(static_cast<size_t>(file->stamp.size));
  size_t done = 0;
  if (Files().ReadAt(file->handle, image->bytes.data(), image->bytes.size(), 0, &done) !=
          platform::kErrorSuccess ||
      done != image->bytes.size()) {
    return;
  }
  image->stamp = file->stamp;
  const int64_t last_change = std::max(file->stamp.modified_ns, file->stamp.changed_ns);
  const int64_t settle_ns = int64_t{g_settle_ms.load()} * 1'000'000;
  image->reusable = !file->stamp.remote && RealTimeNs() - last_change > settle_ns;
  file->image = std::move(image);
}

// A positioned read of the open file, from its image when the file is small and frozen
// by the open (the image is read whole the first time), else from the file.
uint32_t ReadThrough(RecordFile* file, void* buffer, size_t count, uint64_t position,
                     size_t* done) {
  if (file->stamp_known) {
    if (!file->image && file->stamp.size <= kFileImageLimit) LoadImage(file);
    if (file->image) {
      const std::vector<uint8_t>& bytes = file->image->bytes;
      const size_t moved =
          position >= bytes.size()
              ? 0
              : static_cast<size_t>(std::min<uint64_t>(count, bytes.size() - position));
      if (moved != 0) std::memcpy(buffer, bytes.data() + position, moved);
      *done = moved;
      // A read leaves the handle's position after the bytes moved (a handle left
      // suspended by an open from the image alone starts again from 0 when resumed).
      if (!file->image_only) {
        Files().Seek(file->handle, static_cast<int64_t>(position + moved),
                     platform::SeekFrom::kBegin, nullptr);
      }
      return platform::kErrorSuccess;
    }
  }
  return Files().ReadAt(file->handle, buffer, count, position, done);
}

// Whether a request may join the open already held.
bool JoinAllowed(const RecordFile* file, uint32_t access, uint32_t share) {
  const int32_t held = file->held_mode;
  switch (access) {
    case kFileRead:
      if (held != static_cast<int32_t>(kFileRead) && held != static_cast<int32_t>(kFileReadWrite))
        return false;
      break;
    case kFileWrite:
      // An open held for write serves further writes as well (the original table
      // allowed writes only on a read-and-write open, refusing a writer its own file).
      if (held != static_cast<int32_t>(kFileWrite) && held != static_cast<int32_t>(kFileReadWrite))
        return false;
      break;
    case kFileReadWrite:
      if (held != static_cast<int32_t>(kFileReadWrite)) return false;
      break;
    case kFileExists:
      break;
    default:  // create, delete and anything unknown
      return false;
  }
  const uint32_t held_share = static_cast<uint32_t>(file->held_share);
  switch (share) {
    case platform::kShareExclusive:
      return held_share == platform::kShareExclusive;
    case platform::kShareDenyWrite:
      return held_share == platform::kShareExclusive || held_share == platform::kShareDenyWrite;
    case platform::kShareDenyRead:
      return held_share == platform::kShareExclusive || held_share == platform::kShareDenyRead;
    default:  // deny none, or no share value
      return true;
  }
}

// What ends with an open, whether its descriptor is closed or kept.
void ForgetOpen(RecordFile* file) {
  file->handle = kInvalidHandle;
  file->open_count = 0;
  file->held_mode = -1;
  file->held_locks.clear();
  file->stamp_known = false;
  file->image_only = false;
  file->resumed = false;
  if (file->image && !file->image->reusable) file->image.reset();
}

// Closes the handle whatever the open count (before deleting or renaming the file), and
// a kept descriptor too.
void CloseCompletely(RecordFile* file) {
  if (file->handle != kInvalidHandle) {
    Trace(RecordFileTrace::kFileHandle, "\r\nClose: %s", file->path.c_str());
    Files().Close(file->handle);
    file->on_network = -1;
  }
  ForgetOpen(file);
  DropKeptHandle(file);
}

bool Overlaps(const LockRegion& a, const LockRegion& b) {
  if (a.length == 0 || b.length == 0) return false;
  return a.start < b.start + b.length && b.start < a.start + a.length;
}

// Locks a region through the held handle, waiting while another open holds an
// overlapping one. Returns 1 when locked.
int LockHeld(RecordFile* file, const LockRegion& region) {
  for (const LockRegion& held : file->held_locks) {
    if (Overlaps(held, region)) {
      // The platform would refuse this for as long as our own lock stands.
      VL40_LOGF(log::kLogNormal, "LockRec refused - %s overlaps a lock held through this open",
                file->path.c_str());
      return 0;
    }
  }
  BusyWait wait(*file, "LockRec");
  for (;;) {
    const uint32_t error = Files().Lock(file->handle, region.start, region.length);
    if (error == platform::kErrorSuccess) {
      file->held_locks.push_back(region);
      return 1;
    }
    if (error != platform::kErrorLockViolation || !wait.Wait(error)) return 0;
  }
}

int UnlockHeld(RecordFile* file, const LockRegion& region) {
  const uint32_t error = Files().Unlock(file->handle, region.start, region.length);
  auto it = std::find_if(
      file->held_locks.begin(), file->held_locks.end(),
      [&](const LockRegion& r) { return r.start == region.start && r.length == region.length; });
  if (it != file->held_locks.end()) file->held_locks.erase(it);
  // A refused unlock never gets better by waiting: report it.
  return error == platform::kErrorSuccess ? 1 : 0;
}

bool ValidLength(const RecordFile* file) {
  return file->record_length >= 0;
}

uint64_t RecordOffset(uint32_t record_number, int32_t record_length) {
  return static_cast<uint64_t>(record_number - 1) * static_cast<uint64_t>(record_length);
}

}  // namespace

FileImage::~FileImage() {
  g_image_bytes.fetch_sub(charged);
}

uint64_t SetFileImageBudget(uint64_t bytes) {
  return g_image_budget.exchange(bytes);
}

uint32_t SetFileImageSettleMs(uint32_t ms) {
  return g_settle_ms.exchange(ms);
}

ScopedWaitWatch::ScopedWaitWatch(WaitWatch* watch) : previous_(t_wait_watch) {
  t_wait_watch = watch;
}

ScopedWaitWatch::~ScopedWaitWatch() {
  t_wait_watch = previous_;
}

RecordFileHooks SetRecordFileHooks(const RecordFileHooks& hooks) {
  const RecordFileHooks previous = g_hooks;
  g_hooks = hooks;
  return previous;
}

LockRegion RecordLockRegion(uint64_t offset, uint64_t length) {
  constexpr uint64_t kHigh = uint64_t{1} << 32;
  return LockRegion{(offset & 0xFFFF) + (offset >> 16) * kHigh, (length & 0xFFFF) * (kHigh + 1)};
}

LockRegion RecordLockRegionOf(uint32_t record_number, int32_t record_length) {
  return RecordLockRegion(RecordOffset(record_number, record_length),
                          static_cast<uint64_t>(record_length));
}

LockRegion WholeFileLockRegion() {
  return LockRegion{0, 65535 * ((uint64_t{1} << 32) + 1)};
}

int InitialiseFile(RecordFile* file) {
  if (file == nullptr) return 0;
  DropKeptHandle(file);
  *file = RecordFile{};
  return 1;
}

int SetPathName(RecordFile* file, std::string_view path) {
  if (file == nullptr) return 0;
  // The program this was written for stored at most 127 characters and fell back on
  // the short (8.3) name of a longer path. Linux has no short names and no such limit.
  file->path.assign(path);
  return 1;
}

int32_t GetLength(const RecordFile* file) {
  return file == nullptr ? 0 : file->record_length;
}

void SetLength(RecordFile* file, int32_t record_length) {
  if (file != nullptr) file->record_length = record_length;
}

int FileOpen(RecordFile* file, uint32_t access, uint32_t share) {
  if (file == nullptr) return 0;
  bool ok = false;
  if (file->handle == kInvalidHandle && file->open_count <= 0) {
    if (access == kFileCreate) {
      uint32_t error = 0;
      const FileHandle created = Files().Open(
          file->path, platform::kOpenCreate | platform::kOpenReadWrite | share, &error);
      if (created == kInvalidHandle) {
        file->last_open_error = error;
        LogOpenFailure(file);
        return 0;
      }
      Files().Close(created);
      access = kFileReadWrite;
    }
    platform::FileStamp resumed;
    const bool keeps = access != kFileExists && access != kFileDelete;
    if (keeps && ResumeKept(file, access, share, &resumed)) {
      ok = true;
      NoteOpened(file, access, share, &resumed);
    } else {
      ok = RawOpen(file, access, share) == 1;
      if (ok && keeps) {
        file->on_network = -1;
        NoteOpened(file, access, share, nullptr);
      }
    }
  } else {
    ok = JoinAllowed(file, access, share);
    if (!ok) file->last_open_error = platform::kErrorSharingViolation;
  }
  if (!ok) {
    LogOpenFailure(file);
    return 0;
  }
  if (access == kFileExists || access == kFileDelete) return 1;
  if (file->open_count <= 0) {
    file->open_count = 0;
    file->held_mode = static_cast<int32_t>(access);
    file->held_share = static_cast<int32_t>(share);
  }
  file->open_count += 1;
  return 1;
}

int FileClose(RecordFile* file) {
  if (file == nullptr || file->handle == kInvalidHandle) return 0;
  file->open_count -= 1;
  if (file->open_count <= 0) {
    CloseCompletely(file);
  }
  return 1;
}

int FileCloseKeep(RecordFile* file) {
  if (file == nullptr || file->handle == kInvalidHandle) return 0;
  if (file->open_count > 1) {
    file->open_count -= 1;
    return 1;
  }
  // A small file kept for the next open, or a larger one whose kept descriptor was taken
  // up again, is read whole while still admitted, so that the next open may come from
  // the image alone (even when this one read nothing of it).
  if (!file->image && file->stamp_known && (file->stamp.size <= kFileImageLimit || file->resumed)) {
    LoadImage(file);
  }
  // An open from the image alone holds nothing to let go of.
  if (!file->image_only && Files().Suspend(file->handle) != platform::kErrorSuccess) {
    return FileClose(file);
  }
  Trace(RecordFileTrace::kFileHandle, "\r\nClose: %s", file->path.c_str());
  DropKeptHandle(file);
  file->kept_handle = file->handle;
  file->kept_path = file->path;
  file->kept_mode = file->held_mode;
  file->kept_share = file->held_share;
  ForgetOpen(file);
  return 1;
}

int FileOpenFromImage(RecordFile* file, uint32_t access, uint32_t share) {
  if (file == nullptr || file->handle != kInvalidHandle || file->open_count > 0 ||
      !KeptFor(file, access, share) || !Frozen(access, share) || !file->image ||
      !file->image->reusable) {
    return 0;
  }
  file->handle = std::exchange(file->kept_handle, kInvalidHandle);
  file->open_count = 1;
  file->held_mode = static_cast<int32_t>(access);
  file->held_share = static_cast<int32_t>(share);
  file->stamp = file->image->stamp;
  file->stamp_known = true;
  file->image_only = true;
  Trace(RecordFileTrace::kFileHandle, "\r\nOpen: %s", file->path.c_str());
  return 1;
}

bool ConfirmImage(RecordFile* file, bool by_name) {
  if (file == nullptr || !file->image_only || !file->image) return false;
  platform::FileStamp now;
  const uint32_t error =
      by_name ? Files().StampByName(file->handle, &now) : Files().Stamp(file->handle, &now);
  return error == platform::kErrorSuccess && now == file->image->stamp;
}

void DropKeptHandle(RecordFile* file) {
  if (file == nullptr || file->kept_handle == kInvalidHandle) return;
  Files().Close(std::exchange(file->kept_handle, kInvalidHandle));
  file->kept_path.clear();
  file->on_network = -1;
}

int FileDelete(RecordFile* file) {
  if (file == nullptr) return 0;
  CloseCompletely(file);
  FileOpen(file, kFileDelete, platform::kShareCompat);
  return 1;
}

int FileTruncate(RecordFile* file) {
  if (file == nullptr) return 0;
  FileDelete(file);
  if (!FileOpen(file, kFileCreate, platform::kShareExclusive)) return 0;
  FileClose(file);
  return 1;
}

int FileRename(RecordFile* file, std::string_view new_path) {
  if (file == nullptr) return 0;
  CloseCompletely(file);
  return Files().MoveFile(file->path, std::string(new_path)) == platform::kErrorSuccess ? 1 : 0;
}

uint32_t RecCount(RecordFile* file) {
  if (file == nullptr || file->record_length <= 0) return 0;
  uint64_t size = 0;
  if (file->stamp_known) {
    size = file->stamp.size;  // frozen by the open in force
  } else {
    if (!FileOpen(file, kFileRead, platform::kShareDenyNone)) return 0;
    const uint32_t error = Files().Size(file->handle, &size);
    FileClose(file);
    if (error != platform::kErrorSuccess) return 0;
  }
  const uint64_t count = size / static_cast<uint64_t>(file->record_length);
  return static_cast<uint32_t>(std::min<uint64_t>(count, std::numeric_limits<uint32_t>::max()));
}

RecordFile* ReadRec(RecordFile* file, uint32_t record_number, std::span<uint8_t> buffer) {
  if (file == nullptr || record_number == 0 || !ValidLength(file)) return nullptr;
  const auto length = static_cast<size_t>(file->record_length);
  if (buffer.size() < length) return nullptr;
  Trace(RecordFileTrace::kRead, "\r\nReadRec: %s, %x", file->path.c_str(), record_number);
  if (!FileOpen(file, kFileRead, platform::kShareDenyNone)) return nullptr;
  size_t done = 0;
  const uint32_t error = ReadThrough(file, buffer.data(), length,
                                     RecordOffset(record_number, file->record_length), &done);
  FileClose(file);
  // A read past the end of the file is a failure, not something to wait for.
  return (error == platform::kErrorSuccess && done == length) ? file : nullptr;
}

RecordFile* WriteRec(RecordFile* file, uint32_t record_number, std::span<const uint8_t> buffer) {
  if (file == nullptr || record_number == 0 || !ValidLength(file)) return nullptr;
  const auto length = static_cast<size_t>(file->record_length);
  if (buffer.size() < length) return nullptr;
  Trace(RecordFileTrace::kWrite, "\r\nWriteRec: %s, %x", file->path.c_str(), record_number);
  if (!FileOpen(file, kFileWrite, platform::kShareDenyNone)) return nullptr;
  size_t done = 0;
  const uint32_t error = Files().WriteAt(file->handle, buffer.data(), length,
                                         RecordOffset(record_number, file->record_length), &done);
  FileClose(file);
  return (error == platform::kErrorSuccess && done == length) ? file : nullptr;
}

uint32_t ReadRecs(RecordFile* file, uint32_t first, uint32_t count, std::span<uint8_t> buffer) {
  if (file == nullptr || first == 0 || count == 0 || file->record_length <= 0) return 0;
  const auto length = static_cast<uint64_t>(file->record_length);
  const uint64_t bytes = length * count;
  if (buffer.size() < bytes) return 0;
  Trace(RecordFileTrace::kRead, "\r\nReadRec: %s, %x", file->path.c_str(), first);
  if (!FileOpen(file, kFileRead, platform::kShareDenyNone)) return 0;
  size_t done = 0;
  const uint32_t error = ReadThrough(file, buffer.data(), static_cast<size_t>(bytes),
                                     RecordOffset(first, file->record_length), &done);
  FileClose(file);
  if (error != platform::kErrorSuccess) return 0;
  return static_cast<uint32_t>(done / length);
}

int LockRec(RecordFile* file, uint32_t record_number) {
  if (file == nullptr || record_number == 0 || !ValidLength(file)) return 0;
  Trace(RecordFileTrace::kLock, "\r\nLockRec: %s, %x", file->path.c_str(), record_number);
  if (file->handle == kInvalidHandle) return 1;
  return LockHeld(file, RecordLockRegionOf(record_number, file->record_length));
}

int UnLockRec(RecordFile* file, uint32_t record_number) {
  if (file == nullptr || record_number == 0 || !ValidLength(file)) return 0;
  Trace(RecordFileTrace::kLock, "\r\nUnlockRec: %s, %x", file->path.c_str(), record_number);
  if (file->handle == kInvalidHandle) return 0;
  return UnlockHeld(file, RecordLockRegionOf(record_number, file->record_length));
}

int LockRegionOf(RecordFile* file, const LockRegion& region) {
  if (file == nullptr || file->handle == kInvalidHandle) return 0;
  return LockHeld(file, region);
}

int UnLockRegionOf(RecordFile* file, const LockRegion& region) {
  if (file == nullptr || file->handle == kInvalidHandle) return 0;
  return UnlockHeld(file, region);
}

int ReadBytes(RecordFile* file, std::span<uint8_t> buffer) {
  if (file == nullptr || buffer.data() == nullptr) return 0;
  if (!FileOpen(file, kFileRead, platform::kShareDenyNone)) return 0;
  size_t done = 0;
  const uint32_t error = Files().Read(file->handle, buffer.data(), buffer.size(), &done);
  FileClose(file);
  return (error == platform::kErrorSuccess && done == buffer.size()) ? 1 : 0;
}

int WriteBytes(RecordFile* file, std::span<const uint8_t> buffer) {
  if (file == nullptr || buffer.data() == nullptr) return 0;
  if (!FileOpen(file, kFileWrite, platform::kShareDenyNone)) return 0;
  size_t done = 0;
  const uint32_t error = Files().Write(file->handle, buffer.data(), buffer.size(), &done);
  FileClose(file);
  return (error == platform::kErrorSuccess && done == buffer.size()) ? 1 : 0;
}

int ReadAt(RecordFile* file, std::span<uint8_t> buffer, uint64_t position) {
  if (file == nullptr || buffer.data() == nullptr) return 0;
  if (!FileOpen(file, kFileRead, platform::kShareDenyNone)) return 0;
  size_t done = 0;
  const uint32_t error = ReadThrough(file, buffer.data(), buffer.size(), position, &done);
  FileClose(file);
  return (error == platform::kErrorSuccess && done == buffer.size()) ? 1 : 0;
}

size_t ReadAvailable(RecordFile* file, std::span<uint8_t> buffer, uint64_t position) {
  if (file == nullptr || buffer.data() == nullptr || buffer.empty()) return 0;
  if (!FileOpen(file, kFileRead, platform::kShareDenyNone)) return 0;
  size_t done = 0;
  const uint32_t error = ReadThrough(file, buffer.data(), buffer.size(), position, &done);
  FileClose(file);
  return error == platform::kErrorSuccess ? done : 0;
}

int WriteAt(RecordFile* file, std::span<const uint8_t> buffer, bool lock, uint64_t position) {
  if (file == nullptr || buffer.data() == nullptr) return 0;
  if (!FileOpen(file, kFileWrite, platform::kShareDenyNone)) return 0;
  const LockRegion region = RecordLockRegion(position, buffer.size());
  if (lock && !LockHeld(file, region)) {
    FileClose(file);
    return 0;
  }
  size_t done = 0;
  const uint32_t error =
      Files().WriteAt(file->handle, buffer.data(), buffer.size(), position, &done);
  if (lock) UnlockHeld(file, region);
  FileClose(file);
  return (error == platform::kErrorSuccess && done == buffer.size()) ? 1 : 0;
}

}  // namespace vl40::develop

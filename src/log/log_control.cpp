// The log block's life: create, read, change, remove, each under the start-up mutex.
#include "log/log_control.h"

#include "platform/named_mutex.h"
#include "platform/shared_memory.h"

namespace vl40::log {

namespace {

constexpr uint32_t kMutexWaitMs = 10000;

bool TextsFit(const LogBlock& fields) {
  return fields.folder.size() <= kLogBlockMaxText && fields.base_name.size() <= kLogBlockMaxText;
}

// Opens and takes the start-up mutex; 0 or the error.
uint32_t TakeMutex(platform::NamedMutex* mutex) {
  uint32_t error = mutex->Open(kLogStartupMutexName);
  if (error != platform::kErrorSuccess) return error;
  return mutex->Lock(kMutexWaitMs);
}

}  // namespace

uint32_t CreateLogBlock(const LogBlock& fields) {
  if (!TextsFit(fields)) return platform::kErrorInvalidParameter;
  platform::NamedMutex mutex;
  uint32_t error = TakeMutex(&mutex);
  if (error != platform::kErrorSuccess) return error;
  platform::SharedMemory block;
  error = block.Create(kLogSharedMemoryName, kLogBlockSize);
  if (error != platform::kErrorSuccess) return error;
  LogBlock stored = fields;
  stored.file_handle = -1;
  EncodeLogBlock(stored, block.Data());
  return platform::kErrorSuccess;
}

uint32_t ReadLogBlock(LogBlock* fields) {
  platform::NamedMutex mutex;
  uint32_t error = TakeMutex(&mutex);
  if (error != platform::kErrorSuccess) return error;
  platform::SharedMemory block;
  error = block.Open(kLogSharedMemoryName, kLogBlockSize);
  if (error != platform::kErrorSuccess) return error;
  *fields = DecodeLogBlock(block.Data());
  return platform::kErrorSuccess;
}

uint32_t UpdateLogBlock(const std::function<void(LogBlock&)>& change) {
  platform::NamedMutex mutex;
  uint32_t error = TakeMutex(&mutex);
  if (error != platform::kErrorSuccess) return error;
  platform::SharedMemory block;
  error = block.Open(kLogSharedMemoryName, kLogBlockSize);
  if (error != platform::kErrorSuccess) return error;
  const LogBlock before = DecodeLogBlock(block.Data());
  LogBlock after = before;
  change(after);
  if (!TextsFit(after)) return platform::kErrorInvalidParameter;
  if (after.folder != before.folder || after.base_name != before.base_name) {
    after.file_handle = -1;
  }
  EncodeLogBlock(after, block.Data());
  return platform::kErrorSuccess;
}

uint32_t RemoveLogBlock() {
  uint32_t error;
  {
    // Removal goes ahead even when the mutex cannot be taken: a mutex that is stuck or
    // unusable is exactly what removing it (and letting the next writer create a fresh
    // one) mends.
    platform::NamedMutex mutex;
    TakeMutex(&mutex);
    error = platform::SharedMemory::Remove(kLogSharedMemoryName);
  }
  platform::NamedMutex::Remove(kLogStartupMutexName);
  return error;
}

}  // namespace vl40::log

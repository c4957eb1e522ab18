// Named mutex: a robust, process-shared, recursive pthread mutex in a named shared
// block. The block is laid out as
//   [pthread_mutex_t][uint32_t ready flag]
// in the machine's native layout (it is never written to disk). The process whose
// exclusive create succeeds initialises the mutex and then raises the ready flag; a
// process that opens an existing block waits for the flag before touching the mutex,
// so two processes creating the mutex at once never use a half-initialised one.
#include "platform/named_mutex.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "platform/clock.h"

namespace vl40::platform {

namespace {

struct MutexBlock {
  pthread_mutex_t mutex;
  uint32_t ready;
};

constexpr uint32_t kReadyValue = 0x4D555458;  // "MUTX"
// How long an opener waits for a creator to finish initialising (microseconds of work
// for a live creator). A creator that died between creating the block and raising the
// flag is found out this way, and its block replaced.
constexpr uint64_t kInitialiseWaitMs = 5000;

std::atomic<uint64_t> g_acquisitions{0};

MutexBlock* BlockOf(const SharedMemory& memory) {
  return static_cast<MutexBlock*>(static_cast<void*>(memory.Data()));
}

std::atomic_ref<uint32_t> ReadyFlag(MutexBlock* block) {
  return std::atomic_ref<uint32_t>(block->ready);
}

bool InitialiseMutex(MutexBlock* block) {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return false;
  bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
            pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
            pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
            pthread_mutex_init(&block->mutex, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  return ok;
}

}  // namespace

NamedMutex::~NamedMutex() {
  Close();
}

uint32_t NamedMutex::Open(const std::string& name, bool* created) {
  Close();
  if (created != nullptr) *created = false;
  // The platform clock, so that tests of the dead-creator case need not wait for real.
  Clock& clock = GetClock();
  uint64_t deadline = clock.TickMs() + kInitialiseWaitMs;
  bool replaced_dead_block = false;
  for (;;) {
    uint32_t error = memory_.Create(name, sizeof(MutexBlock));
    if (error == kErrorSuccess) {
      MutexBlock* block = BlockOf(memory_);
      if (!InitialiseMutex(block)) {
        memory_.Close();
        SharedMemory::Remove(name);
        return kErrorGenFailure;
      }
      ReadyFlag(block).store(kReadyValue, std::memory_order_release);
      if (created != nullptr) *created = true;
      return kErrorSuccess;
    }
    if (error != kErrorAlreadyExists) return error;

    // Somebody else created it: it may still be growing the block (too small for now)
    // or initialising the mutex (flag not yet raised), or it may just have removed it.
    error = memory_.Open(name, sizeof(MutexBlock));
    if (error == kErrorSuccess) {
      MutexBlock* block = BlockOf(memory_);
      while (ReadyFlag(block).load(std::memory_order_acquire) != kReadyValue &&
             clock.TickMs() < deadline) {
        clock.SleepMs(1);
      }
      if (ReadyFlag(block).load(std::memory_order_acquire) == kReadyValue) {
        return kErrorSuccess;
      }
      memory_.Close();
      // The creator died before the mutex was ready. Left alone, the name would make
      // every later open wait and fail; replace it (once) with a fresh one.
      if (replaced_dead_block) return kErrorTimeout;
      replaced_dead_block = true;
      SharedMemory::Remove(name);
      deadline = clock.TickMs() + kInitialiseWaitMs;
      continue;
    }
    if (error != kErrorFileNotFound && error != kErrorInvalidParameter) return error;
    if (clock.TickMs() >= deadline) return kErrorTimeout;
    clock.SleepMs(1);
  }
}

uint32_t NamedMutex::Lock(uint32_t timeout_ms, bool* abandoned) {
  if (abandoned != nullptr) *abandoned = false;
  if (!memory_.IsOpen()) return kErrorInvalidHandle;
  pthread_mutex_t* mutex = &BlockOf(memory_)->mutex;
  int rc;
  if (timeout_ms == 0) {
    rc = pthread_mutex_trylock(mutex);
  } else {
    // Measured on the monotonic clock so that a change of the wall clock does not
    // stretch or cut the wait.
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(timeout_ms / 1000);
    until.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
      until.tv_sec += 1;
      until.tv_nsec -= 1000000000L;
    }
    do {
      rc = pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &until);
    } while (rc == EINTR);
  }
  if (rc == EOWNERDEAD) {
    // The holder died while holding it. Mark it consistent so that it stays usable
    // (otherwise it would become unrecoverable when we release it) and treat the
    // wait as successful, as an abandoned mutex is on the original platform.
    pthread_mutex_consistent(mutex);
    if (abandoned != nullptr) *abandoned = true;
    rc = 0;
  }
  if (rc == 0) {
    ++holds_;
    g_acquisitions.fetch_add(1, std::memory_order_relaxed);
    return kErrorSuccess;
  }
  if (rc == ETIMEDOUT || rc == EBUSY) return kErrorTimeout;
  return kErrorGenFailure;
}

uint32_t NamedMutex::Unlock() {
  if (!memory_.IsOpen() || holds_ == 0) return kErrorNotLocked;
  if (pthread_mutex_unlock(&BlockOf(memory_)->mutex) != 0) return kErrorNotLocked;
  --holds_;
  return kErrorSuccess;
}

void NamedMutex::Close() {
  while (holds_ > 0 && Unlock() == kErrorSuccess) {
  }
  holds_ = 0;
  memory_.Close();
}

uint32_t NamedMutex::Remove(const std::string& name) {
  return SharedMemory::Remove(name);
}

uint64_t NamedMutexAcquisitions() {
  return g_acquisitions.load(std::memory_order_relaxed);
}

}  // namespace vl40::platform

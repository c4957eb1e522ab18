// Named mutex with the semantics of the platform the system was written for: any
// process opens it by name, waits for it with a time-out in milliseconds, and a holder
// that dies does not block everybody for ever (the next waiter gets it, told that it
// was abandoned). Ownership belongs to a thread and is recursive, as there.
//
// On Linux: a process-shared robust pthread mutex living in its own named shared block
// (shared_memory.h). Like the shared memory, the named object outlives the processes
// that use it until it is removed.
#pragma once

#include <cstdint>
#include <string>

#include "platform/shared_memory.h"
#include "platform/win_error.h"

namespace vl40::platform {

// One open of the mutex. An object is used by one thread at a time; threads that
// contend for the mutex each open their own.
class NamedMutex {
 public:
  NamedMutex() = default;
  // Releases the holds taken through this object that were not released, then closes.
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Opens the mutex `name`, creating it when it does not exist yet. Two processes
  // creating it at once are safe: one of them initialises it and the other waits
  // until it is ready; a creator that died before the mutex was ready is found out
  // after a few seconds and its half-made object replaced. *created (optional) tells
  // whether this call created it. Returns 0 or an error number.
  uint32_t Open(const std::string& name, bool* created = nullptr);

  // Waits up to `timeout_ms` for the mutex (0: only tries). 0 when acquired;
  // *abandoned (optional) is then set when the previous holder died holding it (the
  // data it guarded may be half-written, but the mutex is usable again).
  // kErrorTimeout when the time ran out; another error number on failure.
  uint32_t Lock(uint32_t timeout_ms, bool* abandoned = nullptr);
  // Releases one hold taken by this thread through this object.
  uint32_t Unlock();
  // Releases the remaining holds and unmaps the mutex.
  void Close();

  bool IsOpen() const { return memory_.IsOpen(); }

  // Removes the name (processes holding it open keep using their mapping).
  static uint32_t Remove(const std::string& name);

 private:
  SharedMemory memory_;
  uint32_t holds_ = 0;
};

// Successful Lock calls made in this process since it started; lets tests check that a
// path took no mutex at all.
uint64_t NamedMutexAcquisitions();

}  // namespace vl40::platform

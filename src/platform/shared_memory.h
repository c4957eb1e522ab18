// Named shared memory: the stand-in for the named file mappings that processes of the
// system open by a Windows name such as "Global\\LOGGING_SHARED_MEMORY_NAME".
//
// On Linux the objects are POSIX shared memory (shm_open). Two things differ from the
// platform the system was written for, and callers must know them:
// - An object outlives every process that has it open, until somebody removes it: it
//   does not vanish when the last handle is closed. Tools that create objects offer a
//   way to remove them.
// - Names are global to the machine, so each name carries the machine root's tag: a
//   test with its own temporary machine root never meets another test's objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win_error.h"

namespace vl40::platform {

// The POSIX object name for a Windows object name: "/vl40-<machine root tag>-<name>",
// with '\' and '/' (not allowed inside POSIX names) turned into '.'. For example
// "Global\\LOGGING_SHARED_MEMORY_NAME" -> "/vl40-<tag>-Global.LOGGING_SHARED_MEMORY_NAME".
std::string PosixObjectName(const std::string& windows_name);

// One mapped view of a named shared-memory object. Move-only; the view is unmapped
// when the object is destroyed (the named object itself stays; see Remove).
class SharedMemory {
 public:
  SharedMemory() = default;
  ~SharedMemory();
  SharedMemory(SharedMemory&& other) noexcept;
  SharedMemory& operator=(SharedMemory&& other) noexcept;
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Creates the object `name` with `size` zero bytes, readable and writable by this
  // user only, and maps it. kErrorAlreadyExists when an object of that name exists
  // (nothing is mapped then); another error number when creation fails.
  uint32_t Create(const std::string& name, size_t size);

  // Maps the first `size` bytes of the existing object `name` for reading and writing.
  // kErrorFileNotFound when there is no such object; kErrorInvalidParameter when it
  // is smaller than `size` (touching the missing part would kill the process).
  uint32_t Open(const std::string& name, size_t size);

  // Unmaps the view (if any).
  void Close();

  bool IsOpen() const { return data_ != nullptr; }
  uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }

  // Whether an object of that name exists.
  static bool Exists(const std::string& name);
  // Removes the name; views already mapped stay valid. 0, kErrorFileNotFound when
  // there was no such object, or another error number.
  static uint32_t Remove(const std::string& name);

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace vl40::platform

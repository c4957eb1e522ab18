// Named shared memory over shm_open and mmap.
#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/machine_root.h"

namespace vl40::platform {

namespace {

// Closes a descriptor at the end of a scope; the mapping does not need it.
class FdCloser {
 public:
  // A negative descriptor is accepted and ignored by the destructor.
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int fd_;
};

// MAP_FAILED is turned into nullptr so callers test one value; errno from mmap is left for them to
// read.
uint8_t* MapShared(int fd, size_t size) {
  void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return view == MAP_FAILED ? nullptr : static_cast<uint8_t*>(view);
}

}  // namespace

// Each '\' or '/' becomes '.', so "Local\\A/B" gives "/vl40-<tag>-Local.A.B".
std::string PosixObjectName(const std::string& windows_name) {
  std::string name = "/vl40-" + MachineRootTag() + "-";
  for (char c : windows_name) name += (c == '\\' || c == '/') ? '.' : c;
  return name;
}

SharedMemory::~SharedMemory() {
  Close();
}

// The source is left empty, so its destructor unmaps nothing.
SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
  if (this != &other) {
    // The self check above matters: without it, Close would unmap this view and the exchanges
    // would then move in nothing.
    Close();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

uint32_t SharedMemory::Create(const std::string& name, size_t size) {
  // Any earlier view is dropped first, so a failed Create leaves the object closed.
  Close();
  if (size == 0) return kErrorInvalidParameter;
  const std::string posix_name = PosixObjectName(name);
  // O_EXCL makes creation fail with EEXIST when the name is taken, which is reported as
  // kErrorAlreadyExists.
  int fd = ::shm_open(posix_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? kErrorAlreadyExists : WinErrorFromErrno(errno);
  FdCloser closer(fd);
  // The umask must not take the owner's own access away.
  ::fchmod(fd, 0600);
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    const uint32_t error = WinErrorFromErrno(errno);
    ::shm_unlink(posix_name.c_str());
    return error;
  }
  // The descriptor is closed by closer on return; the mapping stays valid without it.
  data_ = MapShared(fd, size);
  if (data_ == nullptr) {
    const uint32_t error = WinErrorFromErrno(errno);
    ::shm_unlink(posix_name.c_str());
    return error;
  }
  size_ = size;
  return kErrorSuccess;
}

uint32_t SharedMemory::Open(const std::string& name, size_t size) {
  Close();
  if (size == 0) return kErrorInvalidParameter;
  // Unlike Create, a failure here never unlinks the name, since the object belongs to whoever made
  // it.
  int fd = ::shm_open(PosixObjectName(name).c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return errno == ENOENT ? kErrorFileNotFound : WinErrorFromErrno(errno);
  FdCloser closer(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return WinErrorFromErrno(errno);
  // Mapping beyond the object's end would raise SIGBUS on first touch, so a short object is
  // refused before mmap.
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) < size) return kErrorInvalidParameter;
  data_ = MapShared(fd, size);
  if (data_ == nullptr) return WinErrorFromErrno(errno);
  size_ = size;
  return kErrorSuccess;
}

// Resets both fields, so calling it again, or destroying afterwards, does nothing.
void SharedMemory::Close() {
  if (data_ != nullptr) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

bool SharedMemory::Exists(const std::string& name) {
  int fd = ::shm_open(PosixObjectName(name).c_str(), O_RDONLY | O_CLOEXEC, 0);
  // Any error other than ENOENT, such as EACCES, still means the name exists.
  if (fd < 0) return errno != ENOENT;
  ::close(fd);
  return true;
}

uint32_t SharedMemory::Remove(const std::string& name) {
  if (::shm_unlink(PosixObjectName(name).c_str()) == 0) return kErrorSuccess;
  return errno == ENOENT ? kErrorFileNotFound : WinErrorFromErrno(errno);
}

}  // namespace vl40::platform

// Linux implementation of the log's file and process services.
#include "platform/log_file.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <utility>

#include "platform/win_error.h"

namespace vl40::platform {

// Closing here means the descriptor is released exactly once, by whichever object holds it last.
AppendFile::~AppendFile() {
  Close();
}

// The source is left at -1, so its destructor and Close do nothing and the descriptor is not
// closed twice.
AppendFile::AppendFile(AppendFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  // Without this check a self-move would close the descriptor and then take back the -1 it was
  // just set to.
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

uint32_t AppendFile::Open(const std::string& path) {
  // Closing first keeps a reopen from leaking the previous descriptor; if open then fails, fd_
  // stays -1 and IsOpen is false.
  Close();
  // O_APPEND: every write lands at the end as one piece, even when processes outside
  // the log's mutex append too.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  // errno is read straight after open, before any other call can overwrite it.
  return fd_ >= 0 ? kErrorSuccess : WinErrorFromErrno(errno);
}

void AppendFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

uint64_t AppendFile::Size() const {
  struct stat st {};
  // A closed file, a failed fstat or a negative size all give 0, so callers cannot tell an empty
  // file from an unknown size.
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_size < 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

bool AppendFile::Unlinked() const {
  struct stat st {};
  // A link count of 0 means no directory entry names the open file any more.
  return fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_nlink == 0;
}

uint32_t AppendFile::Append(const void* data, size_t count) {
  if (fd_ < 0) return kErrorInvalidHandle;
  const char* bytes = static_cast<const char*>(data);
  // write may take fewer bytes than asked, so the loop advances past what was written until count
  // reaches 0.
  while (count > 0) {
    ssize_t done = ::write(fd_, bytes, count);
    if (done < 0) {
      // A signal that interrupts the call before anything is written is retried rather than
      // reported.
      if (errno == EINTR) continue;
      return WinErrorFromErrno(errno);
    }
    // A zero-byte write would loop forever, so it is reported as a write fault instead.
    if (done == 0) return kErrorWriteFault;
    bytes += done;
    count -= static_cast<size_t>(done);
  }
  return kErrorSuccess;
}

std::vector<std::string> FileNamesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool regular = entry->d_type == DT_REG;
    // Some filesystems report DT_UNKNOWN, and symbolic links are resolved with stat, so a link to
    // a regular file is listed while a dangling link is not.
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat st {};
      regular = ::stat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    if (regular) names.push_back(std::move(name));
  }
  ::closedir(dir);
  return names;
}

void LocalDateAndTime(std::string* date, std::string* time) {
  // The environment's time locale, looked up once: the system default short date
  // format of the original platform is the user's LC_TIME here.
  static const locale_t time_locale = [] {
    // The empty locale name takes LC_TIME from the environment; if that fails, "C" is tried, and
    // only if both fail does the handle stay null.
    locale_t loc = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr)) {
      loc = ::newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    }
    return loc;
  }();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char buffer[64];
  size_t n = 0;
  if (time_locale != static_cast<locale_t>(nullptr)) {
    n = ::strftime_l(buffer, sizeof buffer, "%x", &local, time_locale);
  } else {
    // Without any locale handle, the date falls back to a fixed day/month/year form.
    n = std::strftime(buffer, sizeof buffer, "%d/%m/%Y", &local);
  }
  // strftime returns 0 when the text does not fit the 64-byte buffer, and the date is then empty.
  date->assign(buffer, n);
  // The time ignores time_locale: it always uses 24-hour fields, for example 09:05:07.
  n = std::strftime(buffer, sizeof buffer, "%H:%M:%S", &local);
  time->assign(buffer, n);
}

uint32_t CurrentProcessId() {
  return static_cast<uint32_t>(::getpid());
}

uint32_t CurrentThreadId() {
  return static_cast<uint32_t>(::gettid());
}

std::string ModuleFileNameOf(const void* address) {
  Dl_info info{};
  // dladdr returns 0 when the address lies in no loaded object.
  if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  std::string path = info.dli_fname;
  const size_t slash = path.find_last_of('/');
  // For example, "/usr/lib/libfoo.so" gives "libfoo.so", and a path with no '/' is returned
  // unchanged.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace vl40::platform

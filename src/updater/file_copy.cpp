// Copying a file so that its destination is never half written (see file_copy.h).
#include "updater/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace vl40::updater {

bool CopyFileAtomically(const std::string& source, const std::string& destination,
                        std::string* error) {
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    *error = std::string("cannot read the source file: ") + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = "the source file is not a file";
    close(in);
    return false;
  }
  const std::filesystem::path target(destination);
  std::string temp =
      (target.parent_path() / ("." + target.filename().string() + ".mendor-XXXXXX")).string();
  const int out = mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    *error = std::string("cannot write in the destination folder: ") + std::strerror(errno);
    close(in);
    return false;
  }
  bool ok = true;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = std::string("cannot read the source file: ") + std::strerror(errno);
      ok = false;
      break;
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(out, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) {
        *error = std::string("cannot write the new file: ") + std::strerror(errno);
        ok = false;
        break;
      }
      done += put;
    }
    if (!ok) break;
  }
  close(in);
  if (ok && fchmod(out, (st.st_mode & 0777) | S_IWUSR) != 0) {
    *error = std::string("cannot set the new file's modes: ") + std::strerror(errno);
    ok = false;
  }
  if (ok && fsync(out) != 0) {
    *error = std::string("cannot write the new file: ") + std::strerror(errno);
    ok = false;
  }
  if (close(out) != 0 && ok) {
    *error = std::string("cannot write the new file: ") + std::strerror(errno);
    ok = false;
  }
  if (ok && rename(temp.c_str(), destination.c_str()) != 0) {
    *error = std::string("cannot replace the file: ") + std::strerror(errno);
    ok = false;
  }
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  if (const int folder = open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      folder >= 0) {
    fsync(folder);
    close(folder);
  }
  return true;
}

}  // namespace vl40::updater

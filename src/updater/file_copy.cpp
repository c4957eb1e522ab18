// Replacing files so that their destination is never half written (see file_copy.h).
#include "updater/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace vl40::updater {

namespace {

// Reads errno at the moment of the call, so it must come right after the failing system call,
// before anything else can change errno.
std::string ErrnoText(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Writes all of `size` bytes at `data` to `fd`.
bool WriteAll(int fd, const uint8_t* data, size_t size, std::string* error) {
  // write may store fewer bytes than asked, so the loop advances by what was written until all of
  // size is out.
  for (size_t done = 0; done < size;) {
    const ssize_t put = write(fd, data + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    // A zero return also counts as failure, so the loop cannot spin without making progress.
    if (put <= 0) {
      *error = ErrnoText("cannot write the new file");
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

// The temporary file in the destination's folder, filled by `fill`, given `mode`, flushed
// and renamed over the destination; removed again when anything fails.
bool Replace(const std::string& destination, mode_t mode,
             const std::function<bool(int fd, std::string* error)>& fill, std::string* error) {
  const std::filesystem::path target(destination);
  // The temporary file sits in the destination's own folder, so the final rename stays within one
  // file system. For "/opt/x/app.dll" it is "/opt/x/.app.dll.mendor-XXXXXX", and mkostemp replaces
  // the X's.
  std::string temp =
      (target.parent_path() / ("." + target.filename().string() + ".mendor-XXXXXX")).string();
  // O_CLOEXEC keeps this descriptor out of programs started later.
  const int out = mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    *error = ErrnoText("cannot write in the destination folder");
    return false;
  }
  bool ok = fill(out, error);
  if (ok && fchmod(out, mode) != 0) {
    *error = ErrnoText("cannot set the new file's modes");
    ok = false;
  }
  // The data is flushed before the rename, so the destination name never points at data that is
  // still only in memory.
  if (ok && fsync(out) != 0) {
    *error = ErrnoText("cannot write the new file");
    ok = false;
  }
  // close runs whether or not an earlier step failed, so the descriptor is always released. Its
  // error is recorded only when nothing failed before, which keeps the first message.
  if (close(out) != 0 && ok) {
    *error = ErrnoText("cannot write the new file");
    ok = false;
  }
  if (ok && rename(temp.c_str(), destination.c_str()) != 0) {
    *error = ErrnoText("cannot replace the file");
    ok = false;
  }
  if (!ok) {
    // On any failure the temporary file is removed. The destination is untouched because the
    // rename is the last step that can fail.
    unlink(temp.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  if (const int folder = open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      folder >= 0) {
    // Best effort: if the folder cannot be opened or synced, the function still returns true.
    fsync(folder);
    close(folder);
  }
  return true;
}

}  // namespace

bool CopyFileAtomically(const std::string& source, const std::string& destination,
                        std::string* error) {
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    *error = ErrnoText("cannot read the source file");
    return false;
  }
  struct stat st {};
  // Sources that are not regular files, such as folders or devices, are refused before any
  // temporary file is created.
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = "the source file is not a file";
    close(in);
    return false;
  }
  // The new file keeps the source's permission bits, drops setuid, setgid and sticky, and adds
  // owner write: a 0444 source gives 0644.
  const bool copied = Replace(
      destination, (st.st_mode & 0777) | S_IWUSR,
      [in](int out, std::string* why) {
        uint8_t buffer[65536];
        for (;;) {
          const ssize_t got = read(in, buffer, sizeof buffer);
          if (got < 0 && errno == EINTR) continue;
          if (got < 0) {
            *why = ErrnoText("cannot read the source file");
            return false;
          }
          // read returns 0 at end of file, which ends the copy as a success.
          if (got == 0) return true;
          if (!WriteAll(out, buffer, static_cast<size_t>(got), why)) return false;
        }
      },
      error);
  // The source stays open until Replace returns, because the lambda reads through it.
  close(in);
  return copied;
}

bool WriteFileAtomically(const std::string& destination, std::span<const uint8_t> content,
                         mode_t mode, std::string* error) {
  return Replace(
      destination, mode,
      [content](int out, std::string* why) {
        // The span is captured by value but still refers to the caller's bytes, which outlive this
        // call because Replace is synchronous.
        return WriteAll(out, content.data(), content.size(), why);
      },
      error);
}

}  // namespace vl40::updater

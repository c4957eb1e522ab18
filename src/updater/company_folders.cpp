// Reading the company folder list.
#include "updater/company_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "platform/files.h"
#include "platform/windows_path.h"

namespace vl40::updater {

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

bool IsAbsolute(const std::string& folder) {
  if (folder.size() >= 3 && std::isalpha(static_cast<unsigned char>(folder[0])) &&
      folder[1] == ':' && IsSeparator(folder[2]))
    return true;
  if (folder.size() >= 2 && IsSeparator(folder[0]) && IsSeparator(folder[1])) return true;
  return !folder.empty() && folder[0] == '/';
}

class LineCollector {
 public:
  LineCollector(std::vector<std::string>* folders, const FolderExists& exists)
      : folders_(folders), exists_(exists) {}

  void Byte(unsigned char byte) {
    if (byte == '\n') {
      EndLine();
      return;
    }
    if (byte < 0x20) return;  // carriage returns and other control bytes vanish
    if (overLong_) return;
    if (line_.size() == kMaxFolderLine) {
      overLong_ = true;
      return;
    }
    // Only ASCII letters: the list may be in any 8-bit code page or UTF-8, and changing
    // the case of other bytes could make a different name of them.
    line_.push_back(static_cast<char>(byte < 0x80 ? std::toupper(byte) : byte));
  }

  size_t added() const { return added_; }

 private:
  void EndLine() {
    std::string folder = std::move(line_);
    line_.clear();
    const bool overLong = overLong_;
    overLong_ = false;
    if (overLong || folder.empty() || !IsAbsolute(folder)) return;
    if (!IsSeparator(folder.back())) folder.push_back('\\');
    if (!exists_(folder)) return;
    folders_->push_back(std::move(folder));
    ++added_;
  }

  std::vector<std::string>* folders_;
  const FolderExists& exists_;
  std::string line_;
  bool overLong_ = false;
  size_t added_ = 0;
};

}  // namespace

std::string CompanyListPath(const std::string& dataRoot, const std::string& cfg) {
  std::string folder = dataRoot + cfg;
  if (folder.empty() || folder.back() != '\\') folder.push_back('\\');
  return folder + "company";
}

bool FolderExistsOnDisk(const std::string& folder) {
  // Resolved without creating anything: a listed drive that this machine lacks is simply
  // not there. A folder of this machine's own tree ("/srv/...") is looked up ignoring
  // case, as the list holds it in upper case.
  const std::optional<std::string> path =
      folder.starts_with("/") ? std::optional<std::string>(platform::NativePath(folder))
                              : platform::ResolveWindowsPath(folder);
  struct stat st {};
  return path && stat(path->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

size_t ReadCompanyFolders(const std::string& listPath, std::vector<std::string>* folders,
                          const FolderExists& exists) {
  const int fd = open(listPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  LineCollector lines(folders, exists);
  unsigned char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) lines.Byte(buffer[i]);
  }
  // What was collected after the last line feed is not a line.
  close(fd);
  return lines.added();
}

}  // namespace vl40::updater

// Profile (INI) file reader and writer. The file is read whole at each call, as the
// platform's own service does, so that a change written by another process is seen
// at once; writes go to a temporary file that replaces the old one, so a reader in
// another process never sees half a file. Writers of one file take turns (a lock on the
// file itself), so that two processes changing different keys at once both keep theirs.
#include "platform/profile.h"
#include "platform/ascii_case.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "platform/machine_root.h"

namespace vl40::platform {

namespace {

struct ProfileText {
  std::vector<std::string> lines;  // without line ends
  std::string eol = "\n";
  bool exists = false;
};

std::string Trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

ProfileText Load(const std::string& path) {
  ProfileText text;
  std::ifstream in(path, std::ios::binary);
  if (!in) return text;
  text.exists = true;
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string all = buffer.str();
  if (all.find("\r\n") != std::string::npos) text.eol = "\r\n";
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    text.lines.push_back(std::move(line));
    start = end + 1;
  }
  return text;
}

bool Save(const std::string& path, const ProfileText& text) {
  // A name of its own: another writer's temporary file is never this one.
  std::string temp = path + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  struct stat old {};
  const mode_t mode = stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  std::string all;
  for (const std::string& line : text.lines) all += line + text.eol;
  bool ok = fchmod(fd, mode) == 0;
  for (size_t done = 0; ok && done < all.size();) {
    const ssize_t put = write(fd, all.data() + done, all.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0)
      ok = false;
    else
      done += static_cast<size_t>(put);
  }
  ok = close(fd) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

// The turn of one writer of a profile file: an exclusive lock on the file as it is when
// the lock is held (a writer that went before may have replaced it), released at the end
// of the scope. A file that is missing is created empty first, when `create`.
class WriterTurn {
 public:
  WriterTurn(const std::string& path, bool create) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
      if (fd_ < 0) return;  // nothing to lock: no file (or none can be made)
      while (flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) return;  // held as well as can be: write without the lock
      }
      struct stat locked {};
      struct stat now {};
      if (fstat(fd_, &locked) == 0 && stat(path.c_str(), &now) == 0 &&
          locked.st_ino == now.st_ino && locked.st_dev == now.st_dev)
        return;
      close(fd_);
      fd_ = -1;
    }
  }
  ~WriterTurn() {
    if (fd_ >= 0) close(fd_);
  }
  WriterTurn(const WriterTurn&) = delete;
  WriterTurn& operator=(const WriterTurn&) = delete;

 private:
  int fd_ = -1;
};

// A section header's name, or nothing when the line is not a header.
std::optional<std::string> SectionName(const std::string& line) {
  const std::string trimmed = Trim(line);
  if (trimmed.empty() || trimmed.front() != '[') return std::nullopt;
  const size_t close = trimmed.find(']');
  return Trim(trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1));
}

// A key line's key and value (value trimmed, one pair of surrounding quotes removed).
bool KeyValue(const std::string& line, std::string* key, std::string* value) {
  const std::string trimmed = Trim(line);
  if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '[') return false;
  const size_t eq = trimmed.find('=');
  if (eq == std::string::npos) return false;
  *key = Trim(trimmed.substr(0, eq));
  std::string v = Trim(trimmed.substr(eq + 1));
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  *value = std::move(v);
  return true;
}

// Line range [first, last) of the first section with this name (first is the line after
// the header); nothing when the section is absent.
std::optional<std::pair<size_t, size_t>> FindSection(const ProfileText& text,
                                                     const std::string& section) {
  for (size_t i = 0; i < text.lines.size(); ++i) {
    const auto name = SectionName(text.lines[i]);
    if (!name || !SameIgnoringCase(*name, section)) continue;
    size_t end = i + 1;
    while (end < text.lines.size() && !SectionName(text.lines[end])) ++end;
    return std::make_pair(i + 1, end);
  }
  return std::nullopt;
}

std::optional<size_t> FindKey(const ProfileText& text, std::pair<size_t, size_t> range,
                              const std::string& key, std::string* value) {
  std::string k;
  std::string v;
  for (size_t i = range.first; i < range.second; ++i) {
    if (KeyValue(text.lines[i], &k, &v) && SameIgnoringCase(k, key)) {
      if (value != nullptr) *value = v;
      return i;
    }
  }
  return std::nullopt;
}

bool HasFolder(const std::string& file) {
  return file.find('/') != std::string::npos || file.find('\\') != std::string::npos ||
         (file.size() >= 2 && file[1] == ':');
}

}  // namespace

std::string ProfilePath(const std::string& file) {
  if (HasFolder(file)) return NativePath(file);
  return NativePath(WindowsFolder() + "/" + file);
}

std::string GetProfileString(const std::string& file, const std::string& section,
                             const std::string& key, const std::string& def, size_t max_chars) {
  const ProfileText text = Load(ProfilePath(file));
  std::string value = def;
  if (const auto range = FindSection(text, section)) {
    std::string found;
    if (FindKey(text, *range, Trim(key), &found)) value = found;
  }
  if (value.size() > max_chars) value.resize(max_chars);
  return value;
}

int32_t GetProfileInt(const std::string& file, const std::string& section, const std::string& key,
                      int32_t def) {
  const ProfileText text = Load(ProfilePath(file));
  const auto range = FindSection(text, section);
  std::string value;
  if (!range || !FindKey(text, *range, Trim(key), &value)) return def;
  size_t i = 0;
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
  int64_t number = 0;
  for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
    number = number * 10 + (value[i] - '0');
    if (number > 0xFFFFFFFFll) number = 0xFFFFFFFFll;  // saturate, then wrap as 32 bits
  }
  const uint32_t bits = static_cast<uint32_t>(negative ? -number : number);
  return static_cast<int32_t>(bits);
}

std::vector<std::string> GetProfileKeys(const std::string& file, const std::string& section) {
  const ProfileText text = Load(ProfilePath(file));
  std::vector<std::string> keys;
  if (const auto range = FindSection(text, section)) {
    std::string k;
    std::string v;
    for (size_t i = range->first; i < range->second; ++i)
      if (KeyValue(text.lines[i], &k, &v)) keys.push_back(k);
  }
  return keys;
}

std::vector<std::string> GetProfileSections(const std::string& file) {
  const ProfileText text = Load(ProfilePath(file));
  std::vector<std::string> sections;
  for (const std::string& line : text.lines)
    if (const auto name = SectionName(line)) sections.push_back(*name);
  return sections;
}

bool WriteProfileString(const std::string& file, const std::string& section, const std::string* key,
                        const std::string* value) {
  const std::string path = ProfilePath(file);
  // Deleting needs no file where there is none; setting creates it.
  const WriterTurn turn(path, value != nullptr);
  ProfileText text = Load(path);
  const auto range = FindSection(text, section);
  if (key == nullptr) {
    if (!range) return true;
    // Drop the header and every line up to the next section.
    text.lines.erase(text.lines.begin() + static_cast<std::ptrdiff_t>(range->first - 1),
                     text.lines.begin() + static_cast<std::ptrdiff_t>(range->second));
    return Save(path, text);
  }
  const std::string name = Trim(*key);
  if (!range) {
    if (value == nullptr) return true;
    if (!text.lines.empty() && !Trim(text.lines.back()).empty()) text.lines.emplace_back();
    text.lines.push_back("[" + section + "]");
    text.lines.push_back(name + "=" + *value);
    return Save(path, text);
  }
  if (const auto line = FindKey(text, *range, name, nullptr)) {
    if (value == nullptr)
      text.lines.erase(text.lines.begin() + static_cast<std::ptrdiff_t>(*line));
    else
      text.lines[*line] = name + "=" + *value;
    return Save(path, text);
  }
  if (value == nullptr) return true;
  // Insert after the section's last non-blank line, so a blank separator stays last.
  size_t at = range->second;
  while (at > range->first && Trim(text.lines[at - 1]).empty()) --at;
  text.lines.insert(text.lines.begin() + static_cast<std::ptrdiff_t>(at), name + "=" + *value);
  return Save(path, text);
}

bool WriteProfileString(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value) {
  return WriteProfileString(file, section, &key, &value);
}

}  // namespace vl40::platform

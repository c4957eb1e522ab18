// A machine for mendor to update, and mendor run on it the way a user runs it.
//
// The machine is a temporary machine root: the registry file, the installed program
// ("C:\Program Files\Vorn\Vorn.exe", a genuine PE file with a version resource), the
// company folders and their list. The update package lies in a folder of its own
// outside the root, so that the updater reaches it as "Z:\...": INSTALL.INI, the
// package's files and a copy of the built mendor (the program takes the folder it lies
// in as its package, so a link to the build's copy would not do). A work folder, also
// outside the root, holds the answers file, the transcript, what mendor writes on its
// standard streams and the folder it is started in.
//
// Paths on the root are written here by the fixture's own mapping of Windows paths, not
// by the platform layer under test, and the whole root can be snapshotted (every path
// with its type, modes and a hash of its content) for "nothing changed" checks.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "mkpe/pe_builder.h"
#include "platform/ascii_case.h"
#include "platform/named_mutex.h"
#include "support/file_contents.h"
#include "support/mutex_holder.h"
#include "support/temp_root.h"

extern char** environ;

namespace vl40::test {

namespace fs = std::filesystem;

using PeVersion = std::array<uint16_t, 4>;

// The accounts program's mutex, as the updater looks for it.
inline constexpr char kAccountsMutex[] = "VornLumo40V6";

// Waits (polling, at most `limit`) until `done` holds; whether it did.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The bytes of a PE file of `version`, or of one without a version resource.
inline std::string PeBytes(std::optional<PeVersion> version) {
  pe::PeOptions options;
  if (version) {
    options.file_version = *version;
    options.product_version = *version;
  } else {
    options.with_resources = false;
  }
  const pe::PeImage image = pe::BuildPe(options);
  return std::string(image.bytes.begin(), image.bytes.end());
}

// The lines of a text, without their line feeds.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

using platform::SameIgnoringCase;

// The Windows form of a Linux path, as the updater shows paths outside the root.
inline std::string ZPath(const std::string& linuxPath) {
  std::string windows = "Z:" + linuxPath;
  for (char& c : windows)
    if (c == '/') c = '\\';
  return windows;
}

// `name` below a Windows folder.
inline std::string Under(const std::string& folder, const std::string& name) {
  return folder + "\\" + name;
}

// What one run of mendor did.
struct MendorResult {
  int status = -1;  // exit status; 1000 + signal number when a signal ended it
  std::string out;  // standard output
  std::string err;  // standard error (sanitizer reports land here)
  std::vector<std::string> transcript;

  // The per-file outcome lines of standard output ("copied ...", "kept ...", "failed ...").
  std::vector<std::string> FileLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : Lines(out)) {
      if (line.starts_with("copied ") || line.starts_with("kept ") || line.starts_with("failed "))
        lines.push_back(line);
    }
    return lines;
  }
};

// How mendor is started.
struct MendorOptions {
  std::vector<std::string> answers;
  // Run as this user and group (the test must be root), with these supplementary groups.
  std::optional<std::pair<uid_t, gid_t>> user;
  std::vector<gid_t> groups;
};

// Every path below a folder with its type, modes and content hash.
using TreeSnapshot = std::map<std::string, std::string>;

class MendorMachine {
 public:
  static constexpr const char* kInstallFolder = "C:\\Program Files\\Vorn";
  static constexpr const char* kDataFolder = "C:\\ProgramData\\Vorn\\Accounts\\2008";
  static constexpr const char* kDefaultCompany =
      "C:\\ProgramData\\Vorn\\Accounts\\2008\\company.000";

  MendorMachine() {
    // A blank in the package's folder, as in the folders packages are unpacked into.
    package_ = MakeTempFolder("vl40 package-");
    work_ = MakeTempFolder("vl40-mendor-work-");
    fs::create_directories(work_ / "cwd");
    fs::copy_file(VL40_MENDOR_COMMAND, package_ / "mendor");
    // A package copied from a medium is readable by everybody; so is the work folder,
    // and the folder mendor starts in is its to write in.
    fs::permissions(package_, fs::perms(0755));
    fs::permissions(package_ / "mendor", fs::perms(0755));
    fs::permissions(work_, fs::perms(0755));
    fs::permissions(work_ / "cwd", fs::perms(0777));
  }
  ~MendorMachine() {
    // The mutex's shared block lives outside the root, named after it.
    platform::NamedMutex::Remove(kAccountsMutex);
    std::error_code ec;
    fs::remove_all(package_, ec);
    fs::remove_all(work_, ec);
  }
  MendorMachine(const MendorMachine&) = delete;
  MendorMachine& operator=(const MendorMachine&) = delete;

  const std::string& root() const { return root_.path(); }
  const fs::path& package() const { return package_; }
  const fs::path& work() const { return work_; }
  fs::path transcriptPath() const { return work_ / "transcript"; }
  // The package folder as the updater names it, with its trailing backslash.
  std::string PackageWindows() const { return ZPath(package_.string()) + "\\"; }

  // The path below the root that an absolute "C:\..." path stands for, spelt as given:
  // "C:\Windows\..." is the root's Windows folder.
  fs::path OnRoot(std::string_view windowsPath) const {
    std::string rest(windowsPath.substr(3));  // after "C:\"
    fs::path path = fs::path(root()) / "drive_c";
    constexpr std::string_view kWindows = "windows";
    if (rest.size() >= kWindows.size() &&
        (rest.size() == kWindows.size() || rest[kWindows.size()] == '\\')) {
      std::string first = rest.substr(0, kWindows.size());
      for (char& c : first) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (first == kWindows) {
        path = fs::path(root()) / "windows";
        rest = rest.size() == kWindows.size() ? "" : rest.substr(kWindows.size() + 1);
      }
    }
    for (char& c : rest)
      if (c == '\\') c = '/';
    return rest.empty() ? path : path / rest;
  }

  static void Write(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) ADD_FAILURE() << "cannot write " << path;
  }
  void WriteOnRoot(std::string_view windowsPath, std::string_view content) const {
    Write(OnRoot(windowsPath), content);
  }
  // The existing path below the root that a "C:\..." path names, each component matched
  // ignoring case (as the updater resolves them); nullopt when there is none.
  std::optional<fs::path> FindOnRoot(std::string_view windowsPath) const {
    const fs::path spelt = OnRoot(windowsPath);
    const fs::path base = fs::path(root()) / *fs::relative(spelt, root()).begin();
    fs::path found = base;
    for (const fs::path& part : fs::relative(spelt, base)) {
      if (part == ".") continue;
      std::error_code ec;
      if (fs::exists(found / part, ec)) {
        found /= part;
        continue;
      }
      std::optional<fs::path> match;
      if (fs::is_directory(found, ec)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(found, ec)) {
          if (SameIgnoringCase(entry.path().filename().string(), part.string()))
            match = entry.path();
        }
      }
      if (!match) return std::nullopt;
      found = *match;
    }
    return found;
  }
  // The content of the file a "C:\..." path names (matched ignoring case); "<missing>"
  // when there is none.
  std::string ReadOnRoot(std::string_view windowsPath) const {
    const std::optional<fs::path> path = FindOnRoot(windowsPath);
    return path ? FileContents(*path) : std::string("<missing>");
  }
  bool ExistsOnRoot(std::string_view windowsPath) const {
    return FindOnRoot(windowsPath).has_value();
  }

  // Gives the whole root to another user (for runs as that user).
  void GiveRootTo(uid_t user, gid_t group) const {
    if (lchown(root().c_str(), user, group) != 0) ADD_FAILURE() << "cannot chown the root";
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root())) {
      if (lchown(entry.path().c_str(), user, group) != 0)
        ADD_FAILURE() << "cannot chown " << entry.path();
    }
  }

  // The whole registry file.
  void WriteRegistry(const std::string& text) const {
    Write(fs::path(root()) / "registry.ini", text);
  }

  // The installation as the installer leaves it: its uninstall key and the accounts
  // program of `version`.
  void Install(PeVersion version = {19, 0, 0, 1}) const {
    WriteRegistry(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vorn.exe]\n"
        "InstallLocation=C:\\Program Files\\Vorn\\\n");
    WriteOnRoot(std::string(kInstallFolder) + "\\Vorn.exe", PeBytes(version));
  }

  // Company folders (absolute Windows paths on drive C), created, and their list.
  void SetCompanies(const std::vector<std::string>& folders) const {
    std::string list;
    for (const std::string& folder : folders) {
      fs::create_directories(OnRoot(folder));
      list += folder + "\n";
    }
    WriteOnRoot(std::string(kDataFolder) + "\\company", list);
  }

  void WriteManifest(const std::string& text) const { Write(package_ / "INSTALL.INI", text); }
  void WritePackageFile(const std::string& name, std::string_view content) const {
    Write(package_ / name, content);
    fs::permissions(package_ / name, fs::perms(0644));
  }

  // Starts mendor from its package folder; its pid. Standard output and error go to
  // files of the work folder, read by Finish.
  pid_t Start(const MendorOptions& options) const {
    std::string answers;
    for (const std::string& answer : options.answers) answers += answer + "\n";
    Write(work_ / "answers", answers);
    fs::permissions(work_ / "answers", fs::perms(0644));
    if (options.user) {
      // The transcript is appended to by the other user.
      if (!fs::exists(transcriptPath())) Write(transcriptPath(), "");
      fs::permissions(transcriptPath(), fs::perms(0666));
    }

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry(*e);
      if (!entry.starts_with("VL40_")) env.emplace_back(entry);
    }
    env.push_back("VL40_ROOT=" + root());
    env.push_back("VL40_ANSWERS=" + (work_ / "answers").string());
    env.push_back("VL40_TRANSCRIPT=" + transcriptPath().string());
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string program = (package_ / "mendor").string();
    const std::string cwd = (work_ / "cwd").string();
    const int out =
        open((work_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err =
        open((work_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || err < 0) {
      ADD_FAILURE() << "cannot create the output files";
      return -1;
    }

    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      const int in = open("/dev/null", O_RDONLY);
      dup2(in, STDIN_FILENO);
      if (chdir(cwd.c_str()) != 0) _exit(125);
      if (options.user) {
        if (setgroups(options.groups.size(), options.groups.data()) != 0 ||
            setgid(options.user->second) != 0 || setuid(options.user->first) != 0)
          _exit(126);
      }
      char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
      execve(program.c_str(), argv, envp.data());
      _exit(127);
    }
    close(out);
    close(err);
    if (child < 0) ADD_FAILURE() << "cannot fork";
    return child;
  }

  // Waits for mendor and collects what it did.
  MendorResult Finish(pid_t child, bool readTranscript = true) const {
    MendorResult result;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
      if (errno != EINTR) return result;
    }
    result.status = WIFSIGNALED(status) ? 1000 + WTERMSIG(status)
                                        : (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    result.out = FileContents(work_ / "stdout");
    result.err = FileContents(work_ / "stderr");
    if (readTranscript) result.transcript = Lines(FileContents(transcriptPath()));
    return result;
  }

  MendorResult Run(const MendorOptions& options) const { return Finish(Start(options)); }
  MendorResult Run(std::vector<std::string> answers) const {
    MendorOptions options;
    options.answers = std::move(answers);
    return Run(options);
  }

  // Every path below `folder` (the root when empty), relative, with its type, modes and
  // content: two snapshots are equal when nothing in the tree changed.
  TreeSnapshot Snapshot(const fs::path& folder = {}) const {
    const fs::path top = folder.empty() ? fs::path(root()) : folder;
    TreeSnapshot snapshot;
    snapshot["."] = Describe(top);
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator();
         ++it) {
      snapshot[fs::relative(it->path(), top).string()] = Describe(it->path());
    }
    return snapshot;
  }
  // One hash of a snapshot.
  static uint64_t Hash(const TreeSnapshot& snapshot) {
    uint64_t hash = 14695981039346656037ull;
    for (const auto& [path, what] : snapshot) {
      for (const std::string* text : {&path, &what}) {
        for (unsigned char c : *text) hash = (hash ^ c) * 1099511628211ull;
        hash = (hash ^ 0xffu) * 1099511628211ull;
      }
    }
    return hash;
  }
  // The paths added, removed or changed between two snapshots.
  static std::set<std::string> ChangedPaths(const TreeSnapshot& before, const TreeSnapshot& after) {
    std::set<std::string> paths;
    for (const auto& [path, what] : before) {
      const auto found = after.find(path);
      if (found == after.end() || found->second != what) paths.insert(path);
    }
    for (const auto& [path, what] : after)
      if (before.count(path) == 0) paths.insert(path);
    return paths;
  }
  // The paths that differ between two snapshots, one a line ("" when none).
  static std::string Changes(const TreeSnapshot& before, const TreeSnapshot& after) {
    std::string changes;
    for (const auto& [path, what] : before) {
      const auto found = after.find(path);
      if (found == after.end())
        changes += "removed " + path + "\n";
      else if (found->second != what)
        changes += "changed " + path + ": " + what + " -> " + found->second + "\n";
    }
    for (const auto& [path, what] : after)
      if (before.count(path) == 0) changes += "added " + path + ": " + what + "\n";
    return changes;
  }

 private:
  static fs::path MakeTempFolder(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }

  static std::string Describe(const fs::path& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return "unreadable";
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    if (S_ISDIR(st.st_mode)) return std::string("folder ") + mode;
    if (S_ISLNK(st.st_mode))
      return std::string("link ") + mode + " " + fs::read_symlink(path).string();
    if (!S_ISREG(st.st_mode)) return std::string("special ") + mode;
    const std::string content = FileContents(path);
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : content) hash = (hash ^ c) * 1099511628211ull;
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("file ") + mode + " " + std::to_string(content.size()) + " " + digest;
  }

  TempMachineRoot root_;
  fs::path package_;
  fs::path work_;
};

// A copy of sleep running under a name of our choosing, ended with the object.
class NamedProcess {
 public:
  NamedProcess(const fs::path& folder, const std::string& name) {
    fs::create_directories(folder);
    path_ = folder / name;
    fs::copy_file("/bin/sleep", path_, fs::copy_options::overwrite_existing);
    fs::permissions(path_, fs::perms(0755));
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      execl(path_.c_str(), name.c_str(), "60", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~NamedProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  NamedProcess(const NamedProcess&) = delete;
  NamedProcess& operator=(const NamedProcess&) = delete;

  // True once the process runs the copy (its exec is done).
  bool Started() const {
    const std::string link = "/proc/" + std::to_string(pid_) + "/exe";
    return WaitUntil([&] {
      std::error_code ec;
      return fs::read_symlink(link, ec) == path_;
    });
  }

 private:
  fs::path path_;
  pid_t pid_ = -1;
};

// The transcript lines of the updater's questions, with the texts exactly as users see
// them (a line break in a text is written as the two characters "\n").
namespace transcript {

inline constexpr char kCaption[] = "Vorn Software Update";

inline std::string Box(const std::string& text, const std::string& answer) {
  return std::string("box\t") + kCaption + "\t" + text + "\t" + answer;
}
inline std::string Confirm(const std::string& folder, const std::string& answer) {
  return Box("This program will update your application files in " + folder +
                 ".\\n\\nIf this is the correct directory then choose 'Yes' to continue, "
                 "otherwise choose 'No' to specify another directory",
             answer);
}
inline std::string Browse(const std::string& answer) {
  return "browse\tPlease select your Vorn Accounts program folder\t\t" + answer;
}
inline std::string Success() {
  return Box("Program successfully updated.", "ok");
}
inline std::string Failed() {
  return Box("Installation failed.", "ok");
}
inline std::string FileFailed(const std::string& destination, const std::string& answer) {
  return Box("Failed to update file " + destination + ". Do you wish to continue with the update?",
             answer);
}
inline std::string NoInstallation() {
  return Box(
      "Could not locate installation directory. You should reinstall your original Vorn "
      "Accounts program files then run this update.",
      "ok");
}
inline constexpr char kWrongVersion[] =
    "The selected directory is invalid or has an incorrect version of Vorn Accounts.";
inline std::string WrongVersion() {
  return Box(kWrongVersion, "ok");
}
inline std::string WrongVersionMinimum(const std::string& minimum) {
  return Box(std::string(kWrongVersion) +
                 "\\n\\nPlease select a directory containing Vorn Accounts version " + minimum,
             "ok");
}
inline std::string NotAdministrator() {
  return "box\tAdministratve rights Required\tThis application requires that you are an "
         "administrator on the local PC. Please log in as an administrator and try again.\tok";
}
inline std::string AccountsRunning(const std::string& answer) {
  return Box(
      "Cannot continue while Vorn Accounts is still running. Please close the program and "
      "retry.",
      answer);
}
inline std::string VornProcessesRunning() {
  return Box(
      "Installer has detected that Vorn processes are running on your PC. Please close all "
      "Vorn programs before proceeding.",
      "ok");
}
inline constexpr char kRefusedPackage[] =
    "This update package cannot be applied: some of its entries name files outside the "
    "folders they belong in.";
inline std::string Run(const std::string& commandLine) {
  return "run\t" + commandLine;
}

}  // namespace transcript

}  // namespace vl40::test

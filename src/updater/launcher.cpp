// Splitting Windows command lines and starting their programs without a shell.
#include "updater/launcher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/ascii_case.h"
#include "platform/windows_path.h"

// posix_spawn is handed this array, so every started program gets this process's environment.
extern char** environ;

namespace vl40::updater {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Only a dot after the last separator counts: "setup.v2\install" has no extension, and
// "install.exe" has one.
bool HasExtension(const std::string& name) {
  const size_t slash = name.find_last_of("\\/");
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

bool IsAbsoluteWindowsPath(const std::string& name) {
  // A drive form ("C:...") or a leading backslash ("\folder", "\\server") counts as absolute; a
  // leading "/" does not.
  return (name.size() >= 2 && name[1] == ':') || name.starts_with("\\");
}

// The first of `name`, `name`.exe (without an extension) that is a file in `folder`.
std::optional<std::string> FindIn(const std::string& folder, const std::string& name) {
  std::vector<std::string> candidates{folder + "\\" + name};
  if (!HasExtension(name)) candidates.push_back(folder + "\\" + name + ".exe");
  for (const std::string& candidate : candidates) {
    // A candidate that has no local path is skipped rather than reported, and the next candidate
    // is tried.
    const std::optional<std::string> path = platform::ResolveWindowsPath(candidate);
    if (path && IsRegularFile(*path)) return path;
  }
  return std::nullopt;
}

// The stand-in for a bare program name, or null.
const ProgramSearch::StandIn* StandInFor(const std::string& name, const ProgramSearch& search) {
  if (name.find_first_of("\\/:") != std::string::npos) return nullptr;
  for (const ProgramSearch::StandIn& standIn : search.standIns) {
    if (platform::SameIgnoringCase(name, standIn.name) ||
        platform::SameIgnoringCase(name, standIn.name + ".exe"))
      return &standIn;
  }
  return nullptr;
}

// posix_spawn with the arguments as given; the error number, 0 when started.
int Spawn(const std::string& program, const std::string& argv0,
          const std::vector<std::string>& args, pid_t* pid) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(argv0.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // posix_spawn returns an error number instead of setting errno, and it is passed back unchanged.
  // The char pointers borrow from argv0 and args, which live until the call returns.
  return posix_spawn(pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
}

int WaitFor(pid_t pid) {
  int status = 0;
  // An interrupted wait is restarted; any other waitpid failure gives -1.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A killed program reports 128 plus the signal number, e.g. 137 for signal 9.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::vector<std::string> SplitWindowsCommandLine(std::string_view line) {
  std::vector<std::string> args;
  size_t pos = 0;
  const size_t n = line.size();
  while (pos < n && IsBlank(line[pos])) ++pos;
  if (pos >= n) return args;

  // The program name: no escapes at all.
  std::string program;
  // A quoted program name ends at the next quote, with no escapes; without a closing quote it
  // takes the rest of the line. Text right after the closing quote, as in "prog"x, begins the
  // first argument.
  if (line[pos] == '"') {
    const size_t close = line.find('"', pos + 1);
    const size_t end = close == std::string_view::npos ? n : close;
    program = std::string(line.substr(pos + 1, end - pos - 1));
    pos = close == std::string_view::npos ? n : close + 1;
  } else {
    const size_t start = pos;
    while (pos < n && !IsBlank(line[pos])) ++pos;
    program = std::string(line.substr(start, pos - start));
  }
  args.push_back(std::move(program));

  for (;;) {
    while (pos < n && IsBlank(line[pos])) ++pos;
    if (pos >= n) break;
    std::string arg;
    bool quoted = false;
    while (pos < n) {
      const char c = line[pos];
      // Backslashes are counted as a whole run, because their meaning depends on whether a quote
      // follows the run.
      if (c == '\\') {
        size_t count = 0;
        while (pos < n && line[pos] == '\\') {
          ++count;
          ++pos;
        }
        if (pos < n && line[pos] == '"') {
          // Example: three backslashes and a quote give one backslash and a literal quote. Two
          // backslashes and a quote give one backslash, and the quote then opens or closes a
          // quoted part.
          arg.append(count / 2, '\\');
          if (count % 2 == 1) {
            arg.push_back('"');
            ++pos;
          }
        } else {
          // Backslashes not followed by a quote are all literal, so "C:\dir\" keeps both of its
          // backslashes.
          arg.append(count, '\\');
        }
      } else if (c == '"') {
        // Inside quotes a doubled quote is one literal quote: "a""b" yields a"b.
        if (quoted && pos + 1 < n && line[pos + 1] == '"') {
          arg.push_back('"');
          pos += 2;
        } else {
          quoted = !quoted;
          ++pos;
        }
      } else if (IsBlank(c) && !quoted) {
        break;
      } else {
        arg.push_back(c);
        ++pos;
      }
    }
    // The argument is pushed even when empty, so a bare "" yields an empty argument.
    args.push_back(std::move(arg));
  }
  return args;
}

std::optional<std::string> FindProgram(const std::string& name, const ProgramSearch& search,
                                       std::string* error) {
  if (name.empty()) {
    *error = "the command line names no program";
    return std::nullopt;
  }
  if (IsAbsoluteWindowsPath(name)) {
    std::string why;
    const std::optional<std::string> path = platform::ResolveWindowsPath(name, &why);
    if (!path) {
      *error = "\"" + name + "\" cannot be used: " + why;
      return std::nullopt;
    }
    // For an absolute name, the path as written is tried first, then the same path with ".exe"
    // when it has no extension; the search folders are not used.
    if (IsRegularFile(*path)) return path;
    if (!HasExtension(name)) {
      if (const auto withExe = platform::ResolveWindowsPath(name + ".exe");
          withExe && IsRegularFile(*withExe))
        return withExe;
    }
    *error = "there is no program \"" + name + "\"";
    return std::nullopt;
  }
  // A relative name with folders is taken below the first folder (the package's), a
  // bare name is looked for in each folder in turn.
  const bool bare = name.find_first_of("\\/") == std::string::npos;
  for (const std::string& folder : search.folders) {
    // Empty folders are skipped, so a relative name with folders is looked for below the first
    // non-empty folder.
    if (folder.empty()) continue;
    // Any name containing "..", even inside a single component, ends the search with no program
    // found.
    if (name.find("..") != std::string::npos) break;
    if (std::optional<std::string> path = FindIn(folder, name)) return path;
    // A name with folders is tried below one folder only; a bare name moves on to the next folder.
    if (!bare) break;
  }
  *error = "there is no program \"" + name + "\"";
  return std::nullopt;
}

StartResult StartCommandLine(const std::string& commandLine, const ProgramSearch& search,
                             bool wait) {
  StartResult result;
  std::vector<std::string> args = SplitWindowsCommandLine(commandLine);
  if (args.empty()) {
    result.error = "the command line is empty";
    return result;
  }
  std::optional<std::string> program = FindProgram(args.front(), search, &result.error);
  std::string argv0;
  if (program) {
    argv0 = *program;
  } else if (const ProgramSearch::StandIn* standIn = StandInFor(args.front(), search)) {
    program = standIn->program;
    argv0 = standIn->name;
    result.error.clear();
  } else {
    return result;
  }
  // The program name is removed here because Spawn places argv0 in front of the remaining
  // arguments itself.
  args.erase(args.begin());

  if (wait) {
    pid_t pid = 0;
    if (const int rc = Spawn(*program, argv0, args, &pid); rc != 0) {
      result.error = "\"" + *program + "\" cannot be started: " + std::strerror(rc);
      return result;
    }
    result.started = true;
    result.exitCode = WaitFor(pid);
    return result;
  }

  // Not waited for: an intermediate child starts the program and ends at once, so the
  // program is adopted by the system and never becomes a zombie of this process; the
  // outcome of the start comes back through a pipe.
  int channel[2];
  // With O_CLOEXEC on both ends, the started program inherits neither end of the pipe.
  if (pipe2(channel, O_CLOEXEC) != 0) {
    result.error = std::string("cannot start a program: ") + std::strerror(errno);
    return result;
  }
  const pid_t intermediate = fork();
  if (intermediate < 0) {
    close(channel[0]);
    close(channel[1]);
    result.error = std::string("cannot start a program: ") + std::strerror(errno);
    return result;
  }
  if (intermediate == 0) {
    close(channel[0]);
    pid_t pid = 0;
    const int rc = Spawn(*program, argv0, args, &pid);
    ssize_t written;
    do {
      written = write(channel[1], &rc, sizeof rc);
    } while (written < 0 && errno == EINTR);
    // _exit ends the intermediate child without running exit handlers or flushing stdio buffers
    // copied from this process. The spawned program, now without a parent, is adopted by the
    // system.
    _exit(0);
  }
  // The parent closes its write end so that, if the child dies before writing, read sees end of
  // file instead of blocking forever.
  close(channel[1]);
  // EIO stands for "no answer" and is kept whenever fewer than sizeof rc bytes arrive.
  int rc = EIO;
  ssize_t got;
  do {
    got = read(channel[0], &rc, sizeof rc);
  } while (got < 0 && errno == EINTR);
  close(channel[0]);
  // Reaping the intermediate child here keeps it from lingering as a zombie.
  WaitFor(intermediate);
  if (got != static_cast<ssize_t>(sizeof rc)) rc = EIO;
  if (rc != 0) {
    result.error = "\"" + *program + "\" cannot be started: " + std::strerror(rc);
    return result;
  }
  result.started = true;
  return result;
}

}  // namespace vl40::updater

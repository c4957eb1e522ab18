// Starting the programs an update names (the command run on completion): a Windows
// command line is split by the Windows rules, its program is found under the machine
// root, and it is executed directly - never through a shell, so that no text in a
// manifest can become a command of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl40::updater {

// The arguments of a Windows command line, as the C runtime of a Windows program would
// see them: the program name is taken up to the first blank, or between quotes without
// any escaping; for the arguments after it, blanks separate outside quotes, 2n
// backslashes before a quote give n backslashes and the quote opens or closes a quoted
// part, 2n+1 backslashes before a quote give n backslashes and a literal quote, other
// backslashes stand for themselves, and "" inside a quoted part is a literal quote.
std::vector<std::string> SplitWindowsCommandLine(std::string_view commandLine);

// Where a program named by a command line is looked for when its name has no folder:
// the folders are tried in order (for the updater: the package folder, the system
// folder, the Windows folder), each with the name as written and, when it has no
// extension, with ".exe" added. Windows-style folders.
struct ProgramSearch {
  std::vector<std::string> folders;
  // Programs Windows provides and this machine lacks (regsvr32): a bare name (ignoring
  // case, with or without ".exe") found in none of the folders runs the stand-in program
  // at `program` (a path on this machine), with `name` as its argv[0].
  struct StandIn {
    std::string name;
    std::string program;
  };
  std::vector<StandIn> standIns;
};

// The path on this machine of the program `name` (an absolute Windows path, a path
// relative to the first search folder, or a bare name), or nullopt when there is no
// such file; *error says why.
std::optional<std::string> FindProgram(const std::string& name, const ProgramSearch& search,
                                       std::string* error);

struct StartResult {
  bool started = false;
  int exitCode = -1;  // when waited for: the program's exit code (128 + signal if killed)
  std::string error;  // when not started: why
};

// Starts the program of `commandLine` with the arguments after its name, in this
// process's environment and current folder. With `wait`, returns once it has ended;
// otherwise it runs on by itself and is never left behind as a zombie of this process.
StartResult StartCommandLine(const std::string& commandLine, const ProgramSearch& search,
                             bool wait);

}  // namespace vl40::updater

// The stand-in for Windows' regsvr32, which this machine lacks: it registers a COM server
// library by recording it in the registry file, or takes the record away with /u. There
// is no COM here to call the library's own registration, so the record is what
// registration means: the value named by the library's Windows path under
// kRegisteredServersKey. A file that is not a PE library fails, as it would fail to load.
//
// mendor carries it: started under the name "regsvr32" (a link named so, or the updater
// starting itself for a command line that names regsvr32), mendor acts as this program.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vl40::updater {

inline constexpr const char* kRegisteredServersKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\vl40\\Registered Servers";
inline constexpr const char* kRegsvr32Name = "regsvr32";

// Exit codes, as regsvr32 numbers its failures.
enum Regsvr32Exit {
  kRegsvr32Ok = 0,
  kRegsvr32BadArguments = 1,
  kRegsvr32LoadFailed = 3,
  kRegsvr32RegistrationFailed = 5,
};

// Runs the stand-in on its arguments (argv without argv[0]): options /u, /s, /n, /i[:text]
// (also with '-', any case) and one or more library paths (absolute Windows paths, or
// paths on this machine). Messages go to `out` unless /s is given.
int Regsvr32Main(const std::vector<std::string>& args, std::FILE* out);

// Whether argv[0] names the stand-in ("regsvr32" or "regsvr32.exe", any case, any folder).
bool IsRegsvr32Name(const std::string& argv0);

}  // namespace vl40::updater

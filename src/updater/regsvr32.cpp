// The regsvr32 stand-in (see regsvr32.h).
#include "updater/regsvr32.h"

#include <cctype>
#include <filesystem>
#include <optional>

#include "platform/ascii_case.h"
#include "platform/machine_root.h"
#include "platform/pe_image.h"
#include "platform/windows_path.h"

namespace vl40::updater {

namespace {

// The flags hold for every library listed, wherever they stand among the names.
struct Options {
  bool unregister = false;
  bool silent = false;
  bool noRegister = false;  // /n: call only the install entry (needs /i)
  bool install = false;     // /i
  std::vector<std::string> libraries;
};

// Returns nullopt with *error set when a flag is unknown, no library is named, or /n lacks /i.
std::optional<Options> ParseArguments(const std::vector<std::string>& args, std::string* error) {
  Options options;
  for (const std::string& arg : args) {
    // A flag is a letter after '/' or '-' (and /i may carry a text); anything longer that
    // starts with '/' is a path of this machine.
    const bool flag = arg.size() >= 2 && (arg[0] == '/' || arg[0] == '-') &&
                      (arg.size() == 2 ||
                       (std::tolower(static_cast<unsigned char>(arg[1])) == 'i' && arg[2] == ':'));
    // "/U", "-s" and "/i:text" are flags (the text after /i: is ignored), while "/usr/lib/x.dll"
    // or "/ix" is longer and not "/i:", so it is a library name.
    if (flag) {
      const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(arg[1])));
      if (letter == 'u' && arg.size() == 2) {
        options.unregister = true;
      } else if (letter == 's' && arg.size() == 2) {
        options.silent = true;
      } else if (letter == 'n' && arg.size() == 2) {
        options.noRegister = true;
      } else if (letter == 'i' && (arg.size() == 2 || arg[2] == ':')) {
        options.install = true;
      } else {
        *error = "Unrecognized flag: " + arg;
        // An unknown one-letter flag such as "/x" stops parsing; Regsvr32Main then exits with
        // kRegsvr32BadArguments.
        return std::nullopt;
      }
      continue;
    }
    // Every argument that is not a flag is a library, kept in order.
    options.libraries.push_back(arg);
  }
  if (options.libraries.empty()) {
    *error = "No DLL name specified.";
    return std::nullopt;
  }
  if (options.noRegister && !options.install) {
    *error = "Unrecognized flag: /n (it needs /i)";
    return std::nullopt;
  }
  return options;
}

// The library's path on this machine and its Windows form, or nullopt.
std::optional<std::pair<std::string, std::string>> Locate(const std::string& name) {
  // A leading "/" marks a path of this machine; any other name is resolved as a Windows path.
  std::optional<std::string> path;
  if (name.starts_with("/")) {
    path = name;
  } else {
    path = platform::ResolveWindowsPath(name);
  }
  std::error_code ec;
  if (!path || !std::filesystem::is_regular_file(*path, ec)) return std::nullopt;
  // The first element is the local path to read; the second is the Windows form that names the
  // registry value.
  return std::make_pair(*path, platform::WindowsPathOf(*path));
}

bool IsPeLibrary(const std::string& path) {
  bool library = false;
  // library stays false unless the reader runs and the headers carry the DLL flag, so an
  // unreadable or non-PE file counts as no library.
  platform::ReadFileWith(path, [&library](const platform::ByteReader& reader) {
    const std::optional<platform::PeHeaders> headers = platform::PeHeaders::Read(reader);
    library = headers && (headers->characteristics() & platform::PeHeaders::kDllImage) != 0;
  });
  return library;
}

}  // namespace

bool IsRegsvr32Name(const std::string& argv0) {
  // The folder is dropped, so "/usr/bin/REGSVR32.EXE" matches.
  const std::string name = std::filesystem::path(argv0).filename().string();
  return platform::SameIgnoringCase(name, kRegsvr32Name) ||
         platform::SameIgnoringCase(name, std::string(kRegsvr32Name) + ".exe");
}

int Regsvr32Main(const std::vector<std::string>& args, std::FILE* out) {
  std::string error;
  const std::optional<Options> options = ParseArguments(args, &error);
  if (!options) {
    std::fprintf(out, "regsvr32: %s\nusage: regsvr32 [/u] [/s] [/n] [/i[:cmdline]] dllname\n",
                 error.c_str());
    return kRegsvr32BadArguments;
  }
  const bool say = !options->silent;
  int result = kRegsvr32Ok;
  for (const std::string& name : options->libraries) {
    // A failure never stops the later libraries, and no later success clears it; the exit code is
    // the last failure's, e.g. a missing library followed by a failed registration gives 5.
    const auto located = Locate(name);
    if (!located || !IsPeLibrary(located->first)) {
      if (say)
        std::fprintf(out,
                     "The module \"%s\" failed to load.\n\nMake sure the binary is stored at the "
                     "specified path and that it is a library.\n",
                     name.c_str());
      result = kRegsvr32LoadFailed;
      continue;
    }
    const std::string& windowsPath = located->second;
    // The entry name only appears in messages; no library code is called.
    const char* entry = options->unregister ? "DllUnregisterServer" : "DllRegisterServer";
    bool done = true;
    // With /n nothing is written and done stays true, so success is reported.
    if (!options->noRegister) {
      // Unregistering succeeds when the value is deleted or was already absent; registering writes
      // the value "registered".
      done = options->unregister
                 ? (platform::RegDeleteValue(kRegisteredServersKey, windowsPath) ||
                    !platform::RegGetString(kRegisteredServersKey, windowsPath))
                 : platform::RegSetString(kRegisteredServersKey, windowsPath, "registered");
    }
    if (!done) {
      if (say) std::fprintf(out, "%s in %s failed.\n", entry, name.c_str());
      result = kRegsvr32RegistrationFailed;
      continue;
    }
    if (say) std::fprintf(out, "%s in %s succeeded.\n", entry, name.c_str());
  }
  return result;
}

}  // namespace vl40::updater

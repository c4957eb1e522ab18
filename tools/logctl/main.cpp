// vl40-logctl: the log-control command. Logging in the driver and the dialog library
// is off until this command creates the shared block that says where the log files go,
// their base name, the level and the size at which a file is followed by the next one.
//
// The block lives until `remove` (unlike on the original platform, where it vanished
// with the control program). It belongs to the machine root named by VL40_ROOT.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "log/log_control.h"
#include "log/log_format.h"
#include "platform/shared_memory.h"
#include "platform/win_error.h"
#include "vl40_version.h"

namespace {

using vl40::log::LogBlock;
namespace platform = vl40::platform;

// The numbers the commands return from main, and the exit statuses the usage text lists.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "usage: vl40-logctl <command> [options]\n"
    "       vl40-logctl --help | --version\n"
    "\n"
    "Controls the diagnostic log of the driver and the dialog library through its shared\n"
    "block. Without the block nothing is logged.\n"
    "\n"
    "commands:\n"
    "  create --folder DIR --base NAME [--level LEVEL] [--max-kb N]\n"
    "        create the block (and the folder); defaults: level 20, 1024 KiB per file\n"
    "  show  print the block's fields\n"
    "  set [--folder DIR] [--base NAME] [--level LEVEL] [--max-kb N] [--number N]\n"
    "        change fields; processes that already log keep the level they read\n"
    "  remove\n"
    "        remove the block and the log's mutex\n"
    "  help  print this text (also --help)\n"
    "  --version\n"
    "        print the version\n"
    "\n"
    "LEVEL is a number or a name: high (10), notice (15), normal (20), low (40),\n"
    "all (0: everything is written), disabled (99). A message is written when its level\n"
    "is at most the block's level.\n"
    "Log files are named <folder>/<base>-<10-digit number>.log; a file over the size\n"
    "limit is followed by the next number.\n"
    "The block belongs to the machine root named by the environment variable VL40_ROOT.\n"
    "\n"
    "exit status: 0 done, 1 failed, 2 wrong usage\n";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "vl40-logctl: %s\n(vl40-logctl help shows the usage)\n", message.c_str());
  return kExitUsage;
}

int Failed(const std::string& message) {
  std::fprintf(stderr, "vl40-logctl: %s\n", message.c_str());
  return kExitFailed;
}

// Turns the error code from a log block call into a hint for the user; a code not listed is shown
// as its number.
std::string DescribeError(uint32_t error) {
  switch (error) {
    case platform::kErrorFileNotFound:
      return "the log block does not exist (create it first)";
    case platform::kErrorAlreadyExists:
      return "the log block exists already (use set, or remove it first)";
    case platform::kErrorTimeout:
      return "the log's mutex stayed busy; try again";
    case platform::kErrorAccessDenied:
      return "access to the log block was denied";
    case platform::kErrorInvalidParameter:
      return "the log block is not usable (too small) or a field does not fit";
    default:
      return "system error " + std::to_string(error);
  }
}

// Accepts only text that is wholly a number: "12k" fails because ptr stops before end, and ""
// fails too. A value out of T's range fails through ec, and from_chars rejects a leading '+', as
// well as a '-' for an unsigned T.
template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
  T value{};
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

// Names are matched exactly and case-sensitively before any number is tried, so "normal" and "20"
// give the same level. A number is taken as it stands, with no check against the named levels.
std::optional<int32_t> ParseLevel(std::string_view text) {
  struct Named {
    std::string_view name;
    int32_t level;
  };
  static constexpr Named kNames[] = {
      {"all", vl40::log::kLogUnknown},   {"high", vl40::log::kLogHigh},
      {"notice", vl40::log::kLogNotice}, {"normal", vl40::log::kLogNormal},
      {"low", vl40::log::kLogLow},       {"disabled", vl40::log::kLogDisabled}};
  for (const Named& named : kNames) {
    if (text == named.name) return named.level;
  }
  return ParseNumber<int32_t>(text);
}

// The options a command was given; each is present only when it was on the line.
struct Options {
  std::optional<std::string> folder;
  std::optional<std::string> base;
  std::optional<int32_t> level;
  std::optional<uint32_t> max_kb;
  std::optional<int32_t> number;
};

// Parses "--name value" pairs; `allowed` lists the names the command takes.
std::optional<std::string> ParseOptions(const std::vector<std::string>& args,
                                        const std::vector<std::string_view>& allowed,
                                        Options* options) {
  // Arguments come as name and value pairs, so i steps by two; an option given twice keeps its
  // last value. For ["--level", "low", "--base"], the name --base is known but has no value, so
  // parsing stops with "option --base needs a value".
  for (size_t i = 0; i < args.size(); i += 2) {
    const std::string& name = args[i];
    bool known = false;
    // Each command passes only the names it takes; a name that another command takes is still
    // unknown here.
    for (std::string_view a : allowed) known = known || name == a;
    if (!known) return "unknown option '" + name + "'";
    if (i + 1 >= args.size()) return "option " + name + " needs a value";
    const std::string& value = args[i + 1];
    if (name == "--folder") {
      if (value.empty()) return "--folder needs a folder";
      options->folder = value;
    } else if (name == "--base") {
      // The base name becomes part of the file name <folder>/<base>-<number>.log, so a '/' would
      // put the file in another folder.
      if (value.empty() || value.find('/') != std::string::npos) {
        return "--base needs a file name without '/'";
      }
      options->base = value;
    } else if (name == "--level") {
      options->level = ParseLevel(value);
      if (!options->level) return "--level needs a number or a level name, not '" + value + "'";
    } else if (name == "--max-kb") {
      options->max_kb = ParseNumber<uint32_t>(value);
      if (!options->max_kb) return "--max-kb needs a number of KiB, not '" + value + "'";
    } else if (name == "--number") {
      options->number = ParseNumber<int32_t>(value);
      // from_chars accepts a negative int32_t, so the sign is checked here.
      if (!options->number || *options->number < 0) {
        return "--number needs a file number, not '" + value + "'";
      }
    }
  }
  // Checked after the loop so that only the value actually kept is measured, and it must fit the
  // block's text field.
  if (options->base && options->base->size() > vl40::log::kLogBlockMaxText) {
    return "--base is longer than " + std::to_string(vl40::log::kLogBlockMaxText) + " characters";
  }
  return std::nullopt;
}

// Creates the folder and gives its absolute form, which is what writers in other
// working folders need. Empty with *message set when it cannot be made.
std::string PrepareFolder(const std::string& folder, std::string* message) {
  // The error_code overloads report failures through ec rather than exceptions; create_directories
  // also succeeds when the folder already exists.
  std::error_code ec;
  std::filesystem::path path = std::filesystem::absolute(folder, ec);
  if (!ec) std::filesystem::create_directories(path, ec);
  if (ec) {
    *message = "cannot create the folder '" + folder + "': " + ec.message();
    return {};
  }
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  // Measured after normalising, because this absolute text is what goes into the block.
  if (text.size() > vl40::log::kLogBlockMaxText) {
    *message = "the folder '" + text + "' is longer than " +
               std::to_string(vl40::log::kLogBlockMaxText) + " characters";
    return {};
  }
  return text;
}

// The folder is created before the block, so a failure to create the block leaves the new folder
// in place. File numbering starts at 0, and the level and size take their defaults when not given.
int Create(const std::vector<std::string>& args) {
  Options options;
  if (auto error = ParseOptions(args, {"--folder", "--base", "--level", "--max-kb"}, &options)) {
    return UsageError(*error);
  }
  if (!options.folder || !options.base) return UsageError("create needs --folder and --base");
  LogBlock block;
  std::string message;
  block.folder = PrepareFolder(*options.folder, &message);
  if (block.folder.empty()) return Failed(message);
  block.base_name = *options.base;
  block.level = options.level.value_or(vl40::log::kLogNormal);
  block.max_size_kb = options.max_kb.value_or(1024);
  block.file_number = 0;
  // A block that exists already makes this fail; DescribeError then points the user to set or
  // remove.
  const uint32_t error = vl40::log::CreateLogBlock(block);
  if (error != platform::kErrorSuccess) return Failed(DescribeError(error));
  std::printf("created the log block: files %s/%s-<number>.log, level %d (%s), %u KiB per file\n",
              block.folder.c_str(), block.base_name.c_str(), block.level,
              vl40::log::LogLevelName(block.level), block.max_size_kb);
  return kExitOk;
}

// Prints the block's fields as read. A file_handle of -1 means no log file is open, and the file
// name is built from the folder, the base name and the file number.
int Show() {
  LogBlock block;
  const uint32_t error = vl40::log::ReadLogBlock(&block);
  if (error != platform::kErrorSuccess) return Failed(DescribeError(error));
  std::printf("block:       %s\n",
              platform::PosixObjectName(vl40::log::kLogSharedMemoryName).c_str());
  std::printf("folder:      %s\n", block.folder.c_str());
  std::printf("base name:   %s\n", block.base_name.c_str());
  std::printf("level:       %d (%s)\n", block.level, vl40::log::LogLevelName(block.level));
  std::printf("max size:    %u KiB\n", block.max_size_kb);
  std::printf("file number: %d\n", block.file_number);
  if (block.file_handle == -1) {
    std::printf("file open:   no (the next message looks for the latest file)\n");
  } else {
    std::printf("file open:   yes\n");
    std::printf("file:        %s\n",
                vl40::log::LogFileName(block.folder, block.base_name, block.file_number).c_str());
  }
  return kExitOk;
}

// Takes any mix of the five options, but at least one. A new folder is created and made absolute
// before the block is touched, so a folder that cannot be made leaves the block unchanged.
int Set(const std::vector<std::string>& args) {
  Options options;
  if (auto error =
          ParseOptions(args, {"--folder", "--base", "--level", "--max-kb", "--number"}, &options)) {
    return UsageError(*error);
  }
  if (!options.folder && !options.base && !options.level && !options.max_kb && !options.number) {
    return UsageError("set needs at least one option to change");
  }
  std::string folder;
  if (options.folder) {
    std::string message;
    folder = PrepareFolder(*options.folder, &message);
    if (folder.empty()) return Failed(message);
  }
  // The callback changes only the fields given on the line; all other fields keep the values it
  // receives.
  const uint32_t error = vl40::log::UpdateLogBlock([&](LogBlock& block) {
    if (options.folder) block.folder = folder;
    if (options.base) block.base_name = *options.base;
    if (options.level) block.level = *options.level;
    if (options.max_kb) block.max_size_kb = *options.max_kb;
    if (options.number) block.file_number = *options.number;
  });
  if (error != platform::kErrorSuccess) return Failed(DescribeError(error));
  return kExitOk;
}

// Removes the block and the log's mutex; any error code is reported through DescribeError.
int Remove() {
  const uint32_t error = vl40::log::RemoveLogBlock();
  if (error != platform::kErrorSuccess) return Failed(DescribeError(error));
  std::printf("removed the log block\n");
  return kExitOk;
}

}  // namespace

// argv[1] picks the command and the rest goes to it as arguments. The help and version words are
// checked first, so they work whatever follows them.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("vl40-logctl: no command given\n", stderr);
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "help" || command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (command == "--version") {
    std::printf("vl40-logctl %s\n", VL40_VERSION);
    return kExitOk;
  }
  // create and set parse their own arguments; show and remove must have none, which is checked
  // next.
  if (command == "create") return Create(args);
  if (command == "set") return Set(args);
  if ((command == "show" || command == "remove") && !args.empty()) {
    return UsageError(command + " takes no options");
  }
  if (command == "show") return Show();
  if (command == "remove") return Remove();
  // A word starting with '-' is reported as an unknown option and any other word as an unknown
  // command; both return the usage exit code.
  if (command.starts_with('-')) return UsageError("unknown option '" + command + "'");
  return UsageError("unknown command '" + command + "'");
}

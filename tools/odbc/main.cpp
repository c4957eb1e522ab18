// vl40-odbc: sets the driver up with unixODBC for users.
//
//   vl40-odbc [--config DIR | --system] register [--name NAME] [--driver LIBRARY]
//   vl40-odbc [--config DIR | --system] add NAME FOLDER [--use-data-path yes|no] [--name DRIVER]
//   vl40-odbc [--config DIR | --system] configure NAME [--folder FOLDER] [--use-data-path yes|no]
//                                      [--name DRIVER]
//   vl40-odbc [--config DIR | --system] remove NAME [--name DRIVER]
//   vl40-odbc --help | --version
//
// Exit codes: 0 done, 1 failed, 2 wrong usage.
//
// --config DIR keeps everything in a private configuration: DIR/odbcinst.ini for the
// driver and DIR/odbc.ini for the data sources (unixODBC's ODBCSYSINI and ODBCINI).
// Without it the driver entry goes to the system's odbcinst.ini and data sources to
// the user's ~/.odbc.ini, or with --system to the system's odbc.ini.
//
// Data sources are written by the installer's SQLConfigDataSource, which loads the
// driver entry's Setup library (the driver itself) and calls its ConfigDSN; so this
// command writes exactly what the driver's setup writes, and keeps the keys of an
// entry that it does not change.
//
// register names, unless told otherwise, the driver built with this command in its build
// tree, or, when the command runs from the folder it is installed to, the installed driver.
#include <odbcinst.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "odbc/driver_location.h"
#include "vl40_version.h"

namespace {

constexpr char kTool[] = "vl40-odbc";
constexpr char kDefaultDriverName[] = "VL40";

std::string DefaultDriverFile() {
  return vl40::odbc_tool::DefaultDriverFile(vl40::odbc_tool::RunningExecutable(),
                                            VL40_INSTALL_BINDIR, VL40_INSTALLED_DRIVER_FILE,
                                            VL40_DEFAULT_DRIVER_FILE);
}

void Usage(std::FILE* out) {
  std::fprintf(
      out,
      "usage: vl40-odbc [--config DIR | --system] COMMAND ...\n"
      "       vl40-odbc --help | --version\n"
      "  register [--name NAME] [--driver LIBRARY]   register the driver\n"
      "  add NAME FOLDER [--use-data-path yes|no]    add a data source on a company folder\n"
      "  configure NAME [--folder FOLDER] [--use-data-path yes|no]\n"
      "                                               change a data source\n"
      "  remove NAME                                  remove a data source\n"
      "  (add, configure, remove: --name DRIVER names the registered driver, default VL40)\n"
      "  --config DIR  keep the driver and data sources in DIR/odbcinst.ini and DIR/odbc.ini\n"
      "  --system      system data sources instead of the user's\n"
      "  --help        print this text\n"
      "  --version     print the version\n"
      "The driver LIBRARY registered by default: %s\n"
      "Exit status: 0 done, 1 failed, 2 usage error.\n",
      DefaultDriverFile().c_str());
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kTool, message.c_str());
  Usage(stderr);
  return 2;
}

// Prints the installer's errors after a failed call.
void ReportInstallerError(const char* what) {
  std::fprintf(stderr, "vl40-odbc: %s failed", what);
  for (WORD i = 1; i <= 8; ++i) {
    DWORD code = 0;
    char message[SQL_MAX_MESSAGE_LENGTH] = {};
    WORD length = 0;
    if (SQLInstallerError(i, &code, message, sizeof message, &length) != SQL_SUCCESS) break;
    std::fprintf(stderr, "%s %s", i == 1 ? ":" : ";", message);
  }
  std::fputc('\n', stderr);
}

// Points unixODBC at a private configuration folder, creating its two files: the
// installer refuses to write system data sources until odbc.ini exists.
bool UsePrivateConfiguration(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "vl40-odbc: cannot create %s: %s\n", folder.c_str(), ec.message().c_str());
    return false;
  }
  const std::string absolute = std::filesystem::absolute(folder).string();
  for (const char* name : {"/odbcinst.ini", "/odbc.ini"}) {
    const std::string file = absolute + name;
    if (!std::filesystem::exists(file)) std::ofstream(file).flush();
  }
  setenv("ODBCSYSINI", absolute.c_str(), 1);
  setenv("ODBCINI", (absolute + "/odbc.ini").c_str(), 1);
  return true;
}

// The attribute list of SQLConfigDataSource: "key=value" texts, each ended by a NUL,
// the list by an empty text.
std::string AttributeList(const std::vector<std::string>& items) {
  std::string list;
  for (const std::string& item : items) list += item + '\0';
  list += '\0';
  return list;
}

struct Options {
  bool system = false;
  std::string driver_name = kDefaultDriverName;
  std::string driver_file = DefaultDriverFile();
  std::string folder;
  bool folder_given = false;
  std::string use_data_path;
  std::vector<std::string> words;
};

int Register(const Options& o) {
  if (!std::filesystem::exists(o.driver_file)) {
    std::fprintf(stderr, "vl40-odbc: no driver library at %s\n", o.driver_file.c_str());
    return 1;
  }
  const std::string library = std::filesystem::absolute(o.driver_file).string();
  // Driver is what the driver manager loads; Setup is where SQLConfigDataSource finds
  // ConfigDSN: the driver is its own setup library.
  for (const auto& [key, value] :
       {std::pair<const char*, std::string>{"Description", "Vorn 40 2012 ODBC driver"},
        {"Driver", library},
        {"Setup", library}}) {
    if (!SQLWritePrivateProfileString(o.driver_name.c_str(), key, value.c_str(), "ODBCINST.INI")) {
      ReportInstallerError("registering the driver");
      return 1;
    }
  }
  std::printf("registered driver %s: %s\n", o.driver_name.c_str(), library.c_str());
  return 0;
}

int ConfigDataSource(const Options& o, WORD request, const char* what) {
  std::vector<std::string> items{"DSN=" + o.words[1]};
  if (o.folder_given) {
    items.push_back("DataPathname=" +
                    (o.folder.empty() ? o.folder : std::filesystem::absolute(o.folder).string()));
  }
  if (!o.use_data_path.empty()) items.push_back("UseDataPath=" + o.use_data_path);
  const std::string list = AttributeList(items);
  if (!SQLConfigDataSource(nullptr, request, o.driver_name.c_str(), list.c_str())) {
    ReportInstallerError(what);
    return 1;
  }
  std::printf("%s data source %s\n", what, o.words[1].c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string config;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    bool ok = true;
    if (arg == "--config") {
      ok = value(config);
    } else if (arg == "--system") {
      o.system = true;
    } else if (arg == "--name") {
      ok = value(o.driver_name);
    } else if (arg == "--driver") {
      ok = value(o.driver_file);
    } else if (arg == "--folder") {
      ok = value(o.folder);
      o.folder_given = true;
    } else if (arg == "--use-data-path") {
      ok = value(o.use_data_path);
    } else if (arg == "-h" || arg == "--help") {
      Usage(stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("%s %s\n", kTool, VL40_VERSION);
      return 0;
    } else if (!arg.empty() && arg[0] == '-') {
      return UsageError("unknown option " + arg);
    } else {
      o.words.push_back(arg);
    }
    if (!ok) return UsageError(arg + " needs a value");
  }
  if (o.words.empty()) return UsageError("no command given");
  if (!config.empty() && o.system) return UsageError("--config and --system exclude each other");
  if (!config.empty() && !UsePrivateConfiguration(config)) return 1;

  const std::string& command = o.words[0];
  if (command == "register" && o.words.size() == 1) return Register(o);
  if (command == "add" && o.words.size() == 3) {
    o.folder = o.words[2];
    o.folder_given = true;
    return ConfigDataSource(o, o.system ? ODBC_ADD_SYS_DSN : ODBC_ADD_DSN, "added");
  }
  if (command == "configure" && o.words.size() == 2) {
    return ConfigDataSource(o, o.system ? ODBC_CONFIG_SYS_DSN : ODBC_CONFIG_DSN, "configured");
  }
  if (command == "remove" && o.words.size() == 2) {
    return ConfigDataSource(o, o.system ? ODBC_REMOVE_SYS_DSN : ODBC_REMOVE_DSN, "removed");
  }
  if (command == "register" || command == "add" || command == "configure" || command == "remove") {
    return UsageError("wrong number of arguments for " + command);
  }
  return UsageError("unknown command " + command);
}

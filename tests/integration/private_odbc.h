// A private ODBC configuration for one test process: a temporary folder holding
// odbcinst.ini (the driver under test), odbc.ini (its data sources) and a machine
// root whose Windows folder has a VFXODBC.INI that sends the driver's trace to a file.
// Nothing outside the folder is read or written.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vl40::integration {

constexpr char kDriverName[] = "VL40Test";
constexpr char kDataSource[] = "VL40TestDSN";

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  char buffer[4096];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(in.gcount()));
  }
  return text;
}

class PrivateOdbc {
 public:
  PrivateOdbc() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vl40-odbc-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    std::filesystem::create_directories(folder_ + "/root/windows");
    std::ofstream(folder_ + "/odbcinst.ini") << "[" << kDriverName << "]\n"
                                             << "Driver=" << VL40_DRIVER_FILE << "\n"
                                             << "Setup=" << VL40_DRIVER_FILE << "\n";
    std::ofstream(folder_ + "/odbc.ini") << "[" << kDataSource << "]\n"
                                         << "Driver=" << kDriverName << "\n"
                                         << "DataPathname=" << folder_ << "/company\n";
    std::ofstream(folder_ + "/root/windows/VFXODBC.INI")
        << "[Debug]\nConnect=1\nAPI=1\nOutputTo=" << TraceFile() << "\n";
  }
  ~PrivateOdbc() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  PrivateOdbc(const PrivateOdbc&) = delete;
  PrivateOdbc& operator=(const PrivateOdbc&) = delete;

  const std::string& folder() const { return folder_; }
  std::string OdbcIni() const { return folder_ + "/odbc.ini"; }
  std::string MachineRoot() const { return folder_ + "/root"; }
  std::string TraceFile() const { return folder_ + "/trace.txt"; }

  // Puts the configuration in force for this process. unixODBC reads ODBCSYSINI and
  // ODBCINI once and caches them, so this must come before the first ODBC call.
  void UseInThisProcess() const {
    setenv("ODBCSYSINI", folder_.c_str(), 1);
    setenv("ODBCINI", OdbcIni().c_str(), 1);
    setenv("VL40_ROOT", MachineRoot().c_str(), 1);
  }

  // The same settings as a prefix for a shell command line.
  std::string EnvironmentForCommand() const {
    std::string env = "env ODBCSYSINI='" + folder_ + "' ODBCINI='" + OdbcIni() + "' VL40_ROOT='" +
                      MachineRoot() + "'";
    if (std::string(VL40_ASAN_RUNTIME).size() > 0) {
      env += std::string(" LD_PRELOAD='") + VL40_ASAN_RUNTIME + "' ASAN_OPTIONS=detect_leaks=0";
    }
    return env;
  }

 private:
  std::string folder_;
};

struct CommandResult {
  int status = -1;
  std::string output;  // stdout and stderr
};

inline CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  result.status = pclose(pipe);
  return result;
}

// The process's one private configuration. A test program that talks to the driver
// manager registers ConfigEnvironment so that the configuration is in force before
// its first ODBC call (unixODBC reads ODBCSYSINI and ODBCINI once per process).
inline PrivateOdbc& Config() {
  static PrivateOdbc config;
  return config;
}

class ConfigEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { Config().UseInThisProcess(); }
};

// ODBC's unsigned text pointers from a C string.
inline SQLCHAR* Text(const char* text) {
  return const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(text));
}

}  // namespace vl40::integration

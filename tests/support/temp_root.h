// A temporary machine root for one test: created empty, put in force for the
// process, removed with everything in it at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/machine_root.h"

namespace vl40::test {

class TempMachineRoot {
 public:
  TempMachineRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vl40-root-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    previous_ = platform::SetMachineRoot(path_);
    platform::EnsureMachineRoot();
  }
  ~TempMachineRoot() {
    platform::SetMachineRoot(previous_);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempMachineRoot(const TempMachineRoot&) = delete;
  TempMachineRoot& operator=(const TempMachineRoot&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

}  // namespace vl40::test

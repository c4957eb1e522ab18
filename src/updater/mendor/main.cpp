// mendor: applies the update package that lies beside it. The package folder is the
// folder of this executable itself ("INSTALL.INI" and the package's files lie there);
// the installation it updates is found under the machine root (VL40_ROOT). Questions
// are answered from the file named by VL40_ANSWERS and recorded in the file named by
// VL40_TRANSCRIPT; the progress and what happens to each file go to standard output.
// Exit status 0 when the update completed, 1 otherwise.
//
// Started under the name "regsvr32" it is the stand-in for that Windows program (see
// updater/regsvr32.h), which the update starts to register libraries.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "updater/prompts.h"
#include "updater/regsvr32.h"
#include "updater/update_run.h"
#include "vl40_version.h"

namespace {

constexpr char kUsage[] =
    "usage: mendor\n"
    "       mendor --help | --version\n"
    "\n"
    "Applies the update package in the folder that holds this program: its INSTALL.INI\n"
    "and the files it names. The installation is looked for under the machine root\n"
    "named by VL40_ROOT. Answers to the update's questions are read one a line from\n"
    "the file named by VL40_ANSWERS; every question, its answer and every command\n"
    "started are appended to the file named by VL40_TRANSCRIPT.\n"
    "Exit status: 0 when the update completed, 1 otherwise.\n"
    "\n"
    "Started under the name regsvr32 (a link of that name), it records the registration\n"
    "of libraries in the machine root's registry instead: regsvr32 [/u] [/s] dllname.\n";

// This executable, through the link the kernel keeps to it.
std::string SelfPath() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 1 && vl40::updater::IsRegsvr32Name(argv[0]))
    return vl40::updater::Regsvr32Main(std::vector<std::string>(argv + 1, argv + argc), stdout);
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("mendor %s\n", VL40_VERSION);
    return 0;
  }
  const std::string self = SelfPath();
  if (self.empty()) {
    std::fprintf(stderr, "mendor: cannot tell which folder this program lies in: %s\n",
                 std::strerror(errno));
    return 1;
  }
  std::unique_ptr<vl40::updater::ScriptedPrompts> prompts = vl40::updater::PromptsFromEnvironment();
  vl40::updater::UpdateProgress progress(stdout);
  vl40::updater::UpdateServices services;
  services.prompts = prompts.get();
  services.progress = &progress;
  services.standIns = {{vl40::updater::kRegsvr32Name, self}};
  const std::string folder = std::filesystem::path(self).parent_path().string() + "/";
  return vl40::updater::RunUpdate(folder, services) == 0 ? 0 : 1;
}

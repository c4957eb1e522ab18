// mendor: applies the update package that lies beside it. The package folder is the
// folder of this executable itself ("INSTALL.INI" and the package's files lie there);
// the installation it updates is found under the machine root (VL40_ROOT). Questions
// are answered from the file named by VL40_ANSWERS and recorded in the file named by
// VL40_TRANSCRIPT; the progress and what happens to each file go to standard output.
// Exit status 0 when the update completed, 1 otherwise.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "updater/prompts.h"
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
    "Exit status: 0 when the update completed, 1 otherwise.\n";

// The folder of this executable, through the link the kernel keeps to it.
std::string PackageFolder() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return self.parent_path().string() + "/";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("mendor %s\n", VL40_VERSION);
    return 0;
  }
  const std::string folder = PackageFolder();
  if (folder.empty()) {
    std::fprintf(stderr, "mendor: cannot tell which folder this program lies in: %s\n",
                 std::strerror(errno));
    return 1;
  }
  std::unique_ptr<vl40::updater::ScriptedPrompts> prompts = vl40::updater::PromptsFromEnvironment();
  vl40::updater::UpdateProgress progress(stdout);
  vl40::updater::UpdateServices services;
  services.prompts = prompts.get();
  services.progress = &progress;
  return vl40::updater::RunUpdate(folder, services) == 0 ? 0 : 1;
}

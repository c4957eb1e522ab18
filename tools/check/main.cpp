// vl40-check: checks a company folder before it is trusted (a copy, a restore, a folder
// after a crash) and prints what is wrong, one finding per line. Only reads the folder.
// Exit code: 0 sound, 1 findings, 2 wrong usage or the folder cannot be read.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "check/company_check.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: vl40-check [--all] FOLDER\n"
               "Checks the company data folder FOLDER and lists what is wrong with it.\n"
               "  --all  list every finding (by default at most %u of one kind per file)\n"
               "Exit code: 0 sound, 1 findings, 2 usage error or unreadable folder.\n",
               vl40::check::CheckOptions{}.max_per_kind);
}

}  // namespace

int main(int argc, char** argv) {
  vl40::check::CheckOptions options;
  std::string folder;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--all") == 0) {
      options.max_per_kind = 0;
    } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      Usage();
      return 0;
    } else if (arg[0] == '-' || !folder.empty()) {
      Usage();
      return 2;
    } else {
      folder = arg;
    }
  }
  if (folder.empty()) {
    Usage();
    return 2;
  }

  const std::vector<vl40::check::Finding> findings = vl40::check::CheckCompany(folder, options);
  const int code = vl40::check::ExitCodeFor(findings);
  if (code == 2) {
    std::fprintf(stderr, "vl40-check: %s\n", findings.front().text.c_str());
    return code;
  }
  for (const vl40::check::Finding& finding : findings) {
    std::printf("%s\n", vl40::check::FormatFinding(finding).c_str());
  }
  if (findings.empty()) {
    std::printf("%s: no faults found\n", folder.c_str());
  } else {
    std::printf("%s: %zu finding%s\n", folder.c_str(), findings.size(),
                findings.size() == 1 ? "" : "s");
  }
  return code;
}

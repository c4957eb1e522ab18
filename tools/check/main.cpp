// vl40-check: checks a company folder before it is trusted (a copy, a restore, a folder
// after a crash) and prints what is wrong, one finding per line. Only reads the folder.
//   vl40-check [--all] FOLDER
//   vl40-check --help | --version
// Exit code: 0 sound, 1 findings, 2 wrong usage or the folder cannot be read.
// On a terminal, standard error shows how far the check has got.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "check/company_check.h"
#include "common/progress_line.h"
#include "vl40_version.h"

namespace {

constexpr char kTool[] = "vl40-check";

void Usage(std::FILE* out) {
  std::fprintf(out,
               "usage: vl40-check [--all] FOLDER\n"
               "       vl40-check --help | --version\n"
               "Checks the company data folder FOLDER and lists what is wrong with it.\n"
               "  --all      list every finding (by default at most %u of one kind per file)\n"
               "  --help     print this text\n"
               "  --version  print the version\n"
               "Exit code: 0 sound, 1 findings, 2 usage error or unreadable folder.\n",
               vl40::check::CheckOptions{}.max_per_kind);
}

int UsageError(const char* message, const char* arg) {
  std::fprintf(stderr, "%s: %s%s\n", kTool, message, arg);
  Usage(stderr);
  return 2;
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
      Usage(stdout);
      return 0;
    } else if (std::strcmp(arg, "--version") == 0) {
      std::printf("%s %s\n", kTool, VL40_VERSION);
      return 0;
    } else if (arg[0] == '-') {
      return UsageError("unknown option ", arg);
    } else if (!folder.empty()) {
      return UsageError("only one folder, not also ", arg);
    } else {
      folder = arg;
    }
  }
  if (folder.empty()) return UsageError("no folder given", "");

  vl40::tools::ProgressLine progress(vl40::tools::ProgressLine::StandardErrorIsTerminal());
  if (progress.enabled()) {
    // A new step is shown at once, counts within a step as often as the line allows.
    options.progress = [&progress, step = std::string()](std::string_view what,
                                                         std::string_view file, uint64_t done,
                                                         uint64_t total) mutable {
      const bool new_step = what != step;
      if (!new_step && !progress.Due()) return;
      step = what;
      std::string text = vl40::tools::ProgressText(kTool, "checking " + step, done, total);
      if (!file.empty()) text.append(" (").append(file).append(")");
      progress.Show(text, new_step);
    };
  }
  const std::vector<vl40::check::Finding> findings = vl40::check::CheckCompany(folder, options);
  progress.Finish();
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

// vl40run COMPANY_DIR SCRIPT: plays a user of the accounts program from a script. It loads
// the dialog library as the accounts program does, opens the company when the script's
// `host` line says so, runs the script's commands and prints what the user sees. Exit
// status 0 when every line was played, 1 when an expectation failed or a line could not be
// played (or read), 2 for wrong arguments or a library that cannot be loaded.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "dialogs/host/de_dialog.h"
#include "dialogs/host/loader.h"
#include "dialogs/runner/runner.h"
#include "dialogs/runner/script.h"
#include "vl40_version.h"

namespace {

namespace host = vl40::host;
namespace runner = vl40::dialogs::runner;

constexpr char kUsage[] =
    "usage: vl40run COMPANY_DIR SCRIPT\n"
    "       vl40run --help | --version\n"
    "\n"
    "Plays a user of the accounts program from SCRIPT against the company in COMPANY_DIR,\n"
    "through the dialog library (the file named by VL40_DIALOG_LIBRARY, else the one built\n"
    "with this program), and prints what the user sees. One command a line:\n"
    "  host date DD/MM/YYYY user NAME      open list TYPE\n"
    "  grid ID rows FIRST-LAST | select R... | header N | key TEXT | current\n"
    "  click ID   type ID TEXT   leave ID\n"
    "  on box KIND \"TEXT\" answer yes|no|ok|cancel   (~\"TEXT\": contains)\n"
    "  expect rows ID N | row ID R \"CELL | ...\" | current ID R | count N\n"
    "  pump   advance MS                   # starts a comment\n"
    "Exit status: 0 played, 1 an expectation failed or a line could not be played,\n"
    "2 wrong arguments or no dialog library.\n";

using CreateListFunction = host::HWND (*)(host::HWND parent, int listType);

std::string LibraryPath() {
  if (const char* path = std::getenv("VL40_DIALOG_LIBRARY"); path != nullptr && *path != '\0')
    return path;
  return VL40_DIALOG_LIBRARY_DEFAULT;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("vl40run %s\n", VL40_VERSION);
    return 0;
  }
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "vl40run: cannot read the script %s\n", argv[2]);
    return 2;
  }
  std::stringstream text;
  text << in.rdbuf();
  const auto parsed = runner::ParseScript(text.str());
  if (const auto* error = std::get_if<runner::ScriptError>(&parsed)) {
    std::fprintf(stderr, "vl40run: %s: %s\n", argv[2], error->message.c_str());
    return 1;
  }

  host::LoadedDialogLibrary library = host::LoadDialogLibrary(LibraryPath());
  if (library.module == nullptr) {
    std::fprintf(stderr, "vl40run: cannot load the dialog library %s: %s\n", LibraryPath().c_str(),
                 library.error.c_str());
    return 2;
  }
  const auto createList =
      reinterpret_cast<CreateListFunction>(dlsym(library.module, "CreateLedgerListDialog"));
  int status = 1;
  {
    runner::ScenarioRunner player(argv[1], stdout, [createList](int32_t type, std::string* error) {
      if (createList == nullptr) {
        *error = "the dialog library has no list windows";
        return std::optional<runner::OpenedList>();
      }
      const host::HWND window = createList(host::DEFrameWindow(), type);
      if (window == 0) {
        *error = "list type " + std::to_string(type) + " has no list window";
        return std::optional<runner::OpenedList>();
      }
      return std::optional<runner::OpenedList>(
          runner::OpenedList{window, host::GetDEDialogID(window)});
    });
    status = player.Run(std::get<std::vector<runner::ScriptLine>>(parsed));
  }
  return status;
}

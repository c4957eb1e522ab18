// LibreOffice Base's database layer as a client of the driver: libreoffice_client.py
// starts a headless soffice of its own, opens the private data source the way a Base
// document does (sdbc:odbc:DSN) and checks what it reads, once per locale and
// "Character set" setting that the README's LibreOffice steps rely on. Skipped only
// where LibreOffice is not installed.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "catalog/catalog.h"
#include "client_company.h"

namespace vl40::clients {
namespace {

using integration::ReadWholeFile;

constexpr char kOffice[] = "/usr/lib/libreoffice/program/soffice";

// The ids of the processes directly under `pid`.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (pid_t child = 0; in >> child;) children.push_back(child);
  return children;
}

bool IsOfficeProcess(pid_t pid) {
  const std::string command = ReadWholeFile("/proc/" + std::to_string(pid) + "/cmdline");
  return command.find("/usr/lib/libreoffice/program/") != std::string::npos;
}

// The client ends soffice itself; should it have been stopped before it could, what
// is left of the soffice it started (by the id in `pid_file`) is ended here. Returns
// how many processes were still there.
int EndLeftoverOffice(const std::string& pid_file) {
  std::ifstream in(pid_file);
  pid_t pid = 0;
  if (!(in >> pid) || pid <= 0 || !IsOfficeProcess(pid)) return 0;
  std::vector<pid_t> tree = {pid};
  for (size_t i = 0; i < tree.size(); ++i) {
    for (pid_t child : ChildrenOf(tree[i])) tree.push_back(child);
  }
  for (pid_t p : tree) kill(p, SIGKILL);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return static_cast<int>(tree.size());
}

class LibreOffice : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    config_ = new PrivateOdbc;
    MakeDemoCompany(*config_);
    // The catalog's tables and columns, in the driver's order, for the client to
    // compare the connection's metadata with.
    std::ofstream out(ExpectedColumns());
    for (const catalog::CatalogTable& table : catalog::BuildConnectionTables(18)) {
      out << table.name;
      for (const catalog::CatalogColumn* column : catalog::TableColumns(table)) {
        out << ' ' << column->name;
      }
      out << '\n';
    }
  }
  static void TearDownTestSuite() {
    delete config_;
    config_ = nullptr;
  }
  void SetUp() override {
    if (!std::filesystem::exists(kOffice)) {
      GTEST_SKIP() << "LibreOffice is not installed (" << kOffice
                   << "): scripts/install-deps.sh installs it";
    }
  }

  static std::string ExpectedColumns() { return config_->folder() + "/catalog-columns.txt"; }

  static PrivateOdbc* config_;
};
PrivateOdbc* LibreOffice::config_ = nullptr;

// soffice takes its system character set from the locale: Base's default "Character
// set" follows it, UTF-8 is the same in every locale.
struct OfficeRun {
  const char* locale;
  const char* charsets;  // the client's CHARSET arguments
};

TEST_F(LibreOffice, BaseReadsTheDataSourceInEachCharacterSetSetting) {
  for (const OfficeRun& run : {OfficeRun{"C.UTF-8", "default UTF-8"}, OfficeRun{"C", "UTF-8"}}) {
    SCOPED_TRACE(std::string("LANG=") + run.locale + ", character sets: " + run.charsets);
    const std::string work = config_->folder() + "/office-" + run.locale;
    std::filesystem::create_directories(work);
    const std::string pid_file = work + "/soffice.pid";

    // The sanitizer's runtime goes to soffice only, which loads the driver; the
    // locale reaches soffice through the client.
    std::string env = "env ODBCSYSINI='" + config_->folder() + "' ODBCINI='" + config_->OdbcIni() +
                      "' VL40_ROOT='" + config_->MachineRoot() + "' LANG=" + run.locale +
                      " LC_ALL=" + run.locale;
    if (VL40_ASAN_RUNTIME[0] != '\0') {
      env += std::string(" VL40_OFFICE_PRELOAD='") + VL40_ASAN_RUNTIME +
             "' ASAN_OPTIONS=detect_leaks=0";
    }
    const CommandResult result =
        RunCommand(env + " timeout -s TERM 200 /usr/bin/python3 " + VL40_CLIENTS_DIR +
                   "/libreoffice_client.py " + kDataSource + " " + ExpectedColumns() + " " + work +
                   " " + pid_file + " " + run.charsets);
    EXPECT_EQ(EndLeftoverOffice(pid_file), 0) << "soffice outlived the client";
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("LibreOffice: every check passed"), std::string::npos)
        << result.output;
    const std::string office_log = ReadWholeFile(work + "/soffice.log");
    EXPECT_FALSE(SanitizerReported(result.output + office_log)) << office_log;
  }
}

}  // namespace
}  // namespace vl40::clients

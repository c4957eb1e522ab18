// Real clients on the demo company while another process holds SALES.DTA exclusively:
// pyodbc with cnxn.timeout and Perl DBI with odbc_query_timeout, each set to 2 s as its
// users set it, see their SELECT end with the timeout error within 2.5 s, and run it
// normally once the holder has let go (pyodbc_timeout.py, dbi_timeout.pl).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "client_company.h"
#include "support/file_holder.h"

namespace vl40::clients {
namespace {

class BusyClients : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    config_ = new PrivateOdbc;
    MakeDemoCompany(*config_);
  }
  static void TearDownTestSuite() {
    delete config_;
    config_ = nullptr;
  }

  static CommandResult Run(const std::string& command) {
    return RunCommand(config_->EnvironmentForCommand() + " LANG=C.UTF-8 LC_ALL=C.UTF-8 " + command);
  }
  static std::string Script(const char* name) { return std::string(VL40_CLIENTS_DIR) + "/" + name; }

  static PrivateOdbc* config_;
};
PrivateOdbc* BusyClients::config_ = nullptr;

struct Client {
  const char* program;
  const char* script;
  const char* closing_line;
};

TEST_F(BusyClients, TheirQueryTimeoutEndsTheWaitWithTheTimeoutError) {
  const Client clients[] = {
      {"/usr/bin/python3", "pyodbc_timeout.py", "pyodbc timeout: every check passed"},
      {"/usr/bin/perl", "dbi_timeout.pl", "DBD::ODBC timeout: every check passed"},
  };
  for (const Client& client : clients) {
    SCOPED_TRACE(client.script);
    const std::string signals = config_->folder() + "/signals-" + client.script;
    std::filesystem::create_directories(signals);
    vl40::test::FileHolder holder(config_->folder() + "/company/SALES.DTA");
    ASSERT_TRUE(holder.held());
    // Lets go once the client has timed out (or has given up), then tells it so.
    std::thread letting_go([&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!std::filesystem::exists(signals + "/timed-out") &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      EXPECT_EQ(holder.LetGo(), 0);
      std::ofstream(signals + "/let-go").close();
    });
    const CommandResult run = Run(std::string(client.program) + " " + Script(client.script) + " " +
                                  kDataSource + " " + signals);
    letting_go.join();
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(client.closing_line), std::string::npos) << run.output;
    EXPECT_FALSE(SanitizerReported(run.output)) << run.output;
  }
}

}  // namespace
}  // namespace vl40::clients

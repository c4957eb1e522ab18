// The vl40-check command as an administrator runs it: its exit codes and what it prints,
// over the sound fixture, a faulty copy, wrong usage, and generated companies.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "check/company_fixture.h"

namespace vl40::check::test {
namespace {

struct CommandRun {
  int exit_code = -1;
  std::string output;  // standard output and standard error together
};

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs a command line with its own machine root, so nothing of the user's is touched.
CommandRun RunCommand(const std::string& root, const std::string& command) {
  CommandRun run;
  const std::string line = "VL40_ROOT=" + Quoted(root) + " " + command + " 2>&1";
  std::FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
  const int status = pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

CommandRun RunCheck(const std::string& root, const std::vector<std::string>& args) {
  std::string command = Quoted(VL40_CHECK_COMMAND);
  for (const std::string& arg : args) command += " " + Quoted(arg);
  return RunCommand(root, command);
}

class CheckCommandTest : public ::testing::Test {
 protected:
  TempFolder root_;
  TempFolder company_;
};

TEST_F(CheckCommandTest, ExitsZeroOnASoundCompany) {
  CompanyWriter(company_.path()).Build();
  ASSERT_FALSE(HasFatalFailure());
  const CommandRun run = RunCheck(root_.path(), {company_.path()});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output, company_.path() + ": no faults found\n");
}

TEST_F(CheckCommandTest, ExitsOneAndPrintsOneLinePerFinding) {
  CompanyWriter(company_.path()).Build();
  ASSERT_FALSE(HasFatalFailure());
  PatchBytes(company_.path(), develop::kSetupDta, 0, {17, 0});
  WipeRecord(company_.path(), develop::kInvItemDta, 3);
  const CommandRun run = RunCheck(root_.path(), {company_.path()});
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_EQ(run.output,
            "SETUP.DTA record 1: wrong-version: holds data version 17 (sub-version 0); only "
            "version 18 with sub-version 0 or 1 can be read\n"
            "INVITEM.DTA record 2: broken-chain: next pointer on the chain of items of "
            "INVOICE.DTA record 1 names record 3 of INVITEM.DTA, which is deleted\n" +
                company_.path() + ": 2 findings\n");
}

TEST_F(CheckCommandTest, ExitsTwoOnWrongUsageOrAnUnreadableFolder) {
  const std::vector<std::vector<std::string>> cases = {
      {},                                     // no folder
      {"--bogus", company_.path()},           // unknown option
      {company_.path(), company_.path()},     // two folders
      {company_.path() + "/no-such-folder"},  // nothing to read
  };
  for (const std::vector<std::string>& args : cases) {
    const CommandRun run = RunCheck(root_.path(), args);
    EXPECT_EQ(run.exit_code, 2) << run.output;
    EXPECT_FALSE(run.output.empty());
  }
}

#ifdef VL40_MKCOMPANY_COMMAND
// Every company the generator writes must pass: the pinned demo, other seeds, the
// access-controlled variant and a larger company written in streamed blocks.
TEST_F(CheckCommandTest, PassesOnEveryGeneratedCompany) {
  const std::vector<std::vector<std::string>> variants = {{},
                                                          {"--seed", "7"},
                                                          {"--access", "--password", "secret"},
                                                          {"--scale", "5000", "--seed", "3"}};
  int n = 0;
  for (const std::vector<std::string>& options : variants) {
    const std::string folder = company_.path() + "/company" + std::to_string(++n);
    std::string command = Quoted(VL40_MKCOMPANY_COMMAND);
    for (const std::string& option : options) command += " " + Quoted(option);
    const CommandRun made = RunCommand(root_.path(), command + " " + Quoted(folder));
    ASSERT_EQ(made.exit_code, 0) << made.output;
    const CommandRun run = RunCheck(root_.path(), {"--all", folder});
    EXPECT_EQ(run.exit_code, 0) << "variant " << n << "\n" << run.output;
  }
}
#endif

}  // namespace
}  // namespace vl40::check::test

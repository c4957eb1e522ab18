// The four commands as a user meets them on the command line: --help and --version on
// standard output, wrong usage reported on standard error under the command's name, and
// the progress line of the long-running ones shown on a terminal only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/command_run.h"
#include "vl40_version.h"

namespace vl40::tools::test {
namespace {

struct Command {
  const char* name;
  const char* path;
};

constexpr Command kCommands[] = {
    {"vl40-odbc", VL40_ODBC_COMMAND},
    {"vl40-mkcompany", VL40_MKCOMPANY_COMMAND},
    {"vl40-check", VL40_CHECK_COMMAND},
    {"vl40-logctl", VL40_LOGCTL_COMMAND},
};

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

TEST(CommandLineTest, HelpAndVersionGoToStandardOutput) {
  Scratch scratch;
  for (const Command& command : kCommands) {
    SCOPED_TRACE(command.name);
    for (const char* help : {"--help", "-h"}) {
      const CommandRun run = RunCommand({command.path, help}, ErrorTo::kFile, scratch);
      EXPECT_EQ(run.status, 0) << help << "\n" << run.err;
      EXPECT_TRUE(StartsWith(run.out, std::string("usage: ") + command.name + " ")) << help << "\n"
                                                                                    << run.out;
      EXPECT_NE(run.out.find("--version"), std::string::npos) << help << "\n" << run.out;
      EXPECT_EQ(run.err, "") << help;
    }
    const CommandRun version = RunCommand({command.path, "--version"}, ErrorTo::kFile, scratch);
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, std::string(command.name) + " " + VL40_VERSION + "\n");
    EXPECT_EQ(version.err, "");
  }
}

// Wrong usage: exit code 2, nothing on standard output, and standard error opens with
// the command's name and says what was wrong.
TEST(CommandLineTest, WrongUsageIsReportedOnStandardErrorUnderTheCommandsName) {
  Scratch scratch;
  const struct {
    std::vector<std::string> args;
    const char* says;
  } kCases[] = {
      {{"--no-such-option"}, "unknown option"},
      {{"--version-please"}, "unknown option"},
      {{}, "no "},  // no command, no folder
  };
  for (const Command& command : kCommands) {
    SCOPED_TRACE(command.name);
    for (const auto& c : kCases) {
      std::vector<std::string> args{command.path};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const CommandRun run = RunCommand(args, ErrorTo::kFile, scratch);
      const std::string shown = c.args.empty() ? "(nothing)" : c.args[0];
      EXPECT_EQ(run.status, 2) << shown << "\n" << run.err;
      EXPECT_EQ(run.out, "") << shown;
      EXPECT_TRUE(StartsWith(run.err, std::string(command.name) + ": ")) << shown << "\n"
                                                                         << run.err;
      EXPECT_NE(run.err.find(c.says), std::string::npos) << shown << "\n" << run.err;
    }
  }
}

// Option values and commands that vl40-odbc refuses before it touches any configuration.
TEST(CommandLineTest, OdbcNamesWhatIsWrongWithItsArguments) {
  Scratch scratch;
  const struct {
    std::vector<std::string> args;
    const char* says;
  } kCases[] = {
      {{"--config"}, "--config needs a value"},
      {{"register", "--driver"}, "--driver needs a value"},
      {{"--config", scratch.Sub("config"), "--system", "register"},
       "--config and --system exclude each other"},
      {{"add", "Books"}, "wrong number of arguments for add"},
      {{"remove"}, "wrong number of arguments for remove"},
      {{"frobnicate"}, "unknown command frobnicate"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args{VL40_ODBC_COMMAND};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CommandRun run = RunCommand(args, ErrorTo::kFile, scratch);
    EXPECT_EQ(run.status, 2) << c.says;
    EXPECT_EQ(run.out, "") << c.says;
    EXPECT_TRUE(StartsWith(run.err, std::string("vl40-odbc: ") + c.says)) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(scratch.Sub("config")));
}

// Run from its build tree, the command registers the driver built with it.
TEST(CommandLineTest, OdbcHelpNamesTheBuildTreesDriverFromTheBuildTree) {
  Scratch scratch;
  const CommandRun run = RunCommand({VL40_ODBC_COMMAND, "--help"}, ErrorTo::kFile, scratch);
  EXPECT_NE(run.out.find(std::string("registered by default: ") + VL40_BUILD_DRIVER_FILE + "\n"),
            std::string::npos)
      << run.out;
}

// The generator's and the check's runs over one company, with standard error a file
// and then a terminal.
class CommandProgressTest : public ::testing::Test {
 protected:
  CommandRun Generate(ErrorTo err_to, const std::string& folder) {
    return RunCommand({VL40_MKCOMPANY_COMMAND, folder}, err_to, scratch_);
  }
  CommandRun Check(ErrorTo err_to, const std::string& folder) {
    return RunCommand({VL40_CHECK_COMMAND, folder}, err_to, scratch_);
  }

  Scratch scratch_;
};

TEST_F(CommandProgressTest, NothingButResultsWhenStandardErrorIsNotATerminal) {
  const std::string folder = scratch_.Sub("company");
  const CommandRun made = Generate(ErrorTo::kFile, folder);
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_TRUE(StartsWith(made.out, folder + ": ")) << made.out;
  EXPECT_EQ(made.err, "");
  const CommandRun checked = Check(ErrorTo::kFile, folder);
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_EQ(checked.out, folder + ": no faults found\n");
  EXPECT_EQ(checked.err, "");
}

// On a terminal: one line, rewritten in place (no line end), that names the command and
// what it is doing, and that is wiped at the end; standard output is as without it.
TEST_F(CommandProgressTest, OneLineRewrittenInPlaceAndWipedOnATerminal) {
  const std::string folder = scratch_.Sub("company");
  const struct {
    const char* what;
    std::string err_starts;
    CommandRun run;
    std::string out_starts;
  } kCases[] = {
      // In this order: the check reads the company the generator wrote.
      {"generator", "\rvl40-mkcompany: writing ", Generate(ErrorTo::kTerminal, folder),
       folder + ": "},
      {"check", "\rvl40-check: checking ", Check(ErrorTo::kTerminal, folder),
       folder + ": no faults found\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.run.status, 0) << c.run.err;
    EXPECT_TRUE(StartsWith(c.run.err, c.err_starts)) << c.run.err;
    EXPECT_EQ(c.run.err.find('\n'), std::string::npos) << c.run.err;
    EXPECT_EQ(Screen(c.run.err), std::vector<std::string>{""}) << c.run.err;
    EXPECT_TRUE(StartsWith(c.run.out, c.out_starts)) << c.run.out;
  }
}

// The count of a large company's splits; at most a few lines a second.
TEST_F(CommandProgressTest, CountsSplitsOfALargeCompany) {
  const std::string folder = scratch_.Sub("large");
  const auto start = std::chrono::steady_clock::now();
  const CommandRun run = RunCommand({VL40_MKCOMPANY_COMMAND, "--scale", "20000", folder},
                                    ErrorTo::kTerminal, scratch_);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("\rvl40-mkcompany: writing splits 0/20000"), std::string::npos) << run.err;
  // Every step shows at once when it starts (a dozen of them); counts within a step wait
  // their turn.
  size_t lines = 0;
  for (size_t at = run.err.find("\rvl40"); at != std::string::npos;
       at = run.err.find("\rvl40", at + 1)) {
    ++lines;
  }
  EXPECT_LE(static_cast<double>(lines), 16 + seconds * 4 + 1) << run.err;
  EXPECT_EQ(Screen(run.err), std::vector<std::string>{""}) << run.err;
}

// A failure ends the progress line before its message, which stands on a line of its
// own.
TEST_F(CommandProgressTest, WipedBeforeAFailureIsReported) {
  const std::string file = scratch_.Sub("plain-file");
  std::ofstream(file) << "not a folder";
  const CommandRun run = Generate(ErrorTo::kTerminal, file);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  const size_t message = run.err.find("vl40-mkcompany: cannot create folder");
  ASSERT_NE(message, std::string::npos) << run.err;
  EXPECT_TRUE(StartsWith(run.err, "\rvl40-mkcompany: writing ")) << run.err;
  EXPECT_EQ(Screen(run.err.substr(0, message)), std::vector<std::string>{""}) << run.err;
  const std::vector<std::string> screen = Screen(run.err);
  ASSERT_EQ(screen.size(), 2u) << run.err;
  EXPECT_TRUE(StartsWith(screen[0], "vl40-mkcompany: cannot create folder")) << screen[0];
}

}  // namespace
}  // namespace vl40::tools::test

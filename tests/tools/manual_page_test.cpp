// The manual pages in docs/man against the commands they describe: every option a
// command's --help names is in its page, the page has the sections a reader looks for,
// options are written with minus signs, and man reads the page without a warning.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <string_view>

#include "tools/command_run.h"

namespace vl40::tools::test {
namespace {

struct Page {
  const char* command;
  const char* path;
};

constexpr Page kPages[] = {
    {"vl40-odbc", VL40_ODBC_COMMAND},
    {"vl40-mkcompany", VL40_MKCOMPANY_COMMAND},
    {"vl40-check", VL40_CHECK_COMMAND},
    {"vl40-logctl", VL40_LOGCTL_COMMAND},
};

std::string PagePath(const char* command) {
  return std::string(VL40_SOURCE_DIR) + "/docs/man/" + command + ".1";
}

// Roff's minus sign for every '-' of an option as typed.
std::string Escaped(const std::string& option) {
  std::string escaped;
  for (const char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
  return escaped;
}

TEST(ManualPageTest, EveryOptionOfTheUsageIsInThePage) {
  Scratch scratch;
  const std::regex option_pattern("(^|[^A-Za-z0-9-])(--?[a-z][a-z-]*)");
  for (const Page& page : kPages) {
    SCOPED_TRACE(page.command);
    const std::string text = ReadAll(PagePath(page.command));
    ASSERT_FALSE(text.empty()) << PagePath(page.command);
    const CommandRun help = RunCommand({page.path, "--help"}, ErrorTo::kFile, scratch);
    ASSERT_EQ(help.status, 0);
    std::set<std::string> options;
    for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), option_pattern);
         it != std::sregex_iterator(); ++it) {
      options.insert((*it)[2].str());
    }
    EXPECT_TRUE(options.count("--help") == 1 && options.count("--version") == 1) << help.out;
    for (const std::string& option : options) {
      EXPECT_NE(text.find(Escaped(option)), std::string::npos) << option << " is not in the page";
    }
  }
}

TEST(ManualPageTest, PagesHaveTheirSectionsAndMinusSigns) {
  const char* const kSections[] = {".SH NAME",     ".SH SYNOPSIS",    ".SH DESCRIPTION",
                                   ".SH OPTIONS",  ".SH EXIT STATUS", ".SH ENVIRONMENT",
                                   ".SH EXAMPLES", ".SH SEE ALSO"};
  for (const Page& page : kPages) {
    SCOPED_TRACE(page.command);
    const std::string text = ReadAll(PagePath(page.command));
    ASSERT_FALSE(text.empty()) << PagePath(page.command);
    size_t last = 0;
    for (const char* section : kSections) {
      const size_t at = text.find(std::string("\n") + section + "\n");
      EXPECT_NE(at, std::string::npos) << section;
      if (at == std::string::npos) continue;
      EXPECT_GT(at, last) << section << " is out of order";
      last = at;
    }
    EXPECT_NE(text.find(".SH NAME\n" + Escaped(page.command) + " \\- "), std::string::npos);
    // A bare '-' prints as a hyphen, which cannot be typed back: an option (a word that
    // starts with '-') is written with minus signs.
    size_t line_number = 0;
    for (size_t start = 0; start < text.size();) {
      const size_t end = std::min(text.find('\n', start), text.size());
      const std::string line = text.substr(start, end - start);
      ++line_number;
      for (size_t i = 0; i < line.size(); ++i) {
        const bool word_start =
            i == 0 || std::string_view(" [(|=").find(line[i - 1]) != std::string_view::npos;
        EXPECT_FALSE(line[i] == '-' && word_start) << "line " << line_number << ": " << line;
      }
      start = end + 1;
    }
  }
}

TEST(ManualPageTest, ManReadsEachPageWithoutAWarning) {
  if (!std::filesystem::exists("/usr/bin/man")) GTEST_SKIP() << "man is not installed";
  Scratch scratch;
  for (const Page& page : kPages) {
    SCOPED_TRACE(page.command);
    const CommandRun run = RunCommand(
        {"/usr/bin/man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", PagePath(page.command)},
        ErrorTo::kFile, scratch);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(run.out.empty());
  }
}

}  // namespace
}  // namespace vl40::tools::test

// Version strings and their order.
#include "updater/version.h"

#include <gtest/gtest.h>

namespace vl40::updater {
namespace {

TEST(VersionTest, ParsesParts) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"18.2.0.5", "18.2.0.5"},
      {"18.1", "18.1.0.0"},  // missing parts are 0, not the last number moved to the end
      {"18", "18.0.0.0"},
      {"", "0.0.0.0"},
      {" 18. 2.x.7abc", "18.2.0.7"},  // atol-like: blanks skipped, no digits reads as 0
      {"18..3", "18.0.3.0"},
      {"18.2.0.5.9", "18.2.0.5"},  // beyond the fourth part is ignored
      {"-1.2", "0.2.0.0"},
      {"70000.1", "70000.1.0.0"},
      {"99999999999999999999999.1", "18446744073709551615.1.0.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatVersion(ParseVersion(c.text)), c.expected) << c.text;
}

TEST(VersionTest, ComparesPartByPart) {
  struct Case {
    const char* lower;
    const char* higher;
  } cases[] = {
      {"18.1", "18.1.0.1"},
      {"18.2.0.5", "18.3"},
      {"17.9.9.9", "18"},
      // A part above 65535 stays in its place instead of carrying into the part before.
      {"18.0.65536.0", "18.1.0.0"},
      {"1.70000", "2.0"},
      {"18.0.0.65536", "18.0.1.0"},
  };
  for (const Case& c : cases) {
    EXPECT_LT(ParseVersion(c.lower), ParseVersion(c.higher)) << c.lower << " < " << c.higher;
    EXPECT_GT(ParseVersion(c.higher), ParseVersion(c.lower)) << c.higher << " > " << c.lower;
  }
  EXPECT_EQ(ParseVersion("18.1"), ParseVersion("18.1.0.0"));
  EXPECT_EQ(ParseVersion("018.01"), ParseVersion("18.1.0"));
}

}  // namespace
}  // namespace vl40::updater

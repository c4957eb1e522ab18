// Password encoding and matching as the logon uses them.
#include "develop/password.h"

#include <gtest/gtest.h>

namespace vl40::develop {
namespace {

TEST(PasswordTest, EncodesDeterministicallyAsHex) {
  const auto a = PasswordEncoder("secret");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->size(), kEncodedPasswordLength);
  EXPECT_EQ(a->find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(PasswordEncoder("secret"), a);
  EXPECT_NE(PasswordEncoder("Secret"), a);  // passwords are case-sensitive
  EXPECT_NE(PasswordEncoder(""), a);
}

TEST(PasswordTest, MatchRules) {
  const std::string stored = *PasswordEncoder("letmein");
  std::string lower = stored;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Case {
    std::string typed;
    std::string stored;
    bool match;
  } cases[] = {
      {"", "", true},                  // no password set, none typed
      {"", "   ", true},               // a blank stored field is no password
      {"x", "", false},                // typed but none stored
      {"", stored, false},             // stored but none typed
      {"letmein", stored, true},
      {"letmein", lower, true},        // stored hex compared ignoring case
      {"letmein", stored + "  ", true},  // field padding ignored
      {"letmeout", stored, false},
      {"letmein", "letmein", false},   // a clear-text field never matches
  };
  for (const Case& c : cases)
    EXPECT_EQ(PasswordMatch(c.typed, c.stored), c.match) << c.typed << " vs " << c.stored;
}

}  // namespace
}  // namespace vl40::develop

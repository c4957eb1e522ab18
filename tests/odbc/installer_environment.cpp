// Puts the in-memory installer in force for the whole unit-test program, and empties
// it before every test, so that no test reads or writes a real odbc.ini.
#include <gtest/gtest.h>

#include "fake_installer.h"

namespace vl40::odbc::test {

FakeInstaller& TestInstaller() {
  static FakeInstaller installer;
  return installer;
}

namespace {

class InstallerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { SetInstaller(&TestInstaller()); }
  void TearDown() override { SetInstaller(nullptr); }
};

class ClearInstaller : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { TestInstaller().Clear(); }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new InstallerEnvironment);

[[maybe_unused]] const bool kListener = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ClearInstaller);
  return true;
}();

}  // namespace
}  // namespace vl40::odbc::test

// The regsvr32 stand-in: libraries registered in the registry file and unregistered with
// /u; what is not a PE library fails to load; its options and messages.
#include "updater/regsvr32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mkpe/pe_builder.h"
#include "platform/machine_root.h"
#include "support/temp_root.h"

namespace vl40::updater {
namespace {

namespace fs = std::filesystem;

class Regsvr32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = root_.path() + "/drive_c/Program Files/Vorn";
    fs::create_directories(folder_);
    pe::PeOptions library;
    library.library = true;
    ASSERT_TRUE(pe::WritePe(folder_ + "/Vorn Server.dll", pe::BuildPe(library)));
    library.pe32_plus = true;
    ASSERT_TRUE(pe::WritePe(folder_ + "/Server64.dll", pe::BuildPe(library)));
    ASSERT_TRUE(pe::WritePe(folder_ + "/Vorn.exe", pe::BuildPe(pe::PeOptions{})));
    std::ofstream(folder_ + "/Notes.dll") << "not a library at all\n";
  }

  // Runs the stand-in; its exit code, and its messages in *said.
  int Run(const std::vector<std::string>& args, std::string* said = nullptr) {
    std::FILE* out = std::tmpfile();
    const int rc = Regsvr32Main(args, out);
    std::rewind(out);
    std::string text;
    char buffer[512];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, out)) > 0) text.append(buffer, got);
    std::fclose(out);
    if (said != nullptr) *said = text;
    return rc;
  }

  static std::optional<std::string> Record(const std::string& path) {
    return platform::RegGetString(kRegisteredServersKey, path);
  }

  test::TempMachineRoot root_;
  std::string folder_;
};

TEST_F(Regsvr32Test, RegistersAndUnregistersLibrariesByTheirWindowsPath) {
  std::string said;
  EXPECT_EQ(Run({"/s", "c:\\program files\\VORN\\vorn server.dll"}, &said), kRegsvr32Ok);
  EXPECT_EQ(said, "");
  // Recorded under the file's own spelling, found again whatever the spelling asked.
  EXPECT_EQ(Record("C:\\Program Files\\Vorn\\Vorn Server.dll"), "registered");
  EXPECT_EQ(Record("C:\\PROGRAM FILES\\VORN\\VORN SERVER.DLL"), "registered");

  EXPECT_EQ(Run({"C:\\Program Files\\Vorn\\Server64.dll"}, &said), kRegsvr32Ok);
  EXPECT_EQ(said, "DllRegisterServer in C:\\Program Files\\Vorn\\Server64.dll succeeded.\n");
  EXPECT_EQ(Record("C:\\Program Files\\Vorn\\Server64.dll"), "registered");

  EXPECT_EQ(Run({"-U", "-S", "C:\\Program Files\\Vorn\\Vorn Server.dll"}), kRegsvr32Ok);
  EXPECT_EQ(Record("C:\\Program Files\\Vorn\\Vorn Server.dll"), std::nullopt);
  EXPECT_EQ(Record("C:\\Program Files\\Vorn\\Server64.dll"), "registered");
  // Unregistering what is not registered succeeds, as a library's own entry would.
  EXPECT_EQ(Run({"/u", "/s", "C:\\Program Files\\Vorn\\Vorn Server.dll"}), kRegsvr32Ok);
  // /n /i: only the install entry runs, which records nothing.
  EXPECT_EQ(Run({"/n", "/i:user", "/s", "C:\\Program Files\\Vorn\\Vorn Server.dll"}), kRegsvr32Ok);
  EXPECT_EQ(Record("C:\\Program Files\\Vorn\\Vorn Server.dll"), std::nullopt);
}

TEST_F(Regsvr32Test, WhatIsNoLibraryFailsToLoadAndRecordsNothing) {
  const std::string cases[] = {
      "C:\\Program Files\\Vorn\\Vorn.exe",     // a program, not a library
      "C:\\Program Files\\Vorn\\Notes.dll",    // not a PE file
      "C:\\Program Files\\Vorn\\Missing.dll",  // no file
      "C:\\Program Files\\Vorn",               // a folder
      "C:\\Program Files\\..\\Vorn\\Vorn Server.dll",
      "relative.dll",
  };
  for (const std::string& name : cases) {
    std::string said;
    EXPECT_EQ(Run({name}, &said), kRegsvr32LoadFailed) << name;
    EXPECT_NE(said.find("The module \"" + name + "\" failed to load."), std::string::npos) << said;
    EXPECT_EQ(Run({"/s", name}, &said), kRegsvr32LoadFailed) << name;
    EXPECT_EQ(said, "") << name;
  }
  EXPECT_FALSE(fs::exists(root_.path() + "/registry.ini"));
  // One bad library among good ones fails the run; the good ones are still registered.
  EXPECT_EQ(
      Run({"/s", "C:\\Program Files\\Vorn\\Notes.dll", "C:\\Program Files\\Vorn\\Server64.dll"}),
      kRegsvr32LoadFailed);
  EXPECT_EQ(Record("C:\\Program Files\\Vorn\\Server64.dll"), "registered");
}

TEST_F(Regsvr32Test, WrongArgumentsAreRefused) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{},
                                             {"/s"},
                                             {"/x", "C:\\Program Files\\Vorn\\Server64.dll"},
                                             {"/n", "C:\\Program Files\\Vorn\\Server64.dll"}}) {
    std::string said;
    EXPECT_EQ(Run(args, &said), kRegsvr32BadArguments);
    EXPECT_NE(said.find("usage: regsvr32"), std::string::npos) << said;
  }
  EXPECT_EQ(Record("C:\\Program Files\\Vorn\\Server64.dll"), std::nullopt);
}

TEST(Regsvr32Name, IsTheProgramNameInAnyCaseAndFolder) {
  EXPECT_TRUE(IsRegsvr32Name("regsvr32"));
  EXPECT_TRUE(IsRegsvr32Name("/usr/lib/vl40/REGSVR32.EXE"));
  EXPECT_TRUE(IsRegsvr32Name("Regsvr32.exe"));
  EXPECT_FALSE(IsRegsvr32Name("mendor"));
  EXPECT_FALSE(IsRegsvr32Name("regsvr32.exe.bak"));
  EXPECT_FALSE(IsRegsvr32Name("/tmp/regsvr32/mendor"));
}

}  // namespace
}  // namespace vl40::updater

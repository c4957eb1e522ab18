// The update run in this process, with its waits and services replaced: the PDF printer
// driver taken out before the copy and put back after it, in order, with the installer's
// pause; and nothing of it after a failed copy.
#include "updater/update_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/machine_root.h"
#include "support/file_contents.h"
#include "support/temp_root.h"

namespace vl40::updater {
namespace {

namespace fs = std::filesystem;

class UpdateRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_ = root_.path() + "/drive_c/Program Files/Vorn";
    system_ = root_.path() + "/windows/system32";
    package_ = root_.path() + "/drive_c/Package";
    for (const std::string& folder : {install_, system_ + "/wbem", package_})
      fs::create_directories(folder);
    ASSERT_TRUE(platform::RegSetString(
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vorn.exe",
        "InstallLocation", "C:\\Program Files\\Vorn\\"));
    for (const char* name : {"wbem/framedyn.dll", "vnrep32.dll", "CDIntf.dll"})
      std::ofstream(system_ + "/" + name) << name;
    for (const char* name : {"CDIntf.dll", "pdfInstall.bat", "Install.bat"})
      std::ofstream(package_ + "/" + name) << "new " << name;
  }

  int Run(const std::string& manifest, std::vector<std::string> answers) {
    std::ofstream(package_ + "/INSTALL.INI") << manifest;
    prompts_ = std::make_unique<ScriptedPrompts>(std::move(answers));
    services_.prompts = prompts_.get();
    services_.progress = &progress_;
    services_.isAdministrator = [] { return true; };
    services_.processes = [] { return std::vector<platform::ProcessEntry>{}; };
    services_.pacing.sleep = [this](std::chrono::milliseconds time) {
      events_.push_back("wait " + std::to_string(time.count()));
    };
    return RunUpdate(package_, services_);
  }

  // The transcript's run lines and the waits, in the order they happened.
  std::vector<std::string> Steps() const {
    std::vector<std::string> steps;
    size_t wait = 0;
    for (const std::string& line : prompts_->transcript()) {
      if (!line.starts_with("run\t")) continue;
      steps.push_back(line.substr(4));
      // The only wait follows the driver's installer.
      if (line.find("pdfInstall.bat") != std::string::npos && wait < events_.size())
        steps.push_back(events_[wait++]);
    }
    return steps;
  }

  test::TempMachineRoot root_;
  std::string install_, system_, package_;
  std::unique_ptr<ScriptedPrompts> prompts_;
  UpdateProgress progress_;
  UpdateServices services_;
  std::vector<std::string> events_;
};

constexpr const char* kPdfManifest =
    "[Program]\nInstallPDF=1\nFileCount=3\n"
    "[File1]\nFileName=CDIntf.dll\nDestinationDir=1\nCopyPolicy=forceOverwrite\n"
    "[File2]\nFileName=pdfInstall.bat\nDestinationDir=1\n"
    "[File3]\nFileName=Install.bat\nDestinationDir=1\n";

TEST_F(UpdateRunTest, PdfDriverComesOutBeforeTheCopyAndGoesBackAfterIt) {
  ASSERT_EQ(Run(kPdfManifest, {"yes", "ok"}), 0) << progress_.text();
  EXPECT_EQ(Steps(), (std::vector<std::string>{
                         "regsvr32 /u /s \"C:\\Windows\\system32\\CDIntf.dll\"",
                         "regsvr32 /u /s \"C:\\Windows\\system32\\CDIntf250.dll\"",
                         "C:\\Windows\\system32\\pdfInstall.bat",
                         "wait 7000",
                         "regsvr32 /s \"C:\\Windows\\system32\\CDIntf.dll\"",
                         "regsvr32 /s \"C:\\Windows\\system32\\CDIntf250.dll\"",
                         "regsvr32 /s \"C:\\Windows\\system32\\CDIntf210.dll\"",
                         "regsvr32 /s \"C:\\Windows\\system32\\CDIntf251.dll\"",
                     }));
  // The old library went before the copy and the package's came in; the batch files are
  // gone once used; the report engine's library was kept aside before anything changed.
  const std::string& out = progress_.text();
  EXPECT_LT(out.find("deleted C:\\Windows\\system32\\CDIntf.dll"),
            out.find("copied C:\\Windows\\system32\\CDIntf.dll"));
  EXPECT_EQ(test::FileContents(system_ + "/CDIntf.dll"), "new CDIntf.dll");
  EXPECT_FALSE(fs::exists(system_ + "/pdfInstall.bat"));
  EXPECT_FALSE(fs::exists(system_ + "/Install.bat"));
  EXPECT_EQ(test::FileContents(system_ + "/vnrep32OLD.dll"), "vnrep32.dll");
  EXPECT_EQ(test::FileContents(system_ + "/framedyn.dll"), "wbem/framedyn.dll");
}

TEST_F(UpdateRunTest, AFailedCopyLeavesTheDriverOut) {
  const std::string manifest =
      std::string(kPdfManifest) + "[File4]\nFileName=Missing.dll\nDestinationDir=0\n";
  ASSERT_EQ(Run(manifest, {"yes", "no", "ok"}), 1) << progress_.text();
  EXPECT_EQ(Steps(), (std::vector<std::string>{
                         "regsvr32 /u /s \"C:\\Windows\\system32\\CDIntf.dll\"",
                         "regsvr32 /u /s \"C:\\Windows\\system32\\CDIntf250.dll\"",
                     }));
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(prompts_->transcript().back(), "box\tVorn Software Update\tInstallation failed.\tok");
}

}  // namespace
}  // namespace vl40::updater

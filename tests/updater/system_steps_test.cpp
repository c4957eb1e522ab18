// The updater's system steps: quoting of built command lines, services stopped and started
// with their messages and limit, the manifest's folders, the PDF printer driver's steps.
#include "updater/system_steps.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/machine_root.h"
#include "platform/services.h"
#include "platform/win_error.h"
#include "support/file_contents.h"
#include "support/temp_root.h"
#include "updater/launcher.h"
#include "updater/progress.h"

namespace vl40::updater {
namespace {

namespace fs = std::filesystem;

// Each text is round-tripped: quoted, placed between "p" and "next", then split back. The
// neighbours catch a quote that ends too early or swallows the next argument, as a trailing
// backslash left undoubled before the closing quote would.
TEST(QuoteWindowsArgument, EveryTextComesBackWholeThroughTheWindowsRules) {
  // The empty text must still come back as its own argument, so its quoted form cannot be empty;
  // the last entry holds shell characters that must pass through unchanged.
  const std::vector<std::string> texts = {
      "",
      "plain",
      "two words",
      "Z:\\tmp\\package\\",  // a folder's trailing backslash before the closing quote
      "C:\\a\\\\b\\\\",
      "say \"hi\"",
      "back\\\"slash quote",
      "\\\\\"\"\\",
      "tab\there",
      "a;b|c&d $(x) `y` >z",
  };
  for (const std::string& text : texts) {
    const std::string quoted = QuoteWindowsArgument(text);
    EXPECT_EQ(SplitWindowsCommandLine("p " + quoted + " next"),
              (std::vector<std::string>{"p", text, "next"}))
        << "text: " << text << " quoted: " << quoted;
  }
  // A path holding a space comes back wrapped whole in one pair of double quotes.
  EXPECT_EQ(QuoteWindowsArgument("C:\\Program Files\\Vorn\\X.dll"),
            "\"C:\\Program Files\\Vorn\\X.dll\"");
  // The second argument adds /u ahead of /s; either way the path is quoted as QuoteWindowsArgument
  // quotes it.
  EXPECT_EQ(RegisterCommand("C:\\Program Files\\Vorn\\X.dll", false),
            "regsvr32 /s \"C:\\Program Files\\Vorn\\X.dll\"");
  EXPECT_EQ(RegisterCommand("C:\\Windows\\system32\\CDIntf.dll", true),
            "regsvr32 /u /s \"C:\\Windows\\system32\\CDIntf.dll\"");
}

// Services whose answers a test scripts: each look at a service takes the next state of
// its list (the last one stays).
class ScriptedServices : public ServiceControl {
 public:
  // The answer to a stop or start request, per service; operator[] reads a name not in the map as
  // false, i.e. refused.
  std::map<std::string, bool> accepts;
  // Each service's scripted states, oldest first; see State for how they are used up.
  std::map<std::string, std::deque<uint32_t>> states;
  // Every request in the order made, so a test can check that each name was asked, refused or not.
  std::vector<std::string> calls;

  bool RequestStop(const std::string& name) override {
    calls.push_back("stop " + name);
    return accepts[name];
  }
  bool RequestStart(const std::string& name) override {
    calls.push_back("start " + name);
    return accepts[name];
  }
  // operator[] gives an unscripted name an empty list, so it reads as nullopt, a service that is
  // not there. The front is popped only while more than one state remains, so the last state
  // repeats for every later look.
  std::optional<uint32_t> State(const std::string& name) override {
    std::deque<uint32_t>& list = states[name];
    if (list.empty()) return std::nullopt;
    const uint32_t state = list.front();
    if (list.size() > 1) list.pop_front();
    return state;
  }
};

// Records each requested pause instead of sleeping, so tests run at once and can count the polls.
struct CountedSleep {
  std::vector<std::chrono::milliseconds> slept;
  // Limit defaults to 5000 ms; the lambda captures this, so the CountedSleep must outlive every
  // Pacing it makes.
  Pacing Make(std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    Pacing pacing;
    pacing.serviceLimit = limit;
    pacing.sleep = [this](std::chrono::milliseconds time) { slept.push_back(time); };
    return pacing;
  }
};

TEST(Services, StopAndStartWriteTheirMessagesAndPollEverySecond) {
  ScriptedServices control;
  control.accepts = {{"VornSync", true}, {"Refused", false}};
  control.states["VornSync"] = {platform::kServiceStopPending, platform::kServiceStopPending,
                                platform::kServiceStopped};
  CountedSleep sleeps;
  UpdateProgress progress;
  // Refused declines the request and writes nothing; VornSync shows pending twice, then stopped,
  // giving three dots.
  StopServices({"VornSync", "Refused"}, control, progress, sleeps.Make());
  EXPECT_EQ(progress.text(), "Stopping VornSync...\nVornSync stopped.\n");
  // Three one-second pauses, one for each dot written after "Stopping VornSync".
  EXPECT_EQ(sleeps.slept, std::vector<std::chrono::milliseconds>(3, std::chrono::seconds(1)));

  // A fresh script for the start: one pending look, then running, so two dots.
  control.states["VornSync"] = {platform::kServiceStartPending, platform::kServiceRunning};
  UpdateProgress started;
  // Reuses the same CountedSleep, so its pauses add to the stop's; they are not checked again.
  StartServices({"VornSync", "Refused"}, control, started, sleeps.Make());
  EXPECT_EQ(started.text(), "Srarting VornSync..\nVornSync started.\n");
  // Refused is still asked both times; each list is worked in the order given.
  EXPECT_EQ(control.calls, (std::vector<std::string>{"stop VornSync", "stop Refused",
                                                     "start VornSync", "start Refused"}));
}

TEST(Services, AServiceThatEndsElsewhereOrStaysPendingHasFailed) {
  struct Case {
    const char* what;
    std::deque<uint32_t> states;
    bool stop;
    const char* text;
  };
  // Failure cases: after an accepted request, a state other than the target (running while
  // stopping, stopped while starting), no state at all, or pending until the limit runs out.
  const Case cases[] = {
      {"stopped into running",
       {platform::kServiceRunning},
       true,
       "Stopping S.\nS failed to stop.\n"},
      {"gone while stopping", {}, true, "Stopping S.\nS failed to stop.\n"},
      {"pending for ever",
       {platform::kServiceStopPending},
       true,
       "Stopping S......\nS failed to stop.\n"},
      {"start ends stopped",
       {platform::kServiceStartPending, platform::kServiceStopped},
       false,
       "Srarting S..\nS failed to start.\n"},
      {"start pending for ever",
       {platform::kServiceStartPending},
       false,
       "Srarting S......\nS failed to start.\n"},
  };
  for (const Case& c : cases) {
    ScriptedServices control;
    control.accepts["S"] = true;
    control.states["S"] = c.states;
    CountedSleep sleeps;
    UpdateProgress progress;
    // A limit of five looks: the period after the name, then one for each pending look.
    const Pacing pacing = sleeps.Make(std::chrono::seconds(5));
    if (c.stop) {
      StopServices({"S"}, control, progress, pacing);
    } else {
      StartServices({"S"}, control, progress, pacing);
    }
    EXPECT_EQ(progress.text(), c.text) << c.what;
    // At most five pauses, so polling ends at the limit even though the scripted last state
    // repeats for ever.
    EXPECT_LE(sleeps.slept.size(), 5u) << c.what;
  }
}

// RegistryServiceControl keeps service state as registry values under the temporary machine root.
TEST(Services, TheRegistryFileHoldsTheirState) {
  test::TempMachineRoot root;
  const std::string key = std::string(platform::kServicesKey) + "VornSync";
  ASSERT_TRUE(platform::RegSetDword(key, "State", platform::kServiceRunning));
  // Idle has a Start value but no State value; it reads as stopped, so stopping it writes no
  // message.
  ASSERT_TRUE(platform::RegSetString(std::string(platform::kServicesKey) + "Idle", "Start", "3"));

  CountedSleep sleeps;
  RegistryServiceControl control;
  UpdateProgress progress;
  StopServices({"VornSync", "Idle", "Missing"}, control, progress, sleeps.Make());
  EXPECT_EQ(progress.text(), "Stopping VornSync.\nVornSync stopped.\n");
  EXPECT_EQ(platform::RegGetDword(key, "State"), platform::kServiceStopped);
  EXPECT_EQ(platform::QueryServiceState("Idle"), platform::kServiceStopped);
  EXPECT_EQ(platform::QueryServiceState("Missing"), std::nullopt);
  // Stopping a missing service neither reports it nor creates its key.
  EXPECT_FALSE(platform::RegKeyExists(std::string(platform::kServicesKey) + "Missing"));

  UpdateProgress started;
  StartServices({"VornSync", "Idle", "Missing"}, control, started, sleeps.Make());
  // Idle is started because it read as stopped; Missing is skipped silently again.
  EXPECT_EQ(started.text(),
            "Srarting VornSync.\nVornSync started.\nSrarting Idle.\nIdle started.\n");
  EXPECT_EQ(platform::QueryServiceState("VornSync"), platform::kServiceRunning);
  // A second start of a running service returns the already-running error.
  EXPECT_EQ(platform::StartService("VornSync"), platform::kErrorServiceAlreadyRunning);
  EXPECT_EQ(platform::StopService("Missing"), platform::kErrorServiceDoesNotExist);
  // A name holding a backslash reads as no service, not as a path to another key.
  EXPECT_EQ(platform::QueryServiceState("Vorn\\Sync"), std::nullopt);
}

TEST(ManifestDirectories, AreCreatedWithTheWindowsTokenReplaced) {
  test::TempMachineRoot root;
  UpdateProgress progress;
  CreateManifestDirectories({"CSIDL_WINDOWS\\Vorn\\Fonts", "C:\\Vorn Data\\Exports\\2024",
                             "C:\\..\\outside", "relative\\folder", "CSIDL_WINDOWS"},
                            progress);
  EXPECT_TRUE(fs::is_directory(root.path() + "/windows/Vorn/Fonts"));
  EXPECT_TRUE(fs::is_directory(root.path() + "/drive_c/Vorn Data/Exports/2024"));
  EXPECT_FALSE(fs::exists(root.path() + "/outside"));
  EXPECT_FALSE(fs::exists(root.path() + "/relative"));
  // The two refused paths are said, the others are not.
  EXPECT_NE(progress.text().find("failed to create C:\\..\\outside"), std::string::npos);
  EXPECT_NE(progress.text().find("failed to create relative\\folder"), std::string::npos);
  // Folders created without trouble write nothing to the progress text.
  EXPECT_EQ(progress.text().find("Fonts"), std::string::npos);
}

class PdfDriverTest : public ::testing::Test {
 protected:
  // Each file holds its own name, so a check can tell which file was copied where.
  void SetUp() override {
    system_ = root_.path() + "/windows/system32";
    fs::create_directories(system_ + "/wbem");
    for (const char* name : {"wbem/framedyn.dll", "CDIntf.dll", "CDIntf250.dll", "vnrep32.dll",
                             "pdfInstall.bat", "Install.bat"})
      std::ofstream(system_ + "/" + name) << name;
  }

  // Records launches instead of running them; " (waited)" marks a launch that asked to wait, and
  // none of the expected lines carry it.
  Launch Recorder() {
    return [this](const std::string& line, bool wait) {
      launched_.push_back(line + (wait ? " (waited)" : ""));
    };
  }

  test::TempMachineRoot root_;
  std::string system_;
  // Filled by the Recorder and, in the install test, by the sleep too, so waits fall in order
  // among launches.
  std::vector<std::string> launched_;
};

TEST_F(PdfDriverTest, RemovalUnregistersDeletesAndKeepsTheReportEngine) {
  UpdateProgress progress;
  RemovePdfDriver(Recorder(), progress);
  EXPECT_EQ(launched_,
            (std::vector<std::string>{"regsvr32 /u /s \"C:\\Windows\\system32\\CDIntf.dll\"",
                                      "regsvr32 /u /s \"C:\\Windows\\system32\\CDIntf250.dll\""}));
  for (const char* gone : {"framedyn.dll", "CDIntf.dll", "CDIntf250.dll"})
    EXPECT_FALSE(fs::exists(system_ + "/" + gone)) << gone;
  // The report engine's library is copied aside to vnrep32OLD.dll, and the original is left in
  // place.
  EXPECT_EQ(test::FileContents(system_ + "/vnrep32OLD.dll"), "vnrep32.dll");
  EXPECT_EQ(test::FileContents(system_ + "/vnrep32.dll"), "vnrep32.dll");
}

TEST_F(PdfDriverTest, InstallationRunsTheInstallerWaitsThenRegistersInOrder) {
  Pacing pacing;
  // Pauses go into launched_ as "wait <ms>", placing the 7000 ms pause right after the installer
  // runs.
  pacing.sleep = [&](std::chrono::milliseconds time) {
    launched_.push_back("wait " + std::to_string(time.count()));
  };
  UpdateProgress progress;
  InstallPdfDriver(Recorder(), progress, pacing);
  // CDIntf210 and CDIntf251 are registered even though SetUp never created them.
  EXPECT_EQ(launched_,
            (std::vector<std::string>{"C:\\Windows\\system32\\pdfInstall.bat", "wait 7000",
                                      "regsvr32 /s \"C:\\Windows\\system32\\CDIntf.dll\"",
                                      "regsvr32 /s \"C:\\Windows\\system32\\CDIntf250.dll\"",
                                      "regsvr32 /s \"C:\\Windows\\system32\\CDIntf210.dll\"",
                                      "regsvr32 /s \"C:\\Windows\\system32\\CDIntf251.dll\""}));
  // framedyn.dll is copied up from wbem into system32.
  EXPECT_EQ(test::FileContents(system_ + "/framedyn.dll"), "wbem/framedyn.dll");
  EXPECT_FALSE(fs::exists(system_ + "/pdfInstall.bat"));
  EXPECT_FALSE(fs::exists(system_ + "/Install.bat"));
}

}  // namespace
}  // namespace vl40::updater

// vl40-host as a person starts it: the accounts program's lock held while it runs, the
// HTTP refusals seen through a real HTTP client, and the page worked in headless Chromium
// (tests/dialogs/webhost/browser_driver.py) on a company of 2,000 customers.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "develop/company_file_set.h"
#include "dialogs/host/data_context.h"
#include "dialogs/objects/business_objects.h"
#include "mkcompany/company_generator.h"
#include "platform/machine_root.h"
#include "support/file_contents.h"
#include "support/temp_root.h"
#include "updater/prompts.h"
#include "updater/running_programs.h"

namespace vl40::test {
namespace {

namespace fs = std::filesystem;

// Path of the browser binary; the browser test skips when it is missing.
constexpr char kChromium[] = "/usr/bin/chromium";
// The prompt the updater is expected to record, with fields separated by tabs; the transcript line
// adds the scripted answer after the last tab.
const std::string kAccountsBox =
    "box\tVorn Software Update\tCannot continue while Vorn Accounts is still running. Please "
    "close the program and retry.\t";

// vl40-host run as a child with its own machine root; stopped with SIGTERM at the end.
class HostProcess {
 public:
  HostProcess(const std::string& root, const std::string& company) {
    int out[2];
    // If the pipe cannot be made no child is started: pid_ stays -1 and url() stays empty.
    if (pipe(out) != 0) return;
    pid_ = fork();
    // In the child, stdout and stderr both go into the pipe, so the parent reads everything the
    // host prints.
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      dup2(out[1], STDERR_FILENO);
      close(out[0]);
      close(out[1]);
      // VL40_ROOT points the child at the test's temporary machine root.
      setenv("VL40_ROOT", root.c_str(), 1);
      execl(VL40_HOST_COMMAND, VL40_HOST_COMMAND, company.c_str(), "--date", "31/03/2024",
            static_cast<char*>(nullptr));
      // Exits with 127 when exec fails, without running the parent's exit handlers or gtest's
      // teardown in the child.
      _exit(127);
    }
    close(out[1]);
    out_ = fdopen(out[0], "r");
    char line[512];
    // Reads the host's output line by line until the line with the local URL appears; if the
    // output ends first, url_ stays empty.
    while (out_ != nullptr && std::fgets(line, sizeof line, out_) != nullptr) {
      output_ += line;
      const std::string text = line;
      const size_t at = text.find("http://127.0.0.1:");
      if (at == std::string::npos) continue;
      // The URL runs to the end of the line, without its \r or \n.
      url_ = text.substr(at, text.find_first_of("\r\n", at) - at);
      port_ = std::stoi(url_.substr(17));
      // The token is everything after "token=" up to the end of the URL.
      token_ = url_.substr(url_.find("token=") + 6);
      break;
    }
  }
  ~HostProcess() {
    // Only a child that Stop never waited for is killed here, and it is reaped so that no zombie
    // remains.
    if (status_ == -1 && pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    // Closing the stream also closes the pipe's read end.
    if (out_ != nullptr) std::fclose(out_);
  }
  // Stops it as Ctrl+C would; the exit status (1000 + signal when killed).
  int Stop() {
    // After SIGTERM the rest of the output is read until the child closes the pipe, and only then
    // does waitpid collect the status.
    kill(pid_, SIGTERM);
    char line[512];
    while (out_ != nullptr && std::fgets(line, sizeof line, out_) != nullptr) output_ += line;
    int status = 0;
    waitpid(pid_, &status, 0);
    // A normal exit gives its code and a death by signal gives 1000 plus the signal number (1015
    // for SIGTERM), so a signal cannot be mistaken for an exit code, which is at most 255.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    return status_;
  }

  const std::string& url() const { return url_; }
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  std::string output_;
  std::string url_;
  int port_ = 0;
  std::string token_;
  int status_ = -1;
};

class HostProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    company_ = root_.path() + "/company";
    // Each test generates its own company, with default options, under its temporary root.
    company::GenerateCompany(company_, {});
  }
  TempMachineRoot root_;
  std::string company_;
};

TEST_F(HostProgramTest, TheUpdaterSeesTheAccountsProgramWhileTheHostRuns) {
  {
    HostProcess running(root_.path(), company_);
    ASSERT_NE(running.url(), "") << running.output();
    updater::ScriptedPrompts prompts({"cancel"});
    // The process list is empty, so the updater can only learn of the running host from the lock
    // it holds; the scripted cancel makes the check return false.
    EXPECT_FALSE(updater::CheckRunningPrograms(
        prompts, false, [] { return std::vector<platform::ProcessEntry>{}; }));
    EXPECT_EQ(prompts.transcript(), std::vector<std::string>{kAccountsBox + "cancel"});

    // A second host on the same machine is the program started twice.
    HostProcess second(root_.path(), company_);
    // The second host prints no URL, so the constructor reads to the end of its output, and Stop
    // then collects exit code 2.
    EXPECT_EQ(second.url(), "");
    EXPECT_EQ(second.Stop(), 2);
    EXPECT_NE(second.output().find("the accounts program runs already"), std::string::npos)
        << second.output();

    EXPECT_EQ(running.Stop(), 0) << running.output();
    EXPECT_NE(running.output().find("vl40-host: stopped"), std::string::npos);
  }
  // Once the host has stopped its lock is gone, and the check passes without showing a prompt.
  updater::ScriptedPrompts prompts({"cancel"});
  EXPECT_TRUE(updater::CheckRunningPrograms(prompts, false,
                                            [] { return std::vector<platform::ProcessEntry>{}; }));
  EXPECT_TRUE(prompts.transcript().empty());
}

TEST_F(HostProgramTest, RefusesOverHttpWhatItDoesNotServe) {
  HostProcess host(root_.path(), company_);
  ASSERT_NE(host.url(), "") << host.output();
  httplib::Client browser("127.0.0.1", host.port());
  // A request without the token is refused with 403.
  const auto noToken = browser.Get("/");
  ASSERT_TRUE(noToken);
  EXPECT_EQ(noToken->status, 403);

  const auto page = browser.Get("/?token=" + host.token());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  // The first 45 characters of the Set-Cookie header are sent back as the Cookie; the check only
  // confirms that they start with the session cookie's name.
  const std::string cookie = page->get_header_value("Set-Cookie").substr(0, 45);
  ASSERT_EQ(cookie.rfind("vl40session=", 0), 0u) << cookie;

  httplib::Client other("127.0.0.1", host.port());
  // A second client with the right token but no session cookie is turned away with 409 while the
  // first session holds the page.
  const auto refused = other.Get("/?token=" + host.token());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 409);
  EXPECT_NE(refused->body.find("Another browser session"), std::string::npos);

  // API calls carry both the token header and the session cookie.
  const httplib::Headers headers = {{"X-VL40-Token", host.token()}, {"Cookie", cookie}};
  const auto state = browser.Post("/api", headers, "op=state", "application/x-www-form-urlencoded");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->status, 200);
  EXPECT_NE(state->body.find("\"caption\":\"Vorn Accounts\""), std::string::npos);
  const auto big =
      browser.Post("/api", headers, std::string(100000, 'x'), "application/x-www-form-urlencoded");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 413);
  httplib::Headers spoofed = headers;
  // A Host header naming another site is refused with 403, even with a valid token and cookie.
  spoofed.emplace("Host", "rebound.example");
  const auto rebound =
      browser.Post("/api", spoofed, "op=state", "application/x-www-form-urlencoded");
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->status, 403);
  EXPECT_EQ(host.Stop(), 0) << host.output();
}

// The browser test: 2,000 customers (the demo company's six and 1,994 added through the
// business objects), the page worked in headless Chromium, checked against the company.
TEST_F(HostProgramTest, ThePageWorksTheCustomerListInABrowser) {
  if (!fs::exists(kChromium)) GTEST_SKIP() << "chromium is not installed";
  std::vector<std::string> refs;
  {
    develop::CompanyFileSet files;
    // The company files are opened directly, without the host, so the customers are added before
    // the host starts.
    ASSERT_EQ(develop::InitVornFiles(&files, company_), 1);
    host::DDataContext data(&files, company_, 45000, "MANAGER");
    const host::CDContext context(&data);
    char ref[16];
    // C000001 to C001994 are 1994 new customers, which make 2000 with the six already there.
    for (int i = 1; i <= 1994; ++i) {
      std::snprintf(ref, sizeof ref, "C%06d", i);
      host::CBCustomer customer(context, std::string_view(ref));
      ASSERT_TRUE(customer.IsNew()) << ref;
      ASSERT_TRUE(customer.SetName("Customer " + std::to_string(i)));
      ASSERT_TRUE(customer.Save()) << ref;
    }
    // The account the browser opens has T9, so that T1 chosen there is a change to save.
    {
      host::CBCustomer customer(context, std::string_view("BLANK01"));
      ASSERT_TRUE(customer.IsValid());
      ASSERT_TRUE(customer.SetTaxCode("DEF_TAX_CODE", "T9"));
      ASSERT_TRUE(customer.Save());
    }
    // Record numbers are walked from 1 until one is not valid, and deleted records are skipped;
    // references lose their trailing blanks so they compare with what the page shows.
    for (uint32_t n = 1;; ++n) {
      const host::CBCustomer customer(context, host::CDRecordNumber{n});
      if (!customer.IsValid()) break;
      if (customer.IsDeleted()) continue;
      std::string key = customer.GetField("ACCOUNT_REF").AsText();
      while (!key.empty() && key.back() == ' ') key.pop_back();
      refs.push_back(key);
    }
    // Kept handles are dropped before the host process opens the same files.
    develop::DropKeptHandles(&files);
  }
  // A plain string sort is the standard order the page's list is checked against.
  std::sort(refs.begin(), refs.end());
  ASSERT_EQ(refs.size(), 2000u);
  const auto firstB =
      std::find_if(refs.begin(), refs.end(), [](const std::string& r) { return r[0] == 'B'; });
  ASSERT_NE(firstB, refs.end());
  // firstB - refs.begin() is then the row index expected in currentAfterB.
  ASSERT_EQ(*firstB, "BLANK01");

  HostProcess host(root_.path(), company_);
  ASSERT_NE(host.url(), "") << host.output();
  const std::string out = root_.path() + "/browser";
  fs::create_directories(out);
  const std::string seenFile = out + "/seen.txt";
  // The URL is single-quoted so the shell leaves its ? alone; the driver's key-tab-value lines go
  // to seen.txt.
  const std::string command = std::string("/usr/bin/python3 ") + VL40_BROWSER_DRIVER + " " +
                              kChromium + " '" + host.url() + "' " + out + " > " + seenFile;
  const int status = std::system(command.c_str());
  std::map<std::string, std::string> seen;
  std::istringstream lines(FileContents(seenFile));
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t');
    // Lines without a tab are ignored, and a later line with the same key replaces the earlier
    // one.
    if (tab != std::string::npos) seen[line.substr(0, tab)] = line.substr(tab + 1);
  }
  // The status is checked only after parsing, so a failed driver run reports its error line and
  // its whole output.
  ASSERT_EQ(status, 0) << seen["error"] << "\n" << FileContents(seenFile);
  // The first cell of a row is the text before the first " | ".
  auto first = [](const std::string& cells) { return cells.substr(0, cells.find(" | ")); };

  EXPECT_EQ(seen["rowCount"], "2000");
  // row500 is the 500th row, which is index 499 of the sorted references.
  EXPECT_EQ(first(seen["row500"]), refs[499]) << seen["row500"];
  // Only the rows in view were drawn, not the ledger.
  EXPECT_LT(std::stoi(seen["rowsDrawn"]), 60);
  EXPECT_EQ(first(seen["reversedFirst"]), refs.back());
  EXPECT_EQ(seen["reversedHeader"], "A/C \u25BC");
  EXPECT_EQ(first(seen["standardFirst"]), refs.front());
  EXPECT_EQ(seen["currentAfterB"], std::to_string(firstB - refs.begin()));
  EXPECT_EQ(first(seen["currentCells"]), *firstB);
  EXPECT_EQ(seen["recordCaption"], "Customer Record - " + *firstB);
  EXPECT_EQ(seen["taxCodeLoaded"], "T9");
  EXPECT_EQ(seen["popupRows"], "T0 | T1 | T2");
  EXPECT_EQ(seen["taxCode"], "T1");
  EXPECT_EQ(seen["boxText"], "Do you want to save the changes to this record?");
  EXPECT_EQ(seen["boxButtons"], "Yes | No | Cancel");
  EXPECT_EQ(seen["nextBox"], "") << "saving the record showed a box";
  // 23 is the length of " | " plus "Blank Canvas Trading" (3 + 20), so the reference and the new
  // name are compared and the rest of the row is not.
  EXPECT_EQ(seen["rowAfterChange"].substr(0, firstB->size() + 23),
            *firstB + " | Blank Canvas Trading");
  // The export's file where the box says, under the company's folder, a 64-byte line per
  // nominal account after the header.
  const std::string exported = "The chart of accounts was exported to ";
  ASSERT_EQ(seen["exportBox"].rfind(exported, 0), 0u) << seen["exportBox"];
  const std::string file =
      seen["exportBox"].substr(exported.size(), seen["exportBox"].size() - exported.size() - 1);
  EXPECT_EQ(file.rfind(company_ + "/", 0), 0u) << file;
  EXPECT_EQ(fs::path(file).filename(), "GLCOAT.DAT");
  ASSERT_TRUE(fs::is_regular_file(file)) << file;
  EXPECT_GT(fs::file_size(file), 64u);
  // More than 64 bytes in whole multiples of 64: the header and the account lines fill complete
  // 64-byte lines, and there is more than one of them.
  EXPECT_EQ(fs::file_size(file) % 64, 0u);
  EXPECT_EQ(seen["metersAfterExport"], "0");
  EXPECT_EQ(seen["meterFill"], "50%");
  EXPECT_EQ(seen["meterText"], "Building Horalog chart of accounts file");
  EXPECT_EQ(seen["meterCount"], "25 of 50");
  EXPECT_EQ(seen["faultCount"], "0") << seen["faults"];
  EXPECT_EQ(host.Stop(), 0) << host.output();

  // Saved through the business objects.
  {
    develop::CompanyFileSet files;
    ASSERT_EQ(develop::InitVornFiles(&files, company_), 1);
    host::DDataContext data(&files, company_, 45000, "MANAGER");
    const host::CDContext context(&data);
    const host::CBCustomer customer(context, std::string_view(*firstB));
    // Only the first 20 characters are compared, which leaves out any padding the field keeps.
    EXPECT_EQ(customer.GetField("NAME").AsText().substr(0, 20), "Blank Canvas Trading");
    // The T1 chosen in the page replaced the T9 set before the host started.
    EXPECT_EQ(customer.GetTaxCode("DEF_TAX_CODE"), "T1");
    develop::DropKeptHandles(&files);
  }
  for (const char* picture : {"list.png", "msgbox.png", "export.png", "meter.png"}) {
    const std::string png = FileContents(out + "/" + picture);
    ASSERT_GT(png.size(), 1000u) << picture;
    // Bytes 1 to 3 of the PNG signature are the letters PNG.
    EXPECT_EQ(png.substr(1, 3), "PNG") << picture;
    // Kept for whoever asks for them (VL40_SCREENSHOT_DIR).
    if (const char* keep = std::getenv("VL40_SCREENSHOT_DIR"); keep != nullptr && *keep != '\0')
      fs::copy_file(out + "/" + picture, fs::path(keep) / picture,
                    fs::copy_options::overwrite_existing);
  }
}

}  // namespace
}  // namespace vl40::test

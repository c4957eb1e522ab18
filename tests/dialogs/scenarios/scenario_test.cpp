// vl40run as tests outside the project use it: the program run on a generated company with
// a script, its transcript read back. Two customers are added to the demo company first,
// so that the ledger has two accounts beginning with B.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "develop/company_file_set.h"
#include "dialogs/host/data_context.h"
#include "dialogs/objects/business_objects.h"
#include "mkcompany/company_generator.h"
#include "support/file_contents.h"
#include "support/temp_root.h"

namespace vl40::test {
namespace {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;
  std::string out;
};

class ScenarioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = root_.path() + "/company";
    company::GenerateCompany(folder_, {});
    develop::CompanyFileSet files;
    ASSERT_EQ(develop::InitVornFiles(&files, folder_), 1);
    host::DDataContext data(&files, folder_, 9000, "MANAGER");
    for (const auto& [ref, name] :
         {std::pair{"BETA01", "Beta Supplies Ltd"}, std::pair{"BRAVO01", "Bravo Catering Ltd"}}) {
      const host::CDContext context(&data);
      host::CBCustomer customer(context, std::string_view(ref));
      ASSERT_TRUE(customer.IsNew()) << ref;
      ASSERT_TRUE(customer.SetName(name));
      ASSERT_TRUE(customer.Save()) << ref;
    }
    develop::DropKeptHandles(&files);
  }

  RunResult Run(const std::string& script) {
    const std::string path = root_.path() + "/script.txt";
    std::ofstream(path) << script;
    const std::string out = root_.path() + "/out.txt";
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      if (!std::freopen(out.c_str(), "w", stdout)) _exit(126);
      setenv("VL40_ROOT", root_.path().c_str(), 1);
      execl(VL40RUN_COMMAND, VL40RUN_COMMAND, folder_.c_str(), path.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    RunResult result;
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    result.out = FileContents(out);
    return result;
  }

  // The customers' references in the order of their names, case ignored (equal names in
  // record order), read through the business objects.
  std::vector<std::string> CustomerRefsByName() {
    develop::CompanyFileSet files;
    EXPECT_EQ(develop::InitVornFiles(&files, folder_), 1);
    host::DDataContext data(&files, folder_, 9000, "MANAGER");
    const host::CDContext context(&data);
    std::vector<std::pair<std::string, std::string>> byName;  // upper-cased name, reference
    for (uint32_t n = 1;; ++n) {
      const host::CBCustomer customer(context, host::CDRecordNumber{n});
      if (!customer.IsValid()) break;
      if (customer.IsDeleted()) continue;
      std::string name = customer.GetField("NAME").AsText();
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      byName.emplace_back(name, customer.GetField("ACCOUNT_REF").AsText());
    }
    develop::DropKeptHandles(&files);
    std::stable_sort(byName.begin(), byName.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> refs;
    for (const auto& entry : byName) refs.push_back(entry.second);
    return refs;
  }

  TempMachineRoot root_;
  std::string folder_;
};

// The references (first cells) of the transcript's row lines, in the order printed.
std::vector<std::string> PrintedRefs(const std::string& out) {
  std::vector<std::string> refs;
  size_t at = 0;
  while ((at = out.find("row ", at)) != std::string::npos) {
    const size_t colon = out.find(": ", at);
    const size_t bar = out.find(" | ", colon);
    if (colon == std::string::npos || bar == std::string::npos) break;
    refs.push_back(out.substr(colon + 2, bar - colon - 2));
    at = bar;
  }
  return refs;
}

TEST_F(ScenarioTest, TheCustomerListScrollsSortsAndFindsByTyping) {
  const RunResult run =
      Run("host date 31/03/2024 user MANAGER\n"
          "open list 256\n"
          "expect rows 1610 8\n"
          "grid 1610 rows 1-10\n"
          "grid 1610 key B\n"
          "expect current 1610 2\n"
          "grid 1610 key B\n"
          "expect current 1610 3\n"
          "grid 1610 header 1\n"
          "grid 1610 rows 1-2\n"
          "expect row 1610 1 \"ZULU001 | Zulu Imports | -561.93 | 3000.00 | Zed Zulu | 01482 "
          "000000 | N\"\n"
          "expect count 8\n");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(
      run.out,
      "opened list 256 dialog 1000 rows 8\n"
      "row 1: ACME001 | Acme Trading Ltd | 1800.36 | 5000.00 | Jane Smith | 0113 496 0000 | N\n"
      "row 2: BETA01 | Beta Supplies Ltd | 0.00 | 0.00 |  |  | N\n"
      "row 3: BLANK01 |  | 0.00 | 0.00 |  |  | N\n"
      "row 4: BRAVO01 | Bravo Catering Ltd | 0.00 | 0.00 |  |  | N\n"
      "row 5: CAFE001 | Café Étoile | 2880.12 | 2000.00 | Chloé Martin | +33 1 23 45 67 89 | N\n"
      "row 6: LONGNAME | The Extremely Long Named Trading Company of Great Britain Lt | "
      "798.95 | 99999.00 | A Contact Name Of Thirty Chars | 01234 567890 | N\n"
      "row 7: MIXED01 | mIxEd CaSe Holdings £ Ltd | 722.40 | 1000.00 | bob |  | N\n"
      "row 8: ZULU001 | Zulu Imports | -561.93 | 3000.00 | Zed Zulu | 01482 000000 | N\n"
      "row 1: ZULU001 | Zulu Imports | -561.93 | 3000.00 | Zed Zulu | 01482 000000 | N\n"
      "row 2: MIXED01 | mIxEd CaSe Holdings £ Ltd | 722.40 | 1000.00 | bob |  | N\n");
}

// A click on the name column's header sorts the customers by name, a second click
// reverses them and a click on the first column brings back the order of the references;
// the next run starts in that order whatever the last one left.
TEST_F(ScenarioTest, TheCustomerListSortsByTheClickedColumn) {
  std::vector<std::string> byName = CustomerRefsByName();
  ASSERT_EQ(byName.size(), 8u);
  std::vector<std::string> standard = byName;
  std::sort(standard.begin(), standard.end());
  ASSERT_NE(byName, standard);

  const RunResult sorted =
      Run("host date 31/03/2024 user MANAGER\n"
          "open list 256\n"
          "grid 1610 header 2\n"
          "grid 1610 rows 1-8\n"
          "grid 1610 header 2\n"
          "grid 1610 rows 1-8\n"
          "grid 1610 header 1\n"
          "grid 1610 rows 1-8\n"
          "grid 1610 header 2\n"
          "expect count 8\n");
  ASSERT_EQ(sorted.status, 0) << sorted.out;
  std::vector<std::string> expected = byName;
  expected.insert(expected.end(), byName.rbegin(), byName.rend());
  expected.insert(expected.end(), standard.begin(), standard.end());
  EXPECT_EQ(PrintedRefs(sorted.out), expected) << sorted.out;

  const RunResult next =
      Run("host date 31/03/2024 user MANAGER\n"
          "open list 256\n"
          "grid 1610 rows 1-8\n");
  ASSERT_EQ(next.status, 0) << next.out;
  EXPECT_EQ(PrintedRefs(next.out), standard) << next.out;
}

TEST_F(ScenarioTest, TheInvoiceListShowsItsTypeTexts) {
  const RunResult run = Run(
      "host date 31/03/2024 user MANAGER\n"
      "open list 261\n"
      "expect row 1610 1 \"1 | Inv | 11/04/2024 | ACME001 | Acme Trading Ltd | 241.59 | N | Y\"\n"
      "expect row 1610 2 \"2 | Srv | 21/04/2024 | CAFE001 | Café Étoile | 540.71 | N | Y\"\n"
      "expect row 1610 3 \"3 | Crd | 01/05/2024 | ZULU001 | Zulu Imports | 12.96 | N | Y\"\n");
  EXPECT_EQ(run.status, 0) << run.out;
}

// Every list type with a list window opens on the generated company.
TEST_F(ScenarioTest, EveryListTypeOpens) {
  const int types[] = {60, 256, 257, 258, 259, 260, 261, 267, 268, 285, 306, 329, 335};
  std::string script = "host date 31/03/2024 user MANAGER\n";
  for (const int type : types) script += "open list " + std::to_string(type) + "\n";
  const RunResult run = Run(script);
  EXPECT_EQ(run.status, 0) << run.out;
  for (const int type : types) {
    EXPECT_NE(run.out.find("opened list " + std::to_string(type) + " dialog "), std::string::npos)
        << type << "\n"
        << run.out;
  }
}

// Records changed, added and deleted as the accounts program's record windows do it: the
// open customer list follows once the host's queue is pumped.
TEST_F(ScenarioTest, TheOpenListFollowsChangedAddedAndDeletedRecords) {
  const RunResult run =
      Run("host date 31/03/2024 user MANAGER\n"
          "open list 256\n"
          "change 256 ACME001 NAME \"Zeta Ltd\"\n"
          "pump\n"
          "grid 1610 rows 1-1\n"
          "add 256 CAB01\n"
          "pump\n"
          "grid 1610 rows 4-6\n"
          "delete 256 BETA01\n"
          "pump\n"
          "grid 1610 rows 1-3\n");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(
      run.out,
      "opened list 256 dialog 1000 rows 8\n"
      "changed 256 ACME001 NAME\n"
      "row 1: ACME001 | Zeta Ltd | 1800.36 | 5000.00 | Jane Smith | 0113 496 0000 | N\n"
      "added 256 CAB01\n"
      "count 9\n"
      "row 4: BRAVO01 | Bravo Catering Ltd | 0.00 | 0.00 |  |  | N\n"
      "row 5: CAB01 |  | 0.00 | 0.00 |  |  | N\n"
      "row 6: CAFE001 | Café Étoile | 2880.12 | 2000.00 | Chloé Martin | +33 1 23 45 67 89 | N\n"
      "deleted 256 BETA01\n"
      "count 8\n"
      "row 1: ACME001 | Zeta Ltd | 1800.36 | 5000.00 | Jane Smith | 0113 496 0000 | N\n"
      "row 2: BLANK01 |  | 0.00 | 0.00 |  |  | N\n"
      "row 3: BRAVO01 | Bravo Catering Ltd | 0.00 | 0.00 |  |  | N\n");
}

// With a search on, a changed record that no longer passes leaves the list and the count
// drops by one; in a descending list an added record appears at its mirrored place.
TEST_F(ScenarioTest, ASearchedOrDescendingListKeepsItsOrderAsRecordsChange) {
  const RunResult searched =
      Run("host date 31/03/2024 user MANAGER\n"
          "open list 256\n"
          "on search 2 begins \"B\"\n"
          "click 1944\n"
          "change 256 BETA01 NAME \"Alpha Supplies Ltd\"\n"
          "pump\n"
          "grid 1610 rows 1-2\n");
  ASSERT_EQ(searched.status, 0) << searched.out;
  EXPECT_EQ(searched.out,
            "opened list 256 dialog 1000 rows 8\n"
            "count 2\n"
            "changed 256 BETA01 NAME\n"
            "count 1\n"
            "row 1: BRAVO01 | Bravo Catering Ltd | 0.00 | 0.00 |  |  | N\n");

  const RunResult descending =
      Run("host date 31/03/2024 user MANAGER\n"
          "open list 256\n"
          "grid 1610 header 1\n"
          "add 256 CAB01\n"
          "pump\n"
          "grid 1610 rows 4-6\n");
  ASSERT_EQ(descending.status, 0) << descending.out;
  EXPECT_EQ(PrintedRefs(descending.out), (std::vector<std::string>{"CAFE001", "CAB01", "BRAVO01"}))
      << descending.out;
  EXPECT_NE(descending.out.find("count 9\n"), std::string::npos) << descending.out;
}

// The chart of accounts export written where the script says: a header line and one line
// per nominal account in code order, each 64 bytes; a GLCOAT.DAT already in that folder is
// left alone.
TEST_F(ScenarioTest, TheChartOfAccountsExportIsWrittenWhereTheScriptSays) {
  std::ofstream(root_.path() + "/GLCOAT.DAT") << "keep";
  const std::string file = root_.path() + "/chart.dat";
  const RunResult run =
      Run("host date 31/03/2024 user MANAGER\n"
          "export glcoat " +
          file + "\n");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "exported glcoat " + file + "\n");
  EXPECT_EQ(FileContents(root_.path() + "/GLCOAT.DAT"), "keep");

  std::vector<std::string> codes;
  {
    develop::CompanyFileSet files;
    ASSERT_EQ(develop::InitVornFiles(&files, folder_), 1);
    host::DDataContext data(&files, folder_, 9000, "MANAGER");
    const host::CDContext context(&data);
    for (uint32_t n = 1;; ++n) {
      const host::CBNom account(context, host::CDRecordNumber{n});
      if (!account.IsValid()) break;
      if (!account.IsDeleted()) codes.push_back(account.GetField("ACCOUNT_REF").AsText());
    }
    develop::DropKeptHandles(&files);
  }
  ASSERT_FALSE(codes.empty());
  std::sort(codes.begin(), codes.end());
  const std::string written = FileContents(file);
  ASSERT_EQ(written.size(), 64 * (codes.size() + 1));
  EXPECT_EQ(written.substr(0, 12), "GLCOAT.DAT  ");
  char count[8];
  std::snprintf(count, sizeof count, "%6.0d", static_cast<int>(codes.size()));
  EXPECT_EQ(written.substr(20, 6), count);
  for (size_t i = 0; i < codes.size(); ++i) {
    std::string code = written.substr(64 * (i + 1), 15);
    code.erase(code.find_last_not_of(' ') + 1);
    EXPECT_EQ(code, codes[i]) << i;
    EXPECT_EQ(written.substr(64 * (i + 1) + 62, 2), "\r\n") << i;
  }
}

// The tax-code pop-up: its 100 codes with their rates; OK on the second row writes "T1" into
// the field and marks it modified, Cancel leaves the field as it was.
TEST_F(ScenarioTest, ATaxCodePopupWritesTheChosenCode) {
  const RunResult run =
      Run("host date 31/03/2024 user MANAGER\n"
          "popup 3227 choose 2\n"
          "popup 3227 cancel\n"
          "popup 4242\n");
  EXPECT_EQ(run.status, 1) << run.out;
  const std::string chosen = "field \"T1\" modified\n";
  const size_t first = run.out.find(chosen);
  ASSERT_NE(first, std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("row 1: T0 | "), 0u) << run.out;
  EXPECT_NE(run.out.find("row 2: T1 | "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("row 100: T99 | "), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("row 101: "), std::string::npos) << run.out;
  const std::string after = run.out.substr(first + chosen.size());
  EXPECT_NE(after.find("field \"\"\n"), std::string::npos) << run.out;
  EXPECT_NE(after.find("FAILED line 4: popup 4242: there is no pop-up list 4242"),
            std::string::npos)
      << run.out;
}

// A generated company of 25 customers, as generated (no accounts added).
class SearchScenarioTest : public ScenarioTest {
 protected:
  void SetUp() override {
    folder_ = root_.path() + "/company";
    company::GeneratorOptions options;
    options.scale = 5000;
    company::GenerateCompany(folder_, options);
  }

  // Every live customer's reference and balance, in reference order.
  std::vector<std::pair<std::string, double>> CustomerBalances() {
    develop::CompanyFileSet files;
    EXPECT_EQ(develop::InitVornFiles(&files, folder_), 1);
    host::DDataContext data(&files, folder_, 9000, "MANAGER");
    const host::CDContext context(&data);
    std::vector<std::pair<std::string, double>> balances;
    for (uint32_t n = 1;; ++n) {
      const host::CBCustomer customer(context, host::CDRecordNumber{n});
      if (!customer.IsValid()) break;
      if (customer.IsDeleted()) continue;
      balances.emplace_back(customer.GetField("ACCOUNT_REF").AsText(),
                            customer.GetField("BALANCE").AsDouble());
    }
    develop::DropKeptHandles(&files);
    std::sort(balances.begin(), balances.end());
    return balances;
  }
};

// The Search button's editor is given "balance above a figure" that 7 of the 25 customers
// pass: the list keeps those 7 in reference order and its count follows; a search the
// column cannot take is refused in an error box and leaves the list; clearing the search
// brings back all 25.
TEST_F(SearchScenarioTest, ASearchLeavesTheRecordsThatPassAndTheCountFollows) {
  const std::vector<std::pair<std::string, double>> customers = CustomerBalances();
  ASSERT_EQ(customers.size(), 25u);
  std::array<double, 25> balances{};
  std::transform(customers.begin(), customers.end(), balances.begin(),
                 [](const auto& customer) { return customer.second; });
  std::sort(balances.begin(), balances.end(), std::greater<double>());
  ASSERT_GT(balances[6] - balances[7], 0.02) << "the 7th and 8th balances must differ";
  char threshold[32];
  std::snprintf(threshold, sizeof threshold, "%.2f", (balances[6] + balances[7]) / 2);
  std::vector<std::string> passing;
  for (const auto& [ref, balance] : customers)
    if (balance > std::stod(threshold)) passing.push_back(ref);
  ASSERT_EQ(passing.size(), 7u);

  const RunResult run = Run(std::string("host date 31/03/2024 user MANAGER\n"
                                        "open list 256\n"
                                        "on search 3 > \"") +
                            threshold +
                            "\"\n"
                            "click 1944\n"
                            "expect count 7\n"
                            "expect rows 1610 7\n"
                            "grid 1610 rows 1-7\n"
                            "on search 3 contains \"12\"\n"
                            "on box 1 ~\"The search cannot be used\" answer ok\n"
                            "click 1944\n"
                            "expect rows 1610 7\n"
                            "on search cancel\n"
                            "click 1944\n"
                            "expect rows 1610 7\n"
                            "on search clear\n"
                            "click 1944\n"
                            "expect count 25\n");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(PrintedRefs(run.out), passing) << run.out;
  EXPECT_NE(run.out.find("opened list 256 dialog 1000 rows 25\ncount 7\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("box 1 \"The search cannot be used: "), std::string::npos) << run.out;
}

// A search saved as "ABCD.SLC" comes back, named "ABC", after the search was cleared; the
// file deleted, loading it again finds nothing.
TEST_F(SearchScenarioTest, ASavedSearchLoadsBackFromItsCriteriaFile) {
  const RunResult run =
      Run("host date 31/03/2024 user MANAGER\n"
          "open list 256\n"
          "on search 1 <= \"C000007\"\n"
          "click 1944\n"
          "criteria save ABCD.SLC\n"
          "on search clear\n"
          "click 1944\n"
          "criteria load ABCD.SLC\n"
          "grid 1610 rows 7-7\n"
          "criteria delete ABCD\n"
          "on box 2 ~\"File not found\" answer ok\n"
          "criteria load ABCD.SLC\n"
          "expect rows 1610 7\n");
  EXPECT_EQ(run.status, 0) << run.out;
  const std::string criteria = folder_ + "/CRITERIA/";
  const size_t row = run.out.find("row 7: C000007 | ");
  ASSERT_NE(row, std::string::npos) << run.out;
  const size_t rowEnd = run.out.find('\n', row) + 1;
  EXPECT_EQ(run.out.substr(0, row),
            "opened list 256 dialog 1000 rows 25\n"
            "count 7\n"
            "criteria saved ABCD.SLC\n"
            "count 25\n"
            "criteria loaded ABC\n"
            "count 7\n");
  EXPECT_EQ(run.out.substr(rowEnd),
            "criteria deleted ABCD\n"
            "box 2 \"" +
                criteria +
                "ABCD.SLC\nFile not found.\nCheck the file name and try again.\" -> ok\n"
                "criteria ABCD.SLC not loaded\n");
  EXPECT_FALSE(std::filesystem::exists(criteria + "ABCD.SLC"));
}

// A search editor that opens with no answer given is cancelled, and the transcript says so.
TEST_F(SearchScenarioTest, ASearchEditorWithNoAnswerChangesNothing) {
  const RunResult run =
      Run("host date 31/03/2024 user MANAGER\n"
          "open list 256\n"
          "click 1944\n"
          "expect rows 1610 25\n");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out,
            "opened list 256 dialog 1000 rows 25\n"
            "fault: the search editor of list 256 opened with no answer given\n");
}

TEST_F(ScenarioTest, AFailedExpectationEndsTheRunWithStatusOne) {
  const RunResult run =
      Run("host date 31/03/2024 user MANAGER\n"
          "open list 256\n"
          "expect rows 1610 9\n"
          "open list 257\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "opened list 256 dialog 1000 rows 8\n"
            "FAILED line 3: expect rows 1610 9: the grid has 8 rows\n");
}

}  // namespace
}  // namespace vl40::test

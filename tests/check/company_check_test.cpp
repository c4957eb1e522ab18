// The company check over a small sound company and over copies of it with one fault
// planted each: every fault must be found, exactly where it is, and nothing else.
#include "check/company_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "check/company_fixture.h"
#include "develop/company_file_table.h"
#include "support/file_contents.h"

namespace vl40::check::test {
namespace {

using develop::kHeaderDta;
using develop::kInvIndexDta;
using develop::kInvItemDta;
using develop::kInvoiceDta;
using develop::kNominalDta;
using develop::kSalesDta;
using develop::kSalIndexDta;
using develop::kSetupDta;
using develop::kSplitsDta;

// Maps a file number to the name used in findings, so that expectations given by number compare
// with the findings' file strings.
std::string Name(FileNumber number) {
  return develop::CompanyFileTableRow(number).name;
}

// Text appended to a failure message: one indented line per formatted finding, or " (none)".
std::string Describe(const std::vector<Finding>& findings) {
  std::string text;
  for (const Finding& finding : findings) text += "\n  " + FormatFinding(finding);
  return text.empty() ? " (none)" : text;
}

// Where a finding is expected: kind, file, record or entry number (0: the file's). A
// file outside the company file table (a chart's file) is named instead.
struct Expected {
  FindingKind kind;
  FileNumber file;
  uint32_t number;
  bool is_entry;
  const char* file_name = nullptr;
};

using Located = std::tuple<FindingKind, std::string, uint32_t, bool>;

// Reduces findings to kind, file, number and entry flag, ignoring their text and order. A multiset
// keeps repeated locations so that duplicates are still counted.
std::multiset<Located> Locations(const std::vector<Finding>& findings) {
  std::multiset<Located> located;
  for (const Finding& f : findings) located.insert({f.kind, f.file, f.number, f.is_entry});
  return located;
}

// A copy of one index entry's bytes, and writing it back elsewhere.
Bytes ReadEntry(const std::string& folder, FileNumber index, uint32_t entry) {
  // An entry is `RecordLength(index)` bytes long and starts at `FieldPosition(index, entry, 0)`.
  // The read does not check for a short file.
  std::ifstream file(OnDisk(folder, index), std::ios::binary);
  Bytes bytes(static_cast<size_t>(RecordLength(index)));
  file.seekg(static_cast<std::streamoff>(FieldPosition(index, entry, 0)));
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Both entries are read before either is written, so the second read sees the original bytes
// rather than the first patch.
void SwapEntries(const std::string& folder, FileNumber index, uint32_t a, uint32_t b) {
  const Bytes first = ReadEntry(folder, index, a);
  const Bytes second = ReadEntry(folder, index, b);
  PatchBytes(folder, index, FieldPosition(index, a, 0), second);
  PatchBytes(folder, index, FieldPosition(index, b, 0), first);
}

// Writes the record number into the entry's last four bytes.
void SetEntryRecord(const std::string& folder, FileNumber index, uint32_t entry, uint32_t record) {
  PatchU32(folder, index, entry, static_cast<uint32_t>(RecordLength(index) - 4), record);
}

class SoundCompanyTest : public ::testing::Test {
 protected:
  // `Build` may fail with a fatal assertion. The check stops `SetUp` so that no test runs on a
  // partly written company.
  void SetUp() override {
    CompanyWriter writer(folder_.path());
    writer.Build();
    ASSERT_FALSE(HasFatalFailure());
  }

  // Zero for `max_per_kind` and the chosen block size are the only options changed from the
  // defaults.
  std::vector<Finding> Check(size_t block_bytes = CheckOptions{}.block_bytes) const {
    CheckOptions options;
    options.max_per_kind = 0;
    options.block_bytes = block_bytes;
    return CheckCompany(folder_.path(), options);
  }

  TempFolder folder_;
};

// A one-byte block forces one record per read, and 4096 gives a few per read. All three sizes must
// report no finding and exit code 0.
TEST_F(SoundCompanyTest, FindsNothingWhateverTheBlockSize) {
  // One record per read, a few per read, and the default: the block edges must not
  // change what is found.
  for (const size_t block : {size_t{1}, size_t{4096}, CheckOptions{}.block_bytes}) {
    const std::vector<Finding> findings = Check(block);
    EXPECT_TRUE(findings.empty()) << "block " << block << Describe(findings);
    EXPECT_EQ(ExitCodeFor(findings), 0);
  }
}

struct FaultCase {
  const char* name;
  std::function<void(const std::string& folder)> plant;
  std::vector<Expected> expected;
};

// Each case plants one fault and lists every finding it causes, by location. Appending 100 bytes
// to SPLITS.DTA leaves record 6 partial after 5 whole ones. Swapping two index entries is reported
// at the later one. Redirecting entry 3 to record 99 leaves record 4 without an entry. Pointing
// invoice 1's chain past the file strands items 2 and 3. Wiping item 3 breaks item 2's next
// pointer.
const FaultCase kFaults[] = {
    {"MissingEssentialFile",
     [](const std::string& folder) { std::filesystem::remove(OnDisk(folder, kNominalDta)); },
     {{FindingKind::kMissingFile, kNominalDta, 0, false}}},
    {"Version17",
     [](const std::string& folder) {
       // The first two bytes of SETUP.DTA hold the version and sub-version. Version 17 is refused
       // whatever its sub-version.
       PatchBytes(folder, kSetupDta, 0, {17, 0});
     },
     {{FindingKind::kWrongVersion, kSetupDta, 1, false}}},
    {"Version18WithSubVersion2",
     [](const std::string& folder) {
       // Version 18 is accepted only with sub-version 0 or 1, so 2 is a fault.
       PatchBytes(folder, kSetupDta, 0, {18, 2});
     },
     {{FindingKind::kWrongVersion, kSetupDta, 1, false}}},
    {"PartialLastRecord",
     [](const std::string& folder) { AppendBytes(folder, kSplitsDta, Bytes(100, 0)); },
     {{FindingKind::kPartialRecord, kSplitsDta, 6, false}}},
    {"IndexEntriesOutOfOrder",
     [](const std::string& folder) { SwapEntries(folder, kSalIndexDta, 1, 2); },
     {{FindingKind::kIndexOrder, kSalIndexDta, 2, true}}},
    {"LiveEntryAfterTheFreeEntries",
     [](const std::string& folder) { SwapEntries(folder, kSalIndexDta, 3, 4); },
     {{FindingKind::kIndexOrder, kSalIndexDta, 4, true}}},
    {"DuplicateKeyInUniqueIndex",
     [](const std::string& folder) { PatchU32(folder, kSplitIdx, 2, 0, 101); },
     {{FindingKind::kDuplicateKey, kSplitIdx, 2, true},
      {FindingKind::kEntryKeyMismatch, kSplitIdx, 2, true}}},
    {"EntryNamingADeletedRecord",
     [](const std::string& folder) { WipeRecord(folder, kSalesDta, 3); },
     {{FindingKind::kEntryDeletedRecord, kSalIndexDta, 2, true}}},
    {"EntryBeyondTheRecordCount",
     [](const std::string& folder) { SetEntryRecord(folder, kSalIndexDta, 3, 99); },
     {{FindingKind::kEntryBeyondFile, kSalIndexDta, 3, true},
      {FindingKind::kMissingFromIndex, kSalesDta, 4, false}}},
    {"TwoEntriesNamingOneRecord",
     [](const std::string& folder) { SetEntryRecord(folder, kInvIndexDta, 2, 1); },
     {{FindingKind::kDuplicateEntry, kInvIndexDta, 2, true},
      {FindingKind::kMissingFromIndex, kInvoiceDta, 2, false}}},
    {"LiveRecordMissingFromItsIndex",
     [](const std::string& folder) {
       // The blank sales record, with account ref A005 at offset 0, becomes record 5. No
       // SALINDEX.DTA entry names it.
       Bytes record = CompanyWriter::Blank(kSalesDta);
       CompanyWriter::Text(record, 0, "A005");
       AppendBytes(folder, kSalesDta, record);
     },
     {{FindingKind::kMissingFromIndex, kSalesDta, 5, false}}},
    {"EntryKeyDiffersFromItsRecord",
     [](const std::string& folder) { PatchText(folder, kSalesDta, 4, 0, "B004"); },
     {{FindingKind::kEntryKeyMismatch, kSalIndexDta, 3, true}}},
    {"FreeEntryNamingALiveRecord",
     [](const std::string& folder) { SetEntryRecord(folder, kSalIndexDta, 4, 1); },
     {{FindingKind::kBadFreeEntry, kSalIndexDta, 4, true}}},
    {"IndexMissingWhileItsDataFileHasRecords",
     [](const std::string& folder) { std::filesystem::remove(OnDisk(folder, kSplitIdx)); },
     {{FindingKind::kMissingFile, kSplitIdx, 0, false}}},
    {"ChainPointingBeyondTheFile",
     [](const std::string& folder) { PatchU32(folder, kInvoiceDta, 1, kDocumentFirstItem, 99); },
     {{FindingKind::kBrokenChain, kInvoiceDta, 1, false},
      {FindingKind::kOffChain, kInvItemDta, 2, false},
      {FindingKind::kOffChain, kInvItemDta, 3, false}}},
    {"ChainPointingAtADeletedRecord",
     [](const std::string& folder) { WipeRecord(folder, kInvItemDta, 3); },
     {{FindingKind::kBrokenChain, kInvItemDta, 2, false}}},
    {"ChainLoop",
     [](const std::string& folder) { PatchU32(folder, kInvItemDta, 3, kItemNext, 2); },
     {{FindingKind::kChainLoop, kInvItemDta, 3, false}}},
    {"TwoChainsJoined",
     [](const std::string& folder) { PatchU32(folder, kInvoiceDta, 2, kDocumentFirstItem, 2); },
     {{FindingKind::kChainLoop, kInvoiceDta, 2, false},
      {FindingKind::kOffChain, kInvItemDta, 4, false}}},
    {"SplitOnAnotherHeadersChain",
     [](const std::string& folder) { PatchU32(folder, kSplitsDta, 3, kSplitHeaderNumber, 1); },
     {{FindingKind::kChainMismatch, kSplitsDta, 3, false}}},
    {"TransactionOnAnotherCustomersChain",
     [](const std::string& folder) { PatchText(folder, kHeaderDta, 2, 1, "A003"); },
     {{FindingKind::kChainMismatch, kHeaderDta, 2, false}}},
    {"ItemOnNoChain",
     [](const std::string& folder) { AppendBytes(folder, kInvItemDta, CompanyWriter::Item(2, 0)); },
     {{FindingKind::kOffChain, kInvItemDta, 5, false}}},
    {"StockMovementOnAnotherProductsChain",
     [](const std::string& folder) { PatchText(folder, develop::kStkTransDta, 2, 0, "P2"); },
     {{FindingKind::kChainMismatch, develop::kStkTransDta, 2, false}}},
    {"ProductNamingACategoryPastTheFile",
     [](const std::string& folder) {
       // Sets the product's two-byte category to 5 (little-endian), a record past the end of the
       // category file.
       PatchBytes(folder, develop::kStockDta, FieldPosition(develop::kStockDta, 1, kStockCategory),
                  {5, 0});
     },
     {{FindingKind::kBrokenReference, develop::kStockDta, 1, false}}},
    {"AssetNamingADeletedCategory",
     [](const std::string& folder) { WipeRecord(folder, kAstCat, 1); },
     {{FindingKind::kBrokenReference, kAstData, 1, false}}},
    {"SplitNamingAMissingDisputeReason",
     [](const std::string& folder) {
       // Dispute code 2 names a dispute reason the company does not hold, so split 3 has a broken
       // reference.
       PatchBytes(folder, kSplitsDta, FieldPosition(kSplitsDta, 3, kSplitDisputeCode), {2, 0});
     },
     {{FindingKind::kBrokenReference, kSplitsDta, 3, false}}},
    {"ProjectTransactionNamingADeletedStockMovement",
     [](const std::string& folder) { WipeRecord(folder, develop::kStkTransDta, 2); },
     {{FindingKind::kBrokenReference, kPcTrans, 1, false},
      {FindingKind::kBrokenChain, develop::kStkTransDta, 1, false}}},
    {"ProjectTransactionNamingTheItemFilesOwnRecord",
     [](const std::string& folder) { PatchU32(folder, kPcTrans, 2, kProjectTranOrderItem, 1); },
     {{FindingKind::kBrokenReference, kPcTrans, 2, false}}},
    {"StatementLineNamingATransactionTheSplitIndexLacks",
     [](const std::string& folder) {
       // Transaction 999 is absent from the split index, so the statement line's reference fails.
       PatchU32(folder, kBkStLn, 1, kStatementLineTransaction, 999);
     },
     {{FindingKind::kBrokenReference, kBkStLn, 1, false}}},
    {"StatementLineWhoseSplitIsDeleted",
     [](const std::string& folder) { WipeRecord(folder, kSplitsDta, 3); },
     {{FindingKind::kBrokenReference, kBkStLn, 1, false},
      {FindingKind::kEntryDeletedRecord, kSplitIdx, 3, true},
      {FindingKind::kBrokenChain, kHeaderDta, 2, false},
      {FindingKind::kBrokenChain, kSplitsDta, 1, false}}},
    {"ChartWithoutItsFile",
     [](const std::string& folder) { std::filesystem::remove(folder + "/1.COA"); },
     {{FindingKind::kMissingFile, 0, 0, false, "1.COA"}}},
    {"ChartFileEndingInAPartialRecord",
     [](const std::string& folder) {
       // The appended text leaves a part record after the chart's two whole ones, reported as
       // record 3. A chart file is not in the company file table, so the expectation names it as
       // "1.COA" with file number 0.
       std::ofstream(folder + "/1.COA", std::ios::binary | std::ios::app) << "partial";
     },
     {{FindingKind::kPartialRecord, 0, 3, false, "1.COA"}}},
    {"PaymentMethodMissingFromItsIndex",
     [](const std::string& folder) {
       // A one-record payment-method file gains record 2, keyed by first byte 2, with no index
       // entry.
       Bytes method(60, 0);
       method[0] = 2;
       AppendBytes(folder, kPayMethod, method);
     },
     {{FindingKind::kMissingFromIndex, kPayMethod, 2, false}}},
    {"ProjectIdDiffersFromItsLookupEntry",
     [](const std::string& folder) { PatchU32(folder, kProject, 1, 0, 8); },
     {{FindingKind::kEntryKeyMismatch, kPrjUnqIx, 1, true}}},
};

// The fixture builds a fresh sound company for each parameter before its fault is planted.
class FaultTest : public SoundCompanyTest, public ::testing::WithParamInterface<FaultCase> {};

// Findings are compared as a multiset of locations. Any extra finding, missing finding or wrong
// location fails, at both the one-byte block and the default block size. Every finding must also
// carry text, and the exit code must be 1.
TEST_P(FaultTest, FindsThePlantedFaultAndNothingElse) {
  GetParam().plant(folder_.path());
  ASSERT_FALSE(HasFatalFailure());
  std::multiset<Located> expected;
  for (const Expected& e : GetParam().expected) {
    expected.insert(
        {e.kind, e.file_name != nullptr ? e.file_name : Name(e.file), e.number, e.is_entry});
  }
  // One record per read as well as the default block, so that faults at block edges
  // are found too.
  for (const size_t block : {size_t{1}, CheckOptions{}.block_bytes}) {
    const std::vector<Finding> findings = Check(block);
    EXPECT_EQ(Locations(findings), expected) << "block " << block << Describe(findings);
    EXPECT_EQ(ExitCodeFor(findings), 1);
    for (const Finding& finding : findings) EXPECT_FALSE(finding.text.empty());
  }
}

// Each case's name becomes the test's name, so names must be unique and valid as test identifiers.
INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& param) {
                           return std::string(param.param.name);
                         });

// The two faults are reported in this order: the index-order finding on entry 2 first, then the
// key mismatch on entry 3. Each text names the keys or field values involved.
TEST_F(SoundCompanyTest, FindingsNameTheKeysAndRecordsInvolved) {
  SwapEntries(folder_.path(), kSalIndexDta, 1, 2);
  PatchText(folder_.path(), kSalesDta, 4, 0, "B004");
  const std::vector<Finding> findings = Check();
  ASSERT_EQ(findings.size(), 2u) << Describe(findings);
  EXPECT_EQ(FormatFinding(findings[0]),
            "SALINDEX.DTA entry 2: index-order: out of order: key 'A001' sorts before key "
            "'A003' of entry 1");
  EXPECT_EQ(FormatFinding(findings[1]),
            "SALINDEX.DTA entry 3: entry-key-mismatch: key 'A004' names record 4 of SALES.DTA, "
            "whose ACCOUNT_REF is 'B004'");
}

// Entries 1–5 of SPLITIDX.DTA are sent to records 91–95, past the file. That makes five
// entry-beyond-file findings, and five split records fall out of the index. With a cap of 2, two
// of each are listed and the other three are summed in one more-findings line per file.
TEST_F(SoundCompanyTest, ListsAFewFindingsOfAKindAndCountsTheRest) {
  for (uint32_t entry = 1; entry <= 5; ++entry) {
    SetEntryRecord(folder_.path(), kSplitIdx, entry, 90 + entry);
  }
  CheckOptions options;
  options.max_per_kind = 2;
  const std::vector<Finding> findings = CheckCompany(folder_.path(), options);
  std::map<std::pair<std::string, FindingKind>, int> listed;
  std::vector<std::string> more;
  for (const Finding& finding : findings) {
    ++listed[{finding.file, finding.kind}];
    if (finding.kind == FindingKind::kMoreFindings) more.push_back(FormatFinding(finding));
  }
  EXPECT_EQ((listed[{Name(kSplitIdx), FindingKind::kEntryBeyondFile}]), 2) << Describe(findings);
  EXPECT_EQ((listed[{Name(kSplitsDta), FindingKind::kMissingFromIndex}]), 2);
  EXPECT_EQ(more, (std::vector<std::string>{
                      "SPLITIDX.DTA: more-findings: 3 more entry-beyond-file findings not listed",
                      "SPLITS.DTA: more-findings: 3 more missing-from-index findings not listed"}));
}

// Three faults make the check report findings. Every file's bytes must be identical afterwards,
// with the file set read by directory listing both times.
TEST_F(SoundCompanyTest, NeverChangesAFile) {
  SwapEntries(folder_.path(), kSalIndexDta, 1, 2);
  WipeRecord(folder_.path(), kInvItemDta, 3);
  AppendBytes(folder_.path(), kSplitsDta, Bytes(7, 1));
  const auto snapshot = [&] {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
      files[entry.path().filename().string()] = vl40::test::FileContents(entry.path());
    }
    return files;
  };
  const auto before = snapshot();
  EXPECT_FALSE(Check().empty());
  EXPECT_EQ(snapshot(), before);
}

// The three paths are an absent folder, a regular file and an empty string. Each gives a single
// cannot-read finding with no file name and exit code 2, not 1.
TEST(CompanyCheckTest, AFolderThatCannotBeReadIsOneFindingWithExitCode2) {
  TempFolder folder;
  const std::string not_a_folder = folder.path() + "/SETUP.DTA";
  std::ofstream(not_a_folder) << "x";
  for (const std::string& path : {folder.path() + "/absent", not_a_folder, std::string()}) {
    const std::vector<Finding> findings = CheckCompany(path);
    ASSERT_EQ(findings.size(), 1u) << path << Describe(findings);
    EXPECT_EQ(findings[0].kind, FindingKind::kCannotRead);
    EXPECT_TRUE(findings[0].file.empty());
    EXPECT_EQ(ExitCodeFor(findings), 2);
  }
}

// Every finding from an empty folder is a missing file. The set removes duplicates before
// counting, and a missing-file-only result exits with 1.
TEST(CompanyCheckTest, AnEmptyFolderLacksEveryEssentialFile) {
  TempFolder folder;
  const std::vector<Finding> findings = CheckCompany(folder.path());
  std::set<std::string> missing;
  for (const Finding& finding : findings) {
    EXPECT_EQ(finding.kind, FindingKind::kMissingFile) << FormatFinding(finding);
    missing.insert(finding.file);
  }
  EXPECT_EQ(missing.size(), 52u);  // files 0-53 but ACCESS.DTA and QUEUE.DTA
  EXPECT_TRUE(missing.contains("SETUP.DTA"));
  EXPECT_FALSE(missing.contains("ACCESS.DTA"));
  EXPECT_FALSE(missing.contains("QUEUE.DTA"));
  EXPECT_EQ(ExitCodeFor(findings), 1);
}

}  // namespace
}  // namespace vl40::check::test

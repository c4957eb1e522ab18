// The company file set: building it for a data folder, the essential-files check, the
// data-version check, and opening groups of files in the agreed order.
#include "develop/company_file_set.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "develop/keys.h"
#include "platform/clock.h"
#include "platform/fault_files.h"
#include "platform/machine_root.h"
#include "support/file_of.h"
#include "support/temp_root.h"

namespace vl40::develop {
namespace {

using Bytes = std::vector<uint8_t>;

class CompanyFileSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = platform::DriveFolder('c') + "/DATA";
    std::filesystem::create_directories(folder_);
  }
  std::string OnDisk(const std::string& name) const { return folder_ + "/" + name; }
  void PutFile(const std::string& name, const Bytes& bytes = {}) const {
    std::ofstream out(OnDisk(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  // Files 0-53 except ACCESS.DTA and QUEUE.DTA; `lower` names them in lower case, as a
  // folder copied from Windows may have them.
  void PutEssentialFiles(bool lower = false) const {
    for (int k = 0; k <= kLastEssentialFile; ++k) {
      if (k == kAccessDta || k == kQueueDta) continue;
      std::string name = CompanyFileTableRow(k).name;
      if (lower) {
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      PutFile(name);
    }
  }

  vl40::test::TempMachineRoot root_;
  platform::FakeClock clock_;
  platform::ScopedClock clock_in_force_{&clock_};
  std::string folder_;
  CompanyFileSet set_;
};

TEST_F(CompanyFileSetTest, BuildsEveryDescriptorFromTheTable) {
  PutEssentialFiles();
  set_.files[260].record_length = 99;  // left over from an earlier use
  ASSERT_EQ(InitVornFiles(&set_, "c:\\DATA"), 1);
  EXPECT_EQ(set_.File(kSetupDta)->path, "c:\\DATA\\SETUP.DTA");
  EXPECT_EQ(set_.File(kSetupDta)->record_length, 14496);
  EXPECT_EQ(set_.File(39)->duplicate_keys, 1);  // CONTINDD.DTA
  EXPECT_EQ(set_.File(39)->key_type, kKeyText);
  EXPECT_EQ(set_.File(kPrjUnqIxDta)->key_type, kKeyUInt32);
  EXPECT_EQ(set_.File(112)->duplicate_keys, 1);  // PCTRNPIX.DTA, D and U
  EXPECT_EQ(set_.File(112)->key_type, kKeyUInt32);
  EXPECT_EQ(set_.File(176)->path, "c:\\DATA\\CHARTPRIMARYCATEGORY.DTA");
  for (const int k : {242, 246, 247, 260, 296}) {
    const RecordFile& file = vl40::test::FileOf(set_, k);
    EXPECT_TRUE(file.path.empty()) << k;
    EXPECT_EQ(file.record_length, 0) << k;
    EXPECT_EQ(file.handle, platform::kInvalidHandle) << k;
    EXPECT_EQ(file.held_mode, -1) << k;
    EXPECT_EQ(file.reserved, -1) << k;
  }
  EXPECT_EQ(set_.File(297), nullptr);
  EXPECT_EQ(set_.File(-1), nullptr);
}

TEST_F(CompanyFileSetTest, DataPathWithOrWithoutTrailingSeparatorGivesTheSamePaths) {
  PutEssentialFiles();
  struct Case {
    std::string with;
    std::string without;
    std::string expected_sales;
  };
  const std::vector<Case> cases = {
      {"c:\\DATA\\", "c:\\DATA", "c:\\DATA\\SALES.DTA"},
      {"c:/DATA/", "c:/DATA", "c:/DATA/SALES.DTA"},
      {folder_ + "/", folder_, folder_ + "/SALES.DTA"},
  };
  for (const Case& c : cases) {
    CompanyFileSet with;
    CompanyFileSet without;
    ASSERT_EQ(InitVornFiles(&with, c.with), 1) << c.with;
    ASSERT_EQ(InitVornFiles(&without, c.without), 1) << c.without;
    EXPECT_EQ(with.File(kSalesDta)->path, c.expected_sales);
    for (int k = 0; k < kCompanyFileRows; ++k) {
      EXPECT_EQ(vl40::test::FileOf(with, k).path, vl40::test::FileOf(without, k).path) << k;
    }
  }
}

TEST_F(CompanyFileSetTest, EssentialFilesMustExistExceptAccessAndQueue) {
  PutEssentialFiles();
  // Only files 0-53 count: the folder has none of the later ones.
  EXPECT_EQ(InitVornFiles(&set_, "c:\\DATA"), 1);
  for (const int missing : {0, 1, 30, 33, 53}) {
    const std::string name = CompanyFileTableRow(missing).name;
    std::filesystem::remove(OnDisk(name));
    EXPECT_EQ(InitVornFiles(&set_, "c:\\DATA"), 0) << name;
    PutFile(name);
  }
  EXPECT_EQ(InitVornFiles(&set_, "c:\\DATA"), 1);
  EXPECT_EQ(InitVornFiles(&set_, "c:\\NOWHERE"), 0);
  EXPECT_EQ(InitVornFiles(&set_, ""), 0);
  EXPECT_EQ(InitVornFiles(nullptr, "c:\\DATA"), 0);
}

TEST_F(CompanyFileSetTest, AFolderCopiedFromWindowsWithLowerCaseNamesWorks) {
  PutEssentialFiles(true);
  PutFile("setup.dta", Bytes{18, 0, 0, 0});
  ASSERT_EQ(InitVornFiles(&set_, "c:\\DATA"), 1);
  uint16_t version = 0;
  EXPECT_EQ(PlmVerCheck(&set_, &version), 1);
  EXPECT_EQ(version, 18);
}

TEST_F(CompanyFileSetTest, DataVersionCheck) {
  PutEssentialFiles();
  struct Case {
    Bytes setup;
    int expected;
    uint16_t version;
  };
  const std::vector<Case> cases = {
      {{18, 1, 9, 9}, 1, 0x0112},
      {{18, 0}, 1, 18},
      {{17, 0, 0}, 0, 0},
      {{18, 2, 0}, 0, 0},
      {{19, 0}, 0, 0},
      {{18, 255}, 0, 0},
      {{18}, 0, 0},
      {{}, 0, 0},
  };
  for (const Case& c : cases) {
    PutFile("SETUP.DTA", c.setup);
    ASSERT_EQ(InitVornFiles(&set_, "c:\\DATA"), 1);
    uint16_t version = 0;
    EXPECT_EQ(PlmVerCheck(&set_, &version), c.expected) << int(c.setup.size());
    EXPECT_EQ(version, c.version);
    EXPECT_EQ(set_.File(kSetupDta)->open_count, 0);
  }
  uint16_t version = 0;
  EXPECT_EQ(PlmVerCheck(nullptr, &version), 0);
  EXPECT_EQ(PlmVerCheck(&set_, nullptr), 0);
  std::filesystem::remove(OnDisk("SETUP.DTA"));
  EXPECT_EQ(PlmVerCheck(&set_, &version), 0);
  EXPECT_EQ(clock_.Sleeps(), 0u);
}

TEST_F(CompanyFileSetTest, DataVersionCheckWaitsForABusySetupFile) {
  PutEssentialFiles();
  PutFile("SETUP.DTA", Bytes{18, 1});
  ASSERT_EQ(InitVornFiles(&set_, "c:\\DATA"), 1);
  platform::FaultFiles faults(platform::SystemFiles());
  platform::ScopedFiles in_force(&faults);
  faults.FailOpens(platform::kErrorSharingViolation, 1, "c:\\DATA\\SETUP.DTA");
  uint16_t version = 0;
  EXPECT_EQ(PlmVerCheck(&set_, &version), 1);
  EXPECT_EQ(version, 0x0112);
  EXPECT_EQ(clock_.Sleeps(), 1u);
}

class OpenFilesTest : public CompanyFileSetTest {
 protected:
  void SetUp() override {
    CompanyFileSetTest::SetUp();
    PutEssentialFiles();
    PutFile(CompanyFileTableRow(239).name);
    ASSERT_EQ(InitVornFiles(&set_, "c:\\DATA"), 1);
  }
  int Count(int k) { return vl40::test::FileOf(set_, k).open_count; }
};

TEST_F(OpenFilesTest, OpensAndClosesTheListedFiles) {
  const FileOpenEntry list[] = {{kSalesDta, kFileRead, platform::kShareDenyNone},
                                {kSalIndexDta, kFileRead, platform::kShareDenyNone},
                                {kAccountDta, kFileReadWrite, platform::kShareDenyWrite},
                                {-1, 0, 0},
                                {kSetupDta, kFileRead, platform::kShareDenyNone}};
  ASSERT_EQ(OpenFiles(&set_, list), 1);
  EXPECT_EQ(Count(kSalesDta), 1);
  EXPECT_EQ(Count(kSalIndexDta), 1);
  EXPECT_EQ(Count(kAccountDta), 1);
  EXPECT_EQ(set_.File(kAccountDta)->held_share, static_cast<int32_t>(platform::kShareDenyWrite));
  EXPECT_EQ(Count(kSetupDta), 0);  // after the end marker
  ASSERT_EQ(CloseFiles(&set_, list), 1);
  for (const int k : {kSalesDta, kSalIndexDta, kAccountDta}) {
    EXPECT_EQ(Count(k), 0);
    EXPECT_EQ(vl40::test::FileOf(set_, k).handle, platform::kInvalidHandle);
  }
}

TEST_F(OpenFilesTest, FilesOutsideTheOrderAreNotTouched) {
  const FileOpenEntry list[] = {{239, kFileRead, platform::kShareDenyNone},
                                {kBankDta, kFileRead, platform::kShareDenyNone}};
  ASSERT_EQ(OpenFiles(&set_, list), 1);
  EXPECT_EQ(Count(239), 0);
  EXPECT_EQ(Count(kBankDta), 1);
  CloseFiles(&set_, list);
  EXPECT_EQ(Count(kBankDta), 0);
}

TEST_F(OpenFilesTest, AFailureClosesWhatThisCallOpenedAndNothingElse) {
  // The caller holds SALINDEX.DTA for reading; the list wants it for writing. In the
  // order SETUP.DTA and SALES.DTA come before SALINDEX.DTA and BNKINDEX.DTA after it.
  RecordFile* index = set_.File(kSalIndexDta);
  ASSERT_EQ(FileOpen(index, kFileRead, platform::kShareDenyNone), 1);
  const FileOpenEntry list[] = {{kSalIndexDta, kFileReadWrite, platform::kShareDenyNone},
                                {kSalesDta, kFileRead, platform::kShareDenyNone},
                                {kSetupDta, kFileRead, platform::kShareDenyNone},
                                {kBnkIndexDta, kFileRead, platform::kShareDenyNone}};
  EXPECT_EQ(OpenFiles(&set_, list), 0);
  EXPECT_EQ(Count(kSetupDta), 0);
  EXPECT_EQ(Count(kSalesDta), 0);
  EXPECT_EQ(Count(kBnkIndexDta), 0);  // after SALINDEX.DTA in the order: never opened
  // The caller's own open of the failing file is still there.
  EXPECT_EQ(Count(kSalIndexDta), 1);
  EXPECT_NE(index->handle, platform::kInvalidHandle);
  FileClose(index);
}

TEST_F(OpenFilesTest, SetupIsOpenedFirst) {
  // SETUP.DTA, first in the order, fails: nothing later in the list was opened.
  RecordFile* setup = set_.File(kSetupDta);
  ASSERT_EQ(FileOpen(setup, kFileRead, platform::kShareDenyNone), 1);
  platform::FaultFiles counting(platform::SystemFiles());
  platform::ScopedFiles in_force(&counting);
  const FileOpenEntry list[] = {{kBankDta, kFileRead, platform::kShareDenyNone},
                                {kAccountDta, kFileRead, platform::kShareDenyNone},
                                {kSetupDta, kFileReadWrite, platform::kShareExclusive}};
  EXPECT_EQ(OpenFiles(&set_, list), 0);
  EXPECT_EQ(counting.counts().opens, 0);
  EXPECT_EQ(Count(kBankDta), 0);
  EXPECT_EQ(Count(kAccountDta), 0);
  FileClose(setup);
}

// ---- Descriptors kept between groups, and small files served from their images --------

class KeptFilesTest : public OpenFilesTest {
 protected:
  void SetUp() override {
    OpenFilesTest::SetUp();
    previous_settle_ = SetFileImageSettleMs(20);
  }
  void TearDown() override {
    DropKeptHandles(&set_);
    SetFileImageSettleMs(previous_settle_);
  }
  // The file's bytes as a group open for reading with writes denied reads them.
  std::string ReadThroughGroup(int k, size_t size) {
    const FileOpenEntry list[] = {{k, kFileRead, platform::kShareDenyWrite}};
    if (OpenFiles(&set_, list) != 1) return "(not opened)";
    Bytes bytes(size);
    const int read = ReadAt(set_.File(k), bytes, 0);
    image_only_ = vl40::test::FileOf(set_, k).image_only;
    CloseFiles(&set_, list, true);
    return read == 1 ? std::string(bytes.begin(), bytes.end()) : "(not read)";
  }
  void PutText(const std::string& name, const std::string& text) const {
    PutFile(name, Bytes(text.begin(), text.end()));
  }
  // Change times move in ticks of a few milliseconds: a change made right after an
  // earlier one could keep its times, which is what the settling rule is about.
  static void NextTick() { std::this_thread::sleep_for(std::chrono::milliseconds(40)); }
  // An open of the file by somebody else, as a writer would make it; its error.
  static uint32_t WriterOpenError(const std::string& path) {
    uint32_t error = 99;
    const platform::FileHandle h =
        platform::Files().Open(path, kFileReadWrite | platform::kShareDenyNone, &error);
    if (h != platform::kInvalidHandle) platform::Files().Close(h);
    return error;
  }

  uint32_t previous_settle_ = 0;
  bool image_only_ = false;
};

TEST_F(KeptFilesTest, AKeptDescriptorLetsWritersInAndIsTakenUpAgain) {
  // The file never settles here, so no open comes from its image alone (which holds no
  // descriptor and denies nobody), however slowly the test runs.
  SetFileImageSettleMs(3'600'000);
  RecordFile* sales = set_.File(kSalesDta);
  const FileOpenEntry list[] = {{kSalesDta, kFileRead, platform::kShareDenyWrite}};
  ASSERT_EQ(OpenFiles(&set_, list), 1);
  const platform::FileHandle first = sales->handle;
  EXPECT_EQ(WriterOpenError(sales->path), platform::kErrorSharingViolation);
  ASSERT_EQ(CloseFiles(&set_, list, true), 1);
  EXPECT_EQ(sales->handle, platform::kInvalidHandle);
  EXPECT_EQ(sales->kept_handle, first);
  // Kept, the file is closed to everybody else.
  EXPECT_EQ(WriterOpenError(sales->path), 0u);
  ASSERT_EQ(OpenFiles(&set_, list), 1);
  EXPECT_EQ(sales->handle, first);
  EXPECT_EQ(sales->kept_handle, platform::kInvalidHandle);
  EXPECT_EQ(WriterOpenError(sales->path), platform::kErrorSharingViolation);
  ASSERT_EQ(CloseFiles(&set_, list, true), 1);
  // An open of another kind does not take it up; the kept one is closed.
  ASSERT_EQ(FileOpen(sales, kFileRead, platform::kShareDenyNone), 1);
  EXPECT_EQ(sales->kept_handle, platform::kInvalidHandle);
  FileClose(sales);
  // Without keeping, nothing stays.
  ASSERT_EQ(OpenFiles(&set_, list), 1);
  ASSERT_EQ(CloseFiles(&set_, list), 1);
  EXPECT_EQ(sales->kept_handle, platform::kInvalidHandle);
}

TEST_F(KeptFilesTest, AReplacedOrDeletedFileIsOpenedAnew) {
  PutText("SALES.DTA", "old contents");
  EXPECT_EQ(ReadThroughGroup(kSalesDta, 12), "old contents");
  // Replaced under the kept descriptor, as an update installs a new file.
  PutText("SALES.NEW", "new contents");
  std::filesystem::rename(OnDisk("SALES.NEW"), OnDisk("SALES.DTA"));
  EXPECT_EQ(ReadThroughGroup(kSalesDta, 12), "new contents");
  std::filesystem::remove(OnDisk("SALES.DTA"));
  EXPECT_EQ(ReadThroughGroup(kSalesDta, 12), "(not opened)");
}

TEST_F(KeptFilesTest, ASmallFileIsServedFromItsImageOnlyWhileUnchanged) {
  RecordFile* index = set_.File(kSalIndexDta);
  PutText("SALINDEX.DTA", "AAAA0001BBBB0002");
  NextTick();
  EXPECT_EQ(ReadThroughGroup(kSalIndexDta, 16), "AAAA0001BBBB0002");
  ASSERT_TRUE(index->image);
  EXPECT_TRUE(index->image->reusable);
  const FileImage* image = index->image.get();
  // Unchanged: the next group reads nothing of the file.
  EXPECT_EQ(ReadThroughGroup(kSalIndexDta, 16), "AAAA0001BBBB0002");
  EXPECT_TRUE(image_only_);
  EXPECT_EQ(index->image.get(), image);

  // Changed in place, same size: the image no longer serves.
  NextTick();
  {
    std::fstream out(OnDisk("SALINDEX.DTA"), std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(4);
    out.write("9999", 4);
  }
  EXPECT_EQ(ReadThroughGroup(kSalIndexDta, 16), "AAAA9999BBBB0002");
  EXPECT_FALSE(image_only_);
  // Read right after a change, the new image serves only the open that read it.
  ASSERT_TRUE(index->image == nullptr || !index->image->reusable);
  EXPECT_EQ(ReadThroughGroup(kSalIndexDta, 16), "AAAA9999BBBB0002");
  EXPECT_FALSE(image_only_);

  // Settled again: one open reads the image, the next is served from it.
  NextTick();
  ASSERT_EQ(ReadThroughGroup(kSalIndexDta, 16), "AAAA9999BBBB0002");
  ASSERT_EQ(ReadThroughGroup(kSalIndexDta, 16), "AAAA9999BBBB0002");
  EXPECT_TRUE(image_only_);
  // Replaced by another file of the same size.
  NextTick();
  PutText("SALINDEX.NEW", "CCCC0003DDDD0004");
  std::filesystem::rename(OnDisk("SALINDEX.NEW"), OnDisk("SALINDEX.DTA"));
  EXPECT_EQ(ReadThroughGroup(kSalIndexDta, 16), "CCCC0003DDDD0004");
  EXPECT_FALSE(image_only_);
}

TEST_F(KeptFilesTest, AFileHeldByAWriterIsNotReadFromItsImageOnceWritten) {
  PutText("SALINDEX.DTA", "AAAA0001BBBB0002");
  NextTick();
  ASSERT_EQ(ReadThroughGroup(kSalIndexDta, 16), "AAAA0001BBBB0002");
  ASSERT_EQ(ReadThroughGroup(kSalIndexDta, 16), "AAAA0001BBBB0002");
  ASSERT_TRUE(image_only_);
  // A writer opens the file between two groups and writes through its open.
  uint32_t error = 99;
  const platform::FileHandle writer = platform::Files().Open(
      set_.File(kSalIndexDta)->path, kFileReadWrite | platform::kShareDenyNone, &error);
  ASSERT_NE(writer, platform::kInvalidHandle);
  NextTick();
  size_t done = 0;
  ASSERT_EQ(platform::Files().WriteAt(writer, "7777", 4, 12, &done), 0u);
  platform::Files().Close(writer);
  EXPECT_EQ(ReadThroughGroup(kSalIndexDta, 16), "AAAA0001BBBB7777");
}
// A file too large to be read whole at once gets an image when a group takes its kept
// descriptor up again, and only within the process's image budget.
TEST_F(KeptFilesTest, ALargerFileGetsAnImageOnceTakenUpAgainWithinTheBudget) {
  RecordFile* sales = set_.File(kSalesDta);
  std::string large(kFileImageLimit + 4096, 'x');
  large.replace(large.size() - 8, 8, "LASTBYTE");
  for (const bool fits : {true, false}) {
    SCOPED_TRACE(fits ? "within the budget" : "beyond the budget");
    DropKeptHandles(&set_);
    sales->image.reset();
    const uint64_t previous_budget = SetFileImageBudget(fits ? 64u << 20 : kFileImageLimit);
    PutText("SALES.DTA", large);
    NextTick();
    const FileOpenEntry list[] = {{kSalesDta, kFileRead, platform::kShareDenyWrite}};
    auto last_bytes = [&] {
      Bytes tail(8);
      EXPECT_EQ(OpenFiles(&set_, list), 1);
      EXPECT_EQ(ReadAt(sales, tail, large.size() - 8), 1);
      const bool from_image = sales->image_only;
      CloseFiles(&set_, list, true);
      return std::make_pair(std::string(tail.begin(), tail.end()), from_image);
    };
    EXPECT_EQ(last_bytes(), std::make_pair(std::string("LASTBYTE"), false));
    EXPECT_FALSE(sales->image);  // read once: not worth the memory yet
    EXPECT_EQ(last_bytes(), std::make_pair(std::string("LASTBYTE"), false));
    EXPECT_EQ(sales->image != nullptr, fits);
    EXPECT_EQ(last_bytes(), std::make_pair(std::string("LASTBYTE"), fits));
    SetFileImageBudget(previous_budget);
  }
}
// Two files of one folder served from their images: a replaced second file and a whole
// folder put in place of the company's are both noticed.
TEST_F(KeptFilesTest, ReplacedFilesAndAReplacedFolderAreNoticedInAGroup) {
  const FileOpenEntry list[] = {{kSalesDta, kFileRead, platform::kShareDenyWrite},
                                {kSalIndexDta, kFileRead, platform::kShareDenyWrite}};
  auto contents = [&] {
    std::string both;
    bool images = true;
    EXPECT_EQ(OpenFiles(&set_, list), 1);
    for (const int k : {kSalesDta, kSalIndexDta}) {
      Bytes bytes(8);
      EXPECT_EQ(ReadAt(set_.File(k), bytes, 0), 1);
      both += std::string(bytes.begin(), bytes.end());
      images = images && vl40::test::FileOf(set_, k).image_only;
    }
    CloseFiles(&set_, list, true);
    return std::make_pair(both, images);
  };
  PutText("SALES.DTA", "sales v1");
  PutText("SALINDEX.DTA", "index v1");
  NextTick();
  ASSERT_EQ(contents().first, "sales v1index v1");
  ASSERT_EQ(contents(), std::make_pair(std::string("sales v1index v1"), true));

  // The index, after SALES.DTA in the order, replaced by another file.
  NextTick();
  PutText("SALINDEX.NEW", "index v2");
  std::filesystem::rename(OnDisk("SALINDEX.NEW"), OnDisk("SALINDEX.DTA"));
  EXPECT_EQ(contents().first, "sales v1index v2");

  // The whole folder replaced by another of the same name (a restored copy).
  NextTick();
  ASSERT_EQ(contents().first, "sales v1index v2");
  ASSERT_EQ(contents(), std::make_pair(std::string("sales v1index v2"), true));
  std::filesystem::rename(folder_, folder_ + ".OLD");
  std::filesystem::create_directories(folder_);
  PutText("SALES.DTA", "sales v3");
  PutText("SALINDEX.DTA", "index v3");
  EXPECT_EQ(contents().first, "sales v3index v3");
}
}  // namespace
}  // namespace vl40::develop

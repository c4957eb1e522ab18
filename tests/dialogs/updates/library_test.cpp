// Global updates through libvl40dialog.so loaded as the host loads it: the host's
// GlobalUpdate finds the library's queue by name, the main window has the library process
// it, and the list window the library opened follows the change through the hook its
// start-up installed. Where the host finds no queue nothing is queued.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "dialogs/host/de_dialog.h"
#include "dialogs/host/de_driver.h"
#include "dialogs/host/global_update.h"
#include "dialogs/host/globvar.h"
#include "dialogs/host/grid.h"
#include "dialogs/host/host_faults.h"
#include "dialogs/host/loader.h"
#include "dialogs/host/message_loop.h"
#include "dialogs/host/resources.h"
#include "dialogs/objects/business_objects.h"
#include "mkcompany/company_generator.h"

namespace vl40::host {
namespace {

namespace fs = std::filesystem;

constexpr int kCustomers = 256;
constexpr int kListGrid = 1610;
constexpr int kNameColumn = 1;  // the customer list's columns: reference, name, ...

class LoadedLibraryUpdateTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vl40-updates-so-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    company::GeneratorOptions options;
    options.scale = 5000;
    company::GenerateCompany(folder_, options);
    DEResetFramework();
    ClearHostFaults();
    ClearFrameMessages();
    ASSERT_EQ(OpenCompany(folder_, "", "", 45000), OpenCompanyResult::kOpened);
  }
  void TearDown() override {
    DEResetFramework();
    CloseCompany();
    // The library stays loaded to the end of the process: after dlclose LeakSanitizer
    // reports what the list's painting keeps in the library's own statics.
    SetDialogExportLookup(nullptr);
    EXPECT_TRUE(HostFaults().empty()) << DescribeHostFaults();
    ClearHostFaults();
    ClearFrameMessages();
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  static uint32_t Rename(const std::string& ref, const std::string& name) {
    CBCustomer customer(CDContext(g_lpGlobVar->dataContext.get()), std::string_view(ref));
    if (!customer.ReadForUpdate() || !customer.SetField("NAME", CDFieldValue(name)) ||
        !customer.Save()) {
      return 0;
    }
    customer.UnLock();
    return customer.GetDataRecNo();
  }

  std::string folder_;
  LoadedDialogLibrary library_;
};

TEST_F(LoadedLibraryUpdateTest, ListOpenedByTheLibraryFollowsAChange) {
  library_ = LoadDialogLibrary(VL40_DIALOG_LIBRARY);
  ASSERT_NE(library_.module, nullptr) << library_.error;
  using CreateList = HWND (*)(HWND, int);
  auto create = reinterpret_cast<CreateList>(DialogExport("CreateLedgerListDialog"));
  ASSERT_NE(create, nullptr);
  const HWND dialog = create(DEFrameWindow(), kCustomers);
  ASSERT_NE(dialog, 0u);
  const HWND grid = CDEDialog::GetCDEDialogInstance(dialog)->GetDlgItem(kListGrid);
  const auto rows = DEGridScrollTo(grid, 0, 9);
  ASSERT_GE(rows.size(), 5u);
  const std::string ref = rows[4].cells.at(0);
  const uint32_t number = Rename(ref, "Changed Through The Library");
  ASSERT_NE(number, 0u);

  ASSERT_EQ(GlobalUpdate(kCustomers, kGlobalUpdateChanged, ref, number), 1);
  EXPECT_EQ(GlobalUpdateQueueLength(), 1u);
  DEPumpMessages();
  EXPECT_EQ(GlobalUpdateQueueLength(), 0u);
  const auto after = DEGridShownRows(grid);
  ASSERT_GE(after.size(), 5u);
  EXPECT_EQ(after[4].cells.at(kNameColumn), "Changed Through The Library");
  EXPECT_EQ(after[4].tag, number);
  auto batch = reinterpret_cast<uint32_t (*)()>(DialogExport("GetGlobalUpdateBatchID"));
  ASSERT_NE(batch, nullptr);
  EXPECT_EQ(batch(), 1u);
}

TEST_F(LoadedLibraryUpdateTest, WithoutTheLibrarysQueueNothingIsQueued) {
  SetDialogExportLookup([](const char*) -> void* { return nullptr; });
  EXPECT_EQ(GlobalUpdate(kCustomers, kGlobalUpdateChanged, "ANY", 1), 0);
  EXPECT_EQ(GlobalUpdateQueueLength(), 0u);
  EXPECT_EQ(DEQueuedMessages(), 0u);
}

}  // namespace
}  // namespace vl40::host

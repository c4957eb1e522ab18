// What the ledger list tests share: each test starts with an empty framework, the ledger
// lists' resources and strings registered and the company of the fixture open, and fails
// on any fault the host recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "dialogs/host/de_dialog.h"
#include "dialogs/host/globvar.h"
#include "dialogs/host/host_faults.h"
#include "dialogs/host/resources.h"
#include "dialogs/ledger/ledger_dlg.h"
#include "dialogs/ledger/ledger_resources.h"
#include "dialogs/ledger/list_filter.h"

namespace vl40::dialogs::test {

class OpenCompanyTest : public testing::Test {
 protected:
  // The company folder the test opens.
  virtual std::string CompanyFolder() const = 0;

  void SetUp() override {
    host::DEResetFramework();
    host::ClearHostFaults();
    ResetDefaultListFilter();
    host::RegisterDEDialogResources(LedgerDialogResources());
    host::RegisterStringTable(1, LedgerStrings());
    ASSERT_EQ(host::OpenCompany(CompanyFolder(), "", "", 45000), host::OpenCompanyResult::kOpened);
  }
  void TearDown() override {
    host::DEResetFramework();
    host::CloseCompany();
    EXPECT_TRUE(host::HostFaults().empty()) << host::DescribeHostFaults();
    host::ClearHostFaults();
  }
  static host::HWND Grid(host::HWND dialog) {
    return host::CDEDialog::GetCDEDialogInstance(dialog)->GetDlgItem(kListGrid);
  }
};

}  // namespace vl40::dialogs::test

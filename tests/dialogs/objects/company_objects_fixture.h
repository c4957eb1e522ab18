// A demo company written by the company generator into a temporary machine root for each
// test, opened as the host opens a company: its file set and a data context over it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "develop/company_file_set.h"
#include "dialogs/host/data_context.h"
#include "mkcompany/company_generator.h"
#include "support/temp_root.h"

namespace vl40::host::test {

// The company opened by one process (a forked child opens its own).
struct OpenCompany {
  explicit OpenCompany(const std::string& folder)
      : files(std::make_unique<develop::CompanyFileSet>()),
        data(files.get(), folder, 9000, "MANAGER"),
        opened(develop::InitVornFiles(files.get(), folder) == 1) {}
  ~OpenCompany() { develop::DropKeptHandles(files.get()); }
  CDContext Context() { return CDContext(&data); }

  std::unique_ptr<develop::CompanyFileSet> files;
  DDataContext data;
  bool opened;
};

class CompanyObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = root_.path() + "/company";
    company::GenerateCompany(folder_, {});
    company_ = std::make_unique<OpenCompany>(folder_);
    ASSERT_TRUE(company_->opened);
  }
  void TearDown() override { company_.reset(); }

  CDContext Context() { return company_->Context(); }
  develop::CompanyFileSet* Files() { return company_->files.get(); }
  const std::string& folder() const { return folder_; }

 private:
  vl40::test::TempMachineRoot root_;
  std::string folder_;
  std::unique_ptr<OpenCompany> company_;
};

}  // namespace vl40::host::test

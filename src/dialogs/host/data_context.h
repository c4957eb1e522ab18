// The open company as every object of the host's data framework sees it: the company
// file set, the data folder, the program date and the logged-on user. The host's global
// block owns one DDataContext while a company is open; CDContext is the small copyable
// value naming it that objects are constructed with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "develop/company_file_set.h"

namespace vl40::host {

class DDataContext {
 public:
  DDataContext(develop::CompanyFileSet* files, std::string dataPath, uint16_t programDate,
               std::string userName)
      : files_(files),
        dataPath_(std::move(dataPath)),
        programDate_(programDate),
        userName_(std::move(userName)) {}

  // The company's open data files (the host's table of open data files).
  develop::CompanyFileSet* FileTable() const { return files_; }
  const std::string& GetDataPath() const { return dataPath_; }
  // Days since the calendar's day 0, as develop/dates.h numbers them.
  uint16_t GetProgramDate() const { return programDate_; }
  void SetProgramDate(uint16_t date) { programDate_ = date; }
  const std::string& GetUserName() const { return userName_; }

 private:
  develop::CompanyFileSet* files_;
  std::string dataPath_;
  uint16_t programDate_;
  std::string userName_;
};

class CDContext {
 public:
  explicit CDContext(DDataContext* data) : data_(data) {}
  DDataContext& Data() const { return *data_; }
  develop::CompanyFileSet* FileTable() const { return data_->FileTable(); }
  uint16_t GetProgramDate() const { return data_->GetProgramDate(); }
  const std::string& GetDataPath() const { return data_->GetDataPath(); }

 private:
  DDataContext* data_;
};

}  // namespace vl40::host

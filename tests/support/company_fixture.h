// A minimal company data folder for connect tests: every essential file (0-53 but the
// access and queue files) created empty through the record layer, SETUP.DTA record 1
// with the data version, the company password (encoded as the accounts program
// stores it) and the access-control flag, and ACCESS.DTA records when a test needs
// users. Enough to connect; no ledger data.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "develop/bytes.h"
#include "develop/company_file_table.h"
#include "develop/password.h"
#include "develop/record_file.h"

namespace vl40::test {

struct CompanyOptions {
  uint8_t version = 18;
  uint8_t sub_version = 0;
  std::string company_password;  // typed form; empty stores an empty field
  uint16_t access_control = 0;   // non-zero: users are checked against ACCESS.DTA
};

struct AccessUser {
  std::string name;      // stored as given (upper case, trailing blanks...)
  std::string password;  // typed form
  std::array<uint8_t, 624> rights{};
};

class CompanyFolder {
 public:
  static constexpr size_t kSetupPasswordOffset = 397;
  static constexpr size_t kSetupAccessFlagOffset = 1056;
  static constexpr int32_t kAccessRecordLength = 3989;

  // Creates `folder` (and its parents) and the company files in it.
  explicit CompanyFolder(std::string folder, const CompanyOptions& options = {})
      : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    for (int32_t k = 0; k <= develop::kLastEssentialFile; ++k) {
      if (k == develop::kAccessDta || k == develop::kQueueDta) continue;
      const develop::CompanyFileRow& row = develop::CompanyFileTableRow(k);
      if (row.name == nullptr) continue;
      develop::RecordFile file;
      develop::InitialiseFile(&file);
      develop::SetPathName(&file, Path(row.name));
      develop::FileTruncate(&file);
    }
    WriteSetup(options);
  }

  const std::string& folder() const { return folder_; }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  // Rewrites SETUP.DTA record 1.
  void WriteSetup(const CompanyOptions& options) const {
    const develop::CompanyFileRow& row = develop::CompanyFileTableRow(develop::kSetupDta);
    std::vector<uint8_t> record(static_cast<size_t>(row.record_length), 0);
    if (record.size() < kSetupAccessFlagOffset + 2) {
      throw std::logic_error("SETUP.DTA records are too short for the fields written here");
    }
    record[0] = options.version;
    record[1] = options.sub_version;
    PutText(record, kSetupPasswordOffset, Encoded(options.company_password));
    develop::EncodeU16(&record[kSetupAccessFlagOffset], options.access_control);
    WriteRecords(row.name, row.record_length, {record});
  }

  // Writes ACCESS.DTA with one record per user.
  void WriteAccess(const std::vector<AccessUser>& users) const {
    std::vector<std::vector<uint8_t>> records;
    for (const AccessUser& user : users) {
      std::vector<uint8_t> record(kAccessRecordLength, 0);
      PutText(record, 0, user.name);
      std::copy(user.rights.begin(), user.rights.end(), record.begin() + 57);
      PutText(record, 3844, Encoded(user.password));
      records.push_back(std::move(record));
    }
    WriteRecords("ACCESS.DTA", kAccessRecordLength, records);
  }

  // Appends stray bytes to ACCESS.DTA (a file whose size is no multiple of a record).
  void AppendToAccess(size_t bytes) const {
    develop::RecordFile file;
    develop::InitialiseFile(&file);
    develop::SetPathName(&file, Path("ACCESS.DTA"));
    develop::SetLength(&file, 1);
    const std::vector<uint8_t> one(1, 'x');
    for (size_t i = 0; i < bytes; ++i) develop::WriteRec(&file, develop::RecCount(&file) + 1, one);
  }

  void Remove(const std::string& name) const { std::filesystem::remove(Path(name)); }

 private:
  static std::string Encoded(const std::string& typed) {
    if (typed.empty()) return {};
    return develop::PasswordEncoder(typed).value_or(std::string());
  }

  static void PutText(std::vector<uint8_t>& record, size_t offset, const std::string& text) {
    std::copy(text.begin(), text.end(), record.begin() + static_cast<std::ptrdiff_t>(offset));
  }

  void WriteRecords(const std::string& name, int32_t length,
                    const std::vector<std::vector<uint8_t>>& records) const {
    develop::RecordFile file;
    develop::InitialiseFile(&file);
    develop::SetPathName(&file, Path(name));
    develop::SetLength(&file, length);
    develop::FileTruncate(&file);
    for (size_t i = 0; i < records.size(); ++i) {
      develop::WriteRec(&file, static_cast<uint32_t>(i + 1), records[i]);
    }
  }

  std::string folder_;
};

}  // namespace vl40::test

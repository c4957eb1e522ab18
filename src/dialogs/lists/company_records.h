// The open company as the list rows read it: records of any company file and index
// lookups through the record-file layer, the setup and counter records, and what the
// derivation rules ask beside a record. Each read opens its file (joining an open the
// caller already holds) and closes it again, as every record operation does.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/derive.h"
#include "develop/company_file_set.h"

namespace vl40::dialogs {

class CompanyRecords final : public catalog::DeriveSource {
 public:
  // `files`: the company's file set (InitVornFiles done). `today`: the date the aged
  // figures are reckoned from; 0 takes the local date.
  explicit CompanyRecords(develop::CompanyFileSet& files, uint16_t today = 0);

  std::span<const uint8_t> SetupRecord() override;
  std::span<const uint8_t> AccountRecord() override;
  catalog::ReportDates Dates() override { return dates_; }
  uint16_t Today() override { return today_; }
  std::string_view LedgerText(int which) override;
  std::string_view ControlAccountCode(catalog::ControlAccount account) override;
  int VatMode() override;
  int ProgramSetting(std::string_view section, std::string_view key, int fallback) override;
  bool ReadRecord(int16_t file, uint32_t record, std::span<uint8_t> out) override;
  uint32_t RecordCount(int16_t file) override;
  int32_t RecordLength(int16_t file) override;
  uint32_t FindText(int16_t index, std::string_view text) override;
  uint32_t FindNumber(int16_t index, uint32_t value) override;
  size_t ReadBytes(int16_t file, uint64_t position, std::span<uint8_t> out) override;

  // The report dates the aged and brought-forward rules use (all 0 by default).
  void SetDates(const catalog::ReportDates& dates) { dates_ = dates; }

 private:
  develop::RecordFile* File(int16_t file);
  void ReadFirstRecord(int16_t file, std::vector<uint8_t>& record, bool& read);

  develop::CompanyFileSet& files_;
  uint16_t today_;
  catalog::ReportDates dates_;
  std::vector<uint8_t> setup_;
  std::vector<uint8_t> account_;
  bool setupRead_ = false;
  bool accountRead_ = false;
  std::array<std::string, catalog::kControlAccounts> controls_;
  std::array<bool, catalog::kControlAccounts> controlRead_{};
};

}  // namespace vl40::dialogs

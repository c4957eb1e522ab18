// What the derivation rules read beside a table's current record, served from the
// statement's connection: the company files through the connection's file set (within an
// execution they are the statement's open group, so reads join the opens in force), the
// setup and counter records read once per execution, the control account codes, the VAT
// calculation mode, the report dates and the program's settings.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog/derive.h"
#include "odbc/handles.h"

namespace vl40::odbc {

class StatementSource final : public catalog::DeriveSource {
 public:
  explicit StatementSource(CStatement& stmt) : stmt_(stmt) {}

  // Forgets what was read, so that the next execution reads the company's settings anew.
  void Refresh();
  // Forgets the records and keys looked up (rows rebuilt after the execution, when other
  // programs may have written since), keeping the settings.
  void ForgetLookups();

  std::span<const uint8_t> SetupRecord() override;
  std::span<const uint8_t> AccountRecord() override;
  catalog::ReportDates Dates() override;
  uint16_t Today() override;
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

 private:
  develop::RecordFile* File(int16_t file);
  void ReadSettingRecord(int16_t file, std::vector<uint8_t>& record, bool& read);

  CStatement& stmt_;
  std::vector<uint8_t> setup_;
  std::vector<uint8_t> account_;
  bool setup_read_ = false;
  bool account_read_ = false;
  std::array<std::string, catalog::kControlAccounts> controls_;
  std::array<bool, catalog::kControlAccounts> control_read_{};
  int vat_mode_ = -1;
  uint16_t today_ = 0;
  std::map<std::string, int, std::less<>> settings_;
  std::vector<uint8_t> scratch_;
  // Lookups repeat row after row (a department's name, a bank's flag, a category's name):
  // within an execution the statement's files are open with writes denied, so what was
  // read stays true. Small files' records and index searches are kept, up to a bound.
  std::unordered_map<uint64_t, std::vector<uint8_t>> records_;
  std::unordered_map<std::string, uint32_t> keys_;
};

}  // namespace vl40::odbc

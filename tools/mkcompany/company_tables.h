// The company's smaller files, written after the ledgers, the audit trail and the
// documents they refer to: charts of accounts, account statuses, couriers and credit
// bureaus, country codes, dispute reasons, fixed assets, prepayments, accruals and
// recurring entries, delivery addresses, price lists, goods notes, projects, bank
// statements, funds, CIS, calendar, contact history, letters, payment methods, VAT
// return receipts, deleted-record log, and one set of report data files (UFID 1).
// Every file is written through the record-file layer and every index through the key
// helpers, in the key form the driver searches it with.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "develop/company_file_set.h"

namespace vl40::company {

// What the tables point at. Record and transaction numbers are 0 when the company has
// no such record (a table that would name one then names none).
struct TableLinks {
  bool demo = true;
  uint16_t year_start = 0;  // first day of the financial year
  uint16_t year_end = 0;
  std::vector<std::string> customers;  // live account references, in record order
  std::vector<std::string> suppliers;
  std::vector<std::string> products;  // live stock codes, in record order
  // Audit trail splits (a split's transaction number is its record number) and headers.
  uint32_t grouped_receipt_split = 0;  // the first of a group of receipts of one paying-in
  uint32_t bank_receipt_split = 0;     // a bank receipt
  uint32_t refund_split = 0;           // a refund paid to a customer
  uint32_t card_payment_split = 0;     // credit card payment and receipt
  uint32_t card_receipt_split = 0;
  uint32_t cis_header = 0;                   // a subcontractor's invoice that a CIS return covers
  std::array<uint32_t, 5> costing_splits{};  // project costing CC, CD, CAI, CAO, CO
  uint32_t last_split = 0;                   // the highest transaction number
  // Stock and documents.
  uint32_t project_stock_movement = 0;  // STKTRANS record of stock issued to a project
  uint32_t project_order = 0;           // purchase order with an item for a project
  uint32_t project_order_item = 0;      // PUOITEM record of that item
  uint32_t despatched_order = 0;        // sales order with a goods despatched note
  std::string despatched_order_account;
  std::string project_order_account;
};

// Writes the tables into the company whose files `set` names (every file exists and
// the ledgers are written); `counter` is ACCOUNT.DTA record 1 as SaveRecord keeps it.
// Throws std::runtime_error when a file cannot be written.
void WriteCompanyTables(develop::CompanyFileSet& set, const std::string& folder,
                        std::span<uint8_t> counter, const TableLinks& links);

// Appends texts to a memo file (SRVTEXT.DTA, VATRTNMEMO.DTA) as the memo columns read
// them; returns each text's position.
class MemoFile {
 public:
  uint32_t Add(std::string_view text);
  // Writes the texts into the (empty) file; throws std::runtime_error on failure.
  void Write(develop::RecordFile* file) const;

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace vl40::company

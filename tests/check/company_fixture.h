// A small sound company folder for the company check, written through the record and
// index operations the programs use, and helpers that plant faults in it byte by byte.
//
// What it holds (record numbers in brackets):
// - SETUP.DTA: data version 18.
// - SALES.DTA: customers A001 [1], A002 [2, deleted through its index: a free entry in
//   SALINDEX.DTA names it], A003 [3], A004 [4]. SALINDEX.DTA: A001, A003, A004, free.
// - HEADER.DTA: transactions [1] and [2] of A001 and [3] of A003 on the customers'
//   chains, [4] a bank payment on no customer's chain.
// - SPLITS.DTA: [1], [2] of header 1; [3] of header 2; [4] of header 3; [5] of header 4;
//   nominal chains 4000: 1, 3, 4 and 1200: 2, 5. SPLITIDX.DTA: transaction numbers
//   101-105.
// - NOMINAL.DTA: 1200 [1], 4000 [2]; NOMINDEX.DTA over them.
// - INVOICE.DTA: invoices 1 [1] and 2 [2]; INVINDEX.DTA over them. INVITEM.DTA: record 1
//   the file's own, items [2], [3] of invoice 1 and [4] of invoice 2.
// Every other essential file exists and is empty.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "odbc/develop/bytes.h"
#include "odbc/develop/company_file_set.h"
#include "odbc/develop/company_file_table.h"
#include "odbc/develop/index_file.h"
#include "odbc/develop/keys.h"
#include "odbc/develop/record_file.h"

namespace vl40::check::test {

using Bytes = std::vector<uint8_t>;
using develop::FileNumber;

// Record layouts the fixture writes (offsets in bytes).
constexpr FileNumber kSplitIdx = 108;
constexpr uint16_t kCustomerFirstTransaction = 3532;
constexpr uint16_t kHeaderNextOfCustomer = 216;
constexpr uint16_t kHeaderFirstSplit = 204;
constexpr uint16_t kSplitNextOfHeader = 179;
constexpr uint16_t kSplitHeaderNumber = 175;
constexpr uint16_t kSplitNextOfNominal = 195;
constexpr uint16_t kSplitTranNumber = 277;
constexpr uint16_t kNominalFirstSplit = 1027;
constexpr uint16_t kDocumentFirstItem = 1383;
constexpr uint16_t kItemNext = 398;
constexpr uint16_t kItemDocumentNumber = 305;

// A temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vl40-check-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline int32_t RecordLength(FileNumber number) {
  return develop::CompanyFileTableRow(number).record_length;
}

inline std::string OnDisk(const std::string& folder, FileNumber number) {
  return folder + "/" + develop::CompanyFileTableRow(number).name;
}

// Raw edits of a file, the way a fault would leave it.
inline void PatchBytes(const std::string& folder, FileNumber number, uint64_t position,
                       const Bytes& bytes) {
  std::fstream file(OnDisk(folder, number), std::ios::binary | std::ios::in | std::ios::out);
  ASSERT_TRUE(file.good()) << OnDisk(folder, number);
  file.seekp(static_cast<std::streamoff>(position));
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good());
}

inline uint64_t FieldPosition(FileNumber number, uint32_t record, uint32_t offset) {
  return static_cast<uint64_t>(record - 1) * static_cast<uint64_t>(RecordLength(number)) + offset;
}

inline void PatchU32(const std::string& folder, FileNumber number, uint32_t record, uint32_t offset,
                     uint32_t value) {
  Bytes bytes(4);
  develop::EncodeU32(bytes.data(), value);
  PatchBytes(folder, number, FieldPosition(number, record, offset), bytes);
}

inline void PatchText(const std::string& folder, FileNumber number, uint32_t record,
                      uint32_t offset, const std::string& text) {
  Bytes bytes(text.begin(), text.end());
  bytes.push_back(0);
  PatchBytes(folder, number, FieldPosition(number, record, offset), bytes);
}

// Overwrites a whole record with 0xFF, as a deletion leaves it.
inline void WipeRecord(const std::string& folder, FileNumber number, uint32_t record) {
  PatchBytes(folder, number, FieldPosition(number, record, 0),
             Bytes(static_cast<size_t>(RecordLength(number)), 0xFF));
}

inline void AppendBytes(const std::string& folder, FileNumber number, const Bytes& bytes) {
  std::ofstream file(OnDisk(folder, number), std::ios::binary | std::ios::app);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good());
}

// Writes the sound company into `folder` through the record and index operations.
class CompanyWriter {
 public:
  explicit CompanyWriter(const std::string& folder) {
    develop::InitVornFiles(&set_, folder);  // 0 until the files exist; the paths are set
  }

  void Build() {
    for (FileNumber k = 0; k <= develop::kLastEssentialFile; ++k) {
      if (k == develop::kAccessDta || k == develop::kQueueDta) continue;
      ASSERT_EQ(develop::FileTruncate(set_.File(k)), 1) << k;
    }
    ASSERT_EQ(develop::FileTruncate(set_.File(kSplitIdx)), 1);

    Bytes setup = Blank(develop::kSetupDta);
    develop::EncodeU16(setup.data(), 18);
    Write(develop::kSetupDta, 1, setup);

    // Customers; A002 is then deleted the way the programs delete.
    const char* customers[] = {"A001", "A002", "A003", "A004"};
    const uint32_t first_transaction[] = {1, 0, 3, 0};
    for (uint32_t n = 1; n <= 4; ++n) {
      Bytes record = Blank(develop::kSalesDta);
      Text(record, 0, customers[n - 1]);
      Text(record, 9, std::string("Customer ") + customers[n - 1]);
      develop::EncodeU32(&record[kCustomerFirstTransaction], first_transaction[n - 1]);
      Write(develop::kSalesDta, n, record);
      AddKey(develop::kSalIndexDta, develop::TextKey(customers[n - 1], 13), n);
    }
    std::vector<uint8_t> key = develop::TextKey("A002", 13);
    ASSERT_EQ(develop::DeleteKey(set_.File(develop::kSalIndexDta), key, nullptr, false), 1);
    Write(develop::kSalesDta, 2,
          Bytes(static_cast<size_t>(RecordLength(develop::kSalesDta)), 0xFF));

    // Audit headers: account, next on the customer's chain, first split.
    struct Header {
      const char* account;
      uint32_t next_of_customer;
      uint32_t first_split;
    };
    const Header headers[] = {{"A001", 2, 1}, {"A001", 0, 3}, {"A003", 0, 4}, {"1200", 0, 5}};
    for (uint32_t n = 1; n <= 4; ++n) {
      Bytes record = Blank(develop::kHeaderDta);
      Text(record, 1, headers[n - 1].account);
      develop::EncodeU32(&record[kHeaderNextOfCustomer], headers[n - 1].next_of_customer);
      develop::EncodeU32(&record[kHeaderFirstSplit], headers[n - 1].first_split);
      Write(develop::kHeaderDta, n, record);
    }

    // Splits: header, next of the header, nominal code, next of the nominal account.
    struct Split {
      uint32_t header;
      uint32_t next_of_header;
      const char* nominal;
      uint32_t next_of_nominal;
    };
    const Split splits[] = {{1, 2, "4000", 3},
                            {1, 0, "1200", 5},
                            {2, 0, "4000", 4},
                            {3, 0, "4000", 0},
                            {4, 0, "1200", 0}};
    for (uint32_t n = 1; n <= 5; ++n) {
      Bytes record = Blank(develop::kSplitsDta);
      Text(record, 1, splits[n - 1].nominal);
      develop::EncodeU32(&record[kSplitHeaderNumber], splits[n - 1].header);
      develop::EncodeU32(&record[kSplitNextOfHeader], splits[n - 1].next_of_header);
      develop::EncodeU32(&record[kSplitNextOfNominal], splits[n - 1].next_of_nominal);
      develop::EncodeU32(&record[kSplitTranNumber], 100 + n);
      Write(develop::kSplitsDta, n, record);
      AddKey(kSplitIdx, develop::UInt32Key(100 + n, 8), n);
    }

    const char* nominals[] = {"1200", "4000"};
    const uint32_t first_split[] = {2, 1};
    for (uint32_t n = 1; n <= 2; ++n) {
      Bytes record = Blank(develop::kNominalDta);
      Text(record, 0, nominals[n - 1]);
      develop::EncodeU32(&record[kNominalFirstSplit], first_split[n - 1]);
      Write(develop::kNominalDta, n, record);
      AddKey(develop::kNomIndexDta, develop::TextKey(nominals[n - 1], 13), n);
    }

    // Invoices and their items; record 1 of the item file is not an item.
    const uint32_t first_item[] = {2, 4};
    for (uint32_t n = 1; n <= 2; ++n) {
      Bytes record = Blank(develop::kInvoiceDta);
      develop::EncodeU32(record.data(), n);
      develop::EncodeU32(&record[kDocumentFirstItem], first_item[n - 1]);
      Write(develop::kInvoiceDta, n, record);
      AddKey(develop::kInvIndexDta, develop::DocumentNumberKey(n), n);
    }
    Write(develop::kInvItemDta, 1, Blank(develop::kInvItemDta));
    const uint32_t item_invoice[] = {0, 1, 1, 2};
    const uint32_t item_next[] = {0, 3, 0, 0};
    for (uint32_t n = 2; n <= 4; ++n) {
      Write(develop::kInvItemDta, n, Item(item_invoice[n - 1], item_next[n - 1]));
    }
  }

  // An invoice item of `invoice` whose next item is `next`.
  static Bytes Item(uint32_t invoice, uint32_t next) {
    Bytes record = Blank(develop::kInvItemDta);
    develop::EncodeU32(&record[kItemDocumentNumber], invoice);
    develop::EncodeU32(&record[kItemNext], next);
    return record;
  }

  // A live record of zeros (a record is deleted only when all its bytes are 0xFF).
  static Bytes Blank(FileNumber number) {
    return Bytes(static_cast<size_t>(RecordLength(number)), 0);
  }

  static void Text(Bytes& record, size_t offset, const std::string& text) {
    std::copy(text.begin(), text.end(), record.begin() + static_cast<std::ptrdiff_t>(offset));
  }

 private:
  void Write(FileNumber number, uint32_t record, const Bytes& bytes) {
    ASSERT_NE(develop::WriteRec(set_.File(number), record, bytes), nullptr)
        << number << " " << record;
  }
  void AddKey(FileNumber index, const Bytes& key, uint32_t record) {
    ASSERT_EQ(develop::AddKey(set_.File(index), key, record, nullptr, false), 1)
        << index << " " << record;
  }

  develop::CompanyFileSet set_;
};

}  // namespace vl40::check::test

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
// - STOCK.DTA: P1 [1] (category 1, movements 1 and 2), P2 [2] (no category, movement 3);
//   STKINDEX.DTA over them; STKCAT.DTA: category [1]; STKTRANS.DTA: [1], [2] of P1, [3]
//   of P2.
// - ASTCAT.DTA: [1]; ASTDATA.DTA: asset A1 [1] of category 1; ASTINDEX.DTA over it.
// - DISPREAS.DTA: reason [1], named by split 3.
// - PUORDER.DTA: order 1 [1]; PUOINDEX.DTA over it; PUOITEM.DTA: record 1 the file's own,
//   item [2] of order 1.
// - PCTRANS.DTA: project transactions 1 [1] (stock movement 2) and 2 [2] (order item 2);
//   PCTRANIX.DTA over them. PROJECT.DTA: PRJ1 [1], id 7; PROJIX.DTA and PRJUNQIX.DTA.
// - BKSTAT.DTA: statement of bank 1200 [1]; BKSTATIX.DTA. BKSTLN.DTA: line [1] of
//   transaction 103, line [2] of none (-1).
// - CATEGORY.DTA: chart 1 [1] with its file 1.COA (two lines), chart 2 [2] deleted, no
//   file.
// - PAYMENT_METHOD.DTA (60-byte records laid out by its catalog table): method 1 [1];
//   PAYMENT_METHOD_INDEX.DTA.
// Every other essential file exists and is empty.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "develop/bytes.h"
#include "develop/company_file_set.h"
#include "develop/company_file_table.h"
#include "develop/index_file.h"
#include "develop/keys.h"
#include "develop/record_file.h"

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
constexpr FileNumber kStkCat = 7;
constexpr FileNumber kAstIndex = 33;
constexpr FileNumber kAstData = 34;
constexpr FileNumber kAstCat = 35;
constexpr FileNumber kDispReas = 82;
constexpr FileNumber kProject = 83;
constexpr FileNumber kProjIx = 84;
constexpr FileNumber kPrjUnqIx = 85;
constexpr FileNumber kPcTrans = 98;
constexpr FileNumber kPcTranIx = 99;
constexpr FileNumber kBkStat = 139;
constexpr FileNumber kBkStLn = 140;
constexpr FileNumber kBkStatIx = 141;
constexpr FileNumber kPayMethod = 226;
constexpr FileNumber kPayMethodIx = 227;
constexpr uint16_t kStockCategory = 3879;
constexpr uint16_t kStockFirstMovement = 5367;
constexpr uint16_t kMovementNext = 167;
constexpr uint16_t kAssetCategory = 300;
constexpr uint16_t kSplitDisputeCode = 275;
constexpr uint16_t kProjectTranStock = 8;
constexpr uint16_t kProjectTranOrderItem = 26;
constexpr uint16_t kStatementLineTransaction = 13;
constexpr int32_t kChartLineLength = 96;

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
  explicit CompanyWriter(const std::string& folder) : folder_(folder) {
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
    BuildRelations(folder_);
  }

  // Products, assets, projects, statements, charts: records that name records of
  // other files.
  void BuildRelations(const std::string& folder) {
    for (const FileNumber k : {kDispReas, kProject, kProjIx, kPrjUnqIx, kPcTrans, kPcTranIx,
                               kBkStat, kBkStLn, kBkStatIx, kPayMethod, kPayMethodIx}) {
      ASSERT_EQ(develop::FileTruncate(set_.File(k)), 1) << k;
    }
    Write(kStkCat, 1, Blank(kStkCat));
    const char* products[] = {"P1", "P2"};
    const uint16_t categories[] = {1, 0};
    const uint32_t first_movement[] = {1, 3};
    for (uint32_t n = 1; n <= 2; ++n) {
      Bytes record = Blank(develop::kStockDta);
      Text(record, 0, products[n - 1]);
      develop::EncodeU16(&record[kStockCategory], categories[n - 1]);
      develop::EncodeU32(&record[kStockFirstMovement], first_movement[n - 1]);
      Write(develop::kStockDta, n, record);
      AddKey(develop::kStkIndexDta, develop::TextKey(products[n - 1], 35), n);
    }
    for (uint32_t n = 1; n <= 3; ++n)
      Write(develop::kStkTransDta, n, Movement(n < 3 ? "P1" : "P2", n == 1 ? 2 : 0));

    Write(kAstCat, 1, Blank(kAstCat));
    Bytes asset = Blank(kAstData);
    Text(asset, 0, "A1");
    develop::EncodeU16(&asset[kAssetCategory], 1);
    Write(kAstData, 1, asset);
    AddKey(kAstIndex, develop::TextKey("A1", 13), 1);

    Write(kDispReas, 1, Blank(kDispReas));
    PatchSplitDispute();

    Bytes order = Blank(develop::kPuOrderDta);
    develop::EncodeU32(order.data(), 1);
    develop::EncodeU32(&order[kDocumentFirstItem], 2);
    Write(develop::kPuOrderDta, 1, order);
    AddKey(develop::kPuoIndexDta, develop::DocumentNumberKey(1), 1);
    Write(develop::kPuoItemDta, 1, Blank(develop::kPuoItemDta));
    Bytes item = Blank(develop::kPuoItemDta);
    develop::EncodeU32(&item[kItemDocumentNumber], 1);
    Write(develop::kPuoItemDta, 2, item);

    for (uint32_t n = 1; n <= 2; ++n) {
      Bytes tran = Blank(kPcTrans);
      develop::EncodeU32(tran.data(), n);
      develop::EncodeU32(&tran[kProjectTranStock], n == 1 ? 2 : 0);
      develop::EncodeU32(&tran[kProjectTranOrderItem], n == 2 ? 2 : 0);
      Write(kPcTrans, n, tran);
      AddKey(kPcTranIx, develop::UInt32Key(n, 8), n);
    }
    Bytes project = Blank(kProject);
    develop::EncodeU32(project.data(), 7);
    Text(project, 4, "PRJ1");
    Write(kProject, 1, project);
    AddKey(kProjIx, develop::TextKey("PRJ1", 17), 1);
    AddKey(kPrjUnqIx, develop::UInt32Key(7, 8), 1);

    Bytes statement = Blank(kBkStat);
    Text(statement, 0, "1200");
    Write(kBkStat, 1, statement);
    AddKey(kBkStatIx, develop::TextKey("1200", 13), 1);
    Write(kBkStLn, 1, StatementLine(103));
    Write(kBkStLn, 2, StatementLine(0xFFFFFFFFu));

    Bytes chart = Blank(develop::kCategoryDta);
    Text(chart, 0, "Chart one");
    Write(develop::kCategoryDta, 1, chart);
    Bytes deleted = Blank(develop::kCategoryDta);
    Text(deleted, 0, "@@deleted-chart@@");
    Write(develop::kCategoryDta, 2, deleted);
    std::ofstream(folder + "/1.COA", std::ios::binary)
        .write(std::string(2 * kChartLineLength, '\0').data(), 2 * kChartLineLength);

    Bytes method(60, 0);
    develop::EncodeU32(method.data(), 1);
    Write(kPayMethod, 1, method);
    AddKey(kPayMethodIx, develop::UInt32Key(1, 8), 1);
  }

  // A stock movement of `product` whose next movement is `next`.
  static Bytes Movement(const std::string& product, uint32_t next) {
    Bytes record = Blank(develop::kStkTransDta);
    Text(record, 0, product);
    develop::EncodeU32(&record[kMovementNext], next);
    return record;
  }

  // A bank statement line naming transaction `tran`.
  static Bytes StatementLine(uint32_t tran) {
    Bytes record = Blank(kBkStLn);
    Text(record, 0, "1200");
    develop::EncodeU32(&record[kStatementLineTransaction], tran);
    return record;
  }

  // An invoice item of `invoice` whose next item is `next`.
  static Bytes Item(uint32_t invoice, uint32_t next) {
    Bytes record = Blank(develop::kInvItemDta);
    develop::EncodeU32(&record[kItemDocumentNumber], invoice);
    develop::EncodeU32(&record[kItemNext], next);
    return record;
  }

  // A live record of zeros (a record is deleted only when all its bytes are 0xFF). A file
  // the table gives no record length is a mistake in this fixture.
  static Bytes Blank(FileNumber number) {
    const int32_t length = RecordLength(number);
    if (length <= 0) throw std::logic_error("no record length for file " + std::to_string(number));
    return Bytes(static_cast<size_t>(length), 0);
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

  // Split 3 is disputed for reason 1.
  void PatchSplitDispute() {
    Bytes split(static_cast<size_t>(RecordLength(develop::kSplitsDta)));
    ASSERT_NE(develop::ReadRec(set_.File(develop::kSplitsDta), 3, split), nullptr);
    develop::EncodeU16(&split[kSplitDisputeCode], 1);
    Write(develop::kSplitsDta, 3, split);
  }

  std::string folder_;
  develop::CompanyFileSet set_;
};

}  // namespace vl40::check::test

// Business objects over the demo company: reads by key and by record number with their
// fields, unknown and deleted keys, the relations walked along record chains, saves seen
// by a fresh object and by the record layer, saves refused for the right reasons, and
// deletes with the index kept in step.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "company_objects_fixture.h"
#include "develop/bytes.h"
#include "develop/company_file_table.h"
#include "develop/index_file.h"
#include "develop/keys.h"
#include "develop/record_file.h"
#include "dialogs/objects/business_objects.h"

namespace vl40::host::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The stored customer record of a reference as the record layer finds it, or empty.
Bytes StoredCustomer(develop::CompanyFileSet* files, const std::string& ref) {
  Bytes key = develop::TextKey(ref, files->File(develop::kSalIndexDta)->record_length);
  Bytes record(static_cast<size_t>(files->File(develop::kSalesDta)->record_length));
  if (develop::FindAccount(files, develop::kLedgerCustomers, key, record, nullptr) == 0) return {};
  return record;
}

// The customers' record counter in record 1 of ACCOUNT.DTA.
uint32_t CustomerCount(develop::CompanyFileSet* files) {
  develop::RecordFile* counter = files->File(develop::kAccountDta);
  Bytes record(static_cast<size_t>(counter->record_length));
  if (develop::ReadRec(counter, 1, record) == nullptr) return 0xFFFFFFFF;
  return develop::DecodeU32(
      record.data() +
      develop::FindLedgerRecordFacts(develop::kLedgerCustomers)->record_counter_offset);
}

std::string TextAt(const Bytes& record, size_t offset) {
  return std::string(reinterpret_cast<const char*>(record.data() + offset));
}

TEST_F(CompanyObjectsTest, CustomersReadByReferenceAndByRecordNumber) {
  struct Case {
    const char* ref;
    uint32_t record;
    const char* name;
    double balance;
  };
  const Case cases[] = {
      {"ACME001", 1, "Acme Trading Ltd", 1800.36},
      {"CAFE001", 3, "Caf\xE9 \xC9toile", 2880.12},
      {"ZULU001", 6, "Zulu Imports", -561.93},
      {"LONGNAME", 4, "The Extremely Long Named Trading Company of Great Britain Lt", 798.95},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    COPtr<CBCustomer> byRef(new CBCustomer(Context(), std::string_view(c.ref)));
    COPtr<CBCustomer> byNumber(new CBCustomer(Context(), CDRecordNumber{c.record}));
    for (const COPtr<CBCustomer>& customer : {byRef, byNumber}) {
      EXPECT_TRUE(customer->IsValid());
      EXPECT_FALSE(customer->IsNew());
      EXPECT_FALSE(customer->IsDeleted());
      EXPECT_EQ(customer->GetDataRecNo(), c.record);
      EXPECT_EQ(customer->GetAccountRef(), c.ref);
      EXPECT_EQ(customer->GetPrimaryKey().AsText(), c.ref);
      EXPECT_EQ(customer->GetName(), c.name);
      EXPECT_NEAR(customer->GetBalance(), c.balance, 0.005);
      EXPECT_NEAR(customer->GetField("BALANCE").AsDouble(), c.balance, 0.005);
    }
  }
  // The same layout read as a supplier's.
  COPtr<CBSupplier> supplier(new CBSupplier(Context(), std::string_view("NORPAP01")));
  EXPECT_TRUE(supplier->IsValid());
  EXPECT_EQ(supplier->GetName(), "Northern Paper Supplies Ltd");
  EXPECT_NEAR(supplier->GetBalance(), 1213.14, 0.005);
}

TEST_F(CompanyObjectsTest, UnknownUnusableAndDeletedKeysAreNotValid) {
  const char* const refs[] = {"NOSUCH", "ACME", "OLDCUST", "", "FARTOOLONG"};
  for (const char* ref : refs) {
    SCOPED_TRACE(ref);
    CBCustomer customer(Context(), std::string_view(ref));
    EXPECT_FALSE(customer.IsValid());
    EXPECT_TRUE(customer.IsNew());
    EXPECT_EQ(customer.GetDataRecNo(), 0u);
    EXPECT_FALSE(customer.Read());
    EXPECT_FALSE(customer.ReadForUpdate());
    EXPECT_FALSE(customer.Lock());
    EXPECT_FALSE(customer.Delete());
  }
  // OLDCUST's record 7 is all 0xFF bytes: read by number it is a deleted record.
  CBCustomer deleted(Context(), CDRecordNumber{7});
  EXPECT_TRUE(deleted.IsDeleted());
  EXPECT_FALSE(deleted.IsValid());
  EXPECT_TRUE(deleted.IsNew());
  // Past the end of the file and record 0 there is nothing.
  CBCustomer beyond(Context(), CDRecordNumber{100});
  EXPECT_FALSE(beyond.IsValid());
  EXPECT_FALSE(beyond.IsDeleted());
  EXPECT_FALSE(beyond.ReadRecNo(0));
  // An unusable key cannot be saved.
  CBCustomer tooLong(Context(), std::string_view("FARTOOLONG"));
  EXPECT_FALSE(tooLong.Validate());
  EXPECT_FALSE(tooLong.Save());
}

TEST_F(CompanyObjectsTest, SupplierTransactionsFollowTheChainOfTheAccountRecord) {
  COPtr<CBSupplier> supplier(new CBSupplier(Context(), std::string_view("NORPAP01")));
  ASSERT_TRUE(supplier->IsValid());
  COPtr<IList<CBTranhead>> transactions = supplier->GetTransactions();
  // PI 1009, PP, PC CN2, PA, PR in entry order.
  std::vector<int> types;
  uint32_t previous = 0;
  for (size_t k = 0; k < transactions->Count(); ++k) {
    COPtr<CBTranhead> header = transactions->GetAt(k);
    types.push_back(header->GetType());
    EXPECT_EQ(header->GetAccountRef(), "NORPAP01");
    EXPECT_GT(header->GetDataRecNo(), previous);
    previous = header->GetDataRecNo();
    COPtr<IList<CBTransplit>> splits = header->GetSplits();
    ASSERT_GT(splits->Count(), 0u);
    for (size_t s = 0; s < splits->Count(); ++s) {
      EXPECT_EQ(splits->GetAt(s)->GetHeaderNumber(), header->GetDataRecNo());
      // A split is found again through its index by transaction number.
      CBTransplit again(Context(), splits->GetAt(s)->GetTranNumber());
      EXPECT_EQ(again.GetDataRecNo(), splits->GetAt(s)->GetDataRecNo());
    }
  }
  EXPECT_EQ(types, (std::vector<int>{6, 8, 7, 9, 25}));
  EXPECT_EQ(transactions->GetAt(0)->GetInvRef(), "1009");

  // A new account has no transactions.
  CBSupplier fresh(Context(), std::string_view("NEWSUP"));
  EXPECT_EQ(fresh.GetTransactions()->Count(), 0u);
}

TEST_F(CompanyObjectsTest, DocumentsWithTheirItems) {
  struct Case {
    uint32_t number;
    const char* account;
    size_t items;
  };
  for (const Case& c : {Case{1, "ACME001", 2}, Case{4, "LONGNAME", 3}, Case{6, "ACME001", 4}}) {
    SCOPED_TRACE(c.number);
    COPtr<CBInvoice> invoice(new CBInvoice(Context(), c.number));
    ASSERT_TRUE(invoice->IsValid());
    EXPECT_EQ(invoice->GetNumber(), c.number);
    EXPECT_EQ(invoice->GetAccountRef(), c.account);
    COPtr<IList<CBInvoiceItem>> items = invoice->GetItems();
    ASSERT_EQ(items->Count(), c.items);
    double net = 0;
    for (size_t k = 0; k < items->Count(); ++k) {
      EXPECT_EQ(items->GetAt(k)->GetField("INVOICE_NUMBER").AsInteger(), c.number);
      net += items->GetAt(k)->GetNetAmount();
    }
    EXPECT_NEAR(net, invoice->GetItemsNet(), 0.005);
    // The same chain through the common base.
    COPtr<IList<CBInvitemBase>> common = invoice->GetItemList();
    ASSERT_EQ(common->Count(), c.items);
    EXPECT_EQ(common->GetAt(0)->GetDataRecNo(), items->GetAt(0)->GetDataRecNo());
  }

  COPtr<CBSalesOrder> order(new CBSalesOrder(Context(), uint32_t{3}));
  ASSERT_TRUE(order->IsValid());
  EXPECT_EQ(order->GetAccountRef(), "CAFE001");
  COPtr<IList<CBSalesOrderItem>> lines = order->GetItems();
  ASSERT_EQ(lines->Count(), 2u);
  EXPECT_EQ(lines->GetAt(0)->GetStockCode(), "DESK-SET");
  EXPECT_DOUBLE_EQ(lines->GetAt(0)->GetStockQty(), 2.0);
  EXPECT_EQ(lines->GetAt(1)->GetStockCode(), "CAFE-CUP");
  EXPECT_DOUBLE_EQ(lines->GetAt(1)->GetStockQty(), 24.0);

  COPtr<CBPurchaseOrder> purchase(new CBPurchaseOrder(Context(), uint32_t{1}));
  ASSERT_TRUE(purchase->IsValid());
  EXPECT_EQ(purchase->GetAccountRef(), "NORPAP01");
  EXPECT_EQ(purchase->GetItems()->Count(), 2u);

  // Document numbers that are no stored document: deleted, absent, 0, more than seven
  // digits.
  for (uint32_t number : {5u, 999u, 0u, 10000000u}) {
    CBInvoice missing(Context(), number);
    EXPECT_FALSE(missing.IsValid());
    EXPECT_TRUE(missing.IsNew());
    EXPECT_EQ(missing.GetItems()->Count(), 0u);
  }
}

TEST_F(CompanyObjectsTest, SavedFieldIsSeenByAFreshReadAndByTheRecordLayer) {
  COPtr<CBCustomer> customer(new CBCustomer(Context(), std::string_view("ACME001")));
  ASSERT_TRUE(customer->ReadForUpdate());
  ASSERT_TRUE(customer->SetName("Acme Trading Group"));
  ASSERT_TRUE(customer->SetField("CREDIT_LIMIT", CDFieldValue(2500.0)));
  // Balances are kept by postings: a save keeps the stored one.
  ASSERT_TRUE(customer->SetField("BALANCE", CDFieldValue(0.0)));
  ASSERT_TRUE(customer->Save());
  EXPECT_TRUE(customer->HoldsLock());
  EXPECT_TRUE(customer->UnLock());
  EXPECT_FALSE(customer->HoldsLock());

  CBCustomer fresh(Context(), std::string_view("ACME001"));
  EXPECT_EQ(fresh.GetName(), "Acme Trading Group");
  EXPECT_DOUBLE_EQ(fresh.GetCreditLimit(), 2500.0);
  EXPECT_NEAR(fresh.GetBalance(), 1800.36, 0.005);
  EXPECT_EQ(fresh.GetDataRecNo(), 1u);

  const Bytes stored = StoredCustomer(Files(), "ACME001");
  ASSERT_FALSE(stored.empty());
  const catalog::CatalogColumn* name = CBCustomer::MetaData().Field("NAME");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(TextAt(stored, name->offset), "Acme Trading Group");
  EXPECT_NEAR(
      develop::DecodeDouble(stored.data() + CBCustomer::MetaData().Field("BALANCE")->offset),
      1800.36, 0.005);
}

TEST_F(CompanyObjectsTest, SaveOverAChangeMadeElsewhereSinceTheReadIsRefused) {
  CBCustomer first(Context(), std::string_view("CAFE001"));
  CBCustomer second(Context(), std::string_view("CAFE001"));
  ASSERT_TRUE(second.SetName("Second"));
  ASSERT_TRUE(second.Save());
  ASSERT_TRUE(first.SetName("First"));
  EXPECT_FALSE(first.Save());
  EXPECT_EQ(CBCustomer(Context(), std::string_view("CAFE001")).GetName(), "Second");
  // Read again, the change goes through.
  ASSERT_TRUE(first.Read());
  ASSERT_TRUE(first.SetName("First"));
  EXPECT_TRUE(first.Save());
  EXPECT_EQ(CBCustomer(Context(), std::string_view("CAFE001")).GetName(), "First");
}

TEST_F(CompanyObjectsTest, FieldsThatDoNotFitAreRefusedAndChangeNothing) {
  CBCustomer customer(Context(), std::string_view("MIXED01"));
  ASSERT_TRUE(customer.IsValid());
  const Bytes before(customer.Record().begin(), customer.Record().end());
  struct Case {
    const char* field;
    CDFieldValue value;
  };
  const Case cases[] = {
      {"NO_SUCH_FIELD", CDFieldValue("x")},
      {"NAME", CDFieldValue(std::string(61, 'N'))},  // 60 characters is the most
      {"NAME", CDFieldValue(12)},                    // a number for a text
      {"BALANCE", CDFieldValue("12")},               // a text for a number
      {"DEPT_NUMBER", CDFieldValue(70000)},          // beyond 16 bits
      {"DEPT_NUMBER", CDFieldValue(1.5)},            // not a whole number
      {"CURRENCY", CDFieldValue(2)},                 // a derived column, no stored field
      {"ACCOUNT_ON_HOLD", CDFieldValue(256)},        // beyond a byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_FALSE(customer.SetField(c.field, c.value));
  }
  EXPECT_EQ(Bytes(customer.Record().begin(), customer.Record().end()), before);
  EXPECT_TRUE(customer.SetField("NAME", CDFieldValue(std::string(60, 'N'))));
  EXPECT_EQ(customer.GetName(), std::string(60, 'N'));
  EXPECT_TRUE(customer.SetField("dept_number", CDFieldValue(-3)));
  EXPECT_EQ(customer.GetField("DEPT_NUMBER").AsInteger(), -3);
}

TEST_F(CompanyObjectsTest, ChangedKeyOfAStoredRecordIsNotSaved) {
  CBCustomer customer(Context(), std::string_view("BLANK01"));
  ASSERT_TRUE(customer.SetField("ACCOUNT_REF", CDFieldValue("BLANK02")));
  EXPECT_FALSE(customer.Save());
  EXPECT_TRUE(CBCustomer(Context(), std::string_view("BLANK01")).IsValid());
  EXPECT_FALSE(CBCustomer(Context(), std::string_view("BLANK02")).IsValid());
}

TEST_F(CompanyObjectsTest, NewRecordTakesTheFreeNumberAndDeleteGivesItsNumberBack) {
  const uint32_t customersBefore = CustomerCount(Files());
  CBCustomer fresh(Context(), std::string_view("NEW001"));
  ASSERT_TRUE(fresh.IsNew());
  ASSERT_TRUE(fresh.SetName("New Customer Ltd"));
  ASSERT_TRUE(fresh.Save());
  EXPECT_FALSE(fresh.IsNew());
  EXPECT_TRUE(fresh.IsValid());
  // OLDCUST's number, the free entry at the end of the index, is taken again.
  EXPECT_EQ(fresh.GetDataRecNo(), 7u);
  EXPECT_EQ(TextAt(StoredCustomer(Files(), "NEW001"), CBCustomer::MetaData().Field("NAME")->offset),
            "New Customer Ltd");
  EXPECT_EQ(CustomerCount(Files()), customersBefore + 1);

  CBCustomer zulu(Context(), std::string_view("ZULU001"));
  ASSERT_TRUE(zulu.ReadForUpdate());
  const uint32_t number = zulu.GetDataRecNo();
  ASSERT_TRUE(zulu.Delete());
  EXPECT_TRUE(zulu.IsDeleted());
  EXPECT_TRUE(zulu.IsNew());
  EXPECT_FALSE(zulu.HoldsLock());
  EXPECT_FALSE(CBCustomer(Context(), std::string_view("ZULU001")).IsValid());
  EXPECT_TRUE(StoredCustomer(Files(), "ZULU001").empty());
  EXPECT_TRUE(CBCustomer(Context(), CDRecordNumber{number}).IsDeleted());
  EXPECT_EQ(CustomerCount(Files()), customersBefore);
  // Its number is the one the next new customer takes.
  CBCustomer next(Context(), std::string_view("NEW002"));
  ASSERT_TRUE(next.Save());
  EXPECT_EQ(next.GetDataRecNo(), number);
}

}  // namespace
}  // namespace vl40::host::test

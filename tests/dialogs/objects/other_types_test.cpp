// Saving and deleting record types that the record layer keeps no counter for: an
// indexed type (payment methods, by unique id) whose index this layer keeps in step, and
// a type addressed by record number (departments), whose new records go at the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "company_objects_fixture.h"
#include "develop/index_file.h"
#include "develop/keys.h"
#include "develop/record_file.h"
#include "dialogs/objects/business_objects.h"

namespace vl40::host::test {
namespace {

// The record number the payment method index gives for a unique id, 0 for none.
uint32_t IndexedPaymentMethod(develop::CompanyFileSet* files, uint32_t id) {
  develop::RecordFile* index = files->File(CBPaymentMethod::MetaData().IndexFile());
  std::vector<uint8_t> key = develop::UInt32Key(id, index->record_length);
  return develop::FindKey(index, key, nullptr);
}

TEST_F(CompanyObjectsTest, IndexedTypeWithoutCounterKeepsItsIndexInStep) {
  CBPaymentMethod cash(Context(), uint32_t{1});
  ASSERT_TRUE(cash.IsValid());
  EXPECT_EQ(cash.GetDescription(), "Cash");
  EXPECT_EQ(IndexedPaymentMethod(Files(), 1), cash.GetDataRecNo());

  CBPaymentMethod added(Context(), uint32_t{99});
  ASSERT_TRUE(added.IsNew());
  ASSERT_TRUE(added.SetField("DESCRIPTION", CDFieldValue("Direct debit")));
  ASSERT_TRUE(added.Save());
  const uint32_t number = added.GetDataRecNo();
  EXPECT_NE(number, 0u);
  EXPECT_EQ(IndexedPaymentMethod(Files(), 99), number);
  EXPECT_EQ(CBPaymentMethod(Context(), uint32_t{99}).GetDescription(), "Direct debit");

  // A new object whose key is stored already is not written over the stored record.
  CBPaymentMethod duplicate(Context());
  ASSERT_TRUE(duplicate.SetField("UNIQUE_ID", CDFieldValue(1)));
  ASSERT_TRUE(duplicate.SetField("DESCRIPTION", CDFieldValue("Not cash")));
  EXPECT_FALSE(duplicate.Save());
  EXPECT_EQ(CBPaymentMethod(Context(), uint32_t{1}).GetDescription(), "Cash");

  ASSERT_TRUE(added.Delete());
  EXPECT_EQ(IndexedPaymentMethod(Files(), 99), 0u);
  EXPECT_FALSE(CBPaymentMethod(Context(), uint32_t{99}).IsValid());
  EXPECT_TRUE(CBPaymentMethod(Context(), CDRecordNumber{number}).IsDeleted());
  // The deleted record's number is the free entry the next new record takes.
  CBPaymentMethod next(Context(), uint32_t{100});
  ASSERT_TRUE(next.SetField("DESCRIPTION", CDFieldValue("Standing order")));
  ASSERT_TRUE(next.Save());
  EXPECT_EQ(next.GetDataRecNo(), number);
  EXPECT_EQ(IndexedPaymentMethod(Files(), 100), number);
}

TEST_F(CompanyObjectsTest, TypeByRecordNumberAppendsAndDeletesInPlace) {
  develop::RecordFile* file = Files()->File(CBDep::MetaData().DataFile());
  const uint32_t count = develop::RecCount(file);

  CBDep sales(Context(), 1);
  ASSERT_TRUE(sales.IsValid());
  EXPECT_EQ(sales.GetName(), "Sales");
  EXPECT_EQ(sales.GetPrimaryKey().AsInteger(), 2);  // its record number

  CBDep added(Context());
  ASSERT_TRUE(added.IsNew());
  EXPECT_FALSE(added.ReadForUpdate());
  ASSERT_TRUE(added.SetField("NAME", CDFieldValue("Workshop")));
  ASSERT_TRUE(added.Save());
  EXPECT_EQ(added.GetDataRecNo(), count + 1);
  EXPECT_EQ(added.GetNumber(), static_cast<int>(count));
  EXPECT_EQ(CBDep(Context(), static_cast<int>(count)).GetName(), "Workshop");

  ASSERT_TRUE(sales.ReadForUpdate());
  ASSERT_TRUE(sales.SetField("NAME", CDFieldValue("Sales and Marketing")));
  ASSERT_TRUE(sales.Save());
  ASSERT_TRUE(sales.UnLock());
  EXPECT_EQ(CBDep(Context(), 1).GetName(), "Sales and Marketing");

  ASSERT_TRUE(added.Delete());
  EXPECT_TRUE(CBDep(Context(), static_cast<int>(count)).IsDeleted());
  EXPECT_EQ(develop::RecCount(file), count + 1);  // record numbers are never compacted
}

}  // namespace
}  // namespace vl40::host::test

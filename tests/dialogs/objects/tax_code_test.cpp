// Tax-code columns of the business objects: a derived column shown as "T<n>" is set from its
// text by storing the code's number where the catalog's rule reads it. Checked against the
// rule itself (the value the driver and the lists derive from the saved record), for the
// customers', suppliers' and stock records; anything but T0 to T99 is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "company_objects_fixture.h"
#include "develop/bytes.h"
#include "dialogs/lists/company_records.h"
#include "dialogs/lists/record_fields.h"
#include "dialogs/objects/business_objects.h"

namespace vl40::host::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The column's text as the catalog's derivation rule gives it for a record.
std::string Derived(develop::CompanyFileSet* files, const CDPersistentObject& object,
                    std::string_view column) {
  dialogs::CompanyRecords source(*files);
  dialogs::RecordFields fields(object.MetaData().Table().name, object.Record(),
                               object.GetDataRecNo(), &source);
  return fields.DerivedText(column);
}

TEST_F(CompanyObjectsTest, TaxCodeIsSavedAsTheNumberItsRuleReads) {
  const catalog::CatalogColumn* column = CBCustomer::MetaData().TaxCodeField("DEF_TAX_CODE");
  ASSERT_NE(column, nullptr);
  struct Case {
    const char* code;
    uint16_t number;
  };
  // Each differs from the code saved before it, so a save that kept the old one shows.
  const Case cases[] = {{"T0", 0}, {"T9", 9}, {"T1", 1}, {"T10", 10}, {"T99", 99}, {"T20", 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    {
      CBCustomer customer(Context(), std::string_view("BLANK01"));
      ASSERT_TRUE(customer.ReadForUpdate());
      ASSERT_TRUE(customer.SetTaxCode("DEF_TAX_CODE", c.code));
      EXPECT_EQ(develop::DecodeU16(customer.Record().data() + column->offset), c.number);
      ASSERT_TRUE(customer.Save());
      customer.UnLock();
    }
    const CBCustomer fresh(Context(), std::string_view("BLANK01"));
    ASSERT_TRUE(fresh.IsValid());
    EXPECT_EQ(fresh.GetTaxCode("DEF_TAX_CODE"), c.code);
    EXPECT_EQ(Derived(Files(), fresh, "DEF_TAX_CODE"), c.code);
  }
}

TEST_F(CompanyObjectsTest, TaxCodeColumnsOfOtherRecordTypes) {
  CBSupplier supplier(Context(), std::string_view("NORPAP01"));
  ASSERT_TRUE(supplier.IsValid());
  ASSERT_TRUE(supplier.SetTaxCode("DEF_TAX_CODE", "T7"));
  ASSERT_TRUE(supplier.Save());
  const CBSupplier freshSupplier(Context(), std::string_view("NORPAP01"));
  EXPECT_EQ(Derived(Files(), freshSupplier, "DEF_TAX_CODE"), "T7");

  // A stock record's own tax code, at another offset of another file.
  const std::string key = "PEN001";
  CBStock stock(Context(), std::string_view(key));
  ASSERT_TRUE(stock.IsValid());
  ASSERT_TRUE(stock.SetTaxCode("TAX_CODE", "T42"));
  ASSERT_TRUE(stock.Save());
  const CBStock freshStock(Context(), std::string_view(key));
  ASSERT_TRUE(freshStock.IsValid()) << key;
  EXPECT_EQ(freshStock.GetTaxCode("TAX_CODE"), "T42");
  EXPECT_EQ(Derived(Files(), freshStock, "TAX_CODE"), "T42");
}

TEST_F(CompanyObjectsTest, AnythingButT0ToT99IsRefusedAndChangesNothing) {
  CBCustomer customer(Context(), std::string_view("MIXED01"));
  ASSERT_TRUE(customer.IsValid());
  const Bytes before(customer.Record().begin(), customer.Record().end());
  struct Case {
    const char* column;
    std::string code;
  };
  const Case cases[] = {
      {"DEF_TAX_CODE", ""},
      {"DEF_TAX_CODE", "T"},
      {"DEF_TAX_CODE", "T100"},
      {"DEF_TAX_CODE", "T-1"},
      {"DEF_TAX_CODE", "t1"},
      {"DEF_TAX_CODE", "T01"},
      {"DEF_TAX_CODE", "T00"},
      {"DEF_TAX_CODE", "X1"},
      {"DEF_TAX_CODE", "1"},
      {"DEF_TAX_CODE", "T1 "},
      {"DEF_TAX_CODE", " T1"},
      {"DEF_TAX_CODE", "T 1"},
      {"DEF_TAX_CODE", "T1a"},
      {"DEF_TAX_CODE", "T+1"},
      {"DEF_TAX_CODE", "T65535"},
      {"DEF_TAX_CODE", std::string("T\0"
                                   "1",
                                   3)},
      {"NAME", "T1"},      // a stored text column
      {"CURRENCY", "T1"},  // a derived column of another rule
      {"NO_SUCH_FIELD", "T1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " \"" + c.code + "\"");
    EXPECT_FALSE(customer.SetTaxCode(c.column, c.code));
  }
  EXPECT_EQ(Bytes(customer.Record().begin(), customer.Record().end()), before);
  EXPECT_EQ(customer.GetTaxCode("NAME"), "");

  // Where no code is set the column is empty, as the rule shows it.
  const catalog::CatalogColumn* column = CBCustomer::MetaData().TaxCodeField("def_tax_code");
  ASSERT_NE(column, nullptr);
  Bytes none = before;
  develop::EncodeU16(none.data() + column->offset, 0xFFFF);
  customer.Attach(customer.GetDataRecNo(), none);
  EXPECT_EQ(customer.GetTaxCode("DEF_TAX_CODE"), "");
  EXPECT_EQ(Derived(Files(), customer, "DEF_TAX_CODE"), "");
}

}  // namespace
}  // namespace vl40::host::test

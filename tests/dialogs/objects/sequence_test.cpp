// Ordered, filtered sequences of business objects over the demo company: index order,
// orders on other fields both ways, filters of ==, > and their conjunction, types without
// an index in record order, and records deleted after the sequence was taken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "company_objects_fixture.h"
#include "dialogs/objects/business_objects.h"
#include "dialogs/objects/sequence.h"

namespace vl40::host::test {
namespace {

using Refs = std::vector<std::string>;

// Each call takes a fresh enumerator from GetEnumerator, so every walk starts at the first record.
// It calls the given const getter on each current object. Owner is deduced apart from T, so a
// getter declared on a base class of T can be passed as well.
template <typename T, typename Key, typename Owner>
std::vector<Key> Walk(CDInternalPersistentOrdFiltSequence<T>& sequence, Key (Owner::*key)() const) {
  std::vector<Key> keys;
  COPtr<IEnumerator<T>> walk = sequence.GetEnumerator();
  while (walk->MoveNext()) keys.push_back((walk->Current().get()->*key)());
  // Once MoveNext has returned false, the enumerator holds no current object.
  EXPECT_TRUE(walk->Current().IsNull());
  return keys;
}

TEST_F(CompanyObjectsTest, CustomersInOrderAndFiltered) {
  const CDMetaData& meta = CBCustomer::MetaData();
  const CDFieldMetaData balance(meta, "BALANCE");
  const CDFieldMetaData ref(meta, "ACCOUNT_REF");
  const CDFieldMetaData name(meta, "NAME");
  // A filter of nullopt reads every record. An orderBy of nullptr leaves the sequence in index
  // order, so `order` is then unused.
  struct Case {
    const char* what;
    std::optional<CDFilter> filter;
    const CDFieldMetaData* orderBy;
    CDOrder::EOrder order;
    Refs refs;
  };
  // The conjunction `&` keeps only records passing both terms. For example, in "both terms, some
  // pass" BLANK01 fails the reference term and ZULU001 fails the balance term. What is left is
  // ordered by balance ascending, the reverse of their places in the "highest first" case. A
  // filter on a missing field or of a mismatched type matches nothing.
  const Case cases[] = {
      {"index order",
       std::nullopt,
       nullptr,
       CDOrder::kAscending,
       {"ACME001", "BLANK01", "CAFE001", "LONGNAME", "MIXED01", "ZULU001"}},
      {"index order descending",
       std::nullopt,
       &ref,
       CDOrder::kDescending,
       {"ZULU001", "MIXED01", "LONGNAME", "CAFE001", "BLANK01", "ACME001"}},
      {"by balance, highest first",
       std::nullopt,
       &balance,
       CDOrder::kDescending,
       {"CAFE001", "ACME001", "LONGNAME", "MIXED01", "BLANK01", "ZULU001"}},
      {"by name",
       std::nullopt,
       &name,
       CDOrder::kAscending,
       {"BLANK01", "ACME001", "CAFE001", "LONGNAME", "ZULU001", "MIXED01"}},
      {"balance above 1000",
       balance > CDFieldValue(1000.0),
       nullptr,
       CDOrder::kAscending,
       {"ACME001", "CAFE001"}},
      {"one reference", ref == CDFieldValue("MIXED01"), nullptr, CDOrder::kAscending, {"MIXED01"}},
      {"both terms",
       (balance > CDFieldValue(0.0)) & (name == CDFieldValue("Zulu Imports")),
       nullptr,
       CDOrder::kAscending,
       {}},
      {"both terms, some pass",
       (balance > CDFieldValue(700.0)) & (ref > CDFieldValue("BLANK01")),
       &balance,
       CDOrder::kAscending,
       {"MIXED01", "LONGNAME", "CAFE001"}},
      {"a field the type has not",
       CDFieldMetaData(meta, "NO_SUCH") == CDFieldValue(1),
       nullptr,
       CDOrder::kAscending,
       {}},
      {"a number against a text field", ref == CDFieldValue(1), nullptr, CDOrder::kAscending, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new sequence is built for each case, so no order set for an earlier case carries over.
    CDInternalPersistentOrdFiltSequence<CBCustomer> sequence(Context(), meta, c.filter);
    if (c.orderBy != nullptr) sequence.Order().Set(*c.orderBy, c.order);
    EXPECT_EQ(Walk(sequence, &CBCustomer::GetAccountRef), c.refs);
    // Even a filter that matches nothing, or names a missing field, counts as a good read. An
    // order on a missing field does not (see the last test).
    EXPECT_TRUE(sequence.LastReadOk());
  }
}

TEST_F(CompanyObjectsTest, SequenceLeavesOutRecordsDeletedOrChangedDuringTheWalk) {
  CDInternalPersistentOrdFiltSequence<CBCustomer> sequence(
      Context(), CBCustomer::MetaData(),
      CDFieldMetaData(CBCustomer::MetaData(), "BALANCE") > CDFieldValue(0.0));
  // The enumerator is taken before the changes below, so the walk sees records changed after it
  // began.
  COPtr<IEnumerator<CBCustomer>> walk = sequence.GetEnumerator();
  ASSERT_TRUE(walk->MoveNext());
  EXPECT_EQ(walk->Current()->GetAccountRef(), "ACME001");
  // CAFE001 is deleted and LONGNAME renamed after the sequence was taken: the first is
  // gone, the second is seen as it is now.
  CBCustomer cafe(Context(), std::string_view("CAFE001"));
  // CAFE001 comes after ACME001 in index order and has not been reached yet.
  ASSERT_TRUE(cafe.Delete());
  CBCustomer longName(Context(), std::string_view("LONGNAME"));
  ASSERT_TRUE(longName.SetName("Renamed"));
  ASSERT_TRUE(longName.Save());
  Refs rest;
  std::vector<std::string> names;
  while (walk->MoveNext()) {
    rest.push_back(walk->Current()->GetAccountRef());
    names.push_back(walk->Current()->GetName());
  }
  // Besides the deleted CAFE001, the balance filter still leaves out BLANK01 and ZULU001.
  EXPECT_EQ(rest, (Refs{"LONGNAME", "MIXED01"}));
  EXPECT_EQ(names.front(), "Renamed");
  // Walked again, from the start.
  walk->Reset();
  ASSERT_TRUE(walk->MoveNext());
  EXPECT_EQ(walk->Current()->GetAccountRef(), "ACME001");
  // A new enumerator no longer has the deleted customer.
  EXPECT_EQ(Walk(sequence, &CBCustomer::GetAccountRef), (Refs{"ACME001", "LONGNAME", "MIXED01"}));
}

TEST_F(CompanyObjectsTest, TypesWithoutAnIndexInRecordOrderOrByField) {
  CDInternalPersistentOrdFiltSequence<CBDep> departments(Context());
  // Departments have no index, so they come in record order; the fourth has an empty name.
  EXPECT_EQ(Walk(departments, &CBDep::GetName),
            (std::vector<std::string>{"Default", "Sales", "Caf\xE9 Operations", ""}));
  // GetNumber counts from 0 along the records.
  EXPECT_EQ(Walk(departments, &CBDep::GetNumber), (std::vector<int>{0, 1, 2, 3}));

  CDInternalPersistentOrdFiltSequence<CBDep> byName(Context());
  // Descending by name puts "Sales" (1) before "Default" (0), then the name starting with "Caf"
  // (2), then the empty one (3), which sorts lowest.
  byName.Order().Set(CDFieldMetaData(CBDep::MetaData(), "NAME"), CDOrder::kDescending);
  EXPECT_EQ(Walk(byName, &CBDep::GetNumber), (std::vector<int>{1, 0, 2, 3}));

  // Payment methods through their index by unique id.
  CDInternalPersistentOrdFiltSequence<CBPaymentMethod> methods(Context());
  // The order is that of the unique-id index, not alphabetical by description.
  EXPECT_EQ(Walk(methods, &CBPaymentMethod::GetDescription),
            (std::vector<std::string>{"Cash", "Cheque", "Credit card", "BACS"}));
}

// Unlike a filter on a missing field, which reads fine and matches nothing, an order on one makes
// the read fail.
TEST_F(CompanyObjectsTest, OrderOnAFieldTheTypeHasNotReadsNothing) {
  CDInternalPersistentOrdFiltSequence<CBCustomer> sequence(Context());
  sequence.Order().Set(CDFieldMetaData(CBCustomer::MetaData(), "NO_SUCH"), CDOrder::kAscending);
  EXPECT_TRUE(Walk(sequence, &CBCustomer::GetAccountRef).empty());
  EXPECT_FALSE(sequence.LastReadOk());
}

}  // namespace
}  // namespace vl40::host::test

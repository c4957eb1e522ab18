// The record types of the data classes and what they check before a save.
#include "dialogs/objects/data_objects.h"

#include "develop/company_file_table.h"

namespace vl40::host {

// Each data class's MetaData is built once, on its first call, from a catalog table name and a
// second argument.
const CDMetaData& CDPersistentNominal::MetaData() {
  static const CDMetaData meta("NOMINAL_LEDGER", develop::kLedgerNominal);
  return meta;
}

const CDMetaData& CDPersistentBank::MetaData() {
  static const CDMetaData meta("BANK", develop::kLedgerBank);
  return meta;
}

const CDMetaData& CDPersistentStock::MetaData() {
  static const CDMetaData meta("STOCK", develop::kLedgerProducts);
  return meta;
}

const CDMetaData& CDPersistentTranhead::MetaData() {
  static const CDMetaData meta("AUDIT_HEADER", 0);
  return meta;
}

const CDMetaData& CDPersistentTransplit::MetaData() {
  static const CDMetaData meta("AUDIT_SPLIT", 0);
  return meta;
}

const CDMetaData& CDPersistentDepartment::MetaData() {
  static const CDMetaData meta("DEPARTMENT", 0);
  return meta;
}

const CDMetaData& CDPersistentProject::MetaData() {
  static const CDMetaData meta("PROJECT", 0);
  return meta;
}

const CDMetaData& CDPersistentFund::MetaData() {
  static const CDMetaData meta("FUND", 0);
  return meta;
}

const CDMetaData& CDPersistentContactHistory::MetaData() {
  static const CDMetaData meta("CONTACT_HISTORY", 0);
  return meta;
}

const CDMetaData& CDPersistentPaymentMethod::MetaData() {
  static const CDMetaData meta("PAYMENT_METHOD", 0);
  return meta;
}

// A record passes only when the base checks pass and its credit limit is not negative.
bool CDPersistentSalpurBase::Validate() const {
  return CDIndexedPersistentObject::Validate() && GetCreditLimit() >= 0.0;
}

// Returns 0 if the TYPE column is missing, if its derived width is not 1 byte, or if its offset
// lies outside the record. Otherwise it returns that byte as an integer from 0 to 255.
int CDPersistentTranhead::GetType() const {
  // TYPE is decoded by the driver from the byte at its offset.
  const catalog::CatalogColumn* type = catalog::FindColumn(MetaData().Table(), "TYPE", '_');
  if (type == nullptr || catalog::DerivedSourceWidth(type->derivation) != 1 ||
      type->offset >= Record().size()) {
    return 0;
  }
  return Record()[type->offset];
}

}  // namespace vl40::host

// The data classes: one per record type, typed getters and setters over the catalog's
// layout of its table (fields by column name), and the record chains it carries. Each
// names its record type (MetaData) and its ledger type where the record layer keeps one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "dialogs/objects/persistent_object.h"

namespace vl40::host {

// Customers and suppliers (the salpurmap layout, shared by both ledgers).
class CDPersistentSalpurBase : public CDIndexedPersistentObject {
 public:
  // Each getter reads its column by catalog name from the object's in-memory record copy, so it
  // shows the values as last read or set, not what is on disk now.
  std::string GetAccountRef() const { return Text("ACCOUNT_REF"); }
  std::string GetName() const { return Text("NAME"); }
  // Changes only the record copy until Save. It returns false, with the copy unchanged, when NAME
  // is not a stored field or the text does not fit: a text must be shorter than the field to keep
  // its terminating NUL, and it may hold no NUL.
  bool SetName(std::string_view name) { return SetField("NAME", CDFieldValue(name)); }
  std::string GetContactName() const { return Text("CONTACT_NAME"); }
  std::string GetTelephone() const { return Text("TELEPHONE"); }
  double GetBalance() const { return Double("BALANCE"); }
  double GetCreditLimit() const { return Double("CREDIT_LIMIT"); }
  // A double field takes the value as it is; an integer field takes only a whole number in its
  // range, so 1500.5 is refused there.
  bool SetCreditLimit(double limit) { return SetField("CREDIT_LIMIT", CDFieldValue(limit)); }
  // Any non-zero stored value counts as on hold, not only 1.
  bool IsOnHold() const { return Integer("ACCOUNT_ON_HOLD") != 0; }
  // Record number of the account's first transaction header, 0 for none.
  uint32_t GetFirstTranhead() const {
    // ChainField finds the offset under this description among the catalog's rule fields for the
    // table and reads four bytes there as unsigned. It also gives 0 when the catalog has no such
    // rule field or the record is too short.
    return ChainField("first transaction header of the account");
  }
  // Save calls Validate first and stores nothing when it returns false.
  bool Validate() const override;

 protected:
  using CDIndexedPersistentObject::CDIndexedPersistentObject;
};

class CDPersistentNominal : public CDIndexedPersistentObject {
 public:
  static const CDMetaData& MetaData();
  std::string GetAccountRef() const { return Text("ACCOUNT_REF"); }
  std::string GetName() const { return Text("NAME"); }
  double GetBalance() const { return Double("BALANCE"); }

 protected:
  using CDIndexedPersistentObject::CDIndexedPersistentObject;
};

class CDPersistentBank : public CDIndexedPersistentObject {
 public:
  static const CDMetaData& MetaData();
  std::string GetAccountRef() const { return Text("ACCOUNT_REF"); }
  std::string GetName() const { return Text("NAME"); }
  std::string GetAccountNumber() const { return Text("ACCOUNT_NUMBER"); }
  std::string GetSortCode() const { return Text("SORT_CODE"); }

 protected:
  using CDIndexedPersistentObject::CDIndexedPersistentObject;
};

class CDPersistentStock : public CDIndexedPersistentObject {
 public:
  static const CDMetaData& MetaData();
  std::string GetStockCode() const { return Text("STOCK_CODE"); }
  std::string GetDescription() const { return Text("DESCRIPTION"); }
  double GetSalesPrice() const { return Double("SALES_PRICE"); }
  double GetQtyInStock() const { return Double("QTY_IN_STOCK"); }
  double GetQtyAllocated() const { return Double("QTY_ALLOCATED"); }

 protected:
  using CDIndexedPersistentObject::CDIndexedPersistentObject;
};

// Audit trail transaction headers (tranheadmap), by record number.
class CDPersistentTranhead : public CDNonIndexedPersistentObject {
 public:
  static const CDMetaData& MetaData();
  // The transaction type code (1 SI to 25 PR), the byte the TYPE column decodes.
  int GetType() const;
  std::string GetAccountRef() const { return Text("SALES_PURCHASE_REF"); }
  std::string GetInvRef() const { return Text("INV_REF"); }
  std::string GetDetails() const { return Text("DETAILS"); }
  // Integer returns 64 bits and the cast keeps the low 16, which is the whole value for a two-byte
  // date, since date fields read unsigned (0 to 65535).
  uint16_t GetDate() const { return static_cast<uint16_t>(Integer("DATE")); }
  double GetAmountPaid() const { return Double("AMOUNT_PAID"); }
  uint32_t GetFirstSplit() const { return ChainField("first split of the transaction"); }
  uint32_t GetNextOfAccount() const { return ChainField("next transaction header of the account"); }

 protected:
  using CDNonIndexedPersistentObject::CDNonIndexedPersistentObject;
};

// Audit trail splits (transplitmap), keyed by transaction number through SPLITIDX.
class CDPersistentTransplit : public CDIndexedPersistentObject {
 public:
  static const CDMetaData& MetaData();
  // TRAN_NUMBER read from a four-byte field is signed, so a stored -1 turns into 4294967295 here.
  uint32_t GetTranNumber() const { return static_cast<uint32_t>(Integer("TRAN_NUMBER")); }
  uint32_t GetHeaderNumber() const { return static_cast<uint32_t>(Integer("HEADER_NUMBER")); }
  std::string GetNominalCode() const { return Text("NOMINAL_CODE"); }
  std::string GetDetails() const { return Text("DETAILS"); }
  // The link is read at a catalog offset rather than from a column, so SetField, which only finds
  // stored columns, cannot change it.
  uint32_t GetNextSplit() const { return ChainField("next split of the transaction"); }

 protected:
  using CDIndexedPersistentObject::CDIndexedPersistentObject;
};

// Invoices and orders (invoicemap), keyed by document number.
class CDPersistentInvoiceBase : public CDIndexedPersistentObject {
 public:
  // Reads the key column from the record copy, so before a save it reflects whatever key was set,
  // not a stored record.
  uint32_t GetNumber() const { return static_cast<uint32_t>(GetPrimaryKey().AsInteger()); }
  std::string GetAccountRef() const { return Text("ACCOUNT_REF"); }
  std::string GetName() const { return Text("NAME"); }
  double GetItemsNet() const { return Double("ITEMS_NET"); }
  // As with every ChainField getter, a table whose catalog rule fields lack this description reads
  // 0 rather than failing.
  uint32_t GetFirstItem() const { return ChainField("first item"); }

 protected:
  using CDIndexedPersistentObject::CDIndexedPersistentObject;
};

// Items of invoices and orders, by record number, chained from their document.
class CDPersistentInvitemBase : public CDNonIndexedPersistentObject {
 public:
  int GetItemNumber() const { return static_cast<int>(Integer("ITEM_NUMBER")); }
  std::string GetNominalCode() const { return Text("NOMINAL_CODE"); }
  double GetNetAmount() const { return Double("NET_AMOUNT"); }
  double GetTaxAmount() const { return Double("TAX_AMOUNT"); }
  uint32_t GetNextItem() const { return ChainField("next item"); }

 protected:
  using CDNonIndexedPersistentObject::CDNonIndexedPersistentObject;
};

// Departments: record k is department k - 1.
class CDPersistentDepartment : public CDNonIndexedPersistentObject {
 public:
  static const CDMetaData& MetaData();
  // A data record number of 0 yields -1; otherwise record 1 is department 0 and record 12 is
  // department 11.
  int GetNumber() const { return GetDataRecNo() == 0 ? -1 : static_cast<int>(GetDataRecNo()) - 1; }
  std::string GetName() const { return Text("NAME"); }
  std::string GetReference() const { return Text("REFERENCE"); }

 protected:
  using CDNonIndexedPersistentObject::CDNonIndexedPersistentObject;
};

class CDPersistentProject : public CDIndexedPersistentObject {
 public:
  static const CDMetaData& MetaData();
  std::string GetReference() const { return Text("REFERENCE"); }
  std::string GetName() const { return Text("NAME"); }
  uint32_t GetProjectId() const { return static_cast<uint32_t>(Integer("PROJECT_ID")); }

 protected:
  using CDIndexedPersistentObject::CDIndexedPersistentObject;
};

class CDPersistentFund : public CDNonIndexedPersistentObject {
 public:
  static const CDMetaData& MetaData();
  // FUND_ID is cast like the other ids, so a negative stored value wraps to a large unsigned
  // number.
  uint32_t GetFundID() const { return static_cast<uint32_t>(Integer("FUND_ID")); }
  std::string GetDescription() const { return Text("DESCRIPTION"); }

 protected:
  using CDNonIndexedPersistentObject::CDNonIndexedPersistentObject;
};

class CDPersistentContactHistory : public CDIndexedPersistentObject {
 public:
  static const CDMetaData& MetaData();
  // Takes the key column as the id; for a key that does not fit 32 bits, the cast keeps only the
  // low bits.
  uint32_t GetUniqueId() const { return static_cast<uint32_t>(GetPrimaryKey().AsInteger()); }
  std::string GetRefn() const { return Text("REFN"); }
  std::string GetSubject() const { return Text("SUBJECT"); }
  uint16_t GetContactDate() const { return static_cast<uint16_t>(Integer("CONTACT_DATE")); }

 protected:
  using CDIndexedPersistentObject::CDIndexedPersistentObject;
};

class CDPersistentPaymentMethod : public CDIndexedPersistentObject {
 public:
  static const CDMetaData& MetaData();
  uint32_t GetUniqueId() const { return static_cast<uint32_t>(GetPrimaryKey().AsInteger()); }
  std::string GetDescription() const { return Text("DESCRIPTION"); }
  // Both flags treat any non-zero stored value as set.
  bool IsOnline() const { return Integer("ONLINE") != 0; }
  bool IsReadOnly() const { return Integer("READONLY") != 0; }

 protected:
  using CDIndexedPersistentObject::CDIndexedPersistentObject;
};

}  // namespace vl40::host

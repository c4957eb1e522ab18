// The business classes: what the dialog library constructs and holds through COPtr. Each
// is built from a context plus a key - the account reference or document number, a record
// number, or a record to copy - or from the context alone as a new object, and adds the
// relations it is walked along (an account's transactions, a transaction's splits, a
// document's items).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "dialogs/objects/co_ptr.h"
#include "dialogs/objects/data_objects.h"
#include "dialogs/objects/lists.h"

namespace vl40::host {

class CBTranhead;
class CBTransplit;

// The constructors every business class has, for its key kind.
#define VL40_BUSINESS_CONSTRUCTORS(Class, Base, KeyType)                                  \
  explicit Class(CDContext context) : Base(context, MetaData()) {}                        \
  Class(CDContext context, KeyType key) : Base(context, MetaData(), CDFieldValue(key)) {} \
  Class(CDContext context, CDRecordNumber number) : Base(context, MetaData(), number) {}  \
  Class(CDContext context, std::span<const uint8_t> record) : Base(context, MetaData(), record) {}

#define VL40_NUMBERED_CONSTRUCTORS(Class, Base)                                          \
  explicit Class(CDContext context) : Base(context, MetaData()) {}                       \
  Class(CDContext context, CDRecordNumber number) : Base(context, MetaData(), number) {} \
  Class(CDContext context, std::span<const uint8_t> record) : Base(context, MetaData(), record) {}

class CBSalpurBase : public CDPersistentSalpurBase {
 public:
  // The account's transaction headers in the order of its chain (entry order).
  COPtr<IList<CBTranhead>> GetTransactions() const;

 protected:
  using CDPersistentSalpurBase::CDPersistentSalpurBase;
};

class CBCustomer final : public CBSalpurBase {
 public:
  static const CDMetaData& MetaData();
  VL40_BUSINESS_CONSTRUCTORS(CBCustomer, CBSalpurBase, std::string_view)
};

class CBSupplier final : public CBSalpurBase {
 public:
  static const CDMetaData& MetaData();
  VL40_BUSINESS_CONSTRUCTORS(CBSupplier, CBSalpurBase, std::string_view)
};

class CBNom final : public CDPersistentNominal {
 public:
  using CDPersistentNominal::MetaData;
  VL40_BUSINESS_CONSTRUCTORS(CBNom, CDPersistentNominal, std::string_view)
};

class CBBank final : public CDPersistentBank {
 public:
  using CDPersistentBank::MetaData;
  VL40_BUSINESS_CONSTRUCTORS(CBBank, CDPersistentBank, std::string_view)
};

// Products.
class CBStock final : public CDPersistentStock {
 public:
  using CDPersistentStock::MetaData;
  VL40_BUSINESS_CONSTRUCTORS(CBStock, CDPersistentStock, std::string_view)
};

class CBTranhead final : public CDPersistentTranhead {
 public:
  using CDPersistentTranhead::MetaData;
  VL40_NUMBERED_CONSTRUCTORS(CBTranhead, CDPersistentTranhead)
  // The transaction's splits in the order of its chain.
  COPtr<IList<CBTransplit>> GetSplits() const;
};

class CBTransplit final : public CDPersistentTransplit {
 public:
  using CDPersistentTransplit::MetaData;
  // Keyed by transaction number.
  VL40_BUSINESS_CONSTRUCTORS(CBTransplit, CDPersistentTransplit, uint32_t)
};

class CBInvitemBase : public CDPersistentInvitemBase {
 protected:
  using CDPersistentInvitemBase::CDPersistentInvitemBase;
};

class CBInvoiceItem final : public CBInvitemBase {
 public:
  static const CDMetaData& MetaData();
  VL40_NUMBERED_CONSTRUCTORS(CBInvoiceItem, CBInvitemBase)
};

// Items of sales and purchase orders, with their quantities.
class CBOrderItemBase : public CBInvitemBase {
 public:
  std::string GetStockCode() const { return Text("STOCK_CODE"); }
  double GetStockQty() const { return Double("QTY_ORDER"); }
  double GetStockQtyAllocated() const { return Double("QTY_ALLOCATED"); }
  double GetStockQtyDelivered() const { return Double("QTY_DELIVERED"); }
  double GetStockQtyToDespatch() const { return Double("QTY_DESPATCH"); }

 protected:
  using CBInvitemBase::CBInvitemBase;
};

class CBSalesOrderItem final : public CBOrderItemBase {
 public:
  static const CDMetaData& MetaData();
  VL40_NUMBERED_CONSTRUCTORS(CBSalesOrderItem, CBOrderItemBase)
};

class CBPurchaseOrderItem final : public CBOrderItemBase {
 public:
  static const CDMetaData& MetaData();
  VL40_NUMBERED_CONSTRUCTORS(CBPurchaseOrderItem, CBOrderItemBase)
};

class CBInvoiceBase : public CDPersistentInvoiceBase {
 public:
  // The document's items in the order of its chain, as their common base.
  COPtr<IList<CBInvitemBase>> GetItemList() const;

 protected:
  using CDPersistentInvoiceBase::CDPersistentInvoiceBase;
  virtual COPtr<CBInvitemBase> ReadItem(uint32_t recordNumber) const = 0;
};

class CBInvoice final : public CBInvoiceBase {
 public:
  static const CDMetaData& MetaData();
  VL40_BUSINESS_CONSTRUCTORS(CBInvoice, CBInvoiceBase, uint32_t)
  COPtr<IList<CBInvoiceItem>> GetItems() const;

 protected:
  COPtr<CBInvitemBase> ReadItem(uint32_t recordNumber) const override;
};

class CBSalesOrder final : public CBInvoiceBase {
 public:
  static const CDMetaData& MetaData();
  VL40_BUSINESS_CONSTRUCTORS(CBSalesOrder, CBInvoiceBase, uint32_t)
  COPtr<IList<CBSalesOrderItem>> GetItems() const;

 protected:
  COPtr<CBInvitemBase> ReadItem(uint32_t recordNumber) const override;
};

class CBPurchaseOrder final : public CBInvoiceBase {
 public:
  static const CDMetaData& MetaData();
  VL40_BUSINESS_CONSTRUCTORS(CBPurchaseOrder, CBInvoiceBase, uint32_t)
  COPtr<IList<CBPurchaseOrderItem>> GetItems() const;

 protected:
  COPtr<CBInvitemBase> ReadItem(uint32_t recordNumber) const override;
};

class CBDep final : public CDPersistentDepartment {
 public:
  using CDPersistentDepartment::MetaData;
  VL40_NUMBERED_CONSTRUCTORS(CBDep, CDPersistentDepartment)
  // Department n is record n + 1.
  CBDep(CDContext context, int departmentNumber)
      : CBDep(context,
              CDRecordNumber{departmentNumber >= 0 ? static_cast<uint32_t>(departmentNumber) + 1
                                                   : 0}) {}
};

class CBProjectRecord final : public CDPersistentProject {
 public:
  using CDPersistentProject::MetaData;
  VL40_BUSINESS_CONSTRUCTORS(CBProjectRecord, CDPersistentProject, std::string_view)
};

class CBFund final : public CDPersistentFund {
 public:
  using CDPersistentFund::MetaData;
  VL40_NUMBERED_CONSTRUCTORS(CBFund, CDPersistentFund)
};

class CBContactHistory final : public CDPersistentContactHistory {
 public:
  using CDPersistentContactHistory::MetaData;
  // Keyed by unique id.
  VL40_BUSINESS_CONSTRUCTORS(CBContactHistory, CDPersistentContactHistory, uint32_t)
};

class CBPaymentMethod final : public CDPersistentPaymentMethod {
 public:
  using CDPersistentPaymentMethod::MetaData;
  // Keyed by unique id.
  VL40_BUSINESS_CONSTRUCTORS(CBPaymentMethod, CDPersistentPaymentMethod, uint32_t)
};

#undef VL40_BUSINESS_CONSTRUCTORS
#undef VL40_NUMBERED_CONSTRUCTORS

}  // namespace vl40::host

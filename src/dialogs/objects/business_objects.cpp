// Relations of the business classes: record chains walked from the parent record
// (first child) through each child (next child). A chain that loops or points past its
// file ends where it goes wrong instead of running on.
#include "dialogs/objects/business_objects.h"

#include <set>

#include "develop/company_file_table.h"

namespace vl40::host {
namespace {

// Objects of a chain from record `first`, each read by record number, `next` giving the
// following one.
template <typename Item, typename Base>
COPtr<CDInMemoryLinkedList<Item>> WalkChain(const CDContext& context, uint32_t first,
                                            uint32_t (Base::*next)() const) {
  // Even when the walk reads nothing, the caller gets an empty list, never a null one.
  COPtr<CDInMemoryLinkedList<Item>> list(new CDInMemoryLinkedList<Item>());
  // A record number met a second time ends the walk, so a chain that loops back on itself stops
  // instead of running forever.
  std::set<uint32_t> seen;
  // Record number 0 ends the chain.
  for (uint32_t r = first; r != 0 && seen.insert(r).second;) {
    COPtr<Item> item(new Item(context, CDRecordNumber{r}));
    // A record that is not valid ends the walk without being added. Everything read before it is
    // kept.
    if (!item->IsValid()) break;
    list->Add(item);
    // The link is read through a member function of the persistent base, so any item class derived
    // from that base can follow the chain.
    r = (item.get()->*next)();
  }
  return list;
}

}  // namespace

// Each MetaData object is built once, on its first call, and is shared by every object of its
// class.
const CDMetaData& CBCustomer::MetaData() {
  static const CDMetaData meta("SALES_LEDGER", develop::kLedgerCustomers);
  return meta;
}

const CDMetaData& CBSupplier::MetaData() {
  static const CDMetaData meta("PURCHASE_LEDGER", develop::kLedgerSuppliers);
  return meta;
}

const CDMetaData& CBInvoice::MetaData() {
  static const CDMetaData meta("INVOICE", develop::kLedgerInvoices);
  return meta;
}

const CDMetaData& CBSalesOrder::MetaData() {
  static const CDMetaData meta("SALES_ORDER", develop::kLedgerSalesOrders);
  return meta;
}

const CDMetaData& CBPurchaseOrder::MetaData() {
  static const CDMetaData meta("PURCHASE_ORDER", develop::kLedgerPurchaseOrders);
  return meta;
}

const CDMetaData& CBInvoiceItem::MetaData() {
  static const CDMetaData meta("INVOICE_ITEM", 0);
  return meta;
}

const CDMetaData& CBSalesOrderItem::MetaData() {
  static const CDMetaData meta("SOP_ITEM", 0);
  return meta;
}

const CDMetaData& CBPurchaseOrderItem::MetaData() {
  static const CDMetaData meta("POP_ITEM", 0);
  return meta;
}

// A new object has no stored chain, so it gets an empty list without reading anything.
COPtr<IList<CBTranhead>> CBSalpurBase::GetTransactions() const {
  if (IsNew()) return COPtr<IList<CBTranhead>>(new CDInMemoryLinkedList<CBTranhead>());
  return WalkChain<CBTranhead>(GetContext(), GetFirstTranhead(),
                               &CDPersistentTranhead::GetNextOfAccount);
}

COPtr<IList<CBTransplit>> CBTranhead::GetSplits() const {
  if (IsNew()) return COPtr<IList<CBTransplit>>(new CDInMemoryLinkedList<CBTransplit>());
  return WalkChain<CBTransplit>(GetContext(), GetFirstSplit(),
                                &CDPersistentTransplit::GetNextSplit);
}

// This is the same guarded walk as WalkChain. Each item is made through the virtual ReadItem, so
// every document type supplies its own item class while the list holds the common base.
COPtr<IList<CBInvitemBase>> CBInvoiceBase::GetItemList() const {
  COPtr<CDInMemoryLinkedList<CBInvitemBase>> list(new CDInMemoryLinkedList<CBInvitemBase>());
  if (IsNew()) return list;
  std::set<uint32_t> seen;
  for (uint32_t r = GetFirstItem(); r != 0 && seen.insert(r).second;) {
    // Dispatches to the override of the document's type: CBInvoice, CBSalesOrder or
    // CBPurchaseOrder.
    COPtr<CBInvitemBase> item = ReadItem(r);
    if (!item->IsValid()) break;
    list->Add(item);
    r = item->GetNextItem();
  }
  return list;
}

// Unlike GetItemList, this returns items typed as CBInvoiceItem.
COPtr<IList<CBInvoiceItem>> CBInvoice::GetItems() const {
  if (IsNew()) return COPtr<IList<CBInvoiceItem>>(new CDInMemoryLinkedList<CBInvoiceItem>());
  return WalkChain<CBInvoiceItem>(GetContext(), GetFirstItem(),
                                  &CDPersistentInvitemBase::GetNextItem);
}

COPtr<CBInvitemBase> CBInvoice::ReadItem(uint32_t recordNumber) const {
  return COPtr<CBInvitemBase>(new CBInvoiceItem(GetContext(), CDRecordNumber{recordNumber}));
}

COPtr<IList<CBSalesOrderItem>> CBSalesOrder::GetItems() const {
  if (IsNew()) {
    return COPtr<IList<CBSalesOrderItem>>(new CDInMemoryLinkedList<CBSalesOrderItem>());
  }
  return WalkChain<CBSalesOrderItem>(GetContext(), GetFirstItem(),
                                     &CDPersistentInvitemBase::GetNextItem);
}

COPtr<CBInvitemBase> CBSalesOrder::ReadItem(uint32_t recordNumber) const {
  return COPtr<CBInvitemBase>(new CBSalesOrderItem(GetContext(), CDRecordNumber{recordNumber}));
}

COPtr<IList<CBPurchaseOrderItem>> CBPurchaseOrder::GetItems() const {
  if (IsNew()) {
    return COPtr<IList<CBPurchaseOrderItem>>(new CDInMemoryLinkedList<CBPurchaseOrderItem>());
  }
  return WalkChain<CBPurchaseOrderItem>(GetContext(), GetFirstItem(),
                                        &CDPersistentInvitemBase::GetNextItem);
}

COPtr<CBInvitemBase> CBPurchaseOrder::ReadItem(uint32_t recordNumber) const {
  return COPtr<CBInvitemBase>(new CBPurchaseOrderItem(GetContext(), CDRecordNumber{recordNumber}));
}

}  // namespace vl40::host

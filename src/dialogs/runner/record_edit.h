// What vl40run's change, add and delete commands do to a record of a list type: what the
// accounts program's record windows do, through the record's business object (read under
// its lock, changed, saved or deleted). Telling the lists is the caller's (the host's
// GlobalUpdate service).
#pragma once

#include <cstdint>
#include <string>

#include "dialogs/host/data_context.h"

namespace vl40::dialogs::runner {

struct RecordEdit {
  enum class Kind { kChange, kAdd, kDelete };
  Kind kind = Kind::kChange;
  int32_t listType = 0;
  std::string key;     // the record's key as typed (account reference, document number...)
  std::string column;  // kChange: the field, by its column name in the catalog
  std::string value;   // kChange: the new value as typed (UTF-8; dates DD/MM/YYYY)
};

struct RecordEditResult {
  std::string error;          // empty when the record was changed
  uint32_t recordNumber = 0;  // the record's number in its data file
  std::string key;            // the key as the ledger's index holds it, for the update
};

// The list types whose records can be edited: customers 256, suppliers 257, nominal 258,
// products 259, bank 260, invoices 261, sales orders 267, purchase orders 268, projects
// 306 (keyed), departments 329 and funds 335 (by number: change only).
RecordEditResult EditRecord(const host::CDContext& context, const RecordEdit& edit);

}  // namespace vl40::dialogs::runner

// Record edits of the scenario runner (see record_edit.h).
#include "dialogs/runner/record_edit.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "develop/dates.h"
#include "develop/stored_text.h"
#include "dialogs/objects/business_objects.h"

namespace vl40::dialogs::runner {

namespace {

using host::CDFieldValue;
using host::CDPersistentObject;

// SQL type codes of the catalog's columns.
constexpr int16_t kSqlChar = 1;
constexpr int16_t kSqlVarchar = 12;
// Both date codes are taken as dates by FieldValue.
constexpr int16_t kSqlDate = 9;
constexpr int16_t kSqlTypeDate = 91;

// The whole text must be decimal digits that fit 32 bits: "12a", "", "-1" and "4294967296" all
// give nullopt.
std::optional<uint32_t> Number(std::string_view text) {
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The typed value as the field's kind takes it.
std::optional<CDFieldValue> FieldValue(const catalog::CatalogColumn& column,
                                       const std::string& typed) {
  // Text typed as UTF-8 is converted to the stored encoding; other bytes are stored as they are.
  if (column.sqlType == kSqlChar || column.sqlType == kSqlVarchar)
    return CDFieldValue(develop::IsUtf8(typed) ? develop::Utf8ToStored(typed) : typed);
  if (column.sqlType == kSqlDate || column.sqlType == kSqlTypeDate) {
    // An empty date stores 0, which clears the date.
    if (typed.empty()) return CDFieldValue(0);
    const std::optional<uint16_t> number = develop::ParseDateText(typed);
    if (!number) return std::nullopt;
    return CDFieldValue(int{*number});
  }
  char* end = nullptr;
  // Any other column takes a number: strtod must use the whole text and give a finite value, so
  // "12x" and "inf" are refused.
  const double number = std::strtod(typed.c_str(), &end);
  if (typed.empty() || end != typed.c_str() + typed.size() || !std::isfinite(number))
    return std::nullopt;
  // Whole values below 9e15 go in as integers so integer columns take them: "1e3" becomes 1000,
  // while "2.5" stays a double.
  if (number == std::floor(number) && std::fabs(number) < 9e15)
    return CDFieldValue(static_cast<int64_t>(number));
  return CDFieldValue(number);
}

std::string KeyText(const CDPersistentObject& record) {
  const CDFieldValue key = record.GetPrimaryKey();
  // A number key is shown in decimal, so key 42 gives "42".
  return key.IsText() ? key.AsText() : std::to_string(key.AsInteger());
}

// The edit on an object already opened by its key (or number).
RecordEditResult Apply(CDPersistentObject& record, const RecordEdit& edit) {
  RecordEditResult result;
  const std::string what = "record " + edit.key + " of list " + std::to_string(edit.listType);
  if (edit.kind == RecordEdit::Kind::kAdd) {
    // Adding needs a key with no stored record; Validate then checks that the key is usable.
    if (!record.IsNew()) return {what + " exists already", 0, {}};
    if (!record.Validate())
      return {
          "\"" + edit.key + "\" cannot be a key of list " + std::to_string(edit.listType), 0, {}};
    // LockForNew makes other workstations adding records wait until the save. UnLock runs on both
    // paths because Save keeps a held lock.
    if (!record.LockForNew() || !record.Save()) {
      record.UnLock();
      return {what + " cannot be saved", 0, {}};
    }
    record.UnLock();
  } else {
    if (record.IsNew() || !record.IsValid()) return {"there is no " + what, 0, {}};
    // The record is locked and read again, so the change applies to the current stored values.
    if (!record.ReadForUpdate()) return {what + " cannot be locked", 0, {}};
    if (edit.kind == RecordEdit::Kind::kDelete) {
      // The number and key are taken while the stored record still exists.
      result.recordNumber = record.GetDataRecNo();
      result.key = KeyText(record);
      if (!record.Delete()) {
        // After ReadForUpdate, each failure goes through AbandonUpdate, which drops any change and
        // releases the lock.
        record.AbandonUpdate();
        return {what + " cannot be deleted", 0, {}};
      }
      return result;
    }
    const catalog::CatalogColumn* column = record.MetaData().Field(edit.column);
    if (column == nullptr) {
      record.AbandonUpdate();
      return {
          "list " + std::to_string(edit.listType) + " has no stored column " + edit.column, 0, {}};
    }
    const std::optional<CDFieldValue> value = FieldValue(*column, edit.value);
    if (!value || !record.SetField(edit.column, *value)) {
      record.AbandonUpdate();
      return {"\"" + edit.value + "\" does not fit column " + edit.column, 0, {}};
    }
    // Save is refused when another workstation changed the record since it was read.
    if (!record.Save()) {
      record.AbandonUpdate();
      return {what + " cannot be saved", 0, {}};
    }
    // A successful Save leaves the lock held, so it is released here.
    record.UnLock();
  }
  result.recordNumber = record.GetDataRecNo();
  result.key = KeyText(record);
  return result;
}

template <typename Object>
RecordEditResult ByText(const host::CDContext& context, const RecordEdit& edit) {
  Object record(context, std::string_view(edit.key));
  // For a new record the typed key is set on the key column, and a key the column cannot hold is
  // refused before Apply.
  if (edit.kind == RecordEdit::Kind::kAdd && record.IsNew() &&
      !record.SetField(record.MetaData().KeyColumn()->name, CDFieldValue(edit.key)))
    return {"\"" + edit.key + "\" cannot be a key of list " + std::to_string(edit.listType), 0, {}};
  return Apply(record, edit);
}

template <typename Object>
RecordEditResult ByNumberKey(const host::CDContext& context, const RecordEdit& edit) {
  const std::optional<uint32_t> number = Number(edit.key);
  // A number key of 0 is refused like any text that is not a number.
  if (!number || *number == 0)
    return {
        "list " + std::to_string(edit.listType) + " is keyed by a number, not \"" + edit.key + "\"",
        0,
        {}};
  // The number is passed as a key value, not as a CDRecordNumber, so the type's index looks it up.
  Object record(context, *number);
  if (edit.kind == RecordEdit::Kind::kAdd && record.IsNew() &&
      !record.SetField(record.MetaData().KeyColumn()->name, CDFieldValue(*number)))
    return {"\"" + edit.key + "\" cannot be a key of list " + std::to_string(edit.listType), 0, {}};
  return Apply(record, edit);
}

template <typename Object>
RecordEditResult ByRecordNumber(const host::CDContext& context, const RecordEdit& edit,
                                uint32_t first) {
  // Types addressed by record number have no key to add a record by.
  if (edit.kind == RecordEdit::Kind::kAdd)
    return {"records of list " + std::to_string(edit.listType) +
                " are numbered, not keyed: they cannot be added by key",
            0,
            {}};
  const std::optional<uint32_t> number = Number(edit.key);
  if (!number)
    return {
        "list " + std::to_string(edit.listType) + " is numbered, not \"" + edit.key + "\"", 0, {}};
  // first shifts the typed number to a record number: with first 1, department 3 is record 4.
  Object record(context, host::CDRecordNumber{*number + first});
  return Apply(record, edit);
}

}  // namespace

RecordEditResult EditRecord(const host::CDContext& context, const RecordEdit& edit) {
  // The list type picks the business object class and how the typed key addresses it; any other
  // list type is refused.
  switch (edit.listType) {
    case 256:
      return ByText<host::CBCustomer>(context, edit);
    case 257:
      return ByText<host::CBSupplier>(context, edit);
    case 258:
      return ByText<host::CBNom>(context, edit);
    case 259:
      return ByText<host::CBStock>(context, edit);
    case 260:
      return ByText<host::CBBank>(context, edit);
    case 261:
      return ByNumberKey<host::CBInvoice>(context, edit);
    case 267:
      return ByNumberKey<host::CBSalesOrder>(context, edit);
    case 268:
      return ByNumberKey<host::CBPurchaseOrder>(context, edit);
    case 306:
      return ByText<host::CBProjectRecord>(context, edit);
    case 329:
      return ByRecordNumber<host::CBDep>(context, edit, 1);  // department n is record n + 1
    case 335:
      // Fund n is record n.
      return ByRecordNumber<host::CBFund>(context, edit, 0);
    default:
      return {"records of list " + std::to_string(edit.listType) + " cannot be edited here", 0, {}};
  }
}

}  // namespace vl40::dialogs::runner

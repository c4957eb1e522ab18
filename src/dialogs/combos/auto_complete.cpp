// The reference auto-complete callback.
#include "dialogs/combos/auto_complete.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "develop/bytes.h"
#include "develop/index_file.h"
#include "develop/keys.h"
#include "develop/record_file.h"
#include "dialogs/combos/combo_rows.h"
#include "dialogs/combos/company_files.h"
#include "dialogs/host/globvar.h"
#include "dialogs/host/grid_combo.h"
#include "dialogs/ledger/list_data.h"
#include "dialogs/ledger/list_types.h"
#include "dialogs/lists/list_rows.h"
#include "dialogs/lists/record_fields.h"

namespace vl40::dialogs {

namespace {

// Index and data file pairs that NameByReference looks up together: 15 with 10 for NOMINAL_LEDGER
// names, 14 with 9 for PURCHASE_LEDGER names.
constexpr int32_t kNominalIndex = 15;
constexpr int32_t kNominalData = 10;
constexpr int32_t kPurchaseIndex = 14;
constexpr int32_t kPurchaseData = 9;
// List types whose records take their name from another ledger (260, 344), and the one list whose
// lines are sorted by text after the search (329).
constexpr int32_t kBankList = 260;
constexpr int32_t kSubcontractorList = 344;
constexpr int32_t kDepartmentList = 329;

// The files of a list are opened without waiting for another workstation: a wait ends at
// once and the open fails.
class NoWait : public develop::WaitWatch {
 public:
  const char* StopReason() override { return "auto-complete does not wait"; }
};

// Compares byte by byte after tolower, so only single-byte case pairs match. A prefix longer than
// the text never matches, which also keeps std::equal inside `text`.
bool BeginsWithIgnoringCase(const std::string& text, const std::string& prefix) {
  if (prefix.size() > text.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
}

// A stored text column of a record by name, "" when the table lacks it.
std::string Column(std::string_view table, std::span<const uint8_t> record, uint32_t number,
                   std::string_view column) {
  // RecordFields signals a column the table lacks with std::logic_error. Catching it lets callers
  // try "NAME" and then "DESCRIPTION" without checking the table first.
  try {
    RecordFields fields(table, record, number, nullptr);
    return fields.Text(column);
  } catch (const std::logic_error&) {
    return {};
  }
}

// The name of the record with a reference in another ledger (nominal, supplier).
std::string NameByReference(int32_t indexFile, int32_t dataFile, std::string_view table,
                            const std::string& reference) {
  // Both holds must succeed. Otherwise the name is empty and the line still shows its code.
  RecordFileHold indexHold(indexFile);
  RecordFileHold dataHold(dataFile);
  if (!indexHold.ok() || !dataHold.ok()) return {};
  auto* index = static_cast<develop::RecordFile*>(indexHold.file);
  auto* data = static_cast<develop::RecordFile*>(dataHold.file);
  // The reference is made into a key of the index's record length, so it is padded or cut exactly
  // as the index stores it. The record buffer has at least one byte even for a zero length.
  std::vector<uint8_t> key = develop::TextKey(reference, index->record_length);
  std::vector<uint8_t> record(static_cast<size_t>(std::max(data->record_length, 1)));
  const uint32_t number = develop::FindRecord(data, index, key, record, nullptr);
  // FindRecord returns record number 0 when no entry matches, and the name is then "".
  return number != 0 ? Column(table, record, number, "NAME") : std::string();
}

std::string NameOf(int32_t listType, std::string_view table, std::span<const uint8_t> record,
                   uint32_t number, const std::string& code) {
  // These two lists take the name from the other ledger by the same code, not from the list's own
  // record. Every other list uses its own NAME column, falling back to DESCRIPTION when that is
  // empty.
  if (listType == kBankList) {
    return NameByReference(kNominalIndex, kNominalData, "NOMINAL_LEDGER", code);
  }
  if (listType == kSubcontractorList) {
    return NameByReference(kPurchaseIndex, kPurchaseData, "PURCHASE_LEDGER", code);
  }
  std::string name = Column(table, record, number, "NAME");
  if (name.empty()) name = Column(table, record, number, "DESCRIPTION");
  return name;
}

// Only trailing spaces are removed. With an empty name a line keeps its tab, for example "001\t".
std::string Trim(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

std::vector<AutoCompleteLine> AutoCompleteLines(int32_t listType, const std::string& typed) {
  std::vector<AutoCompleteLine> lines;
  // An empty typed text adds nothing, so opening the list with no text shows no lines.
  if (typed.empty()) return lines;
  // Payment types come from a fixed list, not from a company file. Each match keeps its position
  // in that list as item data.
  if (listType == kCashRegisterPaymentTypeList) {
    const auto& types = CashRegisterPaymentTypes();
    for (size_t i = 0; i < types.size(); ++i) {
      if (BeginsWithIgnoringCase(types[i], typed))
        lines.push_back(AutoCompleteLine{types[i], static_cast<intptr_t>(i)});
    }
    return lines;
  }
  const ListTypeInfo* info = FindListType(listType);
  // With no company open (no global variables) or an unknown list type, nothing is added.
  if (info == nullptr || host::g_lpGlobVar == nullptr) return lines;
  const int indexFile = GetIndexOnly(listType);
  if (indexFile <= 0 || info->dataFile < 0) return lines;
  // For the rest of this scope, any wait for another workstation's lock ends at once. The holds
  // are declared after the watch, so they are let go before it.
  NoWait noWait;
  develop::ScopedWaitWatch watch(&noWait);
  RecordFileHold indexHold(indexFile);
  RecordFileHold dataHold(info->dataFile);
  if (!indexHold.ok() || !dataHold.ok()) return lines;
  auto* index = static_cast<develop::RecordFile*>(indexHold.file);
  auto* data = static_cast<develop::RecordFile*>(dataHold.file);
  const int32_t length = index->record_length;
  const std::string_view table = ListRecordTable(listType);
  if (index->key_type == develop::kKeyUInt32 || index->key_type == develop::kKeyUInt16) {
    // Numbered lists (funds): each number shown as "%03d"; the typed text is compared with
    // that text, so every entry is looked at (the index's order is not the texts' order).
    std::vector<uint8_t> entry(static_cast<size_t>(std::max(length, 1)));
    std::vector<uint8_t> record(static_cast<size_t>(std::max(data->record_length, 1)));
    const uint32_t entries = develop::RecCount(index);
    // Entries are read in index order until the count runs out or a sentinel entry is met. An
    // index whose key is under 8 bytes is not read at all.
    for (uint32_t p = 1; p <= entries && length >= 8; ++p) {
      if (develop::ReadRec(index, p, entry) == nullptr ||
          develop::IsKeySentinel(index->key_type, entry.data(), length))
        break;
      char code[16];
      std::snprintf(code, sizeof code, "%03u", develop::DecodeU32(entry.data()));
      // Entry 7 prints as "007": typed "00" matches, typed "7" does not. A typed text longer than
      // the code is compared with the shorter substring and so never matches.
      if (std::string_view(code).substr(0, typed.size()) != typed) continue;
      const uint32_t number = develop::EntryRecordNumber(entry, length);
      if (develop::ReadRec(data, number, record) == nullptr || IsDeleted(record)) continue;
      lines.push_back(AutoCompleteLine{
          Trim(std::string(code) + "\t" + NameOf(listType, table, record, number, code)),
          static_cast<intptr_t>(number)});
    }
    return lines;
  }
  // Only text-keyed indexes are searched. Any other key type gives no lines.
  if (index->key_type != develop::kKeyText) return lines;
  // The typed text goes into a key of the index's width: a longer text is cut to it, so
  // that it neither runs past the key nor can never match.
  std::string prefix = typed;
  const auto width = static_cast<size_t>(develop::TextKeyWidth(length));
  // An empty cut prefix ends the search here, because an empty prefix would match every entry.
  if (prefix.size() > width) prefix.resize(width);
  if (prefix.empty()) return lines;
  std::vector<uint8_t> key = develop::TextKey(prefix, length);
  std::vector<uint8_t> record(static_cast<size_t>(std::max(data->record_length, 1)));
  int32_t position = 0;
  // The search starts at the prefix key and steps forward. The code of each entry is read back
  // from `key`, which these calls leave holding the entry found.
  for (uint32_t number = develop::SearchKey(index, key, &position); number != 0;
       number = develop::NextKey(index, key, &position)) {
    const std::string code = develop::TextKeyText(key, length);
    // The first code that does not begin with the prefix ends the loop. This relies on the index
    // keeping all codes with the prefix together in key order.
    if (code.compare(0, prefix.size(), prefix) != 0) break;
    if (develop::ReadRec(data, number, record) == nullptr || IsDeleted(record)) continue;
    const std::string name = NameOf(listType, table, record, number, code);
    lines.push_back(AutoCompleteLine{Trim(code + "\t" + name), static_cast<intptr_t>(number)});
  }
  // Department lines are sorted by their whole text, code and name, in byte order.
  if (listType == kDepartmentList) {
    std::sort(lines.begin(), lines.end(),
              [](const AutoCompleteLine& a, const AutoCompleteLine& b) { return a.text < b.text; });
  }
  return lines;
}

host::LRESULT ReferenceAutoComplete(AutoCompleteRequest* request) {
  if (request == nullptr || request->list == 0) return 0;
  if (request->message == kAutoCompleteInit) {
    // Init widens the drop-down and sets one tab stop, so that the code and the name fall in two
    // columns.
    host::DESendControlMessage(request->list, host::kCbSetDroppedWidth, kAutoCompleteWidth, 0);
    const int stops[] = {kAutoCompleteTabStop};
    host::DESendControlMessage(request->list, host::kLbSetTabStops, 1,
                               reinterpret_cast<host::LPARAM>(stops));
    return 1;
  }
  if (request->message != kAutoCompleteTyped || request->typed == nullptr) return 0;
  host::LRESULT added = 0;
  for (const AutoCompleteLine& line : AutoCompleteLines(request->listType, request->typed)) {
    // Each line keeps its item data at the index that the add message returned. The count covers
    // every line sent, not only the ones the list accepted.
    const auto at = host::DESendControlMessage(request->list, host::kCbAddString, 0,
                                               reinterpret_cast<host::LPARAM>(line.text.c_str()));
    host::DESendControlMessage(request->list, host::kCbSetItemData, static_cast<host::WPARAM>(at),
                               line.data);
    ++added;
  }
  return added;
}

}  // namespace vl40::dialogs

// The record pop-ups of the ledger lists.
#include "dialogs/combos/record_popup.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <string>
#include <vector>

#include "develop/index_file.h"
#include "develop/keys.h"
#include "develop/record_file.h"
#include "dialogs/combos/company_files.h"
#include "dialogs/host/de_dialog.h"
#include "dialogs/host/globvar.h"
#include "dialogs/ledger/list_data.h"
#include "dialogs/ledger/list_types.h"
#include "dialogs/lists/list_columns.h"

namespace vl40::dialogs {

namespace {

// Owns everything the record pop-ups' resources point into; a deque keeps earlier elements in
// place as more are added, so the c_str pointers and column spans stay valid.
struct RecordPopups {
  std::deque<PopupMember> members;
  std::deque<std::string> texts;
  std::deque<std::vector<host::DEGridColumnResource>> columns;
  std::vector<host::DEDialogResource> dialogs;
};

RecordPopups& Built(std::span<const host::DEControlResource> controls = {}) {
  // Built on the first call only, with that call's controls; later calls get the same set and
  // their argument is ignored, so whichever of FindRecordPopupMember or RecordPopupResources runs
  // first fixes the dialogs' controls.
  static RecordPopups built = [controls] {
    RecordPopups b;
    for (const ListTypeInfo& info : ListTypes()) {
      // List types without a list dialog or a grid layout get no pop-up.
      if (info.listDialog == 0) continue;
      const ListGridLayout* layout = FindListGridLayout(info.listType);
      if (layout == nullptr) continue;
      // The dialog id is kRecordPopupBase plus the list type, and the list type is also stored in
      // the dialog resource itself.
      const int dialogId = kRecordPopupBase + info.listType;
      b.members.push_back(
          PopupMember{dialogId, "Record", nullptr, nullptr, nullptr, info.listType});
      auto& columns = b.columns.emplace_back();
      for (const GridColumn& column : layout->columns) {
        columns.push_back(
            host::DEGridColumnResource{kPopupGrid, static_cast<int>(column.id), column.width,
                                       b.texts.emplace_back(column.title).c_str(), "PEDIT"});
      }
      b.dialogs.push_back(host::DEDialogResource{
          dialogId, b.texts.emplace_back(layout->name).c_str(), 180, 150, info.listType,
          kOrdinalPopupStartup, kOrdinalPopupCommand, controls, columns});
    }
    return b;
  }();
  return built;
}

// The index a list is shown through now, held open for reading.
struct ListIndex {
  // Asks which index the list uses now; when that number is not positive, -1 goes to the hold in
  // its place.
  explicit ListIndex(int32_t listType)
      : number(GetIndexNumberInUse(listType)), hold(number > 0 ? number : -1) {}
  develop::RecordFile* file() const { return static_cast<develop::RecordFile*>(hold.file); }
  int number;
  RecordFileHold hold;
};

// The first index position whose key begins with the text (cut to the key's width), or 0;
// the key's text goes to `found`.
int32_t PositionOfPrefix(develop::RecordFile* index, std::string text, std::string& found) {
  // Only text keys can be searched by prefix; any other key type gives 0.
  if (index->key_type != develop::kKeyText) return 0;
  const int32_t length = index->record_length;
  const auto width = static_cast<size_t>(develop::TextKeyWidth(length));
  if (text.size() > width) text.resize(width);
  if (text.empty()) return 0;
  std::vector<uint8_t> key = develop::TextKey(text, length);
  int32_t position = 0;
  // The text read back from `key` after the search must begin with the searched text: "SM" landing
  // on "SMITH" gives its position, while landing on "SN" gives 0.
  if (develop::SearchKey(index, key, &position) == 0) return 0;
  found = develop::TextKeyText(key, length);
  return found.compare(0, text.size(), text) == 0 ? position : 0;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

const PopupMember* FindRecordPopupMember(int32_t listType) {
  for (const PopupMember& member : Built().members)
    if (member.listType == listType) return &member;
  return nullptr;
}

std::span<const host::DEDialogResource> RecordPopupResources(
    std::span<const host::DEControlResource> controls) {
  return Built(controls).dialogs;
}

uint32_t RecordOfListRow(int32_t listType, int32_t row) {
  const uint32_t count = GetMaxNumberInList(listType);
  if (row < 0 || static_cast<uint32_t>(row) >= count) return 0;
  // Positions are 1-based; a descending list counts back from the end, so with 10 entries row 0 is
  // position 10 and row 9 is position 1, while ascending row 0 is position 1.
  const uint32_t position = IsListDescending(listType) ? count - static_cast<uint32_t>(row)
                                                       : static_cast<uint32_t>(row) + 1;
  ListIndex index(listType);
  if (index.number == 0) return position;  // a list without an index: row n is record n
  if (!index.hold.ok()) return 0;
  develop::RecordFile* file = index.file();
  std::vector<uint8_t> entry(static_cast<size_t>(std::max(file->record_length, 1)));
  // A position holding the free-entry sentinel has no record, so it gives 0.
  if (develop::ReadRec(file, position, entry) == nullptr ||
      develop::IsKeySentinel(file->key_type, entry.data(), file->record_length))
    return 0;
  return develop::EntryRecordNumber(entry, file->record_length);
}

int32_t ListRowOfReference(int32_t listType, const char* reference) {
  ListIndex index(listType);
  if (index.number <= 0 || !index.hold.ok() || reference == nullptr) return -1;
  std::string found;
  const int32_t position = PositionOfPrefix(index.file(), reference, found);
  if (position == 0) return -1;
  const auto count = static_cast<int32_t>(GetMaxNumberInList(listType));
  // This inverts RecordOfListRow: with 10 entries, position 10 gives row 0 when descending and row
  // 9 when ascending.
  return IsListDescending(listType) ? count - position : position - 1;
}

int CompleteReference(const PopupRequest& request) {
  std::string typed = host::DEGetControlText(request.owner, request.editId);
  while (!typed.empty() && typed.back() == ' ') typed.pop_back();
  // Text that is empty or all blanks gives nothing to complete.
  if (typed.empty()) return 0;
  ListIndex index(request.listType);
  if (index.number <= 0 || !index.hold.ok()) return 0;
  std::string found;
  // The capitals lookup runs only when the text as typed finds no match, so `found` comes from the
  // first lookup that succeeds.
  if (PositionOfPrefix(index.file(), typed, found) == 0 &&
      PositionOfPrefix(index.file(), Upper(typed), found) == 0)
    return 0;
  // A match equal to the typed text changes nothing, so the field is not marked modified and 0 is
  // returned.
  if (found == typed) return 0;
  host::DESetControlText(request.owner, request.editId, found);
  host::DESetModified(request.owner, request.editId, true);
  return 1;
}

}  // namespace vl40::dialogs

// The record numbers of a query. In index order the index is walked entry by entry
// (free entries at its end are never reached); otherwise the data file is read in blocks
// in record order and, for an order on another field, sorted by that field (stably, so
// that equal values keep record order).
#include "dialogs/objects/sequence.h"

#include <algorithm>

#include "develop/company_file_set.h"
#include "develop/index_file.h"
#include "develop/record_file.h"

namespace vl40::host {
namespace {

using develop::RecordFile;

// A record is live unless every byte is 0xFF, the form Delete leaves behind, so deleted records
// are never listed.
bool IsLive(std::span<const uint8_t> record) {
  return !std::all_of(record.begin(), record.end(), [](uint8_t b) { return b == 0xFF; });
}

// Pairs a record number with the value it is sorted by; the value stays empty when the index gives
// the order or no sort follows.
struct Found {
  uint32_t number;
  CDFieldValue sortValue;
};

// Records read per ReadRecs call; with 150 records the scan reads 1–64, 65–128, then 129–150
// (count - first + 1 = 22).
constexpr uint32_t kScanBlock = 64;

}  // namespace

std::vector<uint32_t> OrderedFilteredRecordNumbers(const CDContext& context, const CDMetaData& meta,
                                                   const CDFilter& filter, const CDOrder& order,
                                                   bool* ok) {
  *ok = false;
  develop::CompanyFileSet* set = context.FileTable();
  RecordFile* data = set != nullptr ? set->File(meta.DataFile()) : nullptr;
  RecordFile* index =
      set != nullptr && meta.IndexFile() != 0 ? set->File(meta.IndexFile()) : nullptr;
  // Every record is sliced by the catalog's length, so a data file of any other record length
  // fails the query.
  if (data == nullptr || data->record_length != meta.RecordLength()) return {};
  const auto length = static_cast<size_t>(meta.RecordLength());
  const catalog::CatalogColumn* sortColumn = order.IsSet() ? order.Column() : nullptr;
  // An order on a column the catalog cannot resolve fails the query, with *ok left false.
  if (order.IsSet() && sortColumn == nullptr) return {};
  // The index gives the order only when there is none or it is on the key column; any other field
  // means a full scan followed by a sort.
  const bool byIndex =
      index != nullptr && (sortColumn == nullptr || sortColumn == meta.KeyColumn());

  std::vector<Found> found;
  // Values to sort by are read only when the stable sort below will use them.
  const auto take = [&](uint32_t number, std::span<const uint8_t> record) {
    if (!IsLive(record) || !filter.Matches(record)) return;
    found.push_back({number, sortColumn != nullptr && !byIndex ? ReadField(*sortColumn, record)
                                                               : CDFieldValue()});
  };

  if (!develop::FileOpen(data, develop::kFileRead, platform::kShareDenyNone)) return {};
  bool read = true;
  if (byIndex) {
    if (develop::FileOpen(index, develop::kFileRead, platform::kShareDenyNone)) {
      std::vector<uint8_t> key(static_cast<size_t>(std::max(index->record_length, 0)), 0);
      std::vector<uint8_t> record(length);
      // The index file comes from the context's shared file set, so its cursor is put back after
      // the walk for its other users.
      const int32_t saved = index->cursor;
      index->cursor = -1;  // before the first entry
      // NextKey returns 0 once no used entry is left, which ends the walk.
      for (uint32_t r = develop::NextKey(index, key, nullptr); r != 0;
           r = develop::NextKey(index, key, nullptr)) {
        // A record the index names but that cannot be read fails the whole query rather than
        // giving a partial list.
        if (develop::ReadRec(data, r, record) == nullptr) {
          read = false;
          break;
        }
        take(r, record);
      }
      index->cursor = saved;
      develop::FileClose(index);
    } else {
      read = false;
    }
  } else {
    const uint32_t count = develop::RecCount(data);
    std::vector<uint8_t> block(length * kScanBlock);
    for (uint32_t first = 1; first <= count;) {
      const uint32_t got =
          develop::ReadRecs(data, first, std::min(kScanBlock, count - first + 1), block);
      // A block that yields nothing fails the query; it also keeps the loop from spinning on the
      // same first.
      if (got == 0) {
        read = false;
        break;
      }
      for (uint32_t k = 0; k < got; ++k) {
        take(first + k, std::span<const uint8_t>(block).subspan(k * length, length));
      }
      first += got;
    }
  }
  // The data file is closed on every path before the read result is checked.
  develop::FileClose(data);
  if (!read) return {};

  const bool descending = order.IsSet() && order.Order() == CDOrder::kDescending;
  if (sortColumn != nullptr && !byIndex) {
    // Descending compares with c > 0 rather than reversing, so equal values still keep record
    // order.
    std::stable_sort(found.begin(), found.end(), [descending](const Found& a, const Found& b) {
      const int c = a.sortValue.Compare(b.sortValue);
      return descending ? c > 0 : c < 0;
    });
  } else if (descending) {
    // In index or record order a descending query is the same list reversed.
    std::reverse(found.begin(), found.end());
  }
  std::vector<uint32_t> numbers;
  numbers.reserve(found.size());
  for (const Found& f : found) numbers.push_back(f.number);
  *ok = true;
  return numbers;
}

}  // namespace vl40::host

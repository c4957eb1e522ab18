// Readers of the open company's files.
#include "dialogs/combos/company_files.h"

#include <algorithm>
#include <cstring>

#include "develop/keys.h"
#include "develop/record_file.h"
#include "dialogs/host/globvar.h"

namespace vl40::dialogs {

namespace {
// Null when no company globals exist, so every reader below returns empty in that case.
develop::RecordFile* FileOf(int32_t number) {
  return host::g_lpGlobVar != nullptr ? host::g_lpGlobVar->files.File(number) : nullptr;
}
}  // namespace

// The hold counts as open only when the file is known, has a path and opens for reading; otherwise
// ok() is false and the destructor closes nothing.
RecordFileHold::RecordFileHold(int32_t number) {
  develop::RecordFile* f = FileOf(number);
  file = f;
  open = f != nullptr && !f->path.empty() &&
         develop::FileOpen(f, develop::kFileRead, platform::kShareDenyNone) == 1;
}

// Only what the constructor opened is closed, so destroying a failed hold makes no close call.
RecordFileHold::~RecordFileHold() {
  if (open) develop::FileClose(static_cast<develop::RecordFile*>(file));
}

// An empty record is not counted as deleted; any non-empty record whose bytes are all 0xFF is.
bool IsDeleted(std::span<const uint8_t> record) {
  return !record.empty() &&
         std::all_of(record.begin(), record.end(), [](uint8_t b) { return b == 0xFF; });
}

// The bytes "AB", NUL, "CD" give "AB", and "AB  " also gives "AB"; an offset at or past the end
// gives an empty text, and a field running past the end is cut there.
std::string FieldText(std::span<const uint8_t> record, size_t offset, size_t length) {
  if (offset >= record.size()) return {};
  length = std::min(length, record.size() - offset);
  const auto* begin = reinterpret_cast<const char*>(record.data() + offset);
  const void* nul = std::memchr(begin, 0, length);
  std::string text(
      begin, nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - begin) : length);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

uint32_t FileRecordCount(int32_t dataFile) {
  RecordFileHold hold(dataFile);
  return hold.ok() ? develop::RecCount(static_cast<develop::RecordFile*>(hold.file)) : 0;
}

std::vector<uint8_t> ReadOneRecord(int32_t dataFile, uint32_t number) {
  RecordFileHold hold(dataFile);
  if (!hold.ok()) return {};
  auto* file = static_cast<develop::RecordFile*>(hold.file);
  // The buffer is the file's record length but at least one byte, so a file that reports length
  // zero still gets a buffer to read into.
  std::vector<uint8_t> record(static_cast<size_t>(std::max(file->record_length, 1)));
  if (develop::ReadRec(file, number, record) == nullptr || IsDeleted(record)) return {};
  return record;
}

std::vector<KeyedRecord> RecordsInOrder(int32_t dataFile) {
  std::vector<KeyedRecord> records;
  RecordFileHold hold(dataFile);
  if (!hold.ok()) return records;
  auto* file = static_cast<develop::RecordFile*>(hold.file);
  const uint32_t count = develop::RecCount(file);
  // Record numbers run from 1 to the count; unreadable and deleted records are skipped, and each
  // kept record keeps its own number.
  for (uint32_t n = 1; n <= count; ++n) {
    std::vector<uint8_t> record(static_cast<size_t>(std::max(file->record_length, 1)));
    if (develop::ReadRec(file, n, record) == nullptr || IsDeleted(record)) continue;
    records.push_back(KeyedRecord{n, std::move(record)});
  }
  return records;
}

std::vector<KeyedRecord> RecordsInIndexOrder(int32_t indexFile, int32_t dataFile) {
  std::vector<KeyedRecord> records;
  RecordFileHold indexHold(indexFile);
  RecordFileHold dataHold(dataFile);
  if (!indexHold.ok() || !dataHold.ok()) return records;
  auto* index = static_cast<develop::RecordFile*>(indexHold.file);
  auto* data = static_cast<develop::RecordFile*>(dataHold.file);
  const uint32_t entries = develop::RecCount(index);
  std::vector<uint8_t> entry(static_cast<size_t>(std::max(index->record_length, 1)));
  // Entries are read in position order until the first unreadable or sentinel entry, which ends
  // the walk; an entry naming record 0, or an unreadable or deleted record, is skipped and the
  // walk goes on.
  for (uint32_t p = 1; p <= entries; ++p) {
    if (develop::ReadRec(index, p, entry) == nullptr) break;
    if (develop::IsKeySentinel(index->key_type, entry.data(), index->record_length)) break;
    const uint32_t number = develop::EntryRecordNumber(entry, index->record_length);
    std::vector<uint8_t> record(static_cast<size_t>(std::max(data->record_length, 1)));
    if (number == 0 || develop::ReadRec(data, number, record) == nullptr || IsDeleted(record))
      continue;
    records.push_back(KeyedRecord{number, std::move(record)});
  }
  return records;
}

}  // namespace vl40::dialogs

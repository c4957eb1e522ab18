// The chart of accounts export file.
#include "dialogs/export/glcoat_export.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "develop/bytes.h"
#include "develop/company_file_set.h"
#include "develop/index_file.h"
#include "develop/keys.h"
#include "develop/record_file.h"
#include "dialogs/host/file_names.h"
#include "dialogs/host/globvar.h"
#include "dialogs/host/meter.h"
#include "dialogs/host/resources.h"
#include "log/log.h"
#include "log/log_format.h"

namespace vl40::dialogs {

namespace {

constexpr int32_t kNominalData = 10;
constexpr int32_t kNominalIndex = 15;
constexpr int32_t kNominalLedgerType = 258;
constexpr size_t kNominalNameOffset = 9;
constexpr size_t kNominalNameLength = 60;
// Account line layout: a 15-wide code and a 35-wide name field holding at most 34 characters, so
// at least one blank always follows the name.
constexpr size_t kCodeWidth = 15;
constexpr size_t kNameWidth = 35;
constexpr size_t kNameTaken = 34;

// The clock WriteGLCOATFile uses; it is empty until SetGlcoatClock stores one, and an empty clock
// means std::time is used.
GlcoatClock& Clock() {
  static GlcoatClock clock;
  return clock;
}

// Copies `text` into `field`, blank-padding the rest.
void FillUp(uint8_t* field, size_t width, std::string_view text) {
  // Text longer than the field is cut at its width; a width of 0 writes nothing.
  const size_t n = std::min(width, text.size());
  std::memcpy(field, text.data(), n);
  std::memset(field + n, ' ', width - n);
}

// A stored text field up to its terminator (or its whole length).
std::string_view StoredText(const std::vector<uint8_t>& record, size_t offset, size_t length) {
  // Unlike FieldText, trailing blanks are kept; an offset equal to the record size gives an empty
  // view, and the view points into `record`, so it must not outlive it.
  if (record.size() < offset) return {};
  length = std::min(length, record.size() - offset);
  const auto* begin = reinterpret_cast<const char*>(record.data() + offset);
  const void* nul = std::memchr(begin, 0, length);
  return {begin,
          nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - begin) : length};
}

// The nominal account count of the control record.
int32_t NominalCount() {
  // Reloads the control record and reads the nominal record counter at the offset the ledger facts
  // give; missing facts, a failed read or a record too short for four bytes gives 0.
  const develop::LedgerRecordFacts* facts = develop::FindLedgerRecordFacts(kNominalLedgerType);
  if (facts == nullptr || host::ReadControl() != 1) return 0;
  const auto offset = static_cast<size_t>(facts->record_counter_offset);
  if (host::g_lpGlobVar->control.size() < offset + 4) return 0;
  return static_cast<int32_t>(develop::DecodeU32(host::g_lpGlobVar->control.data() + offset));
}

// The nominal record of index entry `position` (1-based); false when the entry is free,
// beyond the index or its record cannot be read or is deleted.
bool ReadNominalAt(develop::RecordFile* index, develop::RecordFile* data, uint32_t position,
                   std::vector<uint8_t>& record) {
  std::vector<uint8_t> entry(static_cast<size_t>(std::max(index->record_length, 1)));
  if (develop::ReadRec(index, position, entry) == nullptr) return false;
  if (develop::IsKeySentinel(index->key_type, entry.data(), index->record_length)) return false;
  const uint32_t number = develop::EntryRecordNumber(entry, index->record_length);
  // The buffer is resized to the data record length and zeroed before each read, so no bytes of
  // the previous account remain in it.
  record.assign(static_cast<size_t>(data->record_length), 0);
  if (number == 0 || develop::ReadRec(data, number, record) == nullptr) return false;
  // A deleted record is overwritten with 0xFF bytes.
  return !std::all_of(record.begin(), record.end(), [](uint8_t b) { return b == 0xFF; });
}

const host::DEStringResource kExportStrings[] = {
    {kStringBuildingGlcoat, kTextBuildingGlcoat},
};

}  // namespace

std::span<const host::DEStringResource> ExportStrings() {
  return kExportStrings;
}

GlcoatRecord GlcoatHeader(std::string_view date, int32_t count, int32_t codeLength) {
  GlcoatRecord record{};
  uint8_t* p = record.data();
  FillUp(p, 12, "GLCOAT.DAT");
  p += 12;
  FillUp(p, 8, date);
  p += 8;
  char number[16];
  // With precision 0, a count of 0 prints no digits, so that field is left all blanks rather than
  // showing 0.
  std::snprintf(number, sizeof number, "%6.0d", count);
  FillUp(p, 6, number);
  p += 6;
  FillUp(p, 12, "Vorn Lumo 40");
  p += 12;
  std::snprintf(number, sizeof number, "%2.0d", codeLength);
  FillUp(p, 2, number);
  p += 2;
  FillUp(p, 2, "");
  p += 2;
  FillUp(p, 3, "???");
  p += 3;
  FillUp(p, 9, "");
  p += 9;
  *p++ = '\r';
  *p++ = '\n';
  // The remaining eight bytes stay zero.
  return record;
}

// The code (15), name (35) and 12 blanks, ended by CR LF, fill 64 bytes.
GlcoatRecord GlcoatAccountLine(std::string_view code, std::string_view name) {
  GlcoatRecord record{};
  uint8_t* p = record.data();
  FillUp(p, kCodeWidth, code.substr(0, kCodeWidth));
  p += kCodeWidth;
  FillUp(p, kNameWidth, name.substr(0, kNameTaken));
  p += kNameWidth;
  FillUp(p, 12, "");
  p += 12;
  *p++ = '\r';
  *p = '\n';
  return record;
}

// Counts only the leading letters and digits, so "4000-A" gives 4 and a code that starts with a
// blank gives 0.
int32_t GlcoatCodeLength(std::string_view code) {
  int32_t length = 0;
  while (static_cast<size_t>(length) < code.size() &&
         std::isalnum(static_cast<unsigned char>(code[static_cast<size_t>(length)])) != 0)
    ++length;
  return length;
}

std::string GlcoatDateText(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  // The run-time library's date text: month, day and the year's last two digits.
  char text[16];
  // For example, tm_mon 2, tm_mday 5 and tm_year 124 give "03/05/24".
  std::snprintf(text, sizeof text, "%02d/%02d/%02d", (local.tm_mon + 1) % 100, local.tm_mday % 100,
                local.tm_year % 100);
  return text;
}

// Stores the new clock and returns the one it replaced, so a caller can put it back; storing an
// empty clock brings back std::time.
GlcoatClock SetGlcoatClock(GlcoatClock clock) {
  GlcoatClock previous = std::move(Clock());
  Clock() = std::move(clock);
  return previous;
}

int WriteGLCOATFile(const std::string& path, host::HWND meter) {
  if (host::g_lpGlobVar == nullptr || path.empty()) return 0;
  const std::time_t now = Clock() ? Clock()() : std::time(nullptr);
  const std::string date = GlcoatDateText(now);

  develop::RecordFile out;
  develop::InitialiseFile(&out);
  develop::SetPathName(&out, path);
  // The output is truncated and then opened exclusively; if either step fails, nothing is written
  // and 0 is returned.
  develop::SetLength(&out, static_cast<int32_t>(kGlcoatRecordLength));
  if (develop::FileTruncate(&out) != 1 ||
      develop::FileOpen(&out, develop::kFileReadWrite, platform::kShareExclusive) != 1) {
    VL40_LOGF(log::kLogNormal, "CreateGLCOATfile: cannot create %s", path.c_str());
    return 0;
  }
  // A provisional header (count 1, code length 0) takes record 1 while the accounts go to records
  // 2 onward; it is rewritten with the real figures at the end.
  GlcoatRecord header = GlcoatHeader(date, 1, 0);
  bool ok = develop::WriteRec(&out, 1, header) != nullptr;

  develop::RecordFile* index = host::g_lpGlobVar->files.File(kNominalIndex);
  develop::RecordFile* data = host::g_lpGlobVar->files.File(kNominalData);
  const develop::FileOpenEntry files[] = {{kNominalData}, {kNominalIndex}};
  // The nominal files are opened only if the provisional header was written; the File pointers
  // taken above are read through only once these are open.
  const bool opened = ok && develop::OpenFiles(&host::g_lpGlobVar->files, files) == 1;
  const int32_t total = opened ? NominalCount() : 0;
  if (meter != 0) {
    host::DESetMeterDialogRange(meter, 0, total);
    host::DESetMeterDialogText(meter, host::GetResourceString(kStringBuildingGlcoat, 0));
  }
  int32_t written = 0;
  int32_t longest = 0;
  std::vector<uint8_t> record;
  // Index positions are visited from 1 up to the control record's count, and the loop stops at the
  // first failed write.
  for (int32_t i = 1; opened && ok && i <= total; ++i) {
    if (meter != 0) host::DEUpdateMeterDialog(meter, i);
    // A count in the control record above the index's live entries must not write lines
    // of stale buffers: only accounts actually read are written and counted.
    if (!ReadNominalAt(index, data, static_cast<uint32_t>(i), record)) continue;
    const std::string_view code = StoredText(record, 0, kCodeWidth);
    const std::string_view name = StoredText(record, kNominalNameOffset, kNominalNameLength);
    longest = std::max(longest, GlcoatCodeLength(code));
    // Lines are numbered by `written`, so a skipped entry leaves no gap: the third account read
    // goes to record 4.
    ++written;
    ok = develop::WriteRec(&out, static_cast<uint32_t>(written) + 1,
                           GlcoatAccountLine(code, name)) != nullptr;
  }
  if (opened) develop::CloseFiles(&host::g_lpGlobVar->files, files);
  // A failed open counts as a failure of the whole export.
  if (!opened) ok = false;
  if (ok) {
    header = GlcoatHeader(date, written, longest);
    ok = develop::WriteRec(&out, 1, header) != nullptr;
  }
  develop::FileClose(&out);
  // Any failure deletes the partly written file, so no incomplete export is left behind.
  if (!ok) develop::FileDelete(&out);
  return ok ? 1 : 0;
}

std::string GLCOATFilePath() {
  const std::string folder = host::ExportFolder();
  // With no export folder the path is empty, and WriteGLCOATFile turns that down with 0.
  return folder.empty() ? std::string() : develop::DataFilePath(folder, kGlcoatFileName);
}

extern "C" int CreateGLCOATfile(host::HWND meter) {
  return WriteGLCOATFile(GLCOATFilePath(), meter);
}

// A null path gives 0 without touching any file.
extern "C" int CreateGLCOATfileAt(const char* path) {
  return path != nullptr ? WriteGLCOATFile(path) : 0;
}

}  // namespace vl40::dialogs

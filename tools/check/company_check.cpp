// The company check, in the order it runs: the essential files, the data version, the
// size of every record file, then every index the catalog reads a table through
// (streamed twice: the data file for which records are live and what their keys are,
// then the index entry by entry), then the record chains of the known relations, the
// references of the single-record relations, the transactions of the bank statement
// lines and the files of the charts of accounts. Every file is opened read, deny none,
// and only read.
#include "check/company_check.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <span>
#include <utility>

#include "catalog/catalog.h"
#include "develop/bytes.h"
#include "develop/company_file_set.h"
#include "develop/company_file_table.h"
#include "develop/index_file.h"
#include "develop/keys.h"
#include "develop/record_file.h"
#include "platform/files.h"

namespace vl40::check {
namespace {

using develop::FileNumber;
using develop::RecordFile;

// Rows 242-246 of the company file table name no file.
constexpr FileNumber kLastCompanyFile = 241;
// The data version the catalog is built for (the only one connect accepts).
constexpr uint16_t kCatalogDataVersion = develop::kDataFormatVersion;

// How a record on a chain names the parent whose chain it is on.
enum class BackLink : uint8_t {
  kNone,
  kParentRecordNumber,  // a 32-bit field holding the parent's record number
  kParentNumber,        // a 32-bit field equal to a 32-bit field of the parent
  kParentText,          // a text field equal to a text field of the parent
};

// A record chain: the parent holds the record number of its first child (32-bit, at
// first_offset), each child the next one (at next_offset); 0 ends the chain. These are
// the one-to-many relations the query planner follows (relation ids in `relations`).
struct ChainRelation {
  const char* relations;
  const char* children;  // what the chain holds, for messages
  FileNumber parent;
  uint16_t first_offset;
  FileNumber child;
  uint16_t next_offset;
  BackLink back_link;
  uint16_t child_field;
  uint16_t parent_field;
  uint16_t field_width;
  // Every live child belongs on some chain of this kind: a live child reached by none
  // is reported. Not so for chains that hold only some records of the child file (a
  // customer's transactions leave out bank and journal transactions).
  bool every_child_on_a_chain;
  // The first record of the child file that can be a child (item files keep record 1
  // for themselves and hold items from record 2).
  uint32_t first_child_record;
};

// The chains, written once. Back links: a stock movement's STOCK_CODE (0) is its
// product's (0); an item's INVOICE_NUMBER / ORDER_NUMBER (305)
// is its document's number (0); a split's HEADER_NUMBER (175) is its header's record
// number; a transaction's account reference (1) is its customer's or supplier's
// ACCOUNT_REF (0); a split's NOMINAL_CODE (1) is its nominal account's ACCOUNT_REF (0).
// Chains of the same child file and next offset (relations 5 and 6) share one next
// pointer per child, so a child may be on only one chain of them all.
constexpr ChainRelation kChainRelations[] = {
    {"0", "stock transactions", develop::kStockDta, 5367, develop::kStkTransDta, 167,
     BackLink::kParentText, 0, 0, 31, false, 1},
    {"1", "items", develop::kSaOrderDta, 1383, develop::kSaoItemDta, 398, BackLink::kParentNumber,
     305, 0, 4, true, 2},
    {"2", "items", develop::kPuOrderDta, 1383, develop::kPuoItemDta, 398, BackLink::kParentNumber,
     305, 0, 4, true, 2},
    {"3", "items", develop::kInvoiceDta, 1383, develop::kInvItemDta, 398, BackLink::kParentNumber,
     305, 0, 4, true, 2},
    {"5", "transactions", develop::kSalesDta, 3532, develop::kHeaderDta, 216, BackLink::kParentText,
     1, 0, 9, false, 1},
    {"6", "transactions", develop::kPurchaseDta, 3532, develop::kHeaderDta, 216,
     BackLink::kParentText, 1, 0, 9, false, 1},
    {"7, 11, 14", "splits", develop::kHeaderDta, 204, develop::kSplitsDta, 179,
     BackLink::kParentRecordNumber, 175, 0, 4, true, 1},
    {"75", "splits", 131 /* HEADERHI.DTH */, 204, 132 /* SPLITSHI.DTH */, 179,
     BackLink::kParentRecordNumber, 175, 0, 4, true, 1},
    {"8", "usage records", develop::kSplitsDta, 187, 37 /* USAGE.DTA */, 168, BackLink::kNone, 0, 0,
     0, false, 1},
    {"76", "usage records", 132 /* SPLITSHI.DTH */, 187, 134 /* USAGEHI.DTH */, 168,
     BackLink::kNone, 0, 0, 0, false, 1},
    {"9, 15", "splits", develop::kNominalDta, 1027, develop::kSplitsDta, 195, BackLink::kParentText,
     1, 0, 9, false, 1},
};

// A relation that reaches one record of another file: the record number (16- or
// 32-bit) stored in the referring record. 0 names no record, and so do all bits set (the
// -1 of "none"). These are the single-child relations the query planner follows.
struct Reference {
  const char* relations;
  const char* what;  // what the record names, for messages
  FileNumber from;
  uint16_t offset;
  uint8_t width;  // 2 or 4
  FileNumber to;
  uint32_t first_record;  // item files keep record 1 for themselves
};
constexpr Reference kReferences[] = {
    {"13", "stock category", develop::kStockDta, 3879, 2, 7 /* STKCAT.DTA */, 1},
    {"34", "asset category", develop::kAstDataDta, 300, 2, 35 /* ASTCAT.DTA */, 1},
    {"86", "dispute reason", develop::kSplitsDta, 275, 2, 82 /* DISPREAS.DTA */, 1},
    {"72", "stock transaction", 98 /* PCTRANS.DTA */, 8, 4, develop::kStkTransDta, 1},
    {"107", "purchase order item", 98 /* PCTRANS.DTA */, 26, 4, develop::kPuoItemDta, 2},
};

// Bank statement lines name the split of their transaction by its transaction number
// (32-bit at 13), which SPLITIDX.DTA finds in SPLITS.DTA.
constexpr FileNumber kStatementLines = 140;  // BKSTLN.DTA
constexpr uint16_t kStatementLineTransaction = 13;
constexpr FileNumber kSplitIndex = 108;  // SPLITIDX.DTA

// Indexes that no table is read through but that derived columns look records up in: a
// project and a cost code by their unique id (PROJECT_REF, PROJECT_NAME, COST_CODE_REF).
struct LookupIndex {
  const char* table;
  const char* column;
  FileNumber index;
};
constexpr LookupIndex kLookupIndexes[] = {
    {"PROJECT", "PROJECT_ID", develop::kPrjUnqIxDta},
    {"PROJECT_COST_CODE", "COST_CODE_ID", develop::kPcCUnqIxDta},
};

// Charts of accounts: CATEGORY.DTA record n is chart n, whose categories are in the file
// "<n>.COA" of the data folder; a chart named as deleted has no file.
constexpr std::string_view kDeletedChartName = "@@DELETED-CHART@@";
constexpr size_t kChartNameWidth = 61;

// One bit per record number (0 unused).
class Bitmap {
 public:
  explicit Bitmap(uint32_t count = 0) : words_(static_cast<size_t>(count) / 64 + 1, 0) {}
  bool Test(uint32_t n) const { return ((words_[n / 64] >> (n % 64)) & 1) != 0; }
  void Set(uint32_t n) { words_[n / 64] |= uint64_t{1} << (n % 64); }

 private:
  std::vector<uint64_t> words_;
};

[[gnu::format(printf, 1, 2)]] std::string Format(const char* format, ...);
std::string Format(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::string FileName(FileNumber number) {
  const char* name = develop::CompanyFileTableRow(number).name;
  return name != nullptr ? name : std::string();
}

bool IsDeleted(std::span<const uint8_t> record) {
  return std::all_of(record.begin(), record.end(), [](uint8_t b) { return b == 0xFF; });
}

// A text field up to its NUL, without trailing blanks, unprintable bytes shown as '?'.
std::string FieldText(const uint8_t* field, size_t width) {
  size_t end = 0;
  while (end < width && field[end] != 0) ++end;
  while (end > 0 && field[end - 1] == ' ') --end;
  std::string text(field, field + end);
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E) c = '?';
  }
  return text;
}

// A key as the administrator reads it.
std::string ShowKey(uint8_t key_type, const uint8_t* key, int32_t entry_length) {
  if (develop::IsKeySentinel(key_type, key, entry_length)) return "(free)";
  switch (key_type) {
    case develop::kKeyUInt32:
      return std::to_string(develop::DecodeU32(key));
    case develop::kKeyUInt16:
      return std::to_string(develop::DecodeU16(key));
    case develop::kKeyDouble:
      return Format("%.9g", develop::DecodeDouble(key));
    default:
      return "'" + FieldText(key, static_cast<size_t>(develop::KeyWidth(entry_length))) + "'";
  }
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

uint32_t FieldNumber(const uint8_t* field, size_t width) {
  if (width >= 4) return develop::DecodeU32(field);
  if (width >= 2) return develop::DecodeU16(field);
  return width == 1 ? field[0] : 0;
}

// The key the index should hold for a record: the key column's field in the index's key
// form. Empty when the field has no key form in this index (then it is not compared).
std::vector<uint8_t> ExpectedKey(const catalog::CatalogColumn& column,
                                 std::span<const uint8_t> record, const RecordFile& index) {
  const uint8_t* field = record.data() + column.offset;
  const size_t width = catalog::StoredWidth(column);
  const int32_t length = index.record_length;
  switch (column.sqlType) {
    case catalog::kSqlVarchar:
    case catalog::kSqlChar: {
      if (index.key_type != develop::kKeyText) return {};
      size_t end = 0;
      while (end < width && field[end] != 0) ++end;
      return develop::TextKey(std::string_view(reinterpret_cast<const char*>(field), end), length);
    }
    case catalog::kSqlInteger:
    case catalog::kSqlSmallint:
    case catalog::kSqlTinyint: {
      const uint32_t value = FieldNumber(field, width);
      switch (index.key_type) {
        case develop::kKeyText:
          // Document numbers are indexed as seven-digit texts.
          return length == develop::kDocumentIndexEntryLength
                     ? develop::DocumentNumberKey(value, length)
                     : std::vector<uint8_t>{};
        case develop::kKeyUInt32:
          return develop::UInt32Key(value, length);
        case develop::kKeyUInt16:
          return develop::UInt16Key(static_cast<uint16_t>(value), length);
        default:
          return {};
      }
    }
    case catalog::kSqlDouble:
      if (index.key_type != develop::kKeyDouble) return {};
      return develop::DoubleKey(develop::DecodeDouble(field), length);
    default:
      return {};
  }
}

// Calls visit(record number, record) for records first..last of the file, reading
// block_bytes at a time through one open, calling after_block (when set) after each
// block. False when the file cannot be opened or a read comes back short.
template <typename Visit>
bool StreamRecords(RecordFile* file, uint32_t first, uint32_t last, size_t block_bytes,
                   const std::function<void()>& after_block, Visit&& visit) {
  if (file == nullptr || file->record_length <= 0) return false;
  if (first == 0 || last < first) return true;
  const auto length = static_cast<size_t>(file->record_length);
  const auto per_block = static_cast<uint32_t>(
      std::clamp<size_t>(block_bytes / length, 1, std::numeric_limits<uint32_t>::max()));
  std::vector<uint8_t> buffer(static_cast<size_t>(per_block) * length);
  if (!develop::FileOpen(file, develop::kFileRead, platform::kShareDenyNone)) return false;
  bool ok = true;
  for (uint64_t n = first; n <= last;) {
    const auto want = static_cast<uint32_t>(std::min<uint64_t>(per_block, last - n + 1));
    const uint32_t got = develop::ReadRecs(file, static_cast<uint32_t>(n), want, buffer);
    if (got != want) {
      ok = false;
      break;
    }
    for (uint32_t i = 0; i < got; ++i) {
      visit(static_cast<uint32_t>(n + i),
            std::span<const uint8_t>(buffer.data() + static_cast<size_t>(i) * length, length));
    }
    n += got;
    if (after_block) after_block();
  }
  develop::FileClose(file);
  return ok;
}

// Collects findings, listing at most max_per_kind of one kind per file.
class FindingList {
 public:
  explicit FindingList(uint32_t max_per_kind) : max_per_kind_(max_per_kind) {}

  void Add(FindingKind kind, const std::string& file, uint32_t number, bool is_entry,
           std::string text) {
    uint32_t& count = counts_[{file, kind}];
    ++count;
    if (max_per_kind_ == 0 || count <= max_per_kind_) {
      findings_.push_back(Finding{kind, file, number, is_entry, std::move(text)});
    }
  }

  std::vector<Finding> Take() {
    for (const auto& [key, count] : counts_) {
      if (max_per_kind_ == 0 || count <= max_per_kind_) continue;
      findings_.push_back(Finding{FindingKind::kMoreFindings, key.first, 0, false,
                                  Format("%u more %s findings not listed", count - max_per_kind_,
                                         std::string(KindName(key.second)).c_str())});
    }
    return std::move(findings_);
  }

 private:
  uint32_t max_per_kind_;
  std::map<std::pair<std::string, FindingKind>, uint32_t> counts_;
  std::vector<Finding> findings_;
};

// An index the catalog reads a table through, and the column it is keyed on.
struct IndexPlan {
  FileNumber data = 0;
  FileNumber index = 0;
  std::string table;                                   // one table read through it
  const catalog::CatalogColumn* key_column = nullptr;  // null: keys are not compared
};

std::vector<IndexPlan> IndexPlans() {
  std::vector<IndexPlan> plans;
  for (const LookupIndex& lookup : kLookupIndexes) {
    const catalog::CatalogTable* table =
        catalog::FindTable(catalog::BaseTables(), lookup.table, '_');
    if (table == nullptr) continue;
    plans.push_back(IndexPlan{table->dataFile, lookup.index, std::string(lookup.table),
                              catalog::FindColumn(*table, lookup.column, '_')});
  }
  for (const catalog::CatalogTable& table : catalog::BuildConnectionTables(kCatalogDataVersion)) {
    if (table.hidden != 0 || table.dataFile < 0 || table.dataFile > kLastCompanyFile) continue;
    if (table.indexFile <= 0 || table.indexFile > kLastCompanyFile) continue;
    auto plan = std::find_if(plans.begin(), plans.end(), [&](const IndexPlan& p) {
      return p.data == table.dataFile && p.index == table.indexFile;
    });
    if (plan == plans.end()) {
      plans.push_back(IndexPlan{table.dataFile, table.indexFile, std::string(table.name), nullptr});
      plan = plans.end() - 1;
    }
    if (plan->key_column != nullptr) continue;
    // Column offsets describe the records the table's columns lay out; they are the data
    // file's only when they lay out that file's records (tables assembled from other
    // records are not).
    const int32_t data_length = develop::CompanyFileTableRow(table.dataFile).record_length;
    if (catalog::LaidOutRecordLength(table) != data_length) continue;
    for (const catalog::CatalogColumn* column : catalog::TableColumns(table)) {
      if (column->keyIndex != table.indexFile || column->derivation != 0) continue;
      if (column->offset + catalog::StoredWidth(*column) > data_length) continue;
      plan->key_column = column;
      plan->table = std::string(table.name);
      break;
    }
  }
  return plans;
}

struct FileState {
  bool exists = false;
  bool readable = false;
  uint64_t size = 0;
  uint32_t count = 0;  // whole records
};

class CompanyCheck {
 public:
  CompanyCheck(std::string_view folder, const CheckOptions& options)
      : folder_(folder), options_(options), findings_(options.max_per_kind) {
    if (options_.progress) tick_ = [this] { TellAgain(); };
  }

  std::vector<Finding> Run() {
    if (folder_.empty() || !platform::Files().DirectoryExists(folder_)) {
      findings_.Add(FindingKind::kCannotRead, "", 0, false,
                    "the company folder " + folder_ + " does not exist or cannot be read");
      return findings_.Take();
    }
    // Only the descriptors are wanted here; which files are missing is reported below.
    static_cast<void>(develop::InitVornFiles(&set_, folder_));
    Progress("file sizes");
    CheckSizes();
    CheckEssentialFiles();
    CheckDataVersion();
    const std::vector<IndexPlan> plans = IndexPlans();
    for (size_t i = 0; i < plans.size(); ++i) {
      Progress("indexes", FileName(plans[i].index), i, plans.size());
      CheckIndex(plans[i]);
    }
    CheckChains();
    CheckReferences();
    Progress("bank statement lines", FileName(kStatementLines));
    CheckStatementLines();
    Progress("charts of accounts");
    CheckChartFiles();
    return findings_.Take();
  }

 private:
  // Tells the caller's progress callback the step the check has come to; TellAgain, after
  // each block read, tells it again, so that a caller that lets most calls pass still
  // hears of a long step while it lasts.
  void Progress(std::string_view what, std::string_view file = {}, uint64_t done = 0,
                uint64_t total = 0) {
    if (!options_.progress) return;
    step_ = {std::string(what), std::string(file), done, total};
    TellAgain();
  }
  void TellAgain() const {
    if (options_.progress) options_.progress(step_.what, step_.file, step_.done, step_.total);
  }

  RecordFile* File(FileNumber number) { return set_.File(number); }

  void CannotRead(FileNumber number) {
    findings_.Add(FindingKind::kCannotRead, FileName(number), 0, false,
                  "cannot be read: " + File(number)->path);
  }

  // Which files exist, how many whole records they hold, and whether any ends in a
  // partial record (which every program ignores: the bytes are lost data or a write
  // that never finished).
  void CheckSizes() {
    for (FileNumber k = 0; k <= kLastCompanyFile; ++k) {
      RecordFile* file = File(k);
      FileState& state = state_[static_cast<size_t>(k)];
      if (file->path.empty() || file->record_length <= 0) continue;
      state.exists = platform::Files().FileExists(file->path);
      if (!state.exists) continue;
      if (!develop::FileOpen(file, develop::kFileRead, platform::kShareDenyNone)) {
        CannotRead(k);
        continue;
      }
      const bool sized = platform::Files().Size(file->handle, &state.size) == 0;
      develop::FileClose(file);
      if (!sized) {
        CannotRead(k);
        continue;
      }
      state.readable = true;
      const auto length = static_cast<uint64_t>(file->record_length);
      state.count = static_cast<uint32_t>(
          std::min<uint64_t>(state.size / length, std::numeric_limits<uint32_t>::max()));
      const uint64_t rest = state.size % length;
      if (rest != 0) {
        findings_.Add(FindingKind::kPartialRecord, FileName(k), state.count + 1, false,
                      Format("ends in a partial record: %" PRIu64
                             " bytes after record %u, where a record is %d bytes; the "
                             "partial record is ignored",
                             rest, state.count, file->record_length));
      }
    }
  }

  void CheckEssentialFiles() {
    for (FileNumber k = 0; k <= develop::kLastEssentialFile; ++k) {
      if (k == develop::kAccessDta || k == develop::kQueueDta) continue;
      if (state_[static_cast<size_t>(k)].exists) continue;
      findings_.Add(FindingKind::kMissingFile, FileName(k), 0, false,
                    "missing: the company cannot be opened without it");
    }
  }

  void CheckDataVersion() {
    const FileState& state = state_[develop::kSetupDta];
    if (!state.readable) return;
    const std::string name = FileName(develop::kSetupDta);
    uint8_t bytes[2] = {0, 0};
    if (state.size < sizeof bytes) {
      findings_.Add(FindingKind::kWrongVersion, name, 0, false,
                    "too short to hold the data version");
      return;
    }
    if (develop::ReadAt(File(develop::kSetupDta), bytes, 0) != 1) {
      CannotRead(develop::kSetupDta);
      return;
    }
    const uint16_t version = develop::DecodeU16(bytes);
    const unsigned format = version & 0xFFu;
    const unsigned sub = version >> 8;
    if (format != develop::kDataFormatVersion || version >= develop::kDataVersionLimit) {
      findings_.Add(FindingKind::kWrongVersion, name, 1, false,
                    Format("holds data version %u (sub-version %u); only version %u with "
                           "sub-version 0 or 1 can be read",
                           format, sub, unsigned{develop::kDataFormatVersion}));
    }
  }

  // The live records of a readable file; -1 when a read fails.
  int64_t LiveRecords(FileNumber number) {
    uint32_t live = 0;
    const bool ok =
        StreamRecords(File(number), 1, state_[static_cast<size_t>(number)].count,
                      options_.block_bytes, tick_, [&](uint32_t, std::span<const uint8_t> record) {
                        if (!IsDeleted(record)) ++live;
                      });
    return ok ? live : -1;
  }

  void CheckIndex(const IndexPlan& plan) {
    RecordFile* data = File(plan.data);
    RecordFile* index = File(plan.index);
    const FileState& data_state = state_[static_cast<size_t>(plan.data)];
    const FileState& index_state = state_[static_cast<size_t>(plan.index)];
    const std::string data_name = FileName(plan.data);
    const std::string index_name = FileName(plan.index);
    if (!data_state.readable || !index_state.readable) {
      // A missing essential file is reported already; what matters here is one of the
      // pair missing while the other holds records that need it.
      if (!index_state.exists && data_state.readable) {
        const int64_t live = LiveRecords(plan.data);
        if (live > 0) {
          findings_.Add(FindingKind::kMissingFile, index_name, 0, false,
                        Format("missing, while %s holds %" PRId64 " live records that %s "
                               "finds through it",
                               data_name.c_str(), live, plan.table.c_str()));
        }
      }
      if (!data_state.exists && index_state.readable && index_state.count > 0 &&
          plan.data > develop::kLastEssentialFile) {
        findings_.Add(FindingKind::kMissingFile, data_name, 0, false,
                      Format("missing, while its index %s has %u entries", index_name.c_str(),
                             index_state.count));
      }
      return;
    }

    const uint8_t key_type = index->key_type;
    const int32_t entry_length = index->record_length;
    const auto key_width = static_cast<size_t>(develop::KeyWidth(entry_length));
    const bool duplicates = index->duplicate_keys != 0;
    const uint32_t count = data_state.count;
    const catalog::CatalogColumn* column = plan.key_column;
    const std::string column_name = column != nullptr ? std::string(column->name) : "";

    // Data file: which records are live, and the key bytes each should have in the index
    // (kept only when the key column is known: key width bytes per record).
    Bitmap live(count);
    Bitmap keyed(count);
    std::vector<uint8_t> keys;
    if (column != nullptr && key_width > 0) keys.resize(static_cast<size_t>(count) * key_width);
    const bool data_read = StreamRecords(
        data, 1, count, options_.block_bytes, tick_,
        [&](uint32_t n, std::span<const uint8_t> record) {
          if (IsDeleted(record)) return;
          live.Set(n);
          if (keys.empty()) return;
          const std::vector<uint8_t> key = ExpectedKey(*column, record, *index);
          if (key.size() < key_width) return;
          std::memcpy(&keys[static_cast<size_t>(n - 1) * key_width], key.data(), key_width);
          keyed.Set(n);
        });
    if (!data_read) {
      CannotRead(plan.data);
      return;
    }
    const auto stored_key = [&](uint32_t n) {
      return &keys[static_cast<size_t>(n - 1) * key_width];
    };

    // Index entries, in file order.
    Bitmap named(count);
    std::vector<uint8_t> previous(static_cast<size_t>(entry_length));
    uint32_t previous_entry = 0;
    uint32_t first_free = 0;
    const auto add = [&](FindingKind kind, uint32_t entry, std::string text) {
      findings_.Add(kind, index_name, entry, true, std::move(text));
    };
    const bool index_read = StreamRecords(
        index, 1, index_state.count, options_.block_bytes, tick_,
        [&](uint32_t e, std::span<const uint8_t> entry) {
          const uint32_t record = develop::EntryRecordNumber(entry, entry_length);
          const auto key = [&] { return ShowKey(key_type, entry.data(), entry_length); };
          if (develop::IsKeySentinel(key_type, entry.data(), entry_length)) {
            if (first_free == 0) first_free = e;
            // The free entries are the free list: the next new record of the data file
            // is written to the record the last one names.
            if (record == 0 || record > count) {
              add(FindingKind::kBadFreeEntry, e,
                  Format("free entry names record %u, which is not a record of %s (it has %u); "
                         "a new record would be written there",
                         record, data_name.c_str(), count));
            } else if (live.Test(record)) {
              add(FindingKind::kBadFreeEntry, e,
                  Format("free entry names record %u of %s, which holds a live record; a new "
                         "record would overwrite it",
                         record, data_name.c_str()));
            } else if (named.Test(record)) {
              add(FindingKind::kDuplicateEntry, e,
                  Format("free entry names record %u of %s, which an earlier free entry names "
                         "too; two new records would be written there",
                         record, data_name.c_str()));
            } else {
              named.Set(record);
            }
            return;
          }
          if (first_free != 0) {
            add(FindingKind::kIndexOrder, e,
                Format("key %s stands after the free entries that start at entry %u; "
                       "searches and scans never reach it",
                       key().c_str(), first_free));
          } else if (previous_entry != 0) {
            const int order =
                develop::CompareKeys(key_type, previous.data(), entry.data(), entry_length);
            const uint32_t previous_record = develop::EntryRecordNumber(previous, entry_length);
            if (order > 0) {
              add(FindingKind::kIndexOrder, e,
                  Format("out of order: key %s sorts before key %s of entry %u", key().c_str(),
                         ShowKey(key_type, previous.data(), entry_length).c_str(), previous_entry));
            } else if (order == 0 && !duplicates) {
              add(FindingKind::kDuplicateKey, e,
                  Format("key %s repeats the key of entry %u in an index without duplicate "
                         "keys",
                         key().c_str(), previous_entry));
            } else if (order == 0 && previous_record > record) {
              add(FindingKind::kIndexOrder, e,
                  Format("out of order: equal keys %s name record %u after record %u",
                         key().c_str(), record, previous_record));
            }
          }
          std::copy(entry.begin(), entry.end(), previous.begin());
          previous_entry = e;

          if (record == 0 || record > count) {
            add(FindingKind::kEntryBeyondFile, e,
                Format("key %s names record %u, but %s has %u records", key().c_str(), record,
                       data_name.c_str(), count));
          } else if (!live.Test(record)) {
            add(FindingKind::kEntryDeletedRecord, e,
                Format("key %s names record %u of %s, which is deleted", key().c_str(), record,
                       data_name.c_str()));
          } else if (named.Test(record)) {
            add(FindingKind::kDuplicateEntry, e,
                Format("key %s names record %u of %s, which an earlier entry names too",
                       key().c_str(), record, data_name.c_str()));
          } else {
            named.Set(record);
            if (keyed.Test(record) &&
                std::memcmp(entry.data(), stored_key(record), key_width) != 0) {
              std::vector<uint8_t> expected(static_cast<size_t>(entry_length), 0);
              std::memcpy(expected.data(), stored_key(record), key_width);
              add(FindingKind::kEntryKeyMismatch, e,
                  Format("key %s names record %u of %s, whose %s is %s", key().c_str(), record,
                         data_name.c_str(), column_name.c_str(),
                         ShowKey(key_type, expected.data(), entry_length).c_str()));
            }
          }
        });
    if (!index_read) {
      CannotRead(plan.index);
      return;
    }

    for (uint32_t n = 1; n <= count; ++n) {
      if (!live.Test(n) || named.Test(n)) continue;
      std::string what = "live record";
      if (keyed.Test(n)) {
        std::vector<uint8_t> expected(static_cast<size_t>(entry_length), 0);
        std::memcpy(expected.data(), stored_key(n), key_width);
        what += " (" + column_name + " " + ShowKey(key_type, expected.data(), entry_length) + ")";
      }
      findings_.Add(FindingKind::kMissingFromIndex, data_name, n, false,
                    Format("%s is missing from index %s: %s never finds it", what.c_str(),
                           index_name.c_str(), plan.table.c_str()));
    }
  }

  // Chains grouped by child file and next offset: the children of one group share one
  // next pointer, so each may be reached once in the whole group.
  void CheckChains() {
    std::vector<bool> done(std::size(kChainRelations), false);
    for (size_t i = 0; i < std::size(kChainRelations); ++i) {
      if (done[i]) continue;
      const ChainRelation& head = kChainRelations[i];
      Progress("chains", FileName(head.child), i, std::size(kChainRelations));
      const FileState& child_state = state_[static_cast<size_t>(head.child)];
      if (child_state.exists && !child_state.readable) continue;  // reported already
      const uint32_t count = child_state.readable ? child_state.count : 0;
      Bitmap reached(count);
      Bitmap live(count);
      bool every_child = false;
      bool read = true;
      uint32_t first_child = 1;
      for (size_t j = i; j < std::size(kChainRelations); ++j) {
        const ChainRelation& relation = kChainRelations[j];
        if (relation.child != head.child || relation.next_offset != head.next_offset) continue;
        done[j] = true;
        read = read && FollowChains(relation, count, live, reached);
        every_child = every_child || relation.every_child_on_a_chain;
        first_child = std::max(first_child, relation.first_child_record);
      }
      if (!read || !every_child) continue;
      for (uint32_t n = first_child; n <= count; ++n) {
        if (!live.Test(n) || reached.Test(n)) continue;
        findings_.Add(FindingKind::kOffChain, FileName(head.child), n, false,
                      Format("live record on no chain of %s: no record of %s reaches it",
                             head.children, FileName(head.parent).c_str()));
      }
    }
  }

  // Follows the chain of every live parent of one relation. False when a file cannot be
  // read (reported).
  bool FollowChains(const ChainRelation& relation, uint32_t count, Bitmap& live, Bitmap& reached) {
    const FileState& parent_state = state_[static_cast<size_t>(relation.parent)];
    if (!parent_state.readable) return true;  // a missing essential file is reported
    const std::string parent_name = FileName(relation.parent);
    const std::string child_name = FileName(relation.child);

    // The child file: its next pointers, which records are live, and how each names
    // its parent.
    std::vector<uint32_t> next(static_cast<size_t>(count) + 1, 0);
    std::vector<uint32_t> link_numbers;
    std::vector<uint8_t> link_texts;
    const size_t width = relation.field_width;
    if (relation.back_link == BackLink::kParentText) {
      link_texts.resize(static_cast<size_t>(count) * width);
    } else if (relation.back_link != BackLink::kNone) {
      link_numbers.resize(static_cast<size_t>(count) + 1);
    }
    if (count > 0 && !StreamRecords(File(relation.child), 1, count, options_.block_bytes, tick_,
                                    [&](uint32_t n, std::span<const uint8_t> record) {
                                      if (IsDeleted(record)) return;
                                      live.Set(n);
                                      next[n] =
                                          develop::DecodeU32(record.data() + relation.next_offset);
                                      if (!link_numbers.empty()) {
                                        link_numbers[n] = FieldNumber(
                                            record.data() + relation.child_field, width);
                                      } else if (!link_texts.empty()) {
                                        std::memcpy(&link_texts[static_cast<size_t>(n - 1) * width],
                                                    record.data() + relation.child_field, width);
                                      }
                                    })) {
      CannotRead(relation.child);
      return false;
    }

    const bool parents_read = StreamRecords(
        File(relation.parent), 1, parent_state.count, options_.block_bytes, tick_,
        [&](uint32_t parent, std::span<const uint8_t> record) {
          if (IsDeleted(record)) return;
          const std::string chain = Format("the chain of %s of %s record %u", relation.children,
                                           parent_name.c_str(), parent);
          uint32_t holder = 0;  // the child holding the pointer; 0: the parent itself
          uint32_t current = develop::DecodeU32(record.data() + relation.first_offset);
          while (current != 0) {
            const std::string& holder_file = holder == 0 ? parent_name : child_name;
            const uint32_t holder_record = holder == 0 ? parent : holder;
            const char* pointer = holder == 0 ? "first pointer of" : "next pointer on";
            if (current > count) {
              findings_.Add(FindingKind::kBrokenChain, holder_file, holder_record, false,
                            Format("%s %s names record %u, but %s has %u records", pointer,
                                   chain.c_str(), current, child_name.c_str(), count));
              break;
            }
            if (!live.Test(current)) {
              findings_.Add(FindingKind::kBrokenChain, holder_file, holder_record, false,
                            Format("%s %s names record %u of %s, which is deleted", pointer,
                                   chain.c_str(), current, child_name.c_str()));
              break;
            }
            if (reached.Test(current)) {
              findings_.Add(FindingKind::kChainLoop, holder_file, holder_record, false,
                            Format("%s %s names record %u of %s, which is already on a chain "
                                   "(a loop, or two chains joined)",
                                   pointer, chain.c_str(), current, child_name.c_str()));
              break;
            }
            reached.Set(current);
            CheckBackLink(relation, record, parent, current, link_numbers, link_texts, chain);
            holder = current;
            current = next[current];
          }
        });
    if (!parents_read) {
      CannotRead(relation.parent);
      return false;
    }
    return true;
  }

  void CheckBackLink(const ChainRelation& relation, std::span<const uint8_t> parent_record,
                     uint32_t parent, uint32_t child, const std::vector<uint32_t>& link_numbers,
                     const std::vector<uint8_t>& link_texts, const std::string& chain) {
    const size_t width = relation.field_width;
    std::string named;
    std::string expected;
    switch (relation.back_link) {
      case BackLink::kNone:
        return;
      case BackLink::kParentRecordNumber:
        if (link_numbers[child] == parent) return;
        named = std::to_string(link_numbers[child]);
        expected = std::to_string(parent);
        break;
      case BackLink::kParentNumber: {
        const uint32_t value = FieldNumber(parent_record.data() + relation.parent_field, width);
        if (link_numbers[child] == value) return;
        named = std::to_string(link_numbers[child]);
        expected = std::to_string(value);
        break;
      }
      case BackLink::kParentText:
        named = FieldText(&link_texts[static_cast<size_t>(child - 1) * width], width);
        expected = FieldText(parent_record.data() + relation.parent_field, width);
        if (named == expected) return;
        named = "'" + named + "'";
        expected = "'" + expected + "'";
        break;
    }
    findings_.Add(FindingKind::kChainMismatch, FileName(relation.child), child, false,
                  Format("on %s, but names %s where the parent is %s", chain.c_str(), named.c_str(),
                         expected.c_str()));
  }

  // The live records of a readable file, as a bitmap; false when the file cannot be
  // read (reported). A file that does not exist has none.
  bool LiveBitmap(FileNumber number, Bitmap* live) {
    const FileState& state = state_[static_cast<size_t>(number)];
    *live = Bitmap(state.readable ? state.count : 0);
    if (!state.readable || state.count == 0) return true;
    if (!StreamRecords(File(number), 1, state.count, options_.block_bytes, tick_,
                       [&](uint32_t n, std::span<const uint8_t> record) {
                         if (!IsDeleted(record)) live->Set(n);
                       })) {
      CannotRead(number);
      return false;
    }
    return true;
  }

  // Whether a record number names a live record of the file, and if not, why.
  std::string WhatIsWrong(uint32_t value, FileNumber to, uint32_t first_record,
                          const Bitmap& live) {
    const FileState& state = state_[static_cast<size_t>(to)];
    const std::string name = FileName(to);
    const uint32_t count = state.readable ? state.count : 0;
    if (value > count)
      return Format("record %u, but %s has %u records", value, name.c_str(), count);
    if (value < first_record)
      return Format("record %u of %s, which holds no record of its own", value, name.c_str());
    if (!live.Test(value)) return Format("record %u of %s, which is deleted", value, name.c_str());
    return {};
  }

  // The single-record relations, grouped by the file that holds the references, so that
  // each file is streamed once.
  void CheckReferences() {
    std::vector<bool> done(std::size(kReferences), false);
    for (size_t i = 0; i < std::size(kReferences); ++i) {
      if (done[i]) continue;
      const FileNumber from = kReferences[i].from;
      Progress("references", FileName(from), i, std::size(kReferences));
      const FileState& from_state = state_[static_cast<size_t>(from)];
      std::vector<const Reference*> group;
      for (size_t j = i; j < std::size(kReferences); ++j) {
        if (kReferences[j].from != from) continue;
        done[j] = true;
        group.push_back(&kReferences[j]);
      }
      if (!from_state.readable || from_state.count == 0) continue;
      std::vector<Bitmap> live(group.size());
      bool read = true;
      for (size_t k = 0; k < group.size(); ++k) read = read && LiveBitmap(group[k]->to, &live[k]);
      if (!read) continue;
      const std::string from_name = FileName(from);
      RecordFile* from_file = File(from);
      if (from_file == nullptr) continue;
      const auto length = static_cast<size_t>(from_file->record_length);
      if (!StreamRecords(from_file, 1, from_state.count, options_.block_bytes, tick_,
                         [&](uint32_t n, std::span<const uint8_t> record) {
                           if (IsDeleted(record)) return;
                           for (size_t k = 0; k < group.size(); ++k) {
                             const Reference& ref = *group[k];
                             if (ref.offset + size_t{ref.width} > length) continue;
                             const uint32_t value =
                                 FieldNumber(record.data() + ref.offset, ref.width);
                             const uint32_t none = ref.width == 2 ? 0xFFFFu : 0xFFFFFFFFu;
                             if (value == 0 || value == none) continue;
                             const std::string wrong =
                                 WhatIsWrong(value, ref.to, ref.first_record, live[k]);
                             if (wrong.empty()) continue;
                             findings_.Add(FindingKind::kBrokenReference, from_name, n, false,
                                           Format("its %s names %s", ref.what, wrong.c_str()));
                           }
                         })) {
        CannotRead(from);
      }
    }
  }

  // Every bank statement line that names a transaction finds its split through the split
  // index, and the split is there.
  void CheckStatementLines() {
    const FileState& lines = state_[static_cast<size_t>(kStatementLines)];
    if (!lines.readable || lines.count == 0) return;
    const FileState& index_state = state_[static_cast<size_t>(kSplitIndex)];
    // An index that cannot be read, or is missing while there are splits, is reported
    // already; the lines are not judged by it.
    if (index_state.exists && !index_state.readable) return;
    const FileState& splits = state_[static_cast<size_t>(develop::kSplitsDta)];
    if (!index_state.exists && splits.readable && splits.count > 0) return;
    Bitmap live;
    if (!LiveBitmap(develop::kSplitsDta, &live)) return;
    RecordFile* index = File(kSplitIndex);
    RecordFile* line_file = File(kStatementLines);
    if (index == nullptr || line_file == nullptr) return;
    const std::string lines_name = FileName(kStatementLines);
    const std::string index_name = FileName(kSplitIndex);
    const auto length = static_cast<size_t>(line_file->record_length);
    if (length < kStatementLineTransaction + 4u) return;
    std::vector<std::pair<uint32_t, uint32_t>> named;  // line, transaction number
    if (!StreamRecords(line_file, 1, lines.count, options_.block_bytes, tick_,
                       [&](uint32_t n, std::span<const uint8_t> record) {
                         if (IsDeleted(record)) return;
                         const uint32_t tran =
                             develop::DecodeU32(record.data() + kStatementLineTransaction);
                         if (tran != 0 && tran != 0xFFFFFFFFu) named.emplace_back(n, tran);
                       })) {
      CannotRead(kStatementLines);
      return;
    }
    for (const auto& [line, tran] : named) {
      uint32_t split = 0;
      if (index_state.readable && index_state.count > 0) {
        std::vector<uint8_t> key = develop::UInt32Key(tran, index->record_length);
        split = develop::FindKey(index, key, nullptr);
      }
      if (split == 0) {
        findings_.Add(
            FindingKind::kBrokenReference, lines_name, line, false,
            Format("names transaction %u, which %s does not hold", tran, index_name.c_str()));
        continue;
      }
      const std::string wrong = WhatIsWrong(split, develop::kSplitsDta, 1, live);
      if (!wrong.empty()) {
        findings_.Add(FindingKind::kBrokenReference, lines_name, line, false,
                      Format("names transaction %u, which %s finds at %s", tran, index_name.c_str(),
                             wrong.c_str()));
      }
    }
  }

  // Every chart of CATEGORY.DTA that is not deleted keeps its categories in its own file.
  void CheckChartFiles() {
    const FileState& charts = state_[static_cast<size_t>(develop::kCategoryDta)];
    if (!charts.readable || charts.count == 0) return;
    const catalog::CatalogTable* category =
        catalog::FindTable(catalog::BaseTables(), "CATEGORY", '_');
    if (category == nullptr || category->recordLength == 0) return;
    const uint64_t line_length = category->recordLength;
    std::vector<std::pair<uint32_t, std::string>> live;  // chart, its name
    if (!StreamRecords(File(develop::kCategoryDta), 1, charts.count, options_.block_bytes, tick_,
                       [&](uint32_t n, std::span<const uint8_t> record) {
                         if (IsDeleted(record)) return;
                         const std::string name =
                             FieldText(record.data(), std::min(kChartNameWidth, record.size()));
                         if (EqualNoCase(name, kDeletedChartName)) return;
                         live.emplace_back(n, name);
                       })) {
      CannotRead(develop::kCategoryDta);
      return;
    }
    for (const auto& [chart, name] : live) {
      const std::string file = std::to_string(chart) + ".COA";
      const std::string path = develop::DataFilePath(folder_, file);
      if (!platform::Files().FileExists(path)) {
        findings_.Add(FindingKind::kMissingFile, file, 0, false,
                      Format("missing: chart %u ('%s') of %s keeps its categories in it", chart,
                             name.c_str(), FileName(develop::kCategoryDta).c_str()));
        continue;
      }
      RecordFile lines;
      develop::InitialiseFile(&lines);
      develop::SetPathName(&lines, path);
      develop::SetLength(&lines, static_cast<int32_t>(line_length));
      uint64_t size = 0;
      bool sized = false;
      if (develop::FileOpen(&lines, develop::kFileRead, platform::kShareDenyNone)) {
        sized = platform::Files().Size(lines.handle, &size) == 0;
        develop::FileClose(&lines);
      }
      if (!sized) {
        findings_.Add(FindingKind::kCannotRead, file, 0, false, "cannot be read: " + path);
      } else if (size % line_length != 0) {
        findings_.Add(FindingKind::kPartialRecord, file,
                      static_cast<uint32_t>(size / line_length) + 1, false,
                      Format("ends in a partial record: %" PRIu64 " bytes after record %" PRIu64
                             ", where a record is %" PRIu64 " bytes; the partial record is ignored",
                             size % line_length, size / line_length, line_length));
      }
    }
  }

  std::string folder_;
  CheckOptions options_;
  FindingList findings_;
  struct Step {
    std::string what, file;
    uint64_t done = 0, total = 0;
  } step_;                      // what Progress told last
  std::function<void()> tick_;  // after each block read: TellAgain (with a callback)
  develop::CompanyFileSet set_;
  std::array<FileState, develop::kCompanyFileRows> state_{};
};

}  // namespace

std::string_view KindName(FindingKind kind) {
  switch (kind) {
    case FindingKind::kCannotRead:
      return "cannot-read";
    case FindingKind::kMissingFile:
      return "missing-file";
    case FindingKind::kWrongVersion:
      return "wrong-version";
    case FindingKind::kPartialRecord:
      return "partial-record";
    case FindingKind::kIndexOrder:
      return "index-order";
    case FindingKind::kDuplicateKey:
      return "duplicate-key";
    case FindingKind::kEntryBeyondFile:
      return "entry-beyond-file";
    case FindingKind::kEntryDeletedRecord:
      return "entry-deleted-record";
    case FindingKind::kEntryKeyMismatch:
      return "entry-key-mismatch";
    case FindingKind::kDuplicateEntry:
      return "duplicate-entry";
    case FindingKind::kMissingFromIndex:
      return "missing-from-index";
    case FindingKind::kBadFreeEntry:
      return "bad-free-entry";
    case FindingKind::kBrokenChain:
      return "broken-chain";
    case FindingKind::kChainLoop:
      return "chain-loop";
    case FindingKind::kChainMismatch:
      return "chain-mismatch";
    case FindingKind::kOffChain:
      return "off-chain";
    case FindingKind::kBrokenReference:
      return "broken-reference";
    case FindingKind::kMoreFindings:
      return "more-findings";
  }
  return "unknown";
}

std::string FormatFinding(const Finding& finding) {
  std::string line = finding.file.empty() ? "(folder)" : finding.file;
  if (finding.number != 0) {
    line += (finding.is_entry ? " entry " : " record ") + std::to_string(finding.number);
  }
  line += ": ";
  line += KindName(finding.kind);
  line += ": ";
  line += finding.text;
  return line;
}

std::vector<Finding> CheckCompany(std::string_view folder, const CheckOptions& options) {
  return CompanyCheck(folder, options).Run();
}

int ExitCodeFor(const std::vector<Finding>& findings) {
  if (findings.empty()) return 0;
  const bool folder_unreadable = findings.size() == 1 &&
                                 findings.front().kind == FindingKind::kCannotRead &&
                                 findings.front().file.empty();
  return folder_unreadable ? 2 : 1;
}

}  // namespace vl40::check

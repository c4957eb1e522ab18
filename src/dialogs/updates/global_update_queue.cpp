// The global-update queue and the processing of one entry.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "develop/company_file_table.h"
#include "develop/record_file.h"
#include "dialogs/host/de_dialog.h"
#include "dialogs/host/globvar.h"
#include "dialogs/host/message_loop.h"
#include "dialogs/updates/global_updates.h"
#include "dialogs/updates/no_wait.h"
#include "log/log.h"

namespace vl40::dialogs {

namespace {

using host::g_lpGlobVar;
using host::GlobalUpdateNode;

struct QueueState {
  uint64_t retryTime = 0;
  uint32_t batchId = 0;
  // The entry at the head that failed last, and how many times it has failed.
  const GlobalUpdateEntry* failing = nullptr;
  int failures = 0;
};

QueueState& State() {
  static QueueState state;
  return state;
}

std::string Trimmed(const char* text) {
  std::string value = text != nullptr ? text : "";
  while (!value.empty() && value.back() == ' ') value.pop_back();
  size_t start = 0;
  while (start < value.size() && value[start] == ' ') ++start;
  return value.substr(start);
}

// Takes the head entry off the queue and frees it with its node.
void DropHead() {
  GlobalUpdateNode* head = g_lpGlobVar->globalUpdateHead;
  g_lpGlobVar->globalUpdateHead = head->next;
  host::FreeGlobalUpdateEntry(head->entry);
  std::free(head);
}

// Opens a company file as FileOpenNoWait does: a file another workstation holds fails at
// once instead of being waited for (the queue tries the entry again later). `create`:
// made empty first when it does not exist (file status 2).
class NoWaitOpen {
 public:
  NoWaitOpen(int32_t number, uint32_t access, uint32_t share, bool create = false)
      : file_(g_lpGlobVar->files.File(number)) {
    if (file_ == nullptr) return;
    NoWaitScope noWait;
    if (create && develop::FileOpen(file_, develop::kFileExists, share) != 1 &&
        develop::FileTruncate(file_) != 1) {
      return;
    }
    open_ = develop::FileOpen(file_, access, share) == 1;
  }
  ~NoWaitOpen() {
    if (open_) develop::FileClose(file_);
  }
  NoWaitOpen(const NoWaitOpen&) = delete;
  NoWaitOpen& operator=(const NoWaitOpen&) = delete;
  bool ok() const { return open_; }

 private:
  develop::RecordFile* file_;
  bool open_ = false;
};

}  // namespace

void ResetGlobalUpdateState() {
  State() = QueueState{};
}

extern "C" {

int AddGlobalUpdateEntry(GlobalUpdateEntry* entry) {
  int added = 0;
  if (g_lpGlobVar != nullptr && entry != nullptr) {
    auto* node = static_cast<GlobalUpdateNode*>(std::malloc(sizeof(GlobalUpdateNode)));
    if (node != nullptr) {
      node->entry = entry;
      node->next = nullptr;
      GlobalUpdateNode** tail = &g_lpGlobVar->globalUpdateHead;
      while (*tail != nullptr) tail = &(*tail)->next;
      *tail = node;
      // A new entry at the address of one that failed and has gone is a new entry.
      if (entry == State().failing) State().failing = nullptr;
      added = 1;
    }
  }
  host::DEPostMessage(host::DEFrameWindow(), host::kMsgGlobalUpdatePending, 0, 0);
  return added;
}

void ProcessGlobalUpdateEntryList() {
  QueueState& state = State();
  ++state.batchId;
  // A list that pumps messages while it follows an entry (a message box, a modal dialog)
  // may deliver 3492 again: the entries are left to the processing already under way.
  if (g_lpGlobVar == nullptr || g_lpGlobVar->globalUpdateInProgress) return;
  g_lpGlobVar->globalUpdateInProgress = true;
  if (host::DEGetTickCount() >= state.retryTime) {
    while (g_lpGlobVar != nullptr && g_lpGlobVar->globalUpdateHead != nullptr) {
      GlobalUpdateEntry* entry = g_lpGlobVar->globalUpdateHead->entry;
      if (ProcessGlobalUpdateEntry(entry) == 1) {
        if (entry == state.failing) state.failing = nullptr;
        DropHead();
        continue;
      }
      state.failures = entry == state.failing ? state.failures + 1 : 1;
      state.failing = entry;
      if (state.failures >= kGlobalUpdateMostTries) {
        // An entry that can never be applied would hold up every change behind it.
        const GlobalUpdateRecord* update = entry->update;
        VL40_LOGF(log::kLogHigh,
                  "Global update dropped after %d tries: list type %d, kind %d, key \"%s\", "
                  "record %u",
                  state.failures, update != nullptr ? update->listType : -1,
                  update != nullptr ? update->kind : -1,
                  update != nullptr ? host::GetUpdateKey(*update).c_str() : "",
                  update != nullptr ? host::GetUpdateDataRecNo(*update) : 0u);
        state.failing = nullptr;
        state.failures = 0;
        DropHead();
        continue;
      }
      state.retryTime = host::DEGetTickCount() + kGlobalUpdateRetryMs;
      break;
    }
  }
  if (g_lpGlobVar != nullptr) g_lpGlobVar->globalUpdateInProgress = false;
}

uint32_t GetGlobalUpdateBatchID() {
  return State().batchId;
}

int ProcessGlobalUpdateEntry(GlobalUpdateEntry* entry) {
  if (entry == nullptr || entry->update == nullptr || g_lpGlobVar == nullptr) return 0;
  GlobalUpdateRecord* update = entry->update;
  const HWND frame = host::DEFrameWindow();
  const std::string user = Trimmed(entry->user);
  if (g_lpGlobVar->multiUser && user != Trimmed(g_lpGlobVar->userName.c_str())) {
    char text[128];
    std::snprintf(text, sizeof text, "Global Update : %s", user.c_str());
    host::DESendMessage(frame, host::kMsgGlobalUpdateUser, 0, reinterpret_cast<host::LPARAM>(text));
  }
  int result = 0;
  {
    NoWaitOpen control(develop::kAccountDta, develop::kFileReadWrite, platform::kShareDenyWrite);
    if (!control.ok()) return 0;
    const bool manager = host::IsUserManager();
    NoWaitOpen access(develop::kAccessDta, develop::kFileReadWrite, platform::kShareDenyWrite,
                      manager);
    if (manager && !access.ok()) return 0;
    host::ReadControl();
    const int kind = update->kind;
    if (kind == host::kGlobalUpdateAdded && CriteriaGlobalUpdateAdd(frame, update) == 0) return 0;
    if ((kind == host::kGlobalUpdateChanged || kind == host::kGlobalUpdateChangedToo) &&
        CriteriaGlobalUpdateModify(frame, update) == 0) {
      return 0;
    }
    g_lpGlobVar->listsApplied = true;
    if (update->listType != kListTypeCompanySetup && update->listType != kListTypeControl) {
      host::DESendGlobalMessage(kGlobalUpdateCommand, reinterpret_cast<host::LPARAM>(entry));
    }
    if (g_lpGlobVar == nullptr) return 0;
    result = g_lpGlobVar->listsApplied ? 1 : 0;
    if (result == 1) {
      if (kind == host::kGlobalUpdateDeleted) CriteriaGlobalUpdateDelete(frame, update);
      if (update->listType == kListTypeCompanySetup) {
        // The company setup changed: the block takes it again.
        develop::RecordFile* setup = g_lpGlobVar->files.File(develop::kSetupDta);
        NoWaitOpen open(develop::kSetupDta, develop::kFileRead, platform::kShareDenyNone);
        std::vector<uint8_t> record(g_lpGlobVar->setup.size());
        if (!open.ok() || setup == nullptr || record.empty() ||
            develop::ReadRec(setup, 1, record) == nullptr) {
          result = 0;
        } else {
          g_lpGlobVar->setup = std::move(record);
        }
      } else if (update->listType == kListTypeControl) {
        host::ReadControl();
      }
    }
  }
  host::DESendMessage(frame, host::kMsgGlobalUpdateApplied, 0, 0);
  return result;
}

}  // extern "C"

}  // namespace vl40::dialogs

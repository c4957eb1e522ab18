// Global updates, the host's side: telling every open list that a record of a ledger was
// added, changed or deleted.
//
// Whoever changes a record (a record dialog, a posting, a deletion, the scenario runner)
// calls GlobalUpdate after the change is saved, and nothing else: the host builds an
// update entry, hands it to the dialog library's queue (AddGlobalUpdateEntry, found by
// name in the loaded library), and the library posts message 3492 to the host's main
// window. When the queue is pumped the main window asks the library to process the queue
// (ProcessGlobalUpdateEntryList); each open list follows the change and the lists'
// criteria indexes are kept.
//
//   CBCustomer customer(context, std::string_view("ACME001"));
//   customer.ReadForUpdate(); customer.SetField("NAME", ...); customer.Save();
//   GlobalUpdate(256, kGlobalUpdateChanged, "ACME001", customer.GetDataRecNo());
//   DEPumpMessages();  // the lists show the new name
//
// The update record and the entry are laid out as the library reads them (offsets fixed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dialogs/host/host_types.h"

namespace vl40::host {

// Kinds of change.
constexpr int kGlobalUpdateAdded = 0;
constexpr int kGlobalUpdateDeleted = 1;
constexpr int kGlobalUpdateChanged = 2;
constexpr int kGlobalUpdateChangedToo = 4;  // a change as well (another caller's word for it)
constexpr int kGlobalUpdateWholeList = 32;  // the whole list changed: it is counted and shown again
constexpr int kGlobalUpdateTransactionAdded = 64;

// Messages of the host's main window.
constexpr unsigned kMsgGlobalUpdatePending = 3492;  // the library queued an entry
constexpr unsigned kMsgGlobalUpdateUser = 3493;     // lParam const char*: "Global Update : <user>"
constexpr unsigned kMsgGlobalUpdateApplied = 3494;  // an entry was applied

// The update record: what changed. Numbers are little-endian bytes at their offsets.
constexpr size_t kGlobalUpdateKeySize = 31;
struct GlobalUpdateRecord {
  uint8_t reserved[2];
  uint16_t listType;               // offset 2
  uint16_t kind;                   // offset 4
  char key[kGlobalUpdateKeySize];  // offset 6: account reference, document number...
  uint8_t dataRecordNumber[4];     // offset 37
  uint8_t indexRecordNumber[4];    // offset 41: the key's position in the ledger's index
};
static_assert(offsetof(GlobalUpdateRecord, listType) == 2);
static_assert(offsetof(GlobalUpdateRecord, kind) == 4);
static_assert(offsetof(GlobalUpdateRecord, key) == 6);
static_assert(offsetof(GlobalUpdateRecord, dataRecordNumber) == 37);
static_assert(offsetof(GlobalUpdateRecord, indexRecordNumber) == 41);

uint32_t GetUpdateDataRecNo(const GlobalUpdateRecord& update);
void SetUpdateDataRecNo(GlobalUpdateRecord& update, uint32_t number);
uint32_t GetUpdateIndexRecNo(const GlobalUpdateRecord& update);
void SetUpdateIndexRecNo(GlobalUpdateRecord& update, uint32_t number);
// The key text (up to its first zero).
std::string GetUpdateKey(const GlobalUpdateRecord& update);

// The entry: who made the change and what changed. The user name is a C string of its own
// (names are longer than the 8 bytes before the record pointer). Entries, their records,
// their names and the queue's nodes live on the C heap: the queue frees them once applied.
struct GlobalUpdateEntry {
  char* user;                  // offset 0
  GlobalUpdateRecord* update;  // offset 8
};
static_assert(offsetof(GlobalUpdateEntry, update) == 8);

struct GlobalUpdateNode {
  GlobalUpdateEntry* entry;
  GlobalUpdateNode* next;
};

// Builds an entry on the C heap (null when memory runs out); FreeGlobalUpdateEntry frees it
// with its record and name.
GlobalUpdateEntry* NewGlobalUpdateEntry(const std::string& user, int listType, int kind,
                                        const std::string& key, uint32_t dataRecordNumber);
void FreeGlobalUpdateEntry(GlobalUpdateEntry* entry);
// Frees every queued entry and node of the open company's queue (when it is closed).
void FreeGlobalUpdateQueue();
// Entries waiting in the open company's queue.
size_t GlobalUpdateQueueLength();

// The service: announces a change of a record of a list type (256 customers, 257
// suppliers, ... as the lists number them) by the logged-on user. `key` is the record's
// key as its ledger's index holds it (the account reference; empty where the record is
// named by its number only), `dataRecordNumber` the record's number in its data file (0
// when not known: the lists find it by the key). Returns 1 when the entry was queued; 0
// when no company is open, no dialog library with a queue is loaded, or memory ran out.
int GlobalUpdate(int listType, int kind, const std::string& key, uint32_t dataRecordNumber);

// DESendGlobalMessage: sends command `command` (lParam as given) to every open data-entry
// dialog, in the order they were created. Dialogs closed by an earlier one's handling are
// skipped. Returns the number of dialogs reached.
int DESendGlobalMessage(int command, LPARAM lParam);

// What the host's main window received of the global-update messages (3492 to 3494), for
// tests and the runner: the message and, for 3493, its text.
struct FrameMessage {
  unsigned message = 0;
  std::string text;
};
const std::vector<FrameMessage>& FrameMessages();
void ClearFrameMessages();

}  // namespace vl40::host

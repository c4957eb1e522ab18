// Global updates, the library's side: the queue of update entries the host hands over
// (host/global_update.h builds them), its processing on the host's main window, and what
// each ledger list and each list's criteria index does with an entry.
//
// Order of work: AddGlobalUpdateEntry appends and posts 3492 to the main window; the main
// window calls ProcessGlobalUpdateEntryList, which applies the entries from the head with
// ProcessGlobalUpdateEntry: the criteria index is kept first (added, changed), then command
// 500 goes to every data-entry dialog with the entry, and each list dialog that shows the
// entry's list type follows it in its grid (LedgerGlobalUpdate and its four actions); a
// deletion leaves the criteria index last.
//
// An entry that fails (a list or the control file could not be opened without waiting)
// stays at the head and blocks the ones behind it; it is tried again on a processing
// request no sooner than 3000 ms of the host's clock later. After kGlobalUpdateMostTries
// failures it is dropped with a line in the diagnostic log, so that the entries behind it
// are applied.
#pragma once

#include <cstdint>

#include "dialogs/host/global_update.h"
#include "dialogs/host/host_types.h"

namespace vl40::dialogs {

using host::GlobalUpdateEntry;
using host::GlobalUpdateRecord;
using host::HWND;

constexpr uint32_t kGlobalUpdateRetryMs = 3000;
constexpr int kGlobalUpdateMostTries = 5;
// The command the lists receive with an entry (lParam GlobalUpdateEntry*).
constexpr int kGlobalUpdateCommand = 500;
// List types of the company setup and the control record (no list shows them).
constexpr int kListTypeCompanySetup = 274;
constexpr int kListTypeControl = 275;

extern "C" {
// Appends the entry (the queue takes it) and posts 3492 to the host's main window. 1, or
// 0 when no node could be allocated or no company is open (the caller keeps the entry);
// the message is posted either way.
int AddGlobalUpdateEntry(GlobalUpdateEntry* entry);
// Applies the queued entries (see above).
void ProcessGlobalUpdateEntryList();
// How many times the queue has been processed.
uint32_t GetGlobalUpdateBatchID();
// Applies one entry: 1 on success.
int ProcessGlobalUpdateEntry(GlobalUpdateEntry* entry);

// A list dialog's handling of command 500: 1 unless the list could not follow.
int LedgerGlobalUpdate(HWND dialog, GlobalUpdateEntry* entry, int gridId);
void LedgerGlobalUpdateAdd(HWND dialog, GlobalUpdateRecord* update, int gridId);
void LedgerGlobalUpdateDelete(HWND dialog, GlobalUpdateRecord* update, int gridId);
void LedgerGlobalUpdateModify(HWND dialog, GlobalUpdateRecord* update, int gridId);
void LedgerGlobalUpdateRefresh(HWND dialog, GlobalUpdateRecord* update, int gridId);

// The criteria index upkeep: 1 on success (and when the list type has no search or sort
// applied: nothing to keep), 0 on failure.
int CriteriaGlobalUpdateAdd(HWND window, GlobalUpdateRecord* update);
int CriteriaGlobalUpdateDelete(HWND window, GlobalUpdateRecord* update);
int CriteriaGlobalUpdateModify(HWND window, GlobalUpdateRecord* update);
}

// Whether `dialogId` is the list dialog of updates to `listType`, and the list type it then
// shows them as (purchase orders in dialog 2623 are its second view, 339). 0 when not.
int32_t ListTypeOfUpdateDialog(int32_t listType, int dialogId);

// Makes the list windows follow global updates (their command-500 hook); the library's
// start-up calls it.
void InstallGlobalUpdates();

// Forgets the queue's retry time, batch id and failure count (tests; the queue itself lives
// in the host's global block).
void ResetGlobalUpdateState();

}  // namespace vl40::dialogs

// Global updates, the host's side: building entries, handing them to the library's queue,
// the main window's handling of the queue's messages and the broadcast to the dialogs.
#include "dialogs/host/global_update.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "develop/bytes.h"
#include "dialogs/host/framework_internal.h"
#include "dialogs/host/globvar.h"
#include "dialogs/host/host_faults.h"
#include "dialogs/host/loader.h"

namespace vl40::host {

namespace {

// A function-local static, so the list exists from first use and keeps every recorded message
// until ClearFrameMessages empties it.
std::vector<FrameMessage>& Received() {
  static std::vector<FrameMessage> received;
  return received;
}

// The library's queue, by the names it exports them under.
using AddEntryFunction = int (*)(GlobalUpdateEntry* entry);
using ProcessListFunction = void (*)();

}  // namespace

// The number is stored as four little-endian bytes at offset 37, so it is decoded rather than read
// as a field.
uint32_t GetUpdateDataRecNo(const GlobalUpdateRecord& update) {
  return develop::DecodeU32(update.dataRecordNumber);
}
void SetUpdateDataRecNo(GlobalUpdateRecord& update, uint32_t number) {
  develop::EncodeU32(update.dataRecordNumber, number);
}
uint32_t GetUpdateIndexRecNo(const GlobalUpdateRecord& update) {
  return develop::DecodeU32(update.indexRecordNumber);
}
void SetUpdateIndexRecNo(GlobalUpdateRecord& update, uint32_t number) {
  develop::EncodeU32(update.indexRecordNumber, number);
}
std::string GetUpdateKey(const GlobalUpdateRecord& update) {
  // strnlen stops at the 31-byte field's end when no zero is found, so a full field still yields
  // at most 31 characters.
  return std::string(update.key, strnlen(update.key, kGlobalUpdateKeySize));
}

GlobalUpdateEntry* NewGlobalUpdateEntry(const std::string& user, int listType, int kind,
                                        const std::string& key, uint32_t dataRecordNumber) {
  // calloc zeroes all three blocks, so the reserved bytes, the index record number and every key
  // byte not copied start as zero. If any allocation fails, all three are freed and null is
  // returned.
  auto* entry = static_cast<GlobalUpdateEntry*>(std::calloc(1, sizeof(GlobalUpdateEntry)));
  auto* update = static_cast<GlobalUpdateRecord*>(std::calloc(1, sizeof(GlobalUpdateRecord)));
  auto* name = static_cast<char*>(std::calloc(user.size() + 1, 1));
  if (entry == nullptr || update == nullptr || name == nullptr) {
    std::free(entry);
    std::free(update);
    std::free(name);
    return nullptr;
  }
  std::memcpy(name, user.data(), user.size());
  update->listType = static_cast<uint16_t>(listType);
  update->kind = static_cast<uint16_t>(kind);
  // The key field keeps its terminator: a longer key is cut.
  std::memcpy(update->key, key.data(), std::min(key.size(), kGlobalUpdateKeySize - 1));
  SetUpdateDataRecNo(*update, dataRecordNumber);
  entry->user = name;
  entry->update = update;
  return entry;
}

void FreeGlobalUpdateEntry(GlobalUpdateEntry* entry) {
  if (entry == nullptr) return;
  std::free(entry->user);
  std::free(entry->update);
  std::free(entry);
}

// The head is detached before anything is freed, so the block's list is already empty while the
// nodes are released. Each node's entry goes with its record and name, then the node itself.
void FreeGlobalUpdateQueue() {
  if (g_lpGlobVar == nullptr) return;
  GlobalUpdateNode* node = g_lpGlobVar->globalUpdateHead;
  g_lpGlobVar->globalUpdateHead = nullptr;
  while (node != nullptr) {
    GlobalUpdateNode* next = node->next;
    FreeGlobalUpdateEntry(node->entry);
    std::free(node);
    node = next;
  }
}

size_t GlobalUpdateQueueLength() {
  size_t length = 0;
  if (g_lpGlobVar == nullptr) return 0;
  for (const GlobalUpdateNode* node = g_lpGlobVar->globalUpdateHead; node != nullptr;
       node = node->next) {
    ++length;
  }
  return length;
}

int GlobalUpdate(int listType, int kind, const std::string& key, uint32_t dataRecordNumber) {
  if (g_lpGlobVar == nullptr) return 0;
  // The library's queue function is looked up by its exported name on each call; with no such
  // export nothing is built and 0 is returned.
  auto add = reinterpret_cast<AddEntryFunction>(DialogExport("AddGlobalUpdateEntry"));
  if (add == nullptr) return 0;
  GlobalUpdateEntry* entry =
      NewGlobalUpdateEntry(g_lpGlobVar->userName, listType, kind, key, dataRecordNumber);
  if (entry == nullptr) return 0;
  // A non-zero result means the queue now owns the entry and frees it once applied.
  if (add(entry) == 0) {
    // Not queued: the entry is still ours.
    FreeGlobalUpdateEntry(entry);
    return 0;
  }
  return 1;
}

int DESendGlobalMessage(int command, LPARAM lParam) {
  std::vector<HWND> dialogs;
  // The dialogs are collected first, so the loop walks a fixed list even if handling a command
  // opens or closes dialogs.
  detail::CollectDialogs(dialogs);
  int reached = 0;
  for (HWND dialog : dialogs) {
    // A dialog closed by an earlier dialog's handling fails this check, is skipped and is not
    // counted in the result.
    if (!IsDEDialog(dialog)) continue;
    DESendMessage(dialog, kWmCommand, MakeWParam(command, 0), lParam);
    ++reached;
  }
  return reached;
}

const std::vector<FrameMessage>& FrameMessages() {
  return Received();
}

void ClearFrameMessages() {
  Received().clear();
}

namespace detail {

// Each of the three global-update messages is recorded before it is acted on. The call returns 1
// when handled and 0 for any other message or when the library lacks the processing export.
LRESULT FrameWindowMessage(unsigned message, WPARAM, LPARAM lParam) {
  switch (message) {
    case kMsgGlobalUpdatePending: {
      Received().push_back(FrameMessage{message, {}});
      auto process =
          reinterpret_cast<ProcessListFunction>(DialogExport("ProcessGlobalUpdateEntryList"));
      if (process == nullptr) {
        HostTrap("message 3492: the dialog library has no global-update queue");
        return 0;
      }
      // The library applies its queued entries here, during the pump, not when GlobalUpdate queued
      // them.
      process();
      return 1;
    }
    case kMsgGlobalUpdateUser: {
      const auto* text = reinterpret_cast<const char*>(lParam);
      // A null lParam is recorded as empty text.
      Received().push_back(FrameMessage{message, text != nullptr ? text : ""});
      return 1;
    }
    case kMsgGlobalUpdateApplied:
      Received().push_back(FrameMessage{message, {}});
      return 1;
    default:
      return 0;
  }
}

}  // namespace detail

}  // namespace vl40::host

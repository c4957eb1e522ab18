// The model's message queue, timers and clock.
#include "dialogs/host/message_loop.h"

#include <deque>
#include <map>
#include <utility>

#include "dialogs/host/de_dialog.h"
#include "dialogs/host/framework_internal.h"
#include "dialogs/host/host_faults.h"

namespace vl40::host {

namespace {

struct Posted {
  HWND dialog;
  unsigned message;
  WPARAM wParam;
  LPARAM lParam;
};

struct Timer {
  uint32_t interval = 0;
  uint64_t due = 0;
};

struct Queue {
  std::deque<Posted> posted;
  // Keyed by dialog and timer id: setting the same pair again replaces the timer and restarts its
  // wait.
  std::map<std::pair<HWND, uintptr_t>, Timer> timers;
  uint64_t now = 0;
};

Queue& State() {
  static Queue queue;
  return queue;
}

// A handler that posts again every time it runs would keep the queue busy for ever; one
// pump delivers at most this many messages.
constexpr int kMostPerPump = 100000;

}  // namespace

void DEPostMessage(HWND dialog, unsigned message, WPARAM wParam, LPARAM lParam) {
  State().posted.push_back(Posted{dialog, message, wParam, lParam});
}

void PostDECommand(HWND dialog, int id, unsigned code) {
  DEPostMessage(dialog, kWmCommand, MakeWParam(id, code), 0);
}

// The first tick falls due one interval after the model clock, e.g. at now 500 with 200 ms it is
// due at 700; the clock only moves through DESetClock or DEAdvanceClock.
void DESetTimer(HWND dialog, uintptr_t id, uint32_t intervalMs) {
  if (!IsDEDialog(dialog)) {
    RecordHostFault(HostFaultKind::kBadControl, "DESetTimer: no dialog " + std::to_string(dialog));
    return;
  }
  State().timers[{dialog, id}] = Timer{intervalMs, State().now + intervalMs};
}

void DEKillTimer(HWND dialog, uintptr_t id) {
  State().timers.erase({dialog, id});
}

uint64_t DEGetTickCount() {
  return State().now;
}
void DESetClock(uint64_t ms) {
  State().now = ms;
}
void DEAdvanceClock(uint64_t ms) {
  State().now += ms;
}

// Posted messages go first, oldest first, including any posted by handlers during this pump; then
// due timers tick; then dirty grids paint. The count covers messages and ticks together.
int DEPumpMessages() {
  int delivered = 0;
  while (!State().posted.empty()) {
    // At the cap the rest of the queue is dropped with a fault, and the timers still run
    // afterwards.
    if (delivered == kMostPerPump) {
      RecordHostFault(HostFaultKind::kOther, "the message queue never empties");
      State().posted.clear();
      break;
    }
    const Posted message = State().posted.front();
    State().posted.pop_front();
    ++delivered;
    DESendMessage(message.dialog, message.message, message.wParam, message.lParam);
  }
  // Each timer that is due ticks once; the ticks may kill or set timers.
  std::vector<std::pair<HWND, uintptr_t>> due;
  // Due keys are gathered first because a tick may set or kill timers while the map would be
  // iterated. A timer overdue by several intervals ticks once, and its next due time counts from
  // now.
  for (const auto& [key, timer] : State().timers) {
    if (timer.due <= State().now) due.push_back(key);
  }
  for (const auto& key : due) {
    auto found = State().timers.find(key);
    // Checked again because an earlier tick may have killed this timer or set it to a later due
    // time.
    if (found == State().timers.end() || found->second.due > State().now) continue;
    found->second.due = State().now + found->second.interval;
    ++delivered;
    DESendMessage(key.first, kWmTimer, key.second, 0);
  }
  detail::PaintDirtyGrids();
  return delivered;
}

size_t DEQueuedMessages() {
  return State().posted.size();
}

namespace detail {

void ResetQueue() {
  State().posted.clear();
  State().timers.clear();
  State().now = 0;
}

// Removes every timer of the dialog whatever its id; messages already posted to it stay queued.
void DropTimersOf(HWND dialog) {
  auto& timers = State().timers;
  for (auto it = timers.begin(); it != timers.end();) {
    it = it->first.first == dialog ? timers.erase(it) : std::next(it);
  }
}

}  // namespace detail

}  // namespace vl40::host

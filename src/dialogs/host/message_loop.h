// The host's message queue without real time: posted messages and timers wait until someone
// pumps the queue (the modal loop of a dialog, or the driver of the model), and time moves
// only when the driver moves the clock. So deferred work runs exactly when a test says so.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dialogs/host/host_types.h"

namespace vl40::host {

// Queues a message for a dialog; it is delivered by the next pump (dropped if the dialog is
// gone by then). PostDECommand queues a command.
void DEPostMessage(HWND dialog, unsigned message, WPARAM wParam, LPARAM lParam);
void PostDECommand(HWND dialog, int id, unsigned code = 0);
// A timer: every `intervalMs` of the model's clock the dialog gets kWmTimer with the id
// (when pumped). Setting an existing id again restarts it. Timers go with their dialog.
void DESetTimer(HWND dialog, uintptr_t id, uint32_t intervalMs);
void DEKillTimer(HWND dialog, uintptr_t id);

// The model's clock in milliseconds: set and moved only by the driver.
uint64_t DEGetTickCount();
void DESetClock(uint64_t ms);
void DEAdvanceClock(uint64_t ms);

// Delivers the queued messages (also those posted while delivering) and then each due
// timer once. Returns how many messages and timer ticks were delivered.
int DEPumpMessages();
// Messages waiting in the queue.
size_t DEQueuedMessages();

}  // namespace vl40::host

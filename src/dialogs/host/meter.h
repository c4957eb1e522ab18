// Progress meters of the headless host: nothing is drawn; each meter's title, range, texts
// and positions are recorded for the driver of the model to check.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/host/host_types.h"

namespace vl40::host {

// DECreateMeterDialog (parent, title, total, flags): the meter's handle.
HWND DECreateMeterDialog(HWND parent, const char* title, int32_t total, int flags = 0);
void DESetMeterDialogText(HWND meter, const char* text, int flags = 0);
void DEUpdateMeterDialog(HWND meter, int32_t position, int flags = 1);
// Resets the meter to the range low..high (the position goes back to the start).
void DESetMeterDialogRange(HWND meter, int32_t low, int32_t high);
void DEDestroyMeterDialog(HWND meter);

struct MeterRecord {
  HWND handle = 0;
  HWND parent = 0;
  std::string title;
  int32_t total = 0;
  int32_t low = 0;  // the range's start, as last set (DESetMeterDialogRange)
  int ranges = 0;   // times the range was set after creation
  std::vector<std::string> texts;
  std::vector<int32_t> positions;
  bool destroyed = false;
};

// Every meter created since the framework was last reset, in order.
const std::vector<MeterRecord>& DEMeters();

// A host that draws meters is told of each change, after it is recorded, with the meter's
// record as it then stands (on the thread that changed the meter). Returns the observer
// installed before; an empty function removes it. Kept across framework resets.
enum class MeterEvent { kCreated, kText, kPosition, kRange, kDestroyed };
using MeterObserver = std::function<void(MeterEvent event, const MeterRecord& meter)>;
MeterObserver SetMeterObserver(MeterObserver observer);

}  // namespace vl40::host

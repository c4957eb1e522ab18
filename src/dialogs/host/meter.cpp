// Recorded progress meters.
#include "dialogs/host/meter.h"

#include "dialogs/host/framework_internal.h"
#include "dialogs/host/host_faults.h"

namespace vl40::host {

namespace {

// All meter records in creation order. A destroyed meter's record stays, marked destroyed, until
// detail::ResetMeters clears the vector.
std::vector<MeterRecord>& Meters() {
  static std::vector<MeterRecord> meters;
  return meters;
}

// The single observer slot. An empty std::function means no observer, and Tell then skips the
// call.
MeterObserver& Observer() {
  static MeterObserver observer;
  return observer;
}

void Tell(MeterEvent event, const MeterRecord& meter) {
  if (Observer()) Observer()(event, meter);
}

// Gives the record of a live meter. The handle must resolve through detail::Find to a kMeter
// window, and then the first record with that handle is returned. Any other handle records a
// kBadControl fault naming the operation and gives null, so each caller does nothing.
MeterRecord* Meter(HWND handle, const char* operation) {
  detail::Window* window = detail::Find(handle);
  if (window != nullptr && window->kind == detail::WindowKind::kMeter) {
    for (MeterRecord& meter : Meters()) {
      if (meter.handle == handle) return &meter;
    }
  }
  RecordHostFault(HostFaultKind::kBadControl,
                  std::string(operation) + ": no meter " + std::to_string(handle));
  return nullptr;
}

}  // namespace

HWND DECreateMeterDialog(HWND parent, const char* title, int32_t total, int) {
  auto window = std::make_unique<detail::Window>();
  window->kind = detail::WindowKind::kMeter;
  window->parent = parent;
  window->caption = title != nullptr ? title : "";
  const HWND handle = detail::AddWindow(std::move(window));
  MeterRecord meter;
  meter.handle = handle;
  meter.parent = parent;
  meter.title = title != nullptr ? title : "";
  meter.total = total;
  Meters().push_back(std::move(meter));
  // The observer gets a reference into the vector, which holds only until the next meter is
  // created and the vector may reallocate.
  Tell(MeterEvent::kCreated, Meters().back());
  return handle;
}

void DESetMeterDialogText(HWND handle, const char* text, int) {
  if (MeterRecord* meter = Meter(handle, "DESetMeterDialogText")) {
    meter->texts.emplace_back(text != nullptr ? text : "");
    Tell(MeterEvent::kText, *meter);
  }
}

void DEUpdateMeterDialog(HWND handle, int32_t position, int) {
  if (MeterRecord* meter = Meter(handle, "DEUpdateMeterDialog")) {
    meter->positions.push_back(position);
    Tell(MeterEvent::kPosition, *meter);
  }
}

void DESetMeterDialogRange(HWND handle, int32_t low, int32_t high) {
  if (MeterRecord* meter = Meter(handle, "DESetMeterDialogRange")) {
    meter->low = low;
    meter->total = high;
    ++meter->ranges;
    Tell(MeterEvent::kRange, *meter);
  }
}

void DEDestroyMeterDialog(HWND handle) {
  if (MeterRecord* meter = Meter(handle, "DEDestroyMeterDialog")) {
    // The record is kept and marked, and the window is removed before the observer is told.
    meter->destroyed = true;
    detail::RemoveWindow(handle);
    Tell(MeterEvent::kDestroyed, *meter);
  }
}

const std::vector<MeterRecord>& DEMeters() {
  return Meters();
}

MeterObserver SetMeterObserver(MeterObserver observer) {
  // The old observer is moved out before the new one is stored, so the caller gets it back whole.
  MeterObserver previous = std::move(Observer());
  Observer() = std::move(observer);
  return previous;
}

namespace detail {
void ResetMeters() {
  Meters().clear();
}
}  // namespace detail

}  // namespace vl40::host

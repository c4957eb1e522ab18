// The recorded faults of the headless host.
#include "dialogs/host/host_faults.h"

#include <cstdio>

namespace vl40::host {

namespace {
// The list is a function-local static, so it exists from first use, even during static
// initialisation, and faults pile up until ClearHostFaults empties it.
std::vector<HostFault>& Faults() {
  static std::vector<HostFault> faults;
  return faults;
}

// Gives the label DescribeHostFaults prints before each fault's text; "?" only covers a value
// outside the enumerators.
const char* KindName(HostFaultKind kind) {
  switch (kind) {
    case HostFaultKind::kTrap:
      return "trap";
    case HostFaultKind::kInvalidType:
      return "invalid type";
    case HostFaultKind::kUnhandledMessage:
      return "unhandled message";
    case HostFaultKind::kBadControl:
      return "bad control";
    case HostFaultKind::kUnknownResource:
      return "unknown resource";
    case HostFaultKind::kUnexpectedBox:
      return "unexpected message box";
    case HostFaultKind::kModalLeftOpen:
      return "modal dialog left open";
    case HostFaultKind::kOther:
      return "other";
  }
  return "?";
}
}  // namespace

void RecordHostFault(HostFaultKind kind, std::string text) {
  Faults().push_back(HostFault{kind, std::move(text)});
}

const std::vector<HostFault>& HostFaults() {
  return Faults();
}

// One "kind: text" line per fault in the order recorded, e.g. Tpe(12) yields "invalid type: type
// 12"; an empty string when nothing is recorded.
std::string DescribeHostFaults() {
  std::string out;
  for (const HostFault& fault : Faults()) {
    out += KindName(fault.kind);
    out += ": ";
    out += fault.text;
    out += '\n';
  }
  return out;
}

void ClearHostFaults() {
  Faults().clear();
}

// A null location is recorded as empty text, so the trap still counts as a fault.
void HostTrap(const char* where) {
  RecordHostFault(HostFaultKind::kTrap, where != nullptr ? where : "");
}

void Tpe(int type) {
  RecordHostFault(HostFaultKind::kInvalidType, "type " + std::to_string(type));
}

}  // namespace vl40::host

// Faults the headless host records instead of showing: the trap routine for internal errors,
// grid messages nobody handles, wrong storage type codes, unknown resources, message boxes
// nobody expected, modal dialogs left open. Whoever drives the model (a test, the scenario
// runner) reads them and fails on any.
#pragma once

#include <string>
#include <vector>

namespace vl40::host {

enum class HostFaultKind {
  kTrap,              // the host's trap routine: an internal error of a caller
  kInvalidType,       // an unknown list type reported (Tpe)
  kUnhandledMessage,  // a message number the grid or framework does not know
  kBadControl,        // an unknown window or control, or a storage type code that differs
  kUnknownResource,   // a dialog or string that was never registered
  kUnexpectedBox,     // a message box no rule of the answerer answered
  kModalLeftOpen,     // a modal dialog the driver did not end
  kOther,
};

struct HostFault {
  HostFaultKind kind;
  std::string text;
};

void RecordHostFault(HostFaultKind kind, std::string text);
const std::vector<HostFault>& HostFaults();
// The faults, one a line ("" when there is none), for a test's failure message.
std::string DescribeHostFaults();
void ClearHostFaults();

// The host's trap routine: an internal error at `where` (recorded, the caller goes on).
void HostTrap(const char* where);
// The host's report of an invalid list or ledger type.
void Tpe(int type);

}  // namespace vl40::host

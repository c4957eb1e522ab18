// Opening files "without waiting": while a NoWaitScope lasts, a wait for a file or lock
// another workstation holds ends at once, and the operation fails instead of blocking the
// user-interface thread (the global updates retry later).
#pragma once

#include "develop/record_file.h"

namespace vl40::dialogs {

class NoWaitScope {
 public:
  NoWaitScope() : scope_(&watch_) {}

 private:
  class Watch final : public develop::WaitWatch {
   public:
    const char* StopReason() override { return "opened without waiting"; }
  };
  Watch watch_;
  develop::ScopedWaitWatch scope_;
};

}  // namespace vl40::dialogs

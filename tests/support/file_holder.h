// Another workstation holding a company file: a forked process that opens the file
// exclusively through the record layer, as the accounts program does during some
// operations, and keeps it until the test lets go. Fork it before the test process
// opens the file itself.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <string>

#include "develop/two_process.h"
#include "develop/record_file.h"

namespace vl40::test {

class FileHolder {
 public:
  // A process that is never told to let go ends after `longest_seconds` (the file comes
  // free then, and LetGo reports the abnormal end): a test whose wait does not end as it
  // should fails instead of hanging.
  explicit FileHolder(const std::string& path, unsigned longest_seconds = 20)
      : child_([path, longest_seconds](develop::test::Channel& channel) {
          alarm(longest_seconds);
          develop::RecordFile file;
          develop::InitialiseFile(&file);
          develop::SetPathName(&file, path);
          if (develop::FileOpen(&file, develop::kFileReadWrite, platform::kShareExclusive) != 1) {
            return 1;
          }
          channel.Send('h');
          channel.Receive();  // until the test lets go, or ends
          develop::FileClose(&file);
          return 0;
        }) {
    held_ = child_.started() && child_.channel().Receive() == 'h';
  }

  // Whether the other process holds the file now.
  bool held() const { return held_; }
  // Lets go of the file and waits for the other process to end: its exit code, 0 when
  // it held the file and let go of it normally. Told in so many words: a program the
  // test started meanwhile may have inherited the channel, which then never closes.
  int LetGo() {
    // A process that ended by itself cannot read: the write must not end the test.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    child_.channel().Send('r');
    sigaction(SIGPIPE, &previous, nullptr);
    return child_.Wait();
  }

 private:
  develop::test::ChildProcess child_;
  bool held_ = false;
};

}  // namespace vl40::test

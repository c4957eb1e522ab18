// The host session behind the page: one thread owns the host and the dialog library (they
// are not made for threads) and carries out the page's commands one at a time; the web
// server's threads hand commands over and wait for the answer.
//
// A command may end in something that waits for the person: a message box, or a modal
// dialog (a pop-up list) running its own loop. The host thread then shows what is on the
// screen and waits for the next command in that inner loop, as a modal loop waits for
// input; the command that opened the box is answered with the screen showing the box. While
// a box is open only its answer is taken; while a modal dialog is open only commands to it.
//
// Every answer is JSON: {"ok":..., "error":..., "result":..., "screen":{...}} where the
// screen lists the open windows with their controls (positions in dialog units), the grids'
// columns and the rows in view, the open message box and the open meters.
//
// Meters: a command may run a while with a meter open (an export). The host thread keeps a
// copy of the open meters as they change, and the "progress" command is answered from that
// copy on the caller's thread at once, without waiting for the host thread:
// {"ok":true,"meters":[{"handle","parent","title","text","low","total","position"}]}.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "dialogs/host/meter.h"
#include "dialogs/webhost/host_windows.h"

namespace vl40::webhost {

// One command of the page, already parsed (request_handler.cpp).
struct HostCommand {
  std::string op;
  int64_t window = 0;
  int64_t control = 0;
  int64_t row = 0;
  int64_t count = 0;
  int64_t column = 0;
  int64_t index = 0;
  int64_t answer = 0;
  int64_t listType = 0;
  bool extend = false;
  std::string text;  // UTF-8
};

struct HostReply {
  int status = 200;
  std::string json;
};

// The operations the session knows (the request handler refuses others).
bool IsHostOperation(const std::string& op);
// The most rows the page may ask a grid for at once, and the longest text it may type.
constexpr int64_t kMaxRowsAsked = 200;
constexpr size_t kMaxTypedText = 255;

class HostSession {
 public:
  explicit HostSession(ListWindowOpener openList);
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // On the thread that owns the host, with the company open: opens the main window and
  // carries out commands until Stop. Message boxes are asked of the page meanwhile.
  void Serve();
  // From any thread: Serve returns (an open box takes its cancel-like answer, a modal
  // dialog is cancelled).
  void Stop();
  // From any thread: hands the command over and waits for the host thread to carry it out
  // (or to wait for the person). 503 when the host is stopping or did not answer in time.
  HostReply Submit(HostCommand command, std::chrono::milliseconds wait);

  // An open meter as last seen.
  struct MeterView {
    HWND handle = 0;
    HWND parent = 0;
    std::string title;
    std::string text;
    int32_t low = 0;
    int32_t total = 0;
    int32_t position = 0;
  };

 private:
  enum class Wait { kTop, kBox, kModal };
  struct Queued {
    uint64_t sequence;
    HostCommand command;
  };
  // Shows the screen and waits for a command; false when stopping.
  bool NextCommand(Queued* out);
  void Publish();
  // Carries out a command at the top or in a modal dialog's loop.
  void Execute(const Queued& queued, Wait context);
  void Finish(uint64_t sequence, int status, const std::string& error,
              const std::string& resultJson);
  int AskBox(int kind, const std::string& text, const std::string& caption);
  bool DriveModal(HWND dialog);
  std::string Screen();
  // Host thread: a meter changed.
  void MeterChanged(host::MeterEvent event, const host::MeterRecord& meter);
  // Any thread: the open meters as JSON (an array).
  std::string MetersJson();

  ListWindowOpener openList_;
  HWND mainWindow_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Queued> queue_;
  uint64_t nextSequence_ = 1;
  uint64_t started_ = 0;    // the last command taken by the host thread
  uint64_t published_ = 0;  // the screen below is as it was after command `published_` began
  std::string screen_;
  struct Finished {
    int status;
    std::string error;
    std::string result;
  };
  std::map<uint64_t, Finished> finished_;
  bool stopping_ = false;
  bool serving_ = false;

  // The open meters, in the order they were opened (their own lock: the progress poll
  // never waits for the host thread's work).
  std::mutex meterMutex_;
  std::vector<MeterView> meters_;

  // Host thread only.
  Wait context_ = Wait::kTop;
  HWND modal_ = 0;
  struct PendingBox {
    bool open = false;
    int kind = 0;
    std::string text;
    std::string caption;
  } box_;
};

}  // namespace vl40::webhost

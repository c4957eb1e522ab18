// The host session (see host_session.h).
#include "dialogs/webhost/host_session.h"

#include <algorithm>
#include <set>

#include "develop/stored_text.h"
#include "dialogs/host/de_dialog.h"
#include "dialogs/host/de_driver.h"
#include "dialogs/host/framework_internal.h"
#include "dialogs/host/grid.h"
#include "dialogs/host/host_faults.h"
#include "dialogs/host/message_box.h"
#include "dialogs/host/message_loop.h"
#include "dialogs/webhost/json_writer.h"

namespace vl40::webhost {

namespace {

namespace detail = host::detail;

// The operation names the host session carries out; IsHostOperation accepts a command only when
// its op matches one of these exactly, case included.
constexpr const char* kOperations[] = {
    "state",    "open",   "click",  "type", "leave", "confirm",  "list",   "choose",  "close",
    "activate", "scroll", "header", "key",  "row",   "dblclick", "answer", "progress"};

// What the page shows of stored text (Windows-1252) and what it types (UTF-8).
std::string Shown(std::string_view stored) {
  return develop::StoredToUtf8(stored);
}
std::string Stored(const std::string& utf8) {
  // Text that is not valid UTF-8 is passed on unchanged rather than converted, so bytes already in
  // the stored encoding survive.
  return develop::IsUtf8(utf8) ? develop::Utf8ToStored(utf8) : utf8;
}

const char* KindName(host::DEControlKind kind) {
  switch (kind) {
    case host::DEControlKind::kStatic:
      return "static";
    case host::DEControlKind::kEdit:
      return "edit";
    case host::DEControlKind::kButton:
      return "button";
    case host::DEControlKind::kCheckBox:
      return "check";
    case host::DEControlKind::kRadio:
      return "radio";
    case host::DEControlKind::kCombo:
      return "combo";
    case host::DEControlKind::kGrid:
      return "grid";
    case host::DEControlKind::kIcon:
      return "icon";
    case host::DEControlKind::kStorage:
      return "storage";
  }
  // Reached only for a kind value outside the enumerators, which is then reported as a plain
  // static control.
  return "static";
}

// The buttons of a box kind: their answer ids and captions.
std::vector<std::pair<int, const char*>> BoxButtons(int kind) {
  // The financial-year box offers the same Yes and No as a yes/no box; any kind not listed here
  // gets a single OK, and AskBox only accepts an answer id found in this list.
  switch (kind) {
    case host::kMsgBoxOkCancel:
      return {{host::kAnswerOk, "OK"}, {host::kAnswerCancel, "Cancel"}};
    case host::kMsgBoxYesNo:
    case host::kMsgBoxFinancialYear:
      return {{host::kAnswerYes, "Yes"}, {host::kAnswerNo, "No"}};
    case host::kMsgBoxYesNoCancel:
      return {{host::kAnswerYes, "Yes"}, {host::kAnswerNo, "No"}, {host::kAnswerCancel, "Cancel"}};
    default:
      return {{host::kAnswerOk, "OK"}};
  }
}

void WriteRect(JsonWriter& json, const host::DERect& rect) {
  json.Key("x").Int(rect.x).Key("y").Int(rect.y).Key("width").Int(rect.width);
  json.Key("height").Int(rect.height);
}

// Only rows inside the current view that the grid already holds are written, so the "rows" array
// can have gaps; each row's "selected" comes from the selection set, and "selected" at grid level
// is the size of that set.
void WriteGrid(JsonWriter& json, const detail::Window& control) {
  const detail::GridModel& grid = *control.grid;
  json.Key("grid").BeginObject();
  json.Key("columns").BeginArray();
  for (const detail::GridColumn& column : grid.columns) {
    json.BeginObject().Key("title").String(Shown(column.title)).Key("width").Int(column.width);
    json.Key("visible").Bool(column.visible).EndObject();
  }
  json.EndArray();
  json.Key("rowCount").Int(grid.rowCount).Key("current").Int(grid.current);
  json.Key("sortColumn").Int(grid.sortColumn).Key("sortOrder").Int(grid.sortOrder);
  json.Key("sortShown").Bool(grid.markShown > 0);
  json.Key("selected").Int(static_cast<int64_t>(grid.selection.size()));
  json.Key("first").Int(grid.viewFirst).Key("count").Int(grid.viewCount);
  json.Key("rows").BeginArray();
  // The view is cut at the row count: with rowCount 10, viewFirst 8 and viewCount 5, last is 10
  // and only rows 8 and 9 are written.
  const int32_t last = std::min(grid.rowCount, grid.viewFirst + grid.viewCount);
  for (int32_t row = std::max(0, grid.viewFirst); row < last; ++row) {
    const auto held = grid.rows.find(row);
    if (held == grid.rows.end()) continue;
    json.BeginObject().Key("row").Int(row).Key("cells").BeginArray();
    for (const std::string& cell : held->second.cells) json.String(Shown(cell));
    json.EndArray().Key("selected").Bool(grid.selection.count(row) > 0).EndObject();
  }
  json.EndArray();
  json.EndObject();
}

// The dialog `window` is, or is owned by, `owner`.
bool IsOwnedBy(HWND window, HWND owner) {
  // The walk starts at the window itself, so a modal dialog counts as owned by itself, and ends at
  // handle 0.
  for (HWND at = window; at != 0; at = host::GetDEDialogParent(at))
    if (at == owner) return true;
  return false;
}

// A grid shows the rows in its view: a grid that has not been painted yet (a list just
// opened) or whose view holds rows it was never given asks its owner for them, as a grid
// coming into sight does.
void FillGridViews() {
  // Only grids with virtual rows are checked; one missing row in the view is enough to ask for the
  // whole view range again.
  std::vector<HWND> dialogs;
  detail::CollectDialogs(dialogs);
  std::vector<std::pair<HWND, std::pair<int32_t, int32_t>>> wanted;
  for (const HWND hwnd : dialogs) {
    const detail::Window* window = detail::FindDialog(hwnd);
    if (window == nullptr) continue;
    for (const HWND controlHandle : window->controls) {
      const detail::Window* control = detail::Find(controlHandle);
      if (control == nullptr || !control->grid || !control->grid->virtualRows) continue;
      const detail::GridModel& grid = *control->grid;
      const int32_t first = std::max(0, grid.viewFirst);
      // For an empty grid last is -1, so the loop never runs and nothing is asked for.
      const int32_t last = std::min(grid.rowCount, first + grid.viewCount) - 1;
      for (int32_t row = first; row <= last; ++row) {
        if (grid.rows.count(row) == 0) {
          wanted.push_back({controlHandle, {first, last}});
          break;
        }
      }
    }
  }
  // Painted after the walk: painting may open or close windows.
  for (const auto& [grid, range] : wanted)
    if (detail::Find(grid) != nullptr) host::DEGridScrollTo(grid, range.first, range.second);
}

}  // namespace

// Lets the caller reject an op before it is queued; Execute still answers an op it does not handle
// with "unknown operation".
bool IsHostOperation(const std::string& op) {
  return std::find(std::begin(kOperations), std::end(kOperations), op) != std::end(kOperations);
}

// Wraps the opener so that Execute's "open" and anything else calling openList_ share the
// placement; a null opener yields handle 0.
HostSession::HostSession(ListWindowOpener openList)
    : openList_([open = std::move(openList)](int32_t listType) -> HWND {
        // Every list window, however opened, comes up beside the main window.
        const HWND window = open ? open(listType) : 0;
        if (window != 0) PlaceNewWindow(window);
        return window;
      }) {}

HostSession::~HostSession() {
  Stop();
}

// Wakes every waiter: Submit callers return 503, and NextCommand returns false so Serve, AskBox
// and DriveModal unwind.
void HostSession::Stop() {
  const std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
}

// Runs on the caller's thread; the host thread does the work and this call only queues the command
// and waits up to `wait` for a screen published after the command began.
HostReply HostSession::Submit(HostCommand command, std::chrono::milliseconds wait) {
  if (command.op == "progress") {
    // Answered here and now, whatever the host thread is doing.
    return {200, "{\"ok\":true,\"meters\":" + MetersJson() + "}"};
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopping_ || !serving_) return {503, R"({"ok":false,"error":"the host is not running"})"};
  // Sequences rise by one per command, which is what lets a single published_ value mark every
  // command up to it as seen.
  const uint64_t sequence = nextSequence_++;
  queue_.push_back(Queued{sequence, std::move(command)});
  changed_.notify_all();
  // published_ is raised to started_ in Publish, so the wait ends once the host thread has started
  // this command (or a later one) and then run out of queued work.
  changed_.wait_for(lock, wait, [&] { return stopping_ || published_ >= sequence; });
  // A command taken by the host thread but not yet published is no longer in the queue; its later
  // Finish is kept in finished_ until the 1000-entry limit drops it.
  if (published_ < sequence) {
    // Not carried out: taken back when it has not begun.
    const auto waiting = std::find_if(queue_.begin(), queue_.end(),
                                      [&](const Queued& q) { return q.sequence == sequence; });
    if (waiting != queue_.end()) queue_.erase(waiting);
    return {503, stopping_ ? R"({"ok":false,"error":"the host is stopping"})"
                           : R"({"ok":false,"error":"the host is busy; try again"})"};
  }
  JsonWriter json;
  json.BeginObject();
  HostReply reply;
  // A command that opened a message box or modal dialog has started but has no Finish yet, which
  // is how the waiting reply below arises.
  const auto done = finished_.find(sequence);
  if (done != finished_.end()) {
    reply.status = done->second.status;
    json.Key("ok").Bool(done->second.status == 200);
    if (!done->second.error.empty()) json.Key("error").String(done->second.error);
    json.Key("result").Raw(done->second.result);
    finished_.erase(done);
  } else {
    // Still going on: it waits for the person (a message box or a modal dialog).
    json.Key("ok").Bool(true).Key("waiting").Bool(true);
  }
  json.Key("screen").Raw(screen_);
  json.EndObject();
  reply.json = json.str();
  return reply;
}

// Called on the host thread for every command, including those refused while a box is open.
void HostSession::Finish(uint64_t sequence, int status, const std::string& error,
                         const std::string& resultJson) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // An empty result is stored as "null" so that Submit's Raw write still yields valid JSON.
  finished_[sequence] = Finished{status, error, resultJson.empty() ? "null" : resultJson};
  // Answers nobody waits for any more (their request gave up) are dropped in time.
  while (finished_.size() > 1000) finished_.erase(finished_.begin());
}

// Called on the host thread only when the queue is empty; the screen is built before the mutex is
// taken because it reads host windows.
void HostSession::Publish() {
  // Grids due a repaint paint now, except under a message box, where the library is in the
  // middle of something and the rows already held are shown.
  if (context_ != Wait::kBox) {
    detail::PaintDirtyGrids();
    FillGridViews();
  }
  std::string screen = Screen();
  const std::lock_guard<std::mutex> lock(mutex_);
  screen_ = std::move(screen);
  // Marks every command with a sequence up to started_ as published, waking their Submit calls
  // together.
  published_ = started_;
  changed_.notify_all();
}

// Queued commands are taken one after another without publishing; the screen is published only
// when the queue runs dry, and then the thread sleeps until a command or Stop arrives.
bool HostSession::NextCommand(Queued* out) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_) return false;
    if (!queue_.empty()) {
      *out = std::move(queue_.front());
      queue_.pop_front();
      started_ = out->sequence;
      return true;
    }
  }
  // Publish runs outside the lock; a command queued meanwhile makes the wait below return at once.
  Publish();
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
  if (stopping_) return false;
  *out = std::move(queue_.front());
  queue_.pop_front();
  started_ = out->sequence;
  return true;
}

// The host thread's loop: it swaps in the box prompt, modal driver and meter observer, opens the
// main window, and runs commands until Stop, then puts every hook back as it found it.
void HostSession::Serve() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    serving_ = true;
  }
  const host::MsgBoxPrompt previousPrompt = host::SetMsgBoxPrompt(
      [this](const host::ShownMsgBox& box) { return AskBox(box.kind, box.text, box.caption); });
  const host::DEModalDriver previousDriver =
      host::SetDEModalDriver([this](HWND dialog) { return DriveModal(dialog); });
  // The meters are copied for the poll; an observer installed before is still told.
  host::MeterObserver previousObserver;
  // The lambda holds previousObserver by reference; that is valid because the observer is replaced
  // by the saved one before Serve returns.
  previousObserver = host::SetMeterObserver(
      [this, &previousObserver](host::MeterEvent event, const host::MeterRecord& meter) {
        MeterChanged(event, meter);
        if (previousObserver) previousObserver(event, meter);
      });
  mainWindow_ = OpenMainWindow(openList_);
  Queued queued;
  // Messages are pumped after each command so that windows react before the next one is taken.
  while (NextCommand(&queued)) {
    Execute(queued, Wait::kTop);
    host::DEPumpMessages();
  }
  // Hooks are restored in the reverse order of installation, and the meter copies are cleared so a
  // later poll shows none.
  host::SetMeterObserver(std::move(previousObserver));
  {
    const std::lock_guard<std::mutex> lock(meterMutex_);
    meters_.clear();
  }
  host::SetDEModalDriver(previousDriver);
  host::SetMsgBoxPrompt(previousPrompt);
  const std::lock_guard<std::mutex> lock(mutex_);
  serving_ = false;
  changed_.notify_all();
}

// Keeps one view per meter handle: a new handle is appended, a destroyed one removed, and the
// displayed text is the meter's latest text.
void HostSession::MeterChanged(host::MeterEvent event, const host::MeterRecord& meter) {
  const std::lock_guard<std::mutex> lock(meterMutex_);
  auto view = std::find_if(meters_.begin(), meters_.end(),
                           [&](const MeterView& v) { return v.handle == meter.handle; });
  if (event == host::MeterEvent::kDestroyed) {
    if (view != meters_.end()) meters_.erase(view);
    return;
  }
  if (view == meters_.end()) {
    meters_.push_back(MeterView{meter.handle, meter.parent, meter.title, {}, 0, 0, 0});
    view = std::prev(meters_.end());
  }
  // Any event other than a range or position change (with positions recorded) leaves the shown
  // position as it was.
  view->low = meter.low;
  view->total = meter.total;
  view->text = meter.texts.empty() ? std::string() : meter.texts.back();
  // A range set anew puts the bar back at its start.
  if (event == host::MeterEvent::kRange || meter.positions.empty())
    view->position = meter.low;
  else if (event == host::MeterEvent::kPosition)
    view->position = meter.positions.back();
}

// Takes only meterMutex_, so Submit can answer a progress poll while the host thread holds mutex_
// or is busy.
std::string HostSession::MetersJson() {
  JsonWriter json;
  json.BeginArray();
  const std::lock_guard<std::mutex> lock(meterMutex_);
  for (const MeterView& meter : meters_) {
    json.BeginObject().Key("handle").Int(meter.handle).Key("parent").Int(meter.parent);
    json.Key("title").String(Shown(meter.title)).Key("text").String(Shown(meter.text));
    json.Key("low").Int(meter.low).Key("total").Int(meter.total);
    json.Key("position").Int(meter.position).EndObject();
  }
  json.EndArray();
  return json.str();
}

// Stands in for a message box: the host thread stays here, publishing the box in the screen, until
// a valid answer arrives; the outer context and box are saved so a box raised inside another is
// restored correctly.
int HostSession::AskBox(int kind, const std::string& text, const std::string& caption) {
  const Wait outer = context_;
  const PendingBox outerBox = box_;
  context_ = Wait::kBox;
  box_ = PendingBox{true, kind, text, caption};
  // Returned unchanged when the session stops before anyone answers.
  int answer = host::CancelLikeAnswer(kind);
  Queued queued;
  while (NextCommand(&queued)) {
    // Every other command is refused with 409 without being carried out, and the loop goes on
    // waiting.
    if (queued.command.op != "answer") {
      Finish(queued.sequence, 409, "a message box is open: answer it first", "");
      continue;
    }
    // An answer id not among the box kind's buttons is refused with 400 and the box stays open.
    const auto buttons = BoxButtons(kind);
    const bool valid = std::any_of(buttons.begin(), buttons.end(), [&](const auto& button) {
      return button.first == queued.command.answer;
    });
    if (!valid) {
      Finish(queued.sequence, 400, "the box has no such button", "");
      continue;
    }
    answer = static_cast<int>(queued.command.answer);
    Finish(queued.sequence, 200, "", "");
    break;
  }
  box_ = outerBox;
  context_ = outer;
  return answer;
}

// Carries out a single queued command inside the modal dialog per call, with Execute limited to
// that dialog and its owned windows; it returns false once the session is stopping.
bool HostSession::DriveModal(HWND dialog) {
  const Wait outer = context_;
  const HWND outerModal = modal_;
  context_ = Wait::kModal;
  modal_ = dialog;
  Queued queued;
  const bool going = NextCommand(&queued);
  if (going) Execute(queued, Wait::kModal);
  modal_ = outerModal;
  context_ = outer;
  return going;
}

// Checks run in a fixed order: ops that need no window, then the window, then the control, then
// the grid and finally the row, each failure finishing the command with its status.
void HostSession::Execute(const Queued& queued, Wait context) {
  const HostCommand& command = queued.command;
  const uint64_t sequence = queued.sequence;
  auto fail = [&](int status, const std::string& why) { Finish(sequence, status, why, ""); };
  auto done = [&](const std::string& result = "") { Finish(sequence, 200, "", result); };

  // Does nothing itself; its reply carries the freshly published screen.
  if (command.op == "state") return done();
  // A real answer is taken by AskBox, so one reaching here has no box to go to.
  if (command.op == "answer") return fail(409, "no message box is open");
  if (command.op == "open") {
    if (context != Wait::kTop) return fail(409, "a modal window is open");
    const HWND list = openList_ ? openList_(static_cast<int32_t>(command.listType)) : 0;
    if (list == 0)
      return fail(400, "list type " + std::to_string(command.listType) + " has no list window");
    return done(JsonWriter().BeginObject().Key("window").Int(list).EndObject().str());
  }

  // The handle must fit in 1..UINT32_MAX before the cast to HWND.
  if (command.window <= 0 || command.window > UINT32_MAX) return fail(400, "no such window");
  const auto window = static_cast<HWND>(command.window);
  if (!host::IsDEDialog(window)) return fail(400, "no such window");
  // While a modal dialog is being driven, commands to windows outside its ownership chain are
  // refused.
  if (context == Wait::kModal && !IsOwnedBy(window, modal_))
    return fail(409, "a modal window is open");
  if (command.op == "activate") {
    host::DEActivate(window);
    return done();
  }
  if (command.op == "close") {
    // Closing sends the cancel command, so the dialog's own cancel handling decides what happens.
    if (window == mainWindow_) return fail(400, "the main window stays open");
    host::DESendCommand(window, host::kIdCancel);
    return done();
  }

  if (command.control < INT32_MIN || command.control > INT32_MAX)
    return fail(400, "no such control");
  const int controlId = static_cast<int>(command.control);
  detail::Window* control = detail::FindControl(window, controlId);
  // Storage controls are refused just as Screen leaves them out.
  if (control == nullptr || control->controlKind == host::DEControlKind::kStorage)
    return fail(400, "no such control");

  if (command.op == "click") {
    return host::DEClick(window, controlId) ? done() : fail(400, "the control cannot be clicked");
  }
  if (command.op == "type") {
    // The length is checked on the UTF-8 text before conversion to the stored encoding.
    if (command.text.size() > kMaxTypedText) return fail(400, "the text is too long");
    return host::DETypeText(window, controlId, Stored(command.text))
               ? done()
               : fail(400, "the control takes no text");
  }
  if (command.op == "leave") {
    return host::DELeaveField(window, controlId) ? done() : fail(400, "no such field");
  }
  if (command.op == "confirm") {
    return host::DEConfirmField(window, controlId) ? done() : fail(400, "no such field");
  }
  if (command.op == "list") {
    return host::DERequestList(window, controlId) ? done() : fail(400, "the field has no list");
  }
  if (command.op == "choose") {
    if (command.index < 0 || command.index >= host::DEComboCount(window, controlId))
      return fail(400, "no such entry");
    return host::DEChooseEntry(window, controlId, static_cast<int>(command.index))
               ? done()
               : fail(400, "the control has no entries");
  }

  // Grid operations.
  if (control->controlKind != host::DEControlKind::kGrid || !control->grid)
    return fail(400, "the control is no grid");
  const HWND grid = control->hwnd;
  const int32_t rowCount = control->grid->rowCount;
  const auto columnCount = static_cast<int64_t>(control->grid->columns.size());
  if (command.op == "scroll") {
    if (command.row < 0 || command.count < 1 || command.count > kMaxRowsAsked)
      return fail(400, "rows out of range");
    // The first row is clamped to the last row: with rowCount 50, row 80 and count 20 the scroll
    // asks for rows 49 to 68; an empty grid scrolls from row 0.
    const int64_t first = std::min<int64_t>(command.row, std::max(0, rowCount - 1));
    host::DEGridScrollTo(grid, static_cast<int32_t>(first),
                         static_cast<int32_t>(first + command.count - 1));
    return done();
  }
  if (command.op == "header") {
    if (command.column < 0 || command.column >= columnCount) return fail(400, "no such column");
    host::DEGridClickHeader(grid, static_cast<int>(command.column));
    return done();
  }
  if (command.op == "key") {
    if (command.text.empty() || command.text.size() > kMaxTypedText)
      return fail(400, "nothing to type");
    host::DEGridTypeAhead(grid, Stored(command.text));
    return done();
  }
  // Row-based ops need an existing row; scroll, header and key above do not.
  if (command.row < 0 || command.row >= rowCount) return fail(400, "no such row");
  const auto row = static_cast<int32_t>(command.row);
  if (command.op == "row") {
    host::DEGridClickRow(grid, row, command.extend);
    return done();
  }
  if (command.op == "dblclick") {
    host::DEGridDoubleClickRow(grid, row);
    const int32_t listType = host::GetDEDialogType(window);
    HWND opened = 0;
    // A record window is opened only at top level and for list types that have one; otherwise the
    // reply's window is 0.
    if (context == Wait::kTop && host::IsDEDialog(window) && HasRecordWindow(listType)) {
      const uint32_t record = host::DEGridRequestRecord(grid);
      opened = OpenRecordWindow(listType, record);
    }
    return done(JsonWriter().BeginObject().Key("window").Int(opened).EndObject().str());
  }
  // Any op that reached this point without matching ends here.
  fail(400, "unknown operation");
}

// Builds the whole page state as JSON on the host thread: windows without tab pages, their visible
// controls, the open box, meters and the latest faults.
std::string HostSession::Screen() {
  JsonWriter json;
  json.BeginObject();
  json.Key("main").Int(mainWindow_).Key("active").Int(host::DEGetActiveDialog());
  // Non-zero only while DriveModal is carrying out a command.
  json.Key("modal").Int(context_ == Wait::kModal ? modal_ : 0);
  json.Key("windows").BeginArray();
  std::vector<HWND> dialogs;
  detail::CollectDialogs(dialogs);
  for (const HWND hwnd : dialogs) {
    const detail::Window* window = detail::FindDialog(hwnd);
    if (window == nullptr || window->dialogKind == host::kDEKindTabPage) continue;
    json.BeginObject();
    json.Key("handle").Int(hwnd).Key("id").Int(window->dialogId);
    json.Key("caption").String(Shown(window->caption));
    json.Key("modal").Bool(host::IsModalDEKind(window->dialogKind));
    json.Key("type").Int(window->type).Key("focus").Int(window->focus);
    WriteRect(json, window->rect);
    json.Key("controls").BeginArray();
    // Storage controls and invisible controls are left out of each window's list.
    for (const HWND controlHandle : window->controls) {
      const detail::Window* control = detail::Find(controlHandle);
      if (control == nullptr || control->controlKind == host::DEControlKind::kStorage ||
          !control->visible)
        continue;
      json.BeginObject()
          .Key("id")
          .Int(control->id)
          .Key("kind")
          .String(KindName(control->controlKind));
      WriteRect(json, control->rect);
      json.Key("text").String(Shown(control->text)).Key("enabled").Bool(control->enabled);
      if (control->controlKind == host::DEControlKind::kCheckBox ||
          control->controlKind == host::DEControlKind::kRadio)
        json.Key("checked").Bool(control->checked);
      if (control->controlKind == host::DEControlKind::kCombo) {
        json.Key("entries").BeginArray();
        for (const detail::ComboEntry& entry : control->combo) json.String(Shown(entry.text));
        json.EndArray().Key("chosen").Int(control->comboSelection);
      }
      if (control->controlKind == host::DEControlKind::kGrid && control->grid)
        WriteGrid(json, *control);
      json.EndObject();
    }
    json.EndArray().EndObject();
  }
  json.EndArray();
  json.Key("box");
  // The buttons come from BoxButtons, so the page offers exactly the answers AskBox accepts.
  if (box_.open) {
    json.BeginObject().Key("kind").Int(box_.kind).Key("text").String(Shown(box_.text));
    json.Key("caption").String(Shown(box_.caption)).Key("buttons").BeginArray();
    for (const auto& [id, label] : BoxButtons(box_.kind))
      json.BeginObject().Key("answer").Int(id).Key("label").String(label).EndObject();
    json.EndArray().EndObject();
  } else {
    json.Null();
  }
  json.Key("meters").Raw(MetersJson());
  const auto& faults = host::HostFaults();
  json.Key("faults").BeginArray();
  // Only the last five faults are sent: with 12 recorded, texts 7 to 11 are written and faultCount
  // is 12.
  for (size_t i = faults.size() > 5 ? faults.size() - 5 : 0; i < faults.size(); ++i)
    json.String(Shown(faults[i].text));
  json.EndArray().Key("faultCount").Int(static_cast<int64_t>(faults.size()));
  json.EndObject();
  return json.str();
}

}  // namespace vl40::webhost

// The headless file dialogs (see file_dialog.h).
#include "dialogs/host/file_dialog.h"

#include <deque>
#include <filesystem>
#include <system_error>
#include <utility>

#include "dialogs/host/host_faults.h"
#include "dialogs/host/message_box.h"

namespace vl40::host {

namespace {

namespace fs = std::filesystem;

// Answers queued by AnswerFileDialog, oldest at the front. Each RunFileDialog takes exactly one,
// and a nullopt entry stands for the user pressing Cancel.
std::deque<std::optional<std::string>>& Answers() {
  static std::deque<std::optional<std::string>> answers;
  return answers;
}

// Every request passed to RunFileDialog, in call order, kept until ClearShownFileDialogs. It is
// recorded before the answer queue is looked at, so a dialog that opened with no answer is listed
// too.
std::vector<FileDialogRequest>& Shown() {
  static std::vector<FileDialogRequest> shown;
  return shown;
}

// The colour-scheme switch. It starts on, and only VNSSetEnabled and VNSIsEnabled touch it.
bool& SchemeHook() {
  static bool enabled = true;
  return enabled;
}

}  // namespace

void AnswerFileDialog(std::optional<std::string> name) {
  Answers().push_back(std::move(name));
}

size_t ClearFileDialogAnswers() {
  const size_t left = Answers().size();
  Answers().clear();
  return left;
}

std::optional<std::string> RunFileDialog(const FileDialogRequest& request) {
  Shown().push_back(request);
  auto& answers = Answers();
  if (answers.empty()) {
    RecordHostFault(HostFaultKind::kOther,
                    "the file dialog \"" + request.title + "\" opened with no answer given");
    return std::nullopt;
  }
  // The answer is used up even when it turns out to be a cancel. An empty typed name counts as a
  // cancel, the same as nullopt.
  const std::optional<std::string> typed = std::move(answers.front());
  answers.pop_front();
  if (!typed || typed->empty()) return std::nullopt;

  // Example: initialFolder "/data", typed "acct", defaultExtension "SLC" gives "/data/acct.SLC". A
  // typed "../x.txt" keeps its own extension and normalizes to "/x.txt".
  fs::path path(*typed);
  if (path.is_relative()) path = fs::path(request.initialFolder) / path;
  if (!path.has_extension() && !request.defaultExtension.empty())
    path += "." + request.defaultExtension;
  path = path.lexically_normal();
  const std::string shown = path.string();
  std::error_code error;
  // The error_code overloads keep filesystem errors from throwing. A parent folder that cannot be
  // examined reports false here, so it is treated as missing.
  if (request.pathMustExist && !fs::is_directory(path.parent_path(), error)) {
    const std::string text = shown + "\nPath does not exist.\nCheck the path and try again.";
    MsgBox(request.owner, kMsgBoxWarning, text.c_str(), request.title.c_str());
    return std::nullopt;
  }
  // Computed once and shared by both checks below. An error while checking also yields false, that
  // is, "does not exist".
  const bool exists = fs::exists(path, error);
  if (request.fileMustExist && !exists) {
    const std::string text = shown + "\nFile not found.\nCheck the file name and try again.";
    MsgBox(request.owner, kMsgBoxWarning, text.c_str(), request.title.c_str());
    return std::nullopt;
  }
  // The overwrite question is only asked for a Save with the prompt requested. Any answer other
  // than Yes cancels the whole dialog.
  if (request.save && request.overwritePrompt && exists) {
    const std::string text =
        path.filename().string() + " already exists.\nDo you want to replace it?";
    if (MsgBox(request.owner, kMsgBoxYesNo, text.c_str(), request.title.c_str()) != kAnswerYes)
      return std::nullopt;
  }
  return shown;
}

const std::vector<FileDialogRequest>& ShownFileDialogs() {
  return Shown();
}

void ClearShownFileDialogs() {
  Shown().clear();
}

void VNSSetEnabled(bool enabled) {
  SchemeHook() = enabled;
}

bool VNSIsEnabled() {
  return SchemeHook();
}

}  // namespace vl40::host

// The common Open and Save file dialogs, headless: whoever plays the user (a test, the
// scenario runner) says beforehand what the user types into the file name box, or that the
// user cancels, and each dialog that opens takes the oldest answer given. A dialog that
// opens with no answer waiting is a host fault and is cancelled. The checks the dialog's
// options ask for are made as the real dialog makes them, with its boxes: a file that must
// exist and does not, and (for saving) a file that exists when the caller asked for the
// overwrite prompt.
//
// Also the colour-scheme library's hook, which callers switch off while a file dialog is
// open (VNSSetEnabled); the stand-in only remembers the switch.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dialogs/host/host_types.h"

namespace vl40::host {

struct FileDialogRequest {
  HWND owner = 0;
  bool save = false;  // Save dialog, else Open
  std::string title;
  // The filter as its pairs: description, pattern ("Criteria (*.SLC)", "*.SLC").
  std::vector<std::pair<std::string, std::string>> filters;
  std::string defaultExtension;  // added to a typed name without one
  std::string initialFolder;
  std::string templateName;  // the caller's dialog template, "" for none
  bool overwritePrompt = false;
  bool fileMustExist = false;
  bool pathMustExist = false;
};

// Queues what the user will do in the next file dialog: type `name` (relative to the
// dialog's folder, or a full path) and press OK, or cancel (nullopt).
void AnswerFileDialog(std::optional<std::string> name);
// Forgets the answers not taken yet; how many there were.
size_t ClearFileDialogAnswers();

// Runs a file dialog: the full path chosen (the typed name in the dialog's folder, the
// default extension added when the name has none), or nullopt when the user cancels,
// a check fails, or no answer was given.
std::optional<std::string> RunFileDialog(const FileDialogRequest& request);
// Every file dialog run since the last clear (tests).
const std::vector<FileDialogRequest>& ShownFileDialogs();
void ClearShownFileDialogs();

// The colour-scheme hook: on unless switched off.
void VNSSetEnabled(bool enabled);
bool VNSIsEnabled();

}  // namespace vl40::host

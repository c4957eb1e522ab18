// Message boxes and the folder browser answered from a list of lines (see prompts.h).
#include "updater/prompts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "platform/windows_path.h"

namespace vl40::updater {

namespace {

// ASCII letters only; every other byte is compared as it stands.
char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Strings of different lengths never match, so "okay" is not taken for "ok".
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// The button an answer names, when it is one of the style's buttons.
std::optional<BoxButton> ButtonOf(const std::string& answer, BoxStyle style) {
  // Only the style's own buttons are candidates: "yes" given to an OK/Cancel box finds no match
  // and the caller keeps the cancel-like choice.
  std::vector<BoxButton> buttons;
  switch (style) {
    case BoxStyle::kOk:
      buttons = {BoxButton::kOk};
      break;
    case BoxStyle::kOkCancel:
      buttons = {BoxButton::kOk, BoxButton::kCancel};
      break;
    case BoxStyle::kYesNo:
      buttons = {BoxButton::kYes, BoxButton::kNo};
      break;
    case BoxStyle::kRetryCancel:
      buttons = {BoxButton::kRetry, BoxButton::kCancel};
      break;
  }
  for (BoxButton button : buttons)
    if (SameIgnoringCase(answer, AnswerWord(button))) return button;
  return std::nullopt;
}

// The folder an answer "folder <path>" picks, when the real browser could have handed
// it back: an absolute Windows path of an existing folder.
std::optional<std::string> FolderOf(const std::string& answer) {
  constexpr std::string_view kPrefix = "folder ";
  // At least one character must follow the prefix, which matches in any case, so "Folder C:\Data"
  // counts and "folder " alone does not.
  if (answer.size() <= kPrefix.size() ||
      !SameIgnoringCase(answer.substr(0, kPrefix.size()), std::string(kPrefix)))
    return std::nullopt;
  // The trim stops at three characters: "C:\Data\\" becomes "C:\Data", while "C:\" keeps its
  // backslash.
  std::string folder = answer.substr(kPrefix.size());
  // The browser gives a folder without a trailing backslash, except a drive's root.
  while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  // A path that cannot be mapped onto this machine gives nullopt, which the browser records and
  // returns as cancel.
  const std::optional<std::string> local = platform::ResolveWindowsPath(folder);
  if (!local) return std::nullopt;
  struct stat st {};
  // stat follows links; a missing path or a file that is not a folder is refused.
  if (stat(local->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  // The trimmed Windows form is handed back, not the local path it was checked through.
  return folder;
}

// Appends one line with a single write, so that lines of processes sharing the file
// never interleave. A transcript that cannot be written does not stop the run: it only
// records it.
void AppendLine(const std::string& path, const std::string& line) {
  // O_APPEND puts each write at the file's current end; the file is created with mode 0644 when
  // absent.
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string data = line + "\n";
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    // An interrupted write is retried; any other error, or a write of nothing, ends the attempt
    // with the line only partly written.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
}

}  // namespace

// The words are lower case; ButtonOf matches answers against them ignoring case.
const char* AnswerWord(BoxButton button) {
  switch (button) {
    case BoxButton::kOk:
      return "ok";
    case BoxButton::kCancel:
      return "cancel";
    case BoxButton::kRetry:
      return "retry";
    case BoxButton::kYes:
      return "yes";
    case BoxButton::kNo:
      return "no";
  }
  // Reached only for a value outside the enumerators.
  return "cancel";
}

// A box with OK alone has no cancel button, so OK is its fallback; a Yes/No box falls back to No.
BoxButton CancelChoice(BoxStyle style) {
  switch (style) {
    case BoxStyle::kOk:
      return BoxButton::kOk;
    case BoxStyle::kYesNo:
      return BoxButton::kNo;
    case BoxStyle::kOkCancel:
    case BoxStyle::kRetryCancel:
      return BoxButton::kCancel;
  }
  return BoxButton::kCancel;
}

ScriptedPrompts::ScriptedPrompts(std::vector<std::string> answers, std::string transcriptPath)
    : answers_(std::move(answers)), transcriptPath_(std::move(transcriptPath)) {}

// Each answer is used up by the question that takes it, even when it does not fit that question.
std::optional<std::string> ScriptedPrompts::NextAnswer() {
  if (next_ >= answers_.size()) return std::nullopt;
  return answers_[next_++];
}

void ScriptedPrompts::Record(const std::string& kind, const std::string& caption,
                             const std::string& text, const std::string& answer) {
  // Tabs and line breaks in the fields are escaped, so each record stays one line with exactly its
  // tab separators.
  std::string line = kind + "\t" + TranscriptField(caption) + "\t" + TranscriptField(text) + "\t" +
                     TranscriptField(answer);
  // The in-memory line is kept whether or not the file write succeeds.
  if (!transcriptPath_.empty()) AppendLine(transcriptPath_, line);
  transcript_.push_back(std::move(line));
}

BoxButton ScriptedPrompts::ShowMessage(const std::string& caption, const std::string& text,
                                       BoxStyle style) {
  // The cancel-like choice stands unless an answer names one of the style's buttons; the
  // transcript records the button chosen, not the raw answer.
  BoxButton chosen = CancelChoice(style);
  if (const std::optional<std::string> answer = NextAnswer()) {
    if (const std::optional<BoxButton> button = ButtonOf(*answer, style)) chosen = *button;
  }
  Record("box", caption, text, AnswerWord(chosen));
  return chosen;
}

std::optional<std::string> ScriptedPrompts::BrowseForFolder(const std::string& title) {
  std::optional<std::string> folder;
  if (const std::optional<std::string> answer = NextAnswer()) folder = FolderOf(*answer);
  // The recorded answer holds the trimmed path, so "folder C:\Data\" is written as "folder
  // C:\Data".
  Record("browse", title, "", folder ? "folder " + *folder : "cancel");
  return folder;
}

void ScriptedPrompts::NoteRun(const std::string& commandLine) {
  std::string line = "run\t" + TranscriptField(commandLine);
  if (!transcriptPath_.empty()) AppendLine(transcriptPath_, line);
  transcript_.push_back(std::move(line));
}

std::vector<std::string> ReadAnswerLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  if (!in) return lines;
  std::string line;
  while (std::getline(in, line)) {
    // Only trailing blanks and carriage returns go: " yes \r" becomes " yes", which then matches
    // no button.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.pop_back();
    // Empty lines are kept, so a blank line answers one question with its cancel-like choice.
    lines.push_back(line);
  }
  return lines;
}

std::unique_ptr<ScriptedPrompts> PromptsFromEnvironment() {
  const char* answers = std::getenv("VL40_ANSWERS");
  const char* transcript = std::getenv("VL40_TRANSCRIPT");
  // An empty VL40_ANSWERS counts as unset; an unset VL40_TRANSCRIPT becomes an empty path, keeping
  // the transcript in memory only.
  return std::make_unique<ScriptedPrompts>(answers != nullptr && *answers != '\0'
                                               ? ReadAnswerLines(answers)
                                               : std::vector<std::string>{},
                                           transcript != nullptr ? transcript : "");
}

std::string TranscriptField(const std::string& text) {
  std::string field;
  field.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Only a carriage return directly before a line feed is dropped: "a\r\nb" becomes "a\nb" as
    // two characters, while a lone "\r" is kept as it is.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // "\r\n": one break
    if (c == '\n') {
      field += "\\n";
    } else if (c == '\t') {
      field += "\\t";
    } else {
      field += c;
    }
  }
  return field;
}

}  // namespace vl40::updater

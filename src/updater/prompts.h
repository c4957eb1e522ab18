// What the updater asks its user: message boxes and the folder browser. Linux has no
// desktop to show them on, so the user's answers come from a file, one a line, and every
// question and its answer can be written to a transcript file; a run never waits for a
// person and a script can play the user.
//
//   VL40_ANSWERS     the answers, taken in order: "yes", "no", "ok", "cancel", "retry";
//                    for the folder browser "folder <Windows path>" or "cancel".
//   VL40_TRANSCRIPT  every box appended as "box<TAB>caption<TAB>text<TAB>answer", every
//                    folder browser as "browse<TAB>title<TAB><TAB>answer"; a line break
//                    in a text is written as the two characters "\n", a tab as "\t";
//                    every command line the updater starts as "run<TAB>command line".
//
// A question asked when the answers are used up (or there are none), or whose answer is
// not one of its choices, gets its cancel-like choice: Cancel, No for a Yes/No box, OK
// for a box with OK alone, cancel for the folder browser.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl40::updater {

// The buttons a box shows.
enum class BoxStyle { kOk, kOkCancel, kYesNo, kRetryCancel };

// The button chosen; the values are the dialog ids a box returns.
enum class BoxButton { kOk = 1, kCancel = 2, kRetry = 4, kYes = 6, kNo = 7 };

// The caption of every message box of the updater but the administrator message.
inline constexpr const char* kUpdateCaption = "Vorn Software Update";

class Prompts {
 public:
  virtual ~Prompts() = default;
  // Shows a message box and returns the button chosen (always one of the style's).
  virtual BoxButton ShowMessage(const std::string& caption, const std::string& text,
                                BoxStyle style) = 0;
  // The folder browser: the Windows path of the folder chosen, nullopt when cancelled.
  virtual std::optional<std::string> BrowseForFolder(const std::string& title) = 0;
  // Records a command line the updater starts, as it built it.
  virtual void NoteRun(const std::string& commandLine) { (void)commandLine; }
};

// The answer word of a button ("ok", "cancel", "retry", "yes", "no").
const char* AnswerWord(BoxButton button);
// The button a box of `style` takes when it gets no fitting answer.
BoxButton CancelChoice(BoxStyle style);

// Answers taken in order from a list of lines (the lines of an answers file), each
// question recorded. The folder browser only hands back an absolute Windows path of a
// folder that exists under the machine root, as the real browser only lets a person
// pick an existing folder; a trailing backslash is dropped (a drive's root keeps it).
class ScriptedPrompts : public Prompts {
 public:
  // `transcriptPath` empty: the lines are only kept in memory.
  explicit ScriptedPrompts(std::vector<std::string> answers, std::string transcriptPath = {});

  BoxButton ShowMessage(const std::string& caption, const std::string& text,
                        BoxStyle style) override;
  std::optional<std::string> BrowseForFolder(const std::string& title) override;
  // Written as "run<TAB><command line>".
  void NoteRun(const std::string& commandLine) override;

  // The transcript lines written so far, without their line feeds.
  const std::vector<std::string>& transcript() const { return transcript_; }
  // Answers not yet taken.
  size_t answersLeft() const { return answers_.size() - next_; }

 private:
  std::optional<std::string> NextAnswer();
  void Record(const std::string& kind, const std::string& caption, const std::string& text,
              const std::string& answer);

  std::vector<std::string> answers_;
  size_t next_ = 0;
  std::string transcriptPath_;
  std::vector<std::string> transcript_;
};

// The prompts of a real run: answers from the file named by VL40_ANSWERS (none when it
// is unset or cannot be read), the transcript to the file named by VL40_TRANSCRIPT.
std::unique_ptr<ScriptedPrompts> PromptsFromEnvironment();

// The lines of an answers file, a carriage return before each line feed and blanks at
// the end of each line dropped; empty when the file cannot be read.
std::vector<std::string> ReadAnswerLines(const std::string& path);

// A text as a transcript field: line breaks ("\r\n" or "\n") as "\n", tabs as "\t".
std::string TranscriptField(const std::string& text);

}  // namespace vl40::updater

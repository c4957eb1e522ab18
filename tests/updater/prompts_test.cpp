// Questions answered from a file: answers taken in order, a cancel-like choice when they
// are used up, missing or do not fit the box, the folder browser handing back only
// folders that exist, and the transcript lines exactly as scripts read them.
#include "updater/prompts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "support/file_contents.h"
#include "support/temp_root.h"

namespace vl40::updater {
namespace {

namespace fs = std::filesystem;

// One box: the style shown and the button the scripted answer should produce.
struct BoxCase {
  BoxStyle style;
  BoxButton expected;
};

// The six answers are used one per box. After that, each style gets its cancel-like button: No for
// Yes/No, Ok for a lone Ok, and Cancel where a Cancel button exists.
TEST(ScriptedPromptsTest, AnswersAreTakenInOrderThenCancelLikeChoices) {
  ScriptedPrompts prompts({"retry", "yes", "ok", "no", "cancel", "ok"});
  const BoxCase cases[] = {
      {BoxStyle::kRetryCancel, BoxButton::kRetry},
      {BoxStyle::kYesNo, BoxButton::kYes},
      {BoxStyle::kOkCancel, BoxButton::kOk},
      {BoxStyle::kYesNo, BoxButton::kNo},
      {BoxStyle::kRetryCancel, BoxButton::kCancel},
      {BoxStyle::kOk, BoxButton::kOk},
      // Used up from here on.
      {BoxStyle::kYesNo, BoxButton::kNo},
      {BoxStyle::kOk, BoxButton::kOk},
      {BoxStyle::kOkCancel, BoxButton::kCancel},
      {BoxStyle::kRetryCancel, BoxButton::kCancel},
  };
  // SCOPED_TRACE tags any failure with the box's index.
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(prompts.ShowMessage("c", "t", cases[i].style), cases[i].expected);
  }
  // Every box adds one transcript line, answered or not: ten boxes give ten lines.
  EXPECT_EQ(prompts.answersLeft(), 0u);
  EXPECT_EQ(prompts.transcript().size(), std::size(cases));
}

// Matching ignores case ("YES") but not extra or missing letters ("yess", ""). An answer naming no
// button of this box, a folder answer included, gives the box its cancel-like choice.
TEST(ScriptedPromptsTest, AnAnswerThatIsNotOneOfTheButtonsGetsTheCancelLikeChoice) {
  struct Case {
    BoxStyle style;
    const char* answer;
    BoxButton expected;
  } cases[] = {
      {BoxStyle::kYesNo, "retry", BoxButton::kNo},
      {BoxStyle::kYesNo, "ok", BoxButton::kNo},
      {BoxStyle::kYesNo, "cancel", BoxButton::kNo},
      {BoxStyle::kOk, "cancel", BoxButton::kOk},
      {BoxStyle::kOk, "no", BoxButton::kOk},
      {BoxStyle::kRetryCancel, "yes", BoxButton::kCancel},
      {BoxStyle::kRetryCancel, "ok", BoxButton::kCancel},
      {BoxStyle::kOkCancel, "retry", BoxButton::kCancel},
      {BoxStyle::kOkCancel, "folder C:\\Vorn", BoxButton::kCancel},
      {BoxStyle::kYesNo, "", BoxButton::kNo},
      {BoxStyle::kYesNo, "yess", BoxButton::kNo},
      {BoxStyle::kYesNo, "YES", BoxButton::kYes},  // case does not matter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // The wrong answer is used up: the next box gets the answer after it.
    ScriptedPrompts prompts({c.answer, "retry"});
    EXPECT_EQ(prompts.ShowMessage("c", "t", c.style), c.expected);
    EXPECT_EQ(prompts.ShowMessage("c", "t", BoxStyle::kRetryCancel), BoxButton::kRetry);
  }
}

// Fixture for prompts built from the environment. The answers and transcript files live in the
// temp root, and drive_c/Vorn Accounts exists so the folder browser has a real folder to accept.
class PromptsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    answers_ = root_.path() + "/answers.txt";
    transcript_ = root_.path() + "/transcript.txt";
    fs::create_directories(root_.path() + "/drive_c/Vorn Accounts");
  }
  // Clearing both variables keeps one test's files from feeding the next test's
  // PromptsFromEnvironment.
  void TearDown() override {
    unsetenv("VL40_ANSWERS");
    unsetenv("VL40_TRANSCRIPT");
  }
  void WriteAnswers(const std::string& text) { std::ofstream(answers_, std::ios::binary) << text; }
  test::TempMachineRoot root_;
  std::string answers_;
  std::string transcript_;
};

// Answers are trimmed of their line ends and trailing spaces, so "yes\r" and "retry " still match
// their buttons.
TEST_F(PromptsFileTest, AnswersFromTheFileAndTheTranscriptLinesExactly) {
  WriteAnswers("yes\r\nretry \nfolder C:\\Vorn Accounts\ncancel\n");
  // The transcript file already holds a line, to check that new lines are added after it.
  std::ofstream(transcript_) << "earlier line\n";  // appended to, never replaced
  setenv("VL40_ANSWERS", answers_.c_str(), 1);
  setenv("VL40_TRANSCRIPT", transcript_.c_str(), 1);
  // Both variables are set before PromptsFromEnvironment is called.
  const auto prompts = PromptsFromEnvironment();

  EXPECT_EQ(prompts->ShowMessage("Vorn Software Update",
                                 "Update files in C:\\Vorn.\n\nChoose 'Yes'\r\nor\tnot",
                                 BoxStyle::kYesNo),
            BoxButton::kYes);
  EXPECT_EQ(prompts->ShowMessage("Cap", "Close it", BoxStyle::kRetryCancel), BoxButton::kRetry);
  EXPECT_EQ(prompts->BrowseForFolder("Please select your Vorn Accounts program folder"),
            "C:\\Vorn Accounts");
  // The "cancel" answer gives no folder.
  EXPECT_EQ(prompts->BrowseForFolder("Again"), std::nullopt);
  EXPECT_EQ(prompts->ShowMessage("Administratve rights Required", "Log in", BoxStyle::kOk),
            BoxButton::kOk);  // used up

  // Each line joins kind, caption, text and answer with tabs. A newline in the text, CRLF
  // included, is written as the two characters \n, and a tab as \t, so each record stays on one
  // line. A browse leaves the text field empty. Once the answers run out, the box's cancel-like
  // choice is recorded ("ok").
  EXPECT_EQ(test::FileContents(transcript_),
            "earlier line\n"
            "box\tVorn Software Update\tUpdate files in C:\\Vorn.\\n\\nChoose 'Yes'\\nor\\tnot\t"
            "yes\n"
            "box\tCap\tClose it\tretry\n"
            "browse\tPlease select your Vorn Accounts program folder\t\tfolder C:\\Vorn Accounts\n"
            "browse\tAgain\t\tcancel\n"
            "box\tAdministratve rights Required\tLog in\tok\n");
}

// Three ways of having no answers: the variable set but empty, set to a file that does not exist,
// and unset.
TEST_F(PromptsFileTest, WithoutAnAnswersFileEveryBoxGetsItsCancelLikeChoice) {
  const char* const settings[] = {"", "missing", nullptr};
  for (const char* answers : settings) {
    SCOPED_TRACE(answers == nullptr ? "unset" : answers);
    if (answers == nullptr) {
      unsetenv("VL40_ANSWERS");
    } else {
      // An empty setting is passed as empty rather than as the root folder path.
      setenv("VL40_ANSWERS", (*answers ? root_.path() + "/" + answers : "").c_str(), 1);
    }
    unsetenv("VL40_TRANSCRIPT");
    const auto prompts = PromptsFromEnvironment();
    EXPECT_EQ(prompts->ShowMessage("c", "t", BoxStyle::kYesNo), BoxButton::kNo);
    EXPECT_EQ(prompts->ShowMessage("c", "t", BoxStyle::kRetryCancel), BoxButton::kCancel);
    EXPECT_EQ(prompts->ShowMessage("c", "t", BoxStyle::kOk), BoxButton::kOk);
    EXPECT_EQ(prompts->BrowseForFolder("t"), std::nullopt);
    // The transcript is still kept in memory. With VL40_TRANSCRIPT unset none is written, so the
    // fixture's transcript file never appears.
    EXPECT_EQ(prompts->transcript().back(), "browse\tt\t\tcancel");
  }
  EXPECT_FALSE(fs::exists(transcript_));
}

// A folder answer counts only if it is absolute, names an existing folder rather than a file, and
// does not climb with "..". It comes back as typed, minus a trailing backslash, except the root
// "C:\". Any other answer is recorded as "cancel".
TEST_F(PromptsFileTest, TheFolderBrowserHandsBackOnlyAnExistingFolder) {
  std::ofstream(root_.path() + "/drive_c/file.txt") << "x";
  struct Case {
    const char* answer;
    std::optional<std::string> folder;
  } cases[] = {
      {"folder C:\\Vorn Accounts", "C:\\Vorn Accounts"},
      {"folder c:\\vorn accounts\\", "c:\\vorn accounts"},  // spelt as given, no backslash
      {"FOLDER C:\\Vorn Accounts", "C:\\Vorn Accounts"},
      {"folder C:\\", "C:\\"},
      {"folder C:\\Missing", std::nullopt},
      {"folder C:\\file.txt", std::nullopt},   // not a folder
      {"folder Vorn Accounts", std::nullopt},  // relative
      {"folder C:\\..\\..\\etc", std::nullopt},
      {"folder ", std::nullopt},
      {"folder", std::nullopt},
      {"cancel", std::nullopt},
      {"yes", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // The following "ok" shows that a browse uses exactly one answer, whether or not it accepted
    // it.
    ScriptedPrompts prompts({c.answer, "ok"}, transcript_);
    EXPECT_EQ(prompts.BrowseForFolder("Pick"), c.folder);
    EXPECT_EQ(prompts.transcript().at(0),
              "browse\tPick\t\t" + (c.folder ? "folder " + *c.folder : std::string("cancel")));
    EXPECT_EQ(prompts.ShowMessage("c", "t", BoxStyle::kOkCancel), BoxButton::kOk);
  }
}

}  // namespace
}  // namespace vl40::updater

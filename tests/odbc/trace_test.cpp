// DriverTrace: reading "VFXODBC.INI" (boolean rules, Brief, the [Setting] keys, read
// once per process) and the output forms, to a file and to the debugger output.
#include <gtest/gtest.h>

#include <string>

#include "odbc_test_fixture.h"

namespace vl40::odbc::test {
namespace {

class TraceTest : public ::testing::Test {
 protected:
  // Trace() is shared by the whole process and reads its settings only once, so it is reset before
  // and after every test; otherwise one test's INI would stay in force for the next.
  void SetUp() override { Trace().ResetForTesting(); }
  void TearDown() override { Trace().ResetForTesting(); }

  void WriteIni(const std::string& text) {
    WriteWholeFile(platform::WindowsFolder() + "/VFXODBC.INI", text);
  }
  std::string TraceFile() const { return root_.path() + "/trace.txt"; }

  vl40::test::TempMachineRoot root_;
};

TEST_F(TraceTest, BooleanValues) {
  struct Case {
    const char* value;  // null: key absent
    int expected;       // -1: the default stays
  };
  // The accepted values are "1", "0" and yes or no in any case, with surrounding spaces trimmed.
  // Only the first three characters are read, so "Yesterday" counts as "Yes" and "Nobody" as
  // "Nob", which matches nothing. "2", "True", "Y", "10", "0 1" and an empty value all leave the
  // default.
  const Case cases[] = {
      {"1", 1},
      {"Yes", 1},
      {"yes", 1},
      {"YES", 1},
      {"0", 0},
      {"No", 0},
      {"no", 0},
      {"NO", 0},
      {" 1 ", 1},
      {"2", -1},
      {"-1", -1},
      {"True", -1},
      {"Y", -1},
      {"", -1},
      {nullptr, -1},
      {"10", -1},
      {"Yesterday", 1},  // only 3 characters
                         // are read: "Yes"
      {"Nobody", -1},    // "Nob"
      {"0 1", -1},
  };
  // Each value goes both to a [Debug] flag that defaults to false and to the [Setting] key Cache,
  // which defaults to true. An unrecognised value (expected -1) therefore reads as false for one
  // and true for the other.
  for (const Case& c : cases) {
    // A flag with default 0 and a setting with default 1 read the same value.
    std::string ini = "[Debug]\n";
    if (c.value != nullptr) ini += std::string("Connect=") + c.value + "\n";
    ini += "[Setting]\n";
    if (c.value != nullptr) ini += std::string("Cache=") + c.value + "\n";
    WriteIni(ini);
    const TraceSettings s = ReadTraceSettings();
    const char* shown = c.value != nullptr ? c.value : "(absent)";
    EXPECT_EQ(s.Flag(TraceFlag::kConnect), c.expected == -1 ? false : c.expected == 1) << shown;
    EXPECT_EQ(s.cache, c.expected == -1 ? true : c.expected == 1) << shown;
  }
}

TEST_F(TraceTest, EveryDebugFlagIsReadUnderItsOwnName) {
  for (size_t i = 0; i < kTraceFlagCount; ++i) {
    const auto flag = static_cast<TraceFlag>(i);
    if (flag == TraceFlag::kBrief) continue;
    // The section is written "[debug]" to show that section names match in any case. Exactly the
    // one named flag may come out set.
    WriteIni("[debug]\n" + std::string(TraceFlagName(flag)) + "=1\n");  // section case ignored
    const TraceSettings s = ReadTraceSettings();
    for (size_t j = 0; j < kTraceFlagCount; ++j) {
      EXPECT_EQ(s.flags[j], i == j)
          << TraceFlagName(flag) << " set, looking at " << TraceFlagName(static_cast<TraceFlag>(j));
    }
  }
}

// With every flag written as 1, Brief leaves Debug, Trace and itself on. It forces every flag from
// kAPI to the last one, in enum order, off.
TEST_F(TraceTest, BriefLeavesConnectAndLaterFlagsOff) {
  std::string all_on = "[Debug]\n";
  for (size_t i = 0; i < kTraceFlagCount; ++i) {
    all_on += std::string(TraceFlagName(static_cast<TraceFlag>(i))) + "=1\n";
  }
  WriteIni(all_on);
  TraceSettings s = ReadTraceSettings();
  EXPECT_TRUE(s.Flag(TraceFlag::kDebug));
  EXPECT_TRUE(s.Flag(TraceFlag::kTrace));
  EXPECT_TRUE(s.Flag(TraceFlag::kBrief));
  for (size_t i = static_cast<size_t>(TraceFlag::kAPI); i < kTraceFlagCount; ++i) {
    EXPECT_FALSE(s.flags[i]) << TraceFlagName(static_cast<TraceFlag>(i));
  }

  WriteIni([&] {
    std::string text = all_on;
    // "Brief=1" is 7 characters long. Replacing it with "Brief=0" turns Brief off, and every other
    // flag then stays on.
    text.replace(text.find("Brief=1"), 7, "Brief=0");
    return text;
  }());
  s = ReadTraceSettings();
  for (size_t i = 0; i < kTraceFlagCount; ++i) {
    EXPECT_EQ(s.flags[i], static_cast<TraceFlag>(i) != TraceFlag::kBrief)
        << TraceFlagName(static_cast<TraceFlag>(i));
  }
}

TEST_F(TraceTest, DefaultsWithoutAFile) {
  // No INI is written here, so the file is absent. These values are the defaults that an
  // unrecognised value falls back to.
  const TraceSettings s = ReadTraceSettings();
  EXPECT_EQ(s.output_to, "");
  for (size_t i = 0; i < kTraceFlagCount; ++i) EXPECT_FALSE(s.flags[i]);
  EXPECT_TRUE(s.transaction_lock);
  EXPECT_TRUE(s.pool_connection);
  EXPECT_TRUE(s.pool_file_handle);
  EXPECT_TRUE(s.filter_table);
  EXPECT_TRUE(s.cache);
  EXPECT_EQ(s.max_cache, 200);
  EXPECT_FALSE(s.file_close_on_execute);
}

TEST_F(TraceTest, SettingSection) {
  WriteIni(
      "[Setting]\nTransactionLock=0\nPoolConnection=No\nPoolFileHandle=no\nFilterTable=0\n"
      "Cache=0\nFileCloseOnExecute=Yes\n");
  const TraceSettings s = ReadTraceSettings();
  EXPECT_FALSE(s.transaction_lock);
  EXPECT_FALSE(s.pool_connection);
  EXPECT_FALSE(s.pool_file_handle);
  EXPECT_FALSE(s.filter_table);
  EXPECT_FALSE(s.cache);
  EXPECT_TRUE(s.file_close_on_execute);
}

TEST_F(TraceTest, MaxCache) {
  struct Case {
    const char* value;
    int32_t expected;
  };
  // An absent key or an empty value keeps 200, but a non-numeric "abc" gives 0. Leading digits are
  // parsed and the rest ignored ("75 rows" gives 75), and a sign is accepted. Only 9 characters
  // are read, so "1234567890" gives 123456789.
  const Case cases[] = {
      {nullptr, 200},
      {"", 200},
      {"500", 500},
      {"0", 0},
      {"abc", 0},
      {"75 rows", 75},
      {"1234567890", 123456789},  // 9 characters read
      {"-3", -3},
  };
  for (const Case& c : cases) {
    WriteIni(c.value != nullptr ? std::string("[Setting]\nMaxCache=") + c.value + "\n"
                                : std::string("[Setting]\n"));
    EXPECT_EQ(ReadTraceSettings().max_cache, c.expected) << (c.value ? c.value : "(absent)");
  }
}

TEST_F(TraceTest, OutputToIsCutAt127Characters) {
  // "/tmp/" plus 200 characters makes 205; only the first 127 are kept.
  const std::string path = "/tmp/" + std::string(200, 'p');
  WriteIni("[Debug]\nOutputTo=" + path + "\n");
  EXPECT_EQ(ReadTraceSettings().output_to, path.substr(0, 127));
}

// Only the first ReadSettings after a reset reads the file. The second INI (Connect=0, API=1) is
// ignored, and ForceFileCloseOnExecute overrides the value that was read. After ResetForTesting
// the current file is read, and the forced value is gone.
TEST_F(TraceTest, SettingsAreReadOncePerProcess) {
  WriteIni("[Debug]\nConnect=1\n[Setting]\nFileCloseOnExecute=0\n");
  // Before ReadSettings nothing has been read, so Connect is off even though the file says 1.
  EXPECT_FALSE(Trace().On(TraceFlag::kConnect));  // nothing read yet
  Trace().ReadSettings();
  EXPECT_TRUE(Trace().On(TraceFlag::kConnect));
  EXPECT_FALSE(Trace().FileCloseOnExecute());

  WriteIni("[Debug]\nConnect=0\nAPI=1\n");
  Trace().ReadSettings();
  EXPECT_TRUE(Trace().On(TraceFlag::kConnect));
  EXPECT_FALSE(Trace().On(TraceFlag::kAPI));

  Trace().ForceFileCloseOnExecute();
  EXPECT_TRUE(Trace().FileCloseOnExecute());

  Trace().ResetForTesting();
  Trace().ReadSettings();
  EXPECT_FALSE(Trace().On(TraceFlag::kConnect));
  EXPECT_TRUE(Trace().On(TraceFlag::kAPI));
  EXPECT_FALSE(Trace().FileCloseOnExecute());
}

TEST_F(TraceTest, OutputFormsAppendToTheFile) {
  // "before" is kept, so output appends to the file. A null text prints "NULL Pointer". Word
  // prints four upper-case hex digits. Dword prints two four-digit halves joined by a colon: 0xB
  // gives 0000:000B. Double prints six decimals, and Format works like printf.
  WriteWholeFile(TraceFile(), "before");
  UseTraceSettings("[Debug]\nOutputTo=" + TraceFile() + "\n");
  Trace().Text("\r\n{SQLAllocEnv ");
  Trace().Text(static_cast<const char*>(nullptr));
  Trace().Text(" ");
  Trace().Word(0xAB);
  Trace().Text(" ");
  Trace().Word(0xFFFF);
  Trace().Text(" ");
  Trace().Dword(0x12345678);
  Trace().Text(" ");
  Trace().Dword(0xB);
  Trace().Text(" ");
  Trace().Double(1.5);
  Trace().Format(" %s=%d", "count", 42);
  Trace().Text(" }");
  EXPECT_EQ(ReadWholeFile(TraceFile()),
            "before\r\n{SQLAllocEnv NULL Pointer 00AB FFFF 1234:5678 0000:000B 1.500000 "
            "count=42 }");
}

TEST_F(TraceTest, FormattedTextStopsAt255Characters) {
  UseTraceSettings("[Debug]\nOutputTo=" + TraceFile() + "\n");
  // 400 characters are formatted, but only 255 reach the file.
  const std::string long_text(400, 'z');
  Trace().Format("%s", long_text.c_str());
  EXPECT_EQ(ReadWholeFile(TraceFile()), std::string(255, 'z'));
}

// A missing file is created and later texts are appended in order. When the folder does not exist,
// the text is dropped, the folder is not created and nothing is written elsewhere.
TEST_F(TraceTest, MissingOutputFileIsCreatedAndUnwritableOneIgnored) {
  UseTraceSettings("[Debug]\nOutputTo=" + TraceFile() + "\n");
  Trace().Text("first");
  Trace().Text("second");
  EXPECT_EQ(ReadWholeFile(TraceFile()), "firstsecond");

  UseTraceSettings("[Debug]\nOutputTo=" + root_.path() + "/no such folder/trace.txt\n");
  Trace().Text("lost");  // must neither fail nor fall back anywhere
  EXPECT_FALSE(std::filesystem::exists(root_.path() + "/no such folder"));
}

TEST_F(TraceTest, WithoutOutputToTextGoesToTheDebuggerOutput) {
  UseTraceSettings("[Debug]\nConnect=1\n");
  ::testing::internal::CaptureStderr();
  Trace().Text("\r\n{SQLDisconnect ");
  Trace().Word(7);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "\r\n{SQLDisconnect 0007");
}

TEST_F(TraceTest, DebugAndTraceFlagsGateTheirForms) {
  struct Case {
    const char* ini;
    const char* expected_stderr;
    const char* expected_file;
  };
  // Even with OutputTo set, DebugText writes "\r\n******** " plus the text to stderr only when
  // Debug=1. TraceText writes to the file only when Trace=1. The file is emptied before each case.
  const Case cases[] = {
      {"", "", ""},
      {"Debug=1\n", "\r\n******** debug text", ""},
      {"Trace=1\n", "", "trace text"},
      {"Debug=1\nTrace=1\n", "\r\n******** debug text", "trace text"},
  };
  for (const Case& c : cases) {
    WriteWholeFile(TraceFile(), "");
    UseTraceSettings(std::string("[Debug]\nOutputTo=") + TraceFile() + "\n" + c.ini);
    ::testing::internal::CaptureStderr();
    Trace().DebugText("debug text");
    Trace().TraceText("trace text");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.expected_stderr) << c.ini;
    EXPECT_EQ(ReadWholeFile(TraceFile()), c.expected_file) << c.ini;
  }
}

TEST_F(TraceTest, FirstEnvironmentReadsTheSettings) {
  // The reset leaves the settings unread. The first SQLAllocEnv then reads the INI just written,
  // so its own call is already traced to OutputTo.
  UseTraceSettings("");  // placeholder read, then forget it
  Trace().ResetForTesting();
  WriteIni("[Debug]\nConnect=1\nOutputTo=" + TraceFile() + "\n");
  SQLHENV env = SQL_NULL_HENV;
  ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeEnv(env), SQL_SUCCESS);
  const std::string traced = ReadWholeFile(TraceFile());
  // rfind with position 0 tests that the trace starts with the SQLAllocEnv entry. The find checks
  // that the next entry follows the closing "}" of the previous one.
  EXPECT_EQ(traced.rfind("\r\n{SQLAllocEnv ", 0), 0u) << traced;
  EXPECT_NE(traced.find("}\r\n{SQLFreeEnv "), std::string::npos) << traced;
}

}  // namespace
}  // namespace vl40::odbc::test

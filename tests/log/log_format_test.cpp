// The log's fixed formats: level names, the shared block's byte layout, file names and
// the number scan, source names and the line.
#include "log/log_format.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace vl40::log {
namespace {

TEST(LogFormatTest, LevelNames) {
  const struct {
    int32_t level;
    const char* name;
  } cases[] = {{0, "Unknown"},   {10, "High  "}, {15, "Notice"}, {20, "Normal"}, {40, "Low   "},
               {99, "Disabled"}, {1, "??????"},  {-1, "??????"}, {21, "??????"}, {100, "??????"}};
  for (const auto& c : cases) EXPECT_STREQ(LogLevelName(c.level), c.name) << c.level;
}

TEST(LogFormatTest, BlockFieldsSitAtTheirOffsetsLittleEndian) {
  std::array<uint8_t, kLogBlockSize> bytes;
  // Filling with 0xAB first shows which bytes EncodeLogBlock writes and which it leaves as they
  // were.
  bytes.fill(0xAB);
  LogBlock block;
  block.file_handle = -1;
  block.level = 20;
  block.file_number = 0x01020304;
  block.folder = "/var/log/vl40";
  block.base_name = "odbc";
  block.max_size_kb = 0xA0B0C0D0;
  EncodeLogBlock(block, bytes.data());

  // Handle at 0, level at 4, file number at 8, the folder in a 260-byte field from 12 to 271, the
  // base name in one from 272 to 531, max size at 536, integers little-endian; "/var/log/vl40" is
  // 13 characters, so byte 25 is its NUL and 26 is zero.
  const std::vector<std::pair<size_t, std::vector<uint8_t>>> expected = {
      {0, {0xFF, 0xFF, 0xFF, 0xFF}},
      {4, {20, 0, 0, 0}},
      {8, {0x04, 0x03, 0x02, 0x01}},
      {12, {'/', 'v', 'a', 'r'}},
      {12 + 13, {0, 0}},  // terminated, then zero-filled
      {271, {0}},
      {272, {'o', 'd', 'b', 'c', 0}},
      {531, {0}},
      {532, {0xAB, 0xAB, 0xAB, 0xAB}},  // not used by the log: left alone
      {536, {0xD0, 0xC0, 0xB0, 0xA0}},
      {540, {0xAB}},
  };
  for (const auto& [offset, want] : expected) {
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(bytes[offset + i], want[i]) << "offset " << offset + i;
    }
  }

  // Decoding the same bytes gives back each field: FF FF FF FF as the signed handle -1, and the
  // unsigned max size unchanged.
  const LogBlock read = DecodeLogBlock(bytes.data());
  EXPECT_EQ(read.file_handle, -1);
  EXPECT_EQ(read.level, 20);
  EXPECT_EQ(read.file_number, 0x01020304);
  EXPECT_EQ(read.folder, "/var/log/vl40");
  EXPECT_EQ(read.base_name, "odbc");
  EXPECT_EQ(read.max_size_kb, 0xA0B0C0D0u);
}

TEST(LogFormatTest, TextFieldsNeverRunPastTheirEnd) {
  std::array<uint8_t, kLogBlockSize> bytes{};
  LogBlock block;
  block.folder = std::string(400, 'f');  // too long: cut so that the NUL still fits
  block.base_name = "b";
  EncodeLogBlock(block, bytes.data());
  // kLogBlockMaxText is the longest text kept; the byte right after it, still inside the field,
  // holds the NUL.
  EXPECT_EQ(bytes[kLogBlockFolderOffset + kLogBlockMaxText], 0);
  EXPECT_EQ(DecodeLogBlock(bytes.data()).folder, std::string(kLogBlockMaxText, 'f'));

  // A block written by someone else without a terminator is read to the field's end.
  std::fill(bytes.begin() + kLogBlockBaseNameOffset,
            bytes.begin() + kLogBlockBaseNameOffset + kLogBlockTextSize, uint8_t{'n'});
  EXPECT_EQ(DecodeLogBlock(bytes.data()).base_name, std::string(kLogBlockTextSize, 'n'));
}

// Numbers are zero-padded to ten digits, which is enough for the largest int32_t, 2147483647.
TEST(LogFormatTest, FileNames) {
  EXPECT_EQ(LogFileName("/tmp/logs", "odbc", 12), "/tmp/logs/odbc-0000000012.log");
  EXPECT_EQ(LogFileName("/l", "x", 0), "/l/x-0000000000.log");
  EXPECT_EQ(LogFileName("/l", "x", 2147483647), "/l/x-2147483647.log");
}

// A name counts only as base, hyphen, digits alone, then ".log", with case ignored; padding is
// optional ("odbc-7.log"), and any other name gives -1, as does 99999999999, which is past
// int32_t's range.
TEST(LogFormatTest, NumberOfAFileName) {
  const std::string long_base(60, 'L');
  const struct {
    std::string name;
    std::string base;
    int32_t number;
  } cases[] = {
      {"odbc-0000000012.log", "odbc", 12},
      {"ODBC-0000000003.LOG", "odbc", 3},  // names compare ignoring case
      {"odbc-7.log", "odbc", 7},
      {"odbc-0000000000.log", "odbc", 0},
      // A long base name: the digits are still found after it.
      {long_base + "-0000000123.log", long_base, 123},
      {"my-app-0000000042.log", "my-app", 42},
      {"odbc2-0000000005.log", "odbc", -1},  // another series
      {"odbc-0000000005.txt", "odbc", -1},
      {"odbc-.log", "odbc", -1},
      {"odbc-12a.log", "odbc", -1},
      {"odbc-0000000012.log.bak", "odbc", -1},
      {"odbc-99999999999.log", "odbc", -1},  // does not fit a file number
      {"odb", "odbc", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(LogFileNumberOf(c.name, c.base), c.number) << c.name;
}

// The highest number of the series wins: with 3, 12 and 5 present it is 12, and dlg-99 is ignored;
// with no file of the series it is 1, but a lone file numbered 0 gives 0.
TEST(LogFormatTest, NumberToContinueWith) {
  EXPECT_EQ(FindLogFileNumber({}, "odbc"), 1);
  EXPECT_EQ(FindLogFileNumber({"readme.txt", "dlg-0000000009.log"}, "odbc"), 1);
  EXPECT_EQ(FindLogFileNumber({"odbc-0000000003.log", "odbc-0000000012.log", "dlg-0000000099.log",
                               "odbc-0000000005.log"},
                              "odbc"),
            12);
  EXPECT_EQ(FindLogFileNumber({"odbc-0000000000.log"}, "odbc"), 0);
}

// Both "/" and "\" end a component, mixed in one path too, so a path ending in a separator shows
// as empty.
TEST(LogFormatTest, SourceShownByItsLastComponent) {
  const struct {
    const char* path;
    const char* shown;
  } cases[] = {{"file.c", "file.c"},
               {"/home/dev/src/odbc/file.c", "file.c"},
               {"C:\\src\\odbc\\file.c", "file.c"},
               {"src/odbc\\mixed/file.c", "file.c"},
               {"folder/", ""}};
  for (const auto& c : cases) EXPECT_EQ(SourceFileName(c.path), c.shown) << c.path;
}

// Fixed values, so that each test can spell out its expected line whole.
LogLine SampleLine() {
  LogLine line;
  line.date = "17/05/2024";
  line.time = "13:05:09";
  line.process_id = 42;
  line.thread_id = 123456;
  line.tick_ms = 1234;
  line.module = "libvl40odbc.so";
  line.source_file = "/src/odbc/odbcconn.cpp";
  line.source_line = 57;
  line.level = kLogNormal;
  line.text = "---> InternalConnect";
  return line;
}

// P is padded to four digits and the tick to eight; only the source's last component is shown; its
// line number is left-aligned in five columns ("57   "), and a longer number such as 123456 is
// written whole.
TEST(LogFormatTest, LineLayout) {
  EXPECT_EQ(FormatLogLine(SampleLine()),
            "17/05/2024 13:05:09 P0042 T123456 00001234 [libvl40odbc.so->odbcconn.cpp,57   ] "
            "Normal ---> InternalConnect\r\n");
  LogLine unknown = SampleLine();
  unknown.level = 0;
  unknown.source_line = 123456;
  EXPECT_EQ(FormatLogLine(unknown),
            "17/05/2024 13:05:09 P0042 T123456 00001234 [libvl40odbc.so->odbcconn.cpp,123456] "
            "Unknown ---> InternalConnect\r\n");
}

// frame is the line with empty text, so kLogMaxLine - frame characters of text fill the line
// exactly and keep "\r\n"; one character more, and the line is cut to kLogMaxLine and loses its
// "\r\n".
TEST(LogFormatTest, LongLinesAreCutTo1023Characters) {
  LogLine line = SampleLine();
  line.text.clear();
  const size_t frame = FormatLogLine(line).size();  // everything but the text
  const struct {
    size_t text;
    size_t length;
    bool whole;
  } cases[] = {
      {kLogMaxLine - frame, kLogMaxLine, true},  // exactly fits, end of line kept
      {kLogMaxLine - frame + 1, kLogMaxLine, false},
      {5000, kLogMaxLine, false},
  };
  for (const auto& c : cases) {
    line.text = std::string(c.text, 'x');
    const std::string formatted = FormatLogLine(line);
    EXPECT_EQ(formatted.size(), c.length) << c.text;
    EXPECT_EQ(formatted.ends_with("\r\n"), c.whole) << c.text;
  }
}

}  // namespace
}  // namespace vl40::log

// A fixture for tests that write the log: its own machine root (so its shared block and
// mutex are its own), a log folder, fresh per-process log state, and readers for the
// files written. The block and mutex are removed at the end.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "log/log.h"
#include "log/log_control.h"
#include "platform/named_mutex.h"
#include "platform/shared_memory.h"
#include "support/temp_root.h"

namespace vl40::log::test {

class LogFixture : public ::testing::Test {
 protected:
  LogFixture() : folder_(root_.path() + "/logs") {
    ResetLogStateForTesting();
    std::filesystem::create_directories(folder_);
  }
  ~LogFixture() override {
    RemoveLogBlock();
    ResetLogStateForTesting();
  }

  void CreateBlock(int32_t level, uint32_t max_kb = 1024, const std::string& base = "app") {
    LogBlock block;
    block.level = level;
    block.max_size_kb = max_kb;
    block.folder = folder_;
    block.base_name = base;
    ASSERT_EQ(CreateLogBlock(block), 0u);
  }

  LogBlock Block() {
    LogBlock block;
    EXPECT_EQ(ReadLogBlock(&block), 0u);
    return block;
  }

  std::string PathOf(int32_t number, const std::string& base = "app") const {
    return LogFileName(folder_, base, number);
  }

  static std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static void WriteWhole(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  // The lines of a file without their "\r\n"; a piece after the last "\r\n" (a line cut
  // short, or torn) is returned as a last line of its own.
  static std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find("\r\n", start);
      if (end == std::string::npos) {
        lines.push_back(text.substr(start));
        break;
      }
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }

  std::vector<std::string> Lines(int32_t number, const std::string& base = "app") const {
    return LinesOf(ReadWhole(PathOf(number, base)));
  }

  // The numbers of the series' files in the log folder, ascending.
  std::vector<int32_t> FileNumbers(const std::string& base = "app") const {
    std::vector<int32_t> numbers;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      const int32_t number = LogFileNumberOf(entry.path().filename().string(), base);
      if (number >= 0) numbers.push_back(number);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  }

  vl40::test::TempMachineRoot root_;
  std::string folder_;
};

}  // namespace vl40::log::test

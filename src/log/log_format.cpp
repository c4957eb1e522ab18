// The shared block's layout, file names, number scan and line format of the log.
#include "log/log_format.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace vl40::log {

namespace {

// Assembles four bytes lowest first, as the block is laid out little-endian. Since each byte is
// read on its own, the pointer needs no alignment inside the 541-byte block.
uint32_t DecodeFixed32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void EncodeFixed32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

// Stops at the first NUL or after kLogBlockTextSize bytes. A field with no NUL therefore gives 260
// characters and never runs into the next field.
std::string DecodeText(const uint8_t* p) {
  size_t n = 0;
  while (n < kLogBlockTextSize && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// The whole 260-byte field is zeroed before at most 259 characters are copied. The stored text
// therefore always ends in a NUL, and no tail of a longer earlier text survives.
void EncodeText(uint8_t* p, const std::string& text) {
  const size_t n = std::min(text.size(), kLogBlockMaxText);
  std::fill(p, p + kLogBlockTextSize, uint8_t{0});
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), p);
}

// Lowers ASCII letters only, whatever the locale. Any other byte, UTF-8 included, must match
// exactly.
char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

// The four message levels come back six characters wide, so the text after the level starts in the
// same column for each of them.
const char* LogLevelName(int32_t level) {
  switch (level) {
    case kLogUnknown:
      return "Unknown";
    case kLogHigh:
      return "High  ";
    case kLogNotice:
      return "Notice";
    case kLogNormal:
      return "Normal";
    case kLogLow:
      return "Low   ";
    case kLogDisabled:
      return "Disabled";
    default:
      return "??????";
  }
}

// Goes through uint32_t, so a stored -1 (all bits set) reads back as -1.
int32_t ReadBlockInt32(const uint8_t* bytes, size_t offset) {
  return static_cast<int32_t>(DecodeFixed32(bytes + offset));
}

void WriteBlockInt32(uint8_t* bytes, size_t offset, int32_t value) {
  EncodeFixed32(bytes + offset, static_cast<uint32_t>(value));
}

LogBlock DecodeLogBlock(const uint8_t* bytes) {
  LogBlock block;
  block.file_handle = ReadBlockInt32(bytes, kLogBlockFileHandleOffset);
  block.level = ReadBlockInt32(bytes, kLogBlockLevelOffset);
  block.file_number = ReadBlockInt32(bytes, kLogBlockFileNumberOffset);
  block.folder = DecodeText(bytes + kLogBlockFolderOffset);
  block.base_name = DecodeText(bytes + kLogBlockBaseNameOffset);
  block.max_size_kb = DecodeFixed32(bytes + kLogBlockMaxSizeOffset);
  return block;
}

void EncodeLogBlock(const LogBlock& block, uint8_t* bytes) {
  WriteBlockInt32(bytes, kLogBlockFileHandleOffset, block.file_handle);
  WriteBlockInt32(bytes, kLogBlockLevelOffset, block.level);
  WriteBlockInt32(bytes, kLogBlockFileNumberOffset, block.file_number);
  EncodeText(bytes + kLogBlockFolderOffset, block.folder);
  EncodeText(bytes + kLogBlockBaseNameOffset, block.base_name);
  EncodeFixed32(bytes + kLogBlockMaxSizeOffset, block.max_size_kb);
}

std::string LogFileName(const std::string& folder, const std::string& base_name, int32_t number) {
  char digits[16];
  // Zero-padded to ten characters. Number 7 gives "<base>-0000000007.log", which LogFileNumberOf
  // reads back as 7.
  std::snprintf(digits, sizeof digits, "%010d", number);
  return folder + "/" + base_name + "-" + digits + ".log";
}

int32_t LogFileNumberOf(std::string_view file_name, std::string_view base_name) {
  // The number is read after the base name, whatever the base name's length: reading
  // a fixed number of leading characters would lose the digits of a long base name.
  constexpr std::string_view kExtension = ".log";
  // Needs at least the base name, '-', one digit and ".log". With base "app", "app-.log" (8
  // characters) is refused here. This check also keeps the substr arithmetic below from wrapping.
  if (file_name.size() < base_name.size() + 1 + 1 + kExtension.size()) return -1;
  if (!EqualIgnoringCase(file_name.substr(0, base_name.size()), base_name)) return -1;
  if (file_name[base_name.size()] != '-') return -1;
  std::string_view rest = file_name.substr(base_name.size() + 1);
  if (!EqualIgnoringCase(rest.substr(rest.size() - kExtension.size()), kExtension)) return -1;
  std::string_view digits = rest.substr(0, rest.size() - kExtension.size());
  int64_t number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    number = number * 10 + (c - '0');
    // Accumulates in 64 bits and checks after each digit, so the value is refused before it could
    // overflow. "app-2147483648.log" gives -1.
    if (number > std::numeric_limits<int32_t>::max()) return -1;
  }
  return static_cast<int32_t>(number);
}

int32_t FindLogFileNumber(const std::vector<std::string>& file_names, std::string_view base_name) {
  int32_t largest = -1;
  for (const std::string& name : file_names) {
    // Names outside the series give -1 and never win. For numbers 3 and 12 the result is 12; a
    // folder with neither gives 1.
    largest = std::max(largest, LogFileNumberOf(name, base_name));
  }
  return largest < 0 ? 1 : largest;
}

std::string_view SourceFileName(std::string_view path) {
  // Accepts either separator, so "src\log/x.cpp" shows as "x.cpp".
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string FormatLogLine(const LogLine& line) {
  const std::string source(SourceFileName(line.source_file));
  char buffer[kLogMaxLine + 1];
  // snprintf returns the length the full line would have had. The min below keeps only the
  // kLogMaxLine characters the buffer actually holds.
  int n = std::snprintf(buffer, sizeof buffer, "%s %s P%04u T%04u %08u [%s->%s,%-5d] %s %s\r\n",
                        line.date.c_str(), line.time.c_str(), line.process_id, line.thread_id,
                        line.tick_ms, line.module.c_str(), source.c_str(), line.source_line,
                        LogLevelName(line.level), line.text.c_str());
  // A negative return means formatting failed. The empty result carries no line.
  if (n < 0) return {};
  return std::string(buffer, std::min(static_cast<size_t>(n), kLogMaxLine));
}

}  // namespace vl40::log

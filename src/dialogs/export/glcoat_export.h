// The chart of accounts export file "GLCOAT.DAT" for the time-billing program: a record
// file of 64-byte text lines, a header line and then one line per nominal account in the
// order of the nominal index.
//
// Header: "GLCOAT.DAT" and two blanks (12), the date "MM/DD/YY" (8), the account count
// "%6.0d" (6), "Vorn Lumo 40" (12), the longest code's length "%2.0d" (2; blank for 0),
// two blanks, "???", nine blanks, CR LF and eight zero bytes. Account line: the code
// blank-padded to 15, the name's first 34 characters blank-padded to 35, twelve blanks,
// CR LF. A code's length is the number of letters and digits at its start.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "dialogs/host/host_types.h"
#include "dialogs/host/resources.h"

namespace vl40::dialogs {

constexpr size_t kGlcoatRecordLength = 64;
constexpr const char* kGlcoatFileName = "GLCOAT.DAT";
// String 2276 of the library's table, the meter's text.
constexpr int kStringBuildingGlcoat = 2276;
constexpr const char* kTextBuildingGlcoat = "Building Horalog chart of accounts file";

// The export's strings, registered by the library's start-up.
std::span<const host::DEStringResource> ExportStrings();

using GlcoatRecord = std::array<uint8_t, kGlcoatRecordLength>;

// The header record for a date text, an account count and the longest code's length.
GlcoatRecord GlcoatHeader(std::string_view date, int32_t count, int32_t codeLength);
// The line of one account.
GlcoatRecord GlcoatAccountLine(std::string_view code, std::string_view name);
// Letters and digits at the start of a code ("4000-A" gives 4).
int32_t GlcoatCodeLength(std::string_view code);
// "MM/DD/YY" of a time in local time.
std::string GlcoatDateText(std::time_t when);

// Where the date comes from: the clock unless a test installs its own (returns the
// previous source; an empty function restores the clock).
using GlcoatClock = std::function<std::time_t()>;
GlcoatClock SetGlcoatClock(GlcoatClock clock);

// Writes the file at `path` for the open company (the global block's), advancing the
// meter when one is given (0: none). 1 on success; 0 when no company is open, the nominal
// files cannot be opened or the file cannot be created and written.
int WriteGLCOATFile(const std::string& path, host::HWND meter = 0);

// The path CreateGLCOATfile writes: "GLCOAT.DAT" in the host's export folder.
std::string GLCOATFilePath();

extern "C" {
// The accounting program's call: writes GLCOAT.DAT to the export folder (meter or 0).
int CreateGLCOATfile(host::HWND meter);
// WriteGLCOATFile for a caller that finds the library's functions by name (the scenario
// player's "export glcoat FILE"): the file at `path`, no meter.
int CreateGLCOATfileAt(const char* path);
}

}  // namespace vl40::dialogs

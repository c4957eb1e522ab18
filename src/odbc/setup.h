// The driver as its own setup library: ConfigDSN (add, configure or remove a data
// source, called by the installer's SQLConfigDataSource), the setup dialog 1001
// (ConfigDlgProc) and the connect dialogs 1003 and 1004 (FDriverConnectProc) that
// SQLDriverConnect shows when it must prompt. Dialogs run on the headless dialog
// model (platform/dialog_model.h); with no window they cannot be shown.
#pragma once

#include <cstdint>
#include <string>

#include "odbc/odbcconn.h"
#include "platform/dialog_model.h"

namespace vl40::odbc {

// ConfigDSN requests.
constexpr uint16_t kRequestAddDsn = 1;
constexpr uint16_t kRequestConfigDsn = 2;
constexpr uint16_t kRequestRemoveDsn = 3;

// Resource and control ids.
constexpr int kSetupDialog = 1001;
constexpr int kConnectDialog = 1003;
constexpr int kConnectDirDialog = 1004;
constexpr int kSetupName = 400;
constexpr int kSetupNameLabel = 401;
constexpr int kSetupUseDataPath = 402;
constexpr int kSetupDataPath = 403;
constexpr int kConnectUser = 402;
constexpr int kConnectPassword = 403;
constexpr int kConnectDir = 404;

// The templates of the three dialogs.
const platform::DialogTemplate& SetupDialogTemplate();
const platform::DialogTemplate& ConnectDialogTemplate(bool with_data_path);

// One ConfigDSN attribute: its value and whether it was given.
struct SetupAttribute {
  std::string value;
  bool given = false;
};

// The setup parameter block of one ConfigDSN call.
struct SetupParams {
  void* window = nullptr;
  std::string driver;  // driver description
  SetupAttribute dsn;
  SetupAttribute data_pathname;
  SetupAttribute base_pathname;  // accepted, never written
  SetupAttribute use_data_path;
  std::string previous_name;  // the name the request came with
  bool has_previous = false;
  bool adding = false;
  bool is_default = false;  // the name is "Default": it cannot be renamed
};

// Parses an attribute list: "key=value" texts each ended by a NUL, the list ended by
// an empty text. Keys are matched ignoring case (at most 15 characters); values are
// cut to 255 characters; unknown keys are skipped.
void ParseSetupAttributes(const char* attributes, SetupParams& params);

// ConfigDSN; true for TRUE.
bool ConfigDsn(void* window, uint16_t request, const char* driver, const char* attributes);

// Saves the block's data source: creates its entry, keeping the keys of the existing
// entry (the installer's SQLWriteDSNToIni would drop them), writes DataPathname and
// UseDataPath when given or when a dialog was used, and removes the previous name
// after a rename.
bool SaveDataSource(const SetupParams& params);

// The dialog procedures (the exported ConfigDlgProc and FDriverConnectProc).
intptr_t ConfigDialogProcedure(void* window, unsigned message, uintptr_t wparam, intptr_t lparam);
intptr_t DriverConnectProcedure(void* window, unsigned message, uintptr_t wparam, intptr_t lparam);

// Shows connect dialog 1003 (or 1004 for a driver without a data source) over
// `window` with the parameter block; true when it ended with OK.
bool ShowConnectDialog(void* window, DriverConnectParams& params);

}  // namespace vl40::odbc

// The exported dialog procedures (the shape of Windows dialog procedures, so that
// the export table matches): they forward to the two above.
extern "C" {
intptr_t ConfigDlgProc(void* hwnd, unsigned int message, uintptr_t wparam, intptr_t lparam);
intptr_t FDriverConnectProc(void* hwnd, unsigned int message, uintptr_t wparam, intptr_t lparam);
}

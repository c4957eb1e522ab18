// ConfigDSN, the setup dialog and the connect dialogs.
#include "odbc/setup.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "odbc/installer.h"

namespace vl40::odbc {

namespace {

using platform::ControlKind;
using platform::DialogControl;
using platform::DialogTemplate;
using platform::DialogWindow;

// Attribute keys longer than this are skipped by ParseSetupAttributes, not cut.
constexpr size_t kAttributeKeyMax = 15;
constexpr size_t kAttributeValueMax = 255;
constexpr size_t kSetupNameLimit = 32;
constexpr size_t kSetupPathLimit = 255;
// The read limit for the stored DataPathname shown in the setup dialog; the edit control itself is
// limited to kSetupPathLimit.
constexpr size_t kStoredPathMax = 256;
// The longest user ID, password or data path the connect dialog hands back; longer entries are cut
// to this many characters.
constexpr size_t kConnectFieldMax = 260;

// The warning shown when a data source cannot be written (string resources 500, 501).
constexpr char kWriteFailedCaption[] = "Vorn 40 2012 ODBC Setup";
// SaveDataSource replaces the "%s" with the data source name before showing the text.
constexpr char kWriteFailedText[] = "Cannot write the data source \"%s\" to ODBC.INI.";

// Compares lengths first, then each character upper-cased; the unsigned char cast keeps bytes
// above 127 valid arguments for std::toupper.
bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// The opaque window handle of the dialog model is taken to be a DialogWindow; every procedure
// below relies on that.
DialogWindow& Window(void* window) {
  return *static_cast<DialogWindow*>(window);
}

// Keys the setup writes itself; every other key of an entry is carried over.
bool WrittenBySetup(std::string_view key) {
  // Only "Driver" counts here: SaveDataSource drops it from the kept keys. DataPathname and
  // UseDataPath are dropped there separately, and only when they are about to be rewritten.
  return EqualNoCase(key, "Driver");
}

}  // namespace

const DialogTemplate& SetupDialogTemplate() {
  // Built once on first call and returned by reference, so every dialog shares the same template
  // object.
  static const DialogTemplate resource{
      kSetupDialog,
      "Vorn 40 2012 ODBC Setup",
      220,
      120,
      {
          {-1, ControlKind::kStatic, "Enter data source name and paths.  Then choose OK."},
          {kSetupNameLabel, ControlKind::kStatic, "Data Source &Name:"},
          {kSetupName, ControlKind::kEdit, ""},
          {-1, ControlKind::kStatic, "&Data Path:"},
          {kSetupDataPath, ControlKind::kEdit, ""},
          {kSetupUseDataPath, ControlKind::kCheckBox, "&Use Data Path for Temp Files"},
          {platform::kIdOk, ControlKind::kButton, "OK"},
          {platform::kIdCancel, ControlKind::kButton, "Cancel"},
      }};
  return resource;
}

const DialogTemplate& ConnectDialogTemplate(bool with_data_path) {
  static const DialogTemplate plain{
      kConnectDialog,
      "Vorn 40 2012 ODBC Connect",
      220,
      100,
      {
          {-1, ControlKind::kStatic, "Enter user ID and password.  Then choose OK."},
          {-1, ControlKind::kStatic, "&User ID:"},
          {kConnectUser, ControlKind::kEdit, ""},
          {-1, ControlKind::kStatic, "&Password:"},
          {kConnectPassword, ControlKind::kPasswordEdit, ""},
          {platform::kIdOk, ControlKind::kButton, "OK"},
          {platform::kIdCancel, ControlKind::kButton, "Cancel"},
      }};
  static const DialogTemplate with_dir{
      kConnectDirDialog,
      "Vorn 40 2012 ODBC Connect",
      220,
      140,
      {
          {-1, ControlKind::kStatic, "Enter user ID, password and data path."},
          {-1, ControlKind::kStatic, "Then choose OK."},
          {-1, ControlKind::kStatic, "&User ID:"},
          {kConnectUser, ControlKind::kEdit, ""},
          {-1, ControlKind::kStatic, "&Password:"},
          {kConnectPassword, ControlKind::kPasswordEdit, ""},
          {-1, ControlKind::kStatic, "&Data path:"},
          {kConnectDir, ControlKind::kEdit, ""},
          {platform::kIdOk, ControlKind::kButton, "OK"},
          {platform::kIdCancel, ControlKind::kButton, "Cancel"},
      }};
  // with_dir carries the extra data path edit kConnectDir, which DriverConnectProcedure fills and
  // reads only for resource kConnectDirDialog.
  return with_data_path ? with_dir : plain;
}

void ParseSetupAttributes(const char* attributes, SetupParams& params) {
  if (attributes == nullptr) return;
  const char* at = attributes;
  // The list ends at an empty text, that is at a second NUL in a row. For "DSN=A\0X\0\0", "DSN=A"
  // sets dsn, "X" is skipped for lacking '=', and the empty text stops the loop.
  while (*at != '\0') {
    const std::string_view text(at);
    // Advances past this text and its NUL before any skip, so the continue statements below cannot
    // loop forever.
    at += text.size() + 1;
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos || equals > kAttributeKeyMax) continue;
    const std::string_view key = text.substr(0, equals);
    // Only the value is cut (to 255 characters); an empty value after '=' is still recorded as
    // given.
    const std::string_view value = text.substr(equals + 1).substr(0, kAttributeValueMax);
    SetupAttribute* slot = nullptr;
    if (EqualNoCase(key, "DSN")) slot = &params.dsn;
    if (EqualNoCase(key, "DataPathname")) slot = &params.data_pathname;
    if (EqualNoCase(key, "BasePathname")) slot = &params.base_pathname;
    if (EqualNoCase(key, "UseDataPath")) slot = &params.use_data_path;
    // Unknown keys leave their slot untouched. A known key given twice keeps its last value.
    if (slot == nullptr) continue;
    slot->value.assign(value);
    slot->given = true;
  }
}

bool SaveDataSource(const SetupParams& params) {
  const std::string& name = params.dsn.value;
  // An entry without a name cannot be found again, whether added or configured.
  if (name.empty()) return false;
  const bool dialog = params.window != nullptr;

  // SQLWriteDSNToIni starts the entry afresh: take the keys of the entry as it is (the
  // previous name's when renaming) to write them back.
  const std::string source = params.has_previous ? params.previous_name : name;
  std::vector<std::pair<std::string, std::string>> kept;
  for (const std::string& key : Installer().GetPrivateProfileKeys(source, kOdbcIni)) {
    if (WrittenBySetup(key)) continue;
    // Skipped because it is rewritten below whenever a dialog ran or the attribute was given.
    // Otherwise the old value is carried over like any other key.
    if (EqualNoCase(key, "DataPathname") && (dialog || params.data_pathname.given)) continue;
    if (EqualNoCase(key, "UseDataPath") && (dialog || params.use_data_path.given)) continue;
    // Each kept value is read back with a limit of 4095 characters.
    kept.emplace_back(key, Installer().GetPrivateProfileString(source, key, "", kOdbcIni, 4095));
  }

  // Nothing is written when the entry cannot be created. The warning appears only when there is a
  // window to show it over.
  if (!Installer().WriteDSNToIni(name, params.driver)) {
    if (dialog) {
      std::string text(kWriteFailedText);
      text.replace(text.find("%s"), 2, name);
      platform::MessageBox(params.window, text, kWriteFailedCaption,
                           platform::kMbOk | platform::kMbIconExclamation);
    }
    return false;
  }
  bool ok = true;
  for (const auto& [key, value] : kept) {
    // The call comes before && ok, so every remaining key is still written after one write has
    // failed; ok only records that some write failed.
    ok = Installer().WritePrivateProfileString(name, key, value, kOdbcIni) && ok;
  }
  if (dialog || params.data_pathname.given) {
    ok = Installer().WritePrivateProfileString(name, "DataPathname", params.data_pathname.value,
                                               kOdbcIni) &&
         ok;
  }
  if (dialog || params.use_data_path.given) {
    // Any value other than "Yes" (case ignored), including an empty one, is stored as "No".
    const bool yes = EqualNoCase(params.use_data_path.value, "Yes");
    ok = Installer().WritePrivateProfileString(name, "UseDataPath", yes ? "Yes" : "No", kOdbcIni) &&
         ok;
  }
  // Data source names ignore case: a change of case only is no rename, and removing
  // the "old" name would remove the entry just written.
  if (params.has_previous && !EqualNoCase(params.previous_name, name)) {
    // The old entry is removed only after the new one is written, and its result does not affect
    // the returned value.
    Installer().RemoveDSNFromIni(params.previous_name);
  }
  return ok;
}

bool ConfigDsn(void* window, uint16_t request, const char* driver, const char* attributes) {
  SetupParams params;
  ParseSetupAttributes(attributes, params);
  // The name given with the request becomes the previous name. A name changed in the dialog
  // therefore turns the save into a rename, while a save without a window keeps the same name and
  // removes nothing.
  if (params.dsn.given) {
    params.previous_name = params.dsn.value;
    params.has_previous = true;
  }
  if (request == kRequestRemoveDsn) {
    // Removal needs a DSN attribute; the driver and the window are not used.
    return params.dsn.given && Installer().RemoveDSNFromIni(params.dsn.value);
  }
  // Any request other than add, configure or remove fails before the block is filled further.
  if (request != kRequestAddDsn && request != kRequestConfigDsn) return false;
  params.window = window;
  params.driver = driver != nullptr ? driver : "";
  params.adding = request == kRequestAddDsn;
  params.is_default = EqualNoCase(params.dsn.value, "Default");
  if (window != nullptr) {
    // Returns true only when the dialog ended with OK. The OK handler ends with OK even when the
    // save failed.
    return platform::DialogBoxParam(SetupDialogTemplate(), window, &ConfigDialogProcedure,
                                    reinterpret_cast<intptr_t>(&params)) == platform::kIdOk;
  }
  // Without a window there is nothing to prompt with, so a DSN attribute is required and the block
  // is saved as parsed.
  return params.dsn.given && SaveDataSource(params);
}

intptr_t ConfigDialogProcedure(void* window, unsigned message, uintptr_t wparam, intptr_t lparam) {
  if (window == nullptr) return 0;
  DialogWindow& dialog = Window(window);
  if (message == platform::kWmInitDialog) {
    // The parameter block's address is kept in user_data for the command messages; until then
    // user_data is 0 and those messages are ignored.
    dialog.user_data = lparam;
    auto& params = *reinterpret_cast<SetupParams*>(lparam);
    platform::CentreDialog(dialog);
    dialog.SetText(kSetupName, params.dsn.value);
    // Attributes that were not given are filled from the existing ODBC.INI entry under the
    // requested name; given ones take precedence over stored values.
    if (!params.data_pathname.given) {
      params.data_pathname.value = Installer().GetPrivateProfileString(
          params.dsn.value, "DataPathname", "", kOdbcIni, kStoredPathMax);
    }
    dialog.SetText(kSetupDataPath, params.data_pathname.value);
    if (!params.use_data_path.given) {
      params.use_data_path.value =
          Installer().GetPrivateProfileString(params.dsn.value, "UseDataPath", "", kOdbcIni);
    }
    dialog.SetChecked(kSetupUseDataPath, EqualNoCase(params.use_data_path.value, "Yes"));
    // The name of "Default" cannot be edited, so the OK handler keeps the requested name.
    if (params.is_default) {
      dialog.Enable(kSetupName, false);
      dialog.Enable(kSetupNameLabel, false);
    } else {
      dialog.LimitText(kSetupName, kSetupNameLimit);
    }
    dialog.LimitText(kSetupDataPath, kSetupPathLimit);
    return 1;
  }
  if (message != platform::kWmCommand || dialog.user_data == 0) return 0;
  auto& params = *reinterpret_cast<SetupParams*>(dialog.user_data);
  const int id = platform::CommandId(wparam);
  const uint16_t code = platform::CommandCode(wparam);
  if (id == kSetupName && code == platform::kEnChange) {
    // OK stays usable only while the name field holds text, since SaveDataSource refuses an empty
    // name.
    dialog.Enable(platform::kIdOk, !dialog.Text(kSetupName).empty());
    return 1;
  }
  if (id == platform::kIdOk && code == platform::kBnClicked) {
    // The dialog's current values overwrite the block; because a dialog ran, SaveDataSource
    // rewrites DataPathname and UseDataPath unconditionally.
    if (!params.is_default) params.dsn.value = dialog.Text(kSetupName);
    params.data_pathname.value = dialog.Text(kSetupDataPath);
    params.use_data_path.value = dialog.Checked(kSetupUseDataPath) ? "Yes" : "No";
    SaveDataSource(params);
    dialog.End(platform::kIdOk);  // whether or not the save succeeded
    return 1;
  }
  if (id == platform::kIdCancel && code == platform::kBnClicked) {
    dialog.End(platform::kIdCancel);
    return 1;
  }
  return 0;
}

intptr_t DriverConnectProcedure(void* window, unsigned message, uintptr_t wparam, intptr_t lparam) {
  if (window == nullptr) return 0;
  DialogWindow& dialog = Window(window);
  // The data path field exists only in dialog 1004, so its presence is decided from the dialog's
  // resource id.
  const bool with_dir = dialog.resource_id() == kConnectDirDialog;
  if (message == platform::kWmInitDialog) {
    platform::CentreDialog(dialog);
    dialog.user_data = lparam;
    const auto& params = *reinterpret_cast<const DriverConnectParams*>(lparam);
    // Fills one field from the block's value for key; a value marked fixed is shown but disabled
    // so it cannot be changed.
    auto fill = [&](int id, size_t key) {
      dialog.SetText(id, params.values[key]);
      if (params.fixed[key]) dialog.Enable(id, false);
    };
    fill(kConnectUser, kKeyUid);
    fill(kConnectPassword, kKeyPwd);
    if (with_dir) fill(kConnectDir, kKeyDir);
    return 1;
  }
  if (message != platform::kWmCommand || dialog.user_data == 0) return 0;
  auto& params = *reinterpret_cast<DriverConnectParams*>(dialog.user_data);
  const int id = platform::CommandId(wparam);
  // Only button clicks are handled; edits in the fields change nothing until OK.
  if (platform::CommandCode(wparam) != platform::kBnClicked) return 0;
  if (id == platform::kIdOk) {
    // Values are read back only on OK, each cut to kConnectFieldMax characters; Cancel leaves the
    // block as it was.
    params.values[kKeyUid] = dialog.Text(kConnectUser).substr(0, kConnectFieldMax);
    params.values[kKeyPwd] = dialog.Text(kConnectPassword).substr(0, kConnectFieldMax);
    if (with_dir) params.values[kKeyDir] = dialog.Text(kConnectDir).substr(0, kConnectFieldMax);
    // Ends with 1, which is what ShowConnectDialog tests for; Cancel ends with 0.
    dialog.End(1);
    return 1;
  }
  if (id == platform::kIdCancel) {
    dialog.End(0);
    return 1;
  }
  return 0;
}

bool ShowConnectDialog(void* window, DriverConnectParams& params) {
  // A driver without a data source gets dialog 1004 with the data path field.
  const DialogTemplate& resource = ConnectDialogTemplate(params.DriverWithoutDsn());
  return platform::DialogBoxParam(resource, window, &DriverConnectProcedure,
                                  reinterpret_cast<intptr_t>(&params)) == 1;
}

}  // namespace vl40::odbc

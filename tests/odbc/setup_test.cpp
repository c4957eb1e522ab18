// ConfigDSN (add, configure, remove) with the in-memory installer, the setup dialog
// 1001 and the connect dialogs through the headless dialog model, and where dialogs
// are placed.
#include <gtest/gtest.h>
#include <odbcinst.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_installer.h"
#include "odbc/setup.h"
#include "platform/dialog_model.h"

namespace vl40::odbc::test {
namespace {

using platform::DialogWindow;

// An attribute list: each text ended by a NUL, the list by an empty text.
std::string Attributes(const std::vector<std::string>& items) {
  // Each item is followed by a NUL and the list by one more, so {"DSN=Co", "A=1"} gives
  // "DSN=Co\0A=1\0\0" and an empty vector gives a lone "\0", the empty list. The std::string keeps
  // the embedded NULs that a C string could not.
  std::string list;
  for (const std::string& item : items) list += item + '\0';
  list += '\0';
  return list;
}

// The list lives until ConfigDSN returns, so the pointer from c_str() stays valid for the whole
// call. "VL40" is the driver name, which the add tests expect to find stored under the "Driver"
// key.
BOOL CallConfigDsn(void* window, WORD request, const std::vector<std::string>& items) {
  const std::string list = Attributes(items);
  return ConfigDSN(static_cast<HWND>(window), request, "VL40", list.c_str());
}

// Only the address matters: kWindow is a non-null window argument, while nullptr is the way these
// tests ask for the no-window path.
int g_window_token = 0;
void* const kWindow = &g_window_token;

// Installs itself as the dialog host for its lifetime and puts the previous host back when
// destroyed, so each test scopes the host to its own body. The public fields are the scripted user
// and the screen that the code under test sees.
class Host : public platform::DialogHost {
 public:
  Host() : previous_(platform::SetDialogHost(this)) {}
  ~Host() override { platform::SetDialogHost(previous_); }
  // An empty answer clicks nothing; CancelWritesNothing expects such an unanswered dialog to end
  // as cancelled.
  void Run(DialogWindow& dialog) override {
    ++runs;
    if (answer) answer(dialog);
  }
  // Records each message as "caption: text" and always answers OK, so a warning never blocks a
  // test.
  int ShowMessage(void*, const std::string& text, const std::string& caption, unsigned) override {
    messages.push_back(caption + ": " + text);
    return platform::kIdOk;
  }
  // Placement reads these two rects; ConnectDialogIsCentredOverItsOwner changes parent to move the
  // result.
  platform::Rect Desktop() const override { return desktop; }
  platform::Rect ClientRect(void*) const override { return parent; }

  std::function<void(DialogWindow&)> answer;
  std::vector<std::string> messages;
  int runs = 0;
  platform::Rect desktop{0, 0, 1024, 768};
  platform::Rect parent{0, 0, 1024, 768};

 private:
  platform::DialogHost* previous_;
};

// All setup tests share the one in-memory installer, which is emptied as each test starts, so
// entries made with ini.Set are the only ones present.
class SetupTest : public ::testing::Test {
 protected:
  FakeInstaller& ini = TestInstaller();
};

// Neither an empty list nor a list without DSN removes anything. Both the key and the name match
// without regard to case, so "dsn=co" removes "Co".
TEST_F(SetupTest, RemoveNeedsAName) {
  ini.Set("Co", "Driver", "VL40");
  EXPECT_FALSE(CallConfigDsn(nullptr, ODBC_REMOVE_DSN, {}));
  EXPECT_FALSE(CallConfigDsn(nullptr, ODBC_REMOVE_DSN, {"DataPathname=/x"}));
  EXPECT_TRUE(ini.Has("Co"));
  EXPECT_TRUE(CallConfigDsn(nullptr, ODBC_REMOVE_DSN, {"dsn=co"}));
  EXPECT_FALSE(ini.Has("Co"));
}

// Without a window, an add with no DSN or with an empty one fails and creates no entry. Keys that
// were not given are not written at all.
TEST_F(SetupTest, AddWithoutAWindow) {
  EXPECT_FALSE(CallConfigDsn(nullptr, ODBC_ADD_DSN, {"DataPathname=/x"}));
  EXPECT_FALSE(CallConfigDsn(nullptr, ODBC_ADD_DSN, {"DSN="}));
  EXPECT_FALSE(ini.Has(""));

  ASSERT_TRUE(CallConfigDsn(nullptr, ODBC_ADD_DSN, {"DSN=Co", "DataPathname=/data/co"}));
  EXPECT_EQ(ini.Value("Co", "Driver"), "VL40");
  EXPECT_EQ(ini.Value("Co", "DataPathname"), "/data/co");
  EXPECT_EQ(ini.Value("Co", "UseDataPath"), std::nullopt);  // only when given
  EXPECT_EQ(ini.Value("Co", "BasePathname"), std::nullopt);

  struct Case {
    const char* given;
    const char* stored;
  };
  // The same entry "U" is re-added in each pass. Only a yes in any case is stored as "Yes";
  // anything else, even "maybe", becomes "No". BasePathname is never stored, even when it is
  // given.
  for (const Case& c : {Case{"yes", "Yes"}, Case{"No", "No"}, Case{"maybe", "No"}}) {
    ASSERT_TRUE(CallConfigDsn(nullptr, ODBC_ADD_DSN,
                              {"DSN=U", std::string("UseDataPath=") + c.given, "BasePathname=/b"}));
    EXPECT_EQ(ini.Value("U", "UseDataPath"), c.stored) << c.given;
    EXPECT_EQ(ini.Value("U", "BasePathname"), std::nullopt);
  }
}

// "Description" and "DataPathnameXXXXX" are unknown keys and are dropped. Key names match without
// regard to case, and a 300-character value is cut to 255. use_data_path stays not given because
// no key named it.
TEST_F(SetupTest, UnknownKeysAndOverlongOnesAreSkipped) {
  SetupParams p;
  const std::string list = Attributes({"Description=x", "DataPathnameXXXXX=/long", "DSN=Co",
                                       "datapathname=" + std::string(300, 'p')});
  ParseSetupAttributes(list.c_str(), p);
  EXPECT_EQ(p.dsn.value, "Co");
  EXPECT_EQ(p.data_pathname.value, std::string(255, 'p'));
  EXPECT_FALSE(p.use_data_path.given);
}

// A configure without a window changes only the keys in the list and leaves every other key of the
// entry, including Driver, as it was.
TEST_F(SetupTest, ConfigureKeepsTheKeysItDoesNotChange) {
  ini.Set("Co", "Driver", "VL40");
  ini.Set("Co", "DataPathname", "/old");
  ini.Set("Co", "TempPathname", "/tmp/t");
  ini.Set("Co", "UseIndex", "No");
  ini.Set("Co", "SeparatorChar", "#");
  ini.Set("Co", "UseDataPath", "Yes");
  ASSERT_TRUE(CallConfigDsn(nullptr, ODBC_CONFIG_DSN, {"DSN=Co", "DataPathname=/new"}));
  EXPECT_EQ(ini.Value("Co", "DataPathname"), "/new");
  EXPECT_EQ(ini.Value("Co", "TempPathname"), "/tmp/t");
  EXPECT_EQ(ini.Value("Co", "UseIndex"), "No");
  EXPECT_EQ(ini.Value("Co", "SeparatorChar"), "#");
  EXPECT_EQ(ini.Value("Co", "UseDataPath"), "Yes");
  EXPECT_EQ(ini.Value("Co", "Driver"), "VL40");
}

// With writes failing and no window, the call returns FALSE and shows nothing. With a window, the
// dialog still ends with OK and returns TRUE, and exactly one message is shown, naming the entry
// in quotes. The answer is set only before the second call because the first call never runs a
// dialog.
TEST_F(SetupTest, WriteFailureIsFalseAndWarnsOnlyWithAWindow) {
  Host host;
  ini.fail_writes = true;
  EXPECT_FALSE(CallConfigDsn(nullptr, ODBC_ADD_DSN, {"DSN=Co"}));
  EXPECT_TRUE(host.messages.empty());
  host.answer = [](DialogWindow& d) { d.Click(platform::kIdOk); };
  // The dialog ends with OK even though the save failed.
  EXPECT_TRUE(CallConfigDsn(kWindow, ODBC_ADD_DSN, {"DSN=Co"}));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].find("\"Co\""), std::string::npos) << host.messages[0];
}

// ---- Setup dialog 1001 -----------------------------------------------------------

TEST_F(SetupTest, DialogShowsTheEntryAndSavesOnOk) {
  // The stored "yes" in lower case still shows as a ticked box. The typed path is 306 characters
  // and is cut to the field's 255-character limit, leaving "/data/" plus 249 x's. The click clears
  // the box, so "No" is saved.
  ini.Set("Co", "Driver", "VL40");
  ini.Set("Co", "DataPathname", "/data/co");
  ini.Set("Co", "UseDataPath", "yes");
  ini.Set("Co", "TempPathname", "/tmp/t");
  Host host;
  host.answer = [](DialogWindow& d) {
    EXPECT_EQ(d.resource_id(), kSetupDialog);
    EXPECT_EQ(d.caption(), "Vorn 40 2012 ODBC Setup");
    EXPECT_EQ(d.Text(kSetupName), "Co");
    EXPECT_EQ(d.Text(kSetupDataPath), "/data/co");
    EXPECT_TRUE(d.Checked(kSetupUseDataPath));
    EXPECT_EQ(d.Limit(kSetupName), 32u);
    EXPECT_EQ(d.Limit(kSetupDataPath), 255u);
    EXPECT_TRUE(d.Enabled(platform::kIdOk));
    d.Type(kSetupDataPath, "/data/" + std::string(300, 'x'));
    d.Click(kSetupUseDataPath);
    d.Click(platform::kIdOk);
  };
  EXPECT_TRUE(CallConfigDsn(kWindow, ODBC_CONFIG_DSN, {"DSN=Co"}));
  EXPECT_EQ(host.runs, 1);
  EXPECT_EQ(ini.Value("Co", "DataPathname"), "/data/" + std::string(249, 'x'));
  EXPECT_EQ(ini.Value("Co", "UseDataPath"), "No");
  EXPECT_EQ(ini.Value("Co", "TempPathname"), "/tmp/t");
}

// OK follows the name field: it is disabled while the field is empty, and a click on it then
// returns false and does nothing. The name limit of 32 cuts "New" plus 40 n's to "New" plus 29.
TEST_F(SetupTest, OkIsDisabledWhileTheNameIsEmpty) {
  Host host;
  host.answer = [&](DialogWindow& d) {
    EXPECT_FALSE(d.Enabled(platform::kIdOk));  // adding, no name yet
    EXPECT_FALSE(d.Click(platform::kIdOk));
    d.Type(kSetupName, "N");
    EXPECT_TRUE(d.Enabled(platform::kIdOk));
    d.Type(kSetupName, "");
    EXPECT_FALSE(d.Enabled(platform::kIdOk));
    d.Type(kSetupName, "New" + std::string(40, 'n'));
    EXPECT_EQ(d.Text(kSetupName).size(), 32u);
    d.Type(kSetupDataPath, "/d");
    d.Click(platform::kIdOk);
  };
  EXPECT_TRUE(CallConfigDsn(kWindow, ODBC_ADD_DSN, {}));
  const std::string name = "New" + std::string(29, 'n');
  EXPECT_EQ(ini.Value(name, "DataPathname"), "/d");
  // A dialog save writes UseDataPath even when the box was never touched, unlike a save from the
  // list alone.
  EXPECT_EQ(ini.Value(name, "UseDataPath"), "No");  // a dialog writes both
}

// Both a Cancel click and an unanswered dialog return FALSE and create no entry.
TEST_F(SetupTest, CancelWritesNothing) {
  Host host;
  host.answer = [](DialogWindow& d) {
    d.Type(kSetupName, "Co");
    d.Click(platform::kIdCancel);
  };
  EXPECT_FALSE(CallConfigDsn(kWindow, ODBC_ADD_DSN, {}));
  EXPECT_FALSE(ini.Has("Co"));
  host.answer = nullptr;  // nobody answers: the dialog is cancelled
  EXPECT_FALSE(CallConfigDsn(kWindow, ODBC_ADD_DSN, {"DSN=Co"}));
  EXPECT_FALSE(ini.Has("Co"));
}

// A rename removes the old entry and carries all its keys, SeparatorChar among them, to the new
// name.
TEST_F(SetupTest, RenamingMovesTheEntry) {
  ini.Set("Old", "Driver", "VL40");
  ini.Set("Old", "DataPathname", "/d");
  ini.Set("Old", "SeparatorChar", "#");
  Host host;
  host.answer = [](DialogWindow& d) {
    d.Type(kSetupName, "Renamed");
    d.Click(platform::kIdOk);
  };
  EXPECT_TRUE(CallConfigDsn(kWindow, ODBC_CONFIG_DSN, {"DSN=Old"}));
  EXPECT_FALSE(ini.Has("Old"));
  EXPECT_EQ(ini.Value("Renamed", "DataPathname"), "/d");
  EXPECT_EQ(ini.Value("Renamed", "SeparatorChar"), "#");

  // A change of case only keeps the entry.
  host.answer = [](DialogWindow& d) {
    d.Type(kSetupName, "RENAMED");
    d.Click(platform::kIdOk);
  };
  // Renaming "Renamed" to "RENAMED" is a change of case only, and the entry keeps its keys. The
  // lookup under "renamed" shows that the installer's names ignore case.
  EXPECT_TRUE(CallConfigDsn(kWindow, ODBC_CONFIG_DSN, {"DSN=Renamed"}));
  EXPECT_TRUE(ini.Has("renamed"));
  EXPECT_EQ(ini.Value("renamed", "SeparatorChar"), "#");
}

// For "Default", which "default" matches, the name field and its label are disabled, and Type
// refuses the disabled field, so only the data path changes.
TEST_F(SetupTest, TheDefaultDataSourceCannotBeRenamed) {
  ini.Set("Default", "Driver", "VL40");
  Host host;
  host.answer = [](DialogWindow& d) {
    EXPECT_FALSE(d.Enabled(kSetupName));
    EXPECT_FALSE(d.Enabled(kSetupNameLabel));
    EXPECT_FALSE(d.Type(kSetupName, "Other"));
    d.Type(kSetupDataPath, "/dflt");
    d.Click(platform::kIdOk);
  };
  EXPECT_TRUE(CallConfigDsn(kWindow, ODBC_CONFIG_DSN, {"DSN=default"}));
  EXPECT_FALSE(ini.Has("Other"));
  EXPECT_EQ(ini.Value("Default", "DataPathname"), "/dflt");
}

// Builds dialogs straight from the exported templates and procedures, without going through
// ConfigDSN or ShowConnectDialog. The params pointer travels in the lParam of the init message.
TEST_F(SetupTest, ExportedProceduresDriveTheModel) {
  // The exported names are the procedures the model runs.
  SetupParams params;
  params.dsn = {"Co", true};
  params.data_pathname = {"/p", true};
  params.use_data_path = {"Yes", true};
  Host host;
  DialogWindow d(SetupDialogTemplate(), &ConfigDlgProc, kWindow);
  d.Send(platform::kWmInitDialog, 0, reinterpret_cast<intptr_t>(&params));
  EXPECT_EQ(d.Text(kSetupDataPath), "/p");
  EXPECT_TRUE(d.Checked(kSetupUseDataPath));
  d.Click(platform::kIdCancel);
  EXPECT_TRUE(d.ended());
  EXPECT_EQ(d.result(), platform::kIdCancel);

  DriverConnectParams connect;
  connect.values[kKeyUid] = "u";
  // The password field keeps 260 characters, so 300 typed characters leave 260 in kKeyPwd after
  // OK.
  DialogWindow c(ConnectDialogTemplate(false), &FDriverConnectProc, kWindow);
  c.Send(platform::kWmInitDialog, 0, reinterpret_cast<intptr_t>(&connect));
  EXPECT_EQ(c.Text(kConnectUser), "u");
  c.Type(kConnectPassword, std::string(300, 'p'));
  c.Click(platform::kIdOk);
  EXPECT_EQ(c.result(), 1);
  EXPECT_EQ(connect.values[kKeyPwd], std::string(260, 'p'));
}

// With no parent the dialog centres on the desktop: a 200 x 100 dialog on 1000 x 800 goes to
// (1000-200)/2 = 400 and (800-100)/2 = 350. A right or bottom edge past the desktop is pulled back
// to it, and left and top are then clamped at 0. That order is why an oversized dialog ends at 0,
// 0.
TEST(DialogPlacement, CentredOverTheParentAndKeptOnTheDesktop) {
  struct Case {
    platform::Rect dialog;
    std::optional<platform::Rect> parent;
    platform::Rect expected;
  };
  const platform::Rect desktop{0, 0, 1000, 800};
  const Case cases[] = {
      {{0, 0, 200, 100}, std::nullopt, {400, 350, 600, 450}},
      {{0, 0, 200, 100}, platform::Rect{100, 100, 300, 300}, {100, 150, 300, 250}},
      // Off the right and bottom edges: moved back in.
      {{0, 0, 200, 100}, platform::Rect{900, 760, 1100, 860}, {800, 700, 1000, 800}},
      // Off the left and top: clamped at 0.
      {{0, 0, 200, 100}, platform::Rect{-300, -200, -100, -100}, {0, 0, 200, 100}},
      // Larger than the desktop: the left and top edges win.
      {{0, 0, 1200, 900}, platform::Rect{0, 0, 1000, 800}, {0, 0, 1200, 900}},
  };
  for (const Case& c : cases) {
    // A parent of nullopt is passed as a null pointer, which selects centring on the desktop.
    const platform::Rect r =
        platform::CentredRect(c.dialog, c.parent ? &*c.parent : nullptr, desktop);
    EXPECT_EQ(r, c.expected) << c.parent.has_value();
  }
}

// With no host installed there is no dialog and the result is false. A null owner also gives false
// without running the host, so runs stays 0.
TEST(DialogModel, NoHostOrNoWindowMeansNoDialog) {
  DriverConnectParams params;
  EXPECT_FALSE(ShowConnectDialog(kWindow, params));  // no host installed
  Host host;
  host.answer = [](DialogWindow& d) { d.Click(platform::kIdOk); };
  EXPECT_FALSE(ShowConnectDialog(nullptr, params));
  EXPECT_EQ(host.runs, 0);
  EXPECT_TRUE(ShowConnectDialog(kWindow, params));
}

// The owner is 440 x 200 with its centre at (320, 200). A 220 x 100 dialog therefore starts at
// 320-110 = 210 and 200-50 = 150. It fits on the 1024 x 768 desktop, so no clamping applies.
TEST(DialogModel, ConnectDialogIsCentredOverItsOwner) {
  Host host;
  host.parent = {100, 100, 540, 300};
  platform::Rect placed;
  host.answer = [&](DialogWindow& d) {
    placed = d.rect();
    d.Click(platform::kIdOk);
  };
  DriverConnectParams params;
  ASSERT_TRUE(ShowConnectDialog(kWindow, params));
  EXPECT_EQ(placed, (platform::Rect{210, 150, 430, 250}));  // 220 x 100
}

}  // namespace
}  // namespace vl40::odbc::test

// Connecting: SQLConnect and SQLDriverConnect over a minimal company folder, with the
// data sources in the in-memory installer. Connection strings in and out, the data
// source settings, the logon rules, the failures and their SQLSTATEs, prompting.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fake_installer.h"
#include "odbc/odbcconn.h"
#include "odbc/setup.h"
#include "odbc_test_fixture.h"
#include "platform/dialog_model.h"
#include "support/company_fixture.h"

namespace vl40::odbc::test {
namespace {

using vl40::test::AccessUser;
using vl40::test::CompanyFolder;
using vl40::test::CompanyOptions;

// Tests for connecting to a company folder through SQLConnect and SQLDriverConnect, with the data
// source "Co" held by the in-memory installer. The ConnectTest fixture builds a fresh company
// folder for each test and points Co's Driver and DataPathname at it. Its DriverConnect helper
// makes one call and gathers the return code, the returned string, its reported length and the
// diagnostic read afterwards. ScriptedHost stands in as the dialog host for its own lifetime, so
// prompting tests can record each dialog and answer it. Text casts string literals to the
// non-const SQLCHAR* that the ODBC calls take.
SQLCHAR* Text(const char* text) {
  return const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(text));
}

// A dialog host whose answer is a function of the dialog; it remembers what it saw.
class ScriptedHost : public platform::DialogHost {
 public:
  // A snapshot of one dialog, taken in Run before answer changes anything, so it shows what the
  // driver pre-filled and which controls it disabled.
  struct Seen {
    int resource_id;
    std::map<int, std::string> texts;
    std::map<int, bool> enabled;
  };
  // Installs itself as the dialog host and keeps the one it replaced, which the destructor puts
  // back, so hosts restore in reverse order of creation.
  ScriptedHost() : previous_(platform::SetDialogHost(this)) {}
  ~ScriptedHost() override { platform::SetDialogHost(previous_); }

  void Run(platform::DialogWindow& dialog) override {
    Seen seen{dialog.resource_id(), {}, {}};
    // Records the text and enabled state of controls 400 to 404 and of OK, which the tests read
    // back through the kConnect ids.
    for (int id : {400, 401, 402, 403, 404, platform::kIdOk}) {
      seen.texts[id] = dialog.Text(id);
      seen.enabled[id] = dialog.Enabled(id);
    }
    seen_.push_back(seen);
    // With no answer set, the dialog is left unanswered; CancelledOrUnansweredDialogGivesNoData
    // relies on that giving SQL_NO_DATA_FOUND.
    if (answer) answer(dialog);
  }
  // Keeps each message and always answers OK, so a message box never stops a test.
  int ShowMessage(void*, const std::string& text, const std::string&, unsigned) override {
    messages.push_back(text);
    return platform::kIdOk;
  }

  // Set by a test before the connect call and may be swapped between calls, as
  // DriverWithoutDataSourceAsksForTheDataPath does.
  std::function<void(platform::DialogWindow&)> answer;
  std::vector<std::string> messages;
  const std::vector<Seen>& seen() const { return seen_; }

 private:
  platform::DialogHost* previous_;
  std::vector<Seen> seen_;
};

// Any non-null value is a window to the dialog model.
int g_window_token = 0;
// Its only use is as a non-null window handle; passing nullptr instead makes every mode that would
// prompt end with SQL_NO_DATA_FOUND.
void* const kWindow = &g_window_token;

struct DriverConnectResult {
  SQLRETURN rc = 0;
  std::string out;
  // Starts at -1 so that a length the driver never wrote stays distinguishable from zero.
  SQLSMALLINT out_length = -1;
  // Read after every call, success included: a cut output string leaves 01004 here.
  Diagnostic error;
};

class ConnectTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    // Each test gets its own company folder under the fixture's root, so changes made by one test
    // never reach another.
    company_folder_ = root_.path() + "/company";
    company_ = std::make_unique<CompanyFolder>(company_folder_);
    TestInstaller().Set("Co", "Driver", "VL40");
    TestInstaller().Set("Co", "DataPathname", company_folder_);
  }

  // Gives the driver's connection object behind dbc_, whose fields the tests check after
  // connecting.
  CConnection& Dbc() { return *FindConnection(dbc_); }

  DriverConnectResult DriverConnect(const std::string& in,
                                    SQLUSMALLINT completion = SQL_DRIVER_NOPROMPT,
                                    void* window = nullptr, SQLSMALLINT out_max = 512) {
    DriverConnectResult r;
    // Zero-filled, so out reads as "" if the driver writes nothing; out_max is the size told to
    // the driver and stays at or below these 512 bytes.
    std::vector<SQLCHAR> out(512, 0);
    r.rc = SQLDriverConnect(dbc_, window, Text(in.c_str()), SQL_NTS, out.data(), out_max,
                            &r.out_length, completion);
    // Reads up to the first zero: after a cut, out holds only what fitted while out_length still
    // gives the full length.
    r.out = reinterpret_cast<char*>(out.data());
    r.error = ReadError(SQL_NULL_HENV, dbc_, SQL_NULL_HSTMT);
    return r;
  }

  Diagnostic ConnectError(SQLRETURN rc) {
    // A non-fatal check, so the diagnostic is still returned and compared when the code is wrong.
    EXPECT_EQ(rc, SQL_ERROR);
    return ReadError(SQL_NULL_HENV, dbc_, SQL_NULL_HSTMT);
  }

  std::string company_folder_;
  std::unique_ptr<CompanyFolder> company_;
};

// ---- Connection strings --------------------------------------------------------

TEST(ConnectString, ParsesKeysValuesAndBraces) {
  struct Case {
    const char* in;
    std::vector<std::pair<size_t, std::string>> values;
  };
  // Each case lists every key it should yield; the count at 130 also proves that unknown keys such
  // as Server= are dropped and that " UID=u" with a leading blank is still found.
  const Case cases[] = {
      {"DSN=Co;UID=;PWD=;", {{kKeyDsn, "Co"}, {kKeyUid, ""}, {kKeyPwd, ""}}},
      {"dsn=Co;uid=Ann;pwd=x", {{kKeyDsn, "Co"}, {kKeyUid, "Ann"}, {kKeyPwd, "x"}}},
      {"DSN={My Company};UID=a", {{kKeyDsn, "My Company"}, {kKeyUid, "a"}}},
      {"PWD={se;cr}}et};DIR=/d", {{kKeyPwd, "se;cr}et"}, {kKeyDir, "/d"}}},
      {"DRIVER={VL40};DIR=/data/co", {{kKeyDriver, "VL40"}, {kKeyDir, "/data/co"}}},
      // "DIR=" is not "DRIVER=", "UFID=" is not "UID=".
      {"UFID=7;AGEDDATE=30000;BFCFDATE=x;PYMTDATE=12",
       {{kKeyUfid, "7"}, {kKeyAgedDate, "30000"}, {kKeyBfcfDate, "x"}, {kKeyPymtDate, "12"}}},
      {"Server=x;DSN=Co; UID=u", {{kKeyDsn, "Co"}, {kKeyUid, "u"}}},
  };
  for (const Case& c : cases) {
    const DriverConnectParams p = ParseConnectString(c.in);
    size_t present = 0;
    // Counts how many keys the parser marked present, to catch extra keys being recognized.
    for (bool b : p.present) present += b ? 1 : 0;
    EXPECT_EQ(present, c.values.size()) << c.in;
    for (const auto& [key, value] : c.values) {
      EXPECT_TRUE(p.present[key]) << c.in << " key " << key;
      EXPECT_EQ(p.values[key], value) << c.in << " key " << key;
    }
  }
}

TEST(ConnectString, ValuesAreCutAt259Characters) {
  // 300 characters in, 259 kept.
  const DriverConnectParams p = ParseConnectString("DIR=" + std::string(300, 'd'));
  EXPECT_EQ(p.values[kKeyDir], std::string(259, 'd'));
}

// UID= and PWD= are always written, even when empty; unset keys are left out; values holding ';'
// or '}' are braced with each '}' doubled. The round trip compares the whole values array, so
// unset keys stay empty both ways.
TEST(ConnectString, BuiltStringsParseBackTheSame) {
  DriverConnectParams p;
  p.values[kKeyDsn] = "My;Co";
  p.values[kKeyPwd] = "a}b";
  p.values[kKeyDir] = "/data";
  EXPECT_EQ(BuildConnectString(p), "DSN={My;Co};UID=;PWD={a}}b};DIR=/data;");
  const DriverConnectParams back = ParseConnectString(BuildConnectString(p));
  EXPECT_EQ(back.values, p.values);
}

TEST(ConnectString, TraceMasksPasswords) {
  // The mask is always eight asterisks whatever the length; a braced value is replaced braces and
  // all, the key is matched in any case, and an empty password stays empty.
  EXPECT_EQ(MaskPasswords("DSN=Co;PWD=secret;UID=a"), "DSN=Co;PWD=********;UID=a");
  EXPECT_EQ(MaskPasswords("pwd={se;cret};UID=a"), "pwd=********;UID=a");
  EXPECT_EQ(MaskPasswords("DSN=Co;PWD=;"), "DSN=Co;PWD=;");
}

TEST(Separator, ClashingCharactersBecomeUnderscore) {
  struct Case {
    const char* separator_char;
    const char* separator_space;
    char expected;
  };
  // Traced: "#" and "$$" keep '#' and '$'; ',', '-', both quotes, "*x", "<", "|" and "" give '_';
  // SeparatorSpace "yes" gives ' ' whatever the character, while "No" leaves it alone.
  const Case cases[] = {
      {"#", "", '#'},    {",", "", '_'},   {"-", "", '_'}, {"'", "", '_'},
      {"\"", "", '_'},   {"*x", "", '_'},  {"", "", '_'},  {"$$", "", '$'},
      {"#", "yes", ' '}, {"#", "No", '#'}, {"<", "", '_'}, {"|", "", '_'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SeparatorFrom(c.separator_char, c.separator_space), c.expected)
        << c.separator_char << "/" << c.separator_space;
  }
}

TEST(AccessRights, GuardedTablesNeedBitTwoOfTheirByte) {
  AccessRights rights;
  // 0xFB clears only bit 2 of byte 195, which denies table 41 but not table 11, whose byte is
  // elsewhere.
  rights.fill(0xFF);
  rights[195] = 0xFB;  // STOCK without bit 2
  EXPECT_FALSE(UserHasTableAccess(rights, 41));
  EXPECT_TRUE(UserHasTableAccess(rights, 11));
  rights.fill(0);
  // With all bytes zero each guarded table is denied; setting only its own byte to 0x04 is enough
  // to allow it. AccessRightsByte gives that byte's index.
  for (uint16_t id : {11, 51, 52, 12, 53, 81, 82, 83, 13, 32, 41, 62}) {
    EXPECT_FALSE(UserHasTableAccess(rights, id)) << id;
    rights[*AccessRightsByte(id)] = 0x04;
    EXPECT_TRUE(UserHasTableAccess(rights, id)) << id;
    rights.fill(0);
  }
  // Table 1 is allowed with every byte zero.
  EXPECT_TRUE(UserHasTableAccess(rights, 1));  // unguarded tables are always allowed
}

// ---- Connecting ----------------------------------------------------------------

TEST_F(ConnectTest, DataSourceWithEmptyUserAndPasswordConnects) {
  const DriverConnectResult r = DriverConnect("DSN=Co;UID=;PWD=;");
  ASSERT_EQ(r.rc, SQL_SUCCESS) << r.error.message;
  // With no company password the empty user and password connect, and the string comes back as
  // given because it is already in built form.
  EXPECT_EQ(r.out, "DSN=Co;UID=;PWD=;");
  EXPECT_EQ(r.out_length, static_cast<SQLSMALLINT>(r.out.size()));
  EXPECT_TRUE(Dbc().connected);
  // The data folder is stored with a trailing separator added.
  EXPECT_EQ(Dbc().data_folder, company_folder_ + "/");
  EXPECT_EQ(Dbc().data_version, 18);
  EXPECT_FALSE(Dbc().tables.empty());
  EXPECT_EQ(Dbc().host_module_name.find('/'), std::string::npos);
  // A connect with no user name gets full rights in every byte.
  for (uint8_t b : Dbc().access_rights) ASSERT_EQ(b, 0xFF);
  EXPECT_EQ(Dbc().data_source_name, "Co");
}

TEST_F(ConnectTest, ReturnedConnectionStrings) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The returned string puts its keys in a fixed order whatever the input order, drops braces and
  // unknown keys such as Extra=, writes the driver key as "Driver=" and always adds UID= and PWD=.
  const Case cases[] = {
      {"DSN=Co", "DSN=Co;UID=;PWD=;"},
      {"DSN={Co};UID=;PWD=;UFID=3", "DSN=Co;UID=;PWD=;UFID=3;"},
      {"DRIVER={VL40};DIR=" + company_folder_,
       "Driver=VL40;UID=;PWD=;DIR=" + company_folder_ + ";"},
      {"Driver=VL40;DSN=Co;AGEDDATE=1;BFCFDATE=2;PYMTDATE=3;Extra=1",
       "Driver=VL40;DSN=Co;UID=;PWD=;AGEDDATE=1;BFCFDATE=2;PYMTDATE=3;"},
  };
  for (const Case& c : cases) {
    const DriverConnectResult r = DriverConnect(c.in);
    EXPECT_EQ(r.rc, SQL_SUCCESS) << c.in << ": " << r.error.message;
    EXPECT_EQ(r.out, c.out) << c.in;
  }
}

TEST_F(ConnectTest, CutConnectionStringIsReportedAsTruncated) {
  // With 8 bytes the driver fits the 7 characters "DSN=Co;" and a terminator, reports the full
  // length 17 of "DSN=Co;UID=;PWD=;", and returns SQL_SUCCESS_WITH_INFO with 01004.
  const DriverConnectResult r = DriverConnect("DSN=Co;UID=;PWD=;", SQL_DRIVER_NOPROMPT, nullptr, 8);
  EXPECT_EQ(r.rc, SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(r.out, "DSN=Co;");
  EXPECT_EQ(r.out_length, 17);
  EXPECT_EQ(r.error.sqlstate, "01004");
}

TEST_F(ConnectTest, DirOverridesDataPathname) {
  TestInstaller().Set("Co", "DataPathname", root_.path() + "/nowhere");
  // With DataPathname pointing at a folder that does not exist the connect fails with 08001, while
  // DIR= given in the string wins over it.
  EXPECT_EQ(DriverConnect("DSN=Co").error.sqlstate, "08001");
  const DriverConnectResult r = DriverConnect("DSN=Co;DIR=" + company_folder_);
  EXPECT_EQ(r.rc, SQL_SUCCESS) << r.error.message;
  EXPECT_EQ(Dbc().data_folder, company_folder_ + "/");
  // An empty DIR= does not override.
  TestInstaller().Set("Co", "DataPathname", company_folder_);
  EXPECT_EQ(DriverConnect("DSN=Co;DIR=").rc, SQL_SUCCESS);
}

TEST_F(ConnectTest, DataFolderWrittenTheWindowsWayGetsABackslash) {
  // The machine root's drive folder stands in for C:.
  const std::string windows_folder = "c:\\Accounts\\Company";
  // DriveFolder('c') is where the platform layer finds "c:", so the company must be made there for
  // the drive-letter path to open.
  CompanyFolder company(platform::DriveFolder('c') + "/Accounts/Company");
  const DriverConnectResult r = DriverConnect("DIR=" + windows_folder + ";DRIVER=x");
  ASSERT_EQ(r.rc, SQL_SUCCESS) << r.error.message;
  // The folder keeps the spelling it was given and gains a backslash, not a slash, because it was
  // written with backslashes.
  EXPECT_EQ(Dbc().data_folder, windows_folder + "\\");
}

TEST_F(ConnectTest, SqlConnectUsesTheDataSource) {
  EXPECT_EQ(SQLConnect(dbc_, Text("Co"), SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  // A length of 2 cuts "Cox" to "Co"; the built-in user with an empty password connects because
  // this company has no password.
  EXPECT_EQ(SQLConnect(dbc_, Text("Cox"), 2, Text("KESTREL"), SQL_NTS, Text(""), SQL_NTS),
            SQL_SUCCESS);
  EXPECT_EQ(Dbc().data_source_name, "Co");
}

TEST_F(ConnectTest, ArgumentErrors) {
  // A null data source name gives S1009, a length of -5 gives S1090, and a user length of -1 is
  // rejected too.
  Diagnostic d = ConnectError(SQLConnect(dbc_, nullptr, SQL_NTS, nullptr, 0, nullptr, 0));
  EXPECT_EQ(d.sqlstate, "S1009");
  EXPECT_EQ(d.message, "Null pointer");
  d = ConnectError(SQLConnect(dbc_, Text("Co"), -5, nullptr, 0, nullptr, 0));
  EXPECT_EQ(d.sqlstate, "S1090");
  d = ConnectError(SQLConnect(dbc_, Text("Co"), SQL_NTS, Text("a"), -1, nullptr, 0));
  EXPECT_EQ(d.message, "Invalid string or buffer length");
  SQLCHAR out[64];
  SQLSMALLINT length = 0;
  d = ConnectError(
      SQLDriverConnect(dbc_, nullptr, Text("DSN=Co"), SQL_NTS, out, sizeof out, &length, 9));
  EXPECT_EQ(d.sqlstate, "S1009");
}

TEST_F(ConnectTest, FailuresAndTheirStates) {
  struct Case {
    const char* what;
    std::function<void(CompanyFolder&)> arrange;
    std::string in;
    std::string sqlstate;
    std::string message;
  };
  // An unknown data source name is reported exactly like a missing data file, with 08001 and the
  // same message; each case leaves the connection closed.
  const Case cases[] = {
      {"an essential file missing", [](CompanyFolder& co) { co.Remove("SALES.DTA"); }, "DSN=Co",
       "08001", "Cannot find all files in data path"},
      {"unknown data source", [](CompanyFolder&) {}, "DSN=Nope", "08001",
       "Cannot find all files in data path"},
      {"data version 17",
       [](CompanyFolder& co) {
         // Writes a setup of data version 17, which the driver refuses; only version 18 connects.
         co.WriteSetup(CompanyOptions{17, 0, "", 0});
       },
       "DSN=Co", "08001", "Data files are wrong version"},
      {"sub-version 2",
       [](CompanyFolder& co) {
         co.WriteSetup(CompanyOptions{18, 2, "", 0});
       },
       "DSN=Co", "08001", "Data files are wrong version"},
      {"wrong company password",
       [](CompanyFolder& co) {
         co.WriteSetup(CompanyOptions{18, 0, "secret", 0});
       },
       "DSN=Co;UID=KESTREL;PWD=guess", "28000", "User ID or Password invalid"},
      {"a user without access control", [](CompanyFolder&) {}, "DSN=Co;UID=ann;PWD=", "28000",
       "User ID or Password invalid"},
      {"access control without an access file",
       [](CompanyFolder& co) {
         co.WriteSetup(CompanyOptions{18, 0, "", 1});
       },
       "DSN=Co;UID=ann;PWD=", "28000", "User ID or Password invalid"},
  };
  for (const Case& c : cases) {
    // A new folder per case undoes whatever the previous case's arrange step removed or rewrote.
    company_ = std::make_unique<CompanyFolder>(company_folder_);
    c.arrange(*company_);
    const DriverConnectResult r = DriverConnect(c.in);
    EXPECT_EQ(r.rc, SQL_ERROR) << c.what;
    EXPECT_EQ(r.error.sqlstate, c.sqlstate) << c.what;
    EXPECT_EQ(r.error.message, c.message) << c.what;
    EXPECT_FALSE(Dbc().connected) << c.what;
  }
}

TEST_F(ConnectTest, SubVersionOneIsAccepted) {
  company_->WriteSetup(CompanyOptions{18, 1, "", 0});
  EXPECT_EQ(DriverConnect("DSN=Co").rc, SQL_SUCCESS);
  // Sub-version 1 is kept in the high byte: 18 + 256 = 274.
  EXPECT_EQ(Dbc().data_version, 18 + 256);
}

TEST_F(ConnectTest, LogonRules) {
  // Stored with trailing blanks in upper case; "ann" typed in lower case still matches, so names
  // are compared after trimming and case-folding.
  AccessUser ann{"ANN   ", "pass", {}};
  ann.rights.fill(0x11);
  // Same name as bob but a different password, placed first: "Bob"/"right" skips it and takes
  // bob's entry, so its rights are 0x22.
  AccessUser bob_wrong{"BOB", "other", {}};
  AccessUser bob{"bob", "right", {}};
  bob.rights.fill(0x22);
  // Stored in the company's code page, as the accounts program keeps it.
  AccessUser berenice{"B\xE9R\xE9NICE", "caf\xE9", {}};
  berenice.rights.fill(0x33);
  // The company's password and access-control flag; every company here is of data
  // version 18.
  struct Case {
    const char* what;
    const char* company_password;
    uint16_t access_control;
    bool write_access;
    size_t stray_bytes;
    std::string user;
    std::string password;
    bool connects;
    uint8_t rights_byte;
  };
  // KESTREL is the built-in user and logs on with the company password even with access control on
  // or the access file the wrong size, and gets 0xFF; other users need access control and a
  // well-formed access file.
  const Case cases[] = {
      {"built-in user, company password", "co", 1, true, 0, "kestrel", "co", true, 0xFF},
      {"built-in user, wrong password", "co", 1, true, 0, "KESTREL", "x", false, 0},
      {"no user, no access control", "co", 0, false, 0, "", "co", true, 0xFF},
      {"upper case name with blanks, typed lower", "co", 1, true, 0, "ann", "pass", true, 0x11},
      {"right name, wrong password", "co", 1, true, 0, "ann", "co", false, 0},
      {"a namesake with the wrong password first", "", 1, true, 0, "Bob", "right", true, 0x22},
      {"unknown user", "", 1, true, 0, "carl", "", false, 0},
      // Typed in UTF-8 (the default Charset) or as the stored bytes themselves.
      {"accented name and password in UTF-8", "", 1, true, 0, "b\xC3\xA9r\xC3\xA9nice",
       "caf\xC3\xA9", true, 0x33},
      {"accented name and password as stored", "", 1, true, 0, "b\xE9r\xE9nice", "caf\xE9", true,
       0x33},
      {"accented password, wrong accent", "", 1, true, 0, "b\xC3\xA9r\xC3\xA9nice", "caf\xC3\xA8",
       false, 0},
      {"access file of a wrong size", "co", 1, true, 7, "ann", "pass", false, 0},
      {"built-in user despite a wrong-size file", "co", 1, true, 7, "KESTREL", "co", true, 0xFF},
  };
  for (const Case& c : cases) {
    // Only these three fields are set; the rest keep their defaults.
    const CompanyOptions setup{
        .version = 18, .company_password = c.company_password, .access_control = c.access_control};
    company_ = std::make_unique<CompanyFolder>(company_folder_, setup);
    if (c.write_access) company_->WriteAccess({ann, bob_wrong, bob, berenice});
    // Seven stray bytes give the access file a size the driver rejects for named users.
    if (c.stray_bytes != 0) company_->AppendToAccess(c.stray_bytes);
    const DriverConnectResult r =
        DriverConnect("DSN=Co;UID={" + c.user + "};PWD={" + c.password + "}");
    EXPECT_EQ(r.rc, c.connects ? SQL_SUCCESS : SQL_ERROR) << c.what << ": " << r.error.message;
    if (c.connects) {
      // Bytes 0 and 623 are checked to show the whole rights array comes from the matching user,
      // or is all 0xFF for the built-in user and for no user.
      EXPECT_EQ(Dbc().access_rights[0], c.rights_byte) << c.what;
      EXPECT_EQ(Dbc().access_rights[623], c.rights_byte) << c.what;
    } else {
      EXPECT_EQ(r.error.sqlstate, "28000") << c.what;
    }
  }
}

TEST_F(ConnectTest, DataSourceSettings) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> keys;
    std::function<void(const CConnection&, const std::string&)> check;
  };
  const std::string data = company_folder_ + "/";
  // First case gives the defaults: index on, '_' separator, threshold 5000, no temporary folder
  // and UTF-8 text.
  const Case cases[] = {
      {{},
       [](const CConnection& c, const std::string&) {
         EXPECT_TRUE(c.use_index);
         EXPECT_EQ(c.separator_char, '_');
         EXPECT_FALSE(c.sql_file_table);
         EXPECT_FALSE(c.bind_params_early);
         EXPECT_EQ(c.threshold_to_file_copy_time, 5000u);
         EXPECT_EQ(c.temp_folder, "");
         EXPECT_EQ(c.charset, TextCharset::kUtf8);
       }},
      {{{"Charset", "raw"}},
       [](const CConnection& c, const std::string&) { EXPECT_EQ(c.charset, TextCharset::kRaw); }},
      {{{"Charset", "UTF-8"}},
       [](const CConnection& c, const std::string&) { EXPECT_EQ(c.charset, TextCharset::kUtf8); }},
      {{{"UseIndex", "no"},
        {"SeparatorChar", ","},
        {"SqlFileTable", "YES"},
        {"BindParamEarly", "Yes"},
        {"ThresholdToFileCopyTime", "250"}},
       [](const CConnection& c, const std::string&) {
         EXPECT_FALSE(c.use_index);
         EXPECT_EQ(c.separator_char, '_');
         EXPECT_TRUE(c.sql_file_table);
         EXPECT_TRUE(c.bind_params_early);
         EXPECT_EQ(c.threshold_to_file_copy_time, 250u);
       }},
      {{{"SeparatorChar", "#"}, {"ThresholdToFileCopyTime", ""}, {"TempPathname", "/var/t"}},
       [](const CConnection& c, const std::string&) {
         EXPECT_EQ(c.separator_char, '#');
         EXPECT_EQ(c.threshold_to_file_copy_time, 5000u);
         EXPECT_EQ(c.temp_folder, "/var/t");
       }},
      {{{"SeparatorSpace", "Yes"}, {"TempPathname", "/var/t"}, {"UseDataPath", "yes"}},
       [](const CConnection& c, const std::string& folder) {
         EXPECT_EQ(c.separator_char, ' ');
         EXPECT_EQ(c.temp_folder, folder);
       }},
  };
  for (const Case& c : cases) {
    // Clearing drops the previous case's keys, so DataPathname has to be set again before the
    // connect.
    TestInstaller().Clear();
    TestInstaller().Set("Co", "DataPathname", company_folder_);
    for (const auto& [key, value] : c.keys) TestInstaller().Set("Co", key, value);
    ASSERT_EQ(DriverConnect("DSN=Co").rc, SQL_SUCCESS);
    c.check(Dbc(), data);
  }
}

TEST_F(ConnectTest, AccountsProgramSettings) {
  ASSERT_EQ(DriverConnect("DSN=Co").rc, SQL_SUCCESS);
  // Without any INI file the four ledger texts take these defaults and network messages are off.
  EXPECT_EQ(Dbc().ledger_texts,
            (std::array<std::string, 4>{"Goods/Services", "Credit", "Discount", "Payment"}));
  EXPECT_FALSE(Dbc().net_messages);

  const std::string all_users = platform::DriveFolder('c') +
                                "/Documents and Settings/All Users/Application Data/Vorn/Accounts";
  std::filesystem::create_directories(all_users);
  // The all-users file replaces the first and fourth texts; the 70-character PayText is cut to 60.
  WriteWholeFile(all_users + "/VORN.INI",
                 "[VL40]\nInvText=Sales\nPayText=" + std::string(70, 'p') + "\n");
  // NetMessages is read from the INI file in the Windows folder, under its own section.
  WriteWholeFile(platform::WindowsFolder() + "/VORN.INI", "[VFX3]\nNetMessages=1\n");
  ASSERT_EQ(DriverConnect("DSN=Co").rc, SQL_SUCCESS);
  EXPECT_EQ(Dbc().ledger_texts,
            (std::array<std::string, 4>{"Sales", "Credit", "Discount", std::string(60, 'p')}));
  EXPECT_TRUE(Dbc().net_messages);
}

TEST_F(ConnectTest, ConnectValuesReachNewStatements) {
  // UFID, AGEDDATE and PYMTDATE are read as numbers; "abc" for BFCFDATE is not a number and
  // becomes 0.
  ASSERT_EQ(DriverConnect("DSN=Co;UFID=12;AGEDDATE=40000;BFCFDATE=abc;PYMTDATE=7").rc, SQL_SUCCESS);
  const SQLHSTMT stmt = NewStatement();
  // Each new statement gets a copy of the values parsed at connect time.
  const ConnectValues& v = FindStatement(stmt)->connect_values;
  EXPECT_EQ(v.ufid, 12);
  EXPECT_EQ(v.aged_date, 40000);
  EXPECT_EQ(v.bfcf_date, 0);
  EXPECT_EQ(v.pymt_date, 7);
}

TEST_F(ConnectTest, TraceShowsTheConnectWithThePasswordMasked) {
  const std::string trace_file = root_.path() + "/trace.txt";
  UseTraceSettings("[Debug]\nConnect=1\nFileHandle=1\nOutputTo=" + trace_file + "\n");
  company_->WriteSetup(CompanyOptions{18, 0, "hidden", 0});
  // The password appears masked in both the SQLDriverConnect line and the InternalConnect line,
  // and nowhere in clear text; trace lines end in CR LF.
  ASSERT_EQ(DriverConnect("DSN=Co;UID=KESTREL;PWD=hidden").rc, SQL_SUCCESS);
  const std::string traced = ReadWholeFile(trace_file);
  EXPECT_EQ(traced.find("hidden"), std::string::npos) << traced;
  EXPECT_NE(traced.find("\r\n{SQLDriverConnect DSN=Co;UID=KESTREL;PWD=********"), std::string::npos)
      << traced;
  EXPECT_NE(traced.find("\r\n{InternalConnect, DSN=Co, UID=KESTREL, PWD=********, DIR=."),
            std::string::npos)
      << traced;
  EXPECT_NE(traced.find("\r\nOpen: "), std::string::npos) << traced;  // the record files' lines
  EXPECT_NE(traced.find(" InternalConnect}\r\n"), std::string::npos) << traced;
  EXPECT_TRUE(Trace().FileCloseOnExecute());

  company_->Remove("SETUP.DTA");
  EXPECT_EQ(DriverConnect("DSN=Co").rc, SQL_ERROR);
  const std::string failed = ReadWholeFile(trace_file);
  // The failing connect ends the trace with a 40-character line: 2 for CR LF, 17 for
  // "InternalConnect: ", 13 for the step name and 8 for " failed}".
  EXPECT_EQ(failed.substr(failed.size() - 40), "\r\nInternalConnect: InitVornFiles failed}");
}

// ---- Completion modes and prompting --------------------------------------------

TEST_F(ConnectTest, CompleteWithoutPasswordConnectsWhenTheEmptyPasswordIsRight) {
  ScriptedHost host;
  // Complete mode first tries the keys as given; the empty password is right here, so no dialog
  // appears and PWD= is filled in.
  const DriverConnectResult r = DriverConnect("DSN=Co;UID=", SQL_DRIVER_COMPLETE, kWindow);
  EXPECT_EQ(r.rc, SQL_SUCCESS) << r.error.message;
  EXPECT_TRUE(host.seen().empty());  // no dialog
  EXPECT_EQ(r.out, "DSN=Co;UID=;PWD=;");
}

TEST_F(ConnectTest, WithoutAWindowPromptingGivesNoData) {
  company_->WriteSetup(CompanyOptions{18, 0, "secret", 0});
  struct Case {
    const char* in;
    SQLUSMALLINT completion;
  };
  // The company now has a password, so each case needs a dialog: without a window every one ends
  // with SQL_NO_DATA_FOUND, and no error record is left behind.
  const Case cases[] = {
      {"DSN=Co;UID=", SQL_DRIVER_COMPLETE},           // the try fails: a dialog would follow
      {"DSN=Co", SQL_DRIVER_COMPLETE_REQUIRED},       // no UID=: a dialog at once
      {"DSN=Co;UID=;PWD=secret", SQL_DRIVER_PROMPT},  // always a dialog
      {"DRIVER=x;DIR=/d", SQL_DRIVER_COMPLETE},
  };
  for (const Case& c : cases) {
    const DriverConnectResult r = DriverConnect(c.in, c.completion);
    EXPECT_EQ(r.rc, SQL_NO_DATA_FOUND) << c.in;
    EXPECT_EQ(r.error.rc, SQL_NO_DATA_FOUND) << c.in << " left " << r.error.message;
  }
  // With a complete string the same company connects without a dialog.
  EXPECT_EQ(DriverConnect("DSN=Co;UID=;PWD=secret", SQL_DRIVER_COMPLETE).rc, SQL_SUCCESS);
}

TEST_F(ConnectTest, PromptAsksForUserAndPassword) {
  company_->WriteSetup(CompanyOptions{18, 0, "secret", 0});
  ScriptedHost host;
  host.answer = [](platform::DialogWindow& d) {
    d.Type(kConnectUser, "kestrel");
    d.Type(kConnectPassword, "secret");
    d.Click(platform::kIdOk);
  };
  // Prompt mode always shows the dialog, pre-filling the user field with "x" from the string; the
  // returned string carries what was typed.
  const DriverConnectResult r = DriverConnect("DSN=Co;UID=x", SQL_DRIVER_PROMPT, kWindow);
  ASSERT_EQ(r.rc, SQL_SUCCESS) << r.error.message;
  ASSERT_EQ(host.seen().size(), 1u);
  EXPECT_EQ(host.seen()[0].resource_id, kConnectDialog);
  EXPECT_EQ(host.seen()[0].texts.at(kConnectUser), "x");
  EXPECT_EQ(r.out, "DSN=Co;UID=kestrel;PWD=secret;");
}

TEST_F(ConnectTest, CompleteRequiredFixesTheGivenKeys) {
  ScriptedHost host;
  host.answer = [](platform::DialogWindow& d) {
    // Type returns false for a disabled control or one this dialog lacks.
    EXPECT_FALSE(d.Type(kConnectPassword, "other"));  // fixed
    EXPECT_FALSE(d.Type(kConnectDir, "x"));           // only dialog 1004 has it
    d.Click(platform::kIdOk);
  };
  // Complete-required prompts only when a key is missing; with DSN, UID and PWD all given, the
  // wrong password fails outright.
  const DriverConnectResult r =
      DriverConnect("DSN=Co;UID=;PWD=wrong", SQL_DRIVER_COMPLETE_REQUIRED, kWindow);
  // Every key was present: no dialog, and the wrong password fails.
  EXPECT_EQ(r.rc, SQL_ERROR);
  EXPECT_TRUE(host.seen().empty());

  const DriverConnectResult prompted =
      DriverConnect("DSN=Co;PWD=", SQL_DRIVER_COMPLETE_REQUIRED, kWindow);
  EXPECT_EQ(prompted.rc, SQL_SUCCESS) << prompted.error.message;
  ASSERT_EQ(host.seen().size(), 1u);
  // Only the missing UID is left for editing; PWD= was given, so it stays disabled at its empty
  // value, which is right for this company.
  EXPECT_TRUE(host.seen()[0].enabled.at(kConnectUser));  // UID= was not given
  EXPECT_FALSE(host.seen()[0].enabled.at(kConnectPassword));
}

TEST_F(ConnectTest, DriverWithoutDataSourceAsksForTheDataPath) {
  ScriptedHost host;
  host.answer = [&](platform::DialogWindow& d) {
    EXPECT_FALSE(d.Enabled(kConnectDir));  // DIR= given and fixed
    d.Click(platform::kIdOk);
  };
  // DRIVER= with no DSN= shows the data-path dialog instead, pre-filled with DIR= and disabled
  // because it was given.
  const DriverConnectResult r =
      DriverConnect("DRIVER=VL40;DIR=" + company_folder_, SQL_DRIVER_COMPLETE_REQUIRED, kWindow);
  EXPECT_EQ(r.rc, SQL_SUCCESS) << r.error.message;
  ASSERT_EQ(host.seen().size(), 1u);
  EXPECT_EQ(host.seen()[0].resource_id, kConnectDirDialog);
  EXPECT_EQ(host.seen()[0].texts.at(kConnectDir), company_folder_);

  host.answer = [&](platform::DialogWindow& d) {
    d.Type(kConnectDir, company_folder_);
    d.Click(platform::kIdOk);
  };
  // With only DRIVER= the folder typed into the dialog becomes DIR= in the returned string.
  EXPECT_EQ(DriverConnect("DRIVER=VL40", SQL_DRIVER_PROMPT, kWindow).out,
            "Driver=VL40;UID=;PWD=;DIR=" + company_folder_ + ";");
}

TEST_F(ConnectTest, CancelledOrUnansweredDialogGivesNoData) {
  ScriptedHost host;
  for (const bool click_cancel : {true, false}) {
    // Both answers type a user and neither clicks OK: Cancel and a dialog left unanswered both
    // give SQL_NO_DATA_FOUND and leave the connection closed.
    host.answer = [&](platform::DialogWindow& d) {
      d.Type(kConnectUser, "KESTREL");
      if (click_cancel) d.Click(platform::kIdCancel);
    };
    const DriverConnectResult r = DriverConnect("DSN=Co", SQL_DRIVER_PROMPT, kWindow);
    EXPECT_EQ(r.rc, SQL_NO_DATA_FOUND) << click_cancel;
    EXPECT_FALSE(Dbc().connected);
  }
}

}  // namespace
}  // namespace vl40::odbc::test

// The ODBC installer as the driver sees it: the data source entries of "ODBC.INI"
// and the driver entries of "ODBCINST.INI", read and written through unixODBC's
// installer library (libodbcinst). Reading "ODBC.INI" there finds the user's data
// sources first and then the system ones, and writing follows the configuration mode
// that SQLConfigDataSource set (user or system file).
//
// The seam lets the driver's unit tests put an in-memory installer in force, so that
// they never read or write a real odbc.ini.
#pragma once

#include <string>
#include <vector>

namespace vl40::odbc {

// The installer's profile name for the data sources.
inline constexpr char kOdbcIni[] = "ODBC.INI";

class OdbcInstaller {
 public:
  virtual ~OdbcInstaller() = default;
  // SQLGetPrivateProfileString: the value of section/key of `file`, or `def` when
  // absent, cut to max_chars characters.
  virtual std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                              const std::string& def, const std::string& file,
                                              size_t max_chars = 259) = 0;
  // The keys of a section, in file order (the installer's key list).
  virtual std::vector<std::string> GetPrivateProfileKeys(const std::string& section,
                                                         const std::string& file) = 0;
  // SQLWritePrivateProfileString.
  virtual bool WritePrivateProfileString(const std::string& section, const std::string& key,
                                         const std::string& value, const std::string& file) = 0;
  // SQLWriteDSNToIni: (re)creates the data source's section, which then holds only
  // "Driver=<driver>": the installer deletes the section first.
  virtual bool WriteDSNToIni(const std::string& dsn, const std::string& driver) = 0;
  // SQLRemoveDSNFromIni.
  virtual bool RemoveDSNFromIni(const std::string& dsn) = 0;
};

// The installer in force: libodbcinst unless a test put its own.
OdbcInstaller& Installer();
// Puts `installer` in force and returns the previous one; null restores libodbcinst.
OdbcInstaller* SetInstaller(OdbcInstaller* installer);

}  // namespace vl40::odbc

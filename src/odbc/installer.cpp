// The installer seam over unixODBC's libodbcinst.
#include "odbc/installer.h"

#include <odbcinst.h>

#include <atomic>
#include <cstring>

namespace vl40::odbc {

namespace {

// Each override forwards one call to libodbcinst, turning the std::string arguments into C strings
// and the installer's int results into strings, key lists or bools.
class UnixOdbcInstaller final : public OdbcInstaller {
 public:
  std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                      const std::string& def, const std::string& file,
                                      size_t max_chars) override {
    // One byte beyond max_chars leaves room for the terminator: with the default 259 the installer
    // is handed a buffer of 260.
    std::string buffer(max_chars + 1, '\0');
    const int n =
        SQLGetPrivateProfileString(section.c_str(), key.c_str(), def.c_str(), buffer.data(),
                                   static_cast<int>(buffer.size()), file.c_str());
    // A negative count is taken as failure and answered with the caller's default, not with
    // whatever the buffer holds.
    if (n < 0) return def;
    // The buffer starts filled with NULs, so its length is cut at the first one rather than taken
    // from the returned count; "abc" leaves a string of 3, not 260.
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
  }

  std::vector<std::string> GetPrivateProfileKeys(const std::string& section,
                                                 const std::string& file) override {
    // A null key asks for the key list: names separated by NULs, ended by two.
    std::string buffer(8192, '\0');
    const int n = SQLGetPrivateProfileString(section.c_str(), nullptr, "", buffer.data(),
                                             static_cast<int>(buffer.size()), file.c_str());
    std::vector<std::string> keys;
    // A zero or negative count gives an empty list, the same as a section without keys.
    if (n <= 0) return keys;
    size_t at = 0;
    // The loop stops at the empty name formed by the second NUL of the double terminator:
    // "A\0B\0\0" gives A, then B, then stops at offset 4.
    while (at < buffer.size() && buffer[at] != '\0') {
      const size_t end = buffer.find('\0', at);
      keys.push_back(buffer.substr(at, end - at));
      at = end + 1;
    }
    return keys;
  }

  bool WritePrivateProfileString(const std::string& section, const std::string& key,
                                 const std::string& value, const std::string& file) override {
    // Any nonzero installer result is success.
    return SQLWritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(),
                                        file.c_str()) != 0;
  }

  bool WriteDSNToIni(const std::string& dsn, const std::string& driver) override {
    return SQLWriteDSNToIni(dsn.c_str(), driver.c_str()) != 0;
  }

  bool RemoveDSNFromIni(const std::string& dsn) override {
    return SQLRemoveDSNFromIni(dsn.c_str()) != 0;
  }
};

UnixOdbcInstaller& SystemInstaller() {
  // A function-local static: built on first use, with initialisation the language makes
  // thread-safe, and alive until exit.
  static UnixOdbcInstaller installer;
  return installer;
}

// Null means no test installer is in force; being atomic, Installer and SetInstaller can run on
// different threads.
std::atomic<OdbcInstaller*> g_installer{nullptr};

}  // namespace

OdbcInstaller& Installer() {
  OdbcInstaller* installer = g_installer.load();
  return installer != nullptr ? *installer : SystemInstaller();
}

OdbcInstaller* SetInstaller(OdbcInstaller* installer) {
  OdbcInstaller* previous = g_installer.exchange(installer);
  // When no installer was set, the system one is returned instead of null, so handing the result
  // back to SetInstaller puts the same installer in force again.
  return previous != nullptr ? previous : &SystemInstaller();
}

}  // namespace vl40::odbc

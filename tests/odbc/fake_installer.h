// An in-memory ODBC installer for the driver's unit tests: data source sections of
// "ODBC.INI" as the installer keeps them, with its habits (WriteDSNToIni deletes the
// section and leaves only "Driver"; names and keys ignore case). The unit tests
// never read or write a real odbc.ini; one of these is in force for the whole test
// program (installer_environment.cpp).
#pragma once

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "odbc/installer.h"

namespace vl40::odbc::test {

class FakeInstaller final : public OdbcInstaller {
 public:
  using Section = std::vector<std::pair<std::string, std::string>>;

  std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                      const std::string& def, const std::string& /*file*/,
                                      size_t max_chars) override {
    const std::optional<std::string> value = Value(section, key);
    return (value ? *value : def).substr(0, max_chars);
  }
  std::vector<std::string> GetPrivateProfileKeys(const std::string& section,
                                                 const std::string& /*file*/) override {
    std::vector<std::string> keys;
    if (const Section* s = Find(section)) {
      for (const auto& [key, value] : *s) keys.push_back(key);
    }
    return keys;
  }
  bool WritePrivateProfileString(const std::string& section, const std::string& key,
                                 const std::string& value, const std::string& /*file*/) override {
    if (fail_writes) return false;
    Set(section, key, value);
    return true;
  }
  bool WriteDSNToIni(const std::string& dsn, const std::string& driver) override {
    if (fail_writes) return false;
    RemoveDSNFromIni(dsn);
    sections_.emplace_back(dsn, Section{{"Driver", driver}});
    return true;
  }
  bool RemoveDSNFromIni(const std::string& dsn) override {
    const auto it = FindIt(dsn);
    if (it == sections_.end()) return true;  // the installer removes a missing one happily
    sections_.erase(it);
    return true;
  }

  // Test helpers.
  void Set(const std::string& section, const std::string& key, const std::string& value) {
    auto it = FindIt(section);
    if (it == sections_.end()) {
      sections_.emplace_back(section, Section{});
      it = sections_.end() - 1;
    }
    for (auto& [k, v] : it->second) {
      if (Same(k, key)) {
        v = value;
        return;
      }
    }
    it->second.emplace_back(key, value);
  }
  std::optional<std::string> Value(const std::string& section, const std::string& key) const {
    if (const Section* s = Find(section)) {
      for (const auto& [k, v] : *s) {
        if (Same(k, key)) return v;
      }
    }
    return std::nullopt;
  }
  bool Has(const std::string& section) const { return Find(section) != nullptr; }
  void Clear() {
    sections_.clear();
    fail_writes = false;
  }

  bool fail_writes = false;

 private:
  static bool Same(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
           });
  }
  std::vector<std::pair<std::string, Section>>::iterator FindIt(const std::string& name) {
    return std::find_if(sections_.begin(), sections_.end(),
                        [&](const auto& s) { return Same(s.first, name); });
  }
  const Section* Find(const std::string& name) const {
    for (const auto& s : sections_) {
      if (Same(s.first, name)) return &s.second;
    }
    return nullptr;
  }

  std::vector<std::pair<std::string, Section>> sections_;
};

// The installer in force for the unit tests; emptied before each test.
FakeInstaller& TestInstaller();

}  // namespace vl40::odbc::test

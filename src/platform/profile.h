// Profile (INI) files read and written with the rules of the platform's private
// profile service: case-insensitive sections and keys, blanks around keys and values
// ignored, one pair of surrounding quotes removed from a value, results cut to the
// caller's size, a bare file name taken from the Windows folder. Lines the reader does
// not understand are kept when the file is written again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vl40::platform {

// Where a profile file lives: a bare name ("VORN.INI") is in the machine root's
// Windows folder; anything else goes through NativePath.
std::string ProfilePath(const std::string& file);

// The value of section/key, or `def` when absent; at most max_chars characters
// (the caller's buffer size minus one), as the platform cuts it.
std::string GetProfileString(const std::string& file, const std::string& section,
                             const std::string& key, const std::string& def,
                             size_t max_chars = 4095);
// The leading decimal integer of the value (optional sign), or `def` when the key is
// absent; a value without digits gives 0.
int32_t GetProfileInt(const std::string& file, const std::string& section,
                      const std::string& key, int32_t def);
// Every key of a section, in file order; empty when the section is absent.
std::vector<std::string> GetProfileKeys(const std::string& file, const std::string& section);
std::vector<std::string> GetProfileSections(const std::string& file);

// Sets section/key to value, creating the file and the section when needed. A null
// value deletes the key; a null key deletes the whole section. Returns false when the
// file cannot be written.
bool WriteProfileString(const std::string& file, const std::string& section,
                        const std::string* key, const std::string* value);
bool WriteProfileString(const std::string& file, const std::string& section,
                        const std::string& key, const std::string& value);

}  // namespace vl40::platform

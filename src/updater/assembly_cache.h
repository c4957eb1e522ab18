// The .NET global assembly cache of this machine: a folder laid out as the Windows cache
// lays out its shared assemblies, which update packages install into (AddToGAC=1) and
// remove from (removal code 17):
//   <cache folder>/GAC_MSIL/<name>/<version>__<token>/<file name>
//   <cache folder>/GAC_MSIL/<name>/<version>_<culture>_<token>/<file name>
// The cache folder is the Windows folder's "assembly"; version is "a.b.c.d", token the
// public key token in 16 lower-case hex digits. An assembly's identity is read from the
// .NET metadata of its file; files come from update packages, so every offset in them
// is checked, and a damaged or hostile file is simply not an assembly.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vl40::updater {

// The folder below the cache folder that holds assemblies of any processor.
inline constexpr const char* kMsilFolder = "GAC_MSIL";

// What names an assembly: the row of its metadata's Assembly table.
struct AssemblyIdentity {
  std::string name;                   // UTF-8, as the metadata holds it
  std::array<uint16_t, 4> version{};  // major, minor, build, revision
  std::string culture;                // empty: neutral
  std::vector<uint8_t> publicKey;     // empty: not strong-named
  uint32_t flags = 0;                 // AssemblyFlags

  // "a.b.c.d" in decimal.
  std::string VersionText() const;
  // The last 8 bytes of the SHA-1 of the public key, in reverse order, as 16 lower-case
  // hex digits; empty when there is no public key.
  std::string PublicKeyToken() const;
  // The folder of this version below the name's folder: "<version>__<token>", or
  // "<version>_<culture>_<token>" for a culture other than neutral.
  std::string VersionFolderName() const;
  // "Name, Version=a.b.c.d, Culture=neutral, PublicKeyToken=<token or null>".
  std::string DisplayName() const;
};

// The identity of the assembly in a file (a Linux path) or in memory; nullopt when it is
// not a PE32/PE32+ image with a CLR header and metadata holding an Assembly row, or when
// anything the walk needs is damaged or lies outside the file.
std::optional<AssemblyIdentity> ReadAssemblyIdentity(const std::string& path);
std::optional<AssemblyIdentity> ReadAssemblyIdentity(std::span<const uint8_t> image);

enum class InstallResult {
  kInstalled,         // copied into the cache (S_OK)
  kAlreadyInstalled,  // the same content was already there (S_FALSE)
  kNotAnAssembly,
  kNotStrongNamed,  // no public key: the cache takes only strong-named assemblies
  kFailed,          // the file could not be read or the cache written; *error says why
};

// Installs the assembly file `path` into the cache at `cacheFolder` (the Linux path of
// the Windows folder's "assembly", created when missing), under its own file name in
// its version's folder. Folders already there are found ignoring case, as on Windows.
// The copy is written to a temporary file in that folder and renamed over, so the cache
// holds the old file or the whole new one; when the install fails, the folders it made
// are removed again. *error (optional) says why for every result but kInstalled and
// kAlreadyInstalled.
InstallResult InstallAssembly(const std::string& path, const std::string& cacheFolder,
                              std::string* error = nullptr);

// Removes from the cache every version of the assembly `name` that matches it, and the
// name's folder when that leaves it empty; returns how many versions were removed. `name`
// is a simple name ("Vorn.Reports") or a display name ("Vorn.Reports, Version=1.2.0.0,
// Culture=neutral, PublicKeyToken=0123456789abcdef") with any of those keys, compared
// ignoring case (processorArchitecture=MSIL is accepted too). A name that could reach
// outside its folder ("\", "/", "..", a drive, "."), an unknown key or a malformed value
// removes nothing, and *error (optional) says why; so does a version that could not be
// removed.
size_t UninstallAssembly(const std::string& name, const std::string& cacheFolder,
                         std::string* error = nullptr);

}  // namespace vl40::updater

// The copy decision: each policy against a destination that is missing, unversioned,
// older, equal or newer.
#include "updater/copy_policy.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "support/temp_root.h"

namespace vl40::updater {
namespace {

using P = CopyPolicy;

// Each row gives a policy and a source version, whether the destination exists and its version,
// and the expected decision. The rows show that kVersionGt and kVersionGe differ only on equal
// versions and on an unversioned destination, that kDefault decides like kVersionGe in every row
// here, and that a source without a version is compared as 0.0.0.0.
TEST(CopyPolicyTest, DecidesByPolicyAndVersions) {
  // The empty optional marks a file with no version resource, and v wraps ParseVersion so the rows
  // can be written as dotted strings.
  const std::optional<Version> none;
  auto v = [](const char* text) { return std::optional<Version>(ParseVersion(text)); };
  struct Case {
    CopyPolicy policy;
    std::optional<Version> source;
    bool exists;
    std::optional<Version> destination;
    bool copy;
    const char* why;
  } cases[] = {
      {P::kForceOverwrite, v("1.0"), true, v("9.0"), true, "force replaces a newer file"},
      {P::kNoOverwrite, v("1.0"), false, none, true, "noOverwrite with no destination"},
      {P::kNoOverwrite, v("9.0"), true, v("1.0"), false, "noOverwrite keeps an older file"},
      {P::kNoOverwrite, v("9.0"), true, none, false, "noOverwrite keeps an unversioned file"},
      {P::kVersionGt, v("9.0"), true, none, false, "versionGt: unversioned destination kept"},
      {P::kVersionGe, v("9.0"), true, none, true, "versionGe: unversioned destination replaced"},
      {P::kDefault, none, true, none, true, "default: unversioned destination replaced"},
      {P::kVersionGt, v("18.2.0.5"), true, v("18.2.0.5"), false, "versionGt, equal"},
      {P::kVersionGt, v("18.2.0.6"), true, v("18.2.0.5"), true, "versionGt, newer"},
      {P::kVersionGt, v("18.2.0.4"), true, v("18.2.0.5"), false, "versionGt, older"},
      {P::kVersionGt, v("9.0"), false, none, true, "versionGt with no destination"},
      {P::kVersionGe, v("18.2.0.5"), true, v("18.2.0.5"), true, "versionGe, equal"},
      {P::kVersionGe, v("18.2.0.4"), true, v("18.2.0.5"), false, "versionGe, older"},
      {P::kDefault, v("18.2.0.5"), true, v("18.2.0.5"), true, "default, equal"},
      {P::kDefault, v("18.2.0.6"), true, v("18.2.0.5"), true, "default, newer"},
      {P::kDefault, v("18.2"), true, v("18.2.0.5"), false, "default, older"},
      {P::kDefault, none, true, v("0.0.0.1"), false, "unversioned source reads as 0.0.0.0"},
      {P::kVersionGe, none, true, v("0.0.0.0"), true, "0.0.0.0 against 0.0.0.0"},
      // "18.1" is 18.1.0.0, older than 18.1.0.1 (not 18.1.0.1 itself).
      {P::kVersionGe, v("18.1"), true, v("18.1.0.1"), false, "short version"},
      // A large part does not carry into the part before it.
      {P::kVersionGe, v("18.0.65536.0"), true, v("18.1.0.0"), false, "large part"},
  };
  // DestinationFile is built from each row's exists and destination fields, and the row's reason
  // is streamed so that a failure names the row.
  for (const Case& c : cases)
    EXPECT_EQ(ShouldCopy(c.policy, c.source, DestinationFile{c.exists, c.destination}), c.copy)
        << c.why;
}

// With paths: existence comes from the file system, versions from the reader passed in
// (the one that reads version resources lives elsewhere).
class CopyPolicyFilesTest : public ::testing::Test {
 protected:
  // Writes a one-byte file and records a version for it only when one is given, so the reader
  // returns nullopt for the file. The full path it returns is also the key the reader looks up.
  std::string File(const std::string& name, const char* version) {
    const std::string path = root_.path() + "/" + name;
    std::ofstream(path) << "x";
    if (version != nullptr) versions_[path] = ParseVersion(version);
    return path;
  }
  // Looks paths up by their exact string and counts every call in reads_, so a test can show that
  // some policies never ask for a version.
  VersionReader Reader() {
    return [this](const std::string& path) -> std::optional<Version> {
      ++reads_;
      const auto found = versions_.find(path);
      if (found == versions_.end()) return std::nullopt;
      return found->second;
    };
  }
  test::TempMachineRoot root_;
  // Keyed by the full path that File returns.
  std::map<std::string, Version> versions_;
  int reads_ = 0;
};

TEST_F(CopyPolicyFilesTest, UsesTheFileSystemAndTheReader) {
  const std::string source = File("new.dll", "18.3.0.0");
  const std::string older = File("older.dll", "18.2.0.5");
  const std::string newer = File("newer.dll", "19.0.0.0");
  const std::string plain = File("plain.txt", nullptr);
  // Never created, so the destination counts as missing.
  const std::string missing = root_.path() + "/missing.dll";

  // Only copyPolicy is set; the other members keep their defaults.
  FileEntry entry;
  entry.copyPolicy = P::kVersionGt;
  EXPECT_TRUE(ShouldCopy(entry, source, older, Reader()));
  EXPECT_FALSE(ShouldCopy(entry, source, newer, Reader()));
  EXPECT_FALSE(ShouldCopy(entry, source, plain, Reader()));
  EXPECT_TRUE(ShouldCopy(entry, source, missing, Reader()));

  // noOverwrite and forceOverwrite never need a version.
  reads_ = 0;
  entry.copyPolicy = P::kNoOverwrite;
  EXPECT_FALSE(ShouldCopy(entry, source, older, Reader()));
  EXPECT_TRUE(ShouldCopy(entry, source, missing, Reader()));
  entry.copyPolicy = P::kForceOverwrite;
  EXPECT_TRUE(ShouldCopy(entry, source, newer, Reader()));
  // The counter was cleared before these three calls, so zero means that neither noOverwrite nor
  // forceOverwrite called the reader, even for an existing destination.
  EXPECT_EQ(reads_, 0);
}

// A further destination of a "noOverwrite" file takes the default policy: an older file
// there is replaced, while the first destination's file is kept.
TEST_F(CopyPolicyFilesTest, FurtherDestinationOfNoOverwriteFileReplacesOlder) {
  // ReadManifest is given the package folder with a trailing separator and reads INSTALL.INI from
  // it.
  std::filesystem::create_directories(root_.path() + "/package");
  // A single section with a DestinationDir2 key yields two entries, as the size check below
  // requires: the first with the section's noOverwrite policy, the second for the further
  // destination.
  std::ofstream(root_.path() + "/package/INSTALL.INI")
      << "[File1]\nFileName=new.dll\nCopyPolicy=noOverwrite\nDestinationDir2=5\n";
  const Manifest m = ReadManifest(root_.path() + "/package/");
  ASSERT_EQ(m.files.size(), 2u);
  const std::string source = File("package/new.dll", "18.3.0.0");
  const std::string older = File("older.dll", "18.2.0.5");
  EXPECT_FALSE(ShouldCopy(m.files[0], source, older, Reader()));
  EXPECT_TRUE(ShouldCopy(m.files[1], source, older, Reader()));
}

}  // namespace
}  // namespace vl40::updater

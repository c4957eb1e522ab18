// The accounts program's "Application.config": the installed version (GENERAL/FULLVERSION)
// and the history of applied updates (UPDATES/UPDATE with NAME and DATE). Only those
// nodes change; everything else in the document is written back as it was read. The
// document is read with no network access and with external entities left unexpanded,
// so that a planted file can neither fetch nor pull other files into the configuration.
#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "updater/manifest.h"

struct _xmlDoc;
struct _xmlNode;

namespace vl40::updater {

using ConfigNode = _xmlNode*;

class ConfigDocument {
 public:
  ConfigDocument();
  ~ConfigDocument();
  ConfigDocument(const ConfigDocument&) = delete;
  ConfigDocument& operator=(const ConfigDocument&) = delete;

  // True when the file was read and is well-formed XML.
  bool LoadConfig(const std::string& path);
  // Writes the document to a temporary file in the same folder and renames it over
  // `path`, so that a failed write leaves the old file whole. The old file's permissions
  // are kept. True on success.
  bool SaveConfig(const std::string& path) const;

  // The root element, or null.
  ConfigNode DocumentElement() const;
  // The first element named `name` in a depth-first walk in document order below `node`
  // (the node itself is not tested), or null.
  static ConfigNode FindElement(ConfigNode node, std::string_view name);
  // The text of an element and all its descendants.
  static std::string Text(ConfigNode node);
  // Replaces the element's children with one text node.
  void SetText(ConfigNode node, const std::string& text);
  // Appends a new element `name` (holding `text` when it is non-empty) as the last child
  // of `parent`, and returns it.
  ConfigNode AppendElement(ConfigNode parent, const std::string& name, const std::string& text);

  _xmlDoc* document() const { return doc_; }

 private:
  _xmlDoc* doc_ = nullptr;
  bool hadByteOrderMark_ = false;
  bool hadDeclaration_ = false;
};

// "dd/mm/yyyy at hh:mm" of a local time.
std::string FormatUpdateDate(const std::tm& when);

// Windows-style path of the configuration file: the common application-data folder +
// "\Vorn\Accounts\" + configuration + "\Application.config" (the Accounts root even for
// the start-up edition, which does not use the file).
std::string ApplicationConfigPath(const std::string& commonAppData,
                                  const std::string& configuration);

enum class ConfigUpdateResult {
  kSkipped,    // start-up edition, or neither Version nor Update in the manifest
  kNotLoaded,  // no file, or not XML
  kNoRoot,     // no VORNCONFIGSETTINGS root: left alone
  kSaved,
  kSaveFailed,  // the old file is unchanged
};

// Records the update in the configuration file at `path` (a path on this machine):
// FULLVERSION becomes the manifest's Version when that is not older than it, and an
// UPDATE record with the update's name and `now` is appended to UPDATES.
ConfigUpdateResult UpdateApplicationConfig(const std::string& path, const Manifest& manifest,
                                           const std::tm& now);

}  // namespace vl40::updater

// Reading, changing and saving the application configuration file with libxml2.
#include "updater/app_config.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "updater/version.h"

namespace vl40::updater {

namespace {

const xmlChar* X(const char* text) {
  return reinterpret_cast<const xmlChar*>(text);
}

// No external entity, DTD or other resource is ever read while a configuration file is
// parsed: the parse options already keep the parser from asking, and this loader
// answers "no" should anything ask all the same.
xmlParserInputPtr RefuseExternal(const char*, const char*, xmlParserCtxtPtr) {
  return nullptr;
}

class RefusingLoader {
 public:
  RefusingLoader() : previous_(xmlGetExternalEntityLoader()) {
    xmlSetExternalEntityLoader(RefuseExternal);
  }
  ~RefusingLoader() { xmlSetExternalEntityLoader(previous_); }
  RefusingLoader(const RefusingLoader&) = delete;
  RefusingLoader& operator=(const RefusingLoader&) = delete;

 private:
  xmlExternalEntityLoader previous_;
};

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

ConfigDocument::ConfigDocument() = default;

ConfigDocument::~ConfigDocument() {
  if (doc_ != nullptr) xmlFreeDoc(doc_);
}

bool ConfigDocument::LoadConfig(const std::string& path) {
  if (doc_ != nullptr) {
    xmlFreeDoc(doc_);
    doc_ = nullptr;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string text = std::move(bytes).str();
  if (text.size() > static_cast<size_t>(INT32_MAX)) return false;

  // Whether the file began with a byte-order mark and a declaration, so that saving
  // writes them back the same way.
  hadByteOrderMark_ = text.rfind("\xEF\xBB\xBF", 0) == 0;
  hadDeclaration_ = text.compare(hadByteOrderMark_ ? 3 : 0, 5, "<?xml") == 0;

  // XML_PARSE_NONET: nothing from the network. No XML_PARSE_NOENT, XML_PARSE_DTDLOAD or
  // XML_PARSE_DTDVALID: entity references stay references and no DTD is fetched.
  // Blanks are kept, so that the file's layout survives the round trip.
  const RefusingLoader refusing;
  doc_ = xmlReadMemory(text.data(), static_cast<int>(text.size()), path.c_str(), nullptr,
                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  return doc_ != nullptr;
}

bool ConfigDocument::SaveConfig(const std::string& path) const {
  if (doc_ == nullptr) return false;
  xmlBufferPtr buffer = xmlBufferCreate();
  if (buffer == nullptr) return false;
  const char* encoding = reinterpret_cast<const char*>(doc_->encoding);
  xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, encoding, hadDeclaration_ ? 0 : XML_SAVE_NO_DECL);
  bool serialised = save != nullptr && xmlSaveDoc(save, doc_) >= 0;
  if (save != nullptr && xmlSaveClose(save) < 0) serialised = false;
  std::string out;
  if (serialised) {
    if (hadByteOrderMark_) out = "\xEF\xBB\xBF";
    out.append(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
               static_cast<size_t>(xmlBufferLength(buffer)));
  }
  xmlBufferFree(buffer);
  if (!serialised) return false;

  // The temporary file lies beside the old one, so the rename is atomic and never
  // crosses file systems.
  std::string temp = FolderOf(path) + "/.Application.config.XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  struct stat old {};
  if (stat(path.c_str(), &old) == 0) {
    // mkstemp creates the file for its owner alone; the configuration must stay readable
    // by whoever could read it before. The owner is kept where we may keep it.
    (void)fchmod(fd, old.st_mode & 07777);
    if (geteuid() == 0 && fchown(fd, old.st_uid, old.st_gid) != 0) {
      // The new file stays root's: its contents and mode are right all the same.
    }
  }
  const bool written = WriteAll(fd, out.data(), out.size()) && fsync(fd) == 0;
  const bool closed = close(fd) == 0;
  if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

ConfigNode ConfigDocument::DocumentElement() const {
  return doc_ == nullptr ? nullptr : xmlDocGetRootElement(doc_);
}

ConfigNode ConfigDocument::FindElement(ConfigNode node, std::string_view name) {
  if (node == nullptr) return nullptr;
  // Walked without recursion: down to the first child, else along to the next sibling,
  // else back up until an ancestor below `node` has a next sibling.
  ConfigNode current = node->children;
  while (current != nullptr) {
    if (current->type == XML_ELEMENT_NODE &&
        std::string_view(reinterpret_cast<const char*>(current->name)) == name)
      return current;
    if (current->type == XML_ELEMENT_NODE && current->children != nullptr) {
      current = current->children;
      continue;
    }
    while (current != nullptr && current != node && current->next == nullptr)
      current = current->parent;
    if (current == nullptr || current == node) return nullptr;
    current = current->next;
  }
  return nullptr;
}

std::string ConfigDocument::Text(ConfigNode node) {
  if (node == nullptr) return {};
  xmlChar* content = xmlNodeGetContent(node);
  if (content == nullptr) return {};
  std::string text(reinterpret_cast<const char*>(content));
  xmlFree(content);
  return text;
}

void ConfigDocument::SetText(ConfigNode node, const std::string& text) {
  while (node->children != nullptr) {
    ConfigNode child = node->children;
    xmlUnlinkNode(child);
    xmlFreeNode(child);
  }
  // A text node holds the text as it is; it is escaped when written.
  xmlAddChild(node, xmlNewDocText(doc_, X(text.c_str())));
}

ConfigNode ConfigDocument::AppendElement(ConfigNode parent, const std::string& name,
                                         const std::string& text) {
  ConfigNode element = xmlNewDocNode(doc_, nullptr, X(name.c_str()), nullptr);
  if (element == nullptr) return nullptr;
  if (!text.empty()) xmlAddChild(element, xmlNewDocText(doc_, X(text.c_str())));
  return xmlAddChild(parent, element);
}

std::string FormatUpdateDate(const std::tm& when) {
  char text[64];
  std::snprintf(text, sizeof text, "%02d/%02d/%d at %02d:%02d", when.tm_mday, when.tm_mon + 1,
                when.tm_year + 1900, when.tm_hour, when.tm_min);
  return text;
}

std::string ApplicationConfigPath(const std::string& commonAppData,
                                  const std::string& configuration) {
  return commonAppData + "\\Vorn\\Accounts\\" + configuration + "\\Application.config";
}

ConfigUpdateResult UpdateApplicationConfig(const std::string& path, const Manifest& manifest,
                                           const std::tm& now) {
  if (manifest.isStartUp) return ConfigUpdateResult::kSkipped;
  if (!manifest.version && !manifest.update) return ConfigUpdateResult::kSkipped;
  const std::string version = manifest.VersionForConfig();
  const std::string update = manifest.UpdateForConfig();

  ConfigDocument config;
  if (!config.LoadConfig(path)) return ConfigUpdateResult::kNotLoaded;
  const ConfigNode root = config.DocumentElement();
  if (root == nullptr ||
      std::string_view(reinterpret_cast<const char*>(root->name)) != "VORNCONFIGSETTINGS")
    return ConfigUpdateResult::kNoRoot;

  if (const ConfigNode general = ConfigDocument::FindElement(root, "GENERAL")) {
    const ConfigNode full = ConfigDocument::FindElement(general, "FULLVERSION");
    // A missing FULLVERSION reads as 0.0.0.0 but is not created.
    if (full != nullptr && ParseVersion(version) >= ParseVersion(ConfigDocument::Text(full)))
      config.SetText(full, version);
  }
  if (const ConfigNode updates = ConfigDocument::FindElement(root, "UPDATES")) {
    const ConfigNode record = config.AppendElement(updates, "UPDATE", "");
    if (record != nullptr) {
      config.AppendElement(record, "NAME", update);
      config.AppendElement(record, "DATE", FormatUpdateDate(now));
    }
  }
  return config.SaveConfig(path) ? ConfigUpdateResult::kSaved : ConfigUpdateResult::kSaveFailed;
}

}  // namespace vl40::updater

// The application configuration file: the version and history it records, what it must
// leave alone, entities it must not expand or fetch, and saves that fail.
#include "updater/app_config.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/file_contents.h"
#include "support/temp_root.h"

namespace vl40::updater {
namespace {

// Holds what an update has to leave untouched: a comment, an earlier FULLVERSION under LEGACY, an
// escaped ampersand, a processing instruction, an existing UPDATE record and a CDATA section. The
// single @FULL@ is where ConfigWithVersion puts the version under test.
const char* const kConfig = R"(<?xml version="1.0" encoding="utf-8"?>
<!-- settings of the accounts program -->
<VORNCONFIGSETTINGS schema="2">
  <LEGACY>
    <FULLVERSION>1.0.0.0</FULLVERSION>
  </LEGACY>
  <GENERAL>
    <PRODUCT name="Accounts">Vorn &amp; Co</PRODUCT>
    <FULLVERSION>@FULL@</FULLVERSION>
  </GENERAL>
  <?vorn keep?>
  <UPDATES>
    <UPDATE><NAME>First</NAME><DATE>01/02/2025 at 10:00</DATE></UPDATE>
  </UPDATES>
  <OTHER><![CDATA[<raw> & text]]></OTHER>
</VORNCONFIGSETTINGS>
)";

// Replaces the one "@FULL@" (six characters) in kConfig with `full`. Because kConfig has exactly
// one, find never returns npos here.
std::string ConfigWithVersion(const std::string& full) {
  std::string text = kConfig;
  text.replace(text.find("@FULL@"), 6, full);
  return text;
}

// tm_mon counts from 0 and tm_year from 1900, so this is day 5, month 3, year 2026 at 09:07. The
// tests expect it to be recorded as "05/03/2026 at 09:07".
std::tm When() {
  std::tm when{};
  when.tm_mday = 5;
  when.tm_mon = 2;
  when.tm_year = 126;
  when.tm_hour = 9;
  when.tm_min = 7;
  return when;
}

// Sets only the version and update keys. Every other Manifest field keeps its default.
Manifest WithKeys(std::optional<std::string> version, std::optional<std::string> update) {
  Manifest m;
  m.version = std::move(version);
  m.update = std::move(update);
  return m;
}

// A document read straight with libxml2, for comparing trees.
struct Doc {
  // XML_PARSE_NONET keeps the parser off the network, and XML_PARSE_NOERROR silences its messages.
  // doc is null when the file does not parse, which the tests check before using it.
  explicit Doc(const std::string& path)
      : doc(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR)) {}
  ~Doc() { xmlFreeDoc(doc); }
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;
  // Serialises the whole tree, so two documents can be compared once the test has undone its own
  // changes.
  std::string Dump() const {
    xmlChar* mem = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc, &mem, &size);
    std::string text(reinterpret_cast<const char*>(mem), static_cast<size_t>(size));
    xmlFree(mem);
    return text;
  }
  xmlDocPtr doc;
};

// Skips text and comment nodes, such as the whitespace between elements, and returns the last
// element child. It returns null when there is none; `node` itself must not be null.
ConfigNode LastElementChild(ConfigNode node) {
  ConfigNode last = nullptr;
  for (ConfigNode c = node->children; c != nullptr; c = c->next)
    if (c->type == XML_ELEMENT_NODE) last = c;
  return last;
}

std::string Name(ConfigNode node) {
  return reinterpret_cast<const char*>(node->name);
}

// Each test gets a fresh temporary machine root, and Path() lies inside it.
class AppConfigTest : public ::testing::Test {
 protected:
  std::string Path() const { return root_.path() + "/Application.config"; }
  void Write(const std::string& text) { std::ofstream(Path(), std::ios::binary) << text; }
  test::TempMachineRoot root_;
};

TEST_F(AppConfigTest, RecordsVersionAndUpdateAndLeavesTheRestAlone) {
  struct Case {
    const char* full;
    std::optional<std::string> version;
    std::optional<std::string> update;
    const char* expectedFull;
    const char* expectedName;
  } cases[] = {
      {"18.2.0.5", "18.3.0.0", "Spring Update", "18.3.0.0", "Spring Update"},
      {"18.1.0.0", "18.0.0.0", "Old Update", "18.1.0.0", "Old Update"},  // older: kept
      {"18.2.0.5", "18.2.0.5", "Again", "18.2.0.5", "Again"},
      {"18.1.0.1", "18.1", "Short", "18.1.0.1", "Short"},  // 18.1 is 18.1.0.0
      {"18.1.0.0", "18.0.65536.0", "Large", "18.1.0.0", "Large"},
      {"0.0.0.0", std::nullopt, "Only Name", "0", "Only Name"},
      {"18.0", std::nullopt, "Only Name", "18.0", "Only Name"},
      {"18.0", "18.4", std::nullopt, "18.4", "0"},
  };
  // Every case rewrites the file from kConfig, so no case sees an earlier case's record.
  for (const Case& c : cases) {
    const std::string original = ConfigWithVersion(c.full);
    Write(original);
    // The tree is parsed before the update so it can be compared with the result further down.
    const Doc before(Path());
    ASSERT_EQ(UpdateApplicationConfig(Path(), WithKeys(c.version, c.update), When()),
              ConfigUpdateResult::kSaved)
        << c.expectedName;

    const Doc after(Path());
    ASSERT_NE(after.doc, nullptr);
    const ConfigNode root = xmlDocGetRootElement(after.doc);
    // The search is scoped to GENERAL because a depth-first search from the root would reach the
    // LEGACY FULLVERSION first.
    const ConfigNode full =
        ConfigDocument::FindElement(ConfigDocument::FindElement(root, "GENERAL"), "FULLVERSION");
    EXPECT_EQ(ConfigDocument::Text(full), c.expectedFull) << c.expectedName;

    // The new record is the last element of UPDATES: NAME then DATE, nothing else.
    const ConfigNode updates = ConfigDocument::FindElement(root, "UPDATES");
    const ConfigNode record = LastElementChild(updates);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(Name(record), "UPDATE");
    // No sibling after the record means no text node, not even whitespace, was added after it.
    EXPECT_EQ(record->next, nullptr);
    const ConfigNode name = record->children;
    ASSERT_NE(name, nullptr);
    ASSERT_NE(name->next, nullptr);
    EXPECT_EQ(Name(name), "NAME");
    EXPECT_EQ(ConfigDocument::Text(name), c.expectedName);
    EXPECT_EQ(Name(name->next), "DATE");
    EXPECT_EQ(ConfigDocument::Text(name->next), "05/03/2026 at 09:07");
    EXPECT_EQ(name->next->next, nullptr);

    // Take the two changes back: what remains is the document as it was.
    xmlUnlinkNode(record);
    xmlFreeNode(record);
    xmlNodeSetContent(full, reinterpret_cast<const xmlChar*>(c.full));
    EXPECT_EQ(after.Dump(), before.Dump()) << c.expectedName;
    // And the file still says it is UTF-8 with its declaration.
    EXPECT_EQ(test::FileContents(Path()).rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0),
              0u);
  }
}

// The first save shows that missing elements are skipped rather than created, while the file is
// still written.
TEST_F(AppConfigTest, SkipsWhatIsNotThere) {
  // No FULLVERSION: none is created; no UPDATES: no record; the rest is still saved.
  Write("<VORNCONFIGSETTINGS><GENERAL><X/></GENERAL></VORNCONFIGSETTINGS>");
  EXPECT_EQ(UpdateApplicationConfig(Path(), WithKeys("18.3", "U"), When()),
            ConfigUpdateResult::kSaved);
  const std::string saved = test::FileContents(Path());
  EXPECT_EQ(saved.find("FULLVERSION"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("UPDATE"), std::string::npos) << saved;
  // A file written without a declaration is saved without one.
  EXPECT_EQ(saved.find("<?xml"), std::string::npos) << saved;

  // Nothing to record, the start-up edition, another root, not XML, no file: untouched.
  const std::string other =
      "<OTHERSETTINGS><GENERAL><FULLVERSION>1.0</FULLVERSION></GENERAL><UPDATES/>"
      "</OTHERSETTINGS>\n";
  // In each of these cases the file must be left byte-for-byte as it was. An unknown root yields
  // kNoRoot, and a truncated document yields kNotLoaded.
  struct Case {
    const char* text;
    Manifest manifest;
    ConfigUpdateResult result;
  } cases[] = {
      {kConfig, WithKeys(std::nullopt, std::nullopt), ConfigUpdateResult::kSkipped},
      {kConfig,
       [] {
         Manifest m = WithKeys("99.0", "U");
         m.isStartUp = true;
         return m;
       }(),
       ConfigUpdateResult::kSkipped},
      {other.c_str(), WithKeys("99.0", "U"), ConfigUpdateResult::kNoRoot},
      {"<VORNCONFIGSETTINGS><GENERAL>", WithKeys("99.0", "U"), ConfigUpdateResult::kNotLoaded},
  };
  for (const Case& c : cases) {
    Write(c.text);
    EXPECT_EQ(UpdateApplicationConfig(Path(), c.manifest, When()), c.result) << c.text;
    EXPECT_EQ(test::FileContents(Path()), c.text);
  }
  // When the file is missing, the result is kNotLoaded and no file is created.
  std::filesystem::remove(Path());
  EXPECT_EQ(UpdateApplicationConfig(Path(), WithKeys("99.0", "U"), When()),
            ConfigUpdateResult::kNotLoaded);
  EXPECT_FALSE(std::filesystem::exists(Path()));
}

// A loopback listener that counts connections and closes each at once, so that a parser
// that did try to fetch gets an answer instead of waiting for ever.
class CountingListener {
 public:
  // Port 0 in the zeroed address lets the kernel pick a free loopback port, which getsockname then
  // reads back. Without a listener the test cannot count anything, so it aborts. The socket is
  // non-blocking so that accept cannot block after poll reports a connection that is already gone.
  CountingListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      std::abort();
    port_ = ntohs(address.sin_port);
    // The 20 ms poll timeout means a change to stop_ is seen within that time, so the destructor's
    // join returns promptly.
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        const int client = accept(fd_, nullptr, nullptr);
        if (client < 0) continue;
        ++connections_;
        close(client);
      }
    });
  }
  // The thread is joined before the socket is closed, so it never polls a closed descriptor.
  ~CountingListener() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  CountingListener(const CountingListener&) = delete;
  CountingListener& operator=(const CountingListener&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int connections() const { return connections_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// The document names an external DTD and two external entities: one is a local file holding a
// marker, the other a URL on the listener. Loading must leave the entities unexpanded, saving must
// keep the references exactly as written, and no connection may be made at any point.
TEST_F(AppConfigTest, NeverExpandsOrFetchesExternalEntities) {
  CountingListener listener;
  const std::string url = listener.Url();
  const std::string secretPath = root_.path() + "/secret.txt";
  std::ofstream(secretPath) << "TOPSECRET";
  Write("<?xml version=\"1.0\"?>\n<!DOCTYPE VORNCONFIGSETTINGS SYSTEM \"" + url +
        "/settings.dtd\" [\n<!ENTITY secret SYSTEM \"file://" + secretPath +
        "\">\n<!ENTITY remote SYSTEM \"" + url +
        "/remote.txt\">\n]>\n<VORNCONFIGSETTINGS><GENERAL><FULLVERSION>18.2.0.5</FULLVERSION>"
        "<NOTE>&secret;&remote;</NOTE></GENERAL><UPDATES/></VORNCONFIGSETTINGS>\n");

  ConfigDocument config;
  ASSERT_TRUE(config.LoadConfig(Path()));
  EXPECT_EQ(ConfigDocument::Text(ConfigDocument::FindElement(config.DocumentElement(), "NOTE")),
            "");
  EXPECT_EQ(UpdateApplicationConfig(Path(), WithKeys("18.3.0.0", "U"), When()),
            ConfigUpdateResult::kSaved);
  const std::string saved = test::FileContents(Path());
  EXPECT_EQ(saved.find("TOPSECRET"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<NOTE>&secret;&remote;</NOTE>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<FULLVERSION>18.3.0.0</FULLVERSION>"), std::string::npos) << saved;
  EXPECT_EQ(listener.connections(), 0) << "the parser connected to " << url;
}

TEST_F(AppConfigTest, FailedSaveLeavesTheOldFileWhole) {
  const std::string original = ConfigWithVersion("18.2.0.5");
  Write(original);
  // A file-size limit makes the write of the new document fail part-way, for root too.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const ConfigUpdateResult result =
      UpdateApplicationConfig(Path(), WithKeys("18.3.0.0", "U"), When());
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);

  EXPECT_EQ(result, ConfigUpdateResult::kSaveFailed);
  EXPECT_EQ(test::FileContents(Path()), original);
  // No half-written temporary file is left beside it.
  for (const auto& entry : std::filesystem::directory_iterator(root_.path()))
    EXPECT_EQ(entry.path().filename().string().find(".Application.config"), std::string::npos)
        << entry.path();
}

// chmod sets 0644 whatever the umask was. Masking with 07777 also checks that no setuid, setgid or
// sticky bit appears after the save.
TEST_F(AppConfigTest, SaveKeepsPermissions) {
  Write(ConfigWithVersion("18.2.0.5"));
  ASSERT_EQ(chmod(Path().c_str(), 0644), 0);
  ASSERT_EQ(UpdateApplicationConfig(Path(), WithKeys("18.3.0.0", "U"), When()),
            ConfigUpdateResult::kSaved);
  struct stat st {};
  ASSERT_EQ(stat(Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// A holds B and then GENERAL "deep", and the GENERAL "top" that follows holds GENERAL "inner".
// There is no whitespace between the elements, so a->next is "top". Finding "deep" from R shows
// that A's subtree is searched before A's later sibling. Finding "none" for R shows the starting
// node itself is never matched.
TEST_F(AppConfigTest, FindElementWalksDepthFirstBelowTheNode) {
  Write(
      "<R><A><B id=\"b\"><!-- c --></B>text<GENERAL id=\"deep\"/></A>"
      "<GENERAL id=\"top\"><GENERAL id=\"inner\"/></GENERAL></R>");
  ConfigDocument config;
  ASSERT_TRUE(config.LoadConfig(Path()));
  const ConfigNode r = config.DocumentElement();
  // Returns "none" for a null node and an empty string for an element without an id attribute.
  auto id = [](ConfigNode node) -> std::string {
    if (node == nullptr) return "none";
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>("id"));
    std::string text = value != nullptr ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
  };
  const ConfigNode a = ConfigDocument::FindElement(r, "A");
  const ConfigNode b = ConfigDocument::FindElement(r, "B");
  const ConfigNode top = a->next;
  EXPECT_EQ(id(ConfigDocument::FindElement(r, "GENERAL")), "deep");  // before the later sibling
  EXPECT_EQ(id(ConfigDocument::FindElement(a, "GENERAL")), "deep");
  EXPECT_EQ(id(ConfigDocument::FindElement(b, "GENERAL")), "none");     // never outside the node
  EXPECT_EQ(id(ConfigDocument::FindElement(top, "GENERAL")), "inner");  // node itself not tested
  EXPECT_EQ(id(ConfigDocument::FindElement(r, "R")), "none");
  EXPECT_EQ(id(ConfigDocument::FindElement(nullptr, "R")), "none");
}

// Day, month, hour and minute are zero-padded to two digits. The path is joined with backslashes
// whatever the host's separator.
TEST(AppConfigFormatTest, FormatsDateAndPath) {
  struct Case {
    int day, month, year, hour, minute;
    const char* expected;
  } cases[] = {
      {5, 3, 2026, 9, 7, "05/03/2026 at 09:07"},
      {31, 12, 1999, 23, 59, "31/12/1999 at 23:59"},
      {1, 1, 2000, 0, 0, "01/01/2000 at 00:00"},
  };
  for (const Case& c : cases) {
    std::tm when{};
    when.tm_mday = c.day;
    when.tm_mon = c.month - 1;
    when.tm_year = c.year - 1900;
    when.tm_hour = c.hour;
    when.tm_min = c.minute;
    EXPECT_EQ(FormatUpdateDate(when), c.expected);
  }
  EXPECT_EQ(ApplicationConfigPath("C:\\ProgramData", "2010"),
            "C:\\ProgramData\\Vorn\\Accounts\\2010\\Application.config");
}

}  // namespace
}  // namespace vl40::updater

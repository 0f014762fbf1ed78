// The emulator's static documents: which names are served, from which folder, as what;
// and the scenario placeholder that points the SDK's document links at the emulator.

#include "server/emulator/static_documents.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <vector>

#include "platform/foundation/url.h"
#include "server/emulator/emulator_state.h"
#include "server/emulator/protocol_texts.h"
#include "server/emulator/publisher_emulator.h"
#include "server/emulator/scenario.h"
#include "tests/support/test_bundle.h"
#include "tests/support/test_environment.h"

namespace server {
namespace {

namespace fs = std::filesystem;
using platform::Json;

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

struct TempDir : testing_support::ScopedTempDir {
  TempDir() : ScopedTempDir("gs-static-") {}
};

// The refused names include "a..b", which climbs nowhere: the rule forbids ".." anywhere in a
// name, not just as a path step.
TEST(StaticDocuments, OnlyPlainNamesAreDocumentNames) {
  for (std::string name : {"agreement.txt", "privacy", "a.b.html", "Правила.txt"})
    EXPECT_TRUE(isPlainDocumentName(name)) << name;
  // The last name is built with an explicit length, because a plain literal would end at the NUL
  // and test "a" instead.
  for (const std::string& name : std::vector<std::string>{"", ".", "..", "../strings.json", "a/b.txt", "/etc/passwd", "a\\b.txt", ".hidden",
                           "a..b", "..\\x", std::string("a\0b", 3)})
    EXPECT_FALSE(isPlainDocumentName(name)) << name;
}

TEST(StaticDocuments, ContentTypeFollowsTheExtension) {
  struct Case {
    const char* name;
    const char* type;
  };
  // "A.TXT" shows that case is ignored, and "archive.tar.gz" that only the last extension is
  // looked up.
  for (const Case& c : {Case{"a.txt", "text/plain; charset=utf-8"}, Case{"A.TXT", "text/plain; charset=utf-8"},
                        Case{"page.html", "text/html; charset=utf-8"}, Case{"logo.png", "image/png"},
                        Case{"data.json", "application/json"}, Case{"archive.tar.gz", "application/octet-stream"},
                        Case{"noextension", "application/octet-stream"}})
    EXPECT_EQ(contentTypeFor(c.name), c.type) << c.name;
}

// Apart from "missing.txt", the refused names are meant to lead to something that exists, so the
// refusal comes from the checks and not from absence.
TEST(StaticDocuments, OnlyRegularFilesOfTheFolderAreRead) {
  TempDir outside, folder;
  writeFile(folder.path / "doc.txt", "hello\n");
  writeFile(outside.path / "secret.txt", "secret");
  fs::create_directory(folder.path / "sub");
  writeFile(folder.path / "sub" / "inner.txt", "inner");
  // The link has a plain name and a readable target, so only the check of the file's own status
  // can refuse it.
  fs::create_symlink(outside.path / "secret.txt", folder.path / "link.txt");

  auto doc = readStaticDocument(folder.path, "doc.txt");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->body, "hello\n");
  EXPECT_EQ(doc->contentType, "text/plain; charset=utf-8");
  // The path through ".." reaches the secret file only because both temporary folders have the
  // same parent.
  for (const std::string& name : std::vector<std::string>{"missing.txt", "sub", "link.txt", "../" + outside.path.filename().string() + "/secret.txt"})
    EXPECT_FALSE(readStaticDocument(folder.path, name)) << name;
  EXPECT_FALSE(readStaticDocument(fs::path(), "doc.txt")) << "no folder, no documents";
}

// Runs a real emulator and talks to it over HTTP. The members are destroyed in reverse order, so
// the client and the emulator are gone before the folders they use.
class StaticRoute : public ::testing::Test {
 protected:
  // Tests call this inside ASSERT_NO_FATAL_FAILURE: a failed ASSERT here leaves only this
  // function, and the test would otherwise go on with a null emulator or client.
  void start(EmulatorOptions options) {
    auto files = testing_support::builtBundleFiles();
    ASSERT_TRUE(files) << "the build has no resource bundle";
    auto texts = ProtocolTexts::fromDictionary(*files->strings);
    ASSERT_TRUE(texts);
    // Replaces any database path in the options, so each test has a database of its own in `db`.
    options.databasePath = db.path / "emulator.sqlite";
    std::string error;
    emulator = PublisherEmulator::start(std::move(options), std::move(*texts), &error);
    ASSERT_TRUE(emulator) << error;
    // The port is asked of the running emulator, since the tests set none in their options.
    client = std::make_unique<httplib::Client>("127.0.0.1", emulator->port());
  }

  TempDir db, docs;
  std::unique_ptr<PublisherEmulator> emulator;
  std::unique_ptr<httplib::Client> client;
};

TEST_F(StaticRoute, ServesTheFolderAndRefusesEverythingElse) {
  // The non-ASCII bytes are written as escapes, so the comparison below shows that the body comes
  // back byte for byte.
  writeFile(docs.path / "terms.txt", "Terms \xD0\xBF\xD1\x80\xD0\xB0\xD0\xB2\xD0\xB8\xD0\xBB\xD0\xB0");
  // This file really exists outside the documents folder, and its text would show up in a response
  // that leaked it.
  writeFile(db.path / "outside.txt", "not served");
  EmulatorOptions options;
  options.staticDir = docs.path;
  ASSERT_NO_FATAL_FAILURE(start(std::move(options)));

  auto res = client->Get("/static/terms.txt");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "Terms \xD0\xBF\xD1\x80\xD0\xB0\xD0\xB2\xD0\xB8\xD0\xBB\xD0\xB0");
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8");

  // The database folder is the documents folder's sibling: every way up must fail.
  const std::string sibling = db.path.filename().string();
  // Covers a missing file, an empty name, steps up written plainly and percent-encoded, and
  // absolute paths. In the last one substr(1) drops the leading slash because "%2F" stands in for
  // it.
  for (const std::string& path : std::vector<std::string>{"/static/missing.txt", "/static/", "/static/../" + sibling + "/outside.txt",
                           "/static/%2e%2e%2f" + sibling + "%2foutside.txt", "/static/..%2F" + sibling + "%2Foutside.txt",
                           "/static/" + db.path.string() + "/outside.txt", "/static/%2F" + db.path.string().substr(1) + "%2Foutside.txt"}) {
    auto refused = client->Get(path.c_str());
    ASSERT_TRUE(refused) << path;
    EXPECT_EQ(refused->status, 404) << path;
    // The status alone would not reveal a 404 that still carried the file's text.
    EXPECT_EQ(refused->body.find("not served"), std::string::npos) << path;
  }
}

TEST_F(StaticRoute, TheTreesAgreementDocumentsAreServedAsUtf8Text) {
  // No folder is set, so this depends on the default of EmulatorOptions leading to the two
  // documents that the default scenario links to.
  ASSERT_NO_FATAL_FAILURE(start({}));
  for (const char* name : {"agreement.txt", "privacy.txt"}) {
    auto res = client->Get((std::string("/static/") + name).c_str());
    ASSERT_TRUE(res) << name;
    EXPECT_EQ(res->status, 200) << name;
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8") << name;
    EXPECT_FALSE(res->body.empty()) << name;
    // The header is chosen from the extension alone, so the bytes need a check of their own.
    EXPECT_TRUE(platform::isValidUtf8(res->body)) << name;
  }
}

TEST_F(StaticRoute, TheScenarioPlaceholderBecomesTheEmulatorsAddress) {
  EmulatorOptions options;
  // Covers a placeholder at the start of a text, two in one text, and one inside a section that
  // parse does not convert.
  options.scenario = Json{{"switches",
                           {{"links",
                             {{"firstDocumentUrl", "${EMULATOR_URL}/static/agreement.txt"},
                              {"secondDocumentUrl", "${EMULATOR_URL}/a ${EMULATOR_URL}/b"}}}}},
                          {"loginActions", Json::array({"${EMULATOR_URL}"})}};
  ASSERT_NO_FATAL_FAILURE(start(std::move(options)));
  const std::string base = emulator->baseUrl();
  std::string switches, section;
  // The texts are copied out as strings, so the checks can run after the callback has returned.
  emulator->withState([&](EmulatorState& state) {
    switches = platform::toJsonText(state.scenario().switches());
    section = platform::toJsonText(state.scenario().section("loginActions"));
  });
  // The quotes in the searched text make the whole value match, not just a part of a longer one.
  EXPECT_NE(switches.find("\"" + base + "/static/agreement.txt\""), std::string::npos) << switches;
  EXPECT_NE(switches.find("\"" + base + "/a " + base + "/b\""), std::string::npos) << "every occurrence: " << switches;
  EXPECT_EQ(section, "[\"" + base + "\"]");
  EXPECT_EQ(emulator->scenario()["switches"]["links"]["firstDocumentUrl"], "${EMULATOR_URL}/static/agreement.txt")
      << "the scenario as given keeps its placeholder";

  // A scenario set later is resolved with the same address.
  ASSERT_TRUE(emulator->setScenario(Json{{"switches", {{"links", {{"firstDocumentUrl", "${EMULATOR_URL}/x.txt"}}}}}}));
  emulator->withState([&](EmulatorState& state) { switches = platform::toJsonText(state.scenario().switches()); });
  EXPECT_NE(switches.find("\"" + base + "/x.txt\""), std::string::npos) << switches;
  // No placeholder may be left anywhere in the switches, which the search for one resolved link
  // would not show.
  EXPECT_EQ(switches.find("${EMULATOR_URL}"), std::string::npos);
}

}  // namespace
}  // namespace server

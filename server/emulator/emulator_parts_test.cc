// The emulator's parts on their own: fault queues, the wire mapping of scenarios, the
// storage.

#include <gtest/gtest.h>

#include "platform/foundation/sqlite_database.h"
#include "platform/foundation/string_format.h"
#include "sdk/base/server_config.h"
#include "sdk/base/url_set.h"
#include "server/emulator/emulator_storage.h"
#include "server/emulator/fault_injector.h"
#include "server/emulator/protocol_texts.h"
#include "server/emulator/publisher_emulator.h"
#include "server/emulator/scenario.h"
#include "server/emulator/store_catalogue.h"
#include "server/emulator/wire_mapping.h"
#include "tests/support/test_bundle.h"
#include "tests/support/test_environment.h"

namespace server {
namespace {

using platform::Json;

Fault fault(Fault::Kind kind, std::string message = {}) {
  Fault f;
  f.kind = kind;
  f.message = std::move(message);
  return f;
}

TEST(FaultInjector, FaultsOfAPathGoOutInOrderAndCountDown) {
  FaultInjector faults;
  // The last argument is how often the fault is handed out: twice here, once when left out as on
  // the next line, and without limit for 0.
  faults.add("/a", fault(Fault::Kind::errorStatus, "first"), 2);
  faults.add("/a", fault(Fault::Kind::tip, "second"));
  faults.add("/b", fault(Fault::Kind::emptyBody), 0);  // until cleared
  EXPECT_EQ(faults.take("/a")->message, "first");
  // One of the two uses is spent, so the first entry still belongs to "/a" with one left.
  EXPECT_EQ(faults.pending()[0]["remaining"], 1);
  EXPECT_EQ(faults.take("/a")->message, "first");
  EXPECT_EQ(faults.take("/a")->message, "second");
  EXPECT_FALSE(faults.take("/a"));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(faults.take("/b")->kind, Fault::Kind::emptyBody);
  // The faults of "/a" are used up and gone from the list, which moves the "/b" fault to the
  // front. An unlimited fault reports null for its remaining uses, even after five takes.
  EXPECT_TRUE(faults.pending()[0]["remaining"].is_null());
  faults.clear();
  EXPECT_FALSE(faults.take("/b"));
  EXPECT_FALSE(faults.take("/c"));
}

TEST(FaultInjector, FaultsReadFromJsonAndBack) {
  std::string error;
  auto parsed = Fault::fromJson(Json{{"kind", "redirect_status"}, {"url", "http://x/y"}, {"delayMs", 20}}, &error);
  ASSERT_TRUE(parsed) << error;
  EXPECT_EQ(parsed->kind, Fault::Kind::redirectStatus);
  // The same three keys come back: fields that were not given are left out of the JSON instead of
  // appearing with defaults.
  EXPECT_EQ(parsed->toJson(), (Json{{"kind", "redirect_status"}, {"url", "http://x/y"}, {"delayMs", 20}}));
  EXPECT_TRUE(parsed->replacesAnswer());
  // A delay, like run_then_drop below, leaves the operation to run, while a redirect status stands
  // in place of its answer.
  EXPECT_FALSE(Fault::fromJson(Json{{"kind", "delay"}}, nullptr)->replacesAnswer());
  EXPECT_FALSE(Fault::fromJson(Json{{"kind", "run_then_drop"}}, nullptr)->replacesAnswer()) << "the operation runs";

  // In order: not an object, no kind, a kind that is not text, an unknown kind, a status out of
  // range, a negative delay, a message that is not text, and an unknown key. The second entry
  // fails for its missing kind; 500 itself is no bad status.
  const Json bad[] = {Json::array(), Json{{"status", 500}}, Json{{"kind", 3}}, Json{{"kind", "nope"}},
                      Json{{"kind", "http_status"}, {"status", 700}}, Json{{"kind", "delay"}, {"delayMs", -1}},
                      Json{{"kind", "tip"}, {"message", 5}}, Json{{"kind", "tip"}, {"extra", 1}}};
  for (const auto& value : bad) {
    // Cleared so that the reason left by the previous value cannot satisfy the check below.
    error.clear();
    EXPECT_FALSE(Fault::fromJson(value, &error)) << value;
    EXPECT_FALSE(error.empty()) << value;
  }
}

// Loads the protocol texts from the built resource bundle. Without a bundle `texts` stays empty,
// so the tests begin by asserting it before they dereference it.
class WithTexts : public ::testing::Test {
 protected:
  WithTexts() {
    auto files = testing_support::builtBundleFiles();
    if (!files) {
      // A fatal assertion cannot be used in a constructor, hence a recorded failure and a plain
      // return.
      ADD_FAILURE() << "the build has no resource bundle";
      return;
    }
    texts = ProtocolTexts::fromDictionary(*files->strings);
  }
  std::optional<ProtocolTexts> texts;
};

TEST_F(WithTexts, TheProtocolTextsComeFromTheSdksTable) {
  ASSERT_TRUE(texts);
  EXPECT_EQ(texts->initPath(), "/sdk/init");
  // Prefix and suffix are the parts of the query format around its placeholder, so joining them
  // around "SIG" must equal formatting "SIG".
  EXPECT_EQ(texts->signaturePrefix() + "SIG" + texts->signatureSuffix(),
            platform::format(texts->table().signatureQueryFormat(), std::string("SIG")));
  EXPECT_EQ(texts->wireKey(sdk::UrlSet::describe(), "quickLoginUrl"),
            texts->table().urlSetKeyMap().value("quickLoginUrl", ""));
  // A field name the key map does not know is passed through unchanged.
  EXPECT_EQ(texts->wireKey(sdk::UrlSet::describe(), "notAField"), "notAField");
}

TEST_F(WithTexts, WireMappingFollowsTheKeyMapsIntoNestedModelsAndDottedPaths) {
  ASSERT_TRUE(texts);
  // A key map of its own: one dotted path.
  Json table = texts->dictionary();
  // The dot in the wire name asks for nesting: accentColor must end up as "accent" inside an
  // object "colors". The change is made in a copy, so the fixture's texts are unaffected.
  table["themeColorsKeyMap"]["accentColor"] = "colors.accent";
  auto mapped = ProtocolTexts::fromDictionary(table);
  ASSERT_TRUE(mapped);
  std::string error;
  // "switches" names the root of the value in error messages, as the last check of this test
  // shows.
  auto wire = WireMapping::toWire(sdk::ServerConfig::describe(),
                                  Json{{"autoGuestLogin", true}, {"themeColors", {{"accentColor", "#123456"}}}}, *mapped,
                                  "switches", &error);
  ASSERT_TRUE(wire) << error;
  // The expected wire names are looked up in the key map, falling back to the field's own name, so
  // the test does not depend on how the bundle spells them.
  const Json& configMap = table["serverConfigKeyMap"];
  const std::string theme = configMap.value("themeColors", "themeColors");
  EXPECT_EQ((*wire)[configMap.value("autoGuestLogin", "autoGuestLogin")], true);
  EXPECT_EQ((*wire)[theme]["colors"]["accent"], "#123456");
  // findPath takes the same dotted notation and steps into one object per part.
  const Json* found = WireMapping::findPath(*wire, theme + ".colors.accent");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, "#123456");

  // "accent" is part of the wire path, not a field name. The input must use the model's own names,
  // and the error gives the path down to the nested model.
  EXPECT_FALSE(WireMapping::toWire(sdk::ServerConfig::describe(), Json{{"themeColors", {{"accent", "x"}}}}, *mapped,
                                   "switches", &error));
  EXPECT_NE(error.find("switches.themeColors: unknown field \"accent\""), std::string::npos) << error;
}

TEST_F(WithTexts, TheDefaultScenarioIsUsableAndSendsTheLoggingSwitch) {
  ASSERT_TRUE(texts);
  std::string error;
  auto scenario = Scenario::parse(Scenario::defaultSource(), *texts, &error);
  ASSERT_TRUE(scenario) << error;
  const Json& configMap = texts->table().serverConfigKeyMap();
  EXPECT_EQ(scenario->switches()[configMap.value("loggingEnabled", "")], true);
  EXPECT_TRUE(scenario->switches()[configMap.value("loginWayTable", "")].is_object());
  EXPECT_EQ(scenario->signKeyMode(), Scenario::SignKeyMode::generated);
  // An explicit null turns the signing key off, whereas the default scenario above gets a
  // generated one.
  EXPECT_EQ(Scenario::parse(Json{{"signKey", nullptr}}, *texts, &error)->signKeyMode(), Scenario::SignKeyMode::none);
}

TEST(StoreCatalogue, PricesAreComparedAsDecimalNumbers) {
  // Pairs a price text with its canonical form, or with nullptr when it must be refused. Leading
  // zeros and trailing zeros of the fraction go, and the point goes with an empty fraction:
  // "004.99" gives "4.99" and "5.00" gives "5". Comparing such texts avoids floating-point
  // rounding. Digits are needed on both sides of a point, and signs, exponents, commas and blanks
  // are refused.
  const std::pair<const char*, const char*> cases[] = {
      {"0.99", "0.99"}, {"0.990", "0.99"}, {"004.99", "4.99"}, {"5.00", "5"}, {"5", "5"}, {"0", "0"}, {"10.50", "10.5"},
      {"", nullptr}, {".99", nullptr}, {"1.", nullptr}, {"1.2.3", nullptr}, {"-1", nullptr}, {"1e2", nullptr},
      {"0,99", nullptr}, {" 1", nullptr}};
  for (const auto& [text, canonical] : cases) {
    std::optional<std::string> got = canonicalPrice(text);
    if (canonical) EXPECT_EQ(got, std::optional<std::string>(canonical)) << text;
    else EXPECT_FALSE(got) << text;
  }
}

TEST(StoreCatalogue, TheShippedCatalogueReadsAndBadOnesAreRefusedWithTheReason) {
  std::optional<std::filesystem::path> app = testing_support::builtAppDir();
  ASSERT_TRUE(app);
  std::string error;
  auto shipped = StoreCatalogue::load(*app / StoreCatalogue::kCatalogueFileName, &error);
  ASSERT_TRUE(shipped) << error;
  ASSERT_TRUE(shipped->find("com.gameshell.demo.gems_60"));
  EXPECT_EQ(shipped->find("com.gameshell.demo.gems_60")->price, "0.99");
  EXPECT_FALSE(shipped->find("com.gameshell.demo.nothing"));
  EXPECT_TRUE(loadReceiptSigningKey(*app / StoreCatalogue::kSettingsFileName, &error)) << error;

  // A complete product, used twice in the last case so that the repeated id is the one thing wrong
  // there.
  const Json product{{"productId", "p"}, {"price", "1.99"}, {"currency", "USD"}};
  // The second part is a piece of the expected reason, which shows that the value failed for the
  // intended cause. A price written as the number 1.99 is refused because prices must be text.
  // Products are counted from 1 in the messages.
  const std::pair<Json, const char*> bad[] = {
      {Json::array(), "a \"products\" list"},
      {Json{{"products", Json::object()}}, "a \"products\" list"},
      {Json{{"products", Json::array({1})}}, "product 1 is not a dictionary"},
      {Json{{"products", Json::array({{{"productId", "p"}, {"price", "1.99"}}})}}, "\"currency\""},
      {Json{{"products", Json::array({{{"productId", "p"}, {"price", 1.99}, {"currency", "USD"}}})}}, "\"price\""},
      {Json{{"products", Json::array({{{"productId", "p"}, {"price", "cheap"}, {"currency", "USD"}}})}},
       "is not a decimal number"},
      {Json{{"products", Json::array({product, product})}}, "lists p twice"},
  };
  for (const auto& [value, reason] : bad) {
    error.clear();
    EXPECT_FALSE(StoreCatalogue::parse(value, &error)) << value;
    EXPECT_NE(error.find(reason), std::string::npos) << value << ": " << error;
  }
}

// Gives each test a folder of its own and removes it afterwards. The error code overload keeps a
// failed removal from throwing out of the destructor.
class StorageTest : public ::testing::Test {
 protected:
  std::filesystem::path dir = testing_support::makeTempDir("gs-emulator-storage-");
  ~StorageTest() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

TEST_F(StorageTest, ExchangesAndValuesSurviveReopeningAndResetEmptiesEverything) {
  std::string error;
  {
    // The inner block ends this storage's life, so the checks after it read what reached the file
    // and not what was held in memory.
    auto storage = EmulatorStorage::open(dir / "e.sqlite", &error);
    ASSERT_TRUE(storage) << error;
    ASSERT_TRUE(storage->addTable("CREATE TABLE IF NOT EXISTS things (name TEXT)", "DELETE FROM things", &error)) << error;
    Exchange e;
    e.time = 1767225600.5;
    e.path = "/sdk/init";
    e.operation = "init";
    e.signature = "abc";
    e.signatureValid = true;
    e.request = Json{{"a", 1}};
    e.answer = Json{{"status", "success"}};
    // record() returns the exchange's running number, starting at 1 in a new file.
    EXPECT_EQ(storage->record(e), 1);
    // The same object is reused with some fields changed. A body that could not be read is kept as
    // a null request with the reason beside it.
    e.path = "/api/other";
    e.operation = "otherUrl";
    e.request = nullptr;
    e.requestError = "no body";
    e.fault = Json{{"kind", "empty_body"}};
    EXPECT_EQ(storage->record(e), 2);
    EXPECT_TRUE(storage->setValue("number", 42));
    EXPECT_TRUE(storage->setValue("list", Json::array({1, "two"})));
    // exec() returns an error or nothing, so nullopt means the row went in.
    EXPECT_TRUE(storage->database().exec("INSERT INTO things VALUES ('x')") == std::nullopt);
  }
  auto storage = EmulatorStorage::open(dir / "e.sqlite", &error);
  ASSERT_TRUE(storage) << error;
  // IF NOT EXISTS makes the same call work on the reopened file and keeps its row. The DELETE text
  // is the table's part in reset().
  ASSERT_TRUE(storage->addTable("CREATE TABLE IF NOT EXISTS things (name TEXT)", "DELETE FROM things", &error));
  auto all = storage->exchanges();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].request, (Json{{"a", 1}}));
  EXPECT_TRUE(all[0].signatureValid);
  EXPECT_TRUE(all[1].request.is_null());
  EXPECT_EQ(all[1].fault, (Json{{"kind", "empty_body"}}));
  // The filter matches an operation or a path. An empty filter takes every exchange, and the
  // second argument limits how many come back.
  EXPECT_EQ(storage->exchanges("init").size(), 1u);
  EXPECT_EQ(storage->exchanges("/api/other").size(), 1u);
  EXPECT_EQ(storage->exchanges("", 1).size(), 1u);
  EXPECT_EQ(storage->value("number"), Json(42));
  EXPECT_EQ(storage->value("list"), Json::array({1, "two"}));
  EXPECT_FALSE(storage->value("missing"));

  ASSERT_TRUE(storage->reset(&error)) << error;
  EXPECT_TRUE(storage->exchanges().empty());
  EXPECT_FALSE(storage->value("number"));
  // Querying the added table after the reset shows that its rows are gone while the table itself
  // still exists.
  auto* count = storage->database().statement("SELECT COUNT(*) FROM things");
  ASSERT_TRUE(count);
  ASSERT_EQ(count->step(), platform::SqliteStatement::Step::row);
  EXPECT_EQ(count->columnInt64(0), 0);
}

// The emulator does not start on store files it cannot use, and says which and why.
TEST_F(StorageTest, TheEmulatorRefusesToStartWithoutAUsableStoreCatalogueOrKey) {
  auto files = testing_support::builtBundleFiles();
  ASSERT_TRUE(files);
  // An absent text means that the file is not written at all, which differs from a file with
  // unusable content.
  struct Case {
    const char* name;
    std::optional<std::string> catalogue;
    std::optional<std::string> settings;
    const char* reason;
  };
  const std::string catalogue = R"({"products": [{"productId": "p", "price": "1.99", "currency": "USD"}]})";
  const Case cases[] = {
      {"no catalogue", std::nullopt, R"({"receiptSigningKey": "k"})", "cannot read"},
      {"a corrupt catalogue", "{\"products\": [", R"({"receiptSigningKey": "k"})", "is not JSON"},
      {"no key", catalogue, R"({"other": 1})", "receiptSigningKey"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Separate folders keep the files of one case from helping the next. The third, app3, ends up
    // with a good catalogue and settings without a key.
    const std::filesystem::path app = dir / ("app" + std::to_string(++n));
    std::filesystem::create_directories(app);
    if (c.catalogue) testing_support::writeTestFile(app / StoreCatalogue::kCatalogueFileName, *c.catalogue);
    if (c.settings) testing_support::writeTestFile(app / StoreCatalogue::kSettingsFileName, *c.settings);
    EmulatorOptions options;
    options.databasePath = app / "e.sqlite";
    options.storeDir = app;
    std::string error;
    EXPECT_FALSE(PublisherEmulator::start(std::move(options), *ProtocolTexts::fromDictionary(*files->strings), &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  // A key given in the options stands in for the settings file.
  EmulatorOptions options;
  // app3 has a usable catalogue but no key of its own, so the start can succeed only through the
  // key in the options.
  options.databasePath = dir / "keyed.sqlite";
  options.storeDir = dir / "app3";
  options.receiptSigningKey = "given-key";
  std::string error;
  auto emulator = PublisherEmulator::start(std::move(options), *ProtocolTexts::fromDictionary(*files->strings), &error);
  ASSERT_TRUE(emulator) << error;
}

TEST_F(StorageTest, AFileThatIsNotADatabaseIsReported) {
  // SQLite does not look at a file's content when it opens it, so this refusal shows that open()
  // goes on to use the database.
  testing_support::writeTestFile(dir / "junk.sqlite", std::string(4096, 'j'));
  std::string error;
  EXPECT_FALSE(EmulatorStorage::open(dir / "junk.sqlite", &error));
  EXPECT_FALSE(error.empty());
  // SQLite can create a missing file but not the folder around it.
  EXPECT_FALSE(EmulatorStorage::open(dir / "missing" / "x.sqlite", &error));
}

}  // namespace
}  // namespace server

/*
 * Exercises the resource loader against real bundle folders written to a test environment:
 * choosing the language, reading plain and enciphered files, flattening the UI texts, caching, and
 * applying key maps. Most tests build a BundleFixture, which writes the files and records the
 * bundle name, and then read through the loader or the runtime state. Because an environment keeps
 * what it first loads, each variation gets a fresh fixture and must be set up before the first
 * read.
 */
#include "sdk/base/resource_bundle_loader.h"

#include <gtest/gtest.h>

#include <thread>

#include "sdk/base/account_record.h"
#include "sdk/base/area_code.h"
#include "sdk/base/resource_cipher.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/string_table.h"
#include "sdk/base/ui_texts.h"
#include "tests/support/test_bundle.h"
#include "tests/support/test_environment.h"

namespace sdk {
namespace {

using platform::Json;
using testing_support::TestBundleFiles;
using testing_support::TestEnvironment;
using testing_support::TestEnvironmentOptions;

// The string table the fixtures start from. It names the two other files, so their contents are
// reachable only through it, and its key maps rename fields, such as userId to uid.
Json sampleStrings() {
  return Json{{"appCode", "demo"},
              {"supportedLanguages", "en,ru"},
              {"uiTextsFileName", "texts.json"},
              {"areaCodesFileName", "codes.json"},
              {"serverErrorCode", "10000"},  // a text still reads as the integer
              {"idKey", "id"},
              {"accountRecordKeyMap", {{"userId", "uid"}, {"userName", "nick"}}},
              {"areaCodeKeyMap", {{"countryCode", "iso"}, {"dialCode", "dial"}}}};
}

Json sampleUiTexts() {
  return Json{{"tipAlertTitle", {{"en", "Notice"}, {"ru", "Уведомление"}}},
              {"serverErrorTitle", {{"en", "Error"}}},   // no Russian text
              {"initFailedTitle", "plain text"},         // not a language object
              {"laterButtonTitle", {{"ru", "Позже"}}}};  // no English text
}

// An environment with a bundle on disk. The initializer fixes the preferred language before the
// body writes the files and sets the name; nothing is loaded yet, so a test may still alter the
// files or the name.
struct BundleFixture {
  explicit BundleFixture(TestBundleFiles files, std::string language = "en-US") : env(options(language)) {
    testing_support::writeTestBundle(env->bundleDir(), files);
    // Creating the runtime state here also attaches the key-map source, so models can be mapped
    // without an earlier loader call.
    env->shared<SdkRuntimeState>().setBundleName(files.bundleName);
  }
  static TestEnvironmentOptions options(const std::string& language) {
    TestEnvironmentOptions o;
    o.locale.preferredLanguages = {language};
    return o;
  }
  // The folder name is fixed, so this fits only fixtures whose bundle name is SdkBundleMarker.
  std::filesystem::path bundle() const { return env.root() / "bundle" / "SdkBundleMarker.bundle"; }
  TestEnvironment env;
};

TEST(ResourceBundleLoaderTest, LanguageIsTheFirstListedCodeInsideThePreferredLanguage) {
  struct Case {
    const char* preferred;
    const char* supported;
    const char* expected;
  } cases[] = {
      {"en-GB", "ru,en", "en"},
      {"de-DE", "ru,en", "ru"},  // nothing matches: the first code
      {"de-DE", "e,en", "e"},    // substring in list order: de-DE contains "e"
      {"ru-RU", "en,ru", "ru"},
      {"en-US", "en,ru", "en"},
      {"pt-BR", ",pt", "pt"},    // an empty code matches nothing
  };
  for (const auto& c : cases) {
    Json strings = sampleStrings();
    strings["supportedLanguages"] = c.supported;
    // A new environment per case, since the string table holding the language list is cached after
    // its first read. For ",pt" the split gives "" and "pt"; the empty code would be found in any
    // text, so it has to be skipped for "pt" to win.
    BundleFixture fixture({.strings = strings}, c.preferred);
    EXPECT_EQ(ResourceBundleLoader::languageCode(&fixture.env.env()), c.expected)
        << c.preferred << " with " << c.supported;
  }
}

TEST(ResourceBundleLoaderTest, PlainAndEncipheredFilesReadTheSame) {
  for (bool enciphered : {false, true}) {
    BundleFixture fixture({.strings = sampleStrings(), .enciphered = enciphered});
    auto table = ResourceBundleLoader::stringTableAs<StringTable>(&fixture.env.env());
    EXPECT_EQ(table->appCode(), "demo") << enciphered;
    // The table stores the text "10000", so this also checks the conversion to an integer.
    EXPECT_EQ(table->serverErrorCode(), 10000) << enciphered;
    EXPECT_EQ(table->accountRecordKeyMap().value("userId", ""), "uid") << enciphered;
  }
}

// Bytes are parsed strictly first and deciphered only when that fails, so each rejected case must
// fail both ways. A trailing NUL, for example, already spoils otherwise valid JSON for the first
// attempt.
TEST(ResourceBundleLoaderTest, LoadResourceFileAcceptsOnlyJsonOrEncipheredJson) {
  TestEnvironment env;
  auto dir = env.root();
  std::string plain = R"({"a": 1})";
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<Json> expected;
  } cases[] = {
      {"plain object", plain, Json{{"a", 1}}},
      {"plain list", "[1, 2]", Json{1, 2}},
      {"enciphered object", testing_support::encipherForTest(plain), Json{{"a", 1}}},
      {"ten bytes of text", "0123456789", std::nullopt},
      {"a bare number", "42", std::nullopt},
      {"exactly a key", std::string(16, 'k'), std::nullopt},
      {"json followed by a NUL", plain + std::string(1, '\0'), std::nullopt},
      // Deciphers to "4" and spaces (the data equals the key, so the stored bytes are
      // the key and NULs): a lenient parser would take the stored bytes for the number 4.
      {"looks like a number", "4" + std::string(15, ' ') + std::string(10, '\0'), std::nullopt},
      {"enciphered non-JSON", testing_support::encipherForTest("hello, world"), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    // One path serves every case; this works because loadResourceFile does not cache.
    auto path = dir / "file";
    testing_support::writeTestFile(path, c.bytes);
    EXPECT_EQ(ResourceBundleLoader::loadResourceFile(path), c.expected) << c.name;
  }
  EXPECT_EQ(ResourceBundleLoader::loadResourceFile(dir / "missing"), std::nullopt);
  EXPECT_EQ(ResourceBundleLoader::loadResourceFile(dir), std::nullopt) << "a folder cannot be read";
}

TEST(ResourceBundleLoaderTest, TheSdkCipherOutputIsRead) {
  TestEnvironment env;
  std::string plain = R"({"k": "v"})";
  // Uses the SDK's own enciphering instead of the test helper, so the two directions are checked
  // against each other.
  auto bytes = encipherResource(std::span(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()));
  ASSERT_TRUE(bytes);
  auto path = env.root() / "enciphered.json";
  testing_support::writeTestFile(path, std::string(bytes->begin(), bytes->end()));
  EXPECT_EQ(ResourceBundleLoader::loadResourceFile(path), (Json{{"k", "v"}}));
}

TEST(ResourceBundleLoaderTest, UiTextsAreFlattenedToTheChosenLanguage) {
  BundleFixture en({.strings = sampleStrings(), .uiTexts = sampleUiTexts()}, "en-US");
  // Comparing the whole dictionary shows that laterButtonTitle and initFailedTitle are absent, not
  // present with an empty or null value.
  EXPECT_EQ(ResourceBundleLoader::uiTextsDictionary(&en.env.env()),
            (Json{{"tipAlertTitle", "Notice"}, {"serverErrorTitle", "Error"}}));

  BundleFixture ru({.strings = sampleStrings(), .uiTexts = sampleUiTexts(), .enciphered = true}, "ru-RU");
  auto texts = ResourceBundleLoader::uiTextsAs<UiTexts>(&ru.env.env());
  EXPECT_EQ(texts->tipAlertTitle(), "Уведомление");
  EXPECT_EQ(texts->laterButtonTitle(), "Позже");
  // The view turns a member missing from the flattened dictionary into an empty text.
  EXPECT_EQ(texts->serverErrorTitle(), "") << "no Russian text: dropped";
  EXPECT_EQ(texts->initFailedTitle(), "") << "a plain text member is dropped";
}

TEST(ResourceBundleLoaderTest, EachFileIsReadOnceAndKept) {
  BundleFixture fixture({.strings = sampleStrings(), .uiTexts = sampleUiTexts()});
  auto& env = fixture.env.env();
  auto& state = env.shared<SdkRuntimeState>();
  // The UI texts are asked for first, which makes the loader read the string table on its own to
  // learn the file name and languages.
  EXPECT_EQ(state.uiTexts().tipAlertTitle(), "Notice");
  EXPECT_EQ(state.strings().appCode(), "demo");

  // Later changes of the files are not seen, neither by the state nor by new views.
  Json changedStrings = sampleStrings();
  changedStrings["appCode"] = "changed";
  // Overwrites the same bundle after both files were loaded, so any second read would show
  // "changed" or "Changed".
  testing_support::writeTestBundle(env.bundleDir(),
                                   {.strings = changedStrings, .uiTexts = Json{{"tipAlertTitle", {{"en", "Changed"}}}}});
  EXPECT_EQ(state.uiTexts().tipAlertTitle(), "Notice");
  EXPECT_EQ(&state.uiTexts(), &state.uiTexts());
  EXPECT_EQ(state.strings().appCode(), "demo");
  // uiTextsAs creates a new view each time, so an old title here proves that the dictionary
  // beneath it was kept.
  EXPECT_EQ(ResourceBundleLoader::uiTextsAs<UiTexts>(&env)->tipAlertTitle(), "Notice");
  EXPECT_EQ(ResourceBundleLoader::stringTableAs<StringTable>(&env)->appCode(), "demo");
}

TEST(ResourceBundleLoaderTest, FirstUseFromSeveralThreadsBuildsOneOfEach) {
  BundleFixture fixture({.strings = sampleStrings(), .uiTexts = sampleUiTexts(), .enciphered = true});
  auto& env = fixture.env.env();
  auto& state = env.shared<SdkRuntimeState>();
  struct Seen {
    const void* strings = nullptr;
    const void* uiTexts = nullptr;
    const void* dictionary = nullptr;
    std::string title, userIdKey;
  };
  // Sized before the threads start: each thread writes only its own element, so no lock is needed
  // and no element moves.
  std::vector<Seen> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] {
      seen[i].strings = &state.strings();
      seen[i].uiTexts = &state.uiTexts();
      seen[i].dictionary = &ResourceBundleLoader::uiTextsDictionary(&env);
      seen[i].title = state.uiTexts().tipAlertTitle();
      // Mapping also needs the string table, so it races with the other first uses. Without the
      // key map, "uid" would not reach userId and the result would be empty.
      auto record = fromDictionary<AccountRecord>(Json{{"uid", "7"}});
      seen[i].userIdKey = record->userId.value_or("");
    });
  // Joining first makes the threads' writes visible to the comparisons below.
  for (auto& t : threads) t.join();
  for (const auto& s : seen) {
    // Equal addresses mean that all threads got the same object, not equal copies.
    EXPECT_EQ(s.strings, seen[0].strings);
    EXPECT_EQ(s.uiTexts, seen[0].uiTexts);
    EXPECT_EQ(s.dictionary, seen[0].dictionary);
    EXPECT_EQ(s.title, "Notice");
    EXPECT_EQ(s.userIdKey, "7");
  }
}

TEST(ResourceBundleLoaderTest, BadBundlesLeaveEveryEntryEmpty) {
  struct Case {
    const char* name;
    std::function<void(BundleFixture&)> spoil;
  } cases[] = {
      {"no bundle name", [](BundleFixture& f) { f.env->shared<SdkRuntimeState>().setBundleName(std::nullopt); }},
      {"bundle name of no folder", [](BundleFixture& f) { f.env->shared<SdkRuntimeState>().setBundleName("Other"); }},
      {"bundle name with a path", [](BundleFixture& f) {
         // Joined to the bundle folder, this path would lead to the existing bundle, so the null
         // result expected below requires the lookup to refuse it.
         f.env->shared<SdkRuntimeState>().setBundleName("../bundle/SdkBundleMarker");
       }},
      {"missing files", [](BundleFixture& f) { std::filesystem::remove_all(f.bundle()); std::filesystem::create_directories(f.bundle()); }},
      {"unreadable files", [](BundleFixture& f) {
         for (const char* name : {"strings.json", "texts.json"}) {
           std::filesystem::remove(f.bundle() / name);
           // A folder takes the file's name, so the path exists but reading it fails.
           std::filesystem::create_directories(f.bundle() / name);
         }
       }},
      {"neither JSON nor enciphered JSON", [](BundleFixture& f) {
         testing_support::writeTestFile(f.bundle() / "strings.json", "0123456789");
         testing_support::writeTestFile(f.bundle() / "texts.json", testing_support::encipherForTest("not json"));
       }},
  };
  for (const auto& c : cases) {
    BundleFixture fixture({.strings = sampleStrings(), .uiTexts = sampleUiTexts()});
    // Must come before any read: a null dictionary is cached just like a good one.
    c.spoil(fixture);
    auto& env = fixture.env.env();
    auto& state = env.shared<SdkRuntimeState>();
    EXPECT_TRUE(ResourceBundleLoader::stringTableDictionary(&env).is_null()) << c.name;
    EXPECT_EQ(state.strings().appCode(), "") << c.name;
    EXPECT_EQ(state.strings().serverErrorCode(), 0) << c.name;
    EXPECT_TRUE(state.strings().accountRecordKeyMap().empty()) << c.name;
    // With no string table the UI-texts file name is empty, so the loader answers null without
    // opening a file.
    EXPECT_EQ(state.uiTexts().tipAlertTitle(), "") << c.name;
    EXPECT_TRUE(ResourceBundleLoader::areaCodesAs<AreaCode>(&env).empty()) << c.name;
    // Unset entries are left out when writing, which gives an empty object rather than one full of
    // blanks.
    EXPECT_EQ(toDictionary(state.strings()), Json::object()) << c.name;
  }
}

TEST(ResourceBundleLoaderTest, KeyMapsComeFromTheStringTable) {
  // The second element is not a dictionary and is skipped, so two elements give one area code.
  Json codes = Json::array({{{"name", "Russia"}, {"iso", "RU"}, {"dial", "+7"}}, "not an entry"});
  BundleFixture fixture({.strings = sampleStrings(), .areaCodes = codes});
  auto record = fromDictionary<AccountRecord>(Json{{"uid", "42"}, {"nick", "bob"}, {"token", "t"}});
  ASSERT_TRUE(record);
  EXPECT_EQ(record->userId, "42");
  EXPECT_EQ(record->userName, "bob");
  EXPECT_EQ(record->token, "t") << "a field without a key-map entry uses its own name";
  // The key map works in both directions: userId is read from "uid" and written back as "uid",
  // while unset fields are omitted.
  EXPECT_EQ(toDictionary(*record), (Json{{"uid", "42"}, {"nick", "bob"}, {"token", "t"}}));

  auto areas = ResourceBundleLoader::areaCodesAs<AreaCode>(&fixture.env.env());
  ASSERT_EQ(areas.size(), 1u);
  // areaCodeKeyMap has no entry for name, so the field's own name is used.
  EXPECT_EQ(areas[0]->name, "Russia");
  EXPECT_EQ(areas[0]->countryCode, "RU");
  EXPECT_EQ(areas[0]->dialCode, "+7");
}

// Null is passed explicitly because the default argument would pick the current environment.
TEST(ResourceBundleLoaderTest, NoEnvironmentAnswersNothing) {
  EXPECT_EQ(ResourceBundleLoader::bundlePath(nullptr), std::nullopt);
  EXPECT_TRUE(ResourceBundleLoader::stringTableDictionary(nullptr).is_null());
  // The view is never null, even without an environment, so it can be dereferenced directly.
  EXPECT_EQ(ResourceBundleLoader::stringTableAs<StringTable>(nullptr)->appCode(), "");
  EXPECT_EQ(ResourceBundleLoader::languageCode(nullptr), "");
}

}  // namespace
}  // namespace sdk

// Checks the resource bundle the build installed (GameShell.app) against the tables and
// models that read it: every declared entry has a value of its kind in every supported
// language, every value is declared, and every model's key map covers its fields.

#include "sdk/message/channel_models.h"
#include "sdk/message/message_strings.h"
#include "sdk/payment/payment_strings.h"
#include "sdk/payment/payment_texts.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "platform/foundation/atomic_file.h"
#include "platform/foundation/bundle.h"
#include "sdk/base/account_record.h"
#include "sdk/base/area_code.h"
#include "sdk/base/extra_settings.h"
#include "sdk/base/phone_account_choice.h"
#include "sdk/base/resource_bundle_loader.h"
#include "sdk/base/role_info.h"
#include "sdk/account/account_strings.h"
#include "sdk/account/account_texts.h"
#include "sdk/core/core_strings.h"
#include "sdk/core/core_texts.h"
#include "sdk/log/log_strings.h"
#include "sdk/net/net_strings.h"
#include "sdk/services/services_strings.h"
#include "sdk/services/services_texts.h"
#include "sdk/ui/screen_string_table.h"
#include "sdk/ui/screen_ui_texts.h"
#include "sdk/ui/ui_layer_texts.h"
#include "sdk/ui/ui_strings.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/server_action.h"
#include "sdk/base/server_config.h"
#include "sdk/base/service_settings.h"
#include "sdk/base/url_set.h"
#include "tests/support/test_bundle.h"
#include "tests/support/test_environment.h"

namespace sdk {
namespace {

using platform::Json;

// Gives the tests the installed app directory and, on request, an environment that runs on it in a
// chosen language. The tests load resources through the same loader and runtime state as the SDK,
// so they see the files as built.
class BuiltBundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto app = testing_support::builtAppDir();
    // A fatal failure in SetUp makes gtest skip the test body, so `app_` is set whenever a body
    // runs.
    ASSERT_TRUE(app) << "the build installs GameShell.app before the tests";
    app_ = *app;
  }
  // Names the resource bundle before handing the environment out, so lookups made through it find
  // the bundle. Callers keep the returned pointer alive while they use references obtained from
  // its runtime state.
  std::unique_ptr<testing_support::TestEnvironment> environment(const std::string& language) {
    testing_support::TestEnvironmentOptions options;
    options.bundleDir = app_;
    options.locale.preferredLanguages = {language};
    auto env = std::make_unique<testing_support::TestEnvironment>(options);
    (*env)->shared<SdkRuntimeState>().setBundleName("SdkBundleMarker");
    return env;
  }
  std::filesystem::path app_;
};

// Returns a sorted set, so two key lists can be compared without regard to their order.
std::set<std::string> keysOf(const Json& object) {
  std::set<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.insert(key);
  return keys;
}

std::set<std::string> namesOf(const ModelClass& cls) {
  auto names = propertyNames(cls);
  return {names.begin(), names.end()};
}

// Compares both ways: an enciphered build fails if a raw file parses as JSON, a plain build fails
// if it does not. Loading through ResourceBundleLoader must succeed in either build.
TEST_F(BuiltBundleTest, FilesAreEncipheredUnlessBuiltPlain) {
  auto bundle = app_ / "SdkBundleMarker.bundle";
  for (const char* name : {"strings.json", "ui_texts.json", "area_codes.json"}) {
    auto bytes = platform::readFile(bundle / name);
    ASSERT_TRUE(bytes) << name;
    EXPECT_EQ(platform::parseJson(*bytes).has_value(), bool(GS_PLAIN_RESOURCES_BUILD)) << name;
    EXPECT_TRUE(ResourceBundleLoader::loadResourceFile(bundle / name)) << name;
  }
}

TEST_F(BuiltBundleTest, EveryDeclaredEntryHasAValueAndEveryValueIsDeclared) {
  auto env = environment("en-US");
  const Json& file = ResourceBundleLoader::stringTableDictionary(&env->env());
  ASSERT_TRUE(file.is_object());

  // Collects the names of all the classes below before the reverse check, because a value of the
  // file may belong to just one of them.
  std::set<std::string> declared;
  // The table and every subsystem's view of it.
  for (const ModelClass* cls : {&StringTable::describe(), &ScreenStringTable::describe(), &LogStrings::describe(),
                                &NetStrings::describe(), &UiStrings::describe(), &AccountStrings::describe(),
                                &PaymentStrings::describe(), &MessageStrings::describe(),
                                &CoreStrings::describe(), &ServicesStrings::describe()}) {
    // Each class is filled from the whole file and written back; the names that survive the round
    // trip are the entries that received a usable value.
    std::unique_ptr<Model> table = fromDictionary(*cls, file);
    ASSERT_TRUE(table);
    // An entry whose value is missing or of the wrong kind stays unset.
    std::set<std::string> filled = keysOf(toDictionary(*table));
    for (const auto& name : propertyNames(*cls)) {
      EXPECT_TRUE(filled.count(name)) << cls->name() << " entry " << name << " has no value of its kind";
      declared.insert(name);
    }
  }
  // The other direction: a value that none of the classes declares is left over or misspelt. Key
  // maps are entries of this file as well, so they need a declaration too.
  for (const auto& name : keysOf(file)) EXPECT_TRUE(declared.count(name)) << "undeclared string-table value " << name;

  // A few values are read through the accessors, which covers the path from the runtime state to
  // the table and not just the dictionary.
  const StringTable& strings = (*env)->shared<SdkRuntimeState>().strings();
  EXPECT_EQ(strings.idKey(), "id");
  EXPECT_EQ(strings.userNameKey(), "name");
  EXPECT_EQ(strings.tokenKey(), "token");
  EXPECT_NE(strings.supportedLanguages().find("en"), std::string::npos);
  EXPECT_NE(strings.supportedLanguages().find("ru"), std::string::npos);
}

TEST_F(BuiltBundleTest, UiTextsAreCompleteInEverySupportedLanguage) {
  // The environment is created anew for each language, since the dictionary it yields holds the
  // texts of one language only.
  for (const char* language : {"en-US", "ru-RU"}) {
    auto env = environment(language);
    const Json& texts = ResourceBundleLoader::uiTextsDictionary(&env->env());
    ASSERT_TRUE(texts.is_object()) << language;
    std::set<std::string> declared;
    // A new class of texts has to be added to this list; otherwise its entries in the file are
    // reported as undeclared.
    for (const ModelClass* cls : {&UiTexts::describe(), &ScreenUiTexts::describe(), &UiLayerTexts::describe(),
                                  &AccountTexts::describe(), &PaymentTexts::describe(), &CoreTexts::describe(),
                                  &ServicesTexts::describe()}) {
      std::unique_ptr<Model> table = fromDictionary(*cls, texts);
      std::set<std::string> filled = keysOf(toDictionary(*table));
      for (const auto& name : propertyNames(*cls)) {
        EXPECT_TRUE(filled.count(name)) << language << ": " << cls->name() << " text " << name << " is missing";
        declared.insert(name);
      }
    }
    for (const auto& name : keysOf(texts)) EXPECT_TRUE(declared.count(name)) << "undeclared UI text " << name;
  }
  // The environments live side by side, so the checks also show that each keeps the texts of its
  // own language.
  auto en = environment("en-US");
  auto ru = environment("ru-RU");
  EXPECT_EQ((*en)->shared<SdkRuntimeState>().uiTexts().laterButtonTitle(), "Later");
  EXPECT_EQ((*ru)->shared<SdkRuntimeState>().uiTexts().laterButtonTitle(), "Позже");
  auto de = environment("de-DE");
  EXPECT_EQ((*de)->shared<SdkRuntimeState>().uiTexts().laterButtonTitle(), "Later") << "the first language is the fallback";
}

// A value of the field's kind, to be read back unchanged.
Json sampleFor(const ModelField& field) {
  // The samples must survive being read and written unchanged, so the fractions are 1.5 and 0.5,
  // which float and double both hold exactly. Nested models are left empty here, as their own
  // classes are checked separately.
  switch (field.kind) {
    case FieldKind::text: return "t-" + field.name;
    case FieldKind::boolean: return true;
    case FieldKind::doubleValue: return 1.5;
    case FieldKind::floatValue: return 0.5;
    case FieldKind::intValue: return 3;
    case FieldKind::integer: return 4;
    case FieldKind::number: return 5;
    case FieldKind::model: return Json::object();
    case FieldKind::modelList: return Json::array();
    case FieldKind::array: return Json::array({1, "two"});
    case FieldKind::dictionary: return Json{{"k", "v"}};
    case FieldKind::any: return "any";
  }
  return nullptr;
}

// For each model the key map is turned round into a made-up server answer: every mapped member
// gets a sample of its field's kind. Reading that answer into the model and writing it back must
// give the same object, which exercises the key map, the field list and the conversions together.
TEST_F(BuiltBundleTest, KeyMapsCoverEveryFieldOfEveryModel) {
  auto env = environment("en-US");
  const Json& file = ResourceBundleLoader::stringTableDictionary(&env->env());
  for (const ModelClass* cls :
       {&ServerConfig::describe(), &LoginWay::describe(), &ThemeColors::describe(), &BallConfig::describe(),
        &LinkSet::describe(), &UserCentreConfig::describe(), &ExtraSettings::describe(),
        &ServiceSettings::describe(), &UrlSet::describe(), &RoleInfo::describe(), &ServerAction::describe(),
        &PhoneAccountChoice::describe(), &AreaCode::describe(), &AccountRecord::describe(),
        &ChannelConfig::describe(), &ChannelMessage::describe()}) {
    SCOPED_TRACE(cls->name());
    // Fatal because the key map is looked up by this name right afterwards.
    ASSERT_TRUE(file.contains(cls->keyMapEntry())) << cls->keyMapEntry();
    const Json& keyMap = file[cls->keyMapEntry()];
    EXPECT_EQ(keysOf(keyMap), namesOf(*cls)) << "the key map names exactly the model's fields";
    std::set<std::string> members;
    Json answer = Json::object();
    for (const auto& [field, member] : keyMap.items()) {
      ASSERT_TRUE(member.is_string()) << field;
      // insert reports false for a member already used. Two fields on one member would overwrite
      // each other's sample in `answer`.
      EXPECT_TRUE(members.insert(member.get<std::string>()).second) << "two fields read member " << member;
      answer[member.get<std::string>()] = sampleFor(*cls->findField(field));
    }
    std::unique_ptr<Model> model = fromDictionary(*cls, answer);
    ASSERT_TRUE(model);
    // A field that refuses its sample, or is written under another member name, shows up as a
    // difference here.
    EXPECT_EQ(toDictionary(*model), answer);
  }
  // Some server names appear both as single entries and inside key maps. These checks tie the
  // copies together, so changing one without the other fails.
  const StringTable& s = (*env)->shared<SdkRuntimeState>().strings();
  EXPECT_EQ(s.accountRecordKeyMap()["userId"], s.idKey());
  EXPECT_EQ(s.accountRecordKeyMap()["userName"], s.userNameKey());
  EXPECT_EQ(s.accountRecordKeyMap()["token"], s.tokenKey());
  EXPECT_EQ(s.loginWayKeyMap()["type"], s.userNameKey()) << "login ways store their name there";
  EXPECT_EQ(s.loginWayKeyMap()["enabled"], s.statusKey()) << "and read their flag from there";
}

// Checks the shape of each entry, then that no region occurs twice, and finally a handful of
// well-known codes. Uniqueness is by region and not by dialling code, since regions may share one,
// as RU and KZ do with "+7".
TEST_F(BuiltBundleTest, DiallingCodesListEveryRegionOnce) {
  auto env = environment("en-US");
  auto codes = ResourceBundleLoader::areaCodesAs<AreaCode>(&env->env());
  EXPECT_GE(codes.size(), 240u);
  std::set<std::string> seen;
  std::map<std::string, std::string> dial;
  auto isIso = [](const std::string& t) {
    // The casts are needed because std::isupper is undefined for negative char values.
    return t.size() == 2 && std::isupper(static_cast<unsigned char>(t[0])) &&
           std::isupper(static_cast<unsigned char>(t[1]));
  };
  // "+" and one to four digits, the first not 0.
  auto isCallingCode = [](const std::string& t) {
    // The length test comes first, so t[0] and t[1] exist. Sizes 2 to 5 stand for the sign and one
    // to four digits: "+7" has size 2, "+44" size 3.
    if (t.size() < 2 || t.size() > 5 || t[0] != '+' || t[1] == '0') return false;
    return std::all_of(t.begin() + 1, t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  for (const auto& code : codes) {
    // Fatal because the lines below dereference all three optionals.
    ASSERT_TRUE(code->name && code->countryCode && code->dialCode);
    EXPECT_FALSE(code->name->empty());
    EXPECT_TRUE(isIso(*code->countryCode)) << *code->countryCode;
    EXPECT_TRUE(isCallingCode(*code->dialCode)) << *code->dialCode;
    EXPECT_TRUE(seen.insert(*code->countryCode).second) << "twice: " << *code->countryCode;
    dial[*code->countryCode] = *code->dialCode;
  }
  // operator[] adds an empty text for a region that is absent, so a missing entry fails the
  // comparison.
  EXPECT_EQ(dial["RU"], "+7");
  EXPECT_EQ(dial["KZ"], "+7");
  EXPECT_EQ(dial["US"], "+1");
  EXPECT_EQ(dial["GB"], "+44");
  EXPECT_EQ(dial["DE"], "+49");
}

// Only the presence of the three values is checked, so the app can be renamed or given a new
// version without touching this test.
TEST_F(BuiltBundleTest, InfoDictionaryNamesTheApp) {
  platform::Bundle bundle(app_);
  EXPECT_TRUE(bundle.bundleIdentifier());
  EXPECT_TRUE(bundle.shortVersion());
  EXPECT_TRUE(bundle.displayName());
}

}  // namespace
}  // namespace sdk

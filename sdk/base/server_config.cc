/*
 * Maps the start-up settings and their parts from JSON and derives the list of usable login ways.
 * Each describe() builds its class description once and names a key map, so the JSON keys come
 * from the string table. The login ways take a second step: loginWayTable is kept as raw JSON by
 * the mapping, and loginWays() filters it on the first call, adds each way's name and maps what
 * remains to records. That step reads the current environment's strings, so the environment must
 * be in place before the first call.
 */
#include "sdk/base/server_config.h"

#include "platform/foundation/environment.h"
#include "sdk/base/resource_bundle_loader.h"
#include "sdk/base/string_table.h"
#include "sdk/base/text_values.h"

namespace sdk {
namespace {

// Whether a member "answers a boolean value" that is true: booleans, numbers and texts
// do (a text by its truth value: "1", "yes", "true"); dictionaries, lists and null don't.
bool isTrueFlag(const platform::Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  // Only zero is false, so 2 and -1 both switch a way on.
  if (value.is_number_integer() || value.is_number_unsigned()) return value.get<std::int64_t>() != 0;
  if (value.is_number_float()) return value.get<double>() != 0.0;
  if (value.is_string()) return textBoolValue(value.get_ref<const std::string&>());
  return false;
}

}  // namespace

const ModelClass& LoginWay::describe() {
  static const ModelClass cls = ModelClass::of<LoginWay>(
      "LoginWay", "loginWayKeyMap", field("type", &LoginWay::type), field("enabled", &LoginWay::enabled),
      field("iconUrl", &LoginWay::iconUrl), field("color", &LoginWay::color), field("title", &LoginWay::title));
  return cls;
}

const ModelClass& ThemeColors::describe() {
  static const ModelClass cls = ModelClass::of<ThemeColors>(
      "ThemeColors", "themeColorsKeyMap", field("backgroundColor", &ThemeColors::backgroundColor),
      field("accentColor", &ThemeColors::accentColor), field("navButtonColor", &ThemeColors::navButtonColor));
  return cls;
}

const ModelClass& BallConfig::describe() {
  static const ModelClass cls = ModelClass::of<BallConfig>(
      "BallConfig", "ballConfigKeyMap", field("enabled", &BallConfig::enabled),
      field("iconUrl", &BallConfig::iconUrl));
  return cls;
}

const ModelClass& LinkSet::describe() {
  static const ModelClass cls = ModelClass::of<LinkSet>(
      "LinkSet", "linkSetKeyMap", field("facebookPageUrl", &LinkSet::facebookPageUrl),
      field("vkGroupUrl", &LinkSet::vkGroupUrl), field("firstDocumentUrl", &LinkSet::firstDocumentUrl),
      field("secondDocumentUrl", &LinkSet::secondDocumentUrl), field("firstCentreLink", &LinkSet::firstCentreLink),
      field("secondCentreLink", &LinkSet::secondCentreLink),
      field("firstContact", &LinkSet::firstContact), field("secondContact", &LinkSet::secondContact),
      field("supportUrl", &LinkSet::supportUrl));
  return cls;
}

const ModelClass& UserCentreConfig::describe() {
  static const ModelClass cls = ModelClass::of<UserCentreConfig>(
      "UserCentreConfig", "userCentreConfigKeyMap", field("baseUrl", &UserCentreConfig::baseUrl),
      field("panelSize", &UserCentreConfig::panelSize), field("panelText", &UserCentreConfig::panelText));
  return cls;
}

const ModelClass& ServerConfig::describe() {
  static const ModelClass cls = ModelClass::of<ServerConfig>(
      "ServerConfig", "serverConfigKeyMap", field("autoGuestLogin", &ServerConfig::autoGuestLogin),
      field("loggingEnabled", &ServerConfig::loggingEnabled), field("auxOn", &ServerConfig::auxOn),
      field("appsFlyerOn", &ServerConfig::appsFlyerOn), field("facebookOn", &ServerConfig::facebookOn),
      field("firebaseOn", &ServerConfig::firebaseOn),
      field("loginWayTable", &ServerConfig::loginWayTable, JsonField::dictionary),
      field("loginScreenSwitch", &ServerConfig::loginScreenSwitch), field("logoUrl", &ServerConfig::logoUrl),
      field("themeColors", &ServerConfig::themeColors), field("ballConfig", &ServerConfig::ballConfig),
      field("links", &ServerConfig::links), field("userCentre", &ServerConfig::userCentre));
  return cls;
}

const std::vector<std::shared_ptr<LoginWay>>& ServerConfig::loginWays() const {
  // An early return still counts as the one run, so a config without a usable table keeps its
  // empty list even if a table is set later. An exception would leave the flag unset, and the next
  // call would try again.
  std::call_once(loginWays_.once, [this] {
    if (!loginWayTable || !loginWayTable->is_object()) return;
    std::string nameKey, statusKey;
    if (platform::Environment* env = platform::Environment::current()) {
      auto strings = ResourceBundleLoader::stringTableAs<StringTable>(env);
      nameKey = strings->userNameKey();
      statusKey = strings->statusKey();
    }
    platform::Json kept = platform::Json::array();
    for (const auto& [name, value] : loginWayTable->items()) {
      if (!value.is_object()) continue;
      // The name goes into a copy, so loginWayTable itself stays unchanged.
      platform::Json way = value;
      // With userNameKey "name", the member "guest": {"status": true} becomes {"status": true,
      // "name": "guest"}. LoginWay's key map must read type from this same key, or type won't hold
      // the way's name.
      way[nameKey] = name;
      auto flag = way.find(statusKey);
      // A way without a flag is left out, the same as one switched off.
      if (flag == way.end() || !isTrueFlag(*flag)) continue;
      kept.push_back(std::move(way));
    }
    loginWays_.ways = fromArray<LoginWay>(kept);
  });
  // The reference points into this object, so it must not be used after the config is gone.
  return loginWays_.ways;
}

}  // namespace sdk

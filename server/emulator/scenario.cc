/*
 * Turns a scenario written with model field names into the wire-form parts a Scenario holds, and
 * later fills in the emulator's address. Scenario::parse checks the source part by part, sends the
 * model-shaped ones through WireMapping::toWire and stops at the first fault, so a caller gets a
 * complete Scenario or nullopt. Parsing leaves the placeholder in the texts; withEmulatorUrl then
 * replaces it on a copy, so it has to run before those texts can serve as addresses. Sections that
 * parse does not convert stay reachable through section().
 */
#include "server/emulator/scenario.h"

#include "sdk/base/extra_settings.h"
#include "sdk/base/server_action.h"
#include "sdk/base/server_config.h"
#include "sdk/base/service_settings.h"
#include "sdk/base/url_set.h"
#include "server/emulator/protocol_texts.h"
#include "server/emulator/wire_mapping.h"

namespace server {
namespace {

// A static value, so that section() can return a reference to it; a reference to a temporary would
// dangle.
const platform::Json& nullJson() {
  static const platform::Json value;
  return value;
}

// The login ways: a list of LoginWay dictionaries (each with its "type") or a dictionary
// way name -> LoginWay fields; the wire form is the way table, name -> way.
std::optional<platform::Json> loginWayTable(const platform::Json& ways, const ProtocolTexts& texts,
                                            std::string* error) {
  platform::Json table = platform::Json::object();
  // `fields` is taken by value because "type" is erased from it, which must not touch the caller's
  // scenario.
  auto add = [&](const std::string& name, platform::Json fields, const std::string& where) -> bool {
    if (name.empty()) {
      if (error) *error = where + ": a login way needs a non-empty \"type\"";
      return false;
    }
    // The type becomes the key of the table, so it is not handed to toWire as a field.
    fields.erase("type");
    auto wire = WireMapping::toWire(sdk::LoginWay::describe(), fields, texts, where, error);
    if (!wire) return false;
    // Assignment by key means that a repeated type in the list form replaces the earlier entry:
    // two "guest" dictionaries leave one "guest" way, with the fields of the second.
    table[name] = std::move(*wire);
    return true;
  };
  if (ways.is_array()) {
    for (std::size_t i = 0; i < ways.size(); ++i) {
      const std::string where = "loginWays[" + std::to_string(i) + "]";
      if (!ways[i].is_object()) {
        if (error) *error = where + ": must be a dictionary of LoginWay fields";
        return std::nullopt;
      }
      // A missing "type" becomes an empty name, which `add` refuses with a message such as
      // "loginWays[0]: a login way needs ...".
      if (!add(ways[i].value("type", std::string()), ways[i], where)) return std::nullopt;
    }
  } else if (ways.is_object()) {
    // A value that is not a dictionary counts as one without fields, so "guest": true is read like
    // "guest": {}.
    for (auto it = ways.begin(); it != ways.end(); ++it)
      if (!add(it.key(), it.value().is_object() ? it.value() : platform::Json::object(), "loginWays." + it.key()))
        return std::nullopt;
  } else {
    if (error) *error = "loginWays: must be a list of LoginWay dictionaries or a dictionary name -> LoginWay";
    return std::nullopt;
  }
  return table;
}

// Replaces the placeholder in every text of `value` (member names are left alone).
void replacePlaceholder(platform::Json& value, const std::string& url) {
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    const std::string_view placeholder = Scenario::kEmulatorUrlPlaceholder;
    bool changed = false;
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + url.size())) {
      text.replace(at, placeholder.size(), url);
      changed = true;
    }
    if (changed) value = std::move(text);
  } else if (value.is_array()) {
    for (auto& element : value) replacePlaceholder(element, url);
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) replacePlaceholder(it.value(), url);
  }
}

}  // namespace

// A section given as null and one that is absent look the same to the caller. The reference points
// into this Scenario and is valid only while it lives.
const platform::Json& Scenario::section(const std::string& name) const {
  if (!sections_.is_object()) return nullJson();
  auto it = sections_.find(name);
  return it == sections_.end() ? nullJson() : *it;
}

// Works on a copy, so the parsed scenario keeps its placeholders and can be resolved again with
// another address.
Scenario Scenario::withEmulatorUrl(const std::string& emulatorUrl) const {
  Scenario s = *this;
  for (platform::Json* part : {&s.sections_, &s.switches_, &s.extra_, &s.services_, &s.actions_, &s.urlOverrides_})
    replacePlaceholder(*part, emulatorUrl);
  for (std::optional<std::string>* text : {&s.deviceId_, &s.startupTip_}) {
    if (!*text) continue;
    // The optional texts are not JSON, so each is wrapped in a JSON value for the replacement and
    // unwrapped afterwards.
    platform::Json value = **text;
    replacePlaceholder(value, emulatorUrl);
    *text = value.get<std::string>();
  }
  return s;
}

std::optional<Scenario> Scenario::parse(const platform::Json& source, const ProtocolTexts& texts, std::string* error) {
  auto fail = [&](std::string reason) -> std::optional<Scenario> {
    if (error) *error = std::move(reason);
    return std::nullopt;
  };
  if (!source.is_object()) return fail("a scenario must be a JSON dictionary");
  Scenario s;
  s.source_ = source;
  s.sections_ = source;
  // A null counts as absent for the parts tested with this, so "extra": null leaves the default
  // empty dictionary in place.
  auto has = [&](const char* name) { return source.contains(name) && !source[name].is_null(); };

  platform::Json switches = has("switches") ? source["switches"] : platform::Json::object();
  if (!switches.is_object()) return fail("switches: must be a dictionary of ServerConfig fields");
  if (has("loginWays")) {
    auto table = loginWayTable(source["loginWays"], texts, error);
    // Returns directly instead of through `fail`, which would overwrite the more exact message
    // already written to `error`.
    if (!table) return std::nullopt;
    // Both forms end up at the same wire member, so one would silently overwrite the other. Even a
    // null switches.loginWayTable is refused here; without loginWays it goes through toWire like
    // the other switches.
    if (switches.contains("loginWayTable")) return fail("give the login ways either as loginWays or as switches.loginWayTable");
    auto wire = WireMapping::toWire(sdk::ServerConfig::describe(), switches, texts, "switches", error);
    if (!wire) return std::nullopt;
    // The table is already in wire form, so it is put in after the other switches are converted;
    // passing it through toWire would convert it a second time.
    WireMapping::setPath(*wire, texts.wireKey(sdk::ServerConfig::describe(), "loginWayTable"), std::move(*table));
    s.switches_ = std::move(*wire);
  } else {
    auto wire = WireMapping::toWire(sdk::ServerConfig::describe(), switches, texts, "switches", error);
    if (!wire) return std::nullopt;
    s.switches_ = std::move(*wire);
  }

  struct Part {
    const char* name;
    const sdk::ModelClass& cls;
    platform::Json* out;
  };
  for (const Part& part : {Part{"extra", sdk::ExtraSettings::describe(), &s.extra_},
                           Part{"services", sdk::ServiceSettings::describe(), &s.services_}}) {
    // Skipping an absent part leaves its member as the empty dictionary it was initialised with.
    if (!has(part.name)) continue;
    auto wire = WireMapping::toWire(part.cls, source[part.name], texts, part.name, error);
    if (!wire) return std::nullopt;
    *part.out = std::move(*wire);
  }

  if (has("actions")) {
    const platform::Json& actions = source["actions"];
    if (!actions.is_array()) return fail("actions: must be a list of ServerAction dictionaries");
    // Actions keep their order. One that cannot be converted refuses the whole scenario, and its
    // position goes into the message, as in "actions[2]".
    for (std::size_t i = 0; i < actions.size(); ++i) {
      auto wire = WireMapping::toWire(sdk::ServerAction::describe(), actions[i], texts,
                                      "actions[" + std::to_string(i) + "]", error);
      if (!wire) return std::nullopt;
      s.actions_.push_back(std::move(*wire));
    }
  }

  // Tested with contains() rather than `has`, because here null has a meaning of its own: absent
  // stays `generated`, null gives `none`, "abc" gives `fixed`, and "" or 5 is refused.
  if (source.contains("signKey")) {
    const platform::Json& key = source["signKey"];
    if (key.is_null()) {
      s.signKeyMode_ = SignKeyMode::none;
    } else if (key.is_string() && !key.get<std::string>().empty()) {
      s.signKeyMode_ = SignKeyMode::fixed;
      s.signKey_ = key.get<std::string>();
    } else {
      return fail("signKey: must be a non-empty text, or null for no key in the start-up answer");
    }
  }
  // Null leaves the optional unset, while an empty text is accepted and stored as a set value.
  for (auto [name, out] : {std::pair{"deviceId", &s.deviceId_}, std::pair{"startupTip", &s.startupTip_}}) {
    if (!has(name)) continue;
    if (!source[name].is_string()) return fail(std::string(name) + ": must be a text");
    *out = source[name].get<std::string>();
  }
  if (has("answerRepeatsAlike")) {
    if (!source["answerRepeatsAlike"].is_boolean()) return fail("answerRepeatsAlike: must be true or false");
    s.answerRepeatsAlike_ = source["answerRepeatsAlike"].get<bool>();
  }
  if (has("urls")) {
    const platform::Json& urls = source["urls"];
    if (!urls.is_object()) return fail("urls: must be a dictionary UrlSet field -> URL");
    const sdk::ModelClass& urlSet = sdk::UrlSet::describe();
    // All entries are checked before any is stored, so a misspelt field name is reported instead
    // of being ignored. The keys stay UrlSet field names; nothing here is converted to wire form.
    for (auto it = urls.begin(); it != urls.end(); ++it) {
      if (!urlSet.findField(it.key())) return fail("urls: unknown UrlSet field \"" + it.key() + "\"");
      if (!it.value().is_string()) return fail("urls." + it.key() + ": must be a text");
    }
    s.urlOverrides_ = urls;
  }
  return s;
}

// Written in the same form as a scenario from outside, so it needs parse and withEmulatorUrl
// before use. It has no "signKey", which leaves the key mode at `generated`.
platform::Json Scenario::defaultSource() {
  return platform::Json::parse(R"({
  "switches": {
    "autoGuestLogin": false,
    "loggingEnabled": true,
    "auxOn": false,
    "appsFlyerOn": false,
    "facebookOn": false,
    "firebaseOn": false,
    "loginScreenSwitch": true,
    "logoUrl": "",
    "themeColors": {"backgroundColor": "#1E1E2A", "accentColor": "#F5B942", "navButtonColor": "#FFFFFF"},
    "ballConfig": {"enabled": true, "iconUrl": ""},
    "links": {
      "facebookPageUrl": "https://example.invalid/facebook",
      "vkGroupUrl": "https://example.invalid/vk",
      "firstDocumentUrl": "${EMULATOR_URL}/static/agreement.txt",
      "secondDocumentUrl": "${EMULATOR_URL}/static/privacy.txt",
      "firstCentreLink": "https://example.invalid/centre/1",
      "secondCentreLink": "https://example.invalid/centre/2"
    },
    "userCentre": {"baseUrl": "https://example.invalid/centre", "panelSize": 0.8, "panelText": ""}
  },
  "loginWays": [
    {"type": "guest", "enabled": true, "title": "Guest"},
    {"type": "account", "enabled": true, "title": "Account"},
    {"type": "phone", "enabled": true, "title": "Phone"}
  ],
  "extra": {"firstContact": "support@example.invalid", "secondContact": "", "supportUrl": "", "supportNote": ""},
  "services": {},
  "actions": []
})");
}

}  // namespace server

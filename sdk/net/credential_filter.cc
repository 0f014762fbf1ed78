/*
 * Copies a JSON value without the members whose names are on a list of credential keys, at any
 * depth, and leaves the input as it was. The list is put together once, when the filter is
 * constructed from the string table, and names are then compared exactly.
 */
#include "sdk/net/credential_filter.h"

#include <algorithm>

#include "sdk/base/string_table.h"
#include "sdk/net/net_strings.h"

namespace sdk {

namespace {

// The request and answer members that carry a credential: the envelope's and the
// operations' own, the signing key, and the members the credentialFields list names
// through the key maps (the last part of a dotted key path).
std::vector<std::string> credentialKeys(const NetStrings& table) {
  std::vector<std::string> keys{table.tokenKey(),       table.authTokenKey(),   table.nonceKey(),
                                table.passwordKey(),    table.oldPasswordKey(), table.newPasswordKey(),
                                table.codeKey(),        table.keyValueKey()};
  const std::pair<const char*, const platform::Json& (NetStrings::*)() const> keyMaps[] = {
      {"accountRecordKeyMap", &NetStrings::accountRecordKeyMap},
      {"appIdentityKeyMap", &NetStrings::appIdentityKeyMap},
      {"serviceSettingsKeyMap", &NetStrings::serviceSettingsKeyMap},
  };
  const platform::Json& lists = table.credentialFields();
  for (const auto& [name, keyMap] : keyMaps) {
    auto fields = lists.find(name);
    // A key map without a list, a field that is not text and a field without a wire path are
    // skipped without an error, so they add no key.
    if (fields == lists.end() || !fields->is_array()) continue;
    const platform::Json& map = (table.*keyMap)();
    for (const platform::Json& field : *fields) {
      if (!field.is_string()) continue;
      auto wire = map.find(field.get<std::string>());
      if (wire == map.end() || !wire->is_string()) continue;
      const std::string& path = wire->get_ref<const std::string&>();
      // apply() meets nested members one name at a time, so only the last part can match:
      // "device.id" gives "id", and a path without a dot is kept whole. That name is then dropped
      // wherever it occurs, not just under its group.
      keys.push_back(path.substr(path.rfind('.') == std::string::npos ? 0 : path.rfind('.') + 1));
    }
  }
  // Sorting brings equal keys together, which std::unique needs to remove repeats.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

}  // namespace

CredentialFilter::CredentialFilter(const NetStrings& table) : CredentialFilter(credentialKeys(table)) {}

CredentialFilter::CredentialFilter(std::vector<std::string> keys) : keys_(std::move(keys)) {
  // The other constructor delegates here, so both drop empty keys; a member with an empty name is
  // therefore never taken for a credential.
  std::erase_if(keys_, [](const std::string& key) { return key.empty(); });
}

bool CredentialFilter::isCredentialKey(std::string_view key) const {
  return std::find(keys_.begin(), keys_.end(), key) != keys_.end();
}

platform::Json CredentialFilter::apply(const platform::Json& value) const {
  if (value.is_object()) {
    platform::Json out = platform::Json::object();
    // A matching member goes with everything below it; the others are filtered in turn.
    for (auto it = value.begin(); it != value.end(); ++it)
      if (!isCredentialKey(it.key())) out[it.key()] = apply(it.value());
    return out;
  }
  if (value.is_array()) {
    platform::Json out = platform::Json::array();
    // Elements have no names, so none is dropped and their order and number stay the same.
    for (const auto& element : value) out.push_back(apply(element));
    return out;
  }
  return value;
}

}  // namespace sdk

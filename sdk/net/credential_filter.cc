#include "sdk/net/credential_filter.h"

#include <algorithm>

#include "sdk/base/string_table.h"
#include "sdk/net/net_strings.h"

namespace sdk {

CredentialFilter::CredentialFilter(const NetStrings& table)
    : CredentialFilter(std::vector<std::string>{table.tokenKey(), table.authTokenKey(), table.nonceKey(),
                                                table.passwordKey(), table.oldPasswordKey(),
                                                table.newPasswordKey(), table.codeKey()}) {}

CredentialFilter::CredentialFilter(std::vector<std::string> keys) : keys_(std::move(keys)) {
  std::erase_if(keys_, [](const std::string& key) { return key.empty(); });
}

bool CredentialFilter::isCredentialKey(std::string_view key) const {
  return std::find(keys_.begin(), keys_.end(), key) != keys_.end();
}

platform::Json CredentialFilter::apply(const platform::Json& value) const {
  if (value.is_object()) {
    platform::Json out = platform::Json::object();
    for (auto it = value.begin(); it != value.end(); ++it)
      if (!isCredentialKey(it.key())) out[it.key()] = apply(it.value());
    return out;
  }
  if (value.is_array()) {
    platform::Json out = platform::Json::array();
    for (const auto& element : value) out.push_back(apply(element));
    return out;
  }
  return value;
}

}  // namespace sdk

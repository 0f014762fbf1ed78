#pragma once
// Keeps credentials out of the log: a copy of a request body or an answer without the
// members that carry one, at any depth. The member names are the string-table keys
// tokenKey, authTokenKey, nonceKey, passwordKey, oldPasswordKey, newPasswordKey, codeKey
// and keyValueKey (the signing key of the start-up answer), and the members that the
// credentialFields list names through the key maps: the account's password, session and
// outside-service tokens and nonce, the app key of every request, and the service
// secrets of the start-up answer.

#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/json.h"

namespace sdk {

class NetStrings;

class CredentialFilter {
 public:
  // The names are read from the table once; empty entries are ignored. A key map or
  // field that the credentialFields list names and the table lacks is skipped.
  explicit CredentialFilter(const NetStrings& table);
  explicit CredentialFilter(std::vector<std::string> keys);

  // `value` with every dictionary member whose key is a credential name removed, in
  // dictionaries and lists nested to any depth. Other values come back unchanged.
  platform::Json apply(const platform::Json& value) const;
  bool isCredentialKey(std::string_view key) const;
  const std::vector<std::string>& keys() const { return keys_; }

 private:
  std::vector<std::string> keys_;
};

}  // namespace sdk

#pragma once
// Keeps credentials out of the log: a copy of a request body or an answer without the
// members that carry a session token, a sign-in token or nonce, a password (or its
// digest) or a verification code, at any depth. The member names are the string-table
// keys tokenKey, authTokenKey, nonceKey, passwordKey, oldPasswordKey, newPasswordKey and
// codeKey; the account record's key map uses the same texts for its password and token,
// so a password the server issues in an answer is left out too.

#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/json.h"

namespace sdk {

class NetStrings;

class CredentialFilter {
 public:
  // The names are read from the table once; empty entries are ignored.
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

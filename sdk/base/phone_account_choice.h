#pragma once
// The answer of a phone login that matches several accounts: the accounts to choose
// from, and the phone, code and area code to send back with the chosen one.

#include <optional>
#include <string>

#include "platform/foundation/json.h"
#include "sdk/base/model.h"

namespace sdk {

struct PhoneAccountChoice : ModelOf<PhoneAccountChoice> {
  std::optional<platform::Json> accounts;  // a list of account dictionaries
  std::optional<std::string> phone;
  std::optional<std::string> code;
  std::optional<std::string> areaCode;

  static const ModelClass& describe();
};

}  // namespace sdk

#pragma once
// One player account as the server's login answers describe it and as the account
// store keeps it on the device.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/json.h"
#include "sdk/base/model.h"

namespace sdk {

// How an account logged in (AccountRecord::loginType).
enum class LoginType : std::int64_t {
  guest = 0,
  registered = 1,  // registered on this device
  password = 2,
  phone = 3,
  facebook = 8,
  vk = 9,
  outsidePlatform = 10,
};

struct AccountRecord : ModelOf<AccountRecord> {
  std::optional<std::string> userId;          // identity of an entry in the saved list
  std::optional<std::string> userName;
  std::optional<std::string> passwordDigest;  // MD5 of the password, 32 lowercase hex digits
  std::optional<std::string> token;           // session token sent with every request
  std::optional<std::string> phone;
  std::optional<std::string> lastLoginTime;   // Unix time in whole seconds, decimal
  std::optional<std::int64_t> loginType;      // a LoginType value
  std::optional<bool> isNewAccount;           // this login created the account; never stored
  std::optional<bool> facebookBound;
  std::optional<bool> vkBound;
  std::optional<bool> phoneBound;
  std::optional<std::string> facebookUserId;
  std::optional<std::string> facebookAccessToken;
  std::optional<std::string> facebookAuthToken;
  std::optional<std::string> facebookNonce;
  std::optional<std::string> vkUserId;
  std::optional<std::string> vkAccessToken;
  std::optional<std::string> extraId;
  std::optional<std::string> extraToken;
  std::optional<platform::Json> accountChoices;  // accounts bound to a phone (a list)

  std::optional<LoginType> loginTypeValue() const {
    return loginType ? std::optional<LoginType>(static_cast<LoginType>(*loginType)) : std::nullopt;
  }
  void setLoginType(LoginType type) { loginType = static_cast<std::int64_t>(type); }

  static const ModelClass& describe();
};

}  // namespace sdk

#pragma once
// Test helper for the login-screen tests: a saved account record with any of its
// display pieces (name, last login time, login type) left out.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sdk/base/account_record.h"

namespace sdk {

inline std::shared_ptr<AccountRecord> savedAccountRecord(const std::string& id, std::optional<std::string> name,
                                                         std::optional<std::string> time,
                                                         std::optional<std::int64_t> type) {
  auto r = std::make_shared<AccountRecord>();
  r->userId = id;
  r->userName = std::move(name);
  r->lastLoginTime = std::move(time);
  r->loginType = type;
  return r;
}

}  // namespace sdk
